/*
 * Checks the annotation inspection and the structure look-ups behind it against small PDF
 * documents written as object text. The annotation tests build objects as strings, load them, run
 * inspect over a list of pages and compare the finding lists of the summary with the expected
 * ones. The look-up tests put one StructureLookup through many questions and compare its answers
 * with an independent reference: a fresh number tree search per key, a written-out table, or a
 * plain walk along the role map. Object numbers tie the pieces together, so an annotation, its
 * structure element and its page must agree on them.
 */
#include <tessik/structure/annotations.hpp>

#include <tessik/intake/page_tree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "structure_fixtures.hpp"

namespace tessik::annotations {
namespace {

using test::TestObject;

// Names every list that the helpers below can see. Both walk this table, so a finding in a list
// without a row here goes unnoticed by the tests that compare names; a new list in
// AnnotationSummary needs a row.
const std::map<std::string, report::FindingList AnnotationSummary::*>& summary_lists()
{
    // Built on the first call and then shared, which is why a reference can be returned. The map
    // iterates by name, so findings come out sorted by list name and not in the order below.
    static const std::map<std::string, report::FindingList AnnotationSummary::*> lists = {
        {"pages_missing_tabs", &AnnotationSummary::pages_missing_tabs},
        {"invalid_subtypes", &AnnotationSummary::invalid_subtypes},
        {"invalid_subtypes_pdfa2", &AnnotationSummary::invalid_subtypes_pdfa2},
        {"invalid_opacities", &AnnotationSummary::invalid_opacities},
        {"invalid_flags", &AnnotationSummary::invalid_flags},
        {"invalid_flags_pdfa2", &AnnotationSummary::invalid_flags_pdfa2},
        {"missing_flags_pdfa2", &AnnotationSummary::missing_flags_pdfa2},
        {"missing_appearances_pdfa2", &AnnotationSummary::missing_appearances_pdfa2},
        {"color_uses", &AnnotationSummary::color_uses},
        {"invalid_appearance_entries", &AnnotationSummary::invalid_appearance_entries},
        {"invalid_button_appearances", &AnnotationSummary::invalid_button_appearances},
        {"invalid_other_appearances", &AnnotationSummary::invalid_other_appearances},
        {"annotations_not_nested_in_annot", &AnnotationSummary::annotations_not_nested_in_annot},
        {"links_not_nested_in_link", &AnnotationSummary::links_not_nested_in_link},
        {"links_missing_contents", &AnnotationSummary::links_missing_contents},
        {"annotations_missing_contents_or_alt", &AnnotationSummary::annotations_missing_contents_or_alt},
        {"trapnet_annotations", &AnnotationSummary::trapnet_annotations},
        {"printer_mark_annotations", &AnnotationSummary::printer_mark_annotations},
        {"contents_language_failures", &AnnotationSummary::contents_language_failures},
    };
    return lists;
}

// "list: description" for every finding of the summary.
std::vector<std::string> findings(const AnnotationSummary& summary)
{
    std::vector<std::string> found;
    // The pointer to member picks the list out of this particular summary, so one loop serves all
    // of them without a line per list.
    for (const auto& [name, list] : summary_lists()) {
        for (const RuleFailure& failure : (summary.*list).expanded()) {
            found.push_back(name + ": " + failure.description);
        }
    }
    return found;
}

// Reduces a summary to the names of its non-empty lists, so a test case can state its whole
// expectation as one set. How many findings a list holds is lost here; tests that care about
// counts ask the list for its size.
std::set<std::string> lists_with_findings(const AnnotationSummary& summary)
{
    std::set<std::string> names;
    for (const auto& [name, list] : summary_lists()) {
        if (!(summary.*list).empty()) {
            names.insert(name);
        }
    }
    return names;
}

// A tagged one-page document: the structure elements under /StructParent 0, 1 and 2 are an
// Annot, a Link and a Form, each with /Lang; object 20 is an appearance stream. `annotations`
// are objects 10, 11, ... listed in that order in the page's /Annots.
std::vector<TestObject> tagged_document(const std::vector<std::string>& annotations, std::string page_entries = "",
                                        std::vector<TestObject> more = {})
{
    std::string annots;
    // The order matters as well as the numbers: later tests overwrite bodies by index, with
    // objects[1] as the page tree node, objects[2] as the structure tree root and objects[7] as
    // the first annotation. Inserting an object among these seven would redirect those edits
    // without any compile error.
    std::vector<TestObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {5, "<< /Type /StructTreeRoot /ParentTree << /Nums [0 6 0 R 1 7 0 R 2 8 0 R] >> "
            "/RoleMap << /Note /Chain /Chain /Annot /Picture /Figure >> >>"},
        {6, "<< /S /Annot /Alt (a note) /Lang (en) >>"},
        {7, "<< /S /Link /Lang (en) >>"},
        {8, "<< /S /Form /Lang (en) >>"},
        {20, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", std::string("0 0 m"), false},
    };
    for (std::size_t position = 0; position < annotations.size(); ++position) {
        // Annotations get the numbers 10 to 19 at most; an eleventh would take number 20, which
        // the appearance stream already has.
        const auto number = static_cast<std::uint32_t>(10 + position);
        annots += fmt::format(" {} 0 R", number);
        objects.push_back({number, annotations[position]});
    }
    // The page can only be written after the loop, when the references for /Annots are known.
    // Extra page entries come last, as in square, so that they can replace the ones written here.
    objects.push_back({3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Tabs /S /Annots [{}] {} >>",
                                      annots, page_entries)});
    // Extra objects need numbers that are free in this document; the callers use 9 and 30 upwards.
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// Runs one complete inspection with a document and a work ledger of its own, so no call can use up
// the budget of another. Both are destroyed on return, and callers work only with what the result
// itself holds. The catalog language is passed in as a flag and not taken from the objects.
PdfResult<AnnotationSummary> inspect_objects(const std::vector<TestObject>& objects, std::vector<PageEntry> pages,
                                             bool catalog_contains_lang = false,
                                             const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    const pdf::Document document = test::load_test_objects(objects);
    work_ledger::WorkLedger work(limits);
    return inspect(document, pages, catalog_contains_lang, work, model::InspectionNeed::Required);
}

// The page list is handed to inspect directly, so object 3 has to be the page in each document
// used with it, as it is in tagged_document.
std::vector<PageEntry> first_page() { return {PageEntry(PdfObjectId{3, 0})}; }

// A Square that passes every check, with `entries` written after (and so replacing) its own.
std::string square(std::string_view entries)
{
    // Because a repeated key replaces the earlier one, a case can change a single property, and a
    // null value takes the entry away: square("/F null") is a Square without flags. The defaults
    // rely on tagged_document, where /StructParent 0 leads to the Annot element and object 20 is
    // the appearance stream.
    return fmt::format("<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] /F 4 /StructParent 0 "
                       "/Contents (note) /AP << /N 20 0 R >> {} >>",
                       entries);
}

// One row of the table test: the annotation's text, the exact set of lists that must have
// findings, and any further objects the text refers to. An empty set means that the annotation
// must pass everything.
struct AnnotationCase {
    std::string name;
    std::string annotation;
    std::set<std::string> lists;
    std::vector<TestObject> more = {};
};

// Most rows differ from the passing Square in one or two entries, so the expected lists show the
// effect of just those. Where a row changes the subtype to Link or Widget it usually changes
// /StructParent too, to 1 or 2, because otherwise the annotation would sit under an Annot element
// and could add a nesting finding.
TEST(AnnotationInspectionTest, ListsPerAnnotationShape)
{
    // The /F values are sums of the PDF flag bits Invisible 1, Hidden 2, Print 4, NoZoom 8, NoView
    // 32, ToggleNoView 256 and LockedContents 512. So 6 is Print and Hidden, 36 is Print and
    // NoView, 260 is Print and ToggleNoView, and 524 is Print, NoZoom and LockedContents. A value
    // without the 4, such as 0, counts as not printable. A real number such as 4.0 is treated like
    // a missing entry.
    const std::vector<AnnotationCase> cases = {
        {"a tagged Square with everything", square(""), {}},
        // Subtypes per profile family.
        {"Polygon only in PDF/A-2", square("/Subtype /Polygon"), {"invalid_subtypes"}},
        {"Caret only in PDF/A-2", square("/Subtype /Caret"), {"invalid_subtypes"}},
        {"FileAttachment only in PDF/A-2", square("/Subtype /FileAttachment"), {"invalid_subtypes"}},
        {"Watermark only in PDF/A-2", square("/Subtype /Watermark"), {"invalid_subtypes"}},
        {"Redact only in PDF/A-2", square("/Subtype /Redact"), {"invalid_subtypes"}},
        {"3D in neither", square("/Subtype /3D"), {"invalid_subtypes", "invalid_subtypes_pdfa2"}},
        {"Movie in neither", square("/Subtype /Movie"), {"invalid_subtypes", "invalid_subtypes_pdfa2"}},
        {"Screen in neither", square("/Subtype /Screen"), {"invalid_subtypes", "invalid_subtypes_pdfa2"}},
        {"a subtype written as a string is missing", square("/Subtype (Square)"),
         {"invalid_subtypes", "invalid_subtypes_pdfa2"}},
        {"no subtype is still a tagged annotation",
         square("/Subtype null /StructParent null /Contents null"),
         {"invalid_subtypes", "invalid_subtypes_pdfa2", "annotations_not_nested_in_annot",
          "annotations_missing_contents_or_alt"}},
        // Flags.
        {"Print and NoZoom", square("/F 12"), {}},
        {"hidden", square("/F 6"), {"invalid_flags", "invalid_flags_pdfa2"}},
        {"NoView", square("/F 36"), {"invalid_flags", "invalid_flags_pdfa2"}},
        {"Invisible", square("/F 5"), {"invalid_flags", "invalid_flags_pdfa2"}},
        // ToggleNoView came with PDF 1.5: only PDF/A-2 and PDF/A-3 forbid it.
        {"Print and ToggleNoView", square("/F 260"), {"invalid_flags_pdfa2"}},
        {"Print, NoZoom and bits past ToggleNoView", square("/F 524"), {}},
        {"hidden and ToggleNoView", square("/F 262"), {"invalid_flags", "invalid_flags_pdfa2"}},
        {"not printable", square("/F 0"), {"invalid_flags", "invalid_flags_pdfa2"}},
        {"no flags", square("/F null"), {"invalid_flags", "missing_flags_pdfa2"}},
        {"flags as a real", square("/F 4.0"), {"invalid_flags", "missing_flags_pdfa2"}},
        {"a Popup without flags", square("/Subtype /Popup /F null"), {"invalid_flags"}},
        // Opacity.
        {"/CA 1", square("/CA 1"), {}},
        {"/CA 1.0", square("/CA 1.0"), {}},
        {"/CA within single-precision epsilon", square("/CA 0.99999994"), {}},
        {"/CA 0.5", square("/CA 0.5"), {"invalid_opacities"}},
        {"/CA through a reference", square("/CA 30 0 R"), {"invalid_opacities"}, {{30, "0.25"}}},
        {"/CA as a name", square("/CA /Half"), {}},
        // Colours.
        {"/C array", square("/C [1 0 0]"), {"color_uses"}},
        {"/IC array", square("/IC [0 0 1]"), {"color_uses"}},
        {"/C and /IC count once", square("/C [1 0 0] /IC [0 0 1]"), {"color_uses"}},
        {"/C through a reference", square("/C 30 0 R"), {"color_uses"}, {{30, "[0.5]"}}},
        {"/C not an array", square("/C 1"), {}},
        // Appearance dictionaries.
        {"/AP with /N and /D", square("/AP << /N 20 0 R /D 20 0 R >>"), {"invalid_appearance_entries"}},
        {"/AP with /N and /D whose /N is no stream", square("/AP << /N 5 /D 20 0 R >>"),
         {"invalid_appearance_entries"}},
        {"empty /AP", square("/AP << >>"), {"invalid_appearance_entries"}},
        {"/AP an array", square("/AP [20 0 R]"), {}},
        {"/AP through a reference", square("/AP 30 0 R"), {}, {{30, "<< /N 20 0 R >>"}}},
        {"/N a dictionary", square("/AP << /N << /On 20 0 R >> >>"), {"invalid_other_appearances"}},
        {"/N missing", square("/AP << /N 99 0 R >>"), {"invalid_other_appearances"}},
        {"no /AP and an extent", square("/AP null"), {"missing_appearances_pdfa2"}},
        {"no /AP and a zero-size /Rect", square("/AP null /Rect [10 10 10 10]"), {}},
        {"no /AP and a /Rect zero within single precision", square("/AP null /Rect [10 10 10.0000001 10]"), {}},
        {"a Popup needs no /AP", square("/Subtype /Popup /AP null"), {}},
        {"a Link needs no /AP", square("/Subtype /Link /StructParent 1 /AP null"), {}},
        {"button with a state stream among other objects",
         square("/Subtype /Widget /FT /Btn /StructParent 2 /AP << /N << /Off 5 /On 20 0 R >> >>"), {}},
        {"button whose normal appearance is a stream",
         square("/Subtype /Widget /FT /Btn /StructParent 2 /AP << /N 20 0 R >>"), {"invalid_button_appearances"}},
        {"button field type inherited from the parent field",
         square("/Subtype /Widget /Parent 30 0 R /StructParent 2 /AP << /N 20 0 R >>"),
         {"invalid_button_appearances"},
         {{30, "<< /FT /Btn /T (b) >>"}}},
        {"text widget with a stream", square("/Subtype /Widget /FT /Tx /StructParent 2"), {}},
        // Structure, contents and language (PDF/UA-1).
        {"untagged Square", square("/StructParent null"),
         {"annotations_not_nested_in_annot", "contents_language_failures"}},
        {"Square under a Link element", square("/StructParent 1"), {"annotations_not_nested_in_annot"}},
        {"Square without /Contents keeps the element's /Alt", square("/Contents null"), {}},
        {"untagged Square with empty /Contents", square("/StructParent null /Contents ()"),
         {"annotations_not_nested_in_annot", "annotations_missing_contents_or_alt", "contents_language_failures"}},
        {"/Contents without any /Lang", square("/StructParent null /Contents (x)"),
         {"annotations_not_nested_in_annot", "contents_language_failures"}},
        {"TrapNet", square("/Subtype /TrapNet"), {"trapnet_annotations"}},
        {"hidden TrapNet", square("/Subtype /TrapNet /F 6"), {"invalid_flags", "invalid_flags_pdfa2"}},
        {"tagged PrinterMark", square("/Subtype /PrinterMark"), {"printer_mark_annotations"}},
        {"untagged PrinterMark", square("/Subtype /PrinterMark /StructParent null /Contents null"), {}},
        {"Link in a Link element", square("/Subtype /Link /StructParent 1"), {}},
        {"Link in an Annot element without /Contents", square("/Subtype /Link /Contents ()"),
         {"links_not_nested_in_link", "links_missing_contents"}},
        {"hidden Link", square("/Subtype /Link /StructParent null /Contents null /F 2"),
         {"invalid_flags", "invalid_flags_pdfa2"}},
        {"Link outside the crop box", square("/Subtype /Link /StructParent null /Contents null /Rect [-1 10 20 20]"),
         {}},
        {"Square touching the media box edges", square("/StructParent null /Contents null /Rect [0 0 600 800]"),
         {"annotations_not_nested_in_annot", "annotations_missing_contents_or_alt"}},
        {"Square one unit beyond the media box", square("/StructParent null /Contents null /Rect [0 0 600 801]"),
         {}},
        {"Square with corners in reverse order", square("/StructParent null /Contents null /Rect [601 20 590 10]"),
         {}},
        {"untagged Widget", square("/Subtype /Widget /FT /Tx /StructParent null /Contents null"), {}},
    };
    // The last rows depend on the 600 by 800 media box. A /Rect that reaches its edges still
    // counts as inside, while 801 puts the annotation outside and frees it from the nesting and
    // contents checks. The reversed corners [601 20 590 10] span 590 to 601 across, so they are
    // outside by one unit. Hidden annotations are freed from the same checks but still get their
    // flag findings.
    for (const AnnotationCase& c : cases) {
        const auto summary = inspect_objects(tagged_document({c.annotation}, "", c.more), first_page());
        // ASSERT leaves the test at the first failure, which is needed because the next line
        // dereferences the result. The error is read only when the assertion fails, since gtest
        // evaluates the streamed message only then.
        ASSERT_TRUE(summary.has_value()) << c.name << ": " << summary.error().message();
        // Compares whole sets, so an unexpected finding in another list fails the case just as a
        // missing one does.
        EXPECT_EQ(lists_with_findings(*summary), c.lists) << c.name;
    }
}

TEST(AnnotationInspectionTest, RoleMapLeadsToNestingTypes)
{
    struct RoleCase {
        std::string element;  // object 6, under /StructParent 0
        bool nested;
    };
    // The role map comes from object 5 of tagged_document. Note is followed through Chain to
    // Annot, while Picture ends at Figure and Unmapped has no entry, so neither reaches a nesting
    // type. A string or a reference in /S is not taken as a type name.
    const std::vector<RoleCase> cases = {
        {"<< /S /Annot >>", true},
        {"<< /S /Note >>", true},  // Note -> Chain -> Annot
        {"<< /S /Chain >>", true},
        {"<< /S /Picture >>", false},  // mapped to a standard type that is no nesting type
        {"<< /S /Unmapped >>", false},
        {"<< /S (Annot) >>", false},
        {"<< /S 9 0 R >>", false},  // /S is not resolved
        {"<< >>", false},
    };
    for (const RoleCase& c : cases) {
        // Object 9 is there for the row whose /S is a reference. It really holds the name Annot,
        // so a look-up that resolved the reference would report the element as nested and fail the
        // row.
        auto objects = tagged_document({square("")}, "", {{9, "/Annot"}});
        for (TestObject& object : objects) {
            // Found by number and not by index. Replacing the body also drops the element's /Alt
            // and /Lang, which does no harm because only the nesting list is examined below.
            if (object.number == 6) {
                object.body = c.element;
            }
        }
        const auto summary = inspect_objects(objects, first_page());
        ASSERT_TRUE(summary.has_value()) << c.element;
        EXPECT_EQ(summary->annotations_not_nested_in_annot.empty(), c.nested) << c.element;
    }
}

TEST(AnnotationInspectionTest, ContextsAndIdentifiersFollowPagesAndPositions)
{
    // Page 1 is not a dictionary, page 2 has nothing, page 3 holds a missing reference, a direct
    // annotation, annotation 10 and a number; page 4 repeats annotation 10 and adds annotation 11.
    const std::vector<TestObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Count 4 >>"},
        {3, "[]"},
        {4, "<< /Type /Page /Annots [] >>"},
        {5, "<< /Type /Page /Annots [99 0 R << /Subtype /Text /F 4 /Rect [0 0 0 0] >> 10 0 R 7] /Tabs /R >>"},
        {6, "<< /Type /Page /Annots 12 0 R /Tabs (S) >>"},
        {10, "<< /Subtype /Sound /F 4 /Rect [0 0 0 0] >>"},
        {11, "<< /Subtype /Movie /F 4 /Rect [0 0 0 0] >>"},
        {12, "[10 0 R 11 0 R]"},
    };
    // Page numbers in the findings count positions in this list from 1, including the entry that
    // is no dictionary. Object 5 is therefore page 3 and object 6 is page 4.
    const std::vector<PageEntry> pages = {PageEntry(PdfObjectId{3, 0}), PageEntry(PdfObjectId{4, 0}),
                                          PageEntry(PdfObjectId{5, 0}), PageEntry(PdfObjectId{6, 0})};
    const auto summary = inspect_objects(objects, pages);
    ASSERT_TRUE(summary.has_value());
    // Both /Tabs /R and the string (S) count as missing, since only the name S will do. Object 4
    // is not listed although it has no /Tabs, because its /Annots is empty.
    EXPECT_EQ(summary->pages_missing_tabs,
              (std::vector<RuleFailure>{{PdfObjectId{5, 0}, "page 3 has annotations but no /Tabs /S entry"},
                                        {PdfObjectId{6, 0}, "page 4 has annotations but no /Tabs /S entry"}}));
    // Annotation positions count from 0 and include array items that are no annotation: the
    // missing reference is 0, the direct dictionary 1 and object 10 is 2. On page 4 object 10 is
    // skipped as already inspected but still takes position 0, so object 11 is annotation 1.
    EXPECT_EQ(summary->invalid_subtypes,
              (std::vector<RuleFailure>{{PdfObjectId{10, 0}, "annotation 2 on page 3 has a missing or forbidden /Subtype"},
                                        {PdfObjectId{11, 0}, "annotation 1 on page 4 has a missing or forbidden /Subtype"}}));
    // There is no structure tree, so each distinct annotation is reported: the direct one, object
    // 10 and object 11. A fourth finding would mean that object 10 was inspected twice.
    ASSERT_EQ(summary->annotations_not_nested_in_annot.size(), 3U);
    // A direct annotation has no object number, so its finding carries no identifier and can be
    // located only by page and position.
    EXPECT_EQ(summary->annotations_not_nested_in_annot.front(),
              (RuleFailure{std::nullopt, "annotation 1 on page 3 is not nested within an Annot structure element"}));
}

// One page with `count` annotations lacking /F, listed twice over: each is inspected once, every
// list keeps a bounded number of findings and still knows their number and the first of them.
TEST(AnnotationInspectionTest, ManyAnnotationsKeepBoundedListsWithExactCounts)
{
    // More than twice what a list retains, so the lists must drop findings and the exact count
    // cannot come from counting the retained runs.
    const std::size_t count = 2 * report::FindingList::retained_runs + 5;
    std::vector<TestObject> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}};
    std::string annots;
    for (std::size_t position = 0; position < count; ++position) {
        const auto number = static_cast<std::uint32_t>(10 + position);
        annots += fmt::format(" {} 0 R", number);
        // Without /F one annotation gives a finding in both lists checked below. Each description
        // contains the annotation's position, so no two findings are alike and they cannot be
        // folded into one run.
        objects.push_back({number, "<< /Subtype /Square /Rect [0 0 1 1] >>"});
    }
    // The {0} appears twice, so /Annots holds 2 * count references to count objects. Inspecting
    // repeats would double the sizes checked below.
    objects.push_back({3, fmt::format("<< /Type /Page /MediaBox [0 0 10 10] /Annots [{0} {0}] >>", annots)});
    const auto summary = inspect_objects(objects, first_page());
    ASSERT_TRUE(summary.has_value()) << summary.error().message();

    for (const report::FindingList* list : {&summary->invalid_flags, &summary->missing_flags_pdfa2}) {
        // The size counts dropped findings too, while runs() stays within its bound and
        // is_complete() tells that something was dropped.
        EXPECT_EQ(list->size(), count);
        EXPECT_LE(list->runs().size(), report::FindingList::retained_runs);
        EXPECT_FALSE(list->is_complete());
        EXPECT_FALSE(list->is_uniform());
        EXPECT_EQ(list->front().object_id, (PdfObjectId{10, 0}));
    }
    EXPECT_EQ(summary->invalid_flags.front().description,
              "annotation 0 on page 1 is not printable or is hidden, invisible, or not viewable");
    // The last retained run belongs to position retained_runs - 1, which shows that the earliest
    // findings are kept and the later ones dropped.
    EXPECT_EQ(summary->missing_flags_pdfa2.runs().back().finding.description,
              fmt::format("annotation {0} on page 1 has no required /F annotation flags",
                          report::FindingList::retained_runs - 1));
}

