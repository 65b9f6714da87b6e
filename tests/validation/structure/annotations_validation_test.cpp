/*
 * Builds small PDF files in memory, runs whole validations on them and compares the annotation and
 * form rules that failed with the expected ones. Object text goes through file_with_annotations or
 * file_with_many into a PdfaFile, test::pdfa_file turns that into bytes, and the validation report
 * is reduced to rule names or compared finding by finding. The cases share fixed object numbers:
 * annotations start at 10 and links point to page object 3, so the order of annotations in a case
 * decides what a /Fields array refers to. The last test uses a stored fixture and edits its bytes.
 */
#include <tessik/engine/validation.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "structure_fixtures.hpp"
#include "test_support.hpp"

// Whole validations of PDF/A and PDF/UA files with annotations and forms: the annotation and form
// findings reach the rule catalogue and fail the documented rules, and a well-made file passes.
namespace tessik::validation {
namespace {

using report::ValidationProfile;
using test::PdfaFile;
using test::TestObject;
using enum ValidationProfile;

// The rules these inspections decide, named without their profile prefix ("PDFA2B-").
const std::set<std::string> annotation_and_form_rules = {
    "ANNOTATION-SUBTYPE-001",      "ANNOTATION-OPACITY-001",         "ANNOTATION-FLAGS-001",
    "ANNOTATION-FLAGS-PRESENT-001", "ANNOTATION-AP-REQUIRED-001",    "ANNOTATION-AP-ENTRIES-001",
    "WIDGET-BUTTON-APPEARANCE-001", "ANNOTATION-NORMAL-APPEARANCE-001", "ANNOTATION-COLOR-001",
    "ACROFORM-NEED-APPEARANCES-001", "WIDGET-APPEARANCE-001",        "DYNAMIC-XFA-001",
    "ANNOTATION-ANNOT-TAG-001",    "LINK-LINK-TAG-001",              "LINK-CONTENTS-001",
    "ANNOTATION-CONTENTS-ALT-001", "TRAPNET-ANNOTATION-001",         "PAGE-TABS-001",
    "FORM-FIELD-TU-ALT-001",       "WIDGET-FORM-TAG-001",            "ANNOTATION-CONTENTS-LANGUAGE-001",
    "FORM-FIELD-TU-LANGUAGE-001",
};

// The failed rules among those above, each with its profile prefix checked and removed.
std::set<std::string> failed_rules(std::string bytes, ValidationProfile profile)
{
    // A profile other than the two PDF/A ones named here gets the PDF/UA-1 prefix. A new profile
    // needs its own branch, otherwise its rule ids fail the prefix test below and the result is
    // empty.
    const std::string prefix = profile == PdfA1b ? "PDFA1B-" : profile == PdfA2b ? "PDFA2B-" : "PDFUA1-";
    const auto report = validate_pdf_bytes(std::make_shared<const std::string>(std::move(bytes)),
                                           {.limits = limits::SafetyLimits::defaults(), .profile = profile});
    // Not a fatal assertion, because those cannot be used in a function that returns a value. On
    // an error the test is marked as failed and the empty report below gives an empty set.
    EXPECT_TRUE(report.has_value()) << report.error().message();
    std::set<std::string> ids;
    for (const auto& failure : report.value_or(report::ValidationReport{}).failures) {
        const std::string_view id = failure.rule_id;
        // Failures outside the set above are dropped, so an empty result says that none of these
        // rules failed, not that the file passed as a whole. For example,
        // "PDFA2B-LINK-CONTENTS-001" loses its first seven characters and is looked up as
        // "LINK-CONTENTS-001".
        if (id.starts_with(prefix) && annotation_and_form_rules.contains(std::string(id.substr(prefix.size())))) {
            ids.insert(std::string(id.substr(prefix.size())));
        }
    }
    return ids;
}

// A PDF/A-`part` B file whose page holds the annotations `annotations` (objects 10, 11, ...).
std::string file_with_annotations(int part, const std::vector<std::string>& annotations,
                                  std::string catalog_entries = "", std::vector<TestObject> more = {})
{
    PdfaFile file{.part = part, .catalog_entries = std::move(catalog_entries)};
    std::string annots;
    for (std::size_t position = 0; position < annotations.size(); ++position) {
        // An eleventh annotation would get number 20 and collide with the appearance stream added
        // below, so a case can hold ten at most.
        const auto number = static_cast<std::uint32_t>(10 + position);
        annots += fmt::format(" {} 0 R", number);
        file.objects.push_back({number, annotations[position]});
    }
    file.page_entries = fmt::format("/Annots [{}]", annots);
    // The normal appearance that good_widget refers to. It is written into the file whether or not
    // an annotation uses it.
    file.objects.push_back({20, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", std::string(""), false});
    file.objects.insert(file.objects.end(), more.begin(), more.end());
    return test::pdfa_file(file);
}

// /F 4 sets the Print flag alone. The link has no /AP, which PDF/A-2 accepts here, while the Text
// note in the cases below needs one.
const std::string good_link =
    "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /F 4 /Border [0 0 0] /Dest [3 0 R /Fit] >>";
// /AP names object 20, which file_with_annotations adds, so this widget belongs in files built by
// that function.
const std::string good_widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 40 60 60] /F 4 "
                                "/AP << /N 20 0 R >> /DA (/Helv 0 Tf 0 g) >>";
// Object 11 is the second annotation, so this entry fits lists where the widget follows the link.
// Cases with the widget in first place name 10 0 R instead.
const std::string form = "/AcroForm << /Fields [11 0 R] >>";

TEST(AnnotationValidationTest, LinksAndFieldsMadeForPdfAPass)
{
    const std::string file = file_with_annotations(2, {good_link, good_widget}, form);
    EXPECT_EQ(failed_rules(file, PdfA2b), std::set<std::string>{});
    // The part written into the file and the profile it is checked under have to change together.
    EXPECT_EQ(failed_rules(file_with_annotations(1, {good_link, good_widget}, form), PdfA1b),
              std::set<std::string>{});
}

// Each case compares the full set of failed annotation and form rules, so an additional rule
// breaks the test just as a missing one does. Some annotations run under both PDF/A-1 and PDF/A-2
// to pin where the two differ: absent flags fail ANNOTATION-FLAGS-001 under the first and
// ANNOTATION-FLAGS-PRESENT-001 under the second.
TEST(AnnotationValidationTest, EverydayAnnotationFaultsFireTheirRules)
{
    struct Case {
        std::string name;
        std::vector<std::string> annotations;
        ValidationProfile profile;
        std::set<std::string> rules;
        std::string catalog_entries = "";
    };
    // 6 is Print (4) plus Hidden (2).
    const std::string hidden_link =
        "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /F 6 /Dest [3 0 R /Fit] >>";
    // 260 is Print (4) plus ToggleNoView (256). The added flag is a fault under PDF/A-2 and not
    // under PDF/A-1.
    const std::string toggle_no_view_link =
        "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /F 260 /Border [0 0 0] /Dest [3 0 R /Fit] >>";
    const std::string link_without_flags = "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /Dest [3 0 R /Fit] >>";
    const std::string note_without_appearance =
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /F 4 /Contents (note) >>";
    // /AP and /N are both present, so what fails is the kind of value: an empty dictionary where a
    // stream is needed.
    const std::string link_with_dictionary_appearance =
        "<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /F 4 /AP << /N << >> >> >>";
    // Breaks two rules at once, the one for widgets and the general one that asks for /AP.
    const std::string widget_without_appearance =
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 40 60 60] /F 4 >>";
    // The Movie annotation has no appearance either, but its /Rect has no area, and the subtype
    // rule is the sole one expected to fail.
    const std::vector<Case> cases = {
        {"hidden link, PDF/A-2", {hidden_link}, PdfA2b, {"ANNOTATION-FLAGS-001"}},
        {"hidden link, PDF/A-1", {hidden_link}, PdfA1b, {"ANNOTATION-FLAGS-001"}},
        {"link with ToggleNoView, PDF/A-2", {toggle_no_view_link}, PdfA2b, {"ANNOTATION-FLAGS-001"}},
        {"link with ToggleNoView, PDF/A-1", {toggle_no_view_link}, PdfA1b, {}},
        {"link without flags, PDF/A-2", {link_without_flags}, PdfA2b, {"ANNOTATION-FLAGS-PRESENT-001"}},
        {"link without flags, PDF/A-1", {link_without_flags}, PdfA1b, {"ANNOTATION-FLAGS-001"}},
        {"note without appearance, PDF/A-2", {note_without_appearance}, PdfA2b,
         {"ANNOTATION-AP-REQUIRED-001"}},
        {"note without appearance, PDF/A-1", {note_without_appearance}, PdfA1b, {}},
        {"link whose normal appearance is no stream", {link_with_dictionary_appearance}, PdfA2b,
         {"ANNOTATION-NORMAL-APPEARANCE-001"}},
        {"widget without appearance", {widget_without_appearance}, PdfA2b,
         {"WIDGET-APPEARANCE-001", "ANNOTATION-AP-REQUIRED-001"},
         "/AcroForm << /Fields [10 0 R] >>"},
        {"form asking viewers to build appearances", {good_widget}, PdfA2b,
         {"ACROFORM-NEED-APPEARANCES-001"}, "/AcroForm << /Fields [10 0 R] /NeedAppearances true >>"},
        {"Movie annotation", {"<< /Type /Annot /Subtype /Movie /Rect [0 0 0 0] /F 4 >>"}, PdfA2b,
         {"ANNOTATION-SUBTYPE-001"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failed_rules(file_with_annotations(c.profile == PdfA1b ? 1 : 2, c.annotations, c.catalog_entries),
                               c.profile),
                  c.rules)
            << c.name;
    }
}

// Checks that four rules are among the failures instead of comparing whole sets, so other
// annotation and form rules may fail as well without breaking the test.
TEST(AnnotationValidationTest, UntaggedLinksAndDynamicFormsFailPdfUa)
{
    // The value "required" of dynamicRender is what makes the form dynamic. The packet becomes the
    // stream of object 30, which /XFA refers to.
    const std::string xfa = "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\"><config><acrobat><acrobat7>"
                            "<dynamicRender>required</dynamicRender></acrobat7></acrobat></config></xdp:xdp>";
    const std::string file =
        file_with_annotations(2, {good_link}, "/AcroForm << /Fields [] /XFA 30 0 R >>",
                              {{30, "", xfa}});
    const auto rules = failed_rules(file, PdfUa1);
    for (const std::string_view rule :
         {"LINK-LINK-TAG-001", "LINK-CONTENTS-001", "PAGE-TABS-001", "DYNAMIC-XFA-001"}) {
        EXPECT_TRUE(rules.contains(std::string(rule))) << rule;
    }
}

// A LibreOffice Writer/Web export as PDF/A-2b with two links, a text field and a check box
// (tests/fixtures/real/make_libreoffice_pdfa2b_forms.sh) passes; hiding its first link fails it.
// A PDF/A-1 file whose page lists `count` copies of `annotation` (objects 10, 11, ...) and then
// the first one again.
std::string file_with_many(const std::string& annotation, std::size_t count)
{
    PdfaFile file{.part = 1, .catalog_entries = "/AcroForm << /Fields [] >>"};
    std::string annots;
    for (std::size_t position = 0; position < count; ++position) {
        // No appearance stream is added as object 20 here, so the numbers can run on past ten
        // annotations.
        const auto number = static_cast<std::uint32_t>(10 + position);
        annots += fmt::format(" {} 0 R", number);
        file.objects.push_back({number, annotation});
    }
    // Even a count of 1 gives two entries in /Annots, both naming object 10.
    file.page_entries = fmt::format("/Annots [{} 10 0 R]", annots);
    return test::pdfa_file(file);
}

// Far more failing annotations than a finding list keeps: the rule still reports the first
// annotation's finding, names no object (the findings differ) and counts one check per annotation.
TEST(AnnotationValidationTest, ThousandsOfFailingAnnotationsReportAsFew)
{
    struct Case {
        std::string annotation;
        std::string rule_id;
        std::string first_message;
    };
    // The messages count annotations from 0 and pages from 1.
    const std::vector<Case> cases = {
        {"<< /Type /Annot /Subtype /Square /Rect [10 10 20 20] >>", "PDFA1B-ANNOTATION-FLAGS-001",
         "annotation 0 on page 1 is not printable or is hidden, invisible, or not viewable"},
        {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [10 10 20 20] /F 4 >>", "PDFA1B-WIDGET-APPEARANCE-001",
         "Widget annotation 0 on page 1 has no appearance dictionary"},
    };
    for (const Case& c : cases) {
        const auto validate = [&](std::size_t count) {
            auto report = validate_pdf_bytes(std::make_shared<const std::string>(file_with_many(c.annotation, count)),
                                             {.limits = limits::SafetyLimits::defaults(), .profile = PdfA1b});
            EXPECT_TRUE(report.has_value()) << report.error().message();
            return report.value_or(report::ValidationReport{});
        };
        // Returns a copy of the failure. When the rule is absent the test is marked as failed and
        // a default value is returned, so the end iterator is not dereferenced.
        const auto failure_of = [&](const report::ValidationReport& report) {
            const auto found = std::ranges::find(report.failures, c.rule_id, &report::ValidationFailure::rule_id);
            EXPECT_NE(found, report.failures.end()) << c.rule_id;
            return found != report.failures.end() ? *found : report::ValidationFailure{};
        };
        const auto one = validate(1);
        const auto two = validate(2);
        // Derived from the number of runs a list keeps, so the case stays above that bound if the
        // bound changes.
        const std::size_t many_count = 3 * report::FindingList::retained_runs;
        const auto many = validate(many_count);

        // Here both entries of /Annots lead to the same object, so the failure can name it. With a
        // second object the findings differ, hence std::nullopt in the expected value below.
        EXPECT_EQ(failure_of(one).object_id, (model::PdfObjectId{10, 0})) << c.rule_id;
        const report::ValidationFailure expected{c.rule_id, c.first_message, std::nullopt,
                                                 report::FailureCategory::Conformance};
        EXPECT_EQ(failure_of(two), expected);
        EXPECT_EQ(failure_of(many), expected);
        // Further annotations raise the count of checks, not the number of failures in the report.
        EXPECT_EQ(many.failures.size(), two.failures.size()) << c.rule_id;
        // The repeated reference is inspected once; every other annotation adds the same checks.
        const std::size_t per_annotation = two.checks.failed - one.checks.failed;
        // If this were zero, the equation below would hold without showing that annotations are
        // counted. As an example, if one annotation fails 2 checks and two fail 3, each further
        // one adds 1, and six must fail 2 + 5 * 1 = 7.
        EXPECT_GT(per_annotation, 0U) << c.rule_id;
        EXPECT_EQ(many.checks.failed, one.checks.failed + (many_count - 1) * per_annotation) << c.rule_id;
    }
}

TEST(AnnotationValidationTest, ALibreOfficeExportWithLinksAndAFormPasses)
{
    const std::string pdf = test::read_fixture("real/libreoffice_pdfa2b_forms.pdf");
    EXPECT_EQ(failed_rules(pdf, PdfA2b), std::set<std::string>{});
    std::string hidden = pdf;
    const std::size_t link = hidden.find("/F 4/Subtype/Link");
    // Has to stop the test, because replace throws when it is given npos as its position.
    ASSERT_NE(link, std::string::npos);
    // The new text is as long as the old one, so the byte offsets of the objects in the file stay
    // as they were.
    hidden.replace(link, 4, "/F 6");
    EXPECT_EQ(failed_rules(hidden, PdfA2b), std::set<std::string>{"ANNOTATION-FLAGS-001"});
}

}  // namespace
}  // namespace tessik::validation
