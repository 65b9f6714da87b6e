#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include <tessik/pdf/lexical.hpp>
#include <tessik/text_search.hpp>

// Byte classes and numbers shared by the font program and CMap text readers.
namespace tessik::font_embedding::font_text {

// Tab, line feed, form feed, carriage return and space; neither NUL nor the vertical tab.
constexpr bool is_white_space(char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// The PostScript delimiters ( ) < > [ ] { } / %, the same ten as PDF's: each ends the token
// before it.
constexpr bool is_delimiter(char byte) { return pdf::is_pdf_delimiter(static_cast<unsigned char>(byte)); }

// White space or a delimiter: the bytes that end a name or any other regular token. Read from a
// table, so that a scan through binary data (charstrings hold any byte) takes one branch per byte.
inline constexpr auto token_end_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        table[byte] = is_white_space(static_cast<char>(byte)) || is_delimiter(static_cast<char>(byte));
    }
    return table;
}();

constexpr bool ends_token(char byte) { return token_end_bytes[static_cast<unsigned char>(byte)]; }

// Where `text` (not empty) first occurs in `bytes` at or after `from`; npos when nowhere.
inline std::size_t find_text(std::string_view bytes, std::string_view text, std::size_t from = 0)
{
    return text_search::find(bytes, text, from);
}

constexpr bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

constexpr std::optional<unsigned> hex_digit_value(char byte)
{
    if (is_digit(byte)) {
        return static_cast<unsigned>(byte - '0');
    }
    if (byte >= 'a' && byte <= 'f') {
        return static_cast<unsigned>(byte - 'a' + 10);
    }
    if (byte >= 'A' && byte <= 'F') {
        return static_cast<unsigned>(byte - 'A' + 10);
    }
    return std::nullopt;
}

// A decimal with one optional sign and digits only, within 64 bits.
constexpr std::optional<std::int64_t> parse_signed_decimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, is_digit)) {
        return std::nullopt;
    }
    // Accumulated negatively so that the smallest value fits.
    std::int64_t value = 0;
    for (const char byte : text) {
        const auto digit = byte - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    if (value == std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    return -value;
}

}  // namespace tessik::font_embedding::font_text
