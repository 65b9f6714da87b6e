/*
 * Runs the font inspection over small documents built in memory and compares the findings it
 * returns. A test typically loads its objects, describes how a page used the fonts, runs the
 * inspection and reads the lists of the summary. The cases cover embedding and visibility, the way
 * from composite fonts to their descendants, the order of findings, and the rules for font
 * dictionaries and font file subtypes. The last tests call the scanner's helper functions
 * directly.
 */
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/fonts/scanner.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "font_documents.hpp"
#include "font_program_builders.hpp"
#include "font_uses.hpp"

namespace tessik::font_embedding {
namespace {

using content_support::ContentExecutionSummary;
using font_test::StreamObject;
using font_test::descriptions;
using font_test::indirect_use;
using font_test::inspect_uses;
using font_test::text;
using report::RuleFailure;

// The direct font /F of page 1's resources, drawn.
font_test::TestUse direct_use(const pdf::Object& font)
{
    // A direct font has no object number, so its findings carry the description alone. Key and
    // description are the same on each call, so findings for two such fonts in one test could not
    // be told apart.
    font_test::TestUse use;
    use.key = ResourceKey::direct(0);
    use.object = font;
    use.description = text("direct font /F in page 1");
    use.drawn.push_back("x");
    use.add_run("x");
    return use;
}

// Complete for a standard 14 font, which needs neither widths nor a character range. What remains
// to be found is the missing font program.
const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

TEST(FontInspection, UnembeddedVisibleFontFails)
{
    const auto document = font_test::load({{3, helvetica}});
    // The second argument of indirect_use is the text rendering mode: 0 paints the glyphs, 3
    // leaves them invisible.
    const auto summary = inspect_uses(document, {indirect_use(3, 0, "Hi")});
    ASSERT_EQ(summary.failures.size(), 1u);
    EXPECT_EQ(summary.failures[0], (RuleFailure{PdfObjectId{3, 0}, "font object 3 0"}));
}

TEST(FontInspection, FontFirstUsedInvisiblyButLaterDrawnFails)
{
    const auto document = font_test::load({{3, helvetica}, {4, helvetica}});
    // Font 3: first shown in mode 3, then drawn (its shown bytes hold the drawn text). Font 4:
    // only ever invisible, which PDF/A exempts.
    const auto summary = inspect_uses(document, {indirect_use(3, 3, "drawn"), indirect_use(4, 3)});
    EXPECT_EQ(descriptions(summary.failures), std::vector<std::string>{"font object 3 0"});
}

TEST(FontInspection, NotApplicableInspectsNoFont)
{
    const auto document = font_test::load({{3, helvetica}});
    ContentExecutionSummary content;
    content.fonts = {indirect_use(3, 0, "Hi")};
    content.excessive_graphics_state_nesting.push(RuleFailure{std::nullopt, "page 1 reaches graphics-state nesting depth 29"});
    work_ledger::WorkLedger work(font_test::default_limits);
    // The font would fail if it were inspected, as the test of the unembedded font shows. The
    // nesting finding comes from the content summary and must still be passed on unchanged.
    const auto summary = inspect(document, content, work, model::InspectionNeed::NotApplicable);
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->failures.empty());
    EXPECT_EQ(summary->excessive_graphics_state_nesting, content.excessive_graphics_state_nesting);
}

TEST(FontInspection, Type0AndType3AreNotListedButTheirUnembeddedDescendantIs)
{
    const auto document = font_test::load({
        {3, "<< /Type /Font /Subtype /Type3 /FirstChar 0 /LastChar 0 /Widths [0] >>"},
        {5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>"},
    });
    const auto summary = inspect_uses(document, {indirect_use(5, 0, "ab"), indirect_use(3, 0, "c")});
    // Neither used font is reported itself. The finding names object 6, which no use mentions and
    // which is reached only through /DescendantFonts of object 5.
    EXPECT_EQ(summary.failures, (std::vector<RuleFailure>{{PdfObjectId{6, 0}, "descendant font object 6 0"}}));
}

TEST(FontInspection, InvisibleType0GivesAnInvisibleDescendant)
{
    const auto document = font_test::load({
        {5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [6 0 R] >>"},
        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>"},
    });
    // The descendant has no font program here either. It escapes the finding because it takes over
    // the invisible use of its parent.
    EXPECT_TRUE(inspect_uses(document, {indirect_use(5, 3)}).failures.empty());
}

TEST(FontInspection, FailuresComeInResourceKeyOrder)
{
    const auto document = font_test::load({{12, helvetica}, {20, "<< /F " + helvetica + " >>"}});
    const auto direct = direct_use(*font_test::dictionary(document, 20).find("F"));
    // The direct font is passed first but reported last, so the order follows the resource key and
    // not the order of use. It also differs from sort_and_dedupe_findings, which puts findings
    // without an object first.
    const auto summary = inspect_uses(document, {direct, indirect_use(12, 0, "y")});
    EXPECT_EQ(summary.failures,
              (std::vector<RuleFailure>{{PdfObjectId{12, 0}, "font object 12 0"}, {std::nullopt, "direct font /F in page 1"}}));
}

TEST(FontInspection, FontsWithoutAnAcceptedSubtypeAreLeftOut)
{
    // Object 3 has an unaccepted subtype, 4 has none, and the #FF escape in 5 puts a byte outside
    // ASCII into the name. Object 6 is a stream although its entries look like a font, and object
    // 9, used below, does not exist. None of them may produce a finding or stop the inspection.
    const auto document = font_test::load({
        {3, "<< /Type /Font /Subtype /OpenType /BaseFont /X >>"},
        {4, "<< /Type /Font /BaseFont /X >>"},
        {5, "<< /Type /Font /Subtype /Type#FF1 /BaseFont /X >>"},
    }, {StreamObject{6, "/Type /Font /Subtype /Type1", ""}});
    const auto summary = inspect_uses(document, {indirect_use(3, 0, "a"), indirect_use(4, 0, "a"),
                                                 indirect_use(5, 0, "a"), indirect_use(6, 0, "a"), indirect_use(9, 0, "a")});
    EXPECT_TRUE(summary.failures.empty());
    EXPECT_TRUE(summary.invalid_types.empty());
}

TEST(FontInspection, EmbeddedProgramPassesAndAFontDecodeLimitEndsTheInspection)
{
    const font_fixtures::Bytes sfnt = font_fixtures::build_sfnt({{"maxp", font_fixtures::maxp_table(3)}});
    // /FontFile points to a string and not to a stream, so it must not keep the valid program
    // under /FontFile2 from being found.
    const auto document = font_test::load(
        {{3, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 32 /Widths [500] /FontDescriptor 4 0 R >>"},
         {4, "<< /Type /FontDescriptor /FontFile 7 0 R /FontFile2 5 0 R >>"},
         {7, "(not a stream)"}},
        {StreamObject{5, "", std::string(sfnt.begin(), sfnt.end()), true}});
    EXPECT_TRUE(inspect_uses(document, {indirect_use(3, 0, "a")}).failures.empty());

    ContentExecutionSummary content;
    content.fonts = {indirect_use(3, 0, "a")};
    auto limits = font_test::default_limits;
    // The sfnt header alone takes 12 bytes, so any such program exceeds a limit of 8. The
    // inspection then has to return an error that carries the limit, not a finding about a font
    // that is not embedded.
    limits.max_decoded_stream_size = 8;
    work_ledger::WorkLedger work(limits);
    const auto limited = inspect(document, content, work, model::InspectionNeed::Required);
    ASSERT_FALSE(limited.has_value());
    EXPECT_EQ(limited.error(), PdfError(error::FontDecodeLimit{8}));
}

TEST(FontInspection, LongType0ChainIsFollowedWithoutRecursion)
{
    constexpr std::uint32_t chain = 100000;
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    // Objects 1 to 99999 are Type0 fonts that each name the next object, and object 100000 ends
    // the chain. One nested call per link could exhaust the stack at this length. Only the last
    // font is reported, since the links themselves are never listed.
    for (std::uint32_t number = 1; number < chain; ++number) {
        objects.emplace_back(number, "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [" +
                                         std::to_string(number + 1) + " 0 R] >>");
    }
    objects.emplace_back(chain, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X >>");
    const auto document = font_test::load(objects);
    const auto summary = inspect_uses(document, {indirect_use(1, 0, "a")});
    EXPECT_EQ(summary.failures,
              (std::vector<RuleFailure>{{PdfObjectId{chain, 0}, "descendant font object " + std::to_string(chain) + " 0"}}));
}

TEST(FontInspection, SelfReferencingAndDirectDescendants)
{
    // Object 5 names itself as its descendant, so the walk has to notice a font it has already met
    // or it would not end. The descendant in object 20 has no number of its own and is described
    // through its parent.
    const auto document = font_test::load({
        {5, "<< /Type /Font /Subtype /Type0 /DescendantFonts [5 0 R] >>"},
        {20, "<< /F << /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [<< /Subtype /CIDFontType2 >>] >> >>"},
    });
    const auto direct = direct_use(*font_test::dictionary(document, 20).find("F"));
    const auto summary = inspect_uses(document, {indirect_use(5, 0, "a"), direct});
    // The self-referencing font only finds itself; the direct descendant has its own findings.
    EXPECT_EQ(descriptions(summary.failures), std::vector<std::string>{"direct descendant font of direct font /F in page 1"});
    EXPECT_EQ(descriptions(summary.invalid_base_fonts),
              (std::vector<std::string>{"font object 5 0 has a missing or invalid /BaseFont",
                                        "direct descendant font of direct font /F in page 1 has a missing or invalid /BaseFont"}));
}

TEST(FontScanner, SharedDescendantIsInspectedOnceAndTakesAnyVisibleUse)
{
    const auto document = font_test::load({
        {5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [7 0 R] >>"},
        {6, "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [7 0 R] >>"},
        {7, "<< /Subtype /CIDFontType2 /BaseFont /X >>"},
    });
    // The invisible use comes first, so a result fixed at the first visit would miss the later
    // visible one. Object 7 is reached twice and must still give one finding for /Type and one for
    // embedding.
    const auto summary = inspect_uses(document, {indirect_use(5, 3), indirect_use(6, 0, "a")});
    EXPECT_EQ(descriptions(summary.invalid_types),
              std::vector<std::string>{"descendant font object 7 0 has a missing or invalid /Type instead of /Font"});
    EXPECT_EQ(descriptions(summary.failures), std::vector<std::string>{"descendant font object 7 0"});
}

// The font text is what follows /Type /Font in the dictionary. Each list holds the expected
// findings of one rule without the leading "font object 3 0", and an empty list means that the
// rule must stay silent.
struct DictionaryCase {
    const char* name;
    std::string font;
    std::vector<std::string> first_chars, last_chars, widths, base_fonts;
};

TEST(FontDictionaryRules, WidthsAndBaseFont)
{
    const std::string widths_detail = "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1";
    // The size wanted is /LastChar - /FirstChar + 1. Codes 32 to 126 need 95 widths and 33 to 126
    // need 94; 32 to 31 needs 0, which an empty array meets; 32 to 10 gives -21, which no array
    // can meet. The two cases with huge values overflow in the subtraction and in the + 1, and
    // must end as a size mismatch. A real such as 32.0 is not accepted as /FirstChar, so the
    // widths cannot be confirmed either.
    const std::vector<DictionaryCase> cases = {
        {"standard 14 needs no widths", "/Subtype /Type1 /BaseFont /Helvetica", {}, {}, {}, {}},
        {"subset of a standard font needs them", "/Subtype /Type1 /BaseFont /ABCDEF+Helvetica",
         {"has a missing or invalid /FirstChar"}, {"has a missing or invalid /LastChar"}, {widths_detail}, {}},
        {"no base font and no widths", "/Subtype /Type1", {"has a missing or invalid /FirstChar"},
         {"has a missing or invalid /LastChar"}, {widths_detail}, {"has a missing or invalid /BaseFont"}},
        {"Type 3 needs no base font", "/Subtype /Type3 /FirstChar 0 /LastChar 1 /Widths [1 2]", {}, {}, {}, {}},
        {"TrueType needs a base font", "/Subtype /TrueType /FirstChar 0 /LastChar 0 /Widths [1]", {}, {}, {},
         {"has a missing or invalid /BaseFont"}},
        {"95 widths", "/Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 126 /Widths 9 0 R", {}, {}, {}, {}},
        {"one width for 94 codes", "/Subtype /TrueType /BaseFont /X /FirstChar 33 /LastChar 126 /Widths [1]", {}, {}, {widths_detail}, {}},
        {"real FirstChar", "/Subtype /TrueType /BaseFont /X /FirstChar 32.0 /LastChar 32 /Widths [1]",
         {"has a missing or invalid /FirstChar"}, {}, {widths_detail}, {}},
        {"empty range", "/Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 31 /Widths []", {}, {}, {}, {}},
        {"negative range", "/Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 10 /Widths []", {}, {}, {widths_detail}, {}},
        {"overflowing range", "/Subtype /TrueType /BaseFont /X /FirstChar -9223372036854775807 /LastChar 9223372036854775807 /Widths []",
         {}, {}, {widths_detail}, {}},
        {"overflowing count", "/Subtype /TrueType /BaseFont /X /FirstChar 0 /LastChar 9223372036854775807 /Widths []",
         {}, {}, {widths_detail}, {}},
        {"CIDFont needs no widths", "/Subtype /CIDFontType2 /BaseFont /X", {}, {}, {}, {}},
    };
    // Becomes object 9 in each document. Only the case with 95 widths refers to it, which also
    // shows that /Widths may be an indirect reference.
    std::string ninety_five = "[";
    for (int index = 0; index < 95; ++index) {
        ninety_five += " 500";
    }
    ninety_five += "]";
    for (const DictionaryCase& item : cases) {
        const auto document = font_test::load({{3, "<< /Type /Font " + item.font + " >>"}, {9, ninety_five}});
        const auto summary = inspect_uses(document, {indirect_use(3, 0, "a")});
        const auto prefixed = [](const std::vector<std::string>& details) {
            std::vector<std::string> texts;
            for (const std::string& detail : details) {
                texts.push_back("font object 3 0 " + detail);
            }
            return texts;
        };
        EXPECT_EQ(descriptions(summary.invalid_first_chars), prefixed(item.first_chars)) << item.name;
        EXPECT_EQ(descriptions(summary.invalid_last_chars), prefixed(item.last_chars)) << item.name;
        EXPECT_EQ(descriptions(summary.invalid_widths), prefixed(item.widths)) << item.name;
        EXPECT_EQ(descriptions(summary.invalid_base_fonts), prefixed(item.base_fonts)) << item.name;
        // The /Type entry is correct in each case, so a finding here would come from a rule that
        // mixes up its lists.
        EXPECT_TRUE(summary.invalid_types.empty()) << item.name;
    }
}

TEST(FontDictionaryRules, TypeAndFontFileSubtypes)
{
    // One inspection fills separate lists for PDF/A-1 and for PDF/A-2 on, so a single run is
    // checked against both expected counts.
    struct FileCase {
        const char* name;
        std::string type;
        std::string file_entries;
        std::size_t pdfa1_findings, pdfa2_findings;
        bool type_finding;
    };
    // OpenType counts against PDF/A-1 only, while an unknown name counts against both. A font file
    // without /Subtype is no finding; that case instead gives the font itself a wrong /Type.
    const std::vector<FileCase> cases = {
        {"OpenType is for PDF/A-2 on", "/Font", "/Subtype /OpenType", 1, 0, false},
        {"Type1C", "/Font", "/Subtype /Type1C", 0, 0, false},
        {"CIDFontType0C", "/Font", "/Subtype /CIDFontType0C", 0, 0, false},
        {"unknown subtype", "/Font", "/Subtype /Foo", 1, 1, false},
        {"no subtype", "/FontDescriptor", "", 0, 0, true},
    };
    for (const FileCase& item : cases) {
        const auto document = font_test::load(
            {{3, "<< /Type " + item.type + " /Subtype /CIDFontType0 /BaseFont /X /FontDescriptor 4 0 R >>"},
             {4, "<< /Type /FontDescriptor /FontFile2 5 0 R >>"}},
            {StreamObject{5, item.file_entries, "data"}});
        const auto summary = inspect_uses(document, {indirect_use(3, 0, "a")});
        EXPECT_EQ(summary.invalid_font_file_subtypes.size(), item.pdfa1_findings) << item.name;
        EXPECT_EQ(summary.invalid_font_file_subtypes_pdfa2.size(), item.pdfa2_findings) << item.name;
        EXPECT_EQ(summary.invalid_types.size(), item.type_finding ? 1u : 0u) << item.name;
        if (item.pdfa2_findings == 1) {
            EXPECT_EQ(summary.invalid_font_file_subtypes_pdfa2[0].description,
                      "font object 3 0 uses unsupported embedded font subtype /Foo");
        }
    }
}

TEST(FontScannerHelpers, SubsetAndStandardNames)
{
    EXPECT_TRUE(is_subset_font_name("ABCDEF+Helvetica"));
    // The prefix is six capital letters and a plus sign, and nothing has to follow it. Five
    // letters, small letters or a missing plus sign do not qualify.
    EXPECT_TRUE(is_subset_font_name("ABCDEF+"));
    EXPECT_FALSE(is_subset_font_name("ABCDE+X"));
    EXPECT_FALSE(is_subset_font_name("abcdef+X"));
    EXPECT_FALSE(is_subset_font_name("ABCDEFG"));
    EXPECT_TRUE(is_standard_14_font("ZapfDingbats"));
    EXPECT_FALSE(is_standard_14_font("helvetica"));
    // The subset prefix is not removed before the comparison, which is why a subset of Helvetica
    // needs widths in the dictionary cases above.
    EXPECT_FALSE(is_standard_14_font("ABCDEF+Helvetica"));
}

TEST(FontScannerHelpers, MarkedContentIdsFromDeeplyNestedArrays)
{
    // Each of the 200 arrays starts with the number 1 and then holds the next array; the innermost
    // one goes on with an /MCID dictionary and the number 2. In document order that gives 200 ones
    // at positions 0 to 199, then 7 and 2, so 202 ids. The outer dictionary only serves to fetch
    // the array through /A.
    std::string nested = "<< /A ";
    for (int depth = 0; depth < 200; ++depth) {
        nested += "[1 ";
    }
    nested += "<< /MCID 7 >> 2";
    for (int depth = 0; depth < 200; ++depth) {
        nested += "]";
    }
    nested += " >>";
    const auto document = font_test::load({{3, nested}});
    std::vector<std::int64_t> ids;
    collect_marked_content_ids(*font_test::dictionary(document, 3).find("A"), ids);
    ASSERT_EQ(ids.size(), 202u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[200], 7);
    EXPECT_EQ(ids[201], 2);
}

TEST(FontScannerHelpers, SortAndDedupe)
{
    std::vector<RuleFailure> findings = {
        {PdfObjectId{3, 0}, "b"}, {std::nullopt, "z"}, {PdfObjectId{3, 0}, "a"}, {PdfObjectId{3, 0}, "b"}, {PdfObjectId{2, 1}, "c"},
    };
    // Findings without an object come first, then the object number decides before the text, so 2
    // 1 precedes 3 0. The two equal findings are not neighbours in the input, and they have to be
    // brought together before one can be dropped, leaving four of five.
    sort_and_dedupe_findings(findings);
    EXPECT_EQ(findings, (std::vector<RuleFailure>{{std::nullopt, "z"}, {PdfObjectId{2, 1}, "c"}, {PdfObjectId{3, 0}, "a"},
                                                  {PdfObjectId{3, 0}, "b"}}));
}

}  // namespace
}  // namespace tessik::font_embedding
