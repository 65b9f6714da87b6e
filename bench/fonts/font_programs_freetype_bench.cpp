// Our font program readers against FreeType on the real fonts of the agreement test
// (tests/validation/fonts/real_fonts.hpp), each font read afresh in every iteration: FreeType opens
// the face and asks every glyph's name and advance; we read the program through a fresh program
// record, as a validation does, and make the same lookups. TrueType fonts have no names in our reader, so both sides instead look up
// the glyph of each character of U+0020 to U+2FFF besides every advance. Fonts that are not
// installed get no benchmark.
#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/programs.hpp>
#include <tessik/fonts/truetype_program.hpp>
#include <tessik/fonts/type1_program.hpp>

#include "../../tests/validation/fonts/freetype_oracle.hpp"
#include "../../tests/validation/fonts/real_fonts.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tessik::font_embedding;
using real_fonts::RealFont;

constexpr char32_t first_character = 0x20;
constexpr char32_t last_character = 0x3000;

std::string_view as_text(const real_fonts::Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every glyph's name and advance through FreeType, the face opened afresh.
void freetype_names_and_advances(benchmark::State& state, const RealFont& font)
{
    const freetype_oracle::Library library;
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const freetype_oracle::Face face(library, font.bytes);
        glyphs = face.glyph_count();
        for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
            benchmark::DoNotOptimize(face.glyph_name(glyph));
            benchmark::DoNotOptimize(face.advance(glyph));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs));
}

// The Type 1 program read as a validation reads it, through a fresh program record: its glyph
// names, charstring widths and built-in encoding; then each glyph's width looked up by name.
void ours_type1(benchmark::State& state, const RealFont& font)
{
    const auto bytes = std::make_shared<const std::string>(as_text(font.bytes));
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const CachedType1Program program(bytes);
        const auto& names = program.char_names();
        const auto& widths = program.charstring_widths();
        benchmark::DoNotOptimize(program.encoding());
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(widths.find(name));
        }
        glyphs = names.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs));
}

// The CFF program through a fresh program record: opened once for its lookups and its widths.
void ours_cff(benchmark::State& state, const RealFont& font)
{
    const auto bytes = std::make_shared<const std::string>(as_text(font.bytes));
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const CachedCffProgram record(bytes);
        const CffFont& cff = *record.font();
        const ParsedCffProgram& program = *record.parsed();
        glyphs = cff.glyph_count();
        for (GlyphId glyph = 0; glyph < glyphs; ++glyph) {
            benchmark::DoNotOptimize(program.glyph_names[glyph]);
            benchmark::DoNotOptimize(cff_type1_glyph_width(cff, glyph));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs));
}

void freetype_truetype(benchmark::State& state, const RealFont& font)
{
    const freetype_oracle::Library library;
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const freetype_oracle::Face face(library, font.bytes);
        face.select_charmap(FT_ENCODING_UNICODE);
        glyphs = face.glyph_count();
        for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
            benchmark::DoNotOptimize(face.advance(glyph));
        }
        for (char32_t character = first_character; character < last_character; ++character) {
            benchmark::DoNotOptimize(face.glyph_of_code(character));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs));
}

void ours_truetype(benchmark::State& state, const RealFont& font)
{
    std::size_t glyphs = 0;
    for (auto _ : state) {
        const auto program = RawTrueType::parse(font.bytes);
        glyphs = program->glyph_count.value_or(0);
        for (GlyphId glyph = 0; glyph < glyphs; ++glyph) {
            benchmark::DoNotOptimize(program->glyph_hor_advance(glyph));
        }
        for (char32_t character = first_character; character < last_character; ++character) {
            benchmark::DoNotOptimize(program->glyph_index(character));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs));
}

using Reading = void (*)(benchmark::State&, const RealFont&);

// Our reading and FreeType's of each font, side by side.
void register_pair(const std::vector<RealFont>& fonts, std::string_view kind, Reading ours, Reading freetype)
{
    for (const RealFont& font : fonts) {
        const std::string name = std::string(kind) + "/" + font.name;
        benchmark::RegisterBenchmark(("BM_Ours/" + name).c_str(),
                                     [&font, ours](benchmark::State& state) { ours(state, font); });
        benchmark::RegisterBenchmark(("BM_FreeType/" + name).c_str(),
                                     [&font, freetype](benchmark::State& state) { freetype(state, font); });
    }
}

const bool registered = [] {
    static const auto type1 = real_fonts::type1_fonts();
    static const auto cff = real_fonts::cff_fonts();
    static const auto truetype = real_fonts::truetype_fonts();
    register_pair(type1, "Type1", ours_type1, freetype_names_and_advances);
    register_pair(cff, "CFF", ours_cff, freetype_names_and_advances);
    register_pair(truetype, "TrueType", ours_truetype, freetype_truetype);
    return true;
}();

}  // namespace