TEST(AnnotationInspectionTest, NotApplicableReadsNothing)
{
    // Calls inspect itself because inspect_objects always asks for a required inspection. The
    // annotation is hidden, so with Required it would give flag findings and the empty result
    // below would not hold.
    const pdf::Document document = test::load_test_objects(tagged_document({square("/F 6")}));
    const auto pages = first_page();
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto summary = inspect(document, pages, false, work, model::InspectionNeed::NotApplicable);
    // An inspection that does not apply is a success with an empty summary, not an error.
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(findings(*summary).empty());
}

TEST(AnnotationInspectionTest, CatalogLanguageCoversContents)
{
    // Without /StructParent the Square loses the /Lang of its Annot element, and its /Contents
    // remain. The language can then come only from the catalog flag, the one thing that differs
    // between the two calls.
    const auto objects = tagged_document({square("/StructParent null")});
    const auto without = inspect_objects(objects, first_page(), false);
    const auto with = inspect_objects(objects, first_page(), true);
    ASSERT_TRUE(without.has_value() && with.has_value());
    EXPECT_EQ(without->contents_language_failures.size(), 1U);
    EXPECT_TRUE(with->contents_language_failures.empty());
}

TEST(AnnotationInspectionTest, InheritedCropBoxDecides)
{
    // The crop box comes from the page tree node; the media box alone would hold the annotation.
    auto objects = tagged_document({square("/StructParent null /Rect [150 150 160 160]")});
    // objects[1] is the page tree node, object 2. The annotation spans 150 to 160, beyond a crop
    // box of 100 and within one of 200, while the page's own media box of 600 by 800 holds it both
    // times.
    objects[1].body = "<< /Type /Pages /Kids [3 0 R] /Count 1 /CropBox [0 0 100 100] >>";
    const auto outside = inspect_objects(objects, first_page());
    ASSERT_TRUE(outside.has_value());
    // The annotation is untagged, so an empty list here means that it was left out as lying
    // outside the page, not that it is properly nested.
    EXPECT_TRUE(outside->annotations_not_nested_in_annot.empty());
    objects[1].body = "<< /Type /Pages /Kids [3 0 R] /Count 1 /CropBox [0 0 200 200] >>";
    const auto inside = inspect_objects(objects, first_page());
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->annotations_not_nested_in_annot.size(), 1U);
}

