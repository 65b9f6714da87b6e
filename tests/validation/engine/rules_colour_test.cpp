/*
 * Feeds hand-built output intents, device colour contexts and colour-space findings to the colour
 * rules and compares the failures they collect, down to text and named object. Small builders make
 * an intent whose profile gets read; a case then changes the header, the id or one flag and states
 * the failures it expects. Output intents and device colour spaces go straight to their
 * validators, with a new collector for each case. One test runs the complete collection, to show
 * that the output colour space taken from the intents reaches the device rules. The colour-space
 * lists pass through a small adapter that has the signature the shared list checker calls.
 */
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rules_colour.hpp>

#include "rule_cases.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using namespace rule_testing;
using model::IccHeader;
using model::OutputIntentSummary;
using model::PdfObjectId;
using report::FailureCategory;
using report::ValidationFailure;

// Failures about the intents as a group name this object. It differs from the profile ids used
// below, so a failure that names a profile by mistake does not compare equal.
constexpr PdfObjectId catalog_id{1, 0};

// Sets the flags that let the profile rule read the entry: a dictionary with a destination profile
// that is present and a stream. An empty `profile_id` stands for a direct profile, an empty
// `header` for a profile that gave no readable header. The default subtype makes it a PDF/A
// intent, which the output colour space depends on.
OutputIntentSummary intent(std::optional<PdfObjectId> profile_id, std::optional<IccHeader> header,
                           std::string subtype = "GTS_PDFA1")
{
    OutputIntentSummary entry;
    entry.is_dictionary_based = true;
    entry.subtype = std::move(subtype);
    entry.dest_output_profile_present = true;
    entry.dest_output_profile_id = profile_id;
    entry.dest_output_profile_is_stream = true;
    entry.dest_output_profile_header = std::move(header);
    return entry;
}

// The summary is marked as a present array even when `intents` is empty, so `document_with({})`
// means an empty array and not a missing entry. The catalog reference is set because the identity
// and profile-reference failures are expected to name it.
model::PdfDocument document_with(std::vector<OutputIntentSummary> intents)
{
    model::PdfDocument document;
    document.catalog_reference = catalog_id;
    document.output_intents_summary.present = true;
    document.output_intents_summary.is_array = true;
    document.output_intents_summary.entries = std::move(intents);
    return document;
}

// Passes the profile rule under PDF/A-1 and PDF/A-2 alike, so the identity cases can use it
// without adding a second failure. The values are class, colour space, major and minor version, in
// the order the messages print them.
const IccHeader cmyk_printer_v2{"prtr", "CMYK", 2, 1};
// Refused under PDF/A-1 for its version and accepted under PDF/A-2. The blank in "RGB " belongs to
// the four-character signature, and the output colour space is returned and compared with it.
const IccHeader rgb_display_v4{"mntr", "RGB ", 4, 0};
// Version 2.0 is low enough for PDF/A-1, so the class "scnr" is what makes this header fail, under
// PDF/A-1 and PDF/A-3 alike.
const IccHeader rgb_scanner_v2{"scnr", "RGB ", 2, 0};

// One row of the output-intent table: the document's intents in order, the profile to judge them
// by and the outcome.
struct OutputIntentCase {
    std::string name;
    std::vector<OutputIntentSummary> intents;
    report::ValidationProfile profile;
    // The complete result in order; an empty list states that nothing may be reported. Its size is
    // also the expected number of failed checks.
    std::vector<ValidationFailure> expected;
};

// Sets the category here, so a rule that files its failure under another category fails the
// comparison. An empty `object_id` says that the failure must name no object.
ValidationFailure conformance(std::string rule_id, std::string message, std::optional<PdfObjectId> object_id)
{
    return ValidationFailure{std::move(rule_id), std::move(message), object_id, FailureCategory::Conformance};
}

// Copies the entries into the type the tables hold, so that one comparison covers their number,
// order and fields.
std::vector<ValidationFailure> entries(const ValidationFailures& failures)
{
    return {failures.entries().begin(), failures.entries().end()};
}

