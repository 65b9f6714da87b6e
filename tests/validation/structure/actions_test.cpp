/*
 * Builds small PDF documents from object lists in memory, runs the action inspection over them and
 * compares what it records with exact texts. A test describes its objects, the helpers load them,
 * resolve the catalog, collect the pages and call inspect, and the finding lists come back as
 * strings holding object number, context and message. Because whole lists are compared, the
 * expected values pin down the order of the walk and the place where a shared object is first met,
 * not just the set of findings. Two tests lower the depth limit and expect an error, two lift all
 * limits to follow very long chains, and the last one validates complete files and looks at rule
 * identifiers.
 */
#include <tessik/engine/validation.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/structure/actions.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "structure_fixtures.hpp"

namespace tessik::actions {
namespace {

using test::TestObject;

// Shared by the tests and const, so a test that needs a lower limit changes its own copy.
const limits::SafetyLimits defaults = limits::SafetyLimits::defaults();

// The catalog (1), a page tree (2) with one page (3); tests add their own objects from 10 on.
std::vector<TestObject> document_with(std::string_view catalog_entries, std::string_view page_entries = "",
                                      std::vector<TestObject> more = {})
{
    // The numbers 1 to 3 are written into the references between these objects and into expected
    // texts such as "3 0: page 1 contains /AA", so renumbering them means changing both. The two
    // entry strings are spliced into the catalog and page dictionaries as they stand.
    std::vector<TestObject> objects = {
        {1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_entries)},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] {} >>", page_entries)},
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// Returns the result itself, not the summary, so that a test can also expect an error. One set of
// limits drives the catalog lookup, the page collection and the work ledger.
PdfResult<ActionSummary> inspect_objects(const std::vector<TestObject>& objects,
                                         const limits::SafetyLimits& limits = defaults)
{
    const pdf::Document document = test::load_test_objects(objects);
    const auto catalog = catalog::resolve_catalog(document, limits);
    std::vector<PageEntry> pages;
    // The first test asks whether resolving succeeded, the second whether it found a catalog.
    // Without one, the page list stays empty and inspect still runs, which the missing-catalog
    // test relies on.
    if (catalog && *catalog) {
        auto collected = page_tree::collect_pages_outside_validation(document, (*catalog)->dictionary, limits);
        // EXPECT does not leave the function, so the next line needs a fallback value: a failed
        // collection marks the test as failed and goes on with no pages.
        EXPECT_TRUE(collected.has_value());
        pages = collected.value_or(std::vector<PageEntry>{});
    }
    work_ledger::WorkLedger work(limits);
    return inspect(document, pages, work, model::InspectionNeed::Required);
}

// ASSERT cannot be used in a function that returns a value, so a failed inspection is recorded
// with EXPECT and an empty summary is handed back. The error text is read only on failure, because
// the streamed message is not evaluated when the check passes.
ActionSummary summary_of(const std::vector<TestObject>& objects)
{
    auto summary = inspect_objects(objects);
    EXPECT_TRUE(summary.has_value()) << summary.error().message();
    return summary.value_or(ActionSummary{});
}

// Each finding as "number generation: description", or "-: description" without an object.
std::vector<std::string> texts(const std::vector<RuleFailure>& failures)
{
    std::vector<std::string> out;
    for (const RuleFailure& failure : failures) {
        // An action written directly inside another object has no number of its own and gets "-",
        // while the same action as object 20 gets "20 0". The prefix therefore also shows which
        // object a finding was pinned to.
        out.push_back(failure.object_id ? fmt::format("{} {}: {}", failure.object_id->object_number,
                                                      failure.object_id->generation, failure.description)
                                        : fmt::format("-: {}", failure.description));
    }
    return out;
}

// Some lists in the summary are plain vectors and others are FindingLists; this overload expands
// the latter so that a test can compare both in the same way.
std::vector<std::string> texts(const FindingList& failures) { return texts(failures.expanded()); }

using Texts = std::vector<std::string>;

TEST(ActionsTest, NotApplicableAndMissingCatalogGiveTheEmptySummary)
{
    // The /Launch action would be a finding under Required, so an empty list here comes from the
    // NotApplicable argument alone.
    const pdf::Document document = test::load_test_objects(document_with("/OpenAction << /S /Launch >>"));
    work_ledger::WorkLedger work(defaults);
    const auto skipped = inspect(document, {}, work, model::InspectionNeed::NotApplicable);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_TRUE(skipped->invalid_action_types.empty());

    // Object 1 is of /Type /Pages, so there is no catalog to start from and its /OpenAction is not
    // followed.
    const auto without_catalog = summary_of({{1, "<< /Type /Pages /OpenAction << /S /Launch >> >>"}});
    EXPECT_TRUE(without_catalog.invalid_action_types.empty());
}

// The PDF/A-1 and PDF/A-2 allow-lists differ only in GoToE.
TEST(ActionsTest, ActionTypesAgainstEachProfileList)
{
    struct Case {
        std::string action;
        bool pdfa1_finding;
        bool pdfa2_finding;
    };
    // Besides the types themselves, the cases cover the form of /S: it has to be a name in the
    // exact case, so a missing /S, the string (GoTo) and /goto are findings under both lists. A
    // reference is resolved before the comparison.
    const Case cases[] = {
        {"<< /S /GoTo /D [3 0 R /Fit] >>", false, false},
        {"<< /S /GoToR /F (other.pdf) >>", false, false},
        {"<< /S /Thread >>", false, false},
        {"<< /S /URI /URI (http://example.org) >>", false, false},
        {"<< /S /Named /N /NextPage >>", false, false},
        {"<< /S /SubmitForm >>", false, false},
        {"<< /S /GoToE >>", true, false},
        {"<< /S /Launch >>", true, true},
        {"<< /S /Sound >>", true, true},
        {"<< /S /ResetForm >>", true, true},
        {"<< /S /JavaScript /JS (app.alert(1)) >>", true, true},
        {"<< /S /Rendition >>", true, true},
        {"<< /Type /Action >>", true, true},
        {"<< /S (GoTo) >>", true, true},
        {"<< /S /goto >>", true, true},
        {"<< /S 10 0 R >>", false, false},  // resolves to /GoTo
    };
    for (const Case& c : cases) {
        // Object 10 is a bare name for the last case and goes unused in the others. Each action is
        // written directly in the catalog, which is why the expected finding starts with "-".
        const auto summary = summary_of(document_with("/OpenAction " + c.action, "", {{10, "/GoTo"}}));
        const Texts finding = {"-: catalog /OpenAction has a missing or forbidden /S"};
        EXPECT_EQ(texts(summary.invalid_action_types), c.pdfa1_finding ? finding : Texts{}) << c.action;
        EXPECT_EQ(texts(summary.invalid_action_types_pdfa2), c.pdfa2_finding ? finding : Texts{}) << c.action;
    }
}

TEST(ActionsTest, NamedActionsOnlyMoveBetweenPages)
{
    // The flag says whether a finding is expected. A missing /N, a string in place of a name and a
    // name in the wrong case count as forbidden just like /Print.
    const std::pair<std::string_view, bool> cases[] = {
        {"/N /NextPage", false}, {"/N /PrevPage", false}, {"/N /FirstPage", false}, {"/N /LastPage", false},
        {"/N /Print", true},     {"", true},              {"/N (NextPage)", true},  {"/N /nextpage", true},
    };
    for (const auto& [entry, forbidden] : cases) {
        const auto summary = summary_of(document_with(fmt::format("/OpenAction 10 0 R"), "",
                                                      {{10, fmt::format("<< /S /Named {} >>", entry)}}));
        EXPECT_EQ(texts(summary.invalid_named_actions),
                  forbidden ? Texts{"10 0: catalog /OpenAction has a missing or forbidden named action /N"} : Texts{})
            << entry;
        // /Named is an allowed type, so a bad /N belongs to the named-action list and must not
        // show up as a type finding as well.
        EXPECT_TRUE(summary.invalid_action_types.empty()) << entry;
    }
}

// Every owner of additional actions is recorded, and only its own trigger keys are examined.
TEST(ActionsTest, AdditionalActionsOfCatalogPagesAndAnnotations)
{
    // All the actions are /Launch, so a trigger absent from the expected list is one that was not
    // examined. /XX on the catalog, /E on the page and /O on the widget are such keys, although /E
    // counts for annotations and /O for pages.
    const auto summary = summary_of(document_with(
        "/AA << /XX << /S /Launch >> /DP << /S /Launch >> /WC 20 0 R >>",
        "/AA << /E << /S /Launch >> /C << /S /Launch >> /O << /S /Launch >> >> /Annots [11 0 R 12 0 R]",
        {{11, "<< /Subtype /Widget /A << /S /Launch >> /AA << /O << /S /Launch >> /Fo << /S /Launch >> >> >>"},
         {12, "<< /Subtype /Link /AA << /PI << /S /Launch >> /E << /S /Launch >> >> >>"},
         {20, "<< /S /Launch >>"}}));
    EXPECT_EQ(texts(summary.catalog_with_additional_actions), Texts{"1 0: document catalog contains /AA"});
    EXPECT_EQ(texts(summary.pages_with_additional_actions), Texts{"3 0: page 1 contains /AA"});
    EXPECT_EQ(texts(summary.widgets_with_actions), Texts{"11 0: annotation 0 on page 1 is a Widget containing /A"});
    // Annotation 12 has an /AA too, but it is a Link and so stays out of both widget lists. Its
    // actions are still checked below.
    EXPECT_EQ(texts(summary.widgets_with_additional_actions),
              Texts{"11 0: annotation 0 on page 1 is a Widget containing /AA"});
    // Triggers come in an order set by the inspection, not by the file: the catalog writes /DP
    // before /WC and the page /C before /O, yet both are reported the other way round. Owners run
    // from catalog to page to annotations.
    EXPECT_EQ(texts(summary.invalid_action_types), (Texts{
                  "20 0: catalog /AA /WC has a missing or forbidden /S",
                  "-: catalog /AA /DP has a missing or forbidden /S",
                  "-: page 1 /AA /O has a missing or forbidden /S",
                  "-: page 1 /AA /C has a missing or forbidden /S",
                  "-: annotation 0 on page 1 /A has a missing or forbidden /S",
                  "-: annotation 0 on page 1 /AA /Fo has a missing or forbidden /S",
                  "-: annotation 1 on page 1 /AA /E has a missing or forbidden /S",
                  "-: annotation 1 on page 1 /AA /PI has a missing or forbidden /S",
              }));
}

// Fields are found through the AcroForm field tree (a top-level field needs no /T, and its /AA
// may be a stream); a kid without /T is a widget of its parent, whose /AA only the annotation
// pass examines, with the annotation keys.
TEST(ActionsTest, AdditionalActionsOfFormFields)
{
    // Field 20 has two kids: 22 has a /T and is a child field, 23 has none and is a widget. Field
    // 22 names 20 as its own kid, a loop that has to end. A third value, as in object 24, makes
    // the object a stream, and its dictionary entries are then given without the brackets.
    const auto summary = summary_of(document_with(
        "/AcroForm << /Fields [20 0 R 21 0 R] >>", "/Annots [23 0 R]",
        {{20, "<< /T (a) /AA << /E << /S /Launch >> /K << /S /Launch >> >> /Kids [22 0 R 23 0 R] >>"},
         {21, "<< /AA 24 0 R >>"},
         {24, "/C << /S /Launch >>", std::string("")},
         {22, "<< /T (b) /Parent 20 0 R /AA << /V << /S /Launch >> >> /Kids [20 0 R] >>"},
         {23, "<< /Subtype /Widget /Parent 20 0 R /AA << /K << /S /Launch >> /E << /S /Launch >> >> >>"}}));
    // The walk goes down before it goes on, so child 22 comes between the two top-level fields.
    // Field 20 appears once although 22 leads back to it.
    EXPECT_EQ(texts(summary.fields_with_additional_actions), (Texts{
                  "20 0: AcroForm field 0 contains /AA",
                  "22 0: AcroForm field 0 child 0 contains /AA",
                  "21 0: AcroForm field 1 contains /AA",
              }));
    EXPECT_EQ(texts(summary.widgets_with_additional_actions),
              Texts{"23 0: annotation 0 on page 1 is a Widget containing /AA"});
    // The annotation pass runs before the field pass, so the widget's finding is first. The same
    // letters mean different things to each: /E is examined on widget 23 and ignored on field 20,
    // while /K is examined on field 20 and ignored on widget 23.
    EXPECT_EQ(texts(summary.invalid_action_types), (Texts{
                  "-: annotation 0 on page 1 /AA /E has a missing or forbidden /S",
                  "-: AcroForm field 0 /AA /K has a missing or forbidden /S",
                  "-: AcroForm field 0 child 0 /AA /V has a missing or forbidden /S",
                  "-: AcroForm field 1 /AA /C has a missing or forbidden /S",
              }));
}

TEST(ActionsTest, EachIndirectActionAndAnnotationIsExaminedOnce)
{
    // The action first met as /OpenAction keeps that context; the annotation listed twice and
    // on a second page counts once.
    const auto summary = summary_of({
        {1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 20 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /AA << /O 20 0 R >> /Annots [11 0 R 11 0 R] >>"},
        {4, "<< /Type /Page /Parent 2 0 R /Annots [(junk) 11 0 R 12 0 R] >>"},
        {11, "<< /Subtype /Widget /A << /S /Launch >> >>"},
        {12, "<< /Subtype /Link /A 20 0 R >>"},
        {20, "<< /S /Launch >>"},
    });
    // Action 20 is also reached through the page's /AA /O and through Link 12, but the catalog is
    // visited first and gives the one context. The /A of annotation 11 is direct and has no number
    // of its own, so its single finding shows that the annotation itself was not examined again.
    EXPECT_EQ(texts(summary.invalid_action_types), (Texts{
                                                       "20 0: catalog /OpenAction has a missing or forbidden /S",
                                                       "-: annotation 0 on page 1 /A has a missing or forbidden /S",
                                                   }));
    EXPECT_EQ(texts(summary.widgets_with_actions), Texts{"11 0: annotation 0 on page 1 is a Widget containing /A"});
}

TEST(ActionsTest, ShapesThatAreNoAction)
{
    // A destination array, a stream where a dictionary is wanted, a dangling reference, null.
    for (const std::string open_action : {"[3 0 R /Fit]", "10 0 R", "99 0 R", "null"}) {
        std::vector<TestObject> objects = document_with("/OpenAction " + open_action);
        // The stream's dictionary would be a forbidden action if streams were accepted as
        // /OpenAction, so the empty list is a real result for "10 0 R". Object 99 is left
        // undefined on purpose for the dangling case.
        objects.push_back({10, "/S /Launch", std::string("")});
        const auto summary = summary_of(objects);
        EXPECT_TRUE(summary.invalid_action_types.empty()) << open_action;
    }
}

TEST(ActionsTest, NextChainsArraysAndCycles)
{
    const auto summary = summary_of(document_with(
        "/OpenAction 10 0 R", "",
        {{10, "<< /S /Launch /Next [11 0 R << /S /Sound /Next 12 0 R >>] >>"},
         {11, "<< /S /GoTo /Next << /S /ResetForm >> >>"},
         {12, "<< /S /Launch /Next 10 0 R >>"}}));
    // Entries of a /Next array are named by index, a single /Next is not. Action 11 is an allowed
    // GoTo and has no line of its own, but the ResetForm behind it is reported under /Next[0]
    // /Next before the walk turns to /Next[1]. Action 12 points back to 10, which ends the walk
    // without a second finding.
    EXPECT_EQ(texts(summary.invalid_action_types),
              (Texts{
                  "10 0: catalog /OpenAction has a missing or forbidden /S",
                  "-: catalog /OpenAction /Next[0] /Next has a missing or forbidden /S",
                  "-: catalog /OpenAction /Next[1] has a missing or forbidden /S",
                  "12 0: catalog /OpenAction /Next[1] /Next has a missing or forbidden /S",
              }));

    // Each /Next step is one level deeper.
    std::vector<TestObject> chain;
    // Ten allowed actions, 10 to 19, each naming the next number. With a depth limit of 5 the walk
    // must stop well before the end of the chain.
    for (std::uint32_t number = 10; number < 20; ++number) {
        chain.push_back({number, fmt::format("<< /S /GoTo /Next {} 0 R >>", number + 1)});
    }
    auto shallow = defaults;
    shallow.max_reference_depth = 5;
    const auto deep = inspect_objects(document_with("/OpenAction 10 0 R", "", chain), shallow);
    // Exceeding the depth makes the whole inspection fail instead of returning the findings so
    // far, and the error carries the limit that was in force.
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), PdfError(error::ReferenceDepth{5}));
}

TEST(ActionsTest, FileSpecificationsOfGoToRAndSubmitForm)
{
    struct Case {
        std::string action;
        Texts missing_f_or_uf;
        Texts missing_or_empty;
        Texts embedded;
    };
    // The first message is for an absent key, the second also covers an empty string. With /F
    // (a.pdf) and /UF () both keys are present, so just the second is expected.
    const std::string missing = "catalog /OpenAction /F embedded-file specification is missing /F or /UF";
    const std::string empty =
        "catalog /OpenAction /F embedded-file specification is missing or has an empty /F or /UF";
    const std::string ef = "catalog /OpenAction /F contains an EF entry";
    // The two kinds of finding name different objects: a missing key is pinned to the action, an
    // EF entry to the file specification. In the last case that gives 10 0 and 11 0. The
    // empty-string list is expected to be filled by specifications written directly in the action,
    // not by those reached through a reference. A plain string as /F raises nothing, and on a GoTo
    // action /F is not looked at.
    const Case cases[] = {
        {"<< /S /GoToR /F (other.pdf) >>", {}, {}, {}},
        {"<< /S /GoToR /F 11 0 R >>", {"-: " + missing}, {}, {"11 0: " + ef}},
        {"<< /S /SubmitForm /F << /F (a.pdf) /EF << >> >> >>", {"-: " + missing}, {"-: " + empty}, {"-: " + ef}},
        {"<< /S /GoToR /F << /F (a.pdf) /UF () /EF << >> >> >>", {}, {"-: " + empty}, {"-: " + ef}},
        {"<< /S /GoToR /F << /F (a.pdf) /UF (a.pdf) /EF << >> >> >>", {}, {}, {"-: " + ef}},
        {"<< /S /GoToR /F << /F (a.pdf) /UF (a.pdf) >> >>", {}, {}, {}},
        {"<< /S /GoTo /F << /F (a.pdf) /EF << >> >> >>", {}, {}, {}},
        {"10 0 R", {"10 0: " + missing}, {}, {"11 0: " + ef}},
    };
    for (const Case& c : cases) {
        const auto summary =
            summary_of(document_with("/OpenAction " + c.action, "",
                                     {{10, "<< /S /GoToR /F 11 0 R >>"}, {11, "<< /F (a.pdf) /EF << >> >>"}}));
        EXPECT_EQ(texts(summary.file_specs_missing_f_or_uf), c.missing_f_or_uf) << c.action;
        EXPECT_EQ(texts(summary.file_specs_missing_or_empty_f_or_uf), c.missing_or_empty) << c.action;
        EXPECT_EQ(texts(summary.file_specs_with_embedded_files), c.embedded) << c.action;
    }
}

TEST(ActionsTest, MediaClipsOfRenditionActions)
{
    struct Case {
        std::string clip;
        bool missing_ct;
        bool missing_alt;
    };
    // /Alt has to be an array of pairs, language then text. It may be empty, and so may a
    // language, but an odd count, an empty text, a name in place of a text or a bare string
    // outside an array is a finding. /CT null counts as absent, and the reference to object 12
    // resolves to a valid text.
    const Case cases[] = {
        {"<< /CT (video/mp4) /Alt [] >>", false, false},
        {"<< /CT (video/mp4) /Alt [(en) (A clip)] >>", false, false},
        {"<< /CT (video/mp4) /Alt [() (A clip) (de) (Ein Film)] >>", false, false},
        {"<< /CT (video/mp4) /Alt [(en)] >>", false, true},
        {"<< /CT (video/mp4) /Alt [(en) ()] >>", false, true},
        {"<< /CT (video/mp4) /Alt [(en) /Name] >>", false, true},
        {"<< /CT (video/mp4) /Alt (A clip) >>", false, true},
        {"<< /CT (video/mp4) >>", false, true},
        {"<< /CT null /Alt [] >>", true, false},
        {"<< /Alt [(en) 12 0 R] >>", true, false},
    };
    for (const Case& c : cases) {
        // The clip is object 11 in every case, so the finding is pinned to the clip and not to the
        // action, with the action giving the context.
        const auto summary = summary_of(document_with("/OpenAction << /S /Rendition /R << /S /MR /C 11 0 R >> >>", "",
                                                      {{11, c.clip}, {12, "(resolved text)"}}));
        EXPECT_EQ(texts(summary.media_clips_missing_ct),
                  c.missing_ct ? Texts{"11 0: catalog /OpenAction media clip is missing /CT"} : Texts{})
            << c.clip;
        EXPECT_EQ(texts(summary.media_clips_missing_alt),
                  c.missing_alt ? Texts{"11 0: catalog /OpenAction media clip is missing /Alt or /Alt has an "
                                        "incorrect value"}
                                : Texts{})
            << c.clip;
    }

    // Only a media rendition's clip is looked at, and a shared clip is reported once.
    const auto shared = summary_of(document_with(
        "/OpenAction << /S /Rendition /R << /S /MR /C 11 0 R >> /Next [<< /S /Rendition /R << /S /MR /C 11 0 R >> "
        ">> << /S /Rendition /R << /S /SR /C << >> >> >> << /S /Rendition /R << /S /MR /C << >> >> >>] >>",
        "", {{11, "<< >>"}}));
    // /Next[0] names clip 11 again and adds nothing, and /Next[1] is not a media rendition.
    // /Next[2] has a direct clip of its own, which is reported under its own context.
    EXPECT_EQ(texts(shared.media_clips_missing_ct),
              (Texts{"11 0: catalog /OpenAction media clip is missing /CT",
                     "-: catalog /OpenAction /Next[2] media clip is missing /CT"}));
}

// Many actions naming one clip with a long /Alt: the clip's entries are read once, not once per
// action, and it is reported once.
TEST(ActionsTest, ASharedMediaClipIsReadOnce)
{
    constexpr std::size_t actions = 300;
    constexpr std::size_t alternates = 10'000;
    std::string next = "[";
    for (std::size_t action = 0; action < actions; ++action) {
        next += "<< /S /Rendition /R << /S /MR /C 11 0 R >> >> ";
    }
    std::string alternate = "[";
    for (std::size_t pair = 0; pair < alternates; ++pair) {
        alternate += "(en) (A clip) ";
    }
    // Object 10 is the /Next array itself, reached by reference, so its entries still get indexes.
    // The clip has no /CT and gives exactly one finding to count.
    const pdf::Document document = test::load_test_objects(
        document_with("/OpenAction << /S /GoTo /D [3 0 R] /Next 10 0 R >>", "",
                      {{10, next + "]"}, {11, "<< /Alt " + alternate + "] >>"}}));
    // The ledger is kept here, instead of going through inspect_objects, because the test reads
    // its counters afterwards. No pages are passed, as the clip hangs from the catalog.
    work_ledger::WorkLedger work(defaults);
    const auto summary = inspect(document, {}, work, model::InspectionNeed::Required);
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    EXPECT_EQ(texts(summary->media_clips_missing_ct),
              Texts{"11 0: catalog /OpenAction /Next[0] media clip is missing /CT"});
    // 10000 pairs are 20000 entries, and the counter must show that number exactly. Reading the
    // array again for each of the 300 actions would make it 6000000.
    EXPECT_EQ(work.counts().walk_leaf_entries, 2 * alternates);
    // An upper bound of 602 for 300 actions: the visits may grow with the number of actions but
    // not with the length of /Alt.
    EXPECT_LE(work.counts().walk_visits, 2 * actions + 2);
}

TEST(ActionsTest, OutlineItemsAndTheirActions)
{
    // Three top-level items, the first with two children; actions may be streams here.
    const auto summary = summary_of(document_with(
        "/Outlines 10 0 R", "",
        {{10, "<< /Type /Outlines /First 11 0 R >>"},
         {11, "<< /Title (a) /First 14 0 R /Next 12 0 R /A << /S /Launch >> >>"},
         {12, "<< /Title (b) /Next 13 0 R /A 20 0 R >>"},
         {13, "<< /Title (c) /Next 11 0 R >>"},
         {14, "<< /Title (a.a) /Next << /Title (a.b) >> >>"},
         {20, "/S /Launch", std::string("")}}));
    // An item is followed by its children and then by its siblings, so 14 and its direct sibling
    // come before 12. The /Next of 13 leads back to 11 and ends the level.
    EXPECT_EQ(texts(summary.outline_entries), (Texts{
                                                  "11 0: outline item is an outline entry",
                                                  "14 0: outline item child is an outline entry",
                                                  "-: outline item child sibling is an outline entry",
                                                  "12 0: outline item sibling is an outline entry",
                                                  "13 0: outline item sibling sibling is an outline entry",
                                              }));
    // Item 12 has a stream as its /A and is reported, unlike a stream used as /OpenAction.
    EXPECT_EQ(texts(summary.invalid_action_types), (Texts{
                                                       "-: outline item /A has a missing or forbidden /S",
                                                       "20 0: outline item sibling /A has a missing or forbidden /S",
                                                   }));

    // Children make an item deeper; siblings do not.
    std::vector<TestObject> nested = {{10, "<< /First 11 0 R >>"}};
    // Items 11 to 20 are each the first child of the one before, so every step is a level and the
    // limit of 5 is exceeded.
    for (std::uint32_t number = 11; number < 21; ++number) {
        nested.push_back({number, fmt::format("<< /First {} 0 R >>", number + 1)});
    }
    auto shallow = defaults;
    shallow.max_reference_depth = 5;
    const auto deep = inspect_objects(document_with("/Outlines 10 0 R", "", nested), shallow);
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), PdfError(error::ReferenceDepth{5}));
}

