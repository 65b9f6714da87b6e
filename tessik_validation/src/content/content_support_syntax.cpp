#include <tessik/content/content_support_lexer.hpp>

#include "content_support_tokens.hpp"

#include <tessik/pdf/content.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/pdf/object.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tessik::content_support {
namespace {

constexpr std::size_t pdfa_1_string_limit = 65535;
constexpr std::size_t pdfa_2_string_limit = 32767;
constexpr std::size_t name_limit = 127;
constexpr double smallest_normal_real = 1.175e-38;
constexpr float largest_pdfa_1_real = 32767.0F;

// A decimal number needs 38 zeros after its point before its first nonzero digit to be smaller
// than 1.175e-38, so no shorter token without an exponent can be one.
constexpr std::size_t shortest_underflow_without_exponent = 39;

RuleFailure finding(std::optional<PdfObjectId> object_id, std::string description)
{
    return RuleFailure{object_id, std::move(description)};
}

// Inside a hexadecimal string NUL is not white-space.
bool is_hex_string_space(char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// The hexadecimal string opened at `open`: sets the summary's flags; returns where scanning goes on.
std::size_t inspect_hex_string(std::string_view bytes, std::size_t open, ContentExecutionSummary& summary)
{
    std::size_t counted = 0;
    std::size_t position = open + 1;
    for (; position < bytes.size() && bytes[position] != '>'; ++position) {
        const char byte = bytes[position];
        if (is_hex_string_space(byte)) {
            continue;
        }
        ++counted;
        if (!pdf::hex_value(static_cast<unsigned char>(byte))) {
            summary.has_non_hex_character = true;
        }
    }
    if (counted % 2 != 0) {
        summary.has_odd_hex_string = true;
    }
    return position + 1;
}

void record_string_length(std::size_t length, std::optional<PdfObjectId> object_id, std::string_view context,
                          ContentExecutionSummary& summary)
{
    if (length > pdfa_1_string_limit) {
        summary.overlong_strings.push(
            finding(object_id, fmt::format("{} contains a literal string longer than {} bytes", context, pdfa_1_string_limit)));
    }
    if (length > pdfa_2_string_limit) {
        summary.overlong_strings_pdfa_2.push(
            finding(object_id, fmt::format("{} contains a literal string longer than {} bytes", context, pdfa_2_string_limit)));
    }
}

// The value of a bare token that is a nonzero finite number below the smallest normal single
// precision value; nothing otherwise. A value beyond double range reads as zero or infinity.
std::optional<double> underflowing_value(std::string_view text)
{
    // Operators start with a letter: most bare tokens stop here.
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (!pdf::is_decimal_digit(first) && first != '+' && first != '-' && first != '.') {
        return std::nullopt;
    }
    if (text.size() < shortest_underflow_without_exponent &&
        std::ranges::none_of(text, [](char byte) { return byte == 'e' || byte == 'E'; })) {
        return std::nullopt;
    }
    if (!tokens::is_decimal_number(text)) {
        return std::nullopt;
    }
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (value == 0 || !std::isfinite(value) || value >= smallest_normal_real) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Decoded length of a name's raw bytes without building it: each valid #-escape is one byte.
std::size_t decoded_name_length(std::string_view raw)
{
    std::size_t length = raw.size();
    for (std::size_t index = raw.find('#'); index != std::string_view::npos && index + 2 < raw.size();
         index = raw.find('#', index)) {
        if (pdf::hex_value(static_cast<unsigned char>(raw[index + 1])) &&
            pdf::hex_value(static_cast<unsigned char>(raw[index + 2]))) {
            length -= 2;
            index += 3;
        } else {
            ++index;
        }
    }
    return length;
}

bool is_numeric_start(unsigned char byte) { return pdf::is_decimal_digit(byte) || byte == '+' || byte == '-' || byte == '.'; }

// The exponent letters of the bytes, each searched for once: the answer of the last search
// stands for every later one that starts before it.
class ExponentLetters {
public:
    explicit ExponentLetters(std::string_view bytes) : scanner_(bytes), next_(scanner_.find(0)) {}

    std::size_t first_from(std::size_t from)
    {
        if (next_ < from) {
            next_ = scanner_.find(from);
        }
        return next_;
    }

private:
    tokens::ByteSetScanner<'e', 'E'> scanner_;
    std::size_t next_;
};

// Whether a token of the bytes from `begin` to `end` (plain tokens only: no string, comment or
// hexadecimal string) starts like a number and holds an exponent letter. Each e or E is traced
// back to the start of its token; the trace stops at the previous letter, whose token was
// already looked at.
bool holds_exponent_candidate(std::string_view bytes, std::size_t begin, std::size_t end, ExponentLetters& letters)
{
    std::size_t traced = begin;  // tokens starting before this were looked at
    for (std::size_t letter = letters.first_from(begin); letter < end; letter = letters.first_from(letter + 1)) {
        std::size_t start = letter;
        while (start > traced && !tokens::is_boundary(tokens::byte_at(bytes, start - 1))) {
            --start;
        }
        const bool same_token_as_before = start == traced && traced != begin;
        if (!same_token_as_before && is_numeric_start(tokens::byte_at(bytes, start))) {
            return true;
        }
        traced = letter + 1;
    }
    return false;
}

// Whether `segment` (plain tokens only) holds a run of regular bytes as long as the shortest
// token that can underflow without an exponent. Such a run covers two consecutive bytes of every
// `stride`-th position, so only those are tested first.
bool holds_long_run(std::string_view segment)
{
    constexpr std::size_t stride = (shortest_underflow_without_exponent - 1) / 2;
    const auto regular = [&](std::size_t position) { return !tokens::is_boundary(tokens::byte_at(segment, position)); };
    for (std::size_t sample = 0; sample + stride < segment.size(); sample += stride) {
        if (!regular(sample) || !regular(sample + stride)) {
            continue;
        }
        std::size_t begin = sample + stride;
        while (begin > 0 && regular(begin - 1)) {
            --begin;
        }
        if (begin > sample) {
            continue;  // a boundary lies between the two
        }
        std::size_t end = sample + stride;
        while (end < segment.size() && regular(end)) {
            ++end;
        }
        if (end - begin >= shortest_underflow_without_exponent) {
            return true;
        }
    }
    return false;
}

// Pass over the bytes: literal-string lengths as written and the hexadecimal-string flags. Also
// tells whether some name or bare token could be one that the token pass reports: 39 bytes or
// more, or one that starts like a number and holds an exponent letter. Most content has no such
// token, and this pass then replaces the token pass. It steps from one string, comment or
// dictionary opener to the next with a byte search, and looks at the plain tokens between them
// only while no candidate has been seen.
bool inspect_strings(std::string_view bytes, std::optional<PdfObjectId> object_id, std::string_view context,
                     ContentExecutionSummary& summary)
{
    bool candidate = false;
    std::size_t position = 0;
    tokens::ByteSetScanner<'(', '%', '<'> openers(bytes);
    ExponentLetters letters(bytes);
    while (position < bytes.size()) {
        const std::size_t opener = openers.find(position);
        if (!candidate) {
            const std::size_t end = opener == std::string_view::npos ? bytes.size() : opener;
            candidate = holds_exponent_candidate(bytes, position, end, letters) ||
                        holds_long_run(bytes.substr(position, end - position));
        }
        if (opener == std::string_view::npos) {
            break;
        }
        position = opener;
        const char byte = bytes[position];
        if (byte == '(') {
            // Escapes count as written: the length is every byte between the parentheses.
            const auto end = pdf::literal_string_end(bytes, position);
            if (!end) {
                return candidate;
            }
            record_string_length(*end - position - 2, object_id, context, summary);
            position = *end;
        } else if (byte == '%') {
            position = tokens::end_of_comment(bytes, position);
            if (position == std::string_view::npos) {
                return candidate;
            }
        } else if (position + 1 < bytes.size()) {
            position = bytes[position + 1] == '<' ? position + 2 : inspect_hex_string(bytes, position, summary);
        } else {
            ++position;
        }
    }
    return candidate;
}

// Pass over the tokens: numbers too close to zero and overlong names.
void inspect_tokens(std::string_view bytes, std::optional<PdfObjectId> object_id, std::string_view context,
                    ContentExecutionSummary& summary)
{
    std::size_t cursor = 0;
    while (const auto token = tokens::scan(bytes, cursor)) {
        cursor = token->end;
        const std::string_view text = bytes.substr(token->start, token->end - token->start);
        if (token->kind == ContentTokenKind::Bare) {
            if (const auto value = underflowing_value(text)) {
                summary.underflow_reals_pdfa_2.push(finding(
                    object_id, fmt::format("{} contains nonzero real value {} below the PDF/A-2/3 minimum", context,
                                           shortest_decimal(*value))));
            }
        } else if (token->kind == ContentTokenKind::Name) {
            const std::size_t length = decoded_name_length(text.substr(1));
            if (length > name_limit) {
                summary.overlong_names.push(finding(
                    object_id,
                    fmt::format("{} contains a name of {} bytes, exceeding the {}-byte limit", context, length, name_limit)));
            }
        }
    }
}

// `context` gives the description's start; it is called only for a finding, as nearly every
// operand has none. Called for every operand of every operation: the type decides which one
// check applies, and names, booleans and nulls need none.
template <typename Context>
void check_operand(const pdf::Object& value, std::optional<PdfObjectId> object_id, const Context& context,
                   ContentExecutionSummary& summary)
{
    switch (value.type()) {
    case pdf::Object::Type::Integer: {
        const std::int64_t integer = *value.as_integer();
        if (integer < std::numeric_limits<std::int32_t>::min() || integer > std::numeric_limits<std::int32_t>::max()) {
            summary.out_of_range_integers.push(
                finding(object_id, fmt::format("{} contains integer value {} outside the PDF/A range", context(), integer)));
        }
        return;
    }
    case pdf::Object::Type::Real: {
        const float real = *value.as_real();
        if (!std::isfinite(real) || std::fabs(real) > largest_pdfa_1_real) {
            summary.out_of_range_reals.push(finding(
                object_id, fmt::format("{} contains real value {} outside the PDF/A-1 range", context(), shortest_decimal(real))));
        }
        return;
    }
    case pdf::Object::Type::String: {
        const std::size_t length = value.as_string()->bytes.size();
        if (length <= pdfa_2_string_limit) {
            return;
        }
        const std::string description = fmt::format("{} contains a string of {} bytes", context(), length);
        if (length > pdfa_1_string_limit) {
            summary.overlong_strings.push(finding(object_id, description));
        }
        summary.overlong_strings_pdfa_2.push(finding(object_id, description));
        return;
    }
    default: return;
    }
}

bool is_container(const pdf::Object& value)
{
    return value.type() == pdf::Object::Type::Array || value.type() == pdf::Object::Type::Dictionary;
}

// Arrays and dictionaries inside an operand, walked with an explicit stack, elements in their order.
template <typename Context>
void collect_nested_limit_findings(const pdf::Object& value, std::optional<PdfObjectId> object_id,
                                   const Context& context, ContentExecutionSummary& summary)
{
    std::vector<const pdf::Object*> pending{&value};
    while (!pending.empty()) {
        const pdf::Object* current = pending.back();
        pending.pop_back();
        if (const auto array = current->as_array()) {
            for (auto element = array->rbegin(); element != array->rend(); ++element) {
                pending.push_back(&*element);
            }
        } else if (const auto dictionary = current->as_dictionary()) {
            const auto entries = dictionary->entries();
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                pending.push_back(&entry->value);
            }
        } else {
            check_operand(*current, object_id, context, summary);
        }
    }
}

template <typename Context>
void collect_limit_findings(const pdf::Object& value, std::optional<PdfObjectId> object_id, const Context& context,
                            ContentExecutionSummary& summary)
{
    const auto element_findings = [&](const pdf::Object& element) {
        if (is_container(element)) {
            collect_nested_limit_findings(element, object_id, context, summary);
        } else {
            check_operand(element, object_id, context, summary);
        }
    };
    // The operand's own elements are visited in place: a TJ array or a property list holds
    // scalars, and only deeper nesting needs the stack.
    if (const auto array = value.type() == pdf::Object::Type::Array ? value.as_array() : std::nullopt) {
        for (const pdf::Object& element : *array) {
            element_findings(element);
        }
    } else if (const auto dictionary =
                   value.type() == pdf::Object::Type::Dictionary ? value.as_dictionary() : std::nullopt) {
        for (const pdf::DictionaryEntry& entry : dictionary->entries()) {
            element_findings(entry.value);
        }
    } else {
        check_operand(value, object_id, context, summary);
    }
}

template <typename Number>
std::string shortest_fixed(Number value)
{
    // Fixed notation of a double can run to several hundred digits; no value needs more than this.
    std::array<char, 1100> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), written.ptr);
}

}  // namespace

void inspect_content_syntax_limits(std::string_view bytes, std::optional<PdfObjectId> object_id,
                                   std::string_view context, ContentExecutionSummary& summary)
{
    if (inspect_strings(bytes, object_id, context, summary)) {
        inspect_tokens(bytes, object_id, context, summary);
    }
}

void collect_content_object_limit_findings(const pdf::Object& value, std::optional<PdfObjectId> object_id,
                                           std::string_view context, ContentExecutionSummary& summary)
{
    collect_limit_findings(value, object_id, [context] { return context; }, summary);
}

void collect_operation_limit_findings(const pdf::ContentOperation& operation, std::optional<PdfObjectId> object_id,
                                      std::string_view stream_context, ContentExecutionSummary& summary)
{
    const auto context = [&] { return fmt::format("{}/{}", stream_context, operation.operator_text); };
    for (const pdf::Object& operand : operation.operands) {
        collect_limit_findings(operand, object_id, context, summary);
    }
}

std::string shortest_decimal(double value) { return shortest_fixed(value); }
std::string shortest_decimal(float value) { return shortest_fixed(value); }

}  // namespace tessik::content_support
