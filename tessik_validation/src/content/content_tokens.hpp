#pragma once

// The content token reader's inner loop, shared by the passes of the content lexer and the
// syntax limits so that each pass inlines it: tokens are a few bytes long and a call per token
// would cost as much as reading it.

#include <tessik/content/content_lexer.hpp>
#include <tessik/pdf/lexical.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessik::content_support::tokens {

inline unsigned char byte_at(std::string_view bytes, std::size_t position)
{
    return static_cast<unsigned char>(bytes[position]);
}

// A byte class as a table: the hot loops test a byte with one load.
template <bool (*In)(unsigned char)>
inline constexpr std::array<bool, 256> byte_table = [] {
    std::array<bool, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        table[byte] = In(static_cast<unsigned char>(byte));
    }
    return table;
}();

// White-space and delimiters end a run of regular bytes.
inline constexpr const std::array<bool, 256>& boundary_table = byte_table<pdf::is_pdf_boundary>;
inline constexpr const std::array<bool, 256>& whitespace_table = byte_table<pdf::is_pdf_whitespace>;

inline bool is_boundary(unsigned char byte) { return boundary_table[byte]; }

// A boundary byte at `position`, or the data's end.
inline bool is_boundary_at(std::string_view bytes, std::size_t position)
{
    return position >= bytes.size() || is_boundary(byte_at(bytes, position));
}

inline bool is_whitespace(unsigned char byte) { return whitespace_table[byte]; }

#if defined(__SSE2__)
// Bytes of `data` from `low` to `high`, as a byte mask.
inline __m128i bytes_in_range(__m128i data, char low, char high)
{
    const __m128i offset = _mm_sub_epi8(data, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(high - low))), offset);
}
#endif

// The bytes a BlockScanner finds: those that are one of `Set`.
template <char... Set>
struct AnyOf {
    static constexpr bool reads_previous = false;

    // A bit per byte of the 64 at `data`.
    [[gnu::always_inline]] static std::uint64_t classify(const char* data)
    {
        std::uint64_t mask = 0;
#if defined(__SSE2__)
#pragma GCC unroll 4
        for (std::size_t part = 0; part < 64 / sizeof(__m128i); ++part) {
            mask |= std::uint64_t{pdf::byte_set_mask<Set...>(data + part * sizeof(__m128i))} << (part * sizeof(__m128i));
        }
#else
        for (std::size_t index = 0; index < 64; ++index) {
            mask |= std::uint64_t{((data[index] == Set) || ...)} << index;
        }
#endif
        return mask;
    }
};

// The bytes a BlockScanner finds: an e or E right after a digit or a point, the only place the
// exponent letter of a decimal number can stand (its mantissa ends in one or the other).
struct ExponentLetter {
    static constexpr bool reads_previous = true;

    // A bit per byte of the 64 at `data`, whose byte before, data[-1], is read too.
    [[gnu::always_inline]] static std::uint64_t classify(const char* data)
    {
        std::uint64_t mask = 0;
#if defined(__SSE2__)
        const __m128i case_bit = _mm_set1_epi8(0x20);
        const __m128i letter_e = _mm_set1_epi8('e');
        const __m128i point = _mm_set1_epi8('.');
#pragma GCC unroll 4
        for (std::size_t part = 0; part < 64 / sizeof(__m128i); ++part) {
            const char* at = data + part * sizeof(__m128i);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
            const __m128i letter = _mm_cmpeq_epi8(_mm_or_si128(bytes, case_bit), letter_e);
            const __m128i after_mantissa = _mm_or_si128(bytes_in_range(before, '0', '9'), _mm_cmpeq_epi8(before, point));
            mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(letter, after_mantissa)))}
                    << (part * sizeof(__m128i));
        }
#else
        for (std::size_t index = 0; index < 64; ++index) {
            const auto before = static_cast<unsigned char>(data[static_cast<std::ptrdiff_t>(index) - 1]);
            const bool after_mantissa = pdf::is_decimal_digit(before) || before == '.';
            mask |= std::uint64_t{after_mantissa && (data[index] == 'e' || data[index] == 'E')} << index;
        }
#endif
        return mask;
    }
};

// Finds the bytes that `Kind` selects in one data, from front to back. Syntax bytes of content
// often lie a few bytes apart: the positions of every such byte in a block of 64 are found at
// once and kept, so that each further search within the block is a bit scan.
template <typename Kind>
class BlockScanner {
public:
    // The blocks of 64 bytes it classifies, the measure of the lexer's work, are added to
    // `blocks_classified` when it ends, where one is given.
    explicit BlockScanner(std::string_view bytes, std::uint64_t* blocks_classified = nullptr)
        : bytes_(bytes), blocks_classified_total_(blocks_classified)
    {
    }
    BlockScanner(const BlockScanner&) = delete;
    BlockScanner& operator=(const BlockScanner&) = delete;
    ~BlockScanner()
    {
        if (blocks_classified_total_ != nullptr) {
            *blocks_classified_total_ += blocks_classified_;
        }
    }

