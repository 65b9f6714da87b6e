#pragma once

// The content token reader's inner loop, shared by the passes of the content lexer and the
// syntax limits so that each pass inlines it: tokens are a few bytes long and a call per token
// would cost as much as reading it.

#include <tessik/content/content_support_lexer.hpp>
#include <tessik/pdf/lexical.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace tessik::content_support::tokens {

inline unsigned char byte_at(std::string_view bytes, std::size_t position)
{
    return static_cast<unsigned char>(bytes[position]);
}

// White-space and delimiters end a run of regular bytes; a table keeps the hot loop to one load.
inline constexpr std::array<bool, 256> boundary_table = [] {
    std::array<bool, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        table[byte] = pdf::is_pdf_boundary(static_cast<unsigned char>(byte));
    }
    return table;
}();

inline bool is_boundary(unsigned char byte) { return boundary_table[byte]; }

// A boundary byte at `position`, or the data's end.
inline bool is_boundary_at(std::string_view bytes, std::size_t position)
{
    return position >= bytes.size() || is_boundary(byte_at(bytes, position));
}

inline bool is_whitespace(unsigned char byte) { return pdf::is_pdf_whitespace(byte); }

inline std::size_t end_of_regular_run(std::string_view bytes, std::size_t position)
{
    while (position < bytes.size() && !is_boundary(byte_at(bytes, position))) {
        ++position;
    }
    return position;
}

// One past the literal string opened at `start`, or the data's length when it never closes.
inline std::size_t end_of_literal_string(std::string_view bytes, std::size_t start)
{
    return pdf::literal_string_end(bytes, start).value_or(bytes.size());
}

// The position of `wanted` at or after `from`, or npos.
inline std::size_t find_byte(std::string_view bytes, std::size_t from, char wanted)
{
    return from >= bytes.size() ? std::string_view::npos : bytes.find(wanted, from);
}

// The first LF or CR at or after `from`, or npos.
inline std::size_t end_of_comment(std::string_view bytes, std::size_t from)
{
    for (std::size_t position = from; position < bytes.size(); ++position) {
        if (bytes[position] == '\n' || bytes[position] == '\r') {
            return position;
        }
    }
    return std::string_view::npos;
}

// A decimal number: an optional sign, digits with an optional point (at least one digit), and an
// optional exponent.
inline bool is_decimal_number(std::string_view text)
{
    std::size_t index = 0;
    const auto digits = [&] {
        const std::size_t from = index;
        while (index < text.size() && pdf::is_decimal_digit(static_cast<unsigned char>(text[index]))) {
            ++index;
        }
        return index - from;
    };
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        ++index;
    }
    std::size_t mantissa = digits();
    if (index < text.size() && text[index] == '.') {
        ++index;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (index < text.size() && (text[index] == 'e' || text[index] == 'E')) {
        ++index;
        if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
            ++index;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return index == text.size();
}

[[gnu::always_inline]] inline std::optional<ContentTokenSpan> scan(std::string_view bytes, std::size_t cursor)
{
    std::size_t start = cursor;
    for (;;) {
        while (start < bytes.size() && is_whitespace(byte_at(bytes, start))) {
            ++start;
        }
        if (start >= bytes.size()) {
            return std::nullopt;
        }
        if (bytes[start] != '%') {
            break;
        }
        start = end_of_comment(bytes, start);
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
    }
    const auto token = [&](ContentTokenKind kind, std::size_t end) { return ContentTokenSpan{kind, start, end}; };
    switch (bytes[start]) {
    case '(': return token(ContentTokenKind::Other, end_of_literal_string(bytes, start));
    case ')': case '>': case '{': case '}': return token(ContentTokenKind::Other, start + 1);
    case '/': return token(ContentTokenKind::Name, end_of_regular_run(bytes, start + 1));
    case '<': {
        if (start + 1 < bytes.size() && bytes[start + 1] == '<') {
            return token(ContentTokenKind::Other, start + 2);
        }
        const std::size_t close = find_byte(bytes, start + 1, '>');
        return token(ContentTokenKind::Other, close == std::string_view::npos ? bytes.size() : close + 1);
    }
    case '[': return token(ContentTokenKind::OpenArray, start + 1);
    case ']': return token(ContentTokenKind::CloseArray, start + 1);
    default: return token(ContentTokenKind::Bare, end_of_regular_run(bytes, start));
    }
}

}  // namespace tessik::content_support::tokens
