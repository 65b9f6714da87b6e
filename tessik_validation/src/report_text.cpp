#include <tessik/report_text.hpp>

#include <tessik/utf8.hpp>

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>

namespace tessik::report_text {
namespace {

// Non-printable: controls, format characters, surrogates, private use, unassigned code
// points, and separators other than the ordinary space.
bool is_printable(char32_t code_point)
{
    if (code_point == U' ') {
        return true;
    }
    switch (u_charType(static_cast<UChar32>(code_point))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        return true;
    }
}

bool needs_code_point_escape(char32_t code_point, QuotedEscapes escapes)
{
    if (!is_printable(code_point)) {
        return true;
    }
    return escapes == QuotedEscapes::NonPrintableOrGraphemeExtend &&
           u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_GRAPHEME_EXTEND);
}

void append_code_point_escape(std::string& out, char32_t code_point)
{
    char digits[8];
    const auto result = std::to_chars(std::begin(digits), std::end(digits),
                                      static_cast<std::uint32_t>(code_point), 16);
    out += "\\u{";
    out.append(digits, result.ptr);
    out += '}';
}

}  // namespace

std::string quoted_form(std::string_view text, QuotedEscapes escapes)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t position = 0;
    while (position < text.size()) {
        const utf8::Step step = utf8::decode_step(text, position);
        position += step.length;
        const char32_t code_point = step.code_point.value_or(utf8::replacement_character);
        switch (code_point) {
        case U'\\': out += "\\\\"; continue;
        case U'"': out += "\\\""; continue;
        case U'\t': out += "\\t"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\0': out += "\\0"; continue;
        default: break;
        }
        if (needs_code_point_escape(code_point, escapes)) {
            append_code_point_escape(out, code_point);
        } else {
            utf8::append(out, code_point);
        }
    }
    out += '"';
    return out;
}

std::string list_form(std::span<const std::string> items)
{
    std::string out = "[";
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) {
            out += ", ";
        }
        out += quoted_form(items[index]);
    }
    out += ']';
    return out;
}

std::string optional_form(const std::optional<std::string>& text)
{
    return text ? "Some(" + quoted_form(*text) + ")" : "None";
}

std::string optional_list_form(const std::optional<std::vector<std::string>>& items)
{
    return items ? "Some(" + list_form(*items) + ")" : "None";
}

}  // namespace tessik::report_text
