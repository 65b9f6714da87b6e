#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Built-in tables of the CFF format: the strings every CFF font may name by SID without storing
// them, the two predefined encodings (code to SID) and the two predefined charsets that are not
// the identity (glyph id to SID). The ISOAdobe charset maps glyph id i to SID i for i below 229.
namespace tessik::font_embedding::detail {

inline constexpr std::size_t cff_standard_string_count = 391;
inline constexpr std::size_t cff_iso_adobe_charset_size = 229;

extern const std::array<std::string_view, cff_standard_string_count> cff_standard_strings;
extern const std::array<std::uint16_t, 256> cff_standard_encoding_sids;
extern const std::array<std::uint16_t, 256> cff_expert_encoding_sids;
extern const std::array<std::uint16_t, 166> cff_expert_charset_sids;
extern const std::array<std::uint16_t, 87> cff_expert_subset_charset_sids;

}  // namespace tessik::font_embedding::detail