TEST(AnnotationInspectionTest, ParentTreeCycleFailsTheInspection)
{
    // Key 4 occurs nowhere in the tree, so the search cannot end early on a match and has to run
    // into the cycle between objects 30 and 31.
    auto objects = tagged_document({square("/StructParent 4")});
    // objects[2] is the structure tree root, object 5. Its new /ParentTree has no /Nums at all,
    // only the way into the cycle.
    objects[2].body = "<< /Type /StructTreeRoot /ParentTree << /Kids [30 0 R] >> >>";
    objects.push_back({30, "<< /Kids [31 0 R] >>"});
    objects.push_back({31, "<< /Kids [30 0 R] >>"});
    const auto summary = inspect_objects(objects, first_page());
    ASSERT_FALSE(summary.has_value());
    // The cycle shows up as an exceeded reference depth, and the error makes the whole inspection
    // fail instead of becoming a finding.
    EXPECT_EQ(summary.error(), PdfError(error::ReferenceDepth{256}));
    // A hidden annotation without /Contents looks nothing up.
    objects[7].body = square("/StructParent 4 /F 6 /Contents null");
    // The cyclic tree is still in place, so success means that it was not walked for this
    // annotation.
    EXPECT_TRUE(inspect_objects(objects, first_page()).has_value());
}

