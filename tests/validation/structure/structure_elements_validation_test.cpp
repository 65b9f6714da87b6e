/*
 * Checks structure rules end to end, from object text to the rule ids in the validation report.
 * Each fixture is a small map of changed objects, laid over a copy of one shared well-made set,
 * written out as PDF bytes and validated, and the report is cut down to the set of failed rules
 * listed here. Because every document starts from a fresh copy, the cases don't affect each other.
 * Comparisons are of whole sets, so a rule that fails unexpectedly breaks a test just as a missing
 * failure does.
 */
#include <tessik/engine/validation.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_builder.hpp"
#include "test_support.hpp"

// Whole PDF/UA-1 validations of a small tagged document with a heading, a paragraph, a list, a
// table with a header row and a figure: as made, it passes every structure-element rule, and each
// fixture that breaks one rule fails that rule.
namespace tessik::validation {
namespace {

using report::ValidationProfile;

// Works as a filter on the report: a failure whose id is absent here is dropped before the
// comparison. A new fixture therefore needs its rule id in this list, or its expected set can't be
// met.
const std::vector<std::string_view> structure_rules = {
    "PDFUA1-STRUCT-ELEMENT-PARENT-001", "PDFUA1-FORM-CHILDREN-001", "PDFUA1-TOCI-PARENT-001",
    "PDFUA1-TR-PARENT-001", "PDFUA1-LI-PARENT-001", "PDFUA1-LBODY-PARENT-001", "PDFUA1-THEAD-PARENT-001",
    "PDFUA1-TBODY-PARENT-001", "PDFUA1-TFOOT-PARENT-001", "PDFUA1-TH-PARENT-001", "PDFUA1-TD-PARENT-001",
    "PDFUA1-TR-KIDS-001", "PDFUA1-TOC-KIDS-001", "PDFUA1-TOC-CAPTION-001", "PDFUA1-L-CAPTION-001",
    "PDFUA1-L-KIDS-001", "PDFUA1-LI-KIDS-001", "PDFUA1-TABLE-KIDS-001", "PDFUA1-THEAD-KIDS-001",
    "PDFUA1-TBODY-KIDS-001", "PDFUA1-TFOOT-KIDS-001", "PDFUA1-TABLE-CAPTION-COUNT-001",
    "PDFUA1-TABLE-CAPTION-POSITION-001", "PDFUA1-TABLE-THEAD-COUNT-001", "PDFUA1-TABLE-TFOOT-COUNT-001",
    "PDFUA1-TABLE-TFOOT-TBODY-001", "PDFUA1-TABLE-THEAD-TBODY-001", "PDFUA1-TABLE-COLUMN-ROWSPAN-001",
    "PDFUA1-TABLE-ROW-COLUMNSPAN-001", "PDFUA1-TABLE-CELL-INTERSECTION-001", "PDFUA1-TABLE-HEADERS-SCOPE-001",
    "PDFUA1-TABLE-HEADERS-UNDEFINED-001", "PDFUA1-FIGURE-ALTERNATIVE-TEXT-001",
    "PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", "PDFUA1-NOTE-ID-001", "PDFUA1-NOTE-ID-UNIQUE-001",
    "PDFUA1-HEADING-NESTING-001", "PDFUA1-HEADING-CHILD-COUNT-001", "PDFUA1-HEADING-STRUCTURE-001",
    "PDFUA1-ALT-TEXT-LANGUAGE-001", "PDFUA1-LANGUAGE-TAG-001",
};

// The structure elements by object number; a case replaces some of them.
using Elements = std::map<std::uint32_t, std::string>;

// Keys are PDF object numbers; 1 to 5 belong to the fixed objects that tagged_document writes.
// Each element's /P names the element whose /K holds it, so moving one means changing both ends.
// The exception is caption 21, which no /K names: it stays out of the tree until a case lists it.
// The table is two rows of two cells, 16 and 30 above 19 and 31, which the span cases rely on.
const Elements well_made = {
    {6, "<< /S /Document /P 5 0 R /Lang (en-GB) /K [7 0 R 8 0 R 9 0 R 13 0 R 20 0 R] >>"},
    {7, "<< /S /H1 /P 6 0 R /Pg 3 0 R /K 0 >>"},
    {8, "<< /S /P /P 6 0 R >>"},
    {9, "<< /S /L /P 6 0 R /K [10 0 R] >>"},
    {10, "<< /S /LI /P 9 0 R /K [11 0 R 12 0 R] >>"},
    {11, "<< /S /Lbl /P 10 0 R >>"},
    {12, "<< /S /LBody /P 10 0 R >>"},
    {13, "<< /S /Table /P 6 0 R /K [14 0 R 17 0 R] >>"},
    {14, "<< /S /THead /P 13 0 R /K [15 0 R] >>"},
    {15, "<< /S /TR /P 14 0 R /K [16 0 R 30 0 R] >>"},
    {16, "<< /S /TH /P 15 0 R /A << /O /Table /Scope /Column >> >>"},
    {30, "<< /S /TH /P 15 0 R /A << /O /Table /Scope /Column >> >>"},
    {17, "<< /S /TBody /P 13 0 R /K [18 0 R] >>"},
    {18, "<< /S /TR /P 17 0 R /K [19 0 R 31 0 R] >>"},
    {19, "<< /S /TD /P 18 0 R >>"},
    {31, "<< /S /TD /P 18 0 R >>"},
    {20, "<< /S /Figure /P 6 0 R /Alt (A chart of the results) >>"},
    {21, "<< /S /Caption /P 13 0 R >>"},
};

std::string tagged_document(const Elements& changes)
{
    Elements elements = well_made;
    for (const auto& [number, body] : changes) {
        // Assigning through the index both replaces and adds: 8 overwrites the paragraph, while 32
        // to 34, absent from the well-made set, become new objects. An insert would keep the old
        // body and lose the change.
        elements[number] = body;
    }
    test::PdfBuilder builder;
    // The numbers tie the page content to the heading: the page's /StructParents 0 selects key 0
    // in /ParentTree, and entry 0 of that array, for MCID 0, is object 7, whose own /K is 0 on
    // page 3.
    builder.header()
        .object(1, 0,
                "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /ViewerPreferences "
                "<< /DisplayDocTitle true >> /StructTreeRoot 5 0 R /Lang (en-GB) >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /StructParents 0 "
                      "/Resources << >> >>")
        .stream(4, 0, "", "/H1 << /MCID 0 >> BDC BT ET EMC")
        .object(5, 0, "<< /Type /StructTreeRoot /K 6 0 R /ParentTree << /Nums [0 [7 0 R]] >> >>");
    for (const auto& [number, body] : elements) {
        builder.object(number, 0, body);
    }
    // /Size has to stay above the highest object number in use. The cases go up to 34, so there is
    // room up to 39.
    return builder.xref_table("<< /Size 40 /Root 1 0 R /ID [<0011223344556677> <0011223344556677>] >>").build();
}

std::set<std::string, std::less<>> failed_structure_rules(std::string_view pdf)
{
    const auto report = validate_pdf_bytes(
        pdf,
        ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = ValidationProfile::PdfUa1});
    EXPECT_TRUE(report.has_value()) << report.error().message();
    // A set keeps a rule once however many elements break it, so the tests compare which rules
    // fail and not how often.
    std::set<std::string, std::less<>> failed;
    for (const report::ValidationFailure& failure : report->failures) {
        // The validation covers the whole file, so the report can also hold failures about things
        // these small documents leave out, such as catalog metadata. Those are skipped here.
        if (std::ranges::find(structure_rules, failure.rule_id) != structure_rules.end()) {
            failed.insert(failure.rule_id);
        }
    }
    return failed;
}

std::set<std::string, std::less<>> failed_structure_rules(const Elements& changes)
{
    // The temporary string lives until the call returns, so the view passed on stays valid, and
    // the result holds its own storage.
    return failed_structure_rules(tagged_document(changes));
}

using Rules = std::set<std::string, std::less<>>;

// This is the baseline for the broken cases: with no changes nothing fails, so a failure there
// comes from the case's own changes.
TEST(StructureElementsValidationTest, AWellTaggedDocumentPassesEveryStructureElementRule)
{
    EXPECT_EQ(failed_structure_rules(Elements{}), Rules{});
}

// A LibreOffice Writer export with its PDF/UA option (tests/fixtures/real/make_libreoffice_pdfua.sh):
// a heading, a paragraph, a list and a table.
TEST(StructureElementsValidationTest, ALibreOfficeTaggedExportPassesEveryStructureElementRule)
{
    EXPECT_EQ(failed_structure_rules(test::read_fixture("real/libreoffice_pdfua.pdf")), Rules{});
}

TEST(StructureElementsValidationTest, EachBrokenRuleFailsUnderPdfUa1)
{
    struct Case {
        // Must hold at least one entry, since the loop below reads the first one as its label.
        Elements changes;
        // The complete expected set, including side effects: two /H kids in one /Div break the
        // child count, and also the heading structure because object 7 is still an /H1.
        Rules failed;
    };
    // Some expectations show how a rule judges. Cells 19 and 16 listed under list 9 fail the TD
    // and TH parent rules although their /P still names a row, so the holding /K decides. Caption
    // 21 as first and last kid fails the count but not the position, while between 14 and 17 it
    // fails the position. In the intersection case header 30 fills column 2 of rows 1 and 2, and
    // cell 19 fills columns 1 and 2 of row 2, so both claim row 2, column 2.
    const Case cases[] = {
        {{{8, "<< /S /P >>"}}, {"PDFUA1-STRUCT-ELEMENT-PARENT-001"}},
        {{{7, "<< /S /H2 /P 6 0 R >>"}}, {"PDFUA1-HEADING-NESTING-001"}},
        {{{8, "<< /S /H /P 6 0 R >>"}}, {"PDFUA1-HEADING-STRUCTURE-001"}},
        {{{8, "<< /S /Div /P 6 0 R /K [<< /S /H /P 8 0 R >> << /S /H /P 8 0 R >>] >>"}},
         {"PDFUA1-HEADING-CHILD-COUNT-001", "PDFUA1-HEADING-STRUCTURE-001"}},
        {{{20, "<< /S /Figure /P 6 0 R >>"}}, {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"}},
        {{{20, "<< /S /Formula /P 6 0 R >>"}}, {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001"}},
        {{{8, "<< /S /Note /P 6 0 R >>"}}, {"PDFUA1-NOTE-ID-001"}},
        {{{8, "<< /S /Note /P 6 0 R /ID (n) >>"}, {20, "<< /S /Note /P 6 0 R /ID (n) >>"}},
         {"PDFUA1-NOTE-ID-UNIQUE-001"}},
        {{{8, "<< /S /Form /P 6 0 R >>"}}, {"PDFUA1-FORM-CHILDREN-001"}},
        {{{8, "<< /S /TOCI /P 6 0 R >>"}}, {"PDFUA1-TOCI-PARENT-001"}},
        {{{8, "<< /S /TOC /P 6 0 R /K [<< /S /TOCI /P 8 0 R >> << /S /Caption /P 8 0 R >>] >>"}},
         {"PDFUA1-TOC-CAPTION-001"}},
        {{{8, "<< /S /TOC /P 6 0 R /K [<< /S /P /P 8 0 R >>] >>"}}, {"PDFUA1-TOC-KIDS-001"}},
        {{{9, "<< /S /L /P 6 0 R /K [10 0 R 21 0 R] >>"}}, {"PDFUA1-L-CAPTION-001"}},
        {{{9, "<< /S /L /P 6 0 R /K [10 0 R 8 0 R] >>"}}, {"PDFUA1-L-KIDS-001"}},
        {{{10, "<< /S /LI /P 9 0 R /K [11 0 R 12 0 R 8 0 R] >>"}}, {"PDFUA1-LI-KIDS-001"}},
        {{{6, "<< /S /Document /P 5 0 R /Lang (en-GB) /K [7 0 R 33 0 R 34 0 R 9 0 R 13 0 R 20 0 R] >>"},
          {33, "<< /S /LI /P 6 0 R /K [<< /S /Lbl /P 33 0 R >>] >>"},
          {34, "<< /S /LBody /P 6 0 R >>"}},
         {"PDFUA1-LI-PARENT-001", "PDFUA1-LBODY-PARENT-001"}},
        {{{6, "<< /S /Document /P 5 0 R /Lang (en-GB) /K [7 0 R 8 0 R 9 0 R 13 0 R 20 0 R 33 0 R 34 0 R] >>"},
          {33, "<< /S /THead /P 6 0 R >>"},
          {34, "<< /S /TBody /P 6 0 R >>"}},
         {"PDFUA1-THEAD-PARENT-001", "PDFUA1-TBODY-PARENT-001"}},
        {{{6, "<< /S /Document /P 5 0 R /Lang (en-GB) /K [7 0 R 8 0 R 9 0 R 13 0 R 20 0 R 33 0 R] >>"},
          {33, "<< /S /TR /P 6 0 R >>"}},
         {"PDFUA1-TR-PARENT-001"}},
        {{{9, "<< /S /L /P 6 0 R /K [10 0 R 19 0 R 16 0 R] >>"}},
         {"PDFUA1-L-KIDS-001", "PDFUA1-TD-PARENT-001", "PDFUA1-TH-PARENT-001"}},
        {{{18, "<< /S /TR /P 17 0 R /K [19 0 R 8 0 R 31 0 R] >>"}}, {"PDFUA1-TR-KIDS-001"}},
        {{{13, "<< /S /Table /P 6 0 R /K [14 0 R 8 0 R 17 0 R] >>"}}, {"PDFUA1-TABLE-KIDS-001"}},
        {{{14, "<< /S /THead /P 13 0 R /K [15 0 R 8 0 R] >>"}}, {"PDFUA1-THEAD-KIDS-001"}},
        {{{17, "<< /S /TBody /P 13 0 R /K [18 0 R 8 0 R] >>"}}, {"PDFUA1-TBODY-KIDS-001"}},
        {{{13, "<< /S /Table /P 6 0 R /K [14 0 R 21 0 R 17 0 R] >>"}}, {"PDFUA1-TABLE-CAPTION-POSITION-001"}},
        {{{13, "<< /S /Table /P 6 0 R /K [21 0 R 14 0 R 17 0 R 21 0 R] >>"}}, {"PDFUA1-TABLE-CAPTION-COUNT-001"}},
        {{{13, "<< /S /Table /P 6 0 R /K [14 0 R 14 0 R 17 0 R] >>"}}, {"PDFUA1-TABLE-THEAD-COUNT-001"}},
        {{{13, "<< /S /Table /P 6 0 R /K [14 0 R 15 0 R] >>"}},
         {"PDFUA1-TABLE-THEAD-TBODY-001"}},
        // A last row wider than the first: its extra column reaches as low as the others.
        {{{18, "<< /S /TR /P 17 0 R /K [19 0 R 31 0 R 32 0 R] >>"}, {32, "<< /S /TD /P 18 0 R >>"}},
         {"PDFUA1-TABLE-ROW-COLUMNSPAN-001"}},
        // A first row wider than the last: its extra column stops a row short.
        {{{15, "<< /S /TR /P 14 0 R /K [16 0 R 30 0 R 32 0 R] >>"},
          {32, "<< /S /TH /P 15 0 R /A << /O /Table /Scope /Column >> >>"}},
         {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", "PDFUA1-TABLE-COLUMN-ROWSPAN-001"}},
        // A header two rows high, and a data cell below wide enough to run into it.
        {{{30, "<< /S /TH /P 15 0 R /A << /O /Table /Scope /Column /RowSpan 2 >> >>"},
          {18, "<< /S /TR /P 17 0 R /K [19 0 R] >>"},
          {19, "<< /S /TD /P 18 0 R /A << /O /Table /ColSpan 2 >> >>"}},
         {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", "PDFUA1-TABLE-COLUMN-ROWSPAN-001",
          "PDFUA1-TABLE-CELL-INTERSECTION-001"}},
        {{{16, "<< /S /TH /P 15 0 R >>"}}, {"PDFUA1-TABLE-HEADERS-SCOPE-001"}},
        {{{16, "<< /S /TH /P 15 0 R /ID (h) >>"}, {19, "<< /S /TD /P 18 0 R /A << /O /Table /Headers [(x)] >> >>"}},
         {"PDFUA1-TABLE-HEADERS-UNDEFINED-001"}},
        {{{8, "<< /S /P /P 6 0 R /Lang (1x) >>"}}, {"PDFUA1-LANGUAGE-TAG-001"}},
    };
    for (const Case& c : cases) {
        // The map is ordered by number, so the label is the body of the lowest changed object, not
        // the first one written: the case listing 30, 18 and 19 is labelled with row 18.
        const std::string label = c.changes.begin()->second;
        // A mismatch is recorded without leaving the loop, so one run shows every case that
        // differs.
        EXPECT_EQ(failed_structure_rules(c.changes), c.failed) << label;
    }
}

}  // namespace
}  // namespace tessik::validation
