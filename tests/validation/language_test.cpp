/*
 * Runs one table of language tags through three checks, which differ in two points only: the empty
 * tag, and digits after the first part.
 */
#include <tessik/language.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tessik::language {
namespace {

// A tag and the answer expected from each of the three checks, in the order in which the loop
// calls them.
struct TagCase {
    std::string_view tag;
    bool pdfa1;
    bool pdfa23;
    bool pdfua1;
};

TEST(LanguageTagTest, ThreeGrammars)
{
    // All three want letters in the first part and one to eight characters in each part, so
    // "abcdefgh" passes and "abcdefghi" does not. Digits in later parts, as in "de-1996", fail the
    // first check alone, and the empty tag fails the last alone. The tag with a NUL is given its
    // length of 5, or it would end at "en" and pass.
    const std::vector<TagCase> cases = {
        {"", true, true, false},
        {"en", true, true, true},
        {"en-US", true, true, true},
        {"EN-us", true, true, true},
        {"x", true, true, true},
        {"abcdefgh", true, true, true},
        {"abcdefghi", false, false, false},
        {"en-abcdefgh", true, true, true},
        {"en-abcdefghi", false, false, false},
        {"zh-Hant-TW-x-private-a-b", true, true, true},
        {"de-1996", false, true, true},
        {"sl-rozaj-1994", false, true, true},
        {"en-a1b2", false, true, true},
        {"1996-de", false, false, false},
        {"e1-US", false, false, false},
        {"12", false, false, false},
        {"en_US", false, false, false},
        {"en US", false, false, false},
        {" en", false, false, false},
        {"en-", false, false, false},
        {"-en", false, false, false},
        {"-", false, false, false},
        {"en--US", false, false, false},
        {"en.US", false, false, false},
        {"fr-\xC3\xA9t\xC3\xA9", false, false, false},
        {"\xC3\xA9", false, false, false},
        {std::string_view("en\0US", 5), false, false, false},
    };
    for (const TagCase& item : cases) {
        SCOPED_TRACE(std::string(item.tag));
        EXPECT_EQ(is_language_tag(item.tag), item.pdfa1);
        EXPECT_EQ(is_language_tag_pdfa23(item.tag), item.pdfa23);
        EXPECT_EQ(is_language_tag_pdfua1(item.tag), item.pdfua1);
    }
}

}  // namespace
}  // namespace tessik::language