// The shared ParentTree walk must answer every key exactly as a fresh search would, errors and
// their kinds included.
struct ParentTreeCase {
    std::string name;
    std::vector<TestObject> tree;  // object 30 is the ParentTree
    // Used for both the shared look-up and the fresh search, since the two can only agree on
    // errors if they run under the same limits.
    limits::SafetyLimits limits = limits::SafetyLimits::defaults();
};

// One StructureLookup answers keys 0 to 10 in turn, so later answers can rest on what the walk has
// already passed. The reference search starts from the root for each key.
TEST(StructureLookupTest, AnswersAsAFreshSearchPerKey)
{
    auto few_steps = limits::SafetyLimits::defaults();
    few_steps.max_object_count = 3;
    auto shallow = limits::SafetyLimits::defaults();
    shallow.max_reference_depth = 1;
    // Built to tell the first match from later ones. Key 0 is in the root and again in object 34,
    // key 1 occurs twice in object 31, and key 2 is in object 31 and then in object 32. The first
    // pair in depth-first order counts, so key 2 gives object 41. The string (3) and the lone 5
    // make the pairs irregular.
    const std::vector<TestObject> layered = {
        {30, "<< /Nums [0 40 0 R] /Kids [31 0 R << /Nums [9 41 0 R] >> 32 0 R] >>"},
        {31, "<< /Nums [1 40 0 R 2 41 0 R 1 41 0 R (3) 40 0 R 5] /Kids [33 0 R] >>"},
        {32, "<< /Nums [3 41 0 R 2 40 0 R] >>"},
        {33, "<< /Kids [34 0 R] >>"},
        {34, "<< /Nums [4 40 0 R 0 41 0 R] >>"},
    };
    // The broken trees make the outcome depend on the key. In the cycle case keys 1 to 3 come
    // before the loop closes, while a key that is not there has to go through it. In the case with
    // the broken /Kids, objects 35 and 36 refer to each other, and a key found in /Nums must not
    // suffer from that.
    const std::vector<ParentTreeCase> cases = {
        {"layered", layered},
        {"step budget runs out mid-tree", layered, few_steps},
        {"depth limit runs out mid-tree", layered, shallow},
        {"cycle after some keys",
         {{30, "<< /Kids [31 0 R 32 0 R] >>"},
          {31, "<< /Nums [1 40 0 R] >>"},
          {32, "<< /Nums [2 41 0 R] /Kids [33 0 R] >>"},
          {33, "<< /Nums [3 40 0 R] /Kids [32 0 R] >>"}}},
        {"a key in /Nums stops before a broken /Kids",
         {{30, "<< /Nums [1 40 0 R] /Kids 35 0 R >>"}, {35, "36 0 R"}, {36, "35 0 R"}}},
        {"broken /Nums", {{30, "<< /Nums 35 0 R >>"}, {35, "35 0 R"}}},
    };
    for (const ParentTreeCase& c : cases) {
        // Objects 40 and 41 are the two possible targets, and their different types make it
        // visible when the wrong pair was chosen.
        std::vector<TestObject> objects = {
            {1, "<< /Type /Catalog /StructTreeRoot << /ParentTree 30 0 R >> >>"},
            {40, "<< /S /Annot >>"},
            {41, "<< /S /Link >>"},
        };
        objects.insert(objects.end(), c.tree.begin(), c.tree.end());
        for (std::uint32_t key = 0; key <= 10; ++key) {
            // Objects 100 to 110 stand in for annotations; the look-up needs nothing but their
            // /StructParent.
            objects.push_back({100 + key, fmt::format("<< /StructParent {} >>", key)});
        }
        const pdf::Document document = test::load_test_objects(objects);
        const pdf::Dictionary tree = test::dictionary_of(document, 30);
        // Created once per case, outside the loop over the keys, because sharing the walk between
        // keys is what is being checked. It keeps a reference to c.limits, which lives as long as
        // the table of cases.
        StructureLookup lookup(document, c.limits);
        for (std::uint32_t key = 0; key <= 10; ++key) {
            const auto searched = find_number_tree_entry_outside_validation(document, tree, key, c.limits);
            const auto looked_up = lookup.annotation_structure_element(test::dictionary_of(document, 100 + key));
            ASSERT_EQ(searched.has_value(), looked_up.has_value()) << c.name << " key " << key;
            if (!searched) {
                // Compares the error value and not only the failure, so a depth error in place of
                // a count error is a mismatch too.
                EXPECT_EQ(searched.error(), looked_up.error()) << c.name << " key " << key;
                continue;
            }
            // The search gives a pointer to the value, or null when the key is absent, while the
            // look-up gives an optional dictionary. A null pointer and a value that is no
            // dictionary both become an empty optional here, so the two can be compared.
            const auto expected = *searched != nullptr ? document.resolve(**searched).as_dictionary() : std::nullopt;
            EXPECT_EQ(expected, *looked_up) << c.name << " key " << key;
        }
    }
}

