#include <tessik/pdf/content.hpp>

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <tessik/pdf/lexical.hpp>
#include <tessik/pdf/parser.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessik::pdf {
namespace {

Error refusal(std::string_view what, std::size_t offset)
{
    return Error{ErrorKind::Syntax, fmt::format("content stream: {} at offset {}", what, offset)};
}

// Check-only decoding releases operand storage once it holds this much, between operations.
constexpr std::size_t check_arena_ceiling = std::size_t{1} << 20;

// Names, strings and containers hold 32-bit sizes; longer tokens are left to the general parser,
// which refuses them.
constexpr std::size_t longest_token = std::numeric_limits<std::uint32_t>::max();

// What the first byte of a token says about it. Content streams are mostly numbers, names,
// operators, strings and flat arrays, which the decoder reads itself; nested containers, stray
// delimiters and malformed tokens go to the general tokenizer and parser.
enum class ByteClass : unsigned char {
    Whitespace,
    Comment,    // %
    Solidus,    // a name follows
    Numeric,    // a digit, sign or point: a number, or a keyword such as "-" or "1a"
    Delimiter,  // ( ) < > [ ] { }
    // The keywords' first bytes last, told from the rest by one comparison.
    Regular,    // t, f, n or I: a keyword, which may be true, false, null or ID (see plainly_operator)
    Operator,   // any other byte that is no boundary: a keyword that can only be an operator
};

constexpr std::array<ByteClass, 256> byte_classes = [] {
    std::array<ByteClass, 256> classes{};
    for (unsigned value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        ByteClass& entry = classes[value];
        if (is_pdf_whitespace(byte)) {
            entry = ByteClass::Whitespace;
        } else if (byte == '%') {
            entry = ByteClass::Comment;
        } else if (byte == '/') {
            entry = ByteClass::Solidus;
        } else if (is_pdf_delimiter(byte)) {
            entry = ByteClass::Delimiter;
        } else if (is_decimal_digit(byte) || byte == '+' || byte == '-' || byte == '.') {
            entry = ByteClass::Numeric;
        } else if (byte == 't' || byte == 'f' || byte == 'n' || byte == 'I') {
            entry = ByteClass::Regular;
        } else {
            entry = ByteClass::Operator;
        }
    }
    return classes;
}();

constexpr std::array<bool, 256> boundary_bytes = [] {
    std::array<bool, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        table[value] = is_pdf_boundary(static_cast<unsigned char>(value));
    }
    return table;
}();

// What ends a name's bytes or makes them need decoding: a boundary or a #.
constexpr std::array<bool, 256> name_stops = [] {
    std::array<bool, 256> table = boundary_bytes;
    table['#'] = true;
    return table;
}();

// The scanning functions below run for every token of every stream, so they are inlined into
// the loops that call them.

// The bytes from `start` to `end`, which the scan found within `bytes`: a token's text, taken
// for every token without the bounds check (and out-of-line call) of substr.
[[gnu::always_inline]] inline std::string_view bytes_between(std::string_view bytes, std::size_t start,
                                                             std::size_t end)
{
    return std::string_view(bytes.data() + start, end - start);
}

// Whether the byte after `position` is `byte` as well (<< or >>).
[[gnu::always_inline]] inline bool doubled_at(std::string_view bytes, std::size_t position, char byte)
{
    return bytes.size() - position > 1 && bytes[position + 1] == byte;
}

// The first position at or after `position` that is no white-space and no comment.
[[gnu::always_inline]] inline std::size_t skip_blanks(std::string_view bytes, std::size_t position)
{
    while (position < bytes.size()) {
        const ByteClass byte_class = byte_classes[byte_at(bytes, position)];
        if (byte_class == ByteClass::Whitespace) {
            ++position;
        } else if (byte_class == ByteClass::Comment) {
            while (position < bytes.size() && !is_pdf_eol(byte_at(bytes, position))) {
                ++position;
            }
        } else {
            break;
        }
    }
    return position;
}

[[gnu::always_inline]] inline std::size_t end_of_regular_run(std::string_view bytes, std::size_t position)
{
    while (position < bytes.size() && !boundary_bytes[byte_at(bytes, position)]) {
        ++position;
    }
    return position;
}

// A token the decoder reads itself: a number, name or string of the usual kinds as an operand, or
// the extent of a keyword. Other: anything else, which the general tokenizer and parser read.
// The scanning functions write an operand's value straight to where it is kept, `value`.
struct Scanned {
    enum class Kind : unsigned char { Operand, Keyword, Other } kind = Kind::Other;
    std::size_t end = 0;
};

[[gnu::always_inline]] inline Scanned operand(std::size_t end, Object& value, Object read)
{
    value = read;
    return Scanned{Scanned::Kind::Operand, end};
}
Scanned keyword(std::size_t end) { return Scanned{Scanned::Kind::Keyword, end}; }
Scanned other() { return Scanned{}; }

