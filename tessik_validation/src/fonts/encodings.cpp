/*
 * Answers lookups in the constant encoding tables and the Adobe Glyph List. An encoding name from
 * a PDF becomes an enum value, the value selects a table of 256 entries, and a character code
 * picks the glyph name there. That name can then be searched in the glyph list for its character.
 * No state is kept, and a failed lookup gives an empty result instead of an error.
 */
#include <tessik/fonts/encodings.hpp>

#include <algorithm>

#include "encoding_tables.hpp"

namespace tessik::font_encodings {

// The standard encoding has no name here: "StandardEncoding" gives none, though the enum has a
// value for it.
std::optional<PredefinedEncoding> from_pdf_name(std::string_view name)
{
    if (name == "MacRomanEncoding") {
        return PredefinedEncoding::MacRoman;
    }
    if (name == "MacExpertEncoding") {
        return PredefinedEncoding::MacExpert;
    }
    if (name == "WinAnsiEncoding") {
        return PredefinedEncoding::WinAnsi;
    }
    return std::nullopt;
}

std::span<const std::string_view, 256> encoding_table(PredefinedEncoding encoding)
{
    switch (encoding) {
    case PredefinedEncoding::Standard:
        return tables::standard_encoding;
    case PredefinedEncoding::MacRoman:
        return tables::mac_roman_encoding;
    case PredefinedEncoding::MacExpert:
        return tables::mac_expert_encoding;
    case PredefinedEncoding::WinAnsi:
        break;
    }
    return tables::win_ansi_encoding;
}

std::optional<std::string_view> glyph_name(PredefinedEncoding encoding, std::uint8_t code)
{
    // An 8-bit code cannot pass the end of the 256 entries, so no range test is needed.
    const std::string_view name = encoding_table(encoding)[code];
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

namespace {

const tables::GlyphUnicode* glyph_list_entry(std::string_view glyph_name)
{
    const auto& entries = tables::glyph_list;
    // Binary search, which relies on the list being sorted by name. It stops at the first name not
    // less than the one sought, so the name itself must still be compared.
    const auto found = std::ranges::lower_bound(entries, glyph_name, {}, &tables::GlyphUnicode::name);
    if (found == entries.end() || found->name != glyph_name) {
        return nullptr;
    }
    return &*found;
}

}  // namespace

std::optional<char32_t> glyph_unicode(std::string_view glyph_name)
{
    const tables::GlyphUnicode* entry = glyph_list_entry(glyph_name);
    // A name that stands for a sequence of characters gives none here, although
    // in_adobe_glyph_list accepts it.
    if (entry == nullptr || entry->characters.size() != 1) {
        return std::nullopt;
    }
    return entry->characters.front();
}

bool in_adobe_glyph_list(std::string_view glyph_name) { return glyph_list_entry(glyph_name) != nullptr; }

}  // namespace tessik::font_encodings
