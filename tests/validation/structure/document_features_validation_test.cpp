/*
 * Builds small tagged PDFs in memory, validates each under a chosen profile, and compares the
 * failures with an exact map from rule id to blamed object. A test overrides a text field of the
 * document template, has it assembled into bytes, and passes those bytes with a profile and that
 * profile's rule list to the filtering helper. Failures outside the list are dropped, so the small
 * documents may break unrelated rules. Because whole maps are compared, a case also fails when an
 * extra listed rule fires or the wrong object is named. The last test takes its bytes from a
 * fixture instead.
 */
#include <tessik/engine/validation.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pdf_builder.hpp"
#include "test_support.hpp"

// Whole validations of small tagged documents: the document-features inspection feeds the catalog
// and structure-tree rules, and a well-made document passes them.
namespace tessik::validation {
namespace {

using report::ValidationProfile;

// Must match the number that build() gives the catalog, since the expected failures name it.
constexpr PdfObjectId catalog{1, 0};

// The rules the catalog facts and the structure walk decide, per family.
const std::vector<std::string_view> pdfua1_rules = {
    "PDFUA1-TAGGED-DOCUMENT-001",          "PDFUA1-SUSPECTS-001",
    "PDFUA1-STRUCT-TREE-ROOT-001",         "PDFUA1-VIEWER-PREFERENCES-001",
    "PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", "PDFUA1-STRUCT-TREE-ROLE-MAP-001",
    "PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001",
};
// The level A lists have no counterpart to the suspects and viewer-preferences rules, so a level A
// check through this list cannot notice either.
const std::vector<std::string_view> pdfa1a_rules = {
    "PDFA1A-TAGGED-DOCUMENT-001", "PDFA1A-STRUCT-TREE-ROOT-001", "PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001",
    "PDFA1A-STRUCT-TREE-ROLE-MAP-001", "PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001",
};
const std::vector<std::string_view> pdfa2a_rules = {
    "PDFA2A-TAGGED-DOCUMENT-001", "PDFA2A-STRUCT-TREE-ROOT-001", "PDFA2A-STRUCT-TREE-ROLE-MAP-CYCLE-001",
    "PDFA2A-STRUCT-TREE-ROLE-MAP-001", "PDFA2A-STRUCT-TREE-ROLE-MAP-STANDARD-001",
};
// These lists work as filters as well as expectations: a rule missing here is silently ignored
// when it fails, so a new catalog rule has to be added before a test can see it.
const std::vector<std::string_view> pdfa2b_catalog_rules = {
    "PDFA2B-PAGE-BOUNDARY-001", "PDFA2B-PRES-STEPS-001", "PDFA2B-CATALOG-REQUIREMENTS-001",
    "PDFA2B-CATALOG-NEEDS-RENDERING-001", "PDFA2B-PERMS-ENTRIES-001", "PDFA2B-ACROFORM-XFA-001",
    "PDFA2B-ALTERNATE-PRESENTATIONS-001", "PDFA2B-SIGNATURE-REFERENCE-001",
};

// A one-page tagged document: a Document element holding a custom heading mapped to H1, which
// owns the page's one marked-content sequence.
struct TaggedDocument {
    // Pasted into the catalog dictionary as raw PDF text. The structure tree is reached through
    // the 5 0 R here, so a test that replaces this string without repeating that entry cuts the
    // tree off, although object 5 is still written.
    std::string catalog_entries = "/MarkInfo << /Marked true >> /ViewerPreferences << /DisplayDocTitle true >> "
                                  "/StructTreeRoot 5 0 R /Lang (en-GB)";
    std::string role_map = "<< /Heading /H1 >>";
    // Used as the /S of element 8 only. It needs a role_map entry unless it is itself a standard
    // type.
    std::string heading_type = "Heading";
    std::string media_box = "[0 0 595 842]";

