#pragma once

// The operators of content streams as the executor tells them apart.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tessik::content_support {

// What the executor does with an operator. Operators defined by PDF 1.4 that need no action are
// Ignored; anything else is Undefined (and is still dispatched, to nothing).
enum class ContentOperator : std::uint8_t {
    Undefined,
    Ignored,
    Save,                // q
    Restore,             // Q
    StrokeGray,          // G
    FillGray,            // g
    StrokeRgb,           // RG
    FillRgb,             // rg
    StrokeCmyk,          // K
    FillCmyk,            // k
    StrokeColorSpace,    // CS
    FillColorSpace,      // cs
    StrokeColorPattern,  // SCN
    FillColorPattern,    // scn
    RenderingIntent,     // ri
    GraphicsState,       // gs
    Font,                // Tf
    RenderingMode,       // Tr
    ShowText,            // Tj TJ ' "
    PaintXObject,        // Do
    Shading,             // sh
    InlineImage,         // BI
    Stroke,              // S s
    Fill,                // f F f*
    FillStroke,          // B b B* b*
    BeginMarked,         // BMC
    BeginMarkedProperties,  // BDC
    MarkedPoint,         // DP
    EndMarked,           // EMC
};

namespace operator_tables {

using enum ContentOperator;

// The 73 operators of PDF 1.4, sorted by their bytes.
inline constexpr std::array<std::pair<std::string_view, ContentOperator>, 73> operators = {{
    {"\"", ShowText},  {"'", ShowText},        {"B", FillStroke},      {"B*", FillStroke},
    {"BDC", BeginMarkedProperties},            {"BI", InlineImage},    {"BMC", BeginMarked},
    {"BT", Ignored},   {"BX", Ignored},        {"CS", StrokeColorSpace}, {"DP", MarkedPoint},
    {"Do", PaintXObject},                      {"EI", Ignored},        {"EMC", EndMarked},
    {"ET", Ignored},   {"EX", Ignored},        {"F", Fill},            {"G", StrokeGray},
    {"ID", Ignored},   {"J", Ignored},         {"K", StrokeCmyk},      {"M", Ignored},
    {"MP", Ignored},   {"Q", Restore},         {"RG", StrokeRgb},      {"S", Stroke},
    {"SC", Ignored},   {"SCN", StrokeColorPattern},                    {"T*", Ignored},
    {"TD", Ignored},   {"TJ", ShowText},       {"TL", Ignored},        {"Tc", Ignored},
    {"Td", Ignored},   {"Tf", Font},           {"Tj", ShowText},       {"Tm", Ignored},
    {"Tr", RenderingMode},                     {"Ts", Ignored},        {"Tw", Ignored},
    {"Tz", Ignored},   {"W", Ignored},         {"W*", Ignored},        {"b", FillStroke},
    {"b*", FillStroke}, {"c", Ignored},        {"cm", Ignored},        {"cs", FillColorSpace},
    {"d", Ignored},    {"d0", Ignored},        {"d1", Ignored},        {"f", Fill},
    {"f*", Fill},      {"g", FillGray},        {"gs", GraphicsState},  {"h", Ignored},
    {"i", Ignored},    {"j", Ignored},         {"k", FillCmyk},        {"l", Ignored},
    {"m", Ignored},    {"n", Ignored},         {"q", Save},            {"re", Ignored},
    {"rg", FillRgb},   {"ri", RenderingIntent}, {"s", Stroke},         {"sc", Ignored},
    {"scn", FillColorPattern},                 {"sh", Shading},        {"v", Ignored},
    {"w", Ignored},    {"y", Ignored},
}};

// An operator of up to three bytes as one number, its bytes and then its length: no operator of
// PDF 1.4 is longer, and comparing numbers is much cheaper than comparing texts on every operation.
constexpr std::uint32_t packed(std::string_view text)
{
    auto key = static_cast<std::uint32_t>(text.size()) << 24;
    for (std::size_t index = 0; index < text.size(); ++index) {
        key |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[index])) << (8 * index);
    }
    return key;
}

constexpr std::size_t longest_operator = 3;

// An open-addressed table of the packed operators: a multiplicative hash picks the first slot
// and collisions take the next free one. A quarter full, so a lookup nearly always ends at the
// first or second slot, which matters because every operation of every stream is looked up.
constexpr std::size_t table_bits = 8;
constexpr std::size_t table_size = std::size_t{1} << table_bits;

constexpr std::size_t slot_of(std::uint32_t key)
{
    return static_cast<std::size_t>((key * 0x9E3779B1U) >> (32 - table_bits));
}

struct Slot {
    std::uint32_t key = 0;  // 0 is no operator: every packed key holds its nonzero length
    ContentOperator meaning = Undefined;
};

inline constexpr auto operator_table = [] {
    std::array<Slot, table_size> table{};
    for (const auto& [text, meaning] : operators) {
        std::size_t slot = slot_of(packed(text));
        while (table[slot].key != 0) {
            slot = (slot + 1) % table_size;
        }
        table[slot] = Slot{packed(text), meaning};
    }
    return table;
}();

constexpr ContentOperator lookup(std::uint32_t key)
{
    for (std::size_t slot = slot_of(key);; slot = (slot + 1) % table_size) {
        const Slot& candidate = operator_table[slot];
        if (candidate.key == key) {
            return candidate.meaning;
        }
        if (candidate.key == 0) {
            return Undefined;
        }
    }
}

// Operators of one and two bytes, most of every stream, are read straight from tables: one byte
// indexes the first, two printable bytes the second. Three bytes take the hashed table.
inline constexpr auto one_byte_operators = [] {
    std::array<ContentOperator, 256> table{};
    for (const auto& [text, meaning] : operators) {
        if (text.size() == 1) {
            table[static_cast<unsigned char>(text[0])] = meaning;
        }
    }
    return table;
}();

constexpr unsigned first_printable = 0x20;
constexpr unsigned printable_bytes = 0x60;

constexpr std::size_t two_byte_slot(unsigned first, unsigned second)
{
    return (first - first_printable) * printable_bytes + (second - first_printable);
}

inline constexpr auto two_byte_operators = [] {
    std::array<ContentOperator, printable_bytes * printable_bytes> table{};
    for (const auto& [text, meaning] : operators) {
        if (text.size() == 2) {
            table[two_byte_slot(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]))] = meaning;
        }
    }
    return table;
}();

// By length, the commonest first: a test per length costs less than a jump through a table.
constexpr ContentOperator find_operator(std::string_view text)
{
    if (text.size() == 1) {
        return one_byte_operators[static_cast<unsigned char>(text[0])];
    }
    if (text.size() == 2) {
        const unsigned first = static_cast<unsigned char>(text[0]);
        const unsigned second = static_cast<unsigned char>(text[1]);
        const bool printable = first - first_printable < printable_bytes && second - first_printable < printable_bytes;
        return printable ? two_byte_operators[two_byte_slot(first, second)] : Undefined;
    }
    return text.size() == longest_operator ? lookup(packed(text)) : Undefined;
}

}  // namespace operator_tables

// The operator's meaning; exact and case-sensitive. Inline: every operation of every stream is
// looked up.
constexpr ContentOperator content_operator(std::string_view text) { return operator_tables::find_operator(text); }

}  // namespace tessik::content_support