// A number as the tokenizer reads it: an optional sign, digits, at most one point and digits, with
// at least one digit, ending at a boundary; any other run of regular bytes is a keyword. Integers
// of up to 18 digits cannot overflow 64 bits and reals of up to 15 digits are one exact division
// (the tokenizer's own shortcut, with the same result); longer numbers are left to the tokenizer.
// Reads digit by digit: the way for runs of eight digits or more (see scan_number).
Scanned scan_long_number(std::string_view bytes, std::size_t start, Object& value)
{
    constexpr std::size_t most_integer_digits = 18;
    std::size_t position = start;
    const bool negative = bytes[position] == '-';
    if (negative || bytes[position] == '+') {
        ++position;
    }
    // Wraps harmlessly past 19 digits: such numbers are not taken from here.
    std::uint64_t mantissa = 0;
    const auto read_digits = [&] {
        const std::size_t first = position;
        const std::size_t size = bytes.size();
        for (; position < size; ++position) {
            const unsigned digit = byte_at(bytes, position) - unsigned{'0'};
            if (digit > 9) {
                break;
            }
            mantissa = mantissa * 10 + digit;
        }
        return position - first;
    };
    const std::size_t integer_digits = read_digits();
    const bool has_point = position < bytes.size() && bytes[position] == '.';
    std::size_t fraction_digits = 0;
    if (has_point) {
        ++position;
        fraction_digits = read_digits();
    }
    const std::size_t digits = integer_digits + fraction_digits;
    if (digits == 0 || (position < bytes.size() && !boundary_bytes[byte_at(bytes, position)])) {
        return keyword(end_of_regular_run(bytes, position));
    }
    if (has_point) {
        if (digits > most_exact_decimal_digits) {
            return other();
        }
        const double magnitude = exact_decimal_value(mantissa, fraction_digits);
        return operand(position, value, Object(negative ? -magnitude : magnitude));
    }
    if (digits > most_integer_digits) {
        return other();
    }
    const auto magnitude = static_cast<std::int64_t>(mantissa);
    return operand(position, value, Object(negative ? -magnitude : magnitude));
}

// Numbers are read eight bytes at a time: content numbers have a few digits before and after the
// point, so one word holds each run, and the digits of a word are found and valued without a
// branch per digit.
constexpr std::uint64_t every_byte = 0x0101010101010101ULL;

// The eight bytes from `position` as one word, the first in the lowest byte. Bytes past the end of
// the data read as NUL: white-space, which ends a token as the end of the data does.
[[gnu::always_inline]] inline std::uint64_t word_at(std::string_view bytes, std::size_t position)
{
    std::uint64_t word = 0;
    const std::size_t available = bytes.size() - position;
    if (available >= sizeof word) [[likely]] {
        std::memcpy(&word, bytes.data() + position, sizeof word);
        if constexpr (std::endian::native == std::endian::big) {
            word = std::byteswap(word);
        }
        return word;
    }
    for (std::size_t index = 0; index < available; ++index) {
        word |= std::uint64_t{byte_at(bytes, position + index)} << (8 * index);
    }
    return word;
}

// How many bytes at the start of `word` are decimal digits, 0 to 8.
[[gnu::always_inline]] inline unsigned leading_digits(std::uint64_t word)
{
    // A digit's high half is 3 and its low half at most 9: 9 + 6 stays below 16.
    const std::uint64_t values = word ^ (every_byte * '0');
    const std::uint64_t above_nine = ((values & (every_byte * 0x0F)) + every_byte * 6) & (every_byte * 0x10);
    const std::uint64_t not_digits = (values & (every_byte * 0xF0)) | above_nine;
    return not_digits == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digits)) / 8;
}

// The value of the first `count` bytes of `word`, 1 to 8 decimal digits. One or two digits, the
// most common, are taken as they are; longer runs are moved to the top of the word behind zeros
// and combined pairwise, then in fours, by three multiplications.
[[gnu::always_inline]] inline std::uint64_t digits_value(std::uint64_t word, unsigned count)
{
    const std::uint64_t first = word & 0x0F;
    if (count == 1) {
        return first;
    }
    if (count == 2) {
        return first * 10 + ((word >> 8) & 0x0F);
    }
    std::uint64_t digits = (word ^ (every_byte * '0')) << (8 * (8 - count));
    digits = digits * 10 + (digits >> 8);
    constexpr std::uint64_t pair_mask = 0x000000FF000000FFULL;
    constexpr std::uint64_t high_pairs = 100 + (1000000ULL << 32);
    constexpr std::uint64_t low_pairs = 1 + (10000ULL << 32);
    return (((digits & pair_mask) * high_pairs) + (((digits >> 16) & pair_mask) * low_pairs)) >> 32;
}

// The byte after the first `count` of `word` (count below 8).
[[gnu::always_inline]] inline unsigned char byte_after(std::uint64_t word, unsigned count)
{
    return static_cast<unsigned char>(word >> (8 * count));
}

// scan_long_number for numbers whose digit runs (before and after the point) are shorter than
// eight digits, nearly all of them, with the same tokens and values.
[[gnu::always_inline]] inline Scanned scan_number(std::string_view bytes, std::size_t start, Object& value)
{
    static constexpr std::array<std::uint64_t, 8> powers_of_ten = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    std::size_t position = start;
    const bool negative = bytes[position] == '-';
    if (negative || bytes[position] == '+') {
        ++position;
    }
    std::uint64_t word = word_at(bytes, position);
    const unsigned integer_digits = leading_digits(word);
    if (integer_digits == 8) {
        return scan_long_number(bytes, start, value);
    }
    std::uint64_t mantissa = integer_digits > 0 ? digits_value(word, integer_digits) : 0;
    position += integer_digits;
    unsigned char next = byte_after(word, integer_digits);
    const bool has_point = next == '.';
    unsigned fraction_digits = 0;
    if (has_point) {
        ++position;
        word = word_at(bytes, position);
        fraction_digits = leading_digits(word);
        if (fraction_digits == 8) {
            return scan_long_number(bytes, start, value);
        }
        if (fraction_digits > 0) {
            mantissa = mantissa * powers_of_ten[fraction_digits] + digits_value(word, fraction_digits);
            position += fraction_digits;
        }
        next = byte_after(word, fraction_digits);
    }
    if (integer_digits + fraction_digits == 0 || !boundary_bytes[next]) {
        return keyword(end_of_regular_run(bytes, position));
    }
    if (has_point) {
        const double magnitude = exact_decimal_value(mantissa, fraction_digits);
        return operand(position, value, Object(negative ? -magnitude : magnitude));
    }
    const auto magnitude = static_cast<std::int64_t>(mantissa);
    return operand(position, value, Object(negative ? -magnitude : magnitude));
}