// An intent whose profile stream is there but yields no header. With `error` the failure repeats
// that text; without it the rule reports a profile shorter than the 20-byte header prefix.
OutputIntentSummary undecodable(std::optional<PdfObjectId> id, std::optional<std::string> error)
{
    OutputIntentSummary entry = intent(id, std::nullopt);
    entry.dest_output_profile_decode_error = std::move(error);
    return entry;
}

// Leaves the destination profile unset, so the profile and identity rules have nothing to report
// and the reference rule is seen alone. The parameter serves to show that this rule, unlike the
// profile rule, also counts an intent that is not a dictionary.
OutputIntentSummary pdfx_with_reference(bool dictionary_based)
{
    OutputIntentSummary entry;
    entry.is_dictionary_based = dictionary_based;
    entry.subtype = "GTS_PDFX";
    entry.dest_output_profile_ref_present = true;
    return entry;
}

// One validator holds the profile, identity and reference rules, so each case also shows that the
// other two stay silent.
TEST(OutputIntentRulesTest, DestinationProfilesIdentityAndProfileReferences)
{
    // Both odd intents carry the version 4 header that PDF/A-1 refuses, so an empty result shows
    // that neither was read. Their ids, 20 0 and 21 0, differ as well, yet no identity failure may
    // appear.
    OutputIntentSummary not_a_stream = intent(PdfObjectId{20, 0}, rgb_display_v4);
    not_a_stream.dest_output_profile_is_stream = false;
    OutputIntentSummary not_a_dictionary = intent(PdfObjectId{21, 0}, rgb_display_v4);
    not_a_dictionary.is_dictionary_based = false;

    // The identity message pairs the first indirect profile with the first one that differs from
    // it: 10 0, 10 0, 12 0 gives "10 0 and 12 0". Generations count, so 10 0, 10 1, 13 0 gives "10
    // 0 and 10 1", and the third profile adds no second failure. Several bad profiles share one
    // failure, their texts joined by "; ", as the undecodable pair shows.
    const std::vector<OutputIntentCase> cases = {
        {"conforming profile", {intent(PdfObjectId{10, 0}, cmyk_printer_v2)}, PdfA1b, {}},
        {"version 4 display profile under PDF/A-1",
         {intent(PdfObjectId{10, 0}, rgb_display_v4)},
         PdfA1b,
         {conformance("PDFA1B-OUTPUTINTENT-001",
                      "10 0: ICC output profile has class \"mntr\", colour space \"RGB \", and version 4.0",
                      PdfObjectId{10, 0})}},
        {"version 4 display profile under PDF/A-2", {intent(PdfObjectId{10, 0}, rgb_display_v4)}, PdfA2b, {}},
        {"input device class",
         {intent(PdfObjectId{10, 0}, rgb_scanner_v2)},
         PdfA3u,
         {conformance("PDFA1B-OUTPUTINTENT-001",
                      "10 0: ICC output profile has class \"scnr\", colour space \"RGB \", and version 2.0",
                      PdfObjectId{10, 0})}},
        {"direct profile",
         {intent(std::nullopt, rgb_scanner_v2)},
         PdfA1a,
         {conformance("PDFA1B-OUTPUTINTENT-001",
                      "direct profile: ICC output profile has class \"scnr\", colour space \"RGB \", and version 2.0",
                      std::nullopt)}},
        {"two undecodable profiles, one failure without object",
         {undecodable(PdfObjectId{10, 0}, "could not decode ICC profile: bad data"),
          undecodable(std::nullopt, std::nullopt)},
         PdfA2b,
         {conformance("PDFA1B-OUTPUTINTENT-001",
                      "10 0: could not decode ICC profile: bad data; direct profile: ICC output profile is shorter "
                      "than the "
                      "20-byte header prefix required by this check",
                      std::nullopt)}},
        {"profiles that are not streams, or intents that are not dictionaries, are not read",
         {not_a_stream, not_a_dictionary},
         PdfA1b,
         {}},
        {"two intents, one profile", {intent(PdfObjectId{10, 0}, cmyk_printer_v2), intent(PdfObjectId{10, 0}, cmyk_printer_v2)},
         PdfA1b, {}},
        {"profiles 10, 10 and 12",
         {intent(PdfObjectId{10, 0}, cmyk_printer_v2), intent(PdfObjectId{10, 0}, cmyk_printer_v2),
          intent(PdfObjectId{12, 0}, cmyk_printer_v2)},
         PdfA2b,
         {conformance("PDFA1B-OUTPUTINTENT-IDENTITY-001",
                      "output intents reference different indirect destination profiles: 10 0 and 12 0", catalog_id)}},
        {"different generation, at most one identity failure",
         {intent(PdfObjectId{10, 0}, cmyk_printer_v2), intent(PdfObjectId{10, 1}, cmyk_printer_v2),
          intent(PdfObjectId{13, 0}, cmyk_printer_v2)},
         PdfA1b,
         {conformance("PDFA1B-OUTPUTINTENT-IDENTITY-001",
                      "output intents reference different indirect destination profiles: 10 0 and 10 1", catalog_id)}},
        {"direct profiles take no part in the identity",
         {intent(std::nullopt, cmyk_printer_v2), intent(PdfObjectId{10, 0}, cmyk_printer_v2)},
         PdfA1b,
         {}},
        {"PDF/X profile reference under PDF/A-3b",
         {pdfx_with_reference(true)},
         PdfA3b,
         {conformance("PDFA1B-OUTPUTINTENT-PROFILE-REF-001",
                      "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry", catalog_id)}},
        {"PDF/X profile reference of an intent that is not a dictionary, once",
         {pdfx_with_reference(false), pdfx_with_reference(true)},
         PdfA2u,
         {conformance("PDFA1B-OUTPUTINTENT-PROFILE-REF-001",
                      "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry", catalog_id)}},
        {"PDF/X profile reference under PDF/A-1b", {pdfx_with_reference(true)}, PdfA1b, {}},
    };
    for (const OutputIntentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new collector for each case, since failures and check counts add up in it.
        ValidationFailures failures;
        validate_output_intents(c.profile, document_with(c.intents), failures);
        EXPECT_EQ(entries(failures), c.expected);
        // Checks are counted per failure here: the two undecodable profiles are joined in one
        // failure and count as one check.
        EXPECT_EQ(failures.failed_checks(), c.expected.size());
    }
}

