/*
 * Reads PDF objects from a byte view by recursive descent. parse_value looks at the first byte
 * after white-space and comments and hands over to one reader per kind; arrays and dictionaries
 * call it again for their children. The readers share one cursor, one count of values read and two
 * stacks of unfinished children. A syntax error or an exhausted limit gives nothing and ends every
 * enclosing container, while an unknown word becomes Other and reading goes on. After a failure
 * the cursor is generally not put back.
 */
#include <tessik/intake/syntax_raw_parser.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <utility>

#include <tessik/pdf/lexical.hpp>

namespace tessik::syntax {
namespace {

using pdf::hex_value;
using pdf::is_decimal_digit;
using pdf::is_octal_digit;
using pdf::is_pdf_boundary;
using pdf::is_pdf_boundary_at;
using pdf::is_pdf_whitespace;

using pdf::is_pdf_eol;

// The bytes a literal string treats specially.
bool is_literal_special(unsigned char byte)
{
    // parse_literal_string stops its runs at these bytes and treats the one without a case of its
    // own as the backslash, so a byte added here needs a case there too.
    return byte == '(' || byte == ')' || byte == '\\' || is_pdf_eol(byte);
}

// A signed decimal token (optional sign, at least one digit) as a 128-bit integer; nothing when
// the value is out of range.
std::optional<__int128> parse_integer(std::string_view token)
{
    bool negative = false;
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    using Magnitude = unsigned __int128;
    const Magnitude largest = static_cast<Magnitude>(std::numeric_limits<__int128>::max());
    // The negative range reaches one further: -2^127 fits, +2^127 does not.
    const Magnitude bound = negative ? largest + 1 : largest;
    Magnitude magnitude = 0;
    for (const char digit : token) {
        const auto value = static_cast<Magnitude>(digit - '0');
        // Tests magnitude * 10 + value <= bound without computing a product that could wrap. With
        // a bound of 127 and magnitude 12, digit 7 gives (127 - 7) / 10 = 12 and passes; digit 8
        // gives 119 / 10 = 11 and is refused.
        if (magnitude > (bound - value) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + value;
    }
    // Negating in the unsigned domain keeps -2^127 defined.
    return negative ? static_cast<__int128>(Magnitude{0} - magnitude) : static_cast<__int128>(magnitude);
}

// A decimal token with a point (5. .5 -.5 +1.25) as a double, read independently of the locale.
// Magnitudes beyond the double range read as infinity, those below it as zero.
double parse_real(std::string_view token)
{
    bool negative = false;
    // from_chars accepts a minus but no plus, so both signs are taken off here and the minus is
    // applied at the end, which also gives -infinity on overflow.
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
        negative = token.front() == '-';
        token.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars reports too large and too small with the same error and leaves value untouched. A
    // nonzero digit before the point tells them apart: 1 followed by 400 zeros and a point
    // overflows, while 0.000...1 underflows to zero.
    if (error == std::errc::result_out_of_range) {
        const std::string_view whole = token.substr(0, token.find('.'));
        const bool overflow = whole.find_first_not_of('0') != std::string_view::npos;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

// The children a container has read so far live on a stack shared by all open containers, so
// that each finished container gets a vector of exactly its size without regrowing one per
// container. The range is dropped from the stack whichever way the container ends.
//
// A long container that fills the whole stack takes the stack's own buffer instead: moving its
// children into a second buffer would cost as much again as reading them (a 50,000-entry array
// is 3 MB). The stack then grows anew for the next container, which costs a long container about
// what the move would have. The buffer is taken only while at most half of it is spare.
template <typename T>
class PendingRange {
public:
    static constexpr std::size_t smallest_handed_over = 1024;

    // Everything pushed from here on belongs to this range, so the container opened last must be
    // finished first. Holds a reference: the stack must outlive the range.
    explicit PendingRange(std::vector<T>& stack) : stack_(stack), first_(stack.size()) {}
    PendingRange(const PendingRange&) = delete;
    PendingRange& operator=(const PendingRange&) = delete;
    // After a hand-over the stack is empty and first_ is 0, so this erases nothing; otherwise it
    // removes the moved-from children, or those of a container that failed.
    ~PendingRange() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(first_), stack_.end()); }

    std::vector<T> take()
    {
        const std::size_t size = stack_.size() - first_;
        // Only an outermost range may take the buffer, since otherwise the children of enclosing
        // containers would go with it. With 1500 children and capacity 2048, 1024 <= 1500 hands it
        // over; with 1024 children and capacity 4096, 2048 > 1024 moves them instead.
        if (first_ == 0 && size >= smallest_handed_over && stack_.capacity() / 2 <= size) {
            return std::exchange(stack_, std::vector<T>{});
        }
        const auto first = stack_.begin() + static_cast<std::ptrdiff_t>(first_);
        return std::vector<T>(std::make_move_iterator(first), std::make_move_iterator(stack_.end()));
    }

private:
    std::vector<T>& stack_;
    // An index, not an iterator: the stack reallocates as nested containers push onto it.
    std::size_t first_;
};

}  // namespace

// Takes the position as given; the range check is in at().
RawParser::RawParser(std::string_view bytes, std::size_t position, std::size_t maximum_depth,
                     std::size_t maximum_nodes)
    : bytes(bytes), position(position), maximum_depth(maximum_depth), maximum_nodes(maximum_nodes)
{
}

// Gives null both for a value that is no dictionary and for a missing key. The pointer refers into
// this value and must not outlive it.
const RawValue* RawValue::dictionary_value(std::string_view key) const
{
    const auto* dictionary = get_if<Dictionary>();
    if (dictionary == nullptr) {
        return nullptr;
    }
    // Duplicate keys are all kept in file order, and searching from the back makes the last one
    // win: /A 1 /A 2 gives 2.
    const auto last = std::find_if(dictionary->rbegin(), dictionary->rend(),
                                   [key](const RawDictionaryEntry& entry) { return entry.key == key; });
    return last == dictionary->rend() ? nullptr : &last->value;
}

// A Real gives nothing, even when it is whole, such as 5.0.
std::optional<__int128> RawValue::integer() const
{
    const auto* number = get_if<Integer>();
    return number == nullptr ? std::nullopt : std::optional<__int128>(number->value);
}

bool RawValue::operator==(const RawValue&) const = default;

PdfResult<RawParser> RawParser::at(std::string_view bytes, std::size_t position, const limits::SafetyLimits& limits)
{
    // A position equal to the size is accepted: the parser then starts at the end and parse_value
    // gives nothing.
    if (position > bytes.size()) {
        return std::unexpected(PdfError::parse_detail("raw object offset is outside the input"));
    }
    return RawParser(bytes, position, limits.max_reference_depth, limits.max_object_count);
}

std::optional<unsigned char> RawParser::peek() const
{
    return at_end() ? std::nullopt : std::optional<unsigned char>(byte_at(position));
}

void RawParser::skip_space_and_comments()
{
    while (!at_end()) {
        const unsigned char byte = byte_at(position);
        if (is_pdf_whitespace(byte)) {
            ++position;
        } else if (byte == '%') {
            // Stops on the line end itself, which the white-space branch takes on the next pass.
            while (!at_end() && !is_pdf_eol(byte_at(position))) {
                ++position;
            }
        } else {
            return;
        }
    }
}

bool RawParser::consume_keyword(std::string_view keyword)
{
    // The end test comes first because substr throws when position is beyond the data. The
    // boundary test keeps "nullify" from matching "null"; on a mismatch the cursor stays put.
    if (at_end() || bytes.substr(position).substr(0, keyword.size()) != keyword ||
        !is_pdf_boundary_at(bytes, position + keyword.size())) {
        return false;
    }
    position += keyword.size();
    return true;
}

// Gives the digits as text, so leading zeros survive and no length overflows. Without a digit at
// the cursor it gives nothing and does not move.
std::optional<std::string_view> RawParser::take_unsigned_integer_token()
{
    // Clamped so that a position beyond the data finds no digit rather than reading outside it.
    std::size_t end = std::min(position, bytes.size());
    while (end < bytes.size() && is_decimal_digit(byte_at(end))) {
        ++end;
    }
    if (end == std::min(position, bytes.size())) {
        return std::nullopt;
    }
    const std::string_view digits = bytes.substr(position, end - position);
    position = end;
    return digits;
}

void RawParser::skip_regular_token()
{
    while (!at_end() && !is_pdf_boundary(byte_at(position))) {
        ++position;
    }
}

std::optional<RawValue> RawParser::parse_value(std::size_t depth)
{
    // The stricter of the two depth limits applies, as each nested container uses native stack.
    // The node count is never reset here, so several calls on one parser draw on the same budget.
    if (depth > maximum_depth || depth > native_depth_ceiling || nodes >= maximum_nodes) {
        return std::nullopt;
    }
    skip_space_and_comments();
    // Counted before the value is read, so a failed attempt uses up budget too. Dictionary keys
    // are not counted.
    ++nodes;
    if (at_end()) {
        return std::nullopt;
    }
    switch (byte_at(position)) {
    case '(':
        return parse_literal_string();
    case '+': case '-': case '.':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        return parse_number_or_reference();
    case '/':
        // The dereference is sound because parse_name gives nothing only when the cursor is not on
        // a slash.
        return RawValue{RawValue::Name{*parse_name()}};
    case '<':
        // Two opening brackets must be tested first, or a dictionary would be read as a hex
        // string.
        if (position + 1 < bytes.size() && byte_at(position + 1) == '<') {
            return parse_dictionary(depth + 1);
        }
        return parse_hex_string();
    case '[':
        return parse_array(depth + 1);
    case 'f':
        // Both Boolean cases build the same value: which of the two words was read is not kept.
        return keyword_or_other("false", RawValue{RawValue::Boolean{}});
    case 'n':
        return keyword_or_other("null", RawValue{RawValue::Null{}});
    case 't':
        return keyword_or_other("true", RawValue{RawValue::Boolean{}});
    default:
        // Also ) > ] { }, which are boundaries: Other without moving.
        skip_regular_token();
        return RawValue{RawValue::Other{}};
    }
}

RawValue RawParser::keyword_or_other(std::string_view keyword, RawValue matched)
{
    // A word that merely begins like the keyword, such as "trueish", is skipped whole and becomes
    // Other.
    if (consume_keyword(keyword)) {
        return matched;
    }
    skip_regular_token();
    return RawValue{RawValue::Other{}};
}

// Gives the name without its slash and with # escapes decoded: /A#42C becomes ABC. A lone slash is
// a valid, empty name.
std::optional<std::string> RawParser::parse_name()
{
    if (at_end() || byte_at(position) != '/') {
        return std::nullopt;
    }
    ++position;
    std::string name;
    while (!at_end()) {
        // Plain bytes go over in runs; only # needs a decision.
        const std::size_t run_start = position;
        while (!at_end() && !is_pdf_boundary(byte_at(position)) && byte_at(position) != '#') {
            ++position;
        }
        name.append(bytes.substr(run_start, position - run_start));
        if (at_end() || byte_at(position) != '#') {
            break;
        }
        // Both digits must lie inside the data. For #41 the byte is 4 << 4 | 1 = 65, the letter A.
        const auto high = position + 2 < bytes.size() ? hex_value(byte_at(position + 1)) : std::nullopt;
        const auto low = position + 2 < bytes.size() ? hex_value(byte_at(position + 2)) : std::nullopt;
        if (high && low) {
            name.push_back(static_cast<char>(*high << 4 | *low));
            position += 3;
        } else {
            // Without two hex digits the # stands for itself, and the bytes after it are read as
            // plain ones.
            name.push_back('#');
            ++position;
        }
    }
    return name;
}

// The caller must make sure a byte is there, since the first one is read unchecked. When no digit
// is found, as in "+" or ".", the sign or point stays consumed.
std::optional<std::string_view> RawParser::take_number_token()
{
    const std::size_t start = position;
    if (byte_at(position) == '+' || byte_at(position) == '-') {
        ++position;
    }
    bool seen_digit = false;
    bool seen_point = false;
    while (!at_end()) {
        const unsigned char byte = byte_at(position);
        if (is_decimal_digit(byte)) {
            seen_digit = true;
        } else if (byte == '.' && !seen_point) {
            // Only the first point belongs to the number: 1.2.3 gives the token 1.2, and .3 is
            // left for the next read.
            seen_point = true;
        } else {
            break;
        }
        ++position;
    }
    if (!seen_digit) {
        return std::nullopt;
    }
    return bytes.substr(start, position - start);
}

// After an integer token: "G R" follows, with white-space and comments between the tokens.
// Consumes it when it does; otherwise leaves position where it was.
bool RawParser::follows_as_reference()
{
    // Restored unless the whole lookahead succeeds. In [1 2 3], reading 1 looks past 2, finds no R
    // and returns to just after 1, so 2 is read again as an element of its own.
    const std::size_t after_first = position;
    skip_space_and_comments();
    if (take_unsigned_integer_token()) {
        skip_space_and_comments();
        if (consume_keyword("R")) {
            return true;
        }
    }
    position = after_first;
    return false;
}

std::optional<RawValue> RawParser::parse_number_or_reference()
{
    const auto token = take_number_token();
    if (!token) {
        return std::nullopt;
    }
    // A token with a point cannot begin a reference, so the lookahead is left out.
    if (token->find('.') != std::string_view::npos) {
        return RawValue{RawValue::Real{parse_real(*token)}};
    }
    // Comes before the conversion because "12 0 R" starts with a valid integer. The result marks a
    // reference without keeping its numbers.
    if (follows_as_reference()) {
        return RawValue{RawValue::Reference{}};
    }
    if (const auto value = parse_integer(*token)) {
        return RawValue{RawValue::Integer{*value}};
    }
    // An integer beyond 128 bits has already been consumed, so Other lets the enclosing container
    // read on.
    return RawValue{RawValue::Other{}};
}

// Gives the decoded bytes without the outer parentheses: (a(b)c) becomes a(b)c. Balanced inner
// ones are kept and counted in level rather than by recursion.
std::optional<RawValue> RawParser::parse_literal_string()
{
    ++position;  // (
    std::string out;
    std::size_t level = 1;
    while (!at_end()) {
        // Ordinary bytes go over in runs; only the five below need a decision.
        const std::size_t run_start = position;
        while (!at_end() && !is_literal_special(byte_at(position))) {
            ++position;
        }
        out.append(bytes.substr(run_start, position - run_start));
        if (at_end()) {
            break;
        }
        const unsigned char byte = byte_at(position);
        ++position;
        switch (byte) {
        // CR, LF and CR LF inside a string each become a single LF.
        case '\r':
            if (!at_end() && byte_at(position) == '\n') {
                ++position;
            }
            out.push_back('\n');
            break;
        case '\n':
            out.push_back('\n');
            break;
        case '(':
            // Level starts at 1 for the opening parenthesis, so with a maximum of 2 one nested
            // pair is accepted and a third level fails the string.
            if (level >= maximum_depth) {
                return std::nullopt;
            }
            ++level;
            out.push_back('(');
            break;
        case ')':
            if (level == 1) {
                return RawValue{RawString{.bytes = std::move(out)}};
            }
            --level;
            out.push_back(')');
            break;
        default:  // backslash
            // Takes the escaped byte as well, so an escaped parenthesis never reaches the level
            // count.
            if (!parse_literal_escape(out)) {
                return std::nullopt;
            }
            break;
        }
    }
    return std::nullopt;  // unterminated
}

// The escape after a backslash; false when the backslash ends the data.
bool RawParser::parse_literal_escape(std::string& out)
{
    if (at_end()) {
        return false;
    }
    const unsigned char byte = byte_at(position);
    ++position;
    switch (byte) {
    case '\r':  // a line continuation adds nothing
        if (!at_end() && byte_at(position) == '\n') {
            ++position;
        }
        return true;
    case '\n':
        return true;
    case 'b': out.push_back('\x08'); return true;
    case 'f': out.push_back('\x0C'); return true;
    case 'n': out.push_back('\x0A'); return true;
    case 'r': out.push_back('\x0D'); return true;
    case 't': out.push_back('\x09'); return true;
    default:
        break;
    }
    // Any other escaped byte stands for itself: the backslash is dropped, which covers
    // parentheses, the backslash and the digits 8 and 9.
    if (!is_octal_digit(byte)) {
        out.push_back(static_cast<char>(byte));
        return true;
    }
    unsigned value = byte - '0';
    // At most three digits belong to the escape. \101 runs 1, 8, 65 and gives A; in \1012 the
    // final 2 is an ordinary byte.
    for (int digits = 1; digits < 3 && !at_end() && is_octal_digit(byte_at(position)); ++digits) {
        value = value * 8 + (byte_at(position) - '0');
        ++position;
    }
    out.push_back(static_cast<char>(value & 0xFF));  // \777 is 0xFF
    return true;
}

// Pairs digits into bytes: <4A5> gives 4A and 50 with a hex_count of 3. A byte that is neither
// white-space nor a hex digit does not fail the string.
std::optional<RawValue> RawParser::parse_hex_string()
{
    ++position;  // <
    // Finding the end first bounds the loop and the reservation below. An unterminated string uses
    // up the rest of the data.
    const std::size_t close = bytes.find('>', position);
    if (close == std::string_view::npos) {
        position = bytes.size();
        return std::nullopt;
    }
    RawString result;
    result.is_hex = true;
    result.bytes.reserve((close - position + 1) / 2);
    std::optional<unsigned char> high;
    for (; position < close; ++position) {
        const unsigned char byte = byte_at(position);
        if (is_pdf_whitespace(byte)) {
            continue;
        }
        // Counts wrong characters too. <4G> gives the byte 40 and a count of 2, with
        // contains_only_hex cleared because G is read as 0.
        ++result.hex_count;
        const auto digit = hex_value(byte);
        if (!digit) {
            result.contains_only_hex = false;
        }
        if (high) {
            result.bytes.push_back(static_cast<char>(*high << 4 | digit.value_or(0)));
            high.reset();
        } else {
            high = digit.value_or(0);
        }
    }
    if (high) {
        result.bytes.push_back(static_cast<char>(*high << 4));  // an odd last digit: low nibble 0
    }
    position = close + 1;
    return RawValue{std::move(result)};
}

// The depth passed in is already that of the elements; parse_value checks it for each of them, so
// an empty array never meets the limit.
std::optional<RawValue> RawParser::parse_array(std::size_t depth)
{
    ++position;  // [
    PendingRange<RawValue> elements(pending_elements_);
    while (true) {
        skip_space_and_comments();
        if (at_end()) {
            return std::nullopt;
        }
        if (byte_at(position) == ']') {
            ++position;
            return RawValue{elements.take()};
        }
        const std::size_t element_start = position;
        auto element = parse_value(depth);
        // An element that reads nothing (it starts with ) > { }) would never let the array end.
        if (!element || position == element_start) {
            return std::nullopt;
        }
        // Pushed only after parse_value has returned: nested containers have then dropped their
        // own ranges, and the element lands directly behind its siblings.
        pending_elements_.push_back(std::move(*element));
    }
}

// Reads name and value pairs until the closing brackets; the end of the data or a key that is no
// name fails the whole dictionary.
std::optional<RawValue> RawParser::parse_dictionary(std::size_t depth)
{
    position += 2;  // <<
    PendingRange<RawDictionaryEntry> entries(pending_entries_);
    while (true) {
        skip_space_and_comments();
        if (position + 1 < bytes.size() && byte_at(position) == '>' && byte_at(position + 1) == '>') {
            position += 2;
            return RawValue{entries.take()};
        }
        auto key = parse_name();
        if (!key) {
            return std::nullopt;
        }
        // A value that reads nothing cannot loop forever, since each pass takes at least the slash
        // of a key. In "/A >>" the value is Other without moving, and the next pass sees the
        // closing brackets.
        auto value = parse_value(depth);
        if (!value) {
            return std::nullopt;
        }
        pending_entries_.emplace_back(std::move(*key), std::move(*value));
    }
}

}  // namespace tessik::syntax
