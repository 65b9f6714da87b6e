#include <tessik/fixed_ceilings.hpp>
#include <tessik/report_text.hpp>
#include <tessik/utf8.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessik::report_text {
namespace {

struct RepairCase {
    std::string input;
    std::string expected;
};

// Each maximal ill-formed subpart becomes exactly one U+FFFD; valid text passes unchanged.
TEST(ValidUtf8Test, ReplacesEachInvalidSequenceOnce)
{
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<RepairCase> cases = {
        {"plain ASCII", "plain ASCII"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"a\xFFz", "a" + fffd + "z"},                   // never a lead byte
        {"a\x80\x80z", "a" + fffd + fffd + "z"},        // lone continuation bytes, one each
        {"a\xC3z", "a" + fffd + "z"},                   // truncated two-byte sequence
        {"a\xE2\x82z", "a" + fffd + "z"},               // truncated three-byte sequence: one replacement
        {"\xE2\x82", fffd},                             // truncated at the end of the text
        {"\xC0\xAF", fffd + fffd},                      // overlong form
        {"\xE0\x80\xAF", fffd + fffd + fffd},           // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},           // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xF0\x9F\x98", fffd},                         // truncated four-byte sequence
    };
    for (const RepairCase& c : cases) {
        EXPECT_EQ(utf8::to_valid_utf8(c.input), c.expected) << "input bytes: " << c.input;
        EXPECT_EQ(utf8::is_valid(c.input), c.input == c.expected);
    }
}

struct QuotedCase {
    std::string text;
    std::string message_form;
    std::string representation_form;
};

// The fixed escapes, \u{...} for non-printable characters, everything else as written. The
// representation form differs only in also escaping characters that extend a grapheme.
TEST(QuotedFormTest, EscapesAsDocumented)
{
    const std::vector<QuotedCase> cases = {
        {"", R"("")", R"("")"},
        {"plain", R"("plain")", R"("plain")"},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")", R"("say \"hi\" \\ bye")"},
        {std::string("t\tr\rn\nz\0", 8), R"("t\tr\rn\nz\0")", R"("t\tr\rn\nz\0")"},
        {"\x1f\x7f", R"("\u{1f}\u{7f}")", R"("\u{1f}\u{7f}")"},
        {" 1", R"(" 1")", R"(" 1")"},
        {"'single' /slash/", R"("'single' /slash/")", R"("'single' /slash/")"},
        // No-break space, zero-width space (format), line separator, private use.
        {"a\xC2\xA0" "b\xE2\x80\x8B" "c\xE2\x80\xA8" "d\xEE\x80\x80",
         R"("a\u{a0}b\u{200b}c\u{2028}d\u{e000}")", R"("a\u{a0}b\u{200b}c\u{2028}d\u{e000}")"},
        // Letters of any script stand for themselves.
        {"caf\xC3\xA9 \xCE\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xCE\xA9 \xE6\x97\xA5\"",
         "\"caf\xC3\xA9 \xCE\xA9 \xE6\x97\xA5\""},
        // e followed by a combining acute accent.
        {"e\xCC\x81", "\"e\xCC\x81\"", R"("e\u{301}")"},
        // Invalid bytes show as the replacement character.
        {"x\xFFy", "\"x\xEF\xBF\xBDy\"", "\"x\xEF\xBF\xBDy\""},
    };
    for (const QuotedCase& c : cases) {
        EXPECT_EQ(quoted_form(c.text), c.message_form);
        EXPECT_EQ(quoted_form(c.text, QuotedEscapes::NonPrintableOrGraphemeExtend), c.representation_form);
    }
}

TEST(QuotedFormTest, ListAndOptionalForms)
{
    EXPECT_EQ(list_form({}), "[]");
    const std::vector<std::string> parts = {"1", "2\""};
    EXPECT_EQ(list_form(parts), R"(["1", "2\""])");

    EXPECT_EQ(optional_form(std::nullopt), "None");
    EXPECT_EQ(optional_form("b"), R"(Some("b"))");
    EXPECT_EQ(optional_list_form(std::nullopt), "None");
    EXPECT_EQ(optional_list_form(std::vector<std::string>{}), "Some([])");
    EXPECT_EQ(optional_list_form(std::vector<std::string>{"Ann", "Bo"}), R"(Some(["Ann", "Bo"]))");
}

