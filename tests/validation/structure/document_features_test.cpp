/*
 * Feeds small documents, written as numbered object bodies, to the document feature inspection and
 * checks the summary it returns: catalog entries, languages, page boxes, signature references and
 * the structure tree. In most tests one_page supplies objects 1 to 3, inspect_objects loads them,
 * and the local inspect sets up the work ledger and the checker for embedded files before it calls
 * the inspection under test. A FeatureDemand made from a profile decides whether pages and the
 * structure tree are looked at, so tests of those choose their demand on purpose. Several tests
 * refer to an object 9 that they do not define, which stands for a missing object.
 */
#include <tessik/engine/validation_nested.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/structure/catalog_features.hpp>
#include <tessik/structure/document_features.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "object_document.hpp"

namespace tessik::document_features {
namespace {

using report::ValidationProfile;
using test::ObjectBodies;

constexpr PdfObjectId catalog_id{1, 0};
// The two demands are not interchangeable. PDF/UA-1 asks for the role map but for no page
// findings, while PDF/A-2b asks for page findings and leaves the role map out, so tests that read
// page findings pass the second one.
const FeatureDemand pdfua1_demand = FeatureDemand::for_profile(report::ValidationProfile::PdfUa1);
const FeatureDemand pdfa2b_demand = FeatureDemand::for_profile(report::ValidationProfile::PdfA2b);

limits::SafetyLimits defaults() { return limits::SafetyLimits::defaults(); }

// The inspection of a document the caller gave, whose embedded files the engine would check.
// What it cost goes to `counts` when given.
PdfResult<DocumentFeatureSummary> inspect(const pdf::Document& document, std::span<const PageEntry> pages,
                                          const limits::SafetyLimits& limits, FeatureDemand demand,
                                          work_ledger::WorkCounts* counts = nullptr)
{
    // The inspection and the checker get the same ledger, made from `limits`, so a limit lowered
    // by a test reaches the work done here. Each call has its own ledger, which keeps the counts
    // of one inspection out of the next.
    work_ledger::WorkLedger work(limits);
    validation::NestedValidations nesting;
    validation::NestedFileChecker embedded_files(nesting, work);
    auto summary = document_features::inspect(document, pages, work, demand, embedded_files);
    // Written before the result is looked at, so the caller learns the cost of a failed inspection
    // as well.
    if (counts != nullptr) {
        *counts = work.counts();
    }
    return summary;
}

// Object 1 is the catalog with the given entries, 2 the page tree, 3 its one page.
ObjectBodies one_page(std::string_view catalog_entries, std::string_view page_entries = "/MediaBox [0 0 612 792]",
                      ObjectBodies more = {})
{
    // Additional objects need numbers from 4 up, since 1 to 3 are taken here. An empty
    // `page_entries` gives a page without a /MediaBox.
    ObjectBodies objects = {
        {1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_entries)},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, fmt::format("<< /Type /Page /Parent 2 0 R {} >>", page_entries)},
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// The pages come from the caller and are not read from /Kids, so a test can list a missing page or
// the same page many times. The default names object 3, the page that one_page writes.
PdfResult<DocumentFeatureSummary> inspect_objects(const ObjectBodies& objects, FeatureDemand demand = pdfua1_demand,
                                                  std::vector<PageEntry> pages = {PageEntry(PdfObjectId{3, 0})})
{
    const pdf::Document document = test::load_objects(objects);
    return inspect(document, pages, defaults(), demand);
}

// Keeps the order of the findings, so a comparison with a whole vector checks their order along
// with their text.
std::vector<std::string> descriptions(const std::vector<RuleFailure>& findings)
{
    std::vector<std::string> texts;
    for (const RuleFailure& finding : findings) {
        texts.push_back(finding.description);
    }
    return texts;
}

// The entries are chosen to leave a trace if they were read: /Marked is true, and en_US is not a
// well-formed language tag because of its underscore. An absent value and an empty list of
// failures thus show that the dictionary is passed over once its /Type is not /Catalog.
TEST(DocumentFeaturesTest, WithoutACatalogOnlyTheRootIdentifierIsKnown)
{
    const auto summary = inspect_objects({{1, "<< /Type /NotCatalog /Lang (en_US) /MarkInfo << /Marked true >> >>"}});
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->catalog_id, catalog_id);
    EXPECT_FALSE(summary->mark_info_is_dictionary);
    EXPECT_EQ(summary->marked, std::nullopt);
    EXPECT_TRUE(summary->structure.language_failures_pdfua1.empty());
    EXPECT_FALSE(summary->catalog_contains_lang);
}

// Each text is written under both /MarkInfo and /ViewerPreferences, and one set of expected values
// serves both. The identifier is that of the reference as written, kept even when the target is
// missing or is a stream; a direct value has none. The two answers are separate, so an identifier
// alone does not mean that a dictionary was found.
TEST(DocumentFeaturesTest, MarkInfoAndViewerPreferencesAsWrittenAndResolved)
{
    struct Case {
        std::string_view entries;
        std::optional<PdfObjectId> id;
        bool is_dictionary;
        std::optional<bool> value;  // /Marked, and /DisplayDocTitle alike
    };
    const Case cases[] = {
        {"<< /Marked true /Suspects false /DisplayDocTitle true >>", std::nullopt, true, true},
        {"5 0 R", PdfObjectId{5, 0}, true, false},  // << /Marked 6 0 R >> with 6 false
        {"7 0 R", PdfObjectId{7, 0}, true, std::nullopt},  // the integer 1 is not a boolean
        {"8 0 R", PdfObjectId{8, 0}, false, std::nullopt},  // a stream does not count
        {"9 0 R", PdfObjectId{9, 0}, false, std::nullopt},  // a missing object
        {"null", std::nullopt, false, std::nullopt},
    };
    const ObjectBodies objects = {
        {5, "<< /Marked 6 0 R /DisplayDocTitle 6 0 R >>"},
        {6, "false"},
        {7, "<< /Marked 1 /DisplayDocTitle 1 >>"},
        {8, "<< /Marked true /DisplayDocTitle true /Length 1 >>\nstream\nx\nendstream"},
    };
    for (const Case& c : cases) {
        const auto summary = inspect_objects(
            one_page(fmt::format("/MarkInfo {0} /ViewerPreferences {0}", c.entries), "", objects));
        ASSERT_TRUE(summary.has_value()) << c.entries;
        EXPECT_EQ(summary->mark_info_object_id, c.id) << c.entries;
        EXPECT_EQ(summary->mark_info_is_dictionary, c.is_dictionary) << c.entries;
        EXPECT_EQ(summary->marked, c.value) << c.entries;
        EXPECT_EQ(summary->viewer_preferences_object_id, c.id) << c.entries;
        EXPECT_EQ(summary->viewer_preferences_is_dictionary, c.is_dictionary) << c.entries;
        EXPECT_EQ(summary->display_doc_title, c.value) << c.entries;
    }
    // The loop above does not look at /Suspects, so its true value is checked here.
    const auto suspects = inspect_objects(one_page("/MarkInfo << /Marked true /Suspects true >>"));
    EXPECT_EQ(suspects->suspects, true);
}

TEST(DocumentFeaturesTest, CatalogFlagsCountEntriesWrittenAsOtherThanNull)
{
    const auto nothing = inspect_objects(one_page("/OpenAction null /Lang null"));
    EXPECT_FALSE(nothing->catalog_has_action_candidates);
    EXPECT_FALSE(nothing->catalog_contains_lang);
    // Object 9 does not exist, yet the entries count, because the flags go by what is written and
    // not by what a reference leads to. The action flag is set although there is no /OpenAction,
    // and further down /Outlines sets it without any of these entries.
    const auto form = inspect_objects(one_page("/AcroForm 9 0 R /Lang 9 0 R /OCProperties 9 0 R"));
    EXPECT_TRUE(form->catalog_has_acro_form);
    EXPECT_TRUE(form->catalog_has_action_candidates);
    EXPECT_TRUE(form->catalog_contains_lang);
    EXPECT_TRUE(form->contains_optional_content);
    EXPECT_TRUE(inspect_objects(one_page("/Outlines << >>"))->catalog_has_action_candidates);
    const auto names = inspect_objects(one_page("/Names << /EmbeddedFiles << /Names [] >> >>"));
    EXPECT_TRUE(names->contains_embedded_files_name);
}

TEST(DocumentFeaturesTest, CatalogLanguageUnderThreeGrammars)
{
    // The subtag GB1 ends in a digit, which is enough to separate the lists: the first reports it
    // and the other two stay empty.
    const auto summary = inspect_objects(one_page("/Lang (en-GB1)"));
    ASSERT_TRUE(summary.has_value());
    // Digits are allowed after the first subtag only from PDF/A-2 on.
    EXPECT_EQ(descriptions(summary->structure.language_failures.expanded()),
              std::vector<std::string>{"document catalog /Lang is not an RFC 1766 language identifier"});
    EXPECT_EQ(summary->structure.language_failures.front().object_id, catalog_id);
    EXPECT_TRUE(summary->structure.language_failures_pdfa23.empty());
    EXPECT_TRUE(summary->structure.language_failures_pdfua1.empty());
    // An empty string turns the outcome round: the first list accepts it and the PDF/UA-1 list
    // reports it.
    const auto empty = inspect_objects(one_page("/Lang ()"));
    EXPECT_TRUE(empty->structure.language_failures.empty());
    EXPECT_EQ(empty->structure.language_failures_pdfua1.size(), 1U);
}

// Both limits are inclusive, and width and height are judged separately: [0 0 3 14400] passes with
// 3 and 14400, while [0 0 2 842] fails on its width of 2. A size is the distance between two
// corners, so [612 792 0 0] measures 612 by 792. There is no rounding in favour of the box, as
// 2.9999 fails.
TEST(DocumentFeaturesTest, PageBoundariesBetweenThreeAndFourteenThousandFourHundredUnits)
{
    struct Case {
        std::string_view box;
        bool usable;
    };
    // In the last row the width is not a number, and comparing it with either limit gives false.
    // The check must therefore ask whether the size lies inside the range; asking whether it lies
    // outside would let this box pass.
    const Case cases[] = {
        {"[0 0 2 842]", false},
        {"[0 0 3 14400]", true},
        {"[0 0 14400.5 100]", false},
        {"[612 792 0 0]", true},  // corners in any order
        {"[0 0 612]", false},
        {"[0 0 612 792 0]", false},
        {"/Letter", false},
        {"[0 0 (abc) 792]", true},  // not judged
        {"[0 0 9 0 R 792]", true},  // elements are not resolved
        {"9 0 R", true},            // the box itself is
        {"10 0 R", true},           // a missing object: no value
        {"[0 0 2.9999 100]", false},
        // Beyond single precision: infinite, and infinite minus infinite is not a number.
        {"[-10000000000000000000000000000000000000000.0 0 10000000000000000000000000000000000000000.0 100]", false},
        {"[10000000000000000000000000000000000000000.0 0 10000000000000000000000000000000000000000.0 100]", false},
    };
    const ObjectBodies boxes = {{9, "[0 0 595 842]"}};
    for (const Case& c : cases) {
        // The text given here replaces the default /MediaBox of one_page, so the page holds just
        // the box under test.
        const pdf::Document document = test::load_objects(one_page("", fmt::format("/MediaBox {}", c.box), boxes));
        const auto page = PageEntry(PdfObjectId{3, 0}).resolve(document);
        work_ledger::WorkLedger work(defaults());
        const auto usable = page_boundary_size(document, *page, "MediaBox", work);
        // Two answers are nested here. The outer one says that the box could be judged without an
        // error, the inner one whether its size is usable, and an unusable box is not an error.
        ASSERT_TRUE(usable.has_value()) << c.box;
        EXPECT_EQ(*usable, c.usable) << c.box;
    }
}

TEST(DocumentFeaturesTest, PageFindingsNameEveryInheritedBoxAndCountUnresolvedPages)
{
    // Both pages inherit the 1 by 1 boxes of object 2. Object 4 has a usable /CropBox of its own,
    // which leaves it the /TrimBox finding alone, while object 3 gets both. /PresSteps null counts
    // as absent, so object 3 is not listed for it.
    ObjectBodies objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /CropBox [0 0 1 1] /TrimBox [0 0 1 1] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /PresSteps null >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 612 792] /PresSteps << >> >>"},
    };
    // Object 99 does not exist. It gives no finding but still takes number 2, so object 4 is
    // reported as page 3.
    const auto summary = inspect_objects(
        objects, pdfa2b_demand, {PageEntry(PdfObjectId{3, 0}), PageEntry(PdfObjectId{99, 0}), PageEntry(PdfObjectId{4, 0})});
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(descriptions(summary->invalid_page_boundaries.expanded()),
              (std::vector<std::string>{"page 1 has an invalid /CropBox size", "page 1 has an invalid /TrimBox size",
                                        "page 3 has an invalid /TrimBox size"}));
    EXPECT_EQ(summary->invalid_page_boundaries.runs()[2].finding.object_id, (PdfObjectId{4, 0}));
    EXPECT_EQ(descriptions(summary->pages_with_pres_steps.expanded()),
              std::vector<std::string>{"page 3 contains /PresSteps"});

    // A page written inside /Kids has no identifier to report.
    const pdf::Document document = test::load_objects(objects);
    const auto page = PageEntry(PdfObjectId{3, 0}).resolve(document);
    // The entry is built from the resolved dictionary instead of a reference. Its boxes are still
    // found through /Parent, so both findings remain and just the identifier is lost.
    const auto direct = inspect(document, std::vector{PageEntry(*page)}, defaults(), pdfa2b_demand);
    ASSERT_EQ(direct->invalid_page_boundaries.size(), 2U);
    EXPECT_EQ(direct->invalid_page_boundaries.front().object_id, std::nullopt);

    // A /Parent chain that loops ends the climb there: the boxes are those of the nodes before it.
    objects[1].second = "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R /CropBox [0 0 1 1] >>";
    // Object 2 is now its own parent and has no /TrimBox. Its /CropBox is still found and is
    // reported once, and the loop does not turn into an error as a looping reference does in later
    // tests.
    const auto looping = inspect_objects(objects, pdfa2b_demand);
    ASSERT_TRUE(looping.has_value()) << looping.error().message();
    EXPECT_EQ(descriptions(looping->invalid_page_boundaries.expanded()),
              std::vector<std::string>{"page 1 has an invalid /CropBox size"});
}