// A book with a bookmark per page: many more siblings than max_reference_depth are one level,
// and their contexts stop growing after the first sixteen siblings.
TEST(ActionsTest, LongSiblingChainsStayAtOneLevel)
{
    constexpr std::uint32_t items = 10000;
    constexpr std::uint32_t first = 100;
    std::vector<TestObject> outline = {{10, fmt::format("<< /First {} 0 R >>", first)}};
    for (std::uint32_t item = 0; item < items; ++item) {
        // The last item gets no /Next, so the chain ends by itself and the count is exactly the
        // number of items.
        const std::string next = item + 1 < items ? fmt::format("/Next {} 0 R", first + item + 1) : "";
        outline.push_back({first + item, fmt::format("<< /Title (item) {} /A << /S /GoTo >> >>", next)});
    }
    const auto summary = summary_of(document_with("/Outlines 10 0 R", "", outline));
    // ASSERT, because the lines below index into the list up to 9999.
    ASSERT_EQ(summary.outline_entries.size(), items);
    std::string sixteen = "outline item";
    for (int step = 0; step < 16; ++step) {
        sixteen += " sibling";
    }
    // The first item has index 0, so index 16 is sixteen siblings on and is the last one spelled
    // out. From index 17 the words are replaced by a number.
    EXPECT_EQ(summary.outline_entries[16].description, sixteen + " is an outline entry");
    EXPECT_EQ(summary.outline_entries[17].description, "outline item sibling 17 is an outline entry");
    EXPECT_EQ(summary.outline_entries[9999].description, "outline item sibling 9999 is an outline entry");
    EXPECT_TRUE(summary.invalid_action_types.empty());

    // The child chain of a late sibling starts its own count.
    const auto late = summary_of(document_with(
        "/Outlines << /First 11 0 R >>", "",
        {{11, "<< /Next 12 0 R >>"},  {12, "<< /Next 13 0 R >>"}, {13, "<< /Next 14 0 R >>"},
         {14, "<< /Next 15 0 R >>"},  {15, "<< /Next 16 0 R >>"}, {16, "<< /Next 17 0 R >>"},
         {17, "<< /Next 18 0 R >>"},  {18, "<< /Next 19 0 R >>"}, {19, "<< /Next 20 0 R >>"},
         {20, "<< /Next 21 0 R >>"},  {21, "<< /Next 22 0 R >>"}, {22, "<< /Next 23 0 R >>"},
         {23, "<< /Next 24 0 R >>"},  {24, "<< /Next 25 0 R >>"}, {25, "<< /Next 26 0 R >>"},
         {26, "<< /Next 27 0 R >>"},  {27, "<< /Next 28 0 R >>"},
         {28, "<< /First << /Next << /A << /S /Launch >> >> >> /Next 11 0 R >>"}}));
    // Items 11 to 28 make 18, and the last one has a child with one sibling, which makes 20. Item
    // 28 is 17 steps after 11, hence "sibling 17", and the words after it are spelled out again.
    // Its /Next returns to 11 and adds nothing, so the deepest item is the last in the list.
    ASSERT_EQ(late.outline_entries.size(), 20u);
    EXPECT_EQ(late.outline_entries.back().description,
              "outline item sibling 17 child sibling is an outline entry");
    EXPECT_EQ(texts(late.invalid_action_types),
              Texts{"-: outline item sibling 17 child sibling /A has a missing or forbidden /S"});
}

