#include "content_operators.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace tessik::content_support {
namespace {

using enum ContentOperator;

// The 73 operators of PDF 1.4, sorted by their bytes for a binary search.
constexpr std::array<std::pair<std::string_view, ContentOperator>, 73> operators = {{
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

static_assert(std::ranges::is_sorted(operators, {}, &std::pair<std::string_view, ContentOperator>::first));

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

constexpr auto packed_operators = [] {
    std::array<std::pair<std::uint32_t, ContentOperator>, operators.size()> table{};
    for (std::size_t index = 0; index < operators.size(); ++index) {
        table[index] = {packed(operators[index].first), operators[index].second};
    }
    std::ranges::sort(table, {}, &std::pair<std::uint32_t, ContentOperator>::first);
    return table;
}();

}  // namespace

ContentOperator content_operator(std::string_view text)
{
    if (text.size() > longest_operator) {
        return Undefined;
    }
    const std::uint32_t key = packed(text);
    const auto found =
        std::ranges::lower_bound(packed_operators, key, {}, &std::pair<std::uint32_t, ContentOperator>::first);
    return found != packed_operators.end() && found->first == key ? found->second : Undefined;
}

}  // namespace tessik::content_support
