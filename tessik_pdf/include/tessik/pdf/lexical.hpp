#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte classes of PDF syntax, defined once for every reader of raw bytes.
namespace tessik::pdf {

// The byte at a position known to be inside the data, as an unsigned value.
constexpr unsigned char byte_at(std::string_view bytes, std::size_t position)
{
    return static_cast<unsigned char>(bytes[position]);
}

// Up to 15 decimal digits fit a double exactly, and so does 10 to the power of up to 15: one
// division of the two is then the correctly rounded value of a decimal number, the same that
// from_chars gives, at a fraction of its cost.
constexpr std::size_t most_exact_decimal_digits = 15;

inline double exact_decimal_value(std::uint64_t digits_value, std::size_t fraction_digits)
{
    static constexpr std::array<double, most_exact_decimal_digits + 1> powers_of_ten = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    return static_cast<double>(digits_value) / powers_of_ten[fraction_digits];
}

// CR or LF: the bytes that end a line (CR LF being one end of line).
constexpr bool is_pdf_eol(unsigned char byte) { return byte == '\r' || byte == '\n'; }

// The bytes at position start with the text; false for positions outside the data.
constexpr bool starts_with_at(std::string_view bytes, std::size_t position, std::string_view text)
{
    return position <= bytes.size() && bytes.substr(position).starts_with(text);
}

// NUL, TAB, LF, FF, CR and space.
constexpr bool is_pdf_whitespace(unsigned char byte)
{
    return byte == 0x00 || byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

// The ten delimiters ( ) < > [ ] { } / %.
constexpr bool is_pdf_delimiter(unsigned char byte)
{
    switch (byte) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}

// A boundary ends a token: white-space or a delimiter.
constexpr bool is_pdf_boundary(unsigned char byte)
{
    return is_pdf_whitespace(byte) || is_pdf_delimiter(byte);
}

// The edge of the data is a boundary too.
constexpr bool is_pdf_boundary_at(std::string_view bytes, std::size_t position)
{
    return position >= bytes.size() || is_pdf_boundary(static_cast<unsigned char>(bytes[position]));
}

// The keyword at position with a boundary, or the edge of the data, on both sides.
constexpr bool keyword_at(std::string_view bytes, std::size_t position, std::string_view keyword)
{
    return starts_with_at(bytes, position, keyword) &&
           (position == 0 || is_pdf_boundary(byte_at(bytes, position - 1))) &&
           is_pdf_boundary_at(bytes, position + keyword.size());
}

// The first such keyword at or after `from`.
constexpr std::optional<std::size_t> find_keyword(std::string_view bytes, std::string_view keyword, std::size_t from)
{
    for (std::size_t position = bytes.find(keyword, from); position != std::string_view::npos;
         position = bytes.find(keyword, position + 1)) {
        if (keyword_at(bytes, position, keyword)) {
            return position;
        }
    }
    return std::nullopt;
}

// The value 0-15 of a hexadecimal digit, nothing for any other byte.
constexpr std::optional<unsigned char> hex_value(unsigned char byte)
{
    if (byte >= '0' && byte <= '9') {
        return static_cast<unsigned char>(byte - '0');
    }
    if (byte >= 'a' && byte <= 'f') {
        return static_cast<unsigned char>(byte - 'a' + 10);
    }
    if (byte >= 'A' && byte <= 'F') {
        return static_cast<unsigned char>(byte - 'A' + 10);
    }
    return std::nullopt;
}

// Whether some byte of the eight in `word` equals `byte`.
constexpr bool word_holds_byte(std::uint64_t word, unsigned char byte)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    const std::uint64_t zero_where_equal = word ^ (ones * byte);
    return ((zero_where_equal - ones) & ~zero_where_equal & high_bits) != 0;
}

#if defined(__SSE2__)
// A bit per byte of the sixteen at `data` that is one of `Set`.
template <char... Set>
inline unsigned byte_set_mask(const char* data)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(Set)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// The first position at or after `from` holding one of the bytes `Set`, or npos. Syntax bytes
// are searched through long stretches of text and binary data: sixteen bytes are tested at a
// time (eight without SSE2), the last few one by one.
template <char... Set>
inline std::size_t find_any(std::string_view bytes, std::size_t from)
{
    std::size_t position = from;
#if defined(__SSE2__)
    constexpr std::size_t block = sizeof(__m128i);
    while (position < bytes.size() && bytes.size() - position >= block) {
        if (const unsigned mask = byte_set_mask<Set...>(bytes.data() + position); mask != 0) {
            return position + static_cast<std::size_t>(__builtin_ctz(mask));
        }
        position += block;
    }
#else
    while (position < bytes.size() && bytes.size() - position >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + position, sizeof word);
        if ((word_holds_byte(word, static_cast<unsigned char>(Set)) || ...)) {
            break;
        }
        position += sizeof word;
    }
#endif
    for (; position < bytes.size(); ++position) {
        if (((bytes[position] == Set) || ...)) {
            return position;
        }
    }
    return std::string_view::npos;
}

// One past the ) that closes the literal string whose ( is at `open`: parentheses nest without
// limit (only a counter grows) and a backslash escapes the byte after it. Nothing when the data
// ends first.
inline std::optional<std::size_t> literal_string_end(std::string_view bytes, std::size_t open)
{
    std::size_t depth = 1;
    std::size_t position = open + 1;
    while (position < bytes.size()) {
        position = find_any<'\\', '(', ')'>(bytes, position);
        if (position == std::string_view::npos) {
            break;
        }
        const char byte = bytes[position];
        if (byte == '\\') {
            position += 2;
            continue;
        }
        ++position;
        if (byte == '(') {
            ++depth;
        } else if (byte == ')' && --depth == 0) {
            return position;
        }
    }
    return std::nullopt;
}

constexpr bool is_octal_digit(unsigned char byte) { return byte >= '0' && byte <= '7'; }
constexpr bool is_decimal_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// Whether the bytes at `position`, after white-space, begin a definition of object `number`
// however its generation or keyword is written: the number, then at most one more unsigned
// integer, then a word starting with "obj" ("7 0 obj", "7 1 obj", "7 obj", "7 0 objx"). A
// cross-reference entry that points there points at its object's own definition, sound or not,
// and no other copy of the number may stand in for it.
constexpr bool opens_definition_of(std::string_view bytes, std::size_t position, std::uint32_t number)
{
    const auto skip_whitespace = [&](std::size_t at) {
        while (at < bytes.size() && is_pdf_whitespace(byte_at(bytes, at))) {
            ++at;
        }
        return at;
    };
    const auto skip_digits = [&](std::size_t at) {
        while (at < bytes.size() && is_decimal_digit(byte_at(bytes, at))) {
            ++at;
        }
        return at;
    };
    std::size_t cursor = skip_whitespace(position);
    const std::size_t digits_end = skip_digits(cursor);
    if (digits_end == cursor) {
        return false;
    }
    std::uint64_t value = 0;
    for (; cursor < digits_end; ++cursor) {
        value = value * 10 + (byte_at(bytes, cursor) - '0');
        if (value > number) {
            return false;
        }
    }
    if (value != number || !is_pdf_boundary_at(bytes, cursor)) {
        return false;
    }
    cursor = skip_whitespace(cursor);
    if (const std::size_t generation_end = skip_digits(cursor); generation_end > cursor) {
        if (!is_pdf_boundary_at(bytes, generation_end)) {
            return false;
        }
        cursor = skip_whitespace(generation_end);
    }
    return starts_with_at(bytes, cursor, "obj");
}

}  // namespace tessik::pdf