TEST(ActionsTest, OutlineCyclesEnd)
{
    const auto summary = summary_of(document_with(
        "/Outlines << /First 11 0 R >>", "",
        {{11, "<< /First 12 0 R /Next 12 0 R >>"}, {12, "<< /First 11 0 R /Next 11 0 R >>"}}));
    // Item 12 is both child and sibling of 11. Children are walked first, so it keeps the child
    // context and is skipped when the sibling link reaches it.
    EXPECT_EQ(texts(summary.outline_entries), (Texts{"11 0: outline item is an outline entry",
                                                     "12 0: outline item child is an outline entry"}));
}

// Chains far longer than a native stack could follow one call per step, under unlimited
// limits: siblings of one outline level and the /Next chain of an action.
TEST(ActionsTest, LongChainsNeedNoRecursion)
{
    constexpr std::uint32_t siblings = 100000;
    constexpr std::uint32_t next_steps = 10000;
    constexpr std::uint32_t first_action = 10 + siblings;
    std::vector<TestObject> objects;
    // Runs from 10 to 100008. The object after the loop, 100009, has no /Next and completes the
    // 100000 siblings, and the actions follow from 100010 on.
    for (std::uint32_t number = 10; number + 1 < first_action; ++number) {
        objects.push_back({number, fmt::format("<< /Next {} 0 R >>", number + 1)});
    }
    objects.push_back({first_action - 1, "<< >>"});
    for (std::uint32_t number = first_action; number < first_action + next_steps; ++number) {
        objects.push_back({number, fmt::format("<< /S /GoTo /Next {} 0 R >>", number + 1)});
    }
    objects.push_back({first_action + next_steps, "<< /S /Launch >>"});
    // Each /Next of an action counts as a level, so ten thousand of them need the limits lifted.
    // Sibling links would not.
    const auto summary = inspect_objects(
        document_with(fmt::format("/Outlines << /First 10 0 R >> /OpenAction {} 0 R", first_action), "", objects),
        limits::SafetyLimits::unlimited());
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    EXPECT_EQ(summary->outline_entries.size(), siblings);
    ASSERT_EQ(summary->invalid_action_types.size(), 1u);
    // The chain holds 10000 allowed actions and then one /Launch, so a finding at this object
    // number shows that the walk got to the very end.
    EXPECT_EQ(summary->invalid_action_types.front().object_id, (PdfObjectId{first_action + next_steps, 0}));
}