// A page object listed again is judged once, and each listing still reports under its own number
// what its page dictionary gives; with reuse off every listing is judged. Every listing counts,
// but the lists keep a bounded number of findings, and only the first listings' are written. A
// profile that reports none of them (PDF/UA-1) judges no page.
TEST(DocumentFeaturesTest, APageListedAgainIsJudgedOnceAndReportedUnderEveryNumber)
{
    // The box measures 1 by 1, below the minimum of 3, and /PresSteps is not null, so each listing
    // adds one finding to each of the two lists checked below.
    const ObjectBodies objects = one_page("", "/MediaBox [0 0 1 1] /PresSteps << >>");
    const pdf::Document document = test::load_objects(objects);
    // A multiple of the number of runs a list keeps, so the bound is exceeded whatever its value
    // and the size of a list differs from its number of runs.
    constexpr std::size_t listings = 3 * FindingList::retained_runs;
    const std::vector<PageEntry> pages(listings, PageEntry(PdfObjectId{3, 0}));
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse);
        work_ledger::WorkLedger work(defaults());
        // The memo is handed to nothing but the ledger, through which it takes effect. It has to
        // be made before the inspection and stay in scope until the inspection is over.
        const work_ledger::DocumentMemo memo(work, reuse);
        validation::NestedValidations nesting;
        validation::NestedFileChecker embedded_files(nesting, work);
        const auto summary = document_features::inspect(document, pages, work, pdfa2b_demand, embedded_files);
        ASSERT_TRUE(summary.has_value());
        // The findings are the same in both rounds, so this count is what shows whether the result
        // of the first listing was reused.
        EXPECT_EQ(work.counts().page_dictionaries_judged, reuse ? 1U : listings);
        // The size counts findings that are no longer kept, while the number of runs stops at the
        // bound. Each description holds its own page number, so neighbouring findings do not merge
        // into one run and the list is not uniform.
        for (const FindingList* list : {&summary->pages_with_pres_steps, &summary->invalid_page_boundaries}) {
            EXPECT_EQ(list->size(), listings);
            EXPECT_EQ(list->runs().size(), FindingList::retained_runs);
            EXPECT_FALSE(list->is_uniform());
        }
        EXPECT_EQ(summary->invalid_page_boundaries.front().description, "page 1 has an invalid /MediaBox size");
        // Pages are numbered from 1, so the last run kept, at index retained_runs - 1, belongs to
        // page retained_runs.
        EXPECT_EQ(summary->invalid_page_boundaries.runs().back().finding.description,
                  fmt::format("page {} has an invalid /MediaBox size", FindingList::retained_runs));
    }
    // There is no memo in this part, so a count of zero comes from the demand and not from reuse.
    work_ledger::WorkLedger work(defaults());
    validation::NestedValidations nesting;
    validation::NestedFileChecker embedded_files(nesting, work);
    const auto pdfua1 = document_features::inspect(document, pages, work, pdfua1_demand, embedded_files);
    ASSERT_TRUE(pdfua1.has_value());
    EXPECT_EQ(work.counts().page_dictionaries_judged, 0U);
    EXPECT_TRUE(pdfua1->invalid_page_boundaries.empty());
    EXPECT_TRUE(pdfua1->pages_with_pres_steps.empty());
}