// scan_number for the commonest numbers, read digit by digit: unsigned, with at most seven digits
// before the point and seven after it, as one word read would hold ("0", "10", "595.28").
// Others are read by scan_number, with the same tokens and values.
[[gnu::always_inline]] inline Scanned scan_short_number(std::string_view bytes, std::size_t start, Object& value)
{
    constexpr std::size_t most_run_digits = 7;
    const std::size_t size = bytes.size();
    std::uint64_t mantissa = byte_at(bytes, start) - unsigned{'0'};
    if (mantissa <= 9) {
        std::size_t position = start + 1;
        unsigned digit = 0;
        while (position < size && (digit = byte_at(bytes, position) - unsigned{'0'}) <= 9 &&
               position - start < most_run_digits) {
            mantissa = mantissa * 10 + digit;
            ++position;
        }
        if (position == size || boundary_bytes[byte_at(bytes, position)]) {
            return operand(position, value, Object(static_cast<std::int64_t>(mantissa)));
        }
        if (bytes[position] == '.') {
            const std::size_t point = position++;
            while (position < size && (digit = byte_at(bytes, position) - unsigned{'0'}) <= 9 &&
                   position - point <= most_run_digits) {
                mantissa = mantissa * 10 + digit;
                ++position;
            }
            if (position == size || boundary_bytes[byte_at(bytes, position)]) {
                return operand(position, value, Object(exact_decimal_value(mantissa, position - point - 1)));
            }
        }
    }
    return scan_number(bytes, start, value);
}