// Pins down the search that the test above uses as its reference.
TEST(StructureLookupTest, FreshSearchFindsFirstPairInDepthFirstOrder)
{
    const pdf::Document document = test::load_test_objects({
        {1, "<< >>"},
        {30, "<< /Nums [0 (root)] /Kids [31 0 R 32 0 R] >>"},
        {31, "<< /Kids [33 0 R] >>"},
        {32, "<< /Nums [1 (second)] >>"},
        {33, "<< /Nums [1 (deep first) 1 (deep again)] >>"},
    });
    const auto tree = test::dictionary_of(document, 30);
    const auto found = find_number_tree_entry_outside_validation(document, tree, 1, limits::SafetyLimits::defaults());
    ASSERT_TRUE(found.has_value() && *found != nullptr);
    // Object 33 is reached through object 31 before object 32 is visited, so its pair wins over
    // (second), and the first of its two equal keys wins over the later one.
    EXPECT_EQ((*found)->as_string()->bytes, "deep first");
    auto tight = limits::SafetyLimits::defaults();
    tight.max_object_count = 2;
    // Key 1 lies in the third node of the walk, after objects 30 and 31, so a budget of two is
    // exceeded and the error names 3 against 2.
    EXPECT_EQ(find_number_tree_entry_outside_validation(document, tree, 1, tight).error(), PdfError(error::TooManyObjects{3, 2}));
    // Key 0 is in the root's own /Nums, so even the tight budget suffices. Comparing addresses
    // shows that the result points at the element after the key in the document's array and is no
    // copy.
    EXPECT_EQ(*find_number_tree_entry_outside_validation(document, tree, 0, tight), &tree.find("Nums")->as_array()->front() + 1);
}

