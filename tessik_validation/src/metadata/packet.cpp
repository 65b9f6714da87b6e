/*
 * Decodes an XMP packet of unknown encoding to UTF-8 and parses it into a tree under node and
 * depth limits. The encoding is guessed from a byte order mark or from where the first zero bytes
 * fall, and broken UTF-8 is repaired byte by byte. Parsing is tried on the decoded text first;
 * only if that fails are control characters replaced by spaces and the parse repeated. Text and
 * tree are returned together, because node ranges are offsets into exactly that text.
 */
#include <tessik/metadata/packet.hpp>

#include <tessik/pdf/lexical.hpp>
#include <tessik/metadata/xml_safety.hpp>

#include "cp1252_table.hpp"
#include <tessik/utf8.hpp>

namespace tessik::metadata {

namespace {

bool is_surrogate(char32_t code_point) { return code_point >= 0xD800 && code_point <= 0xDFFF; }

using pdf::byte_at;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void push_cp1252_as_utf8(std::string& out, unsigned char byte) {
    // Bytes 0x80 to 0x9F are looked up in the table at byte - 0x80, so 0x93 reads entry 19. Any
    // other byte is its own code point: 0xE9 becomes U+00E9, written as C3 A9.
    if (byte >= 0x80 && byte <= 0x9F) {
        utf8::append(out, detail::cp1252_high_controls[byte - 0x80]);
    } else {
        utf8::append(out, byte);
    }
}

// For a UTF-8 lead byte this is the length of the sequence: 0xE2 is 11100010 in binary, which
// gives 3.
int leading_ones(unsigned char byte) {
    int count = 0;
    for (unsigned mask = 0x80; mask != 0 && (byte & mask) != 0; mask >>= 1) {
        ++count;
    }
    return count;
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) { return bytes.starts_with(prefix); }

using namespace std::string_view_literals;
constexpr std::string_view utf32_be_mark = "\x00\x00\xFE\xFF"sv;
constexpr std::string_view utf32_le_mark = "\xFF\xFE\x00\x00"sv;
constexpr std::string_view utf16_be_mark = "\xFE\xFF"sv;
constexpr std::string_view utf16_le_mark = "\xFF\xFE"sv;
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF"sv;

std::string_view without_mark(std::string_view bytes, std::string_view mark) {
    return bytes.starts_with(mark) ? bytes.substr(mark.size()) : bytes;
}

std::string decode_utf8_packet(std::string_view bytes) {
    bytes = without_mark(bytes, utf8_mark);
    // Valid UTF-8 is returned untouched, control characters included; those are replaced later,
    // and only if the parse fails.
    if (utf8::is_valid(bytes)) {
        return std::string(bytes);
    }
    std::string text = utf8::decode_lossy(repair_latin1_utf8(bytes));
    repair_xml_controls(text);
    return text;
}

bool is_ascii_digit(char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

std::string decode_xml(std::string_view bytes) {
    const auto zero = [&](std::size_t position) { return byte_at(bytes, position) == 0; };
    if (bytes.size() >= 4) {
        // The four-byte forms are tested first because the UTF-32 little-endian mark FF FE 00 00
        // begins with the UTF-16 mark FF FE. Without a mark the zero bytes decide: "<" is 00 00 00
        // 3C in big-endian UTF-32 and 3C 00 00 00 in little-endian, while 3C 00 3F 00 has a
        // non-zero third byte and falls through to UTF-16.
        if (starts_with_bytes(bytes, utf32_be_mark) || (zero(0) && zero(1) && zero(2))) {
            return decode_utf32(without_mark(bytes, utf32_be_mark), true);
        }
        if (starts_with_bytes(bytes, utf32_le_mark) || (!zero(0) && zero(1) && zero(2))) {
            return decode_utf32(without_mark(bytes, utf32_le_mark), false);
        }
    }
    if (bytes.size() >= 2) {
        if (starts_with_bytes(bytes, utf16_be_mark) || (zero(0) && !zero(1))) {
            return decode_utf16_lossy(without_mark(bytes, utf16_be_mark), true);
        }
        if (starts_with_bytes(bytes, utf16_le_mark) || (!zero(0) && zero(1))) {
            return decode_utf16_lossy(without_mark(bytes, utf16_le_mark), false);
        }
    }
    return decode_utf8_packet(bytes);
}

std::string decode_utf32(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t position = 0;
    for (; position + 4 <= bytes.size(); position += 4) {
        char32_t code_point = 0;
        for (std::size_t index = 0; index < 4; ++index) {
            // The most significant byte is read first in either order, so 00 01 F6 00 in
            // big-endian and 00 F6 01 00 in little-endian both give 0x1F600.
            const std::size_t from = big_endian ? position + index : position + 3 - index;
            code_point = (code_point << 8) | byte_at(bytes, from);
        }
        if (is_surrogate(code_point) || code_point > 0x10FFFF) {
            code_point = utf8::replacement_character;
        }
        utf8::append(out, code_point);
    }
    // One to three leftover bytes cannot form a unit and become a single replacement character.
    if (position < bytes.size()) {
        utf8::append(out, utf8::replacement_character);
    }
    return out;
}

std::string decode_utf16_lossy(std::string_view bytes, bool big_endian) {
    const auto unit_at = [&](std::size_t position) -> char32_t {
        const unsigned char first = byte_at(bytes, position);
        const unsigned char second = byte_at(bytes, position + 1);
        return big_endian ? (first << 8) | second : (second << 8) | first;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t position = 0;
    while (position + 2 <= bytes.size()) {
        const char32_t unit = unit_at(position);
        position += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && position + 2 <= bytes.size()) {
            const char32_t low = unit_at(position);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A pair carries ten bits in each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                position += 2;
                continue;
            }
        }
        // A surrogate without its partner is replaced, and only its own two bytes are consumed, so
        // the unit after it is still decoded by itself.
        utf8::append(out, is_surrogate(unit) ? utf8::replacement_character : unit);
    }
    if (position < bytes.size()) {
        utf8::append(out, utf8::replacement_character);
    }
    return out;
}

std::string repair_latin1_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t position = 0;
    while (position < bytes.size()) {
        const unsigned char byte = byte_at(bytes, position);
        if (byte < 0x7F) {
            out.push_back(static_cast<char>(byte));
            ++position;
            continue;
        }
        if (byte >= 0xC0) {
            const auto length = static_cast<std::size_t>(leading_ones(byte));
            // Only the shape is tested here: enough bytes left, and each following byte a
            // continuation byte. The encoded value is not checked; decode_utf8_packet sends the
            // result through a lossy decode afterwards.
            bool whole = position + length <= bytes.size();
            for (std::size_t index = 1; whole && index < length; ++index) {
                whole = is_continuation(byte_at(bytes, position + index));
            }
            if (whole) {
                out.append(bytes.substr(position, length));
                position += length;
                continue;
            }
        }
        // Reached by 0x7F, stray continuation bytes and incomplete sequences. In "caf" E9 followed
        // by a space, E9 announces three bytes but the space is no continuation, so E9 alone is
        // converted and the space is read next.
        push_cp1252_as_utf8(out, byte);
        ++position;
    }
    return out;
}

bool is_xmp_ascii_control(std::uint32_t code_point) {
    return (code_point < 0x20 && code_point != 0x09 && code_point != 0x0A && code_point != 0x0D) ||
           code_point == 0x7F;
}

std::optional<std::pair<std::size_t, std::uint32_t>> numeric_character_reference(std::string_view text,
                                                                                 std::size_t position) {
    // Digits count only within the first seven characters from the "&".
    constexpr std::size_t reference_window = 7;
    const std::string_view rest = text.substr(position);
    const bool hexadecimal = rest.starts_with("&#x");
    if (!hexadecimal && !rest.starts_with("&#")) {
        return std::nullopt;
    }
    const std::size_t first_digit = hexadecimal ? 3 : 2;
    std::size_t end = first_digit;
    std::uint32_t value = 0;
    // The window allows four hexadecimal or five decimal digits, so the value cannot overflow. For
    // "&#x1F;" the loop ends at index 5 with the value 31. The returned position is the one after
    // the last digit, and the caller must check that a semicolon stands there.
    while (end < reference_window && end < rest.size()) {
        const char digit = rest[end];
        if (hexadecimal) {
            const std::optional<unsigned char> nibble = pdf::hex_value(static_cast<unsigned char>(digit));
            if (!nibble) {
                break;
            }
            value = value * 16 + *nibble;
        } else {
            if (!is_ascii_digit(digit)) {
                break;
            }
            value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        }
        ++end;
    }
    if (end == first_digit) {
        return std::nullopt;
    }
    return std::pair{position + end, value};
}

void repair_xml_controls(std::string& text) {
    // Every replacement is no longer than what it replaces, so the text is rewritten in place.
    // Multi-byte characters hold no byte below 0x80, so they are copied byte by byte.
    std::size_t write = 0;
    std::size_t read = 0;
    while (read < text.size()) {
        const auto byte = static_cast<unsigned char>(text[read]);
        if (byte == '&') {
            const auto reference = numeric_character_reference(text, read);
            // A reference with more digits than the window holds has another digit where the
            // semicolon should be, so it is left as it is.
            if (reference && reference->first < text.size() && text[reference->first] == ';' &&
                is_xmp_ascii_control(reference->second)) {
                // The whole reference shrinks to one space: "a&#1;b" becomes "a b". Since write
                // never passes read, the bytes still to be examined are unchanged.
                text[write++] = ' ';
                read = reference->first + 1;
                continue;
            }
        }
        text[write++] = is_xmp_ascii_control(byte) ? ' ' : static_cast<char>(byte);
        ++read;
    }
    text.resize(write);
}

// Looks at the first two bytes only. A leading zero, or a zero after an ASCII byte, points to a
// wider encoding; a first byte from 0x80 up is accepted only if it is 0xEF, the start of the UTF-8
// mark. Fewer than two bytes count as UTF-8.
bool corvane_actual_encoding_is_utf8(std::string_view bytes) {
    if (bytes.size() < 2) {
        return true;
    }
    const unsigned char first = byte_at(bytes, 0);
    if (first == 0) {
        return false;
    }
    if (first >= 0x80) {
        return first == 0xEF;
    }
    return byte_at(bytes, 1) != 0;
}

namespace {

PdfResult<xml::Document> parse_bounded(std::string_view text) {
    return xml::parse(text, xml_safety::bounded_parsing_options(xml_safety::max_xml_nodes));
}

}  // namespace

PdfResult<XmpPacket> load_xmp_packet(std::string_view bytes) {
    XmpPacket packet;
    packet.text = decode_xml(bytes);
    // Nesting is screened on the text before the parser sees it, so overly deep input is refused
    // before a tree is built.
    if (auto screened = xml_safety::preflight_xml_depth(packet.text, xml_safety::max_xml_depth); !screened) {
        return std::unexpected(std::move(screened.error()));
    }
    // The first parse doubles as the trial: when it succeeds its tree is the one kept.
    auto tree = parse_bounded(packet.text);
    if (!tree) {
        repair_xml_controls(packet.text);
        // The repair has changed the text, so the earlier screening no longer covers it and is
        // repeated before the second parse.
        if (auto screened = xml_safety::preflight_xml_depth(packet.text, xml_safety::max_xml_depth); !screened) {
            return std::unexpected(std::move(screened.error()));
        }
        tree = parse_bounded(packet.text);
        if (!tree) {
            return std::unexpected(std::move(tree.error()));
        }
    }
    if (auto deep = xml_safety::validate_xml_depth(*tree, xml_safety::max_xml_depth); !deep) {
        return std::unexpected(std::move(deep.error()));
    }
    packet.tree = std::move(*tree);
    return packet;
}

}  // namespace tessik::metadata