// The subtype decides which intents take part, and among those the order in the array decides.
TEST(OutputIntentRulesTest, LastPdfaIntentDecidesTheOutputColourSpace)
{
    // Without an intent there is no output colour space, which is a different answer from an empty
    // string.
    EXPECT_EQ(pdfa_output_color_space(document_with({})), std::nullopt);
    // The subtypes GTS_PDFA2 and GTS_PDFA3 count as PDF/A too; the later one, object 11, wins with
    // "RGB " over the "CMYK" of object 10.
    EXPECT_EQ(pdfa_output_color_space(document_with({intent(PdfObjectId{10, 0}, cmyk_printer_v2, "GTS_PDFA2"),
                                                      intent(PdfObjectId{11, 0}, rgb_display_v4, "GTS_PDFA3")})),
              "RGB ");
    // The PDF/X intent comes last but is passed over, so the answer stays with object 10.
    EXPECT_EQ(pdfa_output_color_space(document_with({intent(PdfObjectId{10, 0}, cmyk_printer_v2),
                                                      intent(PdfObjectId{11, 0}, rgb_display_v4, "GTS_PDFX")})),
              "CMYK");
    // The last PDF/A intent decides even when its profile cannot be read.
    EXPECT_EQ(pdfa_output_color_space(
                  document_with({intent(PdfObjectId{10, 0}, cmyk_printer_v2), intent(PdfObjectId{11, 0}, std::nullopt)})),
              std::nullopt);
    // A profile that is not a stream takes its intent out of the choice, and the answer falls back
    // to object 10. This differs from the stream without a header above, which is still chosen and
    // leaves no colour space.
    OutputIntentSummary not_a_stream = intent(PdfObjectId{11, 0}, rgb_display_v4);
    not_a_stream.dest_output_profile_is_stream = false;
    EXPECT_EQ(pdfa_output_color_space(document_with({intent(PdfObjectId{10, 0}, cmyk_printer_v2), not_a_stream})),
              "CMYK");
}