// Deep /First and /Next chains spell out their first steps and then name the depth, so every
// context stays short however deep the file goes.
TEST(ActionsTest, DeepChainsKeepTheirContextsShort)
{
    constexpr std::uint32_t levels = 5000;
    constexpr std::uint32_t first_action = 10 + levels;
    std::vector<TestObject> objects;
    for (std::uint32_t number = 10; number < first_action; ++number) {
        // One item per level, 10 to 5009, the last without a child. The actions after them are all
        // forbidden, 5000 in the loop and one at the end, so each depth leaves a description to
        // measure.
        objects.push_back({number, number + 1 < first_action ? fmt::format("<< /First {} 0 R >>", number + 1) : "<< >>"});
    }
    for (std::uint32_t number = first_action; number < first_action + levels; ++number) {
        objects.push_back({number, fmt::format("<< /S /Launch /Next {} 0 R >>", number + 1)});
    }
    objects.push_back({first_action + levels, "<< /S /Launch >>"});
    const auto summary = inspect_objects(
        document_with(fmt::format("/Outlines << /First 10 0 R >> /OpenAction {} 0 R", first_action), "", objects),
        limits::SafetyLimits::unlimited());
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    ASSERT_EQ(summary->outline_entries.size(), levels);
    ASSERT_EQ(summary->invalid_action_types.size(), levels + 1);
    std::string sixteen_children = "outline item";
    for (int level = 0; level < 16; ++level) {
        sixteen_children += " child";
    }
    EXPECT_EQ(summary->outline_entries[16].description, sixteen_children + " is an outline entry");
    // Child chains keep their sixteen spelled steps and add the depth behind them, whereas sibling
    // chains replace the words by the number.
    EXPECT_EQ(summary->outline_entries[17].description, sixteen_children + " ... step 17 child is an outline entry");
    EXPECT_EQ(summary->outline_entries[4000].description,
              sixteen_children + " ... step 4000 child is an outline entry");
    // Both elements of the braced list must have the same type, so the FindingList is expanded to
    // match the plain vector.
    for (const auto& list : {summary->outline_entries, summary->invalid_action_types.expanded()}) {
        for (const RuleFailure& failure : list) {
            // Spelled out in full, the deepest item would need nearly 30000 characters for "
            // child" alone. ASSERT stops at the first long text instead of reporting thousands of
            // them.
            ASSERT_LT(failure.description.size(), 400u) << failure.description;
        }
    }
}

