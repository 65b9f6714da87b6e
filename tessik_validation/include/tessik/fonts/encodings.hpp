#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The four standard single-byte encodings of simple fonts, and the Adobe Glyph List that gives
// glyph names their Unicode values.
namespace tessik::font_encodings {

enum class PredefinedEncoding : std::uint8_t { Standard, MacRoman, MacExpert, WinAnsi };

// The encoding a font's /Encoding or /BaseEncoding name selects. StandardEncoding gives none on
// purpose: a font never takes it as a written base; its table serves the glyph-name checks and
// the built-in encodings of Type 1 programs.
std::optional<PredefinedEncoding> from_pdf_name(std::string_view name);

// The glyph name of a code; none where the encoding names no glyph.
std::optional<std::string_view> glyph_name(PredefinedEncoding encoding, std::uint8_t code);

// The whole table of an encoding, indexed by code; codes without a glyph hold an empty name.
std::span<const std::string_view, 256> encoding_table(PredefinedEncoding encoding);

// The character a glyph name of the Adobe Glyph List stands for; none for other names and for
// the few that stand for a sequence of characters.
std::optional<char32_t> glyph_unicode(std::string_view glyph_name);

// The name is one of the Adobe Glyph List (compared byte by byte).
bool in_adobe_glyph_list(std::string_view glyph_name);

}  // namespace tessik::font_encodings