// One past the > closing the hexadecimal string whose < is at `open`; nothing when a byte other
// than a hexadecimal digit or white-space comes first, or the data ends.
std::optional<std::size_t> hex_string_end(std::string_view bytes, std::size_t open)
{
    for (std::size_t position = open + 1; position < bytes.size(); ++position) {
        const unsigned char byte = byte_at(bytes, position);
        if (byte == '>') {
            return position + 1;
        }
        if (!is_pdf_whitespace(byte) && !hex_value(byte)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The name whose solidus is at `start`. Names without a #-escape, nearly all, are the bytes
// after the solidus, found in the same pass that finds their end.
[[gnu::always_inline]] inline Scanned scan_name(std::string_view bytes, std::size_t start, Arena& arena, Object& value)
{
    std::size_t end = start + 1;
    while (end < bytes.size() && !name_stops[byte_at(bytes, end)]) {
        ++end;
    }
    const bool escaped = end < bytes.size() && bytes[end] == '#';
    if (escaped) {
        end = end_of_regular_run(bytes, end);
    }
    if (end - start > longest_token) {
        return other();
    }
    const std::string_view raw = bytes_between(bytes, start, end);
    const std::string_view name = escaped ? decode_name(raw, arena, true) : bytes_between(bytes, start + 1, end);
    return operand(end, value, Object(Name{name}));
}

// The bytes that end a literal string's plain run: a backslash, a parenthesis or a CR.
constexpr std::array<bool, 256> literal_string_stops = [] {
    std::array<bool, 256> table{};
    for (const unsigned char byte : std::string_view("\\()\r")) {
        table[byte] = true;
    }
    return table;
}();

// The literal string whose ( is at `start`. Its end is found as literal_string_end finds it;
// the same search notes any backslash or CR, and a string without them, nearly every string,
// is its bytes as they stand.
Scanned scan_literal_string(std::string_view bytes, std::size_t start, Arena& arena, Object& value)
{
    // Content strings are short: their first bytes are looked at one by one, where setting up a
    // vector search would cost more. The search goes on from the first byte that needs a look.
    constexpr std::size_t looked_at_one_by_one = 16;
    const std::size_t first_bytes_end = std::min(bytes.size(), start + 1 + looked_at_one_by_one);
    std::size_t first_stop = start + 1;
    while (first_stop < first_bytes_end && !literal_string_stops[byte_at(bytes, first_stop)]) {
        ++first_stop;
    }
    if (first_stop < first_bytes_end && bytes[first_stop] == ')') {
        return operand(first_stop + 1, value, Object(String{bytes_between(bytes, start + 1, first_stop), false}));
    }
    std::size_t depth = 1;
    bool plain = true;
    for (std::size_t position = first_stop; position < bytes.size();) {
        position = find_any<'\\', '(', ')', '\r'>(bytes, position);
        if (position == std::string_view::npos) {
            break;
        }
        const char byte = bytes[position];
        if (byte == '\\') {
            plain = false;
            position += 2;
            continue;
        }
        ++position;
        if (byte == '(') {
            ++depth;
        } else if (byte == '\r') {
            plain = false;
        } else if (byte == ')' && --depth == 0) {
            if (position - start > longest_token) {
                break;
            }
            const std::string_view raw = bytes_between(bytes, start, position);
            const std::string_view body =
                plain ? bytes_between(bytes, start + 1, position - 1) : decode_literal_string(raw, arena, true);
            return operand(position, value, Object(String{body, false}));
        }
    }
    return other();
}

// The token at `start`, which is no white-space, when the decoder reads it itself. Names and
// strings are decoded as the parser decodes them (borrowing from `bytes` where nothing changes);
// those too long for 32-bit sizes are left to the parser, which refuses them.
[[gnu::always_inline]] inline Scanned scan_token(std::string_view bytes, std::size_t start, Arena& arena, Object& value)
{
    switch (byte_classes[byte_at(bytes, start)]) {
    case ByteClass::Numeric:
        return scan_number(bytes, start, value);
    case ByteClass::Regular:
    case ByteClass::Operator:
        return keyword(end_of_regular_run(bytes, start));
    case ByteClass::Solidus:
        return scan_name(bytes, start, arena, value);
    default:
        break;
    }
    if (bytes[start] == '(') {
        return scan_literal_string(bytes, start, arena, value);
    } else if (bytes[start] == '<' && !doubled_at(bytes, start, '<')) {
        if (const auto end = hex_string_end(bytes, start); end && *end - start <= longest_token) {
            return operand(*end, value, Object(String{decode_hex_string(bytes.substr(start, *end - start), arena), true}));
        }
    }
    return other();
}

// The keywords that are operands rather than operators.
std::optional<Object> keyword_operand(std::string_view text)
{
    if (text[0] != 't' && text[0] != 'f' && text[0] != 'n') {
        return std::nullopt;  // most keywords are operators: told apart by their first byte
    }
    if (text == "true" || text == "false") {
        return Object(text == "true");
    }
    if (text == "null") {
        return Object();
    }
    return std::nullopt;
}

// An array of numbers, names and strings, the usual operand of TJ, read by the decoder itself;
// Other for any other array (nested, with keywords, malformed) and in data so long that the
// parser's limit on the number of items could apply. `items` is scratch space.
Scanned scan_flat_array(std::string_view bytes, std::size_t open, Arena& arena, std::vector<Object>& items, Object& value)
{
    if (bytes.size() > longest_token) {
        return other();
    }
    items.clear();
    for (std::size_t position = skip_blanks(bytes, open + 1); position < bytes.size();
         position = skip_blanks(bytes, position)) {
        if (bytes[position] == ']') {
            return operand(position + 1, value, Object(arena.array(items)));
        }
        Object item_value;
        const Scanned item = scan_token(bytes, position, arena, item_value);
        if (item.kind != Scanned::Kind::Operand) {
            break;
        }
        items.push_back(item_value);
        position = item.end;
    }
    return other();
}

// A dictionary whose values are numbers, names, strings, booleans or null, the usual operand of
// BDC, read by the decoder itself; Other for any other dictionary. `entries` is scratch space.
Scanned scan_flat_dictionary(std::string_view bytes, std::size_t open, Arena& arena,
                             std::vector<DictionaryEntry>& entries, Object& value)
{
    if (bytes.size() > longest_token) {
        return other();
    }
    entries.clear();
    for (std::size_t position = skip_blanks(bytes, open + 2); position < bytes.size();
         position = skip_blanks(bytes, position)) {
        if (bytes[position] == '>' && doubled_at(bytes, position, '>')) {
            return operand(position + 2, value, Object(arena.dictionary(entries)));
        }
        if (bytes[position] != '/') {
            break;
        }
        const std::size_t key_end = end_of_regular_run(bytes, position + 1);
        const std::string_view key = decode_name(bytes.substr(position, key_end - position), arena, true);
        position = skip_blanks(bytes, key_end);
        if (position >= bytes.size()) {
            break;
        }
        Object entry_value;
        const Scanned read = scan_token(bytes, position, arena, entry_value);
        std::optional<Object> keyword_value;
        if (read.kind == Scanned::Kind::Keyword) {
            keyword_value = keyword_operand(bytes.substr(position, read.end - position));
        }
        if (read.kind != Scanned::Kind::Operand && !keyword_value) {
            break;
        }
        entries.push_back(DictionaryEntry{arena.key(key), keyword_value.value_or(entry_value)});
        position = read.end;
    }
    return other();
}

// A keyword that can only be an operator, told by its first byte and its length: true, false, null
// and the refused ID are the only others. The few operators that share both with one of them take
// the longer way.
[[gnu::always_inline]] inline bool plainly_operator(std::string_view text)
{
    switch (text[0]) {
    case 't': case 'n': return text.size() != 4;
    case 'f': return text.size() != 5;
    case 'I': return text.size() != 2;
    default: return true;
    }
}

bool is_number_text(std::string_view text)
{
    Object value;
    return !text.empty() && scan_number(text, 0, value).kind != Scanned::Kind::Keyword;
}

// Outside arrays and dictionaries only delimiters, comments and the keyword ID can make the decoder
// refuse a stream: numbers, names and other keywords never do. The first byte at or after
// `position` that may start one of them (a delimiter other than the solidus, or an I), or the
// data's size; runs of other bytes are stepped over sixteen at a time, and an I in them counts
// only when a D follows it.
std::size_t next_refusal_candidate(std::string_view bytes, std::size_t position)
{
    static constexpr std::array<bool, 256> candidates = [] {
        std::array<bool, 256> table{};
        for (const unsigned char byte : std::string_view("()<>[]{}%I")) {
            table[byte] = true;
        }
        return table;
    }();
#if defined(__SSE2__)
    // A step may read the byte after its sixteen as well.
    while (bytes.size() - position > sizeof(__m128i)) {
        const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + position));
        // The pairs are told by one comparison each, with the bit that sets them apart masked:
        // ( ) differ in bit 0, < > in bit 1, and [ { as ] } in bit 5.
        const auto equals = [](__m128i lanes, char byte) { return _mm_cmpeq_epi8(lanes, _mm_set1_epi8(byte)); };
        const __m128i low_bit_clear = _mm_and_si128(data, _mm_set1_epi8(static_cast<char>(0xFE)));
        const __m128i second_bit_clear = _mm_and_si128(data, _mm_set1_epi8(static_cast<char>(0xFD)));
        const __m128i lower_case = _mm_or_si128(data, _mm_set1_epi8(0x20));
        const __m128i found = _mm_or_si128(
            _mm_or_si128(equals(low_bit_clear, '('), equals(second_bit_clear, '<')),
            _mm_or_si128(_mm_or_si128(equals(lower_case, '{'), equals(lower_case, '}')),
                         _mm_or_si128(equals(data, '%'), equals(data, 'I'))));
        if (auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0) {
            if (const auto letters = static_cast<unsigned>(_mm_movemask_epi8(equals(data, 'I'))); letters != 0) {
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + position + 1));
                mask &= ~letters | static_cast<unsigned>(_mm_movemask_epi8(equals(next, 'D')));
            }
            if (mask != 0) {
                return position + static_cast<std::size_t>(__builtin_ctz(mask));
            }
        }
        position += sizeof(__m128i);
    }