TEST(DocumentFeaturesTest, CatalogEntriesThatPdfaRestricts)
{
    struct Case {
        std::string_view entries;
        std::vector<RuleFailure> DocumentFeatureSummary::*list;
        bool found;
    };
    using S = DocumentFeatureSummary;
    // The pointer to member lets one loop check a different list for each row. /NeedsRendering is
    // reported unless it is written as false or null, which is why the number 0 and a reference
    // that is not followed are both found. For /Perms it is the key that matters: /UR3 is accepted
    // and /UR is not.
    const Case cases[] = {
        {"/Requirements []", &S::catalog_with_requirements, true},
        {"/Requirements null", &S::catalog_with_requirements, false},
        {"/Names << /AlternatePresentations 9 0 R >>", &S::catalog_with_alternate_presentations, true},
        {"/NeedsRendering true", &S::catalog_with_needs_rendering, true},
        {"/NeedsRendering 0", &S::catalog_with_needs_rendering, true},
        {"/NeedsRendering 9 0 R", &S::catalog_with_needs_rendering, true},  // not resolved
        {"/NeedsRendering false", &S::catalog_with_needs_rendering, false},
        {"/NeedsRendering null", &S::catalog_with_needs_rendering, false},
        {"/Perms << /UR3 9 0 R >>", &S::permissions_with_invalid_keys, false},
        {"/Perms << /UR 9 0 R >>", &S::permissions_with_invalid_keys, true},
        {"/AcroForm << /Fields [] /XFA 9 0 R >>", &S::acro_forms_with_xfa, true},
        {"/AcroForm << /Fields [] /XFA null >>", &S::acro_forms_with_xfa, false},
    };
    for (const Case& c : cases) {
        // Uses the default PDF/UA-1 demand, so these lists are filled even when the profile is not
        // a PDF/A one.
        const auto summary = inspect_objects(one_page(c.entries));
        ASSERT_TRUE(summary.has_value()) << c.entries;
        // Member access binds first, then the dereference of the summary, then the pointer to
        // member, so this reads as (*summary).*(c.list).
        const auto& list = *summary.*c.list;
        EXPECT_EQ(list.size(), c.found ? 1U : 0U) << c.entries;
        // Keeps the index below from reaching into an empty list.
        if (c.found) {
            EXPECT_EQ(list[0].object_id, catalog_id) << c.entries;
        }
    }
    // A permissions dictionary written in place is reported under the catalog, one behind a
    // reference under its own number, here 8. /UR3 and /DocMDP are accepted, so /Other causes the
    // finding, and the dictionary is reported once.
    const auto indirect = inspect_objects(one_page("/Perms 8 0 R", "", {{8, "<< /UR3 1 /DocMDP 2 /Other 3 >>"}}));
    ASSERT_EQ(indirect->permissions_with_invalid_keys.size(), 1U);
    EXPECT_EQ(indirect->permissions_with_invalid_keys[0].object_id, (PdfObjectId{8, 0}));
    EXPECT_EQ(indirect->permissions_with_invalid_keys[0].description,
              "permissions dictionary contains a key other than /UR3 or /DocMDP");
}

