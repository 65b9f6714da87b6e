/*
 * Checks three grammars for language tags, first on bare strings and then on the /Lang entries of
 * dictionaries. The second part builds a small document whose object 1 carries the entry, runs the
 * inspection for each grammar on it and compares the finding, or its absence, with the expected
 * one. Inspection follows references to the value within a depth limit, and what is not a string
 * in the end gives no finding. The last test fixes what a finding says, which identifier it
 * carries and where the depth limit cuts in.
 */
#include <tessik/intake/language.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pdf_builder.hpp"

namespace tessik::language {
namespace {

// A tag and the verdict of each grammar on it. The grammars differ only on some inputs, so a row
// with equal flags shows what they share.
struct TagCase {
    std::string_view tag;
    bool pdfa1;
    bool pdfa23;
    bool pdfua1;
};

TEST(LanguageTagTest, ThreeGrammars)
{
    // The grammars part in two places: the empty tag is refused by the third alone, and digits in
    // a later subtag, as in "de-1996", are refused by the first alone. A first subtag with a digit
    // fails in all three, and so does a subtag of nine characters, while eight are accepted. The
    // last row gives its length of 5 because a plain literal would end at the NUL and leave the
    // valid tag "en".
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

// A document whose object 1 is a dictionary with the given /Lang entry (none when empty),
// and objects 2 and 3 as given.
pdf::Document document_with_lang(std::string_view lang, std::string_view second, std::string_view third)
{
    test::PdfBuilder builder;
    builder.header();
    // Empty text means that no entry is written at all. An entry holding an empty string is asked
    // for with "()", which is not empty here and is judged differently.
    builder.object(1, 0, lang.empty() ? std::string("<< /S /P >>") : "<< /S /P /Lang " + std::string(lang) + " >>");
    builder.object(2, 0, second);
    builder.object(3, 0, third);
    // The table covers the numbers 0 to 3, so a case can use "9 0 R" as a reference to an object
    // that does not exist.
    builder.xref_table("<< /Size 4 >>");
    auto document = pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{});
    // A fatal ASSERT_TRUE cannot stand here, since it returns without a value and this function
    // has a result.
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

// The defaults describe a case with null helper objects and no finding, so each row names only
// what differs from that.
struct LangEntryCase {
    const char* lang;  // the /Lang value as written; empty: no /Lang
    const char* second = "null";
    const char* third = "null";
    bool finding_pdfa1 = false;
    bool finding_pdfa23 = false;
    bool finding_pdfua1 = false;
};

TEST(LanguageTagTest, LangEntriesOfDictionaries)
{
    // A name, a number, an array and null give no finding even where the text inside would be a
    // bad tag, because only strings are judged. References that loop or lead nowhere are likewise
    // no finding, not an error.
    const std::vector<LangEntryCase> cases = {
        {.lang = ""},
        {.lang = "(en-US)"},
        {.lang = "()", .finding_pdfua1 = true},
        {.lang = "(de-1996)", .finding_pdfa1 = true},
        {.lang = "(en_US)", .finding_pdfa1 = true, .finding_pdfa23 = true, .finding_pdfua1 = true},
        {.lang = "null"},
        {.lang = "/en_US"},
        {.lang = "12"},
        {.lang = "[(en_US)]"},
        // Judged by the decoded characters, not by the bytes.
        {.lang = "<FEFF0065006E002D00550053>"},
        {.lang = "<FEFF00640065002D0031003900390036>", .finding_pdfa1 = true},
        {.lang = "<EFBBBF656E2D5553>"},
        {.lang = "(fr-\351t\351)", .finding_pdfa1 = true, .finding_pdfa23 = true, .finding_pdfua1 = true},
        // Held indirectly.
        {.lang = "2 0 R", .second = "(de-1996)", .finding_pdfa1 = true},
        {.lang = "2 0 R", .second = "3 0 R", .third = "()", .finding_pdfua1 = true},
        {.lang = "2 0 R", .second = "2 0 R"},
        {.lang = "2 0 R", .second = "3 0 R", .third = "2 0 R"},
        {.lang = "9 0 R"},
    };
    const auto limits = limits::SafetyLimits::defaults();
    // The identifier of the dictionary's own object. A finding carries it even when the bad string
    // is held in object 2 or 3.
    const PdfObjectId id{1, 0};
    for (const LangEntryCase& item : cases) {
        SCOPED_TRACE(testing::Message() << item.lang << " / " << item.second << " / " << item.third);
        const pdf::Document document = document_with_lang(item.lang, item.second, item.third);
        const auto dictionary = document.find(pdf::ObjectId{1, 0})->as_dictionary();
        ASSERT_TRUE(dictionary);
        // Builds the complete expected result, so that the comparisons below check the identifier
        // and the wording as well as whether there is a finding.
        const auto expected = [&](bool found) {
            return found ? std::optional(RuleFailure{id, "structure element /Lang is not an RFC 1766 language "
                                                         "identifier"})
                         : std::nullopt;
        };
        EXPECT_EQ(inspect_dictionary(document, limits, *dictionary, id, "structure element"),
                  expected(item.finding_pdfa1));
        EXPECT_EQ(inspect_dictionary_pdfa23(document, limits, *dictionary, id, "structure element"),
                  expected(item.finding_pdfa23));
        EXPECT_EQ(inspect_dictionary_pdfua1(document, limits, *dictionary, id, "structure element"),
                  expected(item.finding_pdfua1));
    }
}

// The finding names what the caller says and carries the caller's identifier, or none; a chain
// longer than the depth limit gives no finding rather than an error.
TEST(LanguageTagTest, FindingContextIdentifierAndDepth)
{
    // The value lies two references away, from the entry to object 2 and from there to object 3.
    // Its underscore is refused by all three grammars, so a missing finding below can only come
    // from the depth.
    const pdf::Document document = document_with_lang("2 0 R", "3 0 R", "(x_y)");
    const auto dictionary = document.find(pdf::ObjectId{1, 0})->as_dictionary();
    ASSERT_TRUE(dictionary);
    auto limits = limits::SafetyLimits::defaults();

    EXPECT_EQ(inspect_dictionary_with(document, limits, *dictionary, std::nullopt, "page 3/marked content",
                                      is_language_tag_pdfa23),
              (RuleFailure{std::nullopt, "page 3/marked content /Lang is not an RFC 1766 language identifier"}));
    // The document has no object 7, which shows that the identifier is passed through to the
    // finding and not looked up.
    EXPECT_EQ(inspect_dictionary_with(document, limits, *dictionary, PdfObjectId{7, 2}, "document catalog",
                                      is_language_tag),
              (RuleFailure{PdfObjectId{7, 2}, "document catalog /Lang is not an RFC 1766 language identifier"}));

    // The chain has two references: a limit of 1 ends it before the string is reached, and a limit
    // of 2 just lets it through.
    limits.max_reference_depth = 1;
    EXPECT_EQ(inspect_dictionary(document, limits, *dictionary, std::nullopt, "document catalog"), std::nullopt);
    limits.max_reference_depth = 2;
    EXPECT_TRUE(inspect_dictionary(document, limits, *dictionary, std::nullopt, "document catalog"));
}

}  // namespace
}  // namespace tessik::language