#endif
    while (position < bytes.size() && !candidates[byte_at(bytes, position)]) {
        ++position;
    }
    return position;
}

// Whether the bytes at `position` begin with `earlier`, bytes of the same data before them. Most
// repeated operands are short: those are compared sixteen bytes at once, without a call.
[[gnu::always_inline]] inline bool spelled_again(std::string_view bytes, std::size_t position, std::string_view earlier)
{
    if (bytes.size() - position < earlier.size()) {
        return false;
    }
#if defined(__SSE2__)
    if (earlier.size() <= sizeof(__m128i) && bytes.size() - position >= sizeof(__m128i)) {
        // `earlier` starts before `position`: sixteen bytes from there stay within the data too.
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + position));
        const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(earlier.data()));
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, there)));
        const unsigned wanted = (1U << earlier.size()) - 1;
        return (same & wanted) == wanted;
    }
#endif
    return std::memcmp(bytes.data() + position, earlier.data(), earlier.size()) == 0;
}

// Whether the decoder accepts the bytes from `position` on, found without building objects: the
// refusal rules only, on the tokens as the tokenizer cuts them. True means the decoder accepts
// them; false that it refuses them or, for streams too long for 32-bit token sizes, may.
bool passes_refusal_rules(std::string_view bytes, std::size_t position)
{
    if (bytes.size() > longest_token) {
        return false;
    }
    struct Container {
        bool dictionary = false;
        bool has_key = false;
    };
    std::array<Container, max_object_nesting> open{};
    std::size_t depth = 0;
    // A value completes the dictionary entry whose key it follows.
    const auto took_value = [&] {
        if (depth > 0) {
            open[depth - 1].has_key = false;
        }
    };
    const auto expecting_key = [&] { return depth > 0 && open[depth - 1].dictionary && !open[depth - 1].has_key; };
    // An array, dictionary or literal string outside any other is accepted or refused by its own
    // bytes alone: one spelled as the last one accepted, as repeated operands are, is passed over
    // at once.
    std::size_t outermost_start = 0;
    std::string_view accepted_outermost;
    const auto opened = [&](Container container) {
        if (depth == 0) {
            outermost_start = position;
        }
        open[depth++] = container;
    };
    const auto closed = [&] {
        if (--depth == 0) {
            accepted_outermost = bytes_between(bytes, outermost_start, position);
        }
        took_value();
    };
    const std::size_t first = position;
    for (;;) {
        if (depth == 0) {
            position = next_refusal_candidate(bytes, position);
            if (position < bytes.size() && bytes[position] == 'I') {
                // The keyword ID, unless the I is inside a token: after a regular byte, or after
                // the solidus of a name. The first position follows an operator's last byte.
                const bool starts_token = position == first || (is_pdf_boundary(byte_at(bytes, position - 1)) &&
                                                                bytes[position - 1] != '/');
                if (starts_token && end_of_regular_run(bytes, position) == position + 2 && bytes[position + 1] == 'D') {
                    return false;
                }
                ++position;
                continue;
            }
        }
        position = skip_blanks(bytes, position);
        if (position >= bytes.size()) {
            return depth == 0;
        }
        const unsigned char byte = byte_at(bytes, position);
        if (depth == 0 && !accepted_outermost.empty() && byte == byte_at(accepted_outermost, 0) &&
            spelled_again(bytes, position, accepted_outermost)) {
            position += accepted_outermost.size();
            continue;
        }
        const auto doubled = [&] { return position + 1 < bytes.size() && byte_at(bytes, position + 1) == byte; };
        switch (byte) {
        case '/':
            position = end_of_regular_run(bytes, position + 1);
            if (expecting_key()) {
                open[depth - 1].has_key = true;
            } else {
                took_value();
            }
            continue;
        case '(': {
            const auto end = literal_string_end(bytes, position);
            if (!end || expecting_key()) {
                return false;
            }
            if (depth == 0) {
                accepted_outermost = bytes_between(bytes, position, *end);
            }
            position = *end;
            took_value();
            continue;
        }
        case '<':
            if (expecting_key()) {
                return false;
            }
            if (doubled()) {
                if (depth == max_object_nesting) {
                    return false;
                }
                opened(Container{true, false});
                position += 2;
                continue;
            }
            if (const auto end = hex_string_end(bytes, position)) {
                position = *end;
                took_value();
                continue;
            }
            return false;
        case '[':
            if (expecting_key() || depth == max_object_nesting) {
                return false;
            }
            opened(Container{false, false});
            ++position;
            continue;
        case ']':
            if (depth == 0 || open[depth - 1].dictionary) {
                return false;
            }
            ++position;
            closed();
            continue;
        case '>':
            if (!doubled() || !expecting_key()) {
                return false;
            }
            position += 2;
            closed();
            continue;
        case ')': case '{': case '}':
            return false;
        default: {
            const std::size_t end = end_of_regular_run(bytes, position);
            const std::string_view text = bytes_between(bytes, position, end);
            position = end;
            if (depth == 0) {
                if (text == "ID") {
                    return false;
                }
                continue;
            }
            if (expecting_key() || (!is_number_text(text) && !keyword_operand(text))) {
                return false;
            }
            took_value();
            continue;
        }
        }
    }
}

}  // namespace