    // The structure links have to agree with each other: the page's /StructParents 0 selects key 0
    // of the /Nums in object 7, whose array slot 0 is element 8, and that element's /K 0 names the
    // content's MCID 0 on page 3. Object 9 is a spare dictionary, unreferenced by default, that
    // cases can point at. /Size is the highest object number plus one, so adding an object 10
    // means raising it to 11.
    std::string build() const
    {
        const std::string content = "/H1 << /MCID 0 >> BDC BT ET EMC";
        return test::PdfBuilder()
            .header()
            .object(1, 0, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_entries))
            .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .object(3, 0,
                    fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {} /Contents 4 0 R /StructParents 0 "
                                "/Resources << >> >>",
                                media_box))
            .stream(4, 0, "", content)
            .object(5, 0,
                    fmt::format("<< /Type /StructTreeRoot /K 6 0 R /ParentTree 7 0 R /RoleMap {} >>", role_map))
            .object(6, 0, "<< /Type /StructElem /S /Document /P 5 0 R /K [8 0 R] >>")
            .object(7, 0, "<< /Nums [0 [8 0 R]] >>")
            .object(8, 0, fmt::format("<< /Type /StructElem /S /{} /P 6 0 R /Pg 3 0 R /K 0 >>", heading_type))
            .object(9, 0, "<< /Marked false >>")
            .xref_table("<< /Size 10 /Root 1 0 R /ID [<0011223344556677> <0011223344556677>] >>")
            .build();
    }
};

// The failures of a validation among the given rules, with the object each one names.
std::map<std::string, std::optional<PdfObjectId>, std::less<>> failures_among(
    std::string_view pdf, ValidationProfile profile, const std::vector<std::string_view>& rules)
{
    // Only the profile varies between calls; the limits stay at their defaults, so a differing
    // result comes from the document or the profile.
    const auto report = validate_pdf_bytes(
        pdf, ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile});
    EXPECT_TRUE(report.has_value()) << report.error().message();
    std::map<std::string, std::optional<PdfObjectId>, std::less<>> found;
    for (const report::ValidationFailure& failure : report->failures) {
        if (std::ranges::find(rules, failure.rule_id) != rules.end()) {
            // emplace keeps the first entry for a key, so a rule that fails on several objects
            // appears once, with the object reported first. The map therefore shows which rules
            // failed, not how often.
            found.emplace(failure.rule_id, failure.object_id);
        }
    }
    return found;
}

using Failures = std::map<std::string, std::optional<PdfObjectId>, std::less<>>;

TEST(DocumentFeaturesValidationTest, AWellTaggedDocumentPassesTheCatalogAndStructureRules)
{
    const std::string pdf = TaggedDocument{}.build();
    EXPECT_EQ(failures_among(pdf, ValidationProfile::PdfUa1, pdfua1_rules), Failures{});
    EXPECT_EQ(failures_among(pdf, ValidationProfile::PdfA1a, pdfa1a_rules), Failures{});
    EXPECT_EQ(failures_among(pdf, ValidationProfile::PdfA2b, pdfa2b_catalog_rules), Failures{});
}

// Each case replaces the whole catalog text and leaves one fact absent or wrong. The expected map
// has a single entry, which also proves that the faults do not spill over: dropping
// /StructTreeRoot fails the tree-root rule but none of the role-map rules.
TEST(DocumentFeaturesValidationTest, EachMissingCatalogFactFailsItsPdfUaRule)
{
    struct Case {
        std::string catalog_entries;
        Failures expected;
    };
    // /Lang travels with the tree reference, so the case that omits the tree has to write /Lang
    // back itself.
    const std::string tree = "/StructTreeRoot 5 0 R /Lang (en-GB)";
    const std::string marked = "/MarkInfo << /Marked true >>";
    const std::string titled = "/ViewerPreferences << /DisplayDocTitle true >>";
    // An absent /MarkInfo and a direct one with /Marked false are both blamed on the catalog. When
    // /MarkInfo is the reference 9 0 R, the failure names object 9, the dictionary that holds the
    // false value.
    const Case cases[] = {
        {titled + " " + tree, {{"PDFUA1-TAGGED-DOCUMENT-001", catalog}}},
        {"/MarkInfo << /Marked false >> " + titled + " " + tree, {{"PDFUA1-TAGGED-DOCUMENT-001", catalog}}},
        {"/MarkInfo 9 0 R " + titled + " " + tree, {{"PDFUA1-TAGGED-DOCUMENT-001", PdfObjectId{9, 0}}}},
        {"/MarkInfo << /Marked true /Suspects true >> " + titled + " " + tree, {{"PDFUA1-SUSPECTS-001", catalog}}},
        {marked + " " + titled + " /Lang (en-GB)", {{"PDFUA1-STRUCT-TREE-ROOT-001", catalog}}},
        {marked + " " + tree, {{"PDFUA1-VIEWER-PREFERENCES-001", catalog}}},
        {marked + " /ViewerPreferences << /DisplayDocTitle false >> " + tree,
         {{"PDFUA1-VIEWER-PREFERENCES-001", catalog}}},
    };
    for (const Case& c : cases) {
        TaggedDocument document;
        document.catalog_entries = c.catalog_entries;
        EXPECT_EQ(failures_among(document.build(), ValidationProfile::PdfUa1, pdfua1_rules), c.expected)
            << c.catalog_entries;
    }
}

