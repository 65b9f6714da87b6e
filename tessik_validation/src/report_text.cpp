#include <tessik/report_text.hpp>

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>

namespace tessik::report {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return byte >= low && byte <= high;
}

// Append a code point (assumed to be a Unicode scalar value) as UTF-8.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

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

Utf8Step decode_utf8_step(std::string_view bytes, std::size_t position)
{
    const auto byte_at = [&](std::size_t offset) -> unsigned char {
        return static_cast<unsigned char>(bytes[position + offset]);
    };
    const std::size_t available = bytes.size() - position;
    const unsigned char lead = byte_at(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }

    // The length of the sequence and the allowed range of its second byte, which excludes
    // overlong forms, surrogates and code points above U+10FFFF.
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;
        second_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {replacement_character, 1, false};
    }

    for (std::size_t offset = 1; offset < length; ++offset) {
        const bool fits = offset < available &&
                          (offset == 1 ? is_continuation(byte_at(offset), second_low, second_high)
                                       : is_continuation(byte_at(offset)));
        if (!fits) {
            return {replacement_character, offset, false};
        }
        code_point = (code_point << 6) | (byte_at(offset) & 0x3F);
    }
    return {code_point, length, true};
}

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t position = 0;
    while (position < bytes.size()) {
        if (static_cast<unsigned char>(bytes[position]) < 0x80) {
            ++position;
            continue;
        }
        const Utf8Step step = decode_utf8_step(bytes, position);
        if (!step.valid) {
            return false;
        }
        position += step.length;
    }
    return true;
}

std::string to_valid_utf8(std::string bytes)
{
    if (is_valid_utf8(bytes)) {
        return bytes;
    }
    std::string repaired;
    repaired.reserve(bytes.size() + 8);
    std::size_t position = 0;
    while (position < bytes.size()) {
        const Utf8Step step = decode_utf8_step(bytes, position);
        if (step.valid) {
            repaired.append(bytes, position, step.length);
        } else {
            append_utf8(repaired, replacement_character);
        }
        position += step.length;
    }
    return repaired;
}

std::string quoted_form(std::string_view text, QuotedEscapes escapes)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t position = 0;
    while (position < text.size()) {
        const Utf8Step step = decode_utf8_step(text, position);
        position += step.length;
        switch (step.code_point) {
        case U'\\': out += "\\\\"; continue;
        case U'"': out += "\\\""; continue;
        case U'\t': out += "\\t"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\0': out += "\\0"; continue;
        default: break;
        }
        if (needs_code_point_escape(step.code_point, escapes)) {
            append_code_point_escape(out, step.code_point);
        } else {
            append_utf8(out, step.code_point);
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

}  // namespace tessik::report