TEST(DocumentFeaturesTest, DigestKeysOfSignatureReferencesUnderDocMdp)
{
    // Object 10 gives one finding: its first reference has a digest key, and counts without a
    // /Type, while the second has none. Object 11 gives two through the array in object 13:
    // /DigestValue in place and /DigestLocation behind 12 0 R. The third element, 14 0 R, is
    // missing and is passed over. That makes three, and object 11 is found although /Perms names
    // object 10 alone.
    const ObjectBodies signatures = {
        {10, "<< /Type /Sig /Reference [<< /DigestMethod /MD5 >> << /Type /SigRef >>] >>"},
        {11, "<< /Type /Sig /Reference 13 0 R >>"},
        {12, "<< /DigestLocation [0 0] >>"},
        {13, "[<< /DigestValue (x) >> 12 0 R 14 0 R]"},
    };
    const auto summary = inspect_objects(one_page("/Perms << /DocMDP 10 0 R >>", "", signatures));
    ASSERT_TRUE(summary.has_value());
    ASSERT_EQ(summary->signature_refs_with_digest_keys.size(), 3U);
    // Findings name the signature dictionary that holds the reference, not the reference
    // dictionary, so object 12 does not appear.
    EXPECT_EQ(summary->signature_refs_with_digest_keys[0].object_id, (PdfObjectId{10, 0}));
    EXPECT_EQ(summary->signature_refs_with_digest_keys[1].object_id, (PdfObjectId{11, 0}));
    EXPECT_EQ(summary->signature_refs_with_digest_keys[2].object_id, (PdfObjectId{11, 0}));
    EXPECT_EQ(summary->signature_refs_with_digest_keys[0].description,
              "signature reference contains a forbidden digest key in the presence of DocMDP");

    // The same signatures give nothing when /Perms has no /DocMDP, so that entry is what switches
    // the check on.
    EXPECT_TRUE(inspect_objects(one_page("/Perms << /UR3 10 0 R >>", "", signatures))
                    ->signature_refs_with_digest_keys.empty());
    // A reference element that loops ends the inspection.
    ObjectBodies looping = signatures;
    // Object 14 was missing before and was skipped. Now it refers to itself, so no value is ever
    // reached, and following it fails at a depth of 256 instead of being treated as absent.
    looping.emplace_back(14, "14 0 R");
    EXPECT_EQ(inspect_objects(one_page("/Perms << /DocMDP 10 0 R >>", "", looping)).error(),
              PdfError(error::ReferenceDepth{256}));
}