// One row of the device colour table. A context is the place where the device space was selected;
// an empty one means that it was not used.
struct DeviceCase {
    std::string name;
    // Four characters, as in the ICC header, so RGB is written "RGB " with its blank.
    std::optional<std::string> output_color_space;
    std::optional<std::string> gray, rgb, cmyk;  // contexts
    // In the order RGB, CMYK, gray, which is not the order of the context fields.
    std::vector<ValidationFailure> expected;
};

TEST(DeviceColorSpaceRulesTest, DeviceSpacesNeedAMatchingOutputColourSpace)
{
    // RGB and CMYK each need an output space of their own kind, while gray is content with any
    // that is defined. The messages print the optional value as Some("CMYK") or None, and these
    // texts are compared literally.
    const std::vector<DeviceCase> cases = {
        {"nothing used", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"RGB with an RGB output", "RGB ", std::nullopt, "page 1", std::nullopt, {}},
        {"RGB with a CMYK output",
         "CMYK",
         std::nullopt,
         "page 1",
         std::nullopt,
         {conformance("PDFA1B-DEVICE-RGB-001",
                      "DeviceRGB is selected in page 1, but the PDF/A-1 output colour space is Some(\"CMYK\")",
                      std::nullopt)}},
        {"RGB without output",
         std::nullopt,
         std::nullopt,
         "page 2",
         std::nullopt,
         {conformance("PDFA1B-DEVICE-RGB-001",
                      "DeviceRGB is selected in page 2, but the PDF/A-1 output colour space is None", std::nullopt)}},
        {"CMYK with an RGB output",
         "RGB ",
         std::nullopt,
         std::nullopt,
         "page 1/XObject /Im1",
         {conformance("PDFA1B-DEVICE-CMYK-001",
                      "DeviceCMYK is selected in page 1/XObject /Im1, but the PDF/A-1 output colour space is "
                      "Some(\"RGB \")",
                      std::nullopt)}},
        {"gray with any output", "RGB ", "page 1", std::nullopt, std::nullopt, {}},
        {"gray without output, after the others",
         std::nullopt,
         "page 3",
         "page 1",
         "page 2",
         {conformance("PDFA1B-DEVICE-RGB-001",
                      "DeviceRGB is selected in page 1, but the PDF/A-1 output colour space is None", std::nullopt),
          conformance("PDFA1B-DEVICE-CMYK-001",
                      "DeviceCMYK is selected in page 2, but the PDF/A-1 output colour space is None", std::nullopt),
          conformance("PDFA1B-DEVICE-GRAY-001",
                      "DeviceGray is selected in page 3, but no PDF/A-1 output colour space is defined",
                      std::nullopt)}},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the three contexts are filled in; the rest of the summary keeps its defaults.
        icc_based::IccBasedSummary icc;
        icc.device_gray_context = c.gray;
        icc.device_rgb_context = c.rgb;
        icc.device_cmyk_context = c.cmyk;
        ValidationFailures failures;
        validate_device_color_spaces(c.output_color_space, icc, failures);
        EXPECT_EQ(entries(failures), c.expected);
    }
}

// The colour-space group reads the output colour space the catalogue computed once.
TEST(DeviceColorSpaceRulesTest, CatalogueSharesTheOutputColourSpace)
{
    // The document offers CMYK while the inspection reports DeviceRGB on page 1, so the failure's
    // text reveals which output colour space the rule was given.
    const model::PdfDocument document = document_with({intent(PdfObjectId{10, 0}, cmyk_printer_v2)});
    model::InspectionSummary inspections;
    inspections.icc_based.device_rgb_context = "page 1";
    const ValidationFailures failures =
        collect_validation_failures(document, inspections, PdfA1b, ValidationMode::Exhaustive, std::nullopt);
    // The complete collection also reports unrelated failures, such as the catalog that this
    // document never marks as present. The rule is therefore looked up by its id instead of
    // comparing the list.
    const auto found = std::ranges::find(failures.entries(), std::string("PDFA1B-DEVICE-RGB-001"),
                                         &ValidationFailure::rule_id);
    // Must stop the test when the rule is absent, because the next line dereferences the iterator.
    ASSERT_NE(found, failures.entries().end());
    EXPECT_TRUE(found->message.ends_with("Some(\"CMYK\")"));
}

