#include <tessik/content/content_lexer.hpp>

#include "content_tokens.hpp"

#include <tessik/fixed_ceilings.hpp>
#include <tessik/intake/syntax_value_findings.hpp>
#include <tessik/pdf/content.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/report_text.hpp>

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

using operand_limits::within_scalar_limits;
constexpr std::size_t pdfa_1_string_limit = operand_limits::pdfa_1_string_bytes;
constexpr std::size_t pdfa_2_string_limit = operand_limits::pdfa_2_string_bytes;
constexpr std::size_t name_limit = 127;
// The PDF/A-2 real range, the same for the raw objects and the content.
constexpr double smallest_normal_real = syntax::value_limits::smallest_real_pdfa_2;
constexpr double largest_pdfa_2_real = syntax::value_limits::largest_real_pdfa_2;
constexpr float largest_pdfa_1_real = operand_limits::pdfa_1_real_magnitude;

// A decimal number needs 38 zeros after its point before its first nonzero digit to be smaller
// than 1.175e-38, and 39 digits before its point to be larger than 3.403e38, so no shorter token
// without an exponent can be either.
constexpr std::size_t shortest_real_outside_range_without_exponent = 39;
// A number whose first nonzero digit stands for 1e-37 or more is at least 1e-37.
constexpr long largest_underflowing_order = -38;
// A number whose first nonzero digit stands for 1e37 or less is below 1e38.
constexpr long smallest_overflowing_order = 38;

RuleFailure finding(std::optional<PdfObjectId> object_id, std::string description)
{
    return RuleFailure{object_id, std::move(description)};
}

// What the syntax limits found in one stream, kept apart until the walk has ended: a stream
// that fails the balance gate records nothing.
struct SyntaxFindings {
    FindingList overlong_strings;
    FindingList overlong_strings_pdfa_2;
    FindingList overlong_names;
    FindingList underflow_reals;
    FindingList out_of_range_reals;
    bool odd_hex_string = false;
    bool non_hex_character = false;

    void add_to(ContentExecutionSummary& summary) const
    {
        summary.overlong_strings.append(overlong_strings);
        summary.overlong_strings_pdfa_2.append(overlong_strings_pdfa_2);
        summary.overlong_names.append(overlong_names);
        summary.underflow_reals_pdfa_2.append(underflow_reals);
        summary.out_of_range_reals_pdfa_2.append(out_of_range_reals);
        summary.has_odd_hex_string = summary.has_odd_hex_string || odd_hex_string;
        summary.has_non_hex_character = summary.has_non_hex_character || non_hex_character;
    }
};

// The power of ten of the first nonzero digit of a decimal number (1.5e-3: -3), nothing when
// every digit is zero. Exponents beyond any double are cut short and stay beyond it.
std::optional<long> decimal_order(std::string_view text)
{
    constexpr long exponent_ceiling = fixed_ceilings::decimal_exponent;
    const auto is_digit = [&](std::size_t index) {
        return index < text.size() && pdf::is_decimal_digit(static_cast<unsigned char>(text[index]));
    };
    std::size_t index = text.front() == '+' || text.front() == '-' ? 1 : 0;
    std::optional<long> order;
    for (; is_digit(index); ++index) {
        if (order) {
            ++*order;
        } else if (text[index] != '0') {
            order = 0;
        }
    }
    if (index < text.size() && text[index] == '.') {
        ++index;
        for (long place = -1; is_digit(index); ++index, --place) {
            if (!order && text[index] != '0') {
                order = place;
            }
        }
    }
    if (!order || index >= text.size()) {
        return order;
    }
    ++index;  // e or E
    const bool negative = text[index] == '-';
    index += text[index] == '+' || text[index] == '-' ? 1 : 0;
    long exponent = 0;
    for (; is_digit(index); ++index) {
        exponent = std::min(exponent * 10 + (text[index] - '0'), exponent_ceiling);
    }
    return *order + (negative ? -exponent : exponent);
}

// A real that the PDF/A-2 and PDF/A-3 range refuses: too close to zero, or too large.
struct RealOutsideRange {
    double value;
    bool underflow;
};

