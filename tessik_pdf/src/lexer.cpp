/*
 * Splits PDF bytes into tokens and turns the raw text of names and strings into their values.
 * Lexer::next() skips to the next token, picks a reader by its first byte and moves position_ past
 * the token through finish(), so the next call starts where this one stopped. Tokens hold offsets
 * into the source, and numbers also carry their value. Names and strings are only delimited here:
 * the decode functions later take the raw text, delimiters included, and write what needs changing
 * into an Arena.
 */
#include <tessik/pdf/lexer.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <tessik/pdf/lexical.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::pdf {
namespace {

// Byte classes as tables for the loops that test every byte: one load instead of a chain of compares.
template <bool (*In)(unsigned char)>
constexpr std::array<bool, 256> byte_table = [] {
    std::array<bool, 256> table{};
    // The counter is wider than a byte because an unsigned char could never reach 256 and the loop
    // would not end. The table is a constant expression, so In has to be constexpr.
    for (unsigned byte = 0; byte < 256; ++byte) {
        table[byte] = In(static_cast<unsigned char>(byte));
    }
    return table;
}();
constexpr const std::array<bool, 256>& whitespace_table = byte_table<is_pdf_whitespace>;
constexpr const std::array<bool, 256>& boundary_table = byte_table<is_pdf_boundary>;

// Returns the offset of the first boundary byte at or after position, or the end of the bytes.
// Where position already stands on a boundary it comes back unchanged, which is how
// read_number_or_keyword() sees that a number ended cleanly.
std::size_t end_of_regular_run(std::string_view bytes, std::size_t position)
{
    while (position < bytes.size() && !boundary_table[byte_at(bytes, position)]) {
        ++position;
    }
    return position;
}

// Reads an optional sign and digits, clamping to the limits of the type instead of overflowing.
// The text must not be empty and must have passed read_number_or_keyword(), since a byte that is
// no digit is not noticed here.
std::int64_t saturating_integer(std::string_view text)
{
    bool negative = false;
    std::size_t index = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        index = 1;
    }
    // Accumulate as a negative number so that the most negative value is reachable.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; index < text.size(); ++index) {
        const int digit = text[index] - '0';
        // Tested before the multiplication, so that the step below cannot overflow. With value at
        // -922337203685477580, digit 8 gives a bound of the same number and passes, reaching
        // lowest exactly; digit 9 gives a bound of -922337203685477579 and saturates.
        if (value < (lowest + digit) / 10) {
            return negative ? lowest : std::numeric_limits<std::int64_t>::max();
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // Lowest has no positive counterpart, so negating it would overflow; 9223372036854775808
    // becomes the largest value instead.
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

// Nothing for texts longer than the exact shortcut takes (see exact_decimal_value).
std::optional<double> short_decimal_value(std::string_view text)
{
    // The one extra byte is for the point, which the text of a Real token contains; the sign is
    // already removed.
    if (text.size() > most_exact_decimal_digits + 1) {
        return std::nullopt;
    }
    std::uint64_t digits_value = 0;
    std::size_t fraction_digits = 0;
    bool after_point = false;
    // Collects the digits as one integer and counts those after the point: "12.50" gives 1250 with
    // 2 fraction digits.
    for (const char byte : text) {
        if (byte == '.') {
            after_point = true;
            continue;
        }
        digits_value = digits_value * 10 + static_cast<std::uint64_t>(byte - '0');
        fraction_digits += after_point ? 1 : 0;
    }
    return exact_decimal_value(digits_value, fraction_digits);
}

// Converts the text of a Real token by way of double. The sign is taken off first because
// from_chars does not accept a leading '+' and short_decimal_value() would count a sign as a
// digit.
float real_value(std::string_view text)
{
    const bool negative = text[0] == '-';
    if (text[0] == '+' || text[0] == '-') {
        text.remove_prefix(1);
    }
    if (const auto value = short_decimal_value(text)) {
        return to_single_precision(negative ? -*value : *value);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Without an exponent a value is out of range either by a huge integer part or by
        // being too close to zero.
        const std::size_t first_nonzero = text.find_first_not_of("0.");
        const std::size_t point = text.find('.');
        // A non-zero digit before the point means the value was too large, as in a 1 followed by
        // 400 zeros; "0.", 400 zeros and a 1 has its first such digit after the point and becomes
        // 0.
        const bool huge = first_nonzero != std::string_view::npos && (point == std::string_view::npos || first_nonzero < point);
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || end != text.data() + text.size()) {
        value = 0;
    }
    return to_single_precision(negative ? -value : value);
}

TokenKind single_byte_kind(unsigned char byte)
{
    switch (byte) {
    case '[': return TokenKind::ArrayOpen;
    case ']': return TokenKind::ArrayClose;
    case '{': return TokenKind::BraceOpen;
    case '}': return TokenKind::BraceClose;
    default: return TokenKind::Error;  // a ) outside a string
    }
}

}  // namespace

// Leaves position_ on the first byte of a token or at the end of the bytes. A comment is skipped
// up to its CR or LF, which the outer loop then takes as white-space, so several comment lines in
// a row are passed in one call.
void Lexer::skip_whitespace_and_comments()
{
    while (position_ < bytes_.size()) {
        const unsigned char byte = byte_at(bytes_, position_);
        if (whitespace_table[byte]) {
            ++position_;
        } else if (byte == '%') {
            while (position_ < bytes_.size() && bytes_[position_] != '\r' && bytes_[position_] != '\n') {
                ++position_;
            }
        } else {
            return;
        }
    }
}

// Inlined: passing the token through the stack costs more than the lexing around it.
[[gnu::always_inline]] inline Token Lexer::finish(Token token, std::size_t end)
{
    token.end = end;
    position_ = end;
    return token;
}

// Reads one token from position_ onwards. At the end of the bytes it returns an empty End token
// without moving, so further calls return End again.
Token Lexer::next()
{
    skip_whitespace_and_comments();
    const std::size_t start = position_;
    Token token{.kind = TokenKind::End, .start = start, .end = start};
    if (start >= bytes_.size()) {
        return token;
    }
    const unsigned char byte = byte_at(bytes_, start);
    // Tells "<<" and ">>" from a single angle bracket; the size is checked first because the byte
    // may be the last one.
    const bool doubled = start + 1 < bytes_.size() && bytes_[start + 1] == static_cast<char>(byte);
    switch (byte) {
    case '(':
        return read_literal_string(start);
    case '<':
        if (doubled) {
            token.kind = TokenKind::DictionaryOpen;
            return finish(token, start + 2);
        }
        return read_hex_string(start);
    case '>':
        if (doubled) {
            token.kind = TokenKind::DictionaryClose;
            return finish(token, start + 2);
        }
        token.kind = TokenKind::Error;  // a lone > closes nothing
        return finish(token, start + 1);
    case '/':
        token.kind = TokenKind::Name;
        // The token keeps its slash, which decode_name() strips. A slash directly before a
        // boundary is a valid token for the empty name.
        return finish(token, end_of_regular_run(bytes_, start + 1));
    case ')': case '[': case ']': case '{': case '}':
        token.kind = single_byte_kind(byte);
        return finish(token, start + 1);
    default:
        return read_number_or_keyword(start);
    }
}

// Reads a run of regular bytes as a number if it has the form of one and as a keyword if not:
// "-.5" and "4." are Real, "+12" is Integer, while "12abc", "1.2.3" and "+" are keywords.
Token Lexer::read_number_or_keyword(std::size_t start)
{
    // One pass over: an optional sign, digits, at most one point and digits. A number must end
    // at a boundary; anything else makes the whole run a keyword.
    std::size_t position = start;
    if (bytes_[position] == '+' || bytes_[position] == '-') {
        ++position;
    }
    const auto skip_digits = [&] {
        const std::size_t from = position;
        while (position < bytes_.size() && is_decimal_digit(byte_at(bytes_, position))) {
            ++position;
        }
        return position - from;
    };
    std::size_t digits = skip_digits();
    const bool has_point = position < bytes_.size() && bytes_[position] == '.';
    if (has_point) {
        ++position;
        digits += skip_digits();
    }
    const std::size_t end = end_of_regular_run(bytes_, position);
    Token token{.kind = TokenKind::Keyword, .start = start, .end = end};
    // Position differs from end when other bytes follow the digits, and a digit count of zero
    // rules out a bare sign or point.
    if (end == position && digits > 0) {
        const std::string_view text = bytes_.substr(start, end - start);
        if (has_point) {
            token.kind = TokenKind::Real;
            token.real = real_value(text);
        } else {
            token.kind = TokenKind::Integer;
            token.integer = saturating_integer(text);
        }
    }
    return finish(token, end);
}

// Delimits the string without decoding it. When no closing parenthesis is found, the Error token
// takes all the remaining bytes, so nothing after it is lexed as if it stood outside the string.
Token Lexer::read_literal_string(std::size_t start)
{
    if (const auto end = literal_string_end(bytes_, start)) {
        return finish(Token{.kind = TokenKind::LiteralString, .start = start}, *end);
    }
    return finish(Token{.kind = TokenKind::Error, .start = start}, bytes_.size());
}

// Looks for the closing '>' without decoding. A byte that is neither a digit nor white-space ends
// the token as an Error just past that byte, unless invalid_hex_digits_ is set;
// decode_hex_string() then reads it as 0.
Token Lexer::read_hex_string(std::size_t start)
{
    for (std::size_t position = start + 1; position < bytes_.size(); ++position) {
        const unsigned char byte = byte_at(bytes_, position);
        if (byte == '>') {
            return finish(Token{.kind = TokenKind::HexString, .start = start}, position + 1);
        }
        if (!invalid_hex_digits_ && !is_pdf_whitespace(byte) && !hex_value(byte)) {
            return finish(Token{.kind = TokenKind::Error, .start = start}, position + 1);
        }
    }
    return finish(Token{.kind = TokenKind::Error, .start = start}, bytes_.size());
}

// Strips the slash and replaces each # and two hexadecimal digits by the byte they stand for:
// "/A#42" gives "AB". A # without two such digits stays as it is. With borrow set, a name without
// # is a view into raw, whose bytes must then outlive it.
std::string_view decode_name(std::string_view raw, Arena& arena, bool borrow)
{
    const std::string_view body = raw.substr(1);
    if (body.find('#') == std::string_view::npos) {
        return borrow ? body : arena.intern(body);
    }
    char* out = arena.reserve(body.size());
    std::size_t used = 0;
    for (std::size_t index = 0; index < body.size(); ++index) {
        // Both digits have to lie inside the body, so "A#4" keeps its last two bytes.
        if (body[index] == '#' && index + 2 < body.size()) {
            const auto high = hex_value(static_cast<unsigned char>(body[index + 1]));
            const auto low = hex_value(static_cast<unsigned char>(body[index + 2]));
            if (high && low) {
                out[used++] = static_cast<char>((*high << 4) | *low);
                index += 2;
                continue;
            }
        }
        out[used++] = body[index];
    }
    return arena.commit(used);
}

// Expects raw with both parentheses and resolves escapes and line ends. As in decode_name(), a
// borrowed result points into the source and exists only where nothing had to change.
std::string_view decode_literal_string(std::string_view raw, Arena& arena, bool borrow)
{
    const std::string_view body = raw.substr(1, raw.size() - 2);
    // End-of-line markers read as a single LF, so a string holding CR needs decoding too.
    // Two single-byte searches run at memchr speed; find_first_of would test byte by byte.
    if (body.find('\\') == std::string_view::npos && body.find('\r') == std::string_view::npos) {
        return borrow ? body : arena.share(body);
    }
    // Each output byte uses up at least one input byte, so the size of the body is always enough.
    char* out = arena.reserve(body.size());
    std::size_t used = 0;
    std::size_t index = 0;
    while (index < body.size()) {
        const char byte = body[index++];
        if (byte == '\r') {
            if (index < body.size() && body[index] == '\n') {
                ++index;
            }
            out[used++] = '\n';
            continue;
        }
        if (byte != '\\') {
            out[used++] = byte;
            continue;
        }
        if (index >= body.size()) {
            break;  // a lone backslash before the closing parenthesis adds nothing
        }
        const char escaped = body[index++];
        switch (escaped) {
        case 'n': out[used++] = '\n'; break;
        case 'r': out[used++] = '\r'; break;
        case 't': out[used++] = '\t'; break;
        case 'b': out[used++] = '\b'; break;
        case 'f': out[used++] = '\f'; break;
        // An escaped CR takes a following LF with it; otherwise the LF would remain in the string
        // as a line end.
        case '\r':
            if (index < body.size() && body[index] == '\n') {
                ++index;
            }
            break;  // line continuation
        case '\n':
            break;  // line continuation
        default:
            if (is_octal_digit(static_cast<unsigned char>(escaped))) {
                unsigned value = static_cast<unsigned>(escaped - '0');
                // Takes at most three octal digits: "\53" gives byte 43, and "\0053" gives byte 5
                // followed by the character 3. The mask below cuts "\777", which is 511, down to
                // 255.
                for (int digits = 1; digits < 3 && index < body.size() && is_octal_digit(static_cast<unsigned char>(body[index])); ++digits) {
                    value = value * 8 + static_cast<unsigned>(body[index++] - '0');
                }
                out[used++] = static_cast<char>(value & 0xFF);
            } else {
                // Any other escaped byte stands for itself, so "\(" gives "(" and the backslash is
                // dropped.
                out[used++] = escaped;
            }
        }
    }
    return arena.commit_shared(used);
}

// Expects raw with both angle brackets and joins digits in pairs, holding the first of a pair in
// high, where -1 means none. A lone last digit is completed with 0: "<901FA>" gives the bytes 90,
// 1F and A0.
std::string_view decode_hex_string(std::string_view raw, Arena& arena)
{
    const std::string_view body = raw.substr(1, raw.size() - 2);
    // The extra byte is for that lone last digit: five digits need three bytes, and 5 / 2 + 1 is
    // 3.
    char* out = arena.reserve(body.size() / 2 + 1);
    std::size_t used = 0;
    int high = -1;
    for (const char byte : body) {
        if (is_pdf_whitespace(static_cast<unsigned char>(byte))) {
            continue;
        }
        const unsigned char value = hex_value(static_cast<unsigned char>(byte)).value_or(0);
        if (high < 0) {
            high = value;
        } else {
            out[used++] = static_cast<char>((high << 4) | value);
            high = -1;
        }
    }
    if (high >= 0) {
        out[used++] = static_cast<char>(high << 4);
    }
    return arena.commit_shared(used);
}

}  // namespace tessik::pdf
