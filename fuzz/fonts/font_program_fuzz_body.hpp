#pragma once

// The work of the font program fuzz targets, shared with the test that replays kept inputs. Any
// byte string must give a result or an absent value; a crash, a hang, a sanitizer report or a
// broken invariant (aborted here) is a finding.
#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/truetype_program.hpp>

#include "../fuzz_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

namespace tessik::fuzz {

// Enough glyphs to reach subroutines and FDSelect ranges without making each input slow.
inline constexpr std::uint32_t font_fuzz_glyph_limit = 300;

inline bool same_width(std::optional<double> first, std::optional<double> second)
{
    if (first.has_value() != second.has_value()) {
        return false;
    }
    return !first || *first == *second || (std::isnan(*first) && std::isnan(*second));
}

// Whether the width-only evaluation of a glyph program gives what the drawing one gives.
inline bool evaluations_agree(const font_embedding::CffFont& font, font_embedding::GlyphId glyph)
{
    using namespace font_embedding;
    const auto fd = font.has_fd_select() ? font.fd_index(glyph) : std::optional<std::uint8_t>(0);
    const CffSubfont* subfont = fd ? font.subfont(*fd) : nullptr;
    if (subfont == nullptr) {
        return true;
    }
    DiscardCharstringCommands sink;
    std::size_t drawing_budget = default_charstring_operation_budget;
    std::size_t width_budget = default_charstring_operation_budget;
    const auto drawn = evaluate_type2_charstring(*font.charstring(glyph), font.global_subroutines(),
                                                 subfont->local_subroutines, sink, drawing_budget);
    const auto width_only = evaluate_type2_charstring_width(*font.charstring(glyph), font.global_subroutines(),
                                                            subfont->local_subroutines, width_budget);
    if (drawn.has_value() != width_only.has_value() || drawing_budget != width_budget) {
        return false;
    }
    return drawn ? same_width(drawn->width_operand, width_only->width_operand) : drawn.error() == width_only.error();
}

// Opens the bytes as a CFF program every way the font checks do. The CID widths read once per
// program must equal those read afresh for one glyph and those taken from the opened font, the
// one-pass FDSelect table must equal the lookup of single glyphs, and the width-only evaluation
// must agree with the drawing one.
inline void read_cff_program(std::span<const std::uint8_t> bytes)
{
    using namespace font_embedding;
    static_cast<void>(ParsedCffProgram::parse(bytes));
    if (const auto font = CffFont::open(bytes)) {
        const auto glyphs = static_cast<std::uint32_t>(std::min<std::size_t>(font->glyph_count(), font_fuzz_glyph_limit));
        for (GlyphId glyph = 0; glyph < glyphs; ++glyph) {
            static_cast<void>(cff_type1_glyph_width(*font, glyph));
            require(evaluations_agree(*font, glyph), "the width-only evaluation agrees with the drawing one");
        }
        const auto opened_widths = CffCidWidths::of(*font);
        const auto read_widths = CffCidWidths::read(bytes);
        for (std::uint16_t glyph = 0; glyph < 8; ++glyph) {
            require(same_width(opened_widths.width(glyph), read_widths.width(glyph)),
                    "CID widths of the opened font equal those read from its bytes");
        }
        if (const auto fd_select = cff_dict_offset(font->top_dict(), cff_key::fd_select)) {
            const auto table = cff_fd_select_table(bytes, *fd_select, glyphs);
            for (std::uint16_t glyph = 0; glyph < glyphs; ++glyph) {
                if (table[glyph] != cff_fd_select(bytes, *fd_select, glyph)) {
                    std::abort();
                }
            }
        }
    }
    const auto widths = CffCidWidths::read(bytes);
    for (std::uint16_t glyph = 0; glyph < 8; ++glyph) {
        if (!same_width(widths.width(glyph), cff_cid_glyph_width(bytes, glyph))) {
            std::abort();
        }
    }
}

// Opens the bytes as an sfnt program and asks it what the glyph checks ask.
inline void read_sfnt_program(std::span<const std::uint8_t> bytes)
{
    using namespace font_embedding;
    static_cast<void>(cmap_record_summary(bytes));
    const auto program = RawTrueType::parse(bytes);
    if (!program) {
        return;
    }
    for (const char32_t character : {U' ', U'A', U'\u00e9', U'\u20ac', U'\uf041', U'\U0001d400'}) {
        static_cast<void>(program->glyph_index(character));
    }
    // The lookup through the code runs resolved with the program must answer as asking each
    // subtable in turn, on both sides of every run's ends.
    const auto in_turn = [&](std::uint32_t code) -> std::optional<GlyphId> {
        for (const auto& [subtable, offset] : program->unicode_subtables) {
            if (const auto glyph = cmap_glyph_index(subtable, program->cmap->bytes, offset, code)) {
                return glyph;
            }
        }
        return std::nullopt;
    };
    if (program->code_runs) {
        const std::size_t runs = std::min<std::size_t>(program->code_runs->size(), font_fuzz_glyph_limit);
        for (std::size_t index = 0; index < runs; ++index) {
            const CmapCodeRun& run = (*program->code_runs)[index];
            for (const std::uint32_t code : {run.first - 1, run.first, run.first + (run.last - run.first) / 2, run.last,
                                             run.last + 1}) {
                require(program->glyph_index(code) == in_turn(code), "code runs answer as the subtables in turn");
            }
        }
    }
    for (int byte = 0; byte < 256; ++byte) {
        static_cast<void>(program->glyph_index_for_symbolic_byte(static_cast<std::uint8_t>(byte)));
    }
    for (GlyphId glyph = 0; glyph < font_fuzz_glyph_limit; ++glyph) {
        static_cast<void>(program->glyph_hor_advance(glyph));
    }
    if (program->cmap) {
        for (std::size_t index = 0; index < program->cmap->record_count; ++index) {
            const auto offset = program->cmap->record(index).subtable_offset;
            if (const auto subtable = CmapSubtable::parse(program->cmap->bytes, offset)) {
                for (const std::uint32_t code : {0x20U, 0x41U, 0x8140U, 0xF020U, 0x10000U, 0xFFFFFFFFU}) {
                    static_cast<void>(cmap_glyph_index(*subtable, program->cmap->bytes, offset, code));
                }
            }
        }
    }
}

}  // namespace tessik::fuzz