// A bare token that is a real (a decimal number with a point or an exponent) outside the PDF/A-2
// range: nonzero and below the smallest normal single precision value, or beyond 3.403e38;
// nothing otherwise. The value is read in double precision; one beyond double range reads as
// zero or infinity.
std::optional<RealOutsideRange> real_outside_pdfa_2_range(std::string_view text)
{
    if (!tokens::is_decimal_number(text)) {
        return std::nullopt;
    }
    // Most numbers plainly lie within the range; only those left are read in full.
    const auto order = decimal_order(text);
    if (!order || (*order > largest_underflowing_order && *order < smallest_overflowing_order)) {
        return std::nullopt;
    }
    const bool underflow = *order < 0;
    // A large number without a point or an exponent is an integer, which the integer range judges.
    if (!underflow && text.find_first_of(".eE") == std::string_view::npos) {
        return std::nullopt;
    }
    const bool negative = text.front() == '-';
    if (text.front() == '+' || text.front() == '-') {
        text.remove_prefix(1);
    }
    double magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::general);
    if (end != text.data() + text.size() || (error != std::errc{} && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        magnitude = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (underflow ? magnitude == 0 || magnitude >= smallest_normal_real : magnitude <= largest_pdfa_2_real) {
        return std::nullopt;
    }
    return RealOutsideRange{negative ? -magnitude : magnitude, underflow};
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

bool is_regular(std::string_view bytes, std::size_t position) { return !tokens::is_boundary(tokens::byte_at(bytes, position)); }

// The bytes that may be the exponent letter of a decimal number (an e or E after a digit or a
// point), each searched for once: the answer of the last search stands for every later one that
// starts before it. Searches start ever further on.
class ExponentLetters {
public:
    ExponentLetters(std::string_view bytes, std::uint64_t* blocks_classified) : scanner_(bytes, blocks_classified) {}

    std::size_t first_from(std::size_t from)
    {
        if (!searched_ || next_ < from) {
            next_ = scanner_.find(from);
            searched_ = true;
        }
        return next_;
    }

private:
    tokens::BlockScanner<tokens::ExponentLetter> scanner_;
    std::size_t next_ = 0;
    bool searched_ = false;
};

// The names and bare tokens between strings, comments and brackets that the limits report. Few
// tokens can be one: a name over 127 decoded bytes has 128 raw bytes or more, and a real outside
// the PDF/A-2 range is 39 bytes long or holds an exponent letter. Only runs of regular bytes that
// are that long, or that start like a number and hold an e or E after a digit or a point, are
// read as tokens; the rest is stepped over with a byte search for the letters and a sample of
// every 19th byte.
class PlainTokenLimits {
public:
    PlainTokenLimits(std::string_view bytes, std::optional<PdfObjectId> object_id, std::string_view context,
                     SyntaxFindings& findings, std::uint64_t* blocks_classified)
        : bytes_(bytes), object_id_(object_id), context_(context), findings_(findings),
          letters_(bytes, blocks_classified)
    {
    }

    // The tokens from `begin` (between tokens) to `end` (a delimiter, or the data's end), in order.
    // Between the strings of a text array lie a number or two: nothing to read.
    [[gnu::always_inline]] void inspect(std::size_t begin, std::size_t end)
    {
        if (end - begin >= shortest_real_outside_range_without_exponent || letters_.first_from(begin) < end) {
            inspect_tokens(begin, end);
        }
    }

private:
    void inspect_tokens(std::size_t begin, std::size_t end)
    {
        std::size_t exponent_run = next_exponent_run(begin, end);
        std::size_t long_run = next_long_run(begin, end);
        for (;;) {
            const std::size_t run = std::min(exponent_run, long_run);
            if (run == std::string_view::npos) {
                return;
            }
            const std::size_t run_end = tokens::end_of_regular_run(bytes_, run);
            inspect_run(run, run_end);
            if (exponent_run < run_end) {
                exponent_run = next_exponent_run(run_end, end);
            }
            if (long_run < run_end) {
                long_run = next_long_run(run_end, end);
            }
        }
    }

    // The start of the first run from `from` on that starts like a number and holds what may be
    // an exponent letter, or npos. Each letter is traced back to the start of its run; the trace
    // stops at the previous letter, whose run was already looked at.
    std::size_t next_exponent_run(std::size_t from, std::size_t end)
    {
        std::size_t traced = from;  // runs starting before this were looked at
        for (std::size_t letter = letters_.first_from(from); letter < end; letter = letters_.first_from(letter + 1)) {
            std::size_t start = letter;
            while (start > traced && is_regular(bytes_, start - 1)) {
                --start;
            }
            const bool same_run_as_before = start == traced && traced != from;
            if (!same_run_as_before && is_numeric_start(tokens::byte_at(bytes_, start))) {
                return start;
            }
            traced = letter + 1;
        }
        return std::string_view::npos;
    }

    // The start of the first run from `from` on that is as long as the shortest token that can
    // lie outside the real range without an exponent, or npos. Such a run covers two bytes
    // `stride` apart of every `stride`-th position, so only those are tested first.
    std::size_t next_long_run(std::size_t from, std::size_t end) const
    {
        constexpr std::size_t stride = (shortest_real_outside_range_without_exponent - 1) / 2;
        std::size_t sample = from;
        while (end - sample > stride) {
            const std::size_t far = sample + stride;
            if (!is_regular(bytes_, sample) || !is_regular(bytes_, far)) {
                sample = far;
                continue;
            }
            std::size_t begin = far;
            while (begin > sample && is_regular(bytes_, begin - 1)) {
                --begin;
            }
            if (begin > sample) {
                sample = begin;  // a boundary lies between the two
                continue;
            }
            while (begin > from && is_regular(bytes_, begin - 1)) {
                --begin;
            }
            const std::size_t run_end = tokens::end_of_regular_run(bytes_, far);
            if (run_end - begin >= shortest_real_outside_range_without_exponent) {
                return begin;
            }
            sample = run_end;
        }
        return std::string_view::npos;
    }

    // A run after a solidus is a name's raw bytes; any other run is a bare token. Content that
    // repeats one overlong token repeats its finding: the last one of each kind is kept and
    // handed on again.
    void inspect_run(std::size_t start, std::size_t end)
    {
        const std::string_view text = bytes_.substr(start, end - start);
        if (start > 0 && bytes_[start - 1] == '/') {
            const std::size_t length = decoded_name_length(text);
            if (length <= name_limit) {
                return;
            }
            if (length != last_name_length_) {
                last_name_length_ = length;
                last_name_ = finding(object_id_, fmt::format("{} contains a name of {} bytes, exceeding the {}-byte limit",
                                                             context_, length, name_limit));
            }
            findings_.overlong_names.push(last_name_);
        } else if (text == last_real_text_) {
            last_real_list_->push(last_real_);
        } else if (const auto real = real_outside_pdfa_2_range(text)) {
            last_real_text_ = text;
            last_real_list_ = real->underflow ? &findings_.underflow_reals : &findings_.out_of_range_reals;
            last_real_ = finding(object_id_, real_description(real->value, real->underflow));
            last_real_list_->push(last_real_);
        }
    }

    std::string real_description(double value, bool underflow) const
    {
        return underflow ? fmt::format("{} contains nonzero real value {} below the PDF/A-2/3 minimum", context_,
                                       shortest_decimal(value))
                         : fmt::format("{} contains real value {} outside the PDF/A-2/3 range", context_,
                                       shortest_decimal(value));
    }

    std::string_view bytes_;
    std::optional<PdfObjectId> object_id_;
    std::string_view context_;
    SyntaxFindings& findings_;
    ExponentLetters letters_;
    std::size_t last_name_length_ = 0;
    RuleFailure last_name_;
    std::string_view last_real_text_;  // empty: none yet (no empty run is read)
    FindingList* last_real_list_ = nullptr;
    RuleFailure last_real_;
};

// How a walk over the syntax bytes treats a stream: the balance gate stops at the first fault
// and records nothing; the limits go on to the end; both together record only for a stream the
// gate lets through.
struct WalkPurpose {
    bool gate;
    bool limits;
};

// One walk from one syntax byte to the next: strings and comments are stepped over whole, the
// brackets counted and the plain tokens between them read by PlainTokenLimits.
template <WalkPurpose Purpose>
class SyntaxWalk {
public:
    SyntaxWalk(std::string_view bytes, std::optional<PdfObjectId> object_id, std::string_view context,
               std::uint64_t* blocks_classified = nullptr)
        : bytes_(bytes), object_id_(object_id), context_(context), syntax_(bytes, blocks_classified),
          plain_(bytes, object_id, context, findings_, blocks_classified)
    {
    }

    // False when the gate refuses the stream (never without the gate).
    bool run()
    {
        std::size_t position = 0;
        while (position < bytes_.size()) {
            const std::size_t structure = syntax_.find(position);
            if constexpr (Purpose.limits) {
                plain_.inspect(position, structure == std::string_view::npos ? bytes_.size() : structure);
            }
            if (structure == std::string_view::npos) {
                break;
            }
            const std::optional<std::size_t> next = step_over(structure);
            if (!next) {
                return false;
            }
            position = *next;
        }
        return !Purpose.gate || (dictionaries_ == 0 && arrays_ == 0);
    }

    const SyntaxFindings& findings() const { return findings_; }

private:
    // Where the walk goes on after the syntax byte at `position`; nothing when the gate refuses.
    std::optional<std::size_t> step_over(std::size_t position)
    {
        switch (bytes_[position]) {
        case '%': {
            // A comment to the end of the data ends the tokens too.
            const std::size_t end = tokens::end_of_comment(bytes_, position);
            return end == std::string_view::npos ? bytes_.size() : end;
        }
        case '(': return step_over_literal_string(position);
        case '<':
            if (position + 1 < bytes_.size() && bytes_[position + 1] == '<') {
                ++dictionaries_;
                return position + 2;
            }
            return step_over_hex_string(position);
        case '>':
            if (position + 1 < bytes_.size() && bytes_[position + 1] == '>') {
                if (Purpose.gate && dictionaries_ == 0) {
                    return std::nullopt;
                }
                --dictionaries_;
                return position + 2;
            }
            return position + 1;
        case '[': ++arrays_; return position + 1;
        default:  // ]
            if (Purpose.gate && arrays_ == 0) {
                return std::nullopt;
            }
            --arrays_;
            return position + 1;
        }
    }

    std::optional<std::size_t> step_over_literal_string(std::size_t open)
    {
        const auto end = pdf::literal_string_end(bytes_, open);
        if (!end) {
            return Purpose.gate ? std::nullopt : std::optional(bytes_.size());
        }
        if constexpr (Purpose.limits) {
            // Escapes count as written: the length is every byte between the parentheses.
            record_string_length(*end - open - 2);
        }
        return *end;
    }

    std::optional<std::size_t> step_over_hex_string(std::size_t open)
    {
        if (open + 1 >= bytes_.size()) {
            return Purpose.gate ? std::nullopt : std::optional(bytes_.size());
        }
        const tokens::HexStringBody body = tokens::read_hex_string_body(bytes_, open + 1);
        if (Purpose.gate && body.close == std::string_view::npos) {
            return std::nullopt;
        }
        if constexpr (Purpose.limits) {
            findings_.odd_hex_string = findings_.odd_hex_string || body.odd_digits;
            findings_.non_hex_character = findings_.non_hex_character || body.non_hex;
        }
        return body.close == std::string_view::npos ? bytes_.size() : body.close + 1;
    }

    void record_string_length(std::size_t length)
    {
        if (length > pdfa_1_string_limit) {
            findings_.overlong_strings.push(finding(
                object_id_, fmt::format("{} contains a literal string longer than {} bytes", context_, pdfa_1_string_limit)));
        }
        if (length > pdfa_2_string_limit) {
            findings_.overlong_strings_pdfa_2.push(finding(
                object_id_, fmt::format("{} contains a literal string longer than {} bytes", context_, pdfa_2_string_limit)));
        }
    }

    std::string_view bytes_;
    std::optional<PdfObjectId> object_id_;
    std::string_view context_;
    tokens::ByteSetScanner<'%', '(', '<', '>', '[', ']'> syntax_;
    SyntaxFindings findings_;
    PlainTokenLimits plain_;
    // Open dictionaries and arrays; they matter to the gate only, and without it closers may
    // outnumber openers (the counts then wrap around unread).
    std::size_t dictionaries_ = 0;
    std::size_t arrays_ = 0;
};

// The findings of a scalar that within_scalar_limits refused. `context` gives the description's
// start; it is called only here.
template <typename Context>
[[gnu::noinline]] void report_operand(const pdf::Object& value, std::optional<PdfObjectId> object_id,
                                      const Context& context, ContentExecutionSummary& summary)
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

// Called for every scalar inside an operand or object; within_scalar_limits settles nearly all.
template <typename Context>
void check_operand(const pdf::Object& value, std::optional<PdfObjectId> object_id, const Context& context,
                   ContentExecutionSummary& summary)
{
    if (!within_scalar_limits(value)) [[unlikely]] {
        report_operand(value, object_id, context, summary);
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

bool content_syntax_is_balanced(std::string_view bytes)
{
    return SyntaxWalk<WalkPurpose{.gate = true, .limits = false}>(bytes, std::nullopt, {}).run();
}

void inspect_content_syntax_limits(std::string_view bytes, std::optional<PdfObjectId> object_id,
                                   std::string_view context, ContentExecutionSummary& summary)
{
    SyntaxWalk<WalkPurpose{.gate = false, .limits = true}> walk(bytes, object_id, context);
    walk.run();
    walk.findings().add_to(summary);
}

bool inspect_balanced_content_syntax(std::string_view bytes, std::optional<PdfObjectId> object_id,
                                     std::string_view context, ContentExecutionSummary& summary,
                                     std::uint64_t* blocks_classified)
{
    SyntaxWalk<WalkPurpose{.gate = true, .limits = true}> walk(bytes, object_id, context, blocks_classified);
    if (!walk.run()) {
        return false;
    }
    walk.findings().add_to(summary);
    return true;
}

void collect_content_object_limit_findings(const pdf::Object& value, std::optional<PdfObjectId> object_id,
                                           std::string_view context, ContentExecutionSummary& summary)
{
    collect_limit_findings(value, object_id, [context] { return context; }, summary);
}

void collect_operand_limit_findings(const pdf::ContentOperation& operation, const pdf::Object& operand,
                                    std::optional<PdfObjectId> object_id, std::string_view stream_context,
                                    ContentExecutionSummary& summary)
{
    const auto context = [&] { return fmt::format("{}/{}", stream_context, report_text::excerpt(operation.operator_text)); };
    collect_limit_findings(operand, object_id, context, summary);
}

std::string shortest_decimal(double value)
{
    // From here on a double can hold 17 significant digits and no fraction, and fixed notation
    // would write the digits of its exact binary value (3.404e38 as 3404000000000000054...).
    // The digits of its shortest round trip, then zeros, give the number as it was written.
    constexpr double digits_end_before_the_point = 1e17;
    if (!std::isfinite(value) || std::fabs(value) < digits_end_before_the_point) {
        return shortest_fixed(value);
    }
    std::array<char, 32> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view scientific(buffer.data(), written.ptr);  // such as -3.404e+38
    const std::size_t exponent_mark = scientific.find('e');
    std::string digits;
    for (const char byte : scientific.substr(0, exponent_mark)) {
        if (byte != '.' && byte != '-') {
            digits.push_back(byte);
        }
    }
    const std::string_view exponent_text = scientific.substr(exponent_mark + 2);  // after e+
    std::size_t exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    return (value < 0 ? "-" : "") + digits + std::string(exponent + 1 - digits.size(), '0');
}
std::string shortest_decimal(float value) { return shortest_fixed(value); }

}  // namespace tessik::content_support