TEST(DocumentFeaturesTest, SignatureReferenceArraysAreReadOnceEach)
{
    // `signatures` signature dictionaries (objects 100 on) with `references` offending reference
    // dictionaries: all in one shared array (object 12), or each dictionary with an array of its
    // own naming them as object 13.
    struct Case {
        std::size_t signatures;
        std::size_t references;
        bool shared;
        std::size_t findings;
        std::size_t visits;  // each signature dictionary, and each array element once per array
    };
    // Visits are the signature dictionaries plus the array elements read. With a shared array the
    // elements count once: 200 + 500 = 700, where reading the array for each signature would take
    // 200 + 200 * 500 = 100200. With separate arrays each signature adds its own element: 3 + 3 =
    // 6.
    const Case cases[] = {
        {2, 2, true, 2, 4},
        {200, 1, true, 1, 201},
        {200, 500, true, 500, 700},
        {3, 1, false, 3, 6},
        {200, 1, false, 200, 400},
    };
    for (const Case& c : cases) {
        ObjectBodies objects;
        std::string shared_array;
        for (std::size_t reference = 0; reference < c.references; ++reference) {
            shared_array += " << /DigestMethod /MD5 >>";
        }
        // Objects 12 and 13 are written in both kinds of case. An unshared array holds the single
        // element 13 0 R, so rows that are not shared must have `references` set to 1.
        objects.emplace_back(12, fmt::format("[{}]", shared_array));
        objects.emplace_back(13, "<< /DigestValue (x) >>");
        for (std::size_t signature = 0; signature < c.signatures; ++signature) {
            // Numbers from 100 up stay clear of objects 12 and 13. The first of them is the one
            // that /DocMDP names.
            objects.emplace_back(static_cast<std::uint32_t>(100 + signature),
                                 c.shared ? "<< /Type /Sig /Reference 12 0 R >>" : "<< /Type /Sig /Reference [13 0 R] >>");
        }
        const pdf::Document document = test::load_objects(one_page("/Perms << /DocMDP 100 0 R >>", "", objects));
        const std::vector pages{PageEntry(PdfObjectId{3, 0})};
        const std::string name = fmt::format("{} x {} shared {}", c.signatures, c.references, c.shared);
        work_ledger::WorkCounts counts;
        auto limits = defaults();
        // The exact number of visits must be enough, and one less must fail below. The limit goes
        // to the inspection and not to the loading above, and it bounds the walk instead of the
        // size of the document: the first row writes seven objects and passes with a limit of 4.
        limits.max_object_count = c.visits;
        const auto summary = inspect(document, pages, limits, pdfua1_demand, &counts);
        ASSERT_TRUE(summary.has_value()) << name;
        const auto& findings = summary->signature_refs_with_digest_keys;
        EXPECT_EQ(findings.size(), c.findings) << name;
        EXPECT_EQ(counts.walk_visits, c.visits) << name;
        // A shared array's findings name the first signature dictionary that holds it.
        EXPECT_EQ(findings.front().object_id, (PdfObjectId{100, 0})) << name;
        // Without sharing, the last finding names the last signature: three signatures are objects
        // 100 to 102.
        EXPECT_EQ(findings.back().object_id,
                  (PdfObjectId{static_cast<std::uint32_t>(c.shared ? 100 : 100 + c.signatures - 1), 0}))
            << name;
        // The walk now fails at its last visit, and the error carries the count that went over the
        // limit together with the limit itself.
        limits.max_object_count = c.visits - 1;
        EXPECT_EQ(inspect(document, pages, limits, pdfua1_demand).error(),
                  PdfError(error::TooManyObjects{c.visits, c.visits - 1}))
            << name;
    }
}