// A standard type mapped to itself, as LibreOffice 7.4 writes for every standard type of a tagged
// export, is no cycle; level A counts it as no remap either, but PDF/UA-1 allows no role-map
// entry for a standard type at all (/LI /LI is a remap there). A chain that comes back through
// another type stays a cycle, and a standard type mapped to another one is a remap everywhere.
TEST(DocumentFeaturesValidationTest, RoleMapFaultsFailUnderPdfUaAndLevelA)
{
    const std::string cycle = "STRUCT-TREE-ROLE-MAP-CYCLE-001";
    const std::string unmapped = "STRUCT-TREE-ROLE-MAP-001";
    const std::string remap = "STRUCT-TREE-ROLE-MAP-STANDARD-001";
    struct Case {
        std::string role_map;
        std::string heading_type;
        std::set<std::string> rules;         // after the profile prefix
        // Added to the shared set for PDF/UA-1, not used in place of it. For /LI /LI the shared
        // set is empty, so level A expects no failure while PDF/UA-1 expects the remap rule.
        std::set<std::string> pdfua1_rules;  // failing under PDF/UA-1 alone
    };
    // The role map is judged as a whole, not just the types in use: /P /X /X /P is reported as
    // both a cycle and a remap although the only custom element is a Heading that maps properly to
    // H1. A custom type mapped to itself, /Heading /Heading, counts as a cycle, unlike a standard
    // one.
    const Case cases[] = {
        {"<< /Heading /Title /Title /Heading >>", "Heading", {cycle}, {}},
        {"<< /Heading /H1 /P /Span >>", "Heading", {remap}, {}},
        {"<< /Heading /H1 >>", "Title", {unmapped}, {}},
        {"<< /Heading /H1 /LI /LI >>", "Heading", {}, {remap}},
        {"<< /Heading /H1 /Document /Document /Span /Span /Link /Link /TD /TD /H1 /H1 >>", "Heading", {}, {remap}},
        {"<< /Document /Document /H1 /H1 >>", "H1", {}, {remap}},
        {"<< /Heading /Heading >>", "Heading", {cycle}, {}},
        {"<< /Heading /H1 /P /X /X /P >>", "Heading", {cycle, remap}, {}},
    };
    // Role-map faults are pinned to the structure tree root, even the unmapped /Title, which is
    // actually written on element 8.
    constexpr PdfObjectId root{5, 0};
    for (const Case& c : cases) {
        TaggedDocument document;
        document.role_map = c.role_map;
        document.heading_type = c.heading_type;
        const std::string pdf = document.build();
        // The rule lists are passed by address because a tuple built from the vectors themselves
        // would copy them. Here pdfua1_rules is the list at namespace scope, not the Case member
        // of the same name.
        for (const auto& [profile, prefix, rules] :
             {std::tuple{ValidationProfile::PdfUa1, "PDFUA1-", &pdfua1_rules},
              std::tuple{ValidationProfile::PdfA1a, "PDFA1A-", &pdfa1a_rules},
              std::tuple{ValidationProfile::PdfA2a, "PDFA2A-", &pdfa2a_rules}}) {
            Failures expected;
            for (const std::string& rule : c.rules) {
                expected.emplace(prefix + rule, root);
            }
            if (profile == ValidationProfile::PdfUa1) {
                for (const std::string& rule : c.pdfua1_rules) {
                    expected.emplace(prefix + rule, root);
                }
            }
            EXPECT_EQ(failures_among(pdf, profile, *rules), expected) << prefix << c.role_map;
        }
    }
}

