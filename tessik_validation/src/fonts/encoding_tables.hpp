#pragma once

#include <array>
#include <string_view>

// The built-in glyph-name data of the simple-font encodings (encoding_tables.cpp is generated;
// symbol_glyph_names.cpp is written by hand).
namespace tessik::font_encodings::tables {

// The glyph name of each code; an empty entry where the encoding names no glyph.
using EncodingTable = std::array<std::string_view, 256>;

extern const EncodingTable standard_encoding;
extern const EncodingTable mac_roman_encoding;
extern const EncodingTable mac_expert_encoding;
extern const EncodingTable win_ansi_encoding;

// Each glyph name that the four tables above give a code, once, sorted byte by byte.
extern const std::array<std::string_view, 378> encoded_glyph_names;

// Every name of the Adobe Glyph List with the characters it stands for (one for most names, a
// sequence for a few), sorted by name byte by byte.
struct GlyphUnicode {
    std::string_view name;
    std::u32string_view characters;
};
extern const std::array<GlyphUnicode, 4281> glyph_list;

// The glyph names of the Symbol font that count as known names, sorted byte by byte.
extern const std::array<std::string_view, 123> symbol_glyph_names;

}  // namespace tessik::font_encodings::tables
