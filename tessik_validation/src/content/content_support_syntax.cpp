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

// What the pass over the bytes needs to know of each byte.
enum ByteClass : std::uint8_t {
    boundary = 1,        // white-space or a delimiter
    opener = 2,          // ( % <: a string, a comment or a dictionary starts
    numeric_start = 4,   // a token starting with it may be a number
    exponent_letter = 8,
};

constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        std::uint8_t bits = 0;
        bits |= tokens::boundary_table[byte] ? boundary : 0;
        bits |= byte == '(' || byte == '%' || byte == '<' ? opener : 0;
        bits |= pdf::is_decimal_digit(byte) || byte == '+' || byte == '-' || byte == '.' ? numeric_start : 0;
        bits |= byte == 'e' || byte == 'E' ? exponent_letter : 0;
        table[value] = bits;
    }
    return table;
}();

// Pass over the bytes: literal-string lengths as written and the hexadecimal-string flags. Also
// tells whether some name or bare token could be one that the token pass reports: 39 bytes or
// more, or one that starts like a number and holds an exponent letter. Most content has no such
// token, and this one loop then replaces the token pass.
bool inspect_strings(std::string_view bytes, std::optional<PdfObjectId> object_id, std::string_view context,
                     ContentExecutionSummary& summary)
{
    bool candidate = false;
    std::size_t run = 0;  // regular bytes of the current token so far
    bool numeric = false;
    bool exponent = false;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::uint8_t byte_class = byte_classes[tokens::byte_at(bytes, position)];
        if ((byte_class & opener) != 0) {
            run = 0;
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
            continue;
        }
        if (candidate) {
            ++position;  // the token pass runs anyway: only strings are still of interest
            continue;
        }
        // Tokens are a few bytes long: the run is followed without branching on every boundary.
        const bool regular = (byte_class & boundary) == 0;
        const bool first = run == 0;
        numeric = first ? (byte_class & numeric_start) != 0 : numeric;
        exponent = (!first && exponent) || (byte_class & exponent_letter) != 0;
        run = regular ? run + 1 : 0;
        candidate = candidate || (regular && (run >= shortest_underflow_without_exponent || (numeric && exponent)));
        ++position;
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