// With no tree reachable from the catalog, the tagging and tree-root rules fail together and the
// three role-map rules stay silent.
TEST(DocumentFeaturesValidationTest, LevelARulesNeedATaggedCatalog)
{
    TaggedDocument document;
    document.catalog_entries = "/Lang (en-GB)";
    // The parentheses around the expected map are needed: the preprocessor does not treat braces
    // as grouping, so the comma between the entries would split the macro argument.
    EXPECT_EQ(failures_among(document.build(), ValidationProfile::PdfA1a, pdfa1a_rules),
              (Failures{{"PDFA1A-TAGGED-DOCUMENT-001", catalog}, {"PDFA1A-STRUCT-TREE-ROOT-001", catalog}}));
    // PDF/A-1b asks for no structure at all.
    const auto report = validate_pdf_bytes(
        document.build(), ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = ValidationProfile::PdfA1b});
    // Has to stop the test on an error, because the loop below reads the report.
    ASSERT_TRUE(report.has_value());
    for (const report::ValidationFailure& failure : report->failures) {
        // Matches on parts of the rule id across the full failure list, so it does not depend on
        // any of the rule lists above.
        EXPECT_FALSE(failure.rule_id.contains("STRUCT-TREE") || failure.rule_id.contains("TAGGED")) << failure.rule_id;
    }
}

TEST(DocumentFeaturesValidationTest, CatalogEntriesThatPdfaRestrictsFailUnderPdfA2b)
{
    struct Case {
        std::string extra_entries;
        std::string media_box;
        Failures expected;
    };
    // Presence alone is enough for some entries: an empty /Requirements array and an empty
    // /AlternatePresentations dictionary both fail. /UR and /XFA point at spare object 9 just to
    // have a target. The page 2 units wide is blamed on page object 3, the rest on the catalog.
    const Case cases[] = {
        {"", "[0 0 2 842]", {{"PDFA2B-PAGE-BOUNDARY-001", PdfObjectId{3, 0}}}},
        {"/Requirements []", "[0 0 595 842]", {{"PDFA2B-CATALOG-REQUIREMENTS-001", catalog}}},
        {"/NeedsRendering true", "[0 0 595 842]", {{"PDFA2B-CATALOG-NEEDS-RENDERING-001", catalog}}},
        {"/Perms << /UR 9 0 R >>", "[0 0 595 842]", {{"PDFA2B-PERMS-ENTRIES-001", catalog}}},
        {"/AcroForm << /Fields [] /XFA 9 0 R >>", "[0 0 595 842]", {{"PDFA2B-ACROFORM-XFA-001", catalog}}},
        {"/Names << /AlternatePresentations << >> >>", "[0 0 595 842]",
         {{"PDFA2B-ALTERNATE-PRESENTATIONS-001", catalog}}},
    };
    for (const Case& c : cases) {
        TaggedDocument document;
        // Appended, not assigned, so the document stays well tagged and the extra entry is the
        // only change to its catalog.
        document.catalog_entries += " " + c.extra_entries;
        document.media_box = c.media_box;
        EXPECT_EQ(failures_among(document.build(), ValidationProfile::PdfA2b, pdfa2b_catalog_rules), c.expected)
            << c.extra_entries << c.media_box;
    }
}

// A LibreOffice Writer export with its PDF/UA option (tests/fixtures/real/make_real_documents.py):
// tagged, titled, a /Lang, a role map sending its "Standard" paragraphs to P.
TEST(DocumentFeaturesValidationTest, ALibreOfficeTaggedExportPassesTheCatalogAndStructureRules)
{
    const std::string pdf = test::read_fixture("real/libreoffice_pdfua.pdf");
    EXPECT_EQ(failures_among(pdf, ValidationProfile::PdfUa1, pdfua1_rules), Failures{});
    EXPECT_EQ(failures_among(pdf, ValidationProfile::PdfA1a, pdfa1a_rules), Failures{});
    EXPECT_EQ(failures_among(pdf, ValidationProfile::PdfA2b, pdfa2b_catalog_rules), Failures{});
}

}  // namespace
}  // namespace tessik::validation