// A standard type mapped to itself changes no type: the elements find the same nesting types as
// without such entries. A standard type mapped to another type is still followed.
TEST(StructureLookupTest, StandardTypesMappedToThemselvesChangeNoAnswer)
{
    const std::vector<std::string> types = {"Link", "Span", "MyLink", "Note", "Annot"};
    using Answers = std::map<std::string, std::string>;
    // The dash stands for a type that leads to no nesting type. In this table Note goes to Span
    // and ends there, while MyLink reaches Link in one step.
    const Answers plain = {{"Link", "Link"}, {"Span", "-"}, {"MyLink", "Link"}, {"Note", "-"}, {"Annot", "Annot"}};
    // The second map adds only entries of standard types to themselves and must give the same
    // answers. In the third, MyLink maps to itself and so never reaches Link. In the last, Span
    // maps to Link, which turns both Span and Note into Link.
    const std::vector<std::pair<std::string, Answers>> cases = {
        {"/MyLink /Link /Note /Span", plain},
        {"/Span /Span /Link /Link /Annot /Annot /Document /Document /MyLink /Link /Note /Span", plain},
        {"/MyLink /MyLink /Note /Span", {{"Link", "Link"}, {"Span", "-"}, {"MyLink", "-"}, {"Note", "-"},
                                         {"Annot", "Annot"}}},
        {"/MyLink /Link /Note /Span /Span /Link", {{"Link", "Link"}, {"Span", "Link"}, {"MyLink", "Link"},
                                                   {"Note", "Link"}, {"Annot", "Annot"}}},
    };
    for (const auto& [role_map, expected] : cases) {
        std::vector<TestObject> objects = {
            {1, fmt::format("<< /Type /Catalog /StructTreeRoot << /RoleMap << {} >> >> >>", role_map)}};
        for (std::size_t position = 0; position < types.size(); ++position) {
            // Each dictionary has its /S directly and is passed to the look-up as it stands, so no
            // parent tree is needed.
            objects.push_back({static_cast<std::uint32_t>(10 + position), fmt::format("<< /S /{} >>", types[position])});
        }
        const pdf::Document document = test::load_test_objects(objects);
        const auto safety = limits::SafetyLimits::defaults();  // the lookup keeps a reference
        // One look-up answers all types of a role map, so an answer stored for one type could
        // affect the next if it were wrong.
        StructureLookup lookup(document, safety);
        Answers found;
        for (std::size_t position = 0; position < types.size(); ++position) {
            const auto answer = lookup.annotation_struct_parent_standard_type(
                test::dictionary_of(document, static_cast<std::uint32_t>(10 + position)));
            ASSERT_TRUE(answer.has_value()) << role_map;
            found[types[position]] = answer->value_or("-");
        }
        EXPECT_EQ(found, expected) << role_map;
    }
}