RecoveredContent recover_content(std::string_view bytes)
{
    RecoveredContent recovered{std::string(bytes), 0, 0, std::nullopt};
    struct Container {
        std::size_t open = 0;  // where its opener stands
        bool dictionary = false;
        bool has_key = false;
        std::size_t key_start = 0;  // the key waiting for its value
        std::size_t key_end = 0;
    };
    std::array<Container, max_object_nesting> open{};
    std::size_t depth = 0;
    const auto pass_over = [&](std::size_t start, std::size_t end) {
        if (recovered.passed_over++ == 0) {
            recovered.first_passed_over = start;
        }
        std::fill(recovered.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  recovered.bytes.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    };
    const auto unfinished = [&](std::size_t start) {
        recovered.unfinished_at = depth > 0 ? open[0].open : start;
        recovered.bytes.resize(*recovered.unfinished_at);
        return recovered;
    };
    const auto took_value = [&] {
        if (depth > 0) {
            open[depth - 1].has_key = false;
        }
    };
    const auto expecting_key = [&] { return depth > 0 && open[depth - 1].dictionary && !open[depth - 1].has_key; };
    const auto expecting_value = [&] { return !expecting_key(); };
    std::size_t position = 0;
    for (;;) {
        position = skip_blanks(bytes, position);
        if (position >= bytes.size()) {
            return depth == 0 ? recovered : unfinished(position);
        }
        const unsigned char byte = byte_at(bytes, position);
        const bool doubled = position + 1 < bytes.size() && byte_at(bytes, position + 1) == byte;
        switch (byte) {
        case '/': {
            const std::size_t end = end_of_regular_run(bytes, position + 1);
            if (expecting_key()) {
                open[depth - 1] = Container{open[depth - 1].open, true, true, position, end};
            } else {
                took_value();
            }
            position = end;
            continue;
        }
        case '(': {
            const auto end = literal_string_end(bytes, position);
            if (!end) {
                return unfinished(position);
            }
            if (expecting_value()) {
                took_value();
            } else {
                pass_over(position, *end);
            }
            position = *end;
            continue;
        }
        case '<': {
            if (doubled) {
                if (expecting_value() && depth < max_object_nesting) {
                    open[depth++] = Container{position, true};
                } else {
                    pass_over(position, position + 2);
                }
                position += 2;
                continue;
            }
            if (const auto end = hex_string_end(bytes, position); end && expecting_value()) {
                took_value();
                position = *end;
                continue;
            }
            const std::size_t close = bytes.find('>', position + 1);
            if (close == std::string_view::npos) {
                return unfinished(position);
            }
            pass_over(position, close + 1);
            position = close + 1;
            continue;
        }
        case '[':
            if (expecting_value() && depth < max_object_nesting) {
                open[depth++] = Container{position, false};
            } else {
                pass_over(position, position + 1);
            }
            ++position;
            continue;
        case ']':
            if (depth > 0 && !open[depth - 1].dictionary) {
                --depth;
                took_value();
            } else {
                pass_over(position, position + 1);
            }
            ++position;
            continue;
        case '>': {
            const std::size_t end = position + (doubled ? 2 : 1);
            if (doubled && depth > 0 && open[depth - 1].dictionary) {
                if (open[depth - 1].has_key) {
                    pass_over(open[depth - 1].key_start, open[depth - 1].key_end);
                }
                --depth;
                took_value();
            } else {
                pass_over(position, end);
            }
            position = end;
            continue;
        }
        case ')': case '{': case '}':
            pass_over(position, position + 1);
            ++position;
            continue;
        default: {
            const std::size_t end = end_of_regular_run(bytes, position);
            const std::string_view text = bytes.substr(position, end - position);
            if (depth == 0 ? text == "ID" : expecting_key() || (!is_number_text(text) && !keyword_operand(text))) {
                pass_over(position, end);
            } else {
                took_value();
            }
            position = end;
            continue;
        }
        }
    }
}

[[gnu::always_inline]] inline void ContentDecoder::add_operator(std::string_view text, std::size_t operand_count,
                                                                 bool keep)
{
    if (keep) {
        operations_.push_back(ContentOperation{text, operands_.last(operand_count)});
    } else {
        operands_.clear();
        if (arena_.size() > check_arena_ceiling) {
            clear_arena();
        }
    }
}

void ContentDecoder::clear_arena()
{
    arena_.clear();
    last_dictionary_text_ = {};
}

[[gnu::always_inline]] inline std::optional<std::size_t> ContentDecoder::repeated_dictionary(std::string_view bytes,
                                                                                           std::size_t start,
                                                                                           Object& value) const
{
    // A dictionary ends at its >>, whatever follows: the same bytes from `start` are the same value.
    const std::size_t size = last_dictionary_text_.size();
    if (size == 0 || bytes.size() - start < size ||
        std::memcmp(bytes.data() + start, last_dictionary_text_.data(), size) != 0) {
        return std::nullopt;
    }
    value = last_dictionary_;
    return start + size;
}

[[gnu::always_inline]] inline bool ContentDecoder::read_common_tokens(std::string_view bytes, std::size_t& position,
                                                                     std::size_t& operators_left,
                                                                     std::size_t& unclaimed,
                                                                     std::size_t& operation_end, bool keep)
{
    ReusedList<Object>::Tail operands(operands_);
    ReusedList<ContentOperation>::Tail operations(operations_);
    // Copies of the caller's state, which the stores of items could otherwise alias.
    std::size_t at = position;
    std::size_t waiting = unclaimed;
    std::size_t left = operators_left;
    std::size_t last_operation_end = operation_end;
    const std::size_t size = bytes.size();
    bool batch_full = false;
    while (at < size) {
        const ByteClass byte_class = byte_classes[byte_at(bytes, at)];
        if (byte_class == ByteClass::Whitespace) {
            ++at;
            continue;
        }
        if (byte_class >= ByteClass::Regular) {
            if (!keep || operations.full()) {
                break;
            }
            const std::size_t end = end_of_regular_run(bytes, at + 1);
            if (byte_class == ByteClass::Regular && !plainly_operator(bytes_between(bytes, at, end))) {
                break;
            }
            operations.slot() = ContentOperation{bytes_between(bytes, at, end), operands.last(waiting)};
            operations.commit();
            waiting = 0;
            at = end;
            last_operation_end = end;
            if (--left == 0) {
                batch_full = true;
                break;
            }
            continue;
        }
        if (operands.full()) {
            break;
        }
        // An operand, or Other for anything left to read().
        Scanned token;
        if (byte_class == ByteClass::Numeric) {
            token = scan_short_number(bytes, at, operands.slot());
        } else if (byte_class == ByteClass::Solidus) {
            // A name as scan_name reads it; one with a #-escape is left to it.
            std::size_t end = at + 1;
            while (end < size && !name_stops[byte_at(bytes, end)]) {
                ++end;
            }
            if ((end == size || bytes[end] != '#') && end - at <= longest_token) {
                token = operand(end, operands.slot(), Object(Name{bytes_between(bytes, at + 1, end)}));
            }
        } else if (bytes[at] == '(') {
            // Literal strings, and dictionaries spelled as the last one: property lists repeat.
            token = scan_literal_string(bytes, at, arena_, operands.slot());
        } else if (bytes[at] == '<' && doubled_at(bytes, at, '<')) {
            if (const auto end = repeated_dictionary(bytes, at, operands.slot())) {
                token = Scanned{Scanned::Kind::Operand, *end};
            }
        }
        if (token.kind != Scanned::Kind::Operand) {
            break;
        }
        operands.commit();
        ++waiting;
        at = token.end;
    }
    position = at;
    unclaimed = waiting;
    operators_left = left;
    operation_end = last_operation_end;
    return batch_full;
}

std::expected<ContentDecoder::Progress, Error> ContentDecoder::read(std::string_view bytes, std::size_t position,
                                                                    std::size_t limit, bool keep)
{
    operands_.clear();
    operations_.clear();
    operand_moves_ = operands_.moves();
    clear_arena();

    // The loop's state is kept in locals, apart from the lists it writes, so that it stays in registers.
    std::size_t operators_left = limit;
    std::size_t unclaimed = 0;  // operands read since the last operator
    std::size_t operation_end = position;
    // An operator ending at `position` takes the operands waiting; true once the batch is full.
    const auto ends_batch = [&](std::string_view text) {
        add_operator(text, unclaimed, keep);
        unclaimed = 0;
        operation_end = position;
        return --operators_left == 0;
    };
    for (;;) {
        if (read_common_tokens(bytes, position, operators_left, unclaimed, operation_end, keep)) {
            return Progress{position, false};
        }
        position = skip_blanks(bytes, position);
        if (position >= bytes.size()) {
            unfinished_operation_start_ = unclaimed > 0 ? operation_end : bytes.size();
            operands_.resize_down(operands_.size() - unclaimed);
            return Progress{position, true};
        }
        const std::size_t start = position;
        // The common tokens, read here, operands straight into the operand list; the rest by the
        // general tokenizer and parser below. Keywords, one in every operation, are told first.
        Scanned token;
        if (const ByteClass first = byte_classes[byte_at(bytes, start)]; first >= ByteClass::Regular) {
            position = end_of_regular_run(bytes, start + 1);
            const std::string_view text = bytes_between(bytes, start, position);
            if (first == ByteClass::Operator || plainly_operator(text)) {
                // Nearly every keyword: no operand and no refusal to consider.
                if (ends_batch(text)) {
                    return Progress{position, false};
                }
                continue;
            }
            token = keyword(position);
        } else {
            Object& slot = operands_.next_slot();
            token = scan_token(bytes, start, arena_, slot);
            if (token.kind == Scanned::Kind::Other && bytes[start] == '[') {
                token = scan_flat_array(bytes, start, arena_, array_items_, slot);
            } else if (token.kind == Scanned::Kind::Other && bytes[start] == '<' && doubled_at(bytes, start, '<')) {
                if (const auto end = repeated_dictionary(bytes, start, slot)) {
                    token = Scanned{Scanned::Kind::Operand, *end};
                } else {
                    token = scan_flat_dictionary(bytes, start, arena_, dictionary_entries_, slot);
                    if (token.kind == Scanned::Kind::Operand) {
                        last_dictionary_text_ = bytes_between(bytes, start, token.end);
                        last_dictionary_ = slot;
                    }
                }
            }
            if (token.kind == Scanned::Kind::Operand) {
                operands_.commit();
                ++unclaimed;
                position = token.end;
                continue;
            }
        }
        if (token.kind == Scanned::Kind::Keyword) {
            const std::string_view text = bytes_between(bytes, start, token.end);
            position = token.end;
            if (!plainly_operator(text)) {
                // true, false or null, a refusal (ID), or an operator after all.
                if (const auto operand = keyword_operand(text)) {
                    operands_.push_back(*operand);
                    ++unclaimed;
                    continue;
                }
                if (text == "ID") {
                    return std::unexpected(refusal("inline image data", start));
                }
            }
            if (ends_batch(text)) {
                return Progress{position, false};
            }
            continue;
        }

        auto end = read_general_token(bytes, start);
        if (!end) {
            return std::unexpected(std::move(end.error()));
        }
        ++unclaimed;
        position = *end;
    }
}

std::expected<std::size_t, Error> ContentDecoder::read_general_token(std::string_view bytes, std::size_t start)
{
    Parser parser(bytes, arena_, Parser::Options{.borrow_source = true, .references = false});
    Lexer& lexer = parser.lexer();
    lexer.seek(start);
    const Token general = lexer.next();
    switch (general.kind) {
    case TokenKind::Integer:
        operands_.push_back(Object(general.integer));
        break;
    case TokenKind::Real:
        operands_.push_back(Object(general.real));
        break;
    case TokenKind::Name:
    case TokenKind::LiteralString:
    case TokenKind::HexString:
    case TokenKind::ArrayOpen:
    case TokenKind::DictionaryOpen: {
        auto object = parser.read_object(general);
        if (!object) {
            return std::unexpected(Error{object.error().kind, "content stream: " + object.error().message});
        }
        operands_.push_back(*object);
        break;
    }
    case TokenKind::Error:
        return std::unexpected(refusal("malformed token", general.start));
    default:
        return std::unexpected(refusal(fmt::format("unexpected '{}'", lexer.text(general)), general.start));
    }
    return lexer.position();
}

std::span<const ContentOperation> ContentDecoder::publish()
{
    if (operands_.moves() != operand_moves_) {
        // The operands moved while the operations were read: they point into the complete list now.
        const Object* operands = operands_.items().data();
        for (ContentOperation& operation : operations_.items()) {
            operation.operands = std::span<const Object>(operands, operation.operands.size());
            operands += operation.operands.size();
        }
        operand_moves_ = operands_.moves();
    }
    return std::as_const(operations_).items();
}

std::expected<std::span<const ContentOperation>, Error> ContentDecoder::decode(std::string_view bytes)
{
    first_batch_ready_ = false;
    streamed_finished_ = true;
    if (auto done = read(bytes, 0, std::numeric_limits<std::size_t>::max(), true); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return publish();
}

std::expected<void, Error> ContentDecoder::start(std::string_view bytes)
{
    streamed_ = bytes;
    first_batch_ready_ = false;
    streamed_finished_ = true;
    auto first = read(bytes, 0, batch_size_, true);
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    if (!first->finished && !passes_refusal_rules(bytes, first->position)) {
        // Refused, most likely: the full decoding of the rest finds the refusal and its message.
        // Should it accept the rest after all, the first batch it dropped is decoded again.
        if (auto rest = read(bytes, first->position, std::numeric_limits<std::size_t>::max(), false); !rest) {
            return std::unexpected(std::move(rest.error()));
        }
        resume_ = 0;
        streamed_finished_ = false;
        return {};
    }
    first_batch_ready_ = true;
    resume_ = first->position;
    streamed_finished_ = first->finished;
    return {};
}

std::span<const ContentOperation> ContentDecoder::next_batch()
{
    if (first_batch_ready_) {
        first_batch_ready_ = false;
        return publish();
    }
    if (streamed_finished_) {
        return {};
    }
    auto batch = read(streamed_, resume_, batch_size_, true);
    if (!batch) {
        streamed_finished_ = true;  // start() has checked these bytes: not reached
        return {};
    }
    resume_ = batch->position;
    streamed_finished_ = batch->finished;
    return publish();
}

}  // namespace tessik::pdf