// Gives the colour-space group the parameters that `expect_list_rules` passes. The group itself
// takes a context, which is built here around an empty document, as the findings under test come
// from `inspections`.
void evaluate_color_spaces(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                           ValidationFailures& failures)
{
    const model::PdfDocument document;
    const RuleContext context = exhaustive_context(document, inspections, profile);
    color_space_rules(context, failures);
}

TEST(ColorSpaceRulesTest, IccBasedDeviceNAndSeparationListsPerProfile)
{
    using icc_based::IccBasedSummary;
    // Names a list by its member of `icc_based`, so that a row needs just the field and the shared
    // checker can reach the list in a summary.
    const auto icc = [](auto member) { return list_of(&model::InspectionSummary::icc_based, member); };
    // The plain and the `_pdfa2` list of a pair report under the same rule id but for different
    // parts. A rule that read the wrong list of a pair would show up under profiles where the row
    // expects nothing.
    const std::vector<ListCase> cases = {
        {"failures", icc(&IccBasedSummary::failures), {{part_1, "PDFA1B-ICCBASED-001"}}},
        {"failures_pdfa2", icc(&IccBasedSummary::failures_pdfa2), {{parts_2_and_3, "PDFA1B-ICCBASED-001"}}},
        {"component_failures", icc(&IccBasedSummary::component_failures),
         {{every_pdfa, "PDFA1B-ICCBASED-COMPONENTS-001"}}},
        {"invalid_devicen_components", icc(&IccBasedSummary::invalid_devicen_components),
         {{part_1, "PDFA1B-DEVICEN-COMPONENTS-001"}}},
        {"invalid_devicen_components_pdfa2", icc(&IccBasedSummary::invalid_devicen_components_pdfa2),
         {{parts_2_and_3, "PDFA1B-DEVICEN-COMPONENTS-001"}}},
        {"invalid_devicen_colorants", icc(&IccBasedSummary::invalid_devicen_colorants),
         {{parts_2_and_3, "PDFA1B-DEVICEN-COLORANTS-001"}}},
        {"inconsistent_separations", icc(&IccBasedSummary::inconsistent_separations),
         {{parts_2_and_3, "PDFA1B-SEPARATION-CONSISTENCY-001"}}},
    };
    // The adapter is handed over as a function, so the rows are judged through the same call as
    // the test below.
    expect_list_rules(cases, evaluate_color_spaces);
}

// Findings about direct colour spaces read as such; separations carry no label.
TEST(ColorSpaceRulesTest, DirectSpacesAreLabelled)
{
    model::InspectionSummary inspections;
    // The findings have no object id, which is what brings in the labels "direct profile: " and
    // "direct DeviceN space: ".
    inspections.icc_based.failures_pdfa2 = {{std::nullopt, "page 1: ICCBased profile is wrong"}};
    inspections.icc_based.invalid_devicen_colorants = {{std::nullopt, "page 1: colorant missing"}};
    inspections.icc_based.inconsistent_separations = {{std::nullopt, "Separation /Spot differs"}};
    ValidationFailures failures;
    // PDF/A-2 is chosen because all three lists filled above apply to it; PDF/A-1 reports none of
    // them.
    evaluate_color_spaces(PdfA2b, inspections, failures);
    EXPECT_EQ(entries(failures),
              (std::vector<ValidationFailure>{
                  conformance("PDFA1B-ICCBASED-001", "direct profile: page 1: ICCBased profile is wrong", std::nullopt),
                  conformance("PDFA1B-DEVICEN-COLORANTS-001", "direct DeviceN space: page 1: colorant missing",
                              std::nullopt),
                  conformance("PDFA1B-SEPARATION-CONSISTENCY-001", "Separation /Spot differs", std::nullopt),
              }));
}

}  // namespace
}  // namespace tessik::validation
