// Reading embedded font programs: CFF programs taken from the OpenType fonts of fonts-urw-base35,
// the TrueType font DejaVu Sans of fonts-dejavu-core (each benchmark is skipped when its font is
// missing), and a made-up CID-keyed CFF program with many glyphs and FDSelect ranges, whose widths
// are read once per program instead of once per glyph.
#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/truetype_program.hpp>

#include "../../tests/validation/fonts/font_program_builders.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

using namespace tessik::font_embedding;
using Bytes = std::vector<std::uint8_t>;

const char* const cff_font_path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* const truetype_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Bytes read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The CFF table of the OpenType font, empty when the font is missing.
const Bytes& cff_program()
{
    static const Bytes bytes = [] {
        const Bytes font = read_file(cff_font_path);
        const auto sfnt = SfntFont::open(font);
        const auto table = sfnt ? sfnt->table("CFF ") : std::nullopt;
        return table ? Bytes(table->begin(), table->end()) : Bytes{};
    }();
    return bytes;
}

const Bytes& truetype_program()
{
    static const Bytes bytes = read_file(truetype_font_path);
    return bytes;
}

// 20000 glyphs in 200 FDSelect ranges over 10 Font DICTs.
const Bytes& large_cid_program()
{
    using namespace tessik::font_embedding::font_fixtures;
    static const Bytes bytes = [] {
        constexpr int glyphs = 20000;
        constexpr int ranges = 200;
        CffLayout layout;
        layout.cid_keyed = true;
        Bytes charset{2};
        put_u16(charset, 1);
        put_u16(charset, glyphs - 2);
        layout.charset = charset;
        for (int glyph = 0; glyph < glyphs; ++glyph) {
            layout.charstrings.push_back(charstring({n(glyph % 50), n(10), n(20), op(21), op(14)}));
        }
        Bytes fd_select{3};
        put_u16(fd_select, ranges);
        for (int range = 0; range < ranges; ++range) {
            put_u16(fd_select, static_cast<std::uint32_t>(range * (glyphs / ranges)));
            fd_select.push_back(static_cast<std::uint8_t>(range % 10));
        }
        put_u16(fd_select, glyphs);
        layout.fd_select = fd_select;
        for (int fd = 0; fd < 10; ++fd) {
            Bytes dict = dict_entry({500 + fd}, 20);
            append(dict, dict_entry({100 * fd}, 21));
            layout.font_dicts.push_back({dict, {}});
        }
        return build_cff(layout);
    }();
    return bytes;
}

bool skip_without(benchmark::State& state, const Bytes& bytes, const char* what)
{
    if (bytes.empty()) {
        state.SkipWithError(what);
        return true;
    }
    return false;
}

void BM_ParseCffProgram(benchmark::State& state)
{
    const Bytes& bytes = cff_program();
    if (skip_without(state, bytes, "fonts-urw-base35 is not installed")) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParsedCffProgram::parse(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseCffProgram);

// Every glyph's width through the Type 2 evaluator, the font opened once.
void BM_CffType1GlyphWidths(benchmark::State& state)
{
    const Bytes& bytes = cff_program();
    if (skip_without(state, bytes, "fonts-urw-base35 is not installed")) {
        return;
    }
    const auto font = CffFont::open(bytes);
    for (auto _ : state) {
        for (GlyphId glyph = 0; glyph < font->glyph_count(); ++glyph) {
            benchmark::DoNotOptimize(cff_type1_glyph_width(*font, glyph));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * font->glyph_count()));
}
BENCHMARK(BM_CffType1GlyphWidths);

// Every glyph's CID width with the structures read once per program.
void BM_CffCidWidthsReadOnce(benchmark::State& state)
{
    const Bytes& bytes = large_cid_program();
    for (auto _ : state) {
        const auto widths = CffCidWidths::read(bytes);
        for (std::uint32_t glyph = 0; glyph < 20000; ++glyph) {
            benchmark::DoNotOptimize(widths.width(static_cast<std::uint16_t>(glyph)));
        }
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_CffCidWidthsReadOnce);

// The same widths with the structures read again for each glyph, as a single lookup does; shown
// on a tenth of the glyphs, the cost per glyph grows with the program.
void BM_CffCidWidthsReadPerGlyph(benchmark::State& state)
{
    const Bytes& bytes = large_cid_program();
    for (auto _ : state) {
        for (std::uint32_t glyph = 0; glyph < 20000; glyph += 10) {
            benchmark::DoNotOptimize(cff_cid_glyph_width(bytes, static_cast<std::uint16_t>(glyph)));
        }
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_CffCidWidthsReadPerGlyph);

void BM_ParseTrueType(benchmark::State& state)
{
    const Bytes& bytes = truetype_program();
    if (skip_without(state, bytes, "fonts-dejavu-core is not installed")) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(RawTrueType::parse(bytes));
    }
}
BENCHMARK(BM_ParseTrueType);

// Glyph and advance of every character from U+0020 to U+2FFF.
void BM_TrueTypeLookups(benchmark::State& state)
{
    const Bytes& bytes = truetype_program();
    if (skip_without(state, bytes, "fonts-dejavu-core is not installed")) {
        return;
    }
    const auto program = RawTrueType::parse(bytes);
    for (auto _ : state) {
        for (char32_t character = 0x20; character < 0x3000; ++character) {
            const auto glyph = program->glyph_index(character);
            benchmark::DoNotOptimize(glyph ? program->glyph_hor_advance(*glyph) : std::nullopt);
        }
    }
    state.SetItemsProcessed(state.iterations() * (0x3000 - 0x20));
}
BENCHMARK(BM_TrueTypeLookups);

}  // namespace