    // The first position at or after `from` holding a byte `Kind` selects, or npos.
    [[gnu::always_inline]] std::size_t find(std::size_t from)
    {
        const std::size_t offset = from - block_;  // wraps to a huge value before the block
        if (offset < block_size) [[likely]] {
            if (const std::uint64_t pending = mask_ >> offset; pending != 0) {
                return from + static_cast<std::size_t>(std::countr_zero(pending));
            }
            return search(block_ + block_size);
        }
        return search(from);
    }

private:
    static constexpr std::size_t block_size = 64;

    // A search that reaches the data's end remembers where it started: every later search from
    // there on is answered at once, so that asking again and again near the end (a stream of
    // many operators and no strings) does not read the rest of the data each time.
    std::size_t search(std::size_t from)
    {
        if (from >= none_from_) {
            return std::string_view::npos;
        }
        block_ = from & ~(block_size - 1);
        std::uint64_t pending = classify(block_) & (~std::uint64_t{0} << (from - block_));
        mask_ = pending;  // bits before `from` are of no further use
        while (pending == 0) {
            block_ += block_size;
            if (block_ >= bytes_.size()) {
                none_from_ = from;
                return std::string_view::npos;
            }
            mask_ = pending = classify(block_);
        }
        return block_ + static_cast<std::size_t>(std::countr_zero(pending));
    }

    // A bit per byte of the block at `block` that `Kind` selects; none past the data's end. A
    // block at the data's end, or at its start where `Kind` reads the byte before, is read from a
    // copy: zeros after the data, white-space before it.
    [[gnu::always_inline]] std::uint64_t classify(std::size_t block)
    {
        ++blocks_classified_;
        const std::size_t available = bytes_.size() - block;
        if (available < block_size || (Kind::reads_previous && block == 0)) {
            std::array<char, block_size + 1> copy{};
            copy[0] = block == 0 ? ' ' : bytes_[block - 1];
            std::memcpy(copy.data() + 1, bytes_.data() + block, std::min(available, block_size));
            const std::uint64_t mask = Kind::classify(copy.data() + 1);
            return available < block_size ? mask & ((std::uint64_t{1} << available) - 1) : mask;
        }
        return Kind::classify(bytes_.data() + block);
    }

    std::string_view bytes_;
    std::uint64_t* blocks_classified_total_;  // where the blocks are counted, if anywhere
    std::size_t block_ = std::size_t{0} - block_size;  // no block yet: every offset from it is 64 or more
    std::uint64_t mask_ = 0;
    std::size_t none_from_ = bytes_.size();  // nothing it selects lies at or after this position
    std::size_t blocks_classified_ = 0;
};

// Finds the bytes `Set` in one data, from front to back.
template <char... Set>
class ByteSetScanner : public BlockScanner<AnyOf<Set...>> {
public:
    using BlockScanner<AnyOf<Set...>>::BlockScanner;

    // Whether bytes `from` to `to` of `data` hold one of `Set`, without the state of a search: for
    // a few bytes between two places, where a block would be classified for a single answer.
    static bool holds_any(std::string_view data, std::size_t from, std::size_t to)
    {
        std::size_t position = from;
#if defined(__SSE2__)
        constexpr std::size_t step = sizeof(__m128i);
        // Whole steps are read past `to` while they stay within the data; the bits past it are cut.
        for (; position < to && data.size() - position >= step; position += step) {
            const unsigned hits = pdf::byte_set_mask<Set...>(data.data() + position);
            const std::size_t wanted = std::min(to - position, step);
            if ((hits & ((1U << wanted) - 1)) != 0) {
                return true;
            }
        }
#endif
        for (; position < to; ++position) {
            if (((data[position] == Set) || ...)) {
                return true;
            }
        }
        return false;
    }
};

// The first position at or after `from` holding `First` followed by one of `Seconds`, or npos.
template <char First, char... Seconds>
inline std::size_t find_pair(std::string_view bytes, std::size_t from)
{
    std::size_t position = from;
#if defined(__SSE2__)
    constexpr std::size_t block = sizeof(__m128i);
    // The pairs that start in the sixteen bytes at `data`, which reads seventeen.
    const auto hits_at = [](const char* data) {
        const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
        const __m128i nexts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 1));
        __m128i second = _mm_setzero_si128();
        ((second = _mm_or_si128(second, _mm_cmpeq_epi8(nexts, _mm_set1_epi8(Seconds)))), ...);
        return _mm_and_si128(_mm_cmpeq_epi8(firsts, _mm_set1_epi8(First)), second);
    };
    // Thirty-two bytes a step, with one test.
    while (position < bytes.size() && bytes.size() - position > 2 * block) {
        const auto low = static_cast<unsigned>(_mm_movemask_epi8(hits_at(bytes.data() + position)));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(hits_at(bytes.data() + position + block)));
        if (const std::uint32_t mask = low | (high << block); mask != 0) {
            return position + static_cast<std::size_t>(std::countr_zero(mask));
        }
        position += 2 * block;
    }
    while (position < bytes.size() && bytes.size() - position > block) {
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits_at(bytes.data() + position))); mask != 0) {
            return position + static_cast<std::size_t>(std::countr_zero(mask));
        }
        position += block;
    }
