// The CFF building blocks: numbers, INDEXes, DICTs, FDSelect and the width at the start of a
// charstring. Each checks every offset and count against the bytes before using it.
#include <tessik/fonts/cff_program.hpp>

#include "font_bytes.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tessik::font_embedding {

namespace {

using detail::read_big_endian;
using detail::read_u16;
using detail::read_u8;

// Starts a two-byte operator in a DICT. cff_dict files such an operator under 1200 plus its second
// byte, which keeps it apart from the one-byte operators: 12 7 becomes key 1207.
constexpr std::uint8_t escape_operator = 12;
constexpr std::uint8_t real_number_prefix = 30;
constexpr std::uint8_t callgsubr_operator = 29;
constexpr std::uint8_t endchar_operator = 14;
constexpr std::uint8_t hmoveto_operator = 22;
constexpr std::uint8_t vmoveto_operator = 4;

// Dereferences the read without a test, so the caller must have made sure of four bytes.
// cff_number does this by asking for five bytes before it cuts off the prefix. The cast turns the
// bit pattern into a signed value, so ff ff ff ff reads as -1.
std::int32_t big_endian_i32(CffBytes bytes)
{
    return static_cast<std::int32_t>(*read_big_endian(bytes, 0, 4));
}

// A real-number operand: nibbles after the prefix byte spell a decimal text that ends with the
// byte holding the first 0xf nibble. No value when a reserved nibble appears or the data ends
// before the end nibble; `length` counts the prefix byte too.
std::optional<CffNumber> cff_real_number(CffBytes bytes)
{
    std::string text;
    for (std::size_t position = 1; position < bytes.size(); ++position) {
        // The high nibble comes first. The bytes 1e e2 a2 5f spell "-2.25" and then the end
        // nibble, which gives the value -2.25 and a length of 4.
        for (const int shift : {4, 0}) {
            const int nibble = (bytes[position] >> shift) & 0x0f;
            if (nibble <= 9) {
                text += static_cast<char>('0' + nibble);
            } else if (nibble == 0x0a) {
                text += '.';
            } else if (nibble == 0x0b) {
                text += 'E';
            } else if (nibble == 0x0c) {
                text += "E-";
            } else if (nibble == 0x0e) {
                text += '-';
            } else if (nibble == 0x0f) {
                double value = 0;
                // std::from_chars takes the longest valid start of the text and leaves the rest,
                // so "1.5.2" reads as 1.5. A number outside the range of double is reported as an
                // error too and therefore also becomes zero.
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                (void)end;
                if (error != std::errc{}) {
                    value = 0;  // an empty or meaningless text reads as zero
                }
                // Position 0 is the prefix, so position + 1 is the full length. When the end
                // nibble is the high one, the low nibble of that byte is skipped with it.
                return CffNumber{value, position + 1};
            } else {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Leading operands of a charstring: numbers up to the first byte that is not a complete number
// (callgsubr, 29, is an operator there). Only their count and the first are kept, so a long run
// of numbers costs no memory. No value when the data holds nothing else.
struct LeadingOperands {
    std::size_t count = 0;
    double first = 0;
    // The byte that stopped the run of numbers. It can also be the prefix of a number that the end
    // of the data cuts short, since cff_number gives no value for that either.
    std::uint8_t operator_byte = 0;
};

std::optional<LeadingOperands> leading_charstring_operands(CffBytes charstring)
{
    LeadingOperands result;
    std::size_t position = 0;
    while (position < charstring.size()) {
        const std::uint8_t first = charstring[position];
        // Byte 29 must be held back here, because cff_number would read it and the four bytes
        // after it as a DICT integer. Each number has a length of at least one, so the loop always
        // moves forward.
        const auto number = first == callgsubr_operator ? std::nullopt : cff_number(charstring.subspan(position));
        if (!number) {
            result.operator_byte = first;
            return result;
        }
        if (result.count == 0) {
            // Only the first operand can be the width, so cff_charstring_width needs no other
            // value.
            result.first = number->value;
        }
        ++result.count;
        position += number->length;
    }
    return std::nullopt;
}

}  // namespace

// Decodes one number by its first byte and reports how many bytes it took. It serves DICTs and
// charstrings alike, although 29 is an integer prefix only in DICTs and 255 a fixed-point prefix
// only in charstrings, so callers must sort out bytes that mean something else to them. No value
// means either that the byte starts no number or that the number is cut short.
std::optional<CffNumber> cff_number(CffBytes bytes)
{
    if (bytes.empty()) {
        return std::nullopt;
    }
    const int first = bytes[0];
    const auto next = [&](std::size_t index) { return static_cast<int>(bytes[index]); };
    if (first >= 32 && first <= 246) {
        return CffNumber{static_cast<double>(first - 139), 1};
    }
    if (first >= 247 && first <= 254) {
        if (bytes.size() < 2) {
            return std::nullopt;
        }
        // The two-byte forms continue where the one-byte range of -107 to 107 stops: 247 0 gives
        // 108, 250 255 gives 1131, 251 0 gives -108 and 254 255 gives -1131.
        const int value = first <= 250 ? (first - 247) * 256 + next(1) + 108 : -(first - 251) * 256 - next(1) - 108;
        return CffNumber{static_cast<double>(value), 2};
    }
    if (first == 28) {
        if (bytes.size() < 3) {
            return std::nullopt;
        }
        // The cast to 16 bits supplies the sign: 28 ff fe gives -2.
        return CffNumber{static_cast<double>(static_cast<std::int16_t>((next(1) << 8) | next(2))), 3};
    }
    if (first == 29 || first == 255) {
        if (bytes.size() < 5) {
            return std::nullopt;
        }
        const double whole = big_endian_i32(bytes.subspan(1, 4));
        // After 255 the four bytes are 16.16 fixed point: 00 01 80 00 is 98304, and divided by
        // 65536 that is 1.5.
        return CffNumber{first == 29 ? whole : whole / 65536.0, 5};
    }
    return std::nullopt;
}

// Reads a two-byte count, the offset size, count + 1 offsets and then the data, and takes each
// entry as a subspan of `bytes`. With count 2, offset size 1 and offsets 1 3 6 at position 0,
// data_base is 5, the entries are bytes 6 to 7 and 8 to 10, and next_offset is 11. One bad offset
// rejects the whole INDEX.
std::optional<CffIndex> cff_index(CffBytes bytes, std::size_t offset)
{
    const auto count = read_u16(bytes, offset);
    if (!count) {
        return std::nullopt;
    }
    if (*count == 0) {
        // An empty INDEX is the count alone, with neither offset size nor offsets, so the next
        // structure starts two bytes on.
        return CffIndex{{}, offset + 2};
    }
    const auto offset_size = read_u8(bytes, offset + 2);
    if (!offset_size || *offset_size < 1 || *offset_size > 4) {
        return std::nullopt;
    }
    // The offset array must fit before anything is kept for the entries.
    const std::size_t offsets_start = offset + 3;
    const std::size_t offsets_length = (std::size_t{*count} + 1) * *offset_size;
    // The first test keeps the subtraction in the second from wrapping around.
    if (offsets_start > bytes.size() || bytes.size() - offsets_start < offsets_length) {
        return std::nullopt;
    }
    // Offsets count from the byte before the data, so offset 1 is the first data byte. The check
    // above leaves data_base below bytes.size(), which the subtraction in the loop relies on.
    const std::size_t data_base = offsets_start + offsets_length - 1;
    const auto offset_at = [&](std::size_t index) {
        return static_cast<std::size_t>(*read_big_endian(bytes, offsets_start + index * *offset_size, *offset_size));
    };
    CffIndex index;
    index.entries.reserve(*count);
    std::size_t start = offset_at(0);
    // Offset 0 would point at the last byte of the offset array.
    if (start < 1) {
        return std::nullopt;
    }
    for (std::size_t entry = 0; entry < *count; ++entry) {
        const std::size_t end = offset_at(entry + 1);
        // Offsets may repeat, which gives an empty entry, but must not fall. Testing `end` is
        // enough, because `start` is either the previous `end` or no greater than this one.
        if (end < start || end > bytes.size() - data_base) {
            return std::nullopt;
        }
        index.entries.push_back(bytes.subspan(data_base + start, end - start));
        start = end;
    }
    index.next_offset = data_base + start;
    return index;
}

// Operands come before their operator, so numbers are gathered until an operator byte files them
// under its key: 8c 0f gives key 15 with the single operand 1. A repeated operator replaces the
// earlier entry, operands with no operator after them are dropped, and a reading that stops early
// still returns the entries found so far.
CffDict cff_dict(CffBytes bytes)
{
    CffDict dict;
    std::vector<double> operands;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::uint8_t first = bytes[position];
        const auto rest = bytes.subspan(position);
        const auto number = first == real_number_prefix ? cff_real_number(rest) : cff_number(rest);
        if (number) {
            operands.push_back(number->value);
            position += number->length;
            continue;
        }
        if (first == real_number_prefix) {
            break;  // a malformed real number ends the reading; its operands are dropped
        }
        std::uint16_t key = first;
        if (first == escape_operator) {
            if (position + 1 >= bytes.size()) {
                break;
            }
            key = static_cast<std::uint16_t>(1200 + bytes[position + 1]);
            ++position;
        }
        ++position;
        dict[key] = std::move(operands);
        // A moved-from vector has unspecified contents, so it is emptied before the next operands
        // go in.
        operands.clear();
    }
    return dict;
}

std::optional<std::size_t> cff_dict_offset(const CffDict& dict, std::uint16_t key)
{
    const auto found = dict.find(key);
    if (found == dict.end() || found->second.empty()) {
        return std::nullopt;
    }
    const double value = std::trunc(found->second.front());
    // Written as a negated range test so that a NaN fails it as well. Anything that passes can be
    // converted to an integer: 12.9 has become 12, while -1 is refused.
    if (!(value >= 0 && value <= 4294967295.0)) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

std::optional<std::uint8_t> cff_fd_select(CffBytes bytes, std::size_t offset, std::uint16_t glyph)
{
    const auto format = read_u8(bytes, offset);
    if (format == 0) {
        return read_u8(bytes, offset + 1 + std::size_t{glyph});
    }
    if (format != 3) {
        return std::nullopt;
    }
    const auto range_count = read_u16(bytes, offset + 1);
    if (!range_count) {
        return std::nullopt;
    }
    std::optional<std::uint8_t> fd;
    // Format 3 lists ranges by their first glyph, and the last range that starts at or before the
    // glyph decides. With ranges starting at 0 for FD 2 and at 10 for FD 5, glyph 9 gets 2 and
    // glyph 10 gets 5. The early stop relies on rising first glyphs.
    for (std::size_t range = 0; range < *range_count; ++range) {
        const std::size_t record = offset + 3 + 3 * range;
        const auto first_glyph = read_u16(bytes, record);
        const auto range_fd = read_u8(bytes, record + 2);
        if (!first_glyph || !range_fd) {
            return std::nullopt;
        }
        if (*first_glyph > glyph) {
            break;
        }
        fd = range_fd;
    }
    return fd;
}

// Gives for each glyph what cff_fd_select would return, without scanning the ranges anew each
// time. Keep the two in step: a change to how one treats a short record or a glyph before the
// first range must be made in the other.
std::vector<std::optional<std::uint8_t>> cff_fd_select_table(CffBytes bytes, std::size_t offset,
                                                             std::size_t glyph_count)
{
    // Glyph ids have 16 bits, so the cap also bounds the memory an oversized count could claim.
    glyph_count = std::min<std::size_t>(glyph_count, 65536);
    std::vector<std::optional<std::uint8_t>> table(glyph_count);
    const auto format = read_u8(bytes, offset);
    if (format == 0) {
        for (std::size_t glyph = 0; glyph < glyph_count; ++glyph) {
            table[glyph] = read_u8(bytes, offset + 1 + glyph);
        }
        return table;
    }
    const auto range_count = format == 3 ? read_u16(bytes, offset + 1) : std::nullopt;
    if (!range_count) {
        return table;
    }
    // Glyphs rise while the range that decides them only moves forward: one sweep over both.
    std::size_t range = 0;
    for (std::size_t glyph = 0; glyph < glyph_count; ++glyph) {
        bool unreadable = false;
        while (range < *range_count) {
            const std::size_t record = offset + 3 + 3 * range;
            const auto first_glyph = read_u16(bytes, record);
            if (!first_glyph || !read_u8(bytes, record + 2)) {
                unreadable = true;
                break;
            }
            if (*first_glyph > glyph) {
                break;
            }
            ++range;
        }
        if (!unreadable && range > 0) {
            // `range` counts the ranges already begun, so the deciding one is range - 1. With
            // ranges starting at 0 and 10, glyph 10 brings `range` to 2 and record 1 is read.
            table[glyph] = read_u8(bytes, offset + 3 + 3 * (range - 1) + 2);
        }
    }
    return table;
}

// Finds the width from the number of leading operands alone, without running the program. With a
// nominal width of 500, the operands 50 100 before hmoveto give 550, while 100 alone gives the
// default width.
std::optional<double> cff_charstring_width(CffBytes charstring, double nominal_width, double default_width)
{
    const auto leading = leading_charstring_operands(charstring);
    if (!leading) {
        return std::nullopt;
    }
    const std::size_t count = leading->count;
    bool has_width = false;
    if (leading->operator_byte == endchar_operator) {
        has_width = count == 1;
    } else if (leading->operator_byte == hmoveto_operator || leading->operator_byte == vmoveto_operator) {
        // These moves take one operand, so a width makes two.
        has_width = count % 2 == 0 && count > 0;
    } else {
        has_width = count % 2 == 1;
    }
    return has_width ? nominal_width + leading->first : default_width;
}

}  // namespace tessik::font_embedding