TEST(StructureLookupTest, ARoleMapOfMoreEntriesThanTheObjectCountIsAnError)
{
    // A -> B -> C -> Annot; X and Y cycle: five entries, each chain followed to its end.
    const std::vector<std::string> types = {"A", "B", "C", "X", "Annot"};
    std::vector<TestObject> objects = {
        {1, "<< /Type /Catalog /StructTreeRoot << /RoleMap << /A /B /B /C /C /Annot /X /Y /Y /X >> >> >>"}};
    for (std::size_t position = 0; position < types.size(); ++position) {
        objects.push_back({static_cast<std::uint32_t>(10 + position), fmt::format("<< /S /{} >>", types[position])});
    }
    const pdf::Document document = test::load_test_objects(objects);
    // The type has to be in the list above: for any other name the search gives the end position,
    // and object 15 does not exist.
    const auto answer_of = [&](StructureLookup& lookup, const std::string& type) {
        const auto position = static_cast<std::uint32_t>(std::ranges::find(types, type) - types.begin());
        return lookup.annotation_struct_parent_standard_type(test::dictionary_of(document, 10 + position));
    };
    auto limits = limits::SafetyLimits::defaults();
    // Exactly the number of entries in the role map, so this checks that the limit itself is still
    // allowed.
    limits.max_object_count = 5;
    StructureLookup whole(document, limits);
    std::map<std::string, std::string> found;
    // Asked out of chain order on purpose: A passes through C, which is already answered, and B is
    // asked after A has gone through it. X leads to Y and back, so it must end without a type and
    // not loop.
    for (const std::string type : {"C", "A", "X", "B"}) {
        const auto answer = answer_of(whole, type);
        ASSERT_TRUE(answer.has_value()) << type;
        found[type] = answer->value_or("-");
    }
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"A", "Annot"}, {"B", "Annot"}, {"C", "Annot"}, {"X", "-"}}));
    // One entry too many: an error at the first look-up that reads the map, never a chain cut
    // short. A nesting type names itself without the map.
    limits.max_object_count = 4;
    // Both look-ups refer to the same limits variable, so the lowered count reaches the first one
    // too. It must not be asked anything from here on.
    StructureLookup cut(document, limits);
    EXPECT_EQ(answer_of(cut, "Annot"), std::optional<std::string_view>("Annot"));
    for (const std::string type : {"A", "X"}) {
        // The second type gets the same error as the first, so a failed reading of the map is not
        // followed by answers from a part of it.
        EXPECT_EQ(answer_of(cut, type).error(), PdfError(error::TooManyObjects{5, 4})) << type;
    }
}