// Document text in a finding: short texts as they are; longer ones cut at a character boundary
// within the ceiling, with the cut marked and the whole length told.
TEST(ExcerptTest, CutsLongTextsAtACharacterBoundaryAndMarksTheCut)
{
    constexpr std::size_t ceiling = fixed_ceilings::quoted_document_text;
    const std::string at_ceiling(ceiling, 'a');
    EXPECT_EQ(excerpt(at_ceiling), at_ceiling);
    EXPECT_EQ(quoted_excerpt("View"), quoted_form("View"));

    const std::string long_name(std::size_t{1} << 20, 'n');
    EXPECT_EQ(excerpt(long_name), std::string(ceiling, 'n') + " [cut: 1048576 bytes in all]");
    EXPECT_EQ(quoted_excerpt(long_name), "\"" + std::string(ceiling, 'n') + "\" [cut: 1048576 bytes in all]");

    // A two-byte character across the ceiling is left out whole.
    const std::string straddling = std::string(ceiling - 1, 'e') + "\xC3\xA9" + "tail";
    EXPECT_EQ(excerpt(straddling), std::string(ceiling - 1, 'e') + cut_mark(straddling.size()));
}

// A name is read as UTF-8 with replacement, and only its start: a short one as it reads, a long
// one cut within the ceiling, with the cut mark counting the name's own bytes.
TEST(ExcerptTest, NamesAreReadWithReplacementAndCut)
{
    constexpr std::size_t ceiling = fixed_ceilings::quoted_document_text;
    EXPECT_EQ(name_excerpt("Fm0"), "Fm0");
    EXPECT_EQ(name_excerpt("a\xFF" "b"), utf8::decode_lossy("a\xFF" "b"));
    EXPECT_EQ(name_excerpt(std::string(ceiling, 'n')), std::string(ceiling, 'n'));

    const std::string long_name(std::size_t{300} << 10, 'F');
    EXPECT_EQ(name_excerpt(long_name), std::string(ceiling, 'F') + cut_mark(long_name.size()));

    // Bytes that are not UTF-8 read as three bytes each: the text is cut at the ceiling, between
    // replacement characters.
    const std::string not_utf8(ceiling, '\xFF');
    const Excerpt cut = name_excerpt(not_utf8);
    EXPECT_EQ(cut.text(), utf8::decode_lossy(not_utf8.substr(0, ceiling / 3)) + cut_mark(ceiling));
}

TEST(ExcerptTest, ListsAreBuiltPieceByPieceAndCutOnce)
{
    constexpr std::size_t ceiling = fixed_ceilings::quoted_document_text;
    ExcerptBuilder short_list(", ");
    EXPECT_TRUE(short_list.empty());
    short_list.append("h1");
    short_list.append("x");
    EXPECT_EQ(std::move(short_list).finish(), "h1, x");

    ExcerptBuilder long_list(", ");
    for (int piece = 0; piece < 100000; ++piece) {
        long_list.append("header");
    }
    const std::string text = std::move(long_list).finish().text();
    EXPECT_EQ(text.size(), ceiling + cut_mark(799998).size());
    EXPECT_TRUE(text.ends_with(cut_mark(799998))) << text.substr(ceiling);

    const std::vector<std::string> values(10000, std::string(2000, 'v'));
    const std::string list = list_form(values).text();
    EXPECT_LT(list.size(), 3 * ceiling);
    EXPECT_TRUE(list.ends_with("... [cut: 10000 items in all]]")) << list.substr(list.size() - 60);
    EXPECT_EQ(list_form(std::vector<std::string>{"a", "b"}), "[\"a\", \"b\"]");
}

}  // namespace
}  // namespace tessik::report_text
