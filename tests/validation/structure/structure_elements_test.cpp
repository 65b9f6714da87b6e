/*
 * Exercises the rules on the elements of a PDF structure tree: allowed kids and parents, headings,
 * alternative text, notes, forms, languages, type names and table limits. Tests write elements as
 * PDF text, and one helper wraps that text in a catalog and a tree root, resolves the catalog and
 * runs the inspection under a fresh work ledger. Tables of cases pair a tree with a pointer to the
 * summary list it should fill and the expected count. A second helper serves trees that must pass
 * without an error; tests of errors, other demands, limits or counters call the first one
 * directly.
 */
#include <tessik/intake/catalog.hpp>
#include <tessik/structure/structure_elements.hpp>
#include <tessik/structure/structure_tree.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "object_document.hpp"

namespace tessik::document_features {
namespace {

using test::ObjectBodies;
using SummaryList = FindingList StructureTreeSummary::*;
using S = StructureTreeSummary;

// The default demand of the helpers, so a test that names none runs the rules under PDF/UA-1.
const FeatureDemand pdfua1_demand = FeatureDemand::for_profile(report::ValidationProfile::PdfUa1);
// The element checks alone, without the name-tree check PDF/A-1a adds.
constexpr FeatureDemand pdfa1a_demand{FeatureDemand::role_map | FeatureDemand::element_rules |
                                      FeatureDemand::pdfa_element_languages};

// A tree whose root is object 4 with the given /K and further root entries; object 1 is the
// catalog.
PdfResult<StructureTreeSummary> walk_tree(std::string_view kids, ObjectBodies more = {},
                                          std::string_view root_entries = "",
                                          FeatureDemand demand = pdfua1_demand,
                                          const limits::SafetyLimits& limits = limits::SafetyLimits::defaults(),
                                          work_ledger::WorkCounts* counts = nullptr)
{
    // Numbers 1, 2 and 4 belong to this skeleton, so a test's own objects must use others. `more`
    // is taken by value, which lets these be appended without changing the caller's table.
    more.emplace_back(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R >>");
    more.emplace_back(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    more.emplace_back(4, fmt::format("<< /Type /StructTreeRoot {} /K {} >>", root_entries, kids));
    const pdf::Document document = test::load_objects(more);
    const auto catalog = catalog::resolve_catalog(document, limits);
    EXPECT_TRUE(catalog && *catalog);
    work_ledger::WorkLedger work(limits);
    auto summary = inspect_structure_tree(document, (*catalog)->dictionary, work, demand);
    // Copied before the ledger goes out of scope, and also when the inspection failed.
    if (counts != nullptr) {
        *counts = work.counts();
    }
    return summary;
}

// For trees that must be walked without an error. A failure is recorded with the tree's text, and
// an empty summary comes back so that the caller's checks still run; a test that expects an error
// has to call walk_tree.
StructureTreeSummary walked(std::string_view kids, ObjectBodies more = {}, std::string_view root_entries = "")
{
    auto summary = walk_tree(kids, std::move(more), root_entries);
    EXPECT_TRUE(summary.has_value()) << kids;
    return summary.value_or(StructureTreeSummary{});
}

// An element with a parent entry, so that only the rule under test finds something.
std::string element(std::string_view type, std::string_view rest = "")
{
    // /P names the tree root even for an element nested deeper. That is enough here, because the
    // missing-parent rule asks whether the entry is written, and the containment rules judge by
    // the element that actually holds the kid in its /K.
    return fmt::format("<< /S /{} /P 4 0 R {} >>", type, rest);
}

// The kids are written directly inside /K and in the order given, which matters to the caption
// rules. They take no object numbers, so several trees can be built without clashes.
std::string with_kids(std::string_view type, const std::vector<std::string_view>& kid_types)
{
    std::string kids;
    for (const std::string_view kid : kid_types) {
        kids.append(" ").append(element(kid));
    }
    return element(type, fmt::format("/K [{}]", kids));
}

TEST(StructureElementKidsTest, EachPartAllowsOnlyItsOwnKids)
{
    struct Case {
        std::string_view type;
        std::vector<std::string_view> kids;
        // A pointer to a member of the summary, so that each row can pick the list it is about
        // while one loop reads them all.
        SummaryList list;
        std::size_t findings;
    };
    // A row checks one list only; the same tree may well fill others. With kids Caption, TR,
    // Caption a Table breaks the single-caption rule but not the position rule, as both captions
    // sit at an end, so that tree appears twice with counts 1 and 0. The TOC row with TOCI, P,
    // Custom and Caption gives 2 because P and Custom each report themselves, where an L with a
    // wrong kid reports once for the parent. H beside H1 is no repeated H.
    const Case cases[] = {
        // A TR tolerates kids without a standard type; other parts do not.
        {"TR", {"TH", "TD", "Custom"}, &S::tr_elements_with_invalid_children, 0},
        {"TR", {"TD", "P"}, &S::tr_elements_with_invalid_children, 1},
        {"THead", {"TR", "Custom"}, &S::thead_elements_with_invalid_children, 1},
        {"TBody", {"TR", "TR"}, &S::tbody_elements_with_invalid_children, 0},
        {"TFoot", {"TD"}, &S::tfoot_elements_with_invalid_children, 1},
        {"L", {"Caption", "LI", "L"}, &S::list_elements_with_invalid_children, 0},
        {"L", {"LI", "Custom"}, &S::list_elements_with_invalid_children, 1},
        {"L", {"Caption", "LI"}, &S::list_elements_with_caption_not_first, 0},
        {"L", {"LI", "Caption"}, &S::list_elements_with_caption_not_first, 1},
        {"L", {"Custom", "Caption"}, &S::list_elements_with_caption_not_first, 1},  // still a position
        {"LI", {"Lbl", "LBody"}, &S::list_items_with_invalid_children, 0},
        {"LI", {"LBody", "P"}, &S::list_items_with_invalid_children, 1},
        {"TOC", {"Caption", "TOCI", "TOC"}, &S::toc_elements_with_caption_not_first, 0},
        {"TOC", {"TOCI", "Caption"}, &S::toc_elements_with_caption_not_first, 1},
        // The TOC rule is reported by each wrong kid.
        {"TOC", {"TOCI", "P", "Custom", "Caption"}, &S::toc_elements_with_invalid_children, 2},
        {"Table", {"Caption", "TR", "THead", "TBody", "TFoot"}, &S::table_elements_with_invalid_children, 0},
        {"Table", {"TR", "Custom"}, &S::table_elements_with_invalid_children, 1},
        {"Table", {"Caption", "TR", "Caption"}, &S::table_elements_with_multiple_captions, 1},
        {"Table", {"Caption", "TR", "Caption"}, &S::table_elements_with_caption_not_first_or_last, 0},
        {"Table", {"TR", "Caption", "TR"}, &S::table_elements_with_caption_not_first_or_last, 1},
        {"Table", {"THead", "TBody", "THead"}, &S::table_elements_with_multiple_theads, 1},
        {"Table", {"TBody", "TFoot", "TFoot"}, &S::table_elements_with_multiple_tfoots, 1},
        {"Table", {"TFoot", "TR"}, &S::table_elements_with_tfoot_without_tbody, 1},
        {"Table", {"TFoot", "TBody"}, &S::table_elements_with_tfoot_without_tbody, 0},
        {"Table", {"THead", "TR"}, &S::table_elements_with_thead_without_tbody, 1},
        {"Table", {"TBody", "THead"}, &S::table_elements_with_thead_without_tbody, 0},
        {"Div", {"H", "P", "H"}, &S::structure_elements_with_multiple_h_children, 1},
        {"Div", {"H", "H1"}, &S::structure_elements_with_multiple_h_children, 0},
    };
    for (const Case& c : cases) {
        const std::string tree = with_kids(c.type, c.kids);
        const StructureTreeSummary summary = walked(tree);
        EXPECT_EQ((summary.*c.list).size(), c.findings) << tree;
    }
}

TEST(StructureElementKidsTest, KidsCountThroughTheRoleMapAndSkipWhatIsNoElement)
{
    // Custom types mapped onto the allowed ones; integers, references and unnamed dictionaries
    // are no kids at all.
    const StructureTreeSummary summary = walked(
        element("L", fmt::format("/K [0 << /Type /MCR /MCID 1 >> {} {}]", element("Item"), element("Head"))), {},
        "/RoleMap << /Item /LI /Head /Caption >>");
    // After the role map the kids are LI and then Caption, both allowed in an L. The integer or
    // the marked-content dictionary would show up here if it were taken for a kid. The caption
    // stands second, which gives the one finding below.
    EXPECT_TRUE(summary.list_elements_with_invalid_children.empty());
    EXPECT_EQ(summary.list_elements_with_caption_not_first.size(), 1U);
}

TEST(StructureElementKidsTest, ElementsSharingOneKidArrayReadItOnce)
{
    // 40 elements of one type share /K 9 0 R, an array of 300 kids. Every element asks whether it
    // has two H kids, so the kids are read to the end or to the second H, by the first element
    // alone; each element still reports its own finding.
    struct Case {
        std::string_view type;
        std::string_view kid;
        SummaryList list;
        std::size_t findings;
        // The kids whose type was looked up over the whole walk. Reading the shared array
        // separately for each of the 40 elements would give 40 times the figure.
        std::size_t kids_typed;
    };
    // Where the kid type is wrong, all 40 elements report although the array was read for the
    // first one only: a remembered answer must still produce a finding per element. An array of H
    // kids is settled at the second, so 2 of its 300 kids are typed.
    const Case cases[] = {
        {"L", "LI", &S::list_elements_with_invalid_children, 0, 300},
        {"L", "P", &S::list_elements_with_invalid_children, 40, 300},
        {"LI", "LBody", &S::list_items_with_invalid_children, 0, 300},
        {"TOC", "TOCI", &S::toc_elements_with_caption_not_first, 0, 300},
        {"TR", "TD", &S::tr_elements_with_invalid_children, 0, 300},
        {"TBody", "TR", &S::tbody_elements_with_invalid_children, 0, 300},
        {"TBody", "Caption", &S::tbody_elements_with_invalid_children, 40, 300},
        {"Table", "TR", &S::table_elements_with_invalid_children, 0, 300},
        {"Sect", "H", &S::structure_elements_with_multiple_h_children, 40, 2},
    };
    for (const Case& c : cases) {
        std::string kids;
        for (int kid = 0; kid < 300; ++kid) {
            kids += fmt::format(" << /S /{} >>", c.kid);
        }
        std::string elements;
        // These elements are separate dictionaries that share only the kid array; one element
        // referred to 40 times would be inspected once and would not show the reuse.
        for (int element_index = 0; element_index < 40; ++element_index) {
            elements += " " + element(c.type, "/K 9 0 R");
        }
        work_ledger::WorkCounts counts;
        // The demand and limits repeat the defaults because the counters are the last parameter.
        const auto summary = walk_tree(fmt::format("[{}]", elements), {{9, fmt::format("[{}]", kids)}}, "",
                                       pdfua1_demand, limits::SafetyLimits::defaults(), &counts);
        ASSERT_TRUE(summary.has_value()) << c.type << " " << c.kid;
        EXPECT_EQ(((*summary).*c.list).size(), c.findings) << c.type << " " << c.kid;
        EXPECT_EQ(counts.structure_kids_typed, c.kids_typed) << c.type << " " << c.kid;
    }
}

TEST(StructureElementContainmentTest, PartsMustSitInTheirParents)
{
    struct Case {
        std::string tree;
        SummaryList list;
        std::size_t findings;
    };
    // The tree of a TR holding THead, TBody and TFoot serves three rows, each reading the list of
    // one part; the Div holding TH and TD likewise serves two. A bare TR hangs from the tree root,
    // which is no table or table section, so it is reported like one inside a Div.
    const Case cases[] = {
        {with_kids("Table", {"TR"}), &S::tr_elements_not_contained_in_table_section, 0},
        {with_kids("TBody", {"TR"}), &S::tr_elements_not_contained_in_table_section, 0},
        {with_kids("Div", {"TR"}), &S::tr_elements_not_contained_in_table_section, 1},
        {element("TR"), &S::tr_elements_not_contained_in_table_section, 1},  // at the root
        {with_kids("Div", {"LI"}), &S::li_elements_not_contained_in_list, 1},
        {with_kids("Div", {"LBody"}), &S::lbody_elements_not_contained_in_li, 1},
        {with_kids("TR", {"THead", "TBody", "TFoot"}), &S::thead_elements_not_contained_in_table, 1},
        {with_kids("TR", {"THead", "TBody", "TFoot"}), &S::tbody_elements_not_contained_in_table, 1},
        {with_kids("TR", {"THead", "TBody", "TFoot"}), &S::tfoot_elements_not_contained_in_table, 1},
        {with_kids("Div", {"TH", "TD"}), &S::th_elements_not_contained_in_tr, 1},
        {with_kids("Div", {"TH", "TD"}), &S::td_elements_not_contained_in_tr, 1},
        {with_kids("P", {"TOCI"}), &S::toci_elements_not_contained_in_toc, 1},
        {with_kids("TOC", {"TOCI"}), &S::toci_elements_not_contained_in_toc, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((walked(c.tree).*c.list).size(), c.findings) << c.tree;
    }
    // The TOCI rule reads the name as written; the parent's type goes through the role map.
    EXPECT_TRUE(walked(with_kids("P", {"Chapter"}), {}, "/RoleMap << /Chapter /TOCI >>")
                    .toci_elements_not_contained_in_toc.empty());
    // The role map makes List an L, so the LI has a valid parent. A rule that compared the
    // parent's written name would report it.
    EXPECT_TRUE(
        walked(with_kids("List", {"LI"}), {}, "/RoleMap << /List /L >>").li_elements_not_contained_in_list.empty());
}

TEST(StructureElementContainmentTest, TheParentEntryMustBeWrittenButNeedNotResolve)
{
    // Element 5 has no /P and element 6 has a null one, which PDF treats as absent, so both are
    // reported. Element 7 refers to object 99, which does not exist, and passes because the entry
    // itself is there.
    const StructureTreeSummary summary =
        walked("[5 0 R 6 0 R 7 0 R]",
               {{5, "<< /S /P >>"}, {6, "<< /S /P /P null >>"}, {7, "<< /S /P /P 99 0 R >>"}});
    ASSERT_EQ(summary.structure_elements_missing_parent.size(), 2U);
    // The findings come in walk order, and each carries the number of its element because the
    // elements are objects of their own here.
    EXPECT_EQ(summary.structure_elements_missing_parent.expanded()[0].object_id, (PdfObjectId{5, 0}));
    EXPECT_EQ(summary.structure_elements_missing_parent.expanded()[1].description,
              "a structure element dictionary does not contain the /P parent entry");
}

TEST(StructureElementHeadingTest, LevelsMayNotSkipDownwards)
{
    // Builds the headings as siblings in one array, so walk order is simply the order of the
    // arguments.
    const auto nesting = [](const std::vector<std::string_view>& headings) {
        std::string kids;
        for (const std::string_view heading : headings) {
            kids += element(heading);
        }
        return walked(fmt::format("[{}]", kids)).heading_elements_with_invalid_nesting;
    };
    // From level 1 the next deeper level may only be 2, so H3 is the heading reported.
    const auto skipped = nesting({"H1", "H3"});
    ASSERT_EQ(skipped.size(), 1U);
    EXPECT_EQ(skipped.front().description, "heading level H3 skips an intervening heading level");
    // Going back up from H2 or H3 to H1 is allowed by any number of levels; only steps down are
    // limited to one.
    EXPECT_TRUE(nesting({"H1", "H2", "H1", "H2", "H3", "H1"}).empty());
    // H2 is reported because no H1 came before it. H3 is then one below H2 and passes, so a
    // reported heading still sets the level for the next one.
    EXPECT_EQ(nesting({"H2", "H3"}).size(), 1U);  // the first heading must be H1
    // Levels follow walk order across the whole tree, not the nesting of elements.
    const std::string across = fmt::format("[{} {}]", with_kids("Sect", {"H1"}), element("H3"));
    // The H1 lies inside a Sect and the H3 beside that Sect, yet H3 is compared with it; a level
    // kept per parent would miss the skip.
    EXPECT_EQ(walked(across).heading_elements_with_invalid_nesting.size(), 1U);
}

TEST(StructureElementHeadingTest, HFindingsCountOnlyWhenNumberedHeadingsAreUsed)
{
    // The H comes before the H2, so whether it counts is known only after it has been passed. The
    // rule cannot be settled at the H itself.
    const StructureTreeSummary mixed = walked(fmt::format("[{} {}]", element("H"), element("H2")));
    EXPECT_EQ(mixed.heading_elements_with_h_in_presence_of_hn.size(), 1U);
    // This list ends empty although the tree has an H; the finding stands in the other list alone.
    EXPECT_TRUE(mixed.h_heading_elements.empty());
    EXPECT_EQ(mixed.heading_elements_with_h_in_presence_of_hn.front().description,
              "an H structure element is present together with H1-H6 structure elements");
    // Without a numbered heading the unnumbered ones are in order, however many there are.
    const std::string only_h = fmt::format("[{} {}]", element("H"), element("H"));
    EXPECT_TRUE(walked(only_h).heading_elements_with_h_in_presence_of_hn.empty());
}

TEST(StructureElementTextTest, FiguresAndFormulasNeedAlternativeText)
{
    struct Case {
        std::string_view type;
        std::string_view entries;
        std::size_t findings;
    };
    // An empty /Alt does not count as text, while an empty /ActualText does, so the third row
    // passes on /ActualText alone. /Alt /Name is a name object and not a string, so the entry
    // counts as missing. Object 9, supplied below, holds a string, which shows that the reference
    // is followed before the value is judged.
    const Case cases[] = {
        {"Figure", "", 1},
        {"Figure", "/Alt ()", 1},
        {"Figure", "/Alt () /ActualText ()", 0},  // any /ActualText string will do
        {"Figure", "/Alt (a picture)", 0},
        {"Figure", "/Alt 9 0 R", 0},  // through a reference
        {"Figure", "/Alt /Name", 1},
        {"Formula", "/ActualText (x)", 0},
        {"Formula", "", 1},
    };
    for (const Case& c : cases) {
        const StructureTreeSummary summary =
            walked(element(c.type, fmt::format("/Lang (en) {}", c.entries)), {{9, "(text)"}});
        // Figures and formulas share the cases but report to separate lists, so the list follows
        // from the type.
        const SummaryList list = c.type == "Figure" ? &S::figure_elements_missing_alternative_text
                                                    : &S::formula_elements_missing_alternative_text;
        EXPECT_EQ((summary.*list).size(), c.findings) << c.type << " " << c.entries;
    }
}

TEST(StructureElementNoteTest, IdentifiersMustBePresentAndUnique)
{
    // Element 5 is the first holder of n1 and is not reported until 6 repeats it; then 5 and 6 are
    // both added. Element 7 adds only itself, as 5 is already listed, which gives three findings
    // in the order 5, 6, 7. The empty /ID of element 8 counts as missing, so it can take no part
    // in duplicates.
    const StructureTreeSummary summary = walked(
        "[5 0 R 6 0 R 7 0 R 8 0 R]",
        {{5, element("Note", "/ID (n1)")}, {6, element("Note", "/ID (n1)")}, {7, element("Note", "/ID (n1)")},
         {8, element("Note", "/ID ()")}});
    // The first holder once, when the second is met; then every later holder once.
    ASSERT_EQ(summary.note_elements_with_duplicate_id.size(), 3U);
    EXPECT_EQ(summary.note_elements_with_duplicate_id.expanded()[0].object_id, (PdfObjectId{5, 0}));
    EXPECT_EQ(summary.note_elements_with_duplicate_id.expanded()[1].object_id, (PdfObjectId{6, 0}));
    EXPECT_EQ(summary.note_elements_with_duplicate_id.expanded()[2].object_id, (PdfObjectId{7, 0}));
    EXPECT_EQ(summary.note_elements_with_duplicate_id.expanded()[0].description,
              "a Note structure element has an ID shared with another Note");
    ASSERT_EQ(summary.note_elements_missing_id.size(), 1U);
    EXPECT_EQ(summary.note_elements_missing_id.expanded()[0].object_id, (PdfObjectId{8, 0}));
}

TEST(StructureElementWalkTest, AnElementReachedTwiceIsInspectedOnce)
{
    // A shared Note does not meet its own /ID, and a shared heading counts once.
    const StructureTreeSummary summary = walked(
        "[5 0 R 5 0 R 6 0 R 6 0 R 7 0 R]",
        {{5, element("Note", "/ID (n)")}, {6, element("H")}, {7, element("H1")}});
    // Visiting element 5 a second time would find n already taken and report the element as a
    // duplicate of itself.
    EXPECT_EQ(summary.note_elements_with_duplicate_id.size(), 0U);
    ASSERT_EQ(summary.heading_elements_with_h_in_presence_of_hn.size(), 1U);
    EXPECT_EQ(summary.heading_elements_with_h_in_presence_of_hn.expanded()[0].object_id, (PdfObjectId{6, 0}));
}

TEST(StructureElementFormTest, AFormNeedsARoleOrOneWidgetReference)
{
    struct Case {
        std::string_view form;
        std::size_t findings;
    };
    // Objects 9 and 10 differ only in /Subtype, so the rows that refer to them separate a widget
    // from another annotation. Object 11 is the attribute dictionary with a /Role, reached
    // directly through /A or through the class map.
    const ObjectBodies objects = {
        {9, "<< /Type /Annot /Subtype /Widget >>"},
        {10, "<< /Type /Annot /Subtype /Link >>"},
        {11, "<< /O /PrintField /Role /rb >>"},
    };
    // A form passes in one of two ways: its only kid is a reference to a widget, or one of its
    // attribute dictionaries has a /Role. In the third row the integer 0 counts as a second kid,
    // unlike in the rules on allowed kids, where integers are skipped. /O /PrintField without
    // /Role is not enough. For /C [/Other /Field] the class Other gives only a layout dictionary,
    // and the role is found in the second class, so the search must go through the whole list.
    const Case cases[] = {
        {"/K << /Type /OBJR /Obj 9 0 R >>", 0},
        {"/K [<< /Type /OBJR /Obj 9 0 R >>]", 0},
        {"/K [<< /Type /OBJR /Obj 9 0 R >> 0]", 1},  // two kids
        {"/K << /Type /OBJR /Obj 10 0 R >>", 1},     // not a widget
        {"/K << /Type /OBJR /Obj << /Subtype /Widget >> >>", 1},  // /Obj must be a reference
        {"/A << /O /PrintField /Role /cb >>", 0},
        {"/A [<< /O /Layout >> 11 0 R]", 0},
        {"/A << /O /PrintField >>", 1},
        {"/C /Field", 0},        // through the class map
        {"/C [/Other /Field]", 0},
        {"/C /Other", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, to which the class map is added as object 12; the tree root names
        // it in each case, even where the form has no /C.
        ObjectBodies more = objects;
        more.emplace_back(12, "<< /Field 11 0 R /Other << /O /Layout >> >>");
        auto summary = walk_tree(element("Form", c.form), more, "/ClassMap 12 0 R");
        ASSERT_TRUE(summary.has_value()) << c.form;
        EXPECT_EQ(summary->form_elements_without_role_with_invalid_children.size(), c.findings) << c.form;
    }
}

TEST(StructureElementLanguageTest, LangIsCheckedForEveryDictionaryUnderTheDemandedGrammars)
{
    // A dictionary without /S is no element, yet its /Lang is checked; nothing else is.
    const auto under = [](FeatureDemand demand) {
        // The three tags are chosen so that the grammars disagree: en-GB1 has a digit in its
        // second part, e1 has one in its first, and the last is empty. The first dictionary has no
        // /S.
        return walk_tree("[<< /Lang (en-GB1) >> << /S /P /Lang (e1) >> << /S /Q /Lang () >>]", {}, "", demand);
    };
    const auto pdfua = under(pdfua1_demand);
    ASSERT_TRUE(pdfua.has_value());
    EXPECT_EQ(pdfua->language_failures_pdfua1.size(), 2U);  // e1 and the empty tag
    EXPECT_TRUE(pdfua->language_failures.empty());
    // Neither P nor Q has a /P. The dictionary without /S lacks one too but is not counted, as it
    // is no element.
    EXPECT_EQ(pdfua->structure_elements_missing_parent.size(), 2U);
    ASSERT_FALSE(pdfua->language_failures_pdfua1.empty());
    EXPECT_EQ(pdfua->language_failures_pdfua1.front().description,
              "structure element /Lang is not an RFC 1766 language identifier");

    const auto pdfa = under(pdfa1a_demand);
    ASSERT_TRUE(pdfa.has_value());
    // One walk under this demand fills two lists, because the two grammars treat en-GB1
    // differently. The empty tag is in neither, although PDF/UA-1 reported it.
    EXPECT_EQ(pdfa->language_failures.size(), 2U);        // en-GB1 and e1: digits
    EXPECT_EQ(pdfa->language_failures_pdfa23.size(), 1U);  // e1 only
    EXPECT_TRUE(pdfa->language_failures_pdfua1.empty());
}

TEST(StructureElementNameTest, NamesMustBeValidUtf8)
{
    // In a PDF name #C3#A9 stands for two bytes that form é in UTF-8, so the first type is valid.
    // The byte FF cannot occur in UTF-8, so the second is not. The bad one is object 5, which lets
    // the finding be tied to its number.
    const auto summary = walk_tree("[<< /S /Caf#C3#A9 >> 5 0 R]", {{5, "<< /S /Bad#FF >>"}}, "",
                                   FeatureDemand{FeatureDemand::unicode_structure_types});
    ASSERT_TRUE(summary.has_value());
    ASSERT_EQ(summary->invalid_unicode_structure_types.size(), 1U);
    EXPECT_EQ(summary->invalid_unicode_structure_types.expanded()[0].object_id, (PdfObjectId{5, 0}));
    EXPECT_EQ(summary->invalid_unicode_structure_types.expanded()[0].description,
              "a structure element /S name is not valid UTF-8");
    // Without the element rules in the demand, none of them runs.
    EXPECT_TRUE(summary->structure_elements_missing_parent.empty());
}

TEST(StructureElementErrorTest, ResolutionFaultsInARuleEndTheInspection)
{
    // A cyclic /Alt of a Figure, a cyclic kid of an L: both end the walk with ReferenceDepth.
    for (const std::string& tree : {element("Figure", "/Alt 9 0 R"), element("L", "/K [9 0 R]")}) {
        // Objects 9 and 10 refer to each other, so neither the /Alt nor the kid can be resolved. A
        // rule must pass that error on: treating it as a missing text or a wrong kid would turn a
        // broken document into an ordinary finding.
        const auto summary = walk_tree(tree, {{9, "10 0 R"}, {10, "9 0 R"}});
        ASSERT_FALSE(summary.has_value()) << tree;
        // Equality covers the depth in the error as well as its kind, and it is the same for both
        // trees.
        EXPECT_EQ(summary.error(), PdfError(error::ReferenceDepth{256}));
    }
}

TEST(StructureElementErrorTest, TableLimitsEndTheWalk)
{
    // A single cell that claims 2000 rows goes over the limit of 1024 by its /RowSpan alone,
    // although the table has one row.
    const std::string spanning = element(
        "Table", "/K << /S /TR /K << /S /TD /A << /O /Table /RowSpan 2000 >> >> >>");
    EXPECT_EQ(walk_tree(spanning).error(), PdfError(error::TableSpanLimit{2000, 1024}));
    // The rows are one more than the 1024 allowed and hold no cells, so the row count alone breaks
    // the limit; the error gives the grid as 1025 by 1.
    std::string rows;
    for (int row = 0; row < 1025; ++row) {
        rows += "<< /S /TR >>";
    }
    EXPECT_EQ(walk_tree(element("Table", fmt::format("/K [{}]", rows))).error(),
              PdfError(error::TableGridLimit{1025, 1, 1024, 1024, 1000000}));
    // The same rows under a custom type without a standard one are no table.
    EXPECT_TRUE(walk_tree(element("Grid", fmt::format("/K [{}]", rows))).has_value());
}

TEST(StructureElementErrorTest, AListLongerThanTheObjectCountEndsTheWalk)
{
    // Each list holds six values and only its last one decides the rule, while the walk itself
    // takes at most five steps. Read in part, a Form would lose its /Role and a cell its /Headers.
    struct Case {
        std::string tree;
        std::size_t forms_without_role;
        std::size_t undefined_headers;
    };
    // Five dictionaries that decide nothing. The value that matters is put sixth, so a list cut
    // off after five would give a different finding and not merely a shorter read.
    const std::string layouts = "<< /O /Layout >> << /O /Layout >> << /O /Layout >> << /O /Layout >> << /O /Layout >>";
    // A table of one header and one data cell, which has the given entries.
    const auto table_row = [](std::string_view cell) {
        // The header's /ID is h, while the cells below ask for x. That undefined header is
        // reported only if the cell's /Headers is read to its last value.
        return element("Table", fmt::format("/K << /S /TR /K [<< /S /TH /ID (h) >> << /S /TD {} >>] >>", cell));
    };
    // In the first two rows the /Role comes from the sixth attribute or class, so no finding is
    // expected. In the last two the sixth value leads to the header x, so one finding is expected.
    const Case cases[] = {
        {element("Form", fmt::format("/A [{} 11 0 R]", layouts)), 0, 0},
        {element("Form", "/C [/Other /Other /Other /Other /Other /Field]"), 0, 0},
        {table_row(fmt::format("/A [{} << /O /Table /Headers [(x)] >>]", layouts)), 0, 1},
        {table_row("/A << /O /Table /Headers [1 2 3 4 5 (x)] >>"), 0, 1},
    };
    // The class map has no entry Other, so the five /Other names in the second case lead to
    // nothing, yet they still count as values of the list.
    const ObjectBodies objects = {{11, "<< /O /PrintField /Role /rb >>"}, {12, "<< /Field 11 0 R >>"}};
    for (const Case& c : cases) {
        auto limits = limits::SafetyLimits::defaults();
        // Six is the length of each list, so this is the smallest limit under which the whole list
        // may be read. Naming the variable like the namespace works because a name before :: is
        // looked up among namespaces and types only.
        limits.max_object_count = 6;
        const auto whole = walk_tree(c.tree, objects, "/ClassMap 12 0 R", pdfua1_demand, limits);
        ASSERT_TRUE(whole.has_value()) << c.tree;
        EXPECT_EQ(whole->form_elements_without_role_with_invalid_children.size(), c.forms_without_role) << c.tree;
        EXPECT_EQ(whole->table_cells_with_undefined_headers.size(), c.undefined_headers) << c.tree;
        // One less than the list's length: the sixth value, the deciding one, is now over the
        // limit.
        limits.max_object_count = 5;
        const auto cut = walk_tree(c.tree, objects, "/ClassMap 12 0 R", pdfua1_demand, limits);
        ASSERT_FALSE(cut.has_value()) << c.tree;
        // The error gives the count reached and the limit, 6 against 5. An error is required,
        // since a finding made from the first five values would be wrong: the forms would be
        // reported and the undefined headers missed.
        EXPECT_EQ(cut.error(), PdfError(error::TooManyObjects{6, 5})) << c.tree;
    }
}

TEST(StructureElementHeadingTest, HeadingLevelsAreExactlyH1ToH6)
{
    // Both ends of the range are checked and the first name beyond it. H has no number and
    // therefore no level, and an element without a type passes nullopt through, so callers need no
    // test of their own before asking.
    EXPECT_EQ(heading_level("H1"), 1);
    EXPECT_EQ(heading_level("H6"), 6);
    EXPECT_EQ(heading_level("H7"), std::nullopt);
    EXPECT_EQ(heading_level("H"), std::nullopt);
    EXPECT_EQ(heading_level(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tessik::document_features