// The nesting type of `name` by following the role map one name at a time until a name repeats:
// what every look-up must answer, whatever was looked up before it.
std::optional<std::string> followed_target(const std::string& name, const std::map<std::string, std::string>& role_map)
{
    const auto nesting = [](const std::string& type) { return type == "Annot" || type == "Link" || type == "Form"; };
    // Holds only for the names of the random test below, where Mine and Other are the custom ones.
    // A new custom name there has to be added here.
    const auto standard = [](const std::string& type) { return type != "Mine" && type != "Other"; };
    // Checked before the map, so a nesting type names itself even when the map sends it elsewhere.
    if (nesting(name)) {
        return name;
    }
    std::set<std::string> seen;
    std::string current = name;
    // The insertion fails on the first name seen before, which ends the walk on a cycle. With Mine
    // to Note and Note to Mine, the third round finds Mine again and the result is empty.
    while (seen.insert(current).second) {
        const auto mapped = role_map.find(current);
        // A standard type mapped to itself ends the chain like a missing entry. A custom type
        // mapped to itself passes this test but stops at the next insertion, with the same empty
        // result.
        if (mapped == role_map.end() || (mapped->second == current && standard(current))) {
            return std::nullopt;
        }
        // The first nesting type reached is the answer, whatever the map says about that type in
        // turn.
        if (nesting(mapped->second)) {
            return mapped->second;
        }
        current = mapped->second;
    }
    return std::nullopt;
}

// Random role maps over custom, standard and nesting names and look-ups in a random order give the
// answers of following each chain on its own, under every object count that holds the map; under
// a smaller one, the look-ups that read the map fail.
TEST(StructureLookupTest, RoleMapLookUpsMatchFollowingEachChain)
{
    const std::vector<std::string> types = {"Mine", "Other", "P", "Span", "Note", "Link", "Annot", "Form"};
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may shuffle differently, and since the shuffles draw from this generator too, the later role
    // maps would then differ as well.
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        std::map<std::string, std::string> role_map;
        for (const std::string& type : types) {
            // Leaves out about one type in three, and the target may be any type, including the
            // key itself. Missing entries, self-mappings and cycles therefore all come up over the
            // rounds.
            if (random() % 3 != 0) {
                role_map.emplace(type, types[random() % types.size()]);
            }
        }
        std::string entries;
        for (const auto& [key, value] : role_map) {
            entries += fmt::format(" /{} /{}", key, value);
        }
        std::vector<TestObject> objects = {
            {1, fmt::format("<< /Type /Catalog /StructTreeRoot << /RoleMap <<{} >> >> >>", entries)}};
        for (std::size_t position = 0; position < types.size(); ++position) {
            objects.push_back(
                {static_cast<std::uint32_t>(10 + position), fmt::format("<< /S /{} >>", types[position])});
        }
        const pdf::Document document = test::load_test_objects(objects);
        // A map has at most one entry per type, so the largest bound always holds it, while a
        // smaller one may fall short. Bound 0 still works when the map is empty.
        for (std::size_t bound = 0; bound <= types.size(); ++bound) {
            auto limits = limits::SafetyLimits::defaults();
            limits.max_object_count = bound;
            // A new look-up for each bound, so nothing learned under a larger or smaller limit
            // carries over. The limits are declared before it in the same block and so outlive it.
            StructureLookup lookup(document, limits);
            std::vector<std::size_t> order(types.size());
            std::iota(order.begin(), order.end(), 0);
            // A new order for each bound varies which chains are already known when a type is
            // asked for.
            std::shuffle(order.begin(), order.end(), random);
            for (const std::size_t position : order) {
                const auto answer = lookup.annotation_struct_parent_standard_type(
                    test::dictionary_of(document, static_cast<std::uint32_t>(10 + position)));
                const bool nesting = types[position] == "Annot" || types[position] == "Link" ||
                                     types[position] == "Form";
                // With six entries and a bound of 4, P has to fail with 6 against 4, while Link is
                // still answered because it needs no map.
                if (role_map.size() > bound && !nesting) {
                    ASSERT_EQ(answer.error(), PdfError(error::TooManyObjects{role_map.size(), bound})) << entries;
                    continue;
                }
                ASSERT_TRUE(answer.has_value()) << entries;
                // Copies the view into a string so that it can be compared with the optional
                // string of followed_target; an empty optional stays empty.
                const auto found = answer->transform([](std::string_view type) { return std::string(type); });
                ASSERT_EQ(found, followed_target(types[position], role_map))
                    << entries << " bound " << bound << " type " << types[position];
            }
        }
    }
}

}  // namespace
}  // namespace tessik::annotations