// Whole validations: the rule catalogue turns the action findings into failures per profile.
TEST(ActionsValidationTest, ForbiddenActionsFailTheirRules)
{
    struct Case {
        std::string catalog_entries;
        int part;
        std::vector<std::string> failing;
    };
    // The generated files may also fail rules that have nothing to do with actions, so the
    // comparison is limited to these six.
    const std::vector<std::string> action_rules = {
        "PDFA1B-ACTION-TYPE-001", "PDFA1B-NAMED-ACTION-001", "PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001",
        "PDFA2B-ACTION-TYPE-001", "PDFA2B-NAMED-ACTION-001", "PDFA2B-CATALOG-ADDITIONAL-ACTIONS-001",
    };
    // GoToE appears under both parts because its outcome differs. The last case holds an allowed
    // GoTo and still fails, since the presence of /AA in the catalog is itself the finding. The
    // doubled backslashes leave escaped parentheses inside the PDF string.
    const Case cases[] = {
        {"/OpenAction << /S /GoTo /D [3 0 R /Fit] >>", 1, {}},
        {"/OpenAction << /S /GoTo /D [3 0 R /Fit] >>", 2, {}},
        {"/OpenAction << /S /JavaScript /JS (app.alert\\(1\\)) >>", 1, {"PDFA1B-ACTION-TYPE-001"}},
        {"/OpenAction << /S /JavaScript /JS (app.alert\\(1\\)) >>", 2, {"PDFA2B-ACTION-TYPE-001"}},
        {"/OpenAction << /S /GoToE >>", 1, {"PDFA1B-ACTION-TYPE-001"}},
        {"/OpenAction << /S /GoToE >>", 2, {}},
        {"/OpenAction << /S /Named /N /Print >>", 2, {"PDFA2B-NAMED-ACTION-001"}},
        {"/AA << /WC << /S /GoTo /D [3 0 R /Fit] >> >>", 1, {"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001"}},
    };
    for (const Case& c : cases) {
        const std::string pdf = test::pdfa_file(test::PdfaFile{.part = c.part, .catalog_entries = c.catalog_entries});
        // No profile is given, and each case still expects rules of the part that the file was
        // built for.
        const auto report = validation::validate_pdf_bytes(
            pdf, validation::ValidationOptions{.limits = defaults, .profile = std::nullopt});
        ASSERT_TRUE(report.has_value()) << report.error().message();
        std::vector<std::string> failing;
        for (const report::ValidationFailure& failure : report->failures) {
            if (std::ranges::find(action_rules, failure.rule_id) != action_rules.end()) {
                failing.push_back(failure.rule_id);
            }
        }
        // The lists are compared whole, so a rule reported twice, or a rule of the other part,
        // fails the case as well.
        EXPECT_EQ(failing, c.failing) << c.catalog_entries << " as part " << c.part;
    }
}

}  // namespace
}  // namespace tessik::actions
