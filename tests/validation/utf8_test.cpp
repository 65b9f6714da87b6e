#include <tessik/utf8.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessik::utf8 {
namespace {

struct StepCase {
    std::string bytes;
    std::optional<char32_t> code_point;
    std::size_t length;
};

// The first step over each text: a code point and its length, or the length of the maximal
// ill-formed subpart (the longest start of a well-formed sequence, at least one byte).
TEST(Utf8Test, DecodesOneStep)
{
    const std::vector<StepCase> cases = {
        {"A", U'A', 1},
        {std::string(1, '\0'), U'\0', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},         // just below the surrogates
        {"\xEE\x80\x80", 0xE000, 3},         // just above them
        {"\xEF\xBF\xBD", 0xFFFD, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", std::nullopt, 1},           // lone continuation bytes
        {"\xBF\xBF", std::nullopt, 1},
        {"\xC0\xAF", std::nullopt, 1},       // overlong two-byte forms: never a lead byte
        {"\xC1\xBF", std::nullopt, 1},
        {"\xE0\x80\xAF", std::nullopt, 1},   // overlong three-byte forms
        {"\xE0\x9F\xBF", std::nullopt, 1},
        {"\xF0\x8F\xBF\xBF", std::nullopt, 1},  // overlong four-byte form
        {"\xED\xA0\x80", std::nullopt, 1},   // surrogates
        {"\xED\xBF\xBF", std::nullopt, 1},
        {"\xF4\x90\x80\x80", std::nullopt, 1},  // above U+10FFFF
        {"\xF5\x80\x80\x80", std::nullopt, 1},
        {"\xFF", std::nullopt, 1},
        {"\xC3", std::nullopt, 1},           // truncated by the end of the text
        {"\xE2\x82", std::nullopt, 2},
        {"\xF0\x9F\x98", std::nullopt, 3},
        {"\xC3" "A", std::nullopt, 1},       // truncated by a byte that cannot continue
        {"\xE2\x82" "A", std::nullopt, 2},
        {"\xE1\x80\xC0", std::nullopt, 2},
        {"\xF0\x9F\x98" "A", std::nullopt, 3},
        {"\xF4\x8F\xBF\xC0", std::nullopt, 3},
    };
    for (const StepCase& c : cases) {
        const Step step = decode_step(c.bytes, 0);
        EXPECT_EQ(step.code_point, c.code_point) << "bytes: " << testing::PrintToString(c.bytes);
        EXPECT_EQ(step.length, c.length) << "bytes: " << testing::PrintToString(c.bytes);
        EXPECT_EQ(is_valid(c.bytes), c.code_point.has_value() && c.length == c.bytes.size());
    }
}

// Each boundary of the encoded lengths reads back as the code point written.
TEST(Utf8Test, AppendsWhatDecodesBack)
{
    for (const char32_t code_point : {0x0U, 0x7FU, 0x80U, 0x7FFU, 0x800U, 0xD7FFU, 0xE000U, 0xFFFFU, 0x10000U, 0x10FFFFU}) {
        std::string out;
        append(out, code_point);
        const Step step = decode_step(out, 0);
        EXPECT_EQ(step.code_point, code_point);
        EXPECT_EQ(step.length, out.size());
    }
}

// Valid sequences are kept, each maximal ill-formed subpart becomes one U+FFFD, and ASCII runs
// between them (NUL included) are kept whole wherever they lie.
TEST(Utf8Test, DecodesLossily)
{
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"glyph.name_1", "glyph.name_1"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\xFF" "b", "a" + replacement + "b"},
        {"\xFF\xFE", replacement + replacement},
        {"ab\xE2\x82", "ab" + replacement},
        {"\xE2\x82" "A\x80" "B", replacement + "A" + replacement + "B"},
        {"x\xF0\x9F\x98\x80y\xC3", "x\xF0\x9F\x98\x80y" + replacement},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(decode_lossy(bytes), expected) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace tessik::utf8
