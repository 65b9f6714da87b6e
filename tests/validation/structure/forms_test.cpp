/*
 * Runs the AcroForm field walk and the form inspection on small documents built from lists of PDF
 * objects, and compares what they report. The walk tests turn each visited field into a line of
 * text, so that order, depth and object number are checked together. The inspection tests fill in
 * a FormDocument, which supplies a one-page document around the entries under test, and pass it to
 * inspect_form, which returns the summary of findings. Most tests are tables of cases: a new rule
 * usually needs a new row, with object numbers that the surrounding document does not use.
 */
#include <tessik/structure/forms.hpp>

#include <tessik/intake/page_tree.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "structure_fixtures.hpp"

namespace tessik::forms {
namespace {

using test::TestObject;

// "context @depth #object" for every field the walk visits, in visiting order.
PdfResult<std::vector<std::string>> walk_fields(const std::vector<TestObject>& objects,
                                                const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    const pdf::Document document = test::load_test_objects(objects);
    std::vector<std::string> visited;
    // The callback runs during this call and appends through a reference, so the order of
    // `visited` is the order of the visits.
    const auto walked = for_each_form_field_outside_validation(
        document, test::dictionary_of(document, 1), limits,
        [&](const pdf::Dictionary&, std::optional<PdfObjectId> id, std::string_view context,
            std::size_t depth) -> PdfResult<void> {
            // The context arrives as a view, and formatting copies it into a string of its own, so
            // the entry stays valid after the callback returns. A field written directly in an
            // array has no identifier and shows as "#-".
            visited.push_back(fmt::format("{} @{} #{}", context, depth, id ? std::to_string(id->object_number) : "-"));
            return {};
        });
    // Fields visited before a failure are dropped: a caller gets the full list or the error, not
    // both.
    if (!walked) {
        return std::unexpected(walked.error());
    }
    return visited;
}

struct FieldTreeCase {
    std::string name;
    std::vector<TestObject> objects;  // object 1 is the AcroForm dictionary
    // Lines as walk_fields formats them, a parent ahead of its kids. An empty list means that the
    // walk succeeds without a visit.
    std::vector<std::string> visited;
};

TEST(FormFieldWalkTest, VisitsFieldsDepthFirstInDocumentOrder)
{
    // The numbers in a context are positions in the array, counting entries that are skipped. In
    // the widget case object 3 is passed over at position 0, so object 4 is "child 1". In the
    // shared field case object 4 is met first below field 0, so neither the kid of field 1 nor the
    // third entry of /Fields reports it again.
    const std::vector<FieldTreeCase> cases = {
        {"no /Fields", {{1, "<< >>"}}, {}},
        {"/Fields not an array", {{1, "<< /Fields 2 0 R >>"}, {2, "<< /T (a) >>"}}, {}},
        {"top-level fields need no /T, direct ones carry no identifier",
         {{1, "<< /Fields [2 0 R << /FT /Tx >> 9 0 R 3 0 R] >>"}, {2, "<< >>"}, {3, "(not a field)"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 1 @0 #-"}},
        {"a kid without /T is a widget: neither visited nor descended into",
         {{1, "<< /Fields [2 0 R] >>"},
          {2, "<< /T (a) /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Subtype /Widget /Kids [4 0 R] >>"},
          {4, "<< /T (b) >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 1 @1 #4"}},
        {"each subtree before the next sibling",
         {{1, "<< /Fields [2 0 R 5 0 R] >>"},
          {2, "<< /T (a) /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /T (a1) /Kids [<< /T (a1x) >>] >>"},
          {4, "<< /T (a2) >>"},
          {5, "<< /T (b) >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 0 @1 #3", "AcroForm field 0 child 0 child 0 @2 #-",
          "AcroForm field 0 child 1 @1 #4", "AcroForm field 1 @0 #5"}},
        {"a kid referring back to an ancestor is visited once",
         {{1, "<< /Fields [2 0 R] >>"}, {2, "<< /T (a) /Kids [3 0 R] >>"}, {3, "<< /T (b) /Kids [2 0 R 3 0 R] >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 0 @1 #3"}},
        {"a field shared by two parents counts under its first path",
         {{1, "<< /Fields [2 0 R 3 0 R 4 0 R] >>"},
          {2, "<< /T (a) /Kids [4 0 R] >>"},
          {3, "<< /T (b) /Kids [4 0 R] >>"},
          {4, "<< /T (c) >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 0 @1 #4", "AcroForm field 1 @0 #3"}},
    };
    for (const FieldTreeCase& c : cases) {
        const auto visited = walk_fields(c.objects);
        // A failed assertion ends the test before the dereference below. The message, which reads
        // the error, is built only on failure, when there is an error to read.
        ASSERT_TRUE(visited.has_value()) << c.name << ": " << visited.error().message();
        EXPECT_EQ(*visited, c.visited) << c.name;
    }
}

// Depth counts from 0 at the top-level fields, and the limit itself is still allowed. Objects 2 to
// 5 lie at depths 0 to 3, so a limit of 3 visits all four and a limit of 2 fails at object 5.
TEST(FormFieldWalkTest, DepthBeyondTheLimitFails)
{
    // A chain of fields, each the only kid of the one before: depth 3 at object 5.
    const std::vector<TestObject> chain = {{1, "<< /Fields [2 0 R] >>"},
                                           {2, "<< /T (a) /Kids [3 0 R] >>"},
                                           {3, "<< /T (b) /Kids [4 0 R] >>"},
                                           {4, "<< /T (c) /Kids [5 0 R] >>"},
                                           {5, "<< /T (d) >>"}};
    auto limits = limits::SafetyLimits::defaults();
    limits.max_reference_depth = 3;
    // A failed walk becomes an empty list here, so it shows up as size 0 instead of 4.
    EXPECT_EQ(walk_fields(chain, limits).value_or(std::vector<std::string>{}).size(), 4U);
    limits.max_reference_depth = 2;
    const auto failed = walk_fields(chain, limits);
    ASSERT_FALSE(failed.has_value());
    // The error carries the configured limit, 2, and not the depth that was reached, 3.
    EXPECT_EQ(failed.error(), PdfError(error::ReferenceDepth{2}));
}

TEST(FormFieldWalkTest, DeepChainsNeedNoNativeRecursion)
{
    // Fields 2, 3, ... each the only kid of the one before.
    constexpr std::uint32_t levels = 10000;
    std::vector<TestObject> objects = {{1, "<< /Fields [2 0 R] >>"}};
    // The numbers run from 2 to 10001. The last field names object 10002, which is not in the
    // list, so the chain ends there without a special last object.
    for (std::uint32_t number = 2; number < levels + 2; ++number) {
        objects.push_back({number, fmt::format("<< /T (x) /Kids [{} 0 R] >>", number + 1)});
    }
    const pdf::Document document = test::load_test_objects(objects);
    std::size_t deepest = 0;
    // Unlimited limits are needed here: under the default reference depth the chain would be
    // refused long before its end.
    const auto walked = for_each_form_field_outside_validation(
        document, test::dictionary_of(document, 1), limits::SafetyLimits::unlimited(),
        [&](const pdf::Dictionary&, std::optional<PdfObjectId>, std::string_view, std::size_t depth) -> PdfResult<void> {
            // Overwriting is enough because a single chain gets deeper with each visit, so the
            // last value is the largest.
            deepest = depth;
            return {};
        });
    ASSERT_TRUE(walked.has_value());
    // Object 2 is at depth 0, so the last of the 10000 fields is at depth 9999.
    EXPECT_EQ(deepest, levels - 1);
}

TEST(FormFieldWalkTest, AnErrorOfTheVisitEndsTheWalk)
{
    const pdf::Document document = test::load_test_objects(
        {{1, "<< /Fields [2 0 R 3 0 R] >>"}, {2, "<< /T (a) >>"}, {3, "<< /T (b) >>"}});
    int calls = 0;
    const auto walked = for_each_form_field_outside_validation(document, test::dictionary_of(document, 1),
                                            limits::SafetyLimits::defaults(),
                                            [&](const pdf::Dictionary&, std::optional<PdfObjectId>, std::string_view,
                                                std::size_t) -> PdfResult<void> {
                                                ++calls;
                                                // Which error is returned does not matter to the
                                                // test. The first visit fails, so field 3 must not
                                                // be reached and the count stays at 1.
                                                return std::unexpected(PdfError(error::TooManyObjects{1, 0}));
                                            });
    EXPECT_FALSE(walked.has_value());
    EXPECT_EQ(calls, 1);
}

// A one-page document with an AcroForm. The structure elements under /StructParent 0 and 2
// are an Annot with /Alt and a Form with /Lang; `annotations` are objects 10, 11, ... in the page's
// /Annots; object 20 is an appearance stream.
struct FormDocument {
    // Spliced into the catalog as raw text, so a test can replace the form and add other catalog
    // entries, such as /Lang, in one string.
    std::string catalog_entries = "/AcroForm << /Fields [] >>";
    std::vector<std::string> annotations = {};
    // Further objects must avoid the numbers used below: 1, 2, 3, 5, 6, 8, 20 and those of the
    // annotations from 10 on. The tests start at 30.
    std::vector<TestObject> more = {};

    std::vector<TestObject> objects() const
    {
        std::string annots;
        // The catalog has to stay the first element, since the last test of the file replaces its
        // body through objects[0]. In /Nums, key 0 leads to object 6 and key 2 to object 8, so a
        // widget chooses its structure element by its /StructParent.
        std::vector<TestObject> all = {
            {1, fmt::format("<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R {} >>", catalog_entries)},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {5, "<< /Type /StructTreeRoot /ParentTree << /Nums [0 6 0 R 2 8 0 R] >> >>"},
            {6, "<< /S /Annot /Alt (a note) >>"},
            {8, "<< /S /Form /Lang (en) >>"},
            {20, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", std::string(""), false},
        };
        for (std::size_t position = 0; position < annotations.size(); ++position) {
            // Position 0 becomes object 10. The eleventh annotation would get number 20, which the
            // appearance stream holds, so a document has room for ten.
            const auto number = static_cast<std::uint32_t>(10 + position);
            annots += fmt::format(" {} 0 R", number);
            all.push_back({number, annotations[position]});
        }
        // The page comes after the loop because its /Annots array needs the references collected
        // there.
        all.push_back({3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [{}] >>", annots)});
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

PdfResult<FormSummary> inspect_form(const FormDocument& form,
                                    const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    const pdf::Document document = test::load_test_objects(form.objects());
    // The page is named by hand instead of being collected from the page tree, so these tests do
    // not depend on that walk.
    const std::vector<PageEntry> pages = {PageEntry(PdfObjectId{3, 0})};
    // Each call gets its own ledger, so work counted for one case cannot use up the limits of the
    // next. The ledger is also how a test's limits reach the inspection.
    work_ledger::WorkLedger work(limits);
    return inspect(document, pages, work, model::InspectionNeed::Required);
}

TEST(FormInspectionTest, NeedAppearances)
{
    struct Case {
        std::string acro_form;
        std::vector<RuleFailure> findings;
    };
    const std::string detail = "the catalog AcroForm has /NeedAppearances true or a non-boolean value";
    // An absent key, false, null and a reference to a missing object, which PDF treats as null,
    // all pass. The number 1 and the name /true are findings just like true, because they are not
    // booleans. The finding names an object only if /AcroForm is a reference, as with 30 0 R.
    const std::vector<Case> cases = {
        {"<< >>", {}},
        {"<< /NeedAppearances false >>", {}},
        {"<< /NeedAppearances null >>", {}},
        {"<< /NeedAppearances 9 0 R >>", {}},  // missing object
        {"<< /NeedAppearances true >>", {{std::nullopt, detail}}},
        {"<< /NeedAppearances 1 >>", {{std::nullopt, detail}}},
        {"<< /NeedAppearances /true >>", {{std::nullopt, detail}}},
        {"30 0 R", {{PdfObjectId{30, 0}, detail}}},
    };
    for (const Case& c : cases) {
        // Object 30 is present in every case, but only the last one refers to it, so its
        // /NeedAppearances must not affect the others.
        const auto summary = inspect_form({.catalog_entries = "/AcroForm " + c.acro_form,
                                           .more = {{30, "<< /NeedAppearances true >>"}}});
        ASSERT_TRUE(summary.has_value()) << c.acro_form;
        EXPECT_EQ(summary->invalid_need_appearances, c.findings) << c.acro_form;
    }
}

std::string template_packet(std::string_view dynamic_render)
{
    // The wrapper is the same whatever name the packet has in the /XFA array, so in the packet
    // list cases the name alone tells a config from a template. An empty argument gives a config
    // that is silent about the setting.
    return fmt::format("<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config xmlns=\"http://www.xfa.org/schema/"
                       "xci/3.0/\"><acrobat><acrobat7>{}</acrobat7></acrobat></config></xdp:xdp>",
                       dynamic_render);
}

// Many nested elements, then the setting.
std::string deep_packet(std::size_t levels, std::string_view setting)
{
    // The setting goes innermost, so a reader has to pass all the levels before it finds it.
    std::string text;
    for (std::size_t level = 0; level < levels; ++level) {
        text += "<a>";
    }
    text += setting;
    for (std::size_t level = 0; level < levels; ++level) {
        text += "</a>";
    }
    return text;
}

std::string wide_packet(std::size_t elements, std::string_view setting)
{
    // The setting follows all the filler elements, so a parse that stops at a node bound has not
    // reached it yet.
    std::string text = "<xdp>";
    for (std::size_t element = 0; element < elements; ++element) {
        text += "<b/>";
    }
    return text + std::string(setting) + "</xdp>";
}

TEST(FormInspectionTest, DynamicXfa)
{
    const std::string required = "<dynamicRender>required</dynamicRender>";
    struct Case {
        std::string name;
        std::string xfa;                 // the /XFA value
        std::vector<TestObject> packets;  // objects 30 and up
        bool dynamic;
    };
    // Builds a packet as a stream object: the dictionary entries are left empty and the XML is the
    // stream's data.
    const auto packet = [](std::uint32_t number, std::string text) {
        return TestObject{number, "", std::move(text), true};
    };
    // The setting counts only as exactly "required", whatever the element's prefix or namespace.
    // In a list, names sit at even positions and packets at odd ones; a config packet decides
    // alone, and without one any packet can. In "[(template) 30 0 R (config)]" the config at
    // position 2 has nothing after it, so the template decides. Malformed or non-UTF-8 text never
    // counts, even with the setting in it, whereas text refused by the XML bounds is scanned,
    // skipping comments.
    const std::vector<Case> cases = {
        {"required", "30 0 R", {packet(30, template_packet(required))}, true},
        {"prefixed element", "30 0 R", {packet(30, "<x:dynamicRender xmlns:x=\"u\">required</x:dynamicRender>")}, true},
        {"leading space", "30 0 R", {packet(30, template_packet("<dynamicRender> required</dynamicRender>"))}, false},
        {"capitalised", "30 0 R", {packet(30, template_packet("<dynamicRender>Required</dynamicRender>"))}, false},
        {"no text", "30 0 R", {packet(30, template_packet("<dynamicRender/>"))}, false},
        {"forbidden", "30 0 R", {packet(30, template_packet("<dynamicRender>forbidden</dynamicRender>"))}, false},
        {"not UTF-8", "30 0 R", {packet(30, "<dynamicRender>required</dynamicRender>\xff")}, false},
        {"malformed", "30 0 R", {packet(30, "<a><dynamicRender>required</dynamicRender></b>")}, false},
        {"a name is no packet", "/XFA", {}, false},
        {"packet list, no config: any packet decides",
         "[(template) 30 0 R (datasets) 31 0 R]",
         {packet(30, template_packet("")), packet(31, template_packet(required))},
         true},
        {"packet list: a silent config decides",
         "[(template) 30 0 R (config) 31 0 R]",
         {packet(30, template_packet(required)), packet(31, template_packet(""))},
         false},
        {"packet list: the config says required",
         "[(config) 31 0 R (template) 30 0 R]",
         {packet(30, template_packet("")), packet(31, template_packet(required))},
         true},
        {"packet list: a config name last names no packet",
         "[(template) 30 0 R (config)]",
         {packet(30, template_packet(required))},
         true},
        {"packet list: config as a name is no config",
         "[/config 31 0 R (template) 30 0 R]",
         {packet(30, template_packet(required)), packet(31, template_packet(""))},
         true},
        {"packet list: streams at even positions are not packets",
         "[30 0 R (x)]",
         {packet(30, template_packet(required))},
         false},
        // Text refused by the XML bounds is scanned for the setting instead.
        {"document type declaration with the setting", "30 0 R",
         {packet(30, "<!DOCTYPE xdp><xdp>" + required + "</xdp>")}, true},
        {"document type declaration without it", "30 0 R", {packet(30, "<!DOCTYPE xdp><xdp/>")}, false},
        {"too deep with the setting", "30 0 R", {packet(30, deep_packet(200, required))}, true},
        {"too deep with the setting in a comment", "30 0 R",
         {packet(30, deep_packet(200, "<!--" + required + "-->"))}, false},
        {"too deep without it", "30 0 R", {packet(30, deep_packet(200, "<dynamicRender>no</dynamicRender>"))}, false},
        {"too many nodes with the setting", "30 0 R", {packet(30, wide_packet(100001, required))}, true},
        {"too many nodes without it", "30 0 R", {packet(30, wide_packet(100001, ""))}, false},
    };
    for (const Case& c : cases) {
        const auto summary =
            inspect_form({.catalog_entries = fmt::format("/AcroForm << /XFA {} >>", c.xfa), .more = c.packets});
        // The inspection must succeed for malformed and oversized XML too: a packet that cannot be
        // parsed is no error of the inspection.
        ASSERT_TRUE(summary.has_value()) << c.name << ": " << summary.error().message();
        EXPECT_EQ(summary->dynamic_xfa_forms.size(), c.dynamic ? 1U : 0U) << c.name;
    }
}

TEST(FormInspectionTest, XfaPacketOverTheDecodeCapFails)
{
    auto limits = limits::SafetyLimits::defaults();
    // The 100 spaces of the packet exceed a cap of 64. Unlike the XML bounds, which lead to a scan
    // of the text, the decode cap fails the whole inspection, and the error carries the cap.
    limits.max_decoded_stream_size = 64;
    const auto summary = inspect_form(
        {.catalog_entries = "/AcroForm << /XFA 30 0 R >>", .more = {{30, "", std::string(100, ' '), true}}}, limits);
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error(), PdfError(error::XfaDecodeLimit{64}));
}

TEST(FormInspectionTest, OnePacketNamedManyTimesIsReadOnce)
{
    // Each reading of the packet takes a full parse of 50000 nodes; read once per name, the
    // 20000 names would take minutes.
    std::string packets;
    for (int name = 0; name < 20000; ++name) {
        // No name is "config" and the packet lacks the setting, so neither a deciding config nor
        // an early hit can cut the reading short.
        packets += " (template) 30 0 R";
    }
    // A steady clock is unaffected by changes of the system time. The measured span also covers
    // building and loading the document, since inspect_form does both.
    const auto started = std::chrono::steady_clock::now();
    const auto summary =
        inspect_form({.catalog_entries = fmt::format("/AcroForm << /XFA [{}] >>", packets),
                      .more = {{30, "", wide_packet(50000, ""), true}}});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->dynamic_xfa_forms.empty());
    EXPECT_LT(elapsed, std::chrono::seconds(20));
}

TEST(FormInspectionTest, Widgets)
{
    struct Case {
        std::string name;
        std::string widget;  // object 10
        std::vector<std::string> not_nested;
        std::vector<std::string> missing_tu_or_alt;
        std::vector<std::string> without_appearances;
        std::vector<TestObject> more = {};
    };
    // The annotation's position counts from 0, the page from 1.
    const std::string nested = "Widget annotation 0 on page 1 is not nested within a Form structure element";
    const std::string missing = "Widget annotation 0 on page 1 has neither a non-empty inherited /TU entry nor a "
                                "non-empty /Alt entry in its enclosing structure element";
    const std::string without = "Widget annotation 0 on page 1 has no appearance dictionary";
    const auto widget = [](std::string_view entries) {
        // The extra entries follow the defaults, and the cases rely on the later of two equal keys
        // winning: "/StructParent null" undoes the tagging and "/AP null" removes the appearance.
        // With no extras, only the tooltip is lacking.
        return fmt::format("<< /Subtype /Widget /Rect [10 10 20 20] /F 4 /StructParent 2 /AP << /N 20 0 R >> {} >>",
                           entries);
    };
    // Hidden widgets, and one whose /Rect runs from 590 to 620 across the page edge at 600, are
    // excused from nesting and description but not from the appearance. A zero-size /Rect excuses
    // a missing /AP. /StructParent 0 leads to the Annot element, whose /Alt stands in for a
    // tooltip although the nesting still fails. Where the parent holds /FT, the parent's side
    // decides, even against the widget's own /TU (name).
    const std::vector<Case> cases = {
        {"tagged, described, with appearance", widget("/TU (name)"), {}, {}, {}},
        {"untagged", widget("/TU (name) /StructParent null"), {nested}, {}, {}},
        {"in an Annot element with /Alt", widget("/StructParent 0"), {nested}, {}, {}},
        {"no tooltip", widget(""), {}, {missing}, {}},
        {"a null tooltip ends the inheritance", widget("/TU null /Parent 30 0 R"), {}, {missing}, {},
         {{30, "<< /T (f) /TU (field) >>"}}},
        {"hidden, bare", widget("/F 2 /StructParent null /AP null"), {}, {}, {without}},
        {"hidden and printable, bare", widget("/F 6 /StructParent null /AP null"), {}, {}, {without}},
        {"outside the media box, bare", widget("/Rect [590 10 620 20] /StructParent null /AP null"), {}, {},
         {without}},
        {"zero-size /Rect without /AP", widget("/TU (name) /Rect [0 0 0 0] /AP null"), {}, {}, {}},
        {"/AP not a dictionary", widget("/TU (name) /AP [20 0 R]"), {}, {}, {without}},
        {"parent field's tooltip decides over an empty own one", widget("/TU () /Parent 30 0 R"), {}, {}, {},
         {{30, "<< /FT /Tx /T (f) /TU (field) >>"}}},
        {"parent field without tooltip decides over the own one", widget("/TU (name) /Parent 30 0 R"), {}, {missing},
         {}, {{30, "<< /FT /Tx /T (f) /Parent 31 0 R >>"}, {31, "<< /T (g) >>"}}},
        {"tooltip inherited from the parent chain", widget("/Parent 30 0 R"), {}, {}, {},
         {{30, "<< /T (f) /TU (field) >>"}}},
        // A loop of /Parent ends the climb: the tooltip is what the nodes before the loop give.
        {"its own parent field, with a tooltip", widget("/FT /Tx /T (w) /TU (name) /Parent 10 0 R"), {}, {}, {}},
        {"its own parent field, without one", widget("/FT /Tx /T (w) /Parent 10 0 R"), {}, {missing}, {}},
        {"a tooltip held below a loop of parents", widget("/Parent 30 0 R"), {}, {}, {},
         {{30, "<< /T (f) /TU (field) /Parent 31 0 R >>"}, {31, "<< /T (g) /Parent 30 0 R >>"}}},
        {"not a widget", widget("/Subtype /Square /StructParent null /AP null"), {}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto summary = inspect_form({.annotations = {c.widget}, .more = c.more});
        ASSERT_TRUE(summary.has_value()) << c.name << ": " << summary.error().message();
        const auto texts = [](const std::vector<RuleFailure>& failures) {
            std::vector<std::string> found;
            for (const RuleFailure& failure : failures) {
                // Checked here because the comparisons below look at the texts only. An EXPECT is
                // used since a fatal assertion cannot stand in a function that returns a value.
                EXPECT_EQ(failure.object_id, (PdfObjectId{10, 0}));
                found.push_back(failure.description);
            }
            return found;
        };
        EXPECT_EQ(texts(summary->widgets_not_nested_in_form.expanded()), c.not_nested) << c.name;
        EXPECT_EQ(texts(summary->widgets_missing_tu_or_alt.expanded()), c.missing_tu_or_alt) << c.name;
        EXPECT_EQ(texts(summary->widgets_without_appearances.expanded()), c.without_appearances) << c.name;
    }
}

TEST(FormInspectionTest, TooltipLanguage)
{
    // The path is the context that the field walk gives object 31, as the first kid of the first
    // field.
    const std::string detail = "AcroForm field 0 child 0 has /TU without an associated structure or catalog /Lang";
    struct Case {
        std::string catalog_lang;
        std::string field;  // object 31, the kid of field 30
        std::vector<RuleFailure> findings;
    };
    // A language comes from the catalog or from the structure element: /StructParent 2 leads to
    // object 8, which has /Lang, and 0 to object 6, which has none. A null /Lang counts as absent,
    // and a null /TU leaves no tooltip to need a language.
    const std::vector<Case> cases = {
        {"", "<< /T (b) /TU (tip) >>", {{PdfObjectId{31, 0}, detail}}},
        {"/Lang (en)", "<< /T (b) /TU (tip) >>", {}},
        {"/Lang null", "<< /T (b) /TU (tip) >>", {{PdfObjectId{31, 0}, detail}}},
        {"", "<< /T (b) /TU (tip) /StructParent 2 >>", {}},  // the element has /Lang
        {"", "<< /T (b) /TU (tip) /StructParent 0 >>", {{PdfObjectId{31, 0}, detail}}},
        {"", "<< /T (b) /TU null >>", {}},
        {"", "<< /TU (tip) >>", {}},  // a widget of field 30, not a field
    };
    for (const Case& c : cases) {
        const auto summary =
            inspect_form({.catalog_entries = "/AcroForm << /Fields [30 0 R] >> " + c.catalog_lang,
                          .more = {{30, "<< /T (a) /Kids [31 0 R] >>"}, {31, c.field}}});
        ASSERT_TRUE(summary.has_value()) << c.field;
        EXPECT_EQ(summary->tu_language_failures, c.findings) << c.catalog_lang << " " << c.field;
    }
}

TEST(FormInspectionTest, RunsWithoutCatalogAndStopsForNotApplicable)
{
    FormDocument form{.catalog_entries = "/AcroForm << /NeedAppearances true >>",
                      .annotations = {"<< /Subtype /Widget /Rect [1 1 2 2] >>"}};
    std::vector<TestObject> objects = form.objects();
    // The new body also drops the /AcroForm entry, so its /NeedAppearances true must not be
    // reported. The widget is still found because the page is passed in directly.
    objects[0].body = "<< /Type /NotACatalog >>";
    const pdf::Document document = test::load_test_objects(objects);
    const std::vector<PageEntry> pages = {PageEntry(PdfObjectId{3, 0})};
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    // A need of Unknown still runs the inspection; only NotApplicable, below, skips it.
    const auto summary = inspect(document, pages, work, model::InspectionNeed::Unknown);
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->invalid_need_appearances.empty());
    EXPECT_EQ(summary->widgets_without_appearances.size(), 1U);
    const auto skipped = inspect(document, pages, work, model::InspectionNeed::NotApplicable);
    ASSERT_TRUE(skipped.has_value());
    // The same document gave one finding above, so the empty list comes from the need alone.
    // Skipping is a success with an empty summary, not an error.
    EXPECT_TRUE(skipped->widgets_without_appearances.empty());
}

}  // namespace
}  // namespace tessik::forms
