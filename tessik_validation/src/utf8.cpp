/*
 * Decodes, checks, repairs and writes UTF-8. decode_step() is the core: it reads one code point or
 * reports how many bytes of a malformed sequence to skip. is_valid() and decode_lossy() walk the
 * input by the lengths it returns, and append() does the reverse, turning a code point into bytes.
 */
#include <tessik/utf8.hpp>
#include <tessik/pdf/lexical.hpp>

namespace tessik::utf8 {

namespace {

using pdf::byte_at;

}  // namespace

// Gives the code point and its length, or no code point and the number of bytes to skip. That
// number is at least 1, so loops that advance by it always end. The position must lie inside the
// bytes.
Step decode_step(std::string_view bytes, std::size_t position) {
    const unsigned char lead = byte_at(bytes, position);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    // C0 and C1 could only begin overlong two-byte forms, so they fall through to the error branch
    // with stray continuation bytes and F5 to FF.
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
        return {std::nullopt, 1};
    }
    for (std::size_t taken = 1; taken < length; ++taken) {
        if (position + taken >= bytes.size()) {
            // The skip covers the bytes accepted so far and leaves out the one that failed. For E2
            // 82 41 it is 2, so the 41 is then read as a letter of its own.
            return {std::nullopt, taken};
        }
        const unsigned char next = byte_at(bytes, position + taken);
        const unsigned char low = taken == 1 ? second_low : 0x80;
        const unsigned char high = taken == 1 ? second_high : 0xBF;
        if (next < low || next > high) {
            return {std::nullopt, taken};
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return {code_point, length};
}

bool is_valid(std::string_view bytes) {
    for (std::size_t position = 0; position < bytes.size();) {
        // ASCII bytes skip the call to decode_step(); the result would be the same.
        if (byte_at(bytes, position) < 0x80) {
            ++position;
            continue;
        }
        const Step step = decode_step(bytes, position);
        if (!step.code_point) {
            return false;
        }
        position += step.length;
    }
    return true;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t position = 0; position < bytes.size();) {
        // Runs of ASCII, most text and every glyph name, are copied whole.
        std::size_t ascii_end = position;
        while (ascii_end < bytes.size() && byte_at(bytes, ascii_end) < 0x80) {
            ++ascii_end;
        }
        if (ascii_end > position) {
            out.append(bytes.substr(position, ascii_end - position));
            position = ascii_end;
            continue;
        }
        const Step step = decode_step(bytes, position);
        if (step.code_point) {
            out.append(bytes.substr(position, step.length));
        } else {
            // One replacement stands for each skipped stretch, not for each byte: E2 82 41 gives
            // one, but E0 80 gives two, since 80 is refused after E0 and then fails alone.
            append(out, replacement_character);
        }
        position += step.length;
    }
    return out;
}

// Text that is already valid comes back unchanged, without building a second string.
std::string to_valid_utf8(std::string bytes)
{
    if (is_valid(bytes)) {
        return bytes;
    }
    return decode_lossy(bytes);
}

void append(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        // The lead byte takes the top four bits and the next two bytes six each: 0x20AC is written
        // as E2 82 AC.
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

}  // namespace tessik::utf8