#endif
    for (; position + 1 < bytes.size(); ++position) {
        if (bytes[position] == First && ((bytes[position + 1] == Seconds) || ...)) {
            return position;
        }
    }
    return std::string_view::npos;
}

// What a hexadecimal string holds between its < and its closing >.
struct HexStringBody {
    std::size_t close = std::string_view::npos;  // the >, or npos when the data ends first
    bool odd_digits = false;                     // an odd count of bytes other than white-space
    bool non_hex = false;                        // one of those bytes is no hexadecimal digit
};

// Inside a hexadecimal string NUL is not white-space.
constexpr bool is_hex_string_space(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// The bytes of a hexadecimal string by what they do to it: bit 0, counted (all but white-space
// and the closing >); bit 1, not a digit.
inline constexpr unsigned char hex_string_counted = 1;
inline constexpr unsigned char hex_string_non_digit = 2;
inline constexpr unsigned char hex_string_close = 4;

inline constexpr std::array<unsigned char, 256> hex_string_bytes = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const auto value = static_cast<unsigned char>(byte);
        table[byte] = value == '>'                 ? hex_string_close
                      : is_hex_string_space(value) ? 0
                      : pdf::hex_value(value)      ? hex_string_counted
                                                   : hex_string_counted | hex_string_non_digit;
    }
    return table;
}();

// The body of the hexadecimal string from `from` (just past its <). Most strings in content
// hold a glyph or a few and are read byte by byte; a longer one goes on sixteen bytes at a time,
// keeping of the counted bytes only the parity, a bit per byte position.
inline HexStringBody read_hex_string_body(std::string_view bytes, std::size_t from)
{
    constexpr std::size_t short_string = 16;
    HexStringBody body;
    bool odd = false;
    const auto read_bytes = [&](std::size_t position, std::size_t end) {
        unsigned counted = 0;
        unsigned seen = 0;
        for (; position < end; ++position) {
            const unsigned byte = hex_string_bytes[byte_at(bytes, position)];
            if (byte == hex_string_close) {
                body.close = position;
                break;
            }
            counted += byte & hex_string_counted;
            seen |= byte;
        }
        odd = odd != (counted % 2 != 0);
        body.non_hex = body.non_hex || (seen & hex_string_non_digit) != 0;
        return position;
    };
    std::size_t position = read_bytes(from, std::min(bytes.size(), from + short_string));
#if defined(__SSE2__)
    constexpr std::size_t block = sizeof(__m128i);
    unsigned parity = odd ? 1U : 0U;  // bit i: whether an odd count of bytes at i was counted
    while (body.close == std::string_view::npos && bytes.size() - position >= block) {
        const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + position));
        const auto close = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(data, _mm_set1_epi8('>'))));
        const __m128i space =
            _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(data, _mm_set1_epi8('\v')), bytes_in_range(data, '\t', '\r')),
                         _mm_cmpeq_epi8(data, _mm_set1_epi8(' ')));
        const __m128i lower_case = _mm_or_si128(data, _mm_set1_epi8(0x20));
        const __m128i digit = _mm_or_si128(bytes_in_range(data, '0', '9'), bytes_in_range(lower_case, 'a', 'f'));
        const unsigned inside = close == 0 ? 0xFFFFU : (1U << std::countr_zero(close)) - 1;
        parity ^= ~static_cast<unsigned>(_mm_movemask_epi8(space)) & inside;
        body.non_hex = body.non_hex || (~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, space))) & inside) != 0;
        if (close != 0) {
            body.close = position + static_cast<std::size_t>(std::countr_zero(close));
        }
        position += block;
    }
    odd = std::popcount(parity) % 2 != 0;
#endif
    if (body.close == std::string_view::npos) {
        read_bytes(position, bytes.size());
    }
    body.odd_digits = odd;
    return body;
}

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
    return pdf::find_any<'\n', '\r'>(bytes, from);
}

// The bytes from `start` to `end`, both within the data (no range check: hot loops slice often).
inline std::string_view slice(std::string_view bytes, std::size_t start, std::size_t end)
{
    return std::string_view(bytes.data() + start, end - start);
}

// Whether `text` is exactly `word`. The length is known when compiling, so the comparison is a few
// loads rather than a call: keywords of content are tested once per token.
template <std::size_t N>
inline bool spells(std::string_view text, const char (&word)[N])
{
    return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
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
