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

// The Unicode value of every glyph name the four encodings use, sorted by name byte by byte.
struct GlyphUnicode {
    std::string_view name;
    char32_t code_point;
};
extern const std::array<GlyphUnicode, 378> glyph_unicode;

// The glyph names of the Symbol font that count as known names, sorted byte by byte.
extern const std::array<std::string_view, 123> symbol_glyph_names;

}  // namespace tessik::font_encodings::tables