TEST(DocumentFeaturesTest, TheStructureTreeIsWalkedOnlyWhenTheDemandAsks)
{
    // The one structure element ties marked content 0 on page object 3 to the language en, which
    // gives the single tagged text entry expected at the end. The role map sends the standard type
    // /P to /Span, a remapping that is reported when the demand asks for it. The document is the
    // same for the three profiles, so differences come from the demand: under PDF/A-1b the tree
    // counts as not present although the catalog names it.
    const ObjectBodies tagged = one_page(
        "/StructTreeRoot 4 0 R", "",
        {{4, "<< /Type /StructTreeRoot /RoleMap << /P /Span >> /K << /S /P /Lang (en) /Pg 3 0 R /K 0 >> >>"}});
    const auto pdfa1b = inspect_objects(tagged, FeatureDemand::for_profile(ValidationProfile::PdfA1b));
    EXPECT_FALSE(pdfa1b->structure.present);
    const auto pdfa2b = inspect_objects(tagged, FeatureDemand::for_profile(ValidationProfile::PdfA2b));
    EXPECT_TRUE(pdfa2b->structure.present);
    EXPECT_FALSE(pdfa2b->structure.role_map_has_standard_remap);  // no role-map bit
    const auto pdfua1 = inspect_objects(tagged, pdfua1_demand);
    EXPECT_EQ(pdfua1->structure.root_object_id, (PdfObjectId{4, 0}));
    EXPECT_TRUE(pdfua1->structure.valid);
    EXPECT_TRUE(pdfua1->structure.role_map_has_standard_remap);
    EXPECT_EQ(pdfua1->structure.tagged_text_language, (TaggedTextLanguage{{PdfObjectId{3, 0}, 0}}));
}

TEST(DocumentFeaturesTest, AnUnresolvableCatalogEntryEndsTheInspection)
{
    for (const std::string_view entry : {"/MarkInfo 5 0 R", "/ViewerPreferences 5 0 R", "/Names 5 0 R",
                                         "/Perms 5 0 R", "/AcroForm 5 0 R", "/StructTreeRoot 5 0 R"}) {
        // Objects 5 and 6 refer to each other, so neither has a value. A missing object is read as
        // an absent entry in the tests above, but a loop behind one of these entries is an error
        // and leaves no summary at all.
        const auto summary = inspect_objects(one_page(entry, "", {{5, "6 0 R"}, {6, "5 0 R"}}));
        ASSERT_FALSE(summary.has_value()) << entry;
        EXPECT_EQ(summary.error(), PdfError(error::ReferenceDepth{256})) << entry;
    }
}

}  // namespace
}  // namespace tessik::document_features
