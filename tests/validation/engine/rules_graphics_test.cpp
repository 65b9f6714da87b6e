/*
 * Feeds hand-made inspection facts to validate_xobjects and validate_graphics and compares the
 * failures they append. Two tables pair a finding list with the rule ids it must raise per group
 * of profiles; the small accessors at the top tell expect_list_rules which list a row is about.
 * The other tests cover what a table row cannot show: two lists read as one, the effect of an
 * output colour space, facts about inline images, and the order of failures across rule groups.
 */
#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/rules_graphics.hpp>

#include "rule_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using namespace rule_testing;
using content_support::ContentExecutionSummary;
using graphics::GraphicsSummary;
using model::InspectionSummary;
using report::FailureCategory;
using report::ValidationFailure;
using xobject::XObjectSummary;

// Joins the path to the XObject summary with a pointer to one of its members, so that a table row
// can name its list directly instead of spelling out a lambda.
template <typename Member>
auto xobjects(Member member)
{
    return list_of(&InspectionSummary::xobjects, member);
}

// Same scheme for the lists that are direct members of the graphics summary.
template <typename Member>
auto graphics_list(Member member)
{
    return list_of(&InspectionSummary::graphics, member);
}

// Needed because validate_graphics also reads lists from the content summary, such as
// icc_cmyk_overprint and inherited_resources.
template <typename Member>
auto content_list(Member member)
{
    return list_of(&InspectionSummary::content, member);
}

// JPEG 2000 findings are held by index, not in members of their own, so a pointer to member cannot
// select one of them and a lambda does it instead.
auto jpeg2000(std::size_t check)
{
    // The index is captured by value because the lambda runs after this function has returned and
    // its parameter is gone.
    return [check](InspectionSummary& s) { return FindingSlot(s.xobjects.jpeg2000_failures[check]); };
}

TEST(XObjectRulesTest, ImageFormAndPostScriptListsPerProfile)
{
    // A row holds a label, the list to fill, and pairs of a profile group and the rule id expected
    // there. The two bits-per-component lists for images share one rule id:
    // image_bits_per_component counts for part 1, image_bits_per_component_pdfa2 for parts 2 and
    // 3. The number given to jpeg2000 ties each check to its rule, so renumbering the checks means
    // changing these rows.
    const std::vector<ListCase> cases = {
        {"form_opi", xobjects(&XObjectSummary::form_opi),
         {{part_1, "PDFA1B-XOBJECT-OPI-001"}, {parts_2_and_3, "PDFA1B-FORM-POSTSCRIPT-001"}}},
        {"form_postscript", xobjects(&XObjectSummary::form_postscript), {{every_pdfa, "PDFA1B-FORM-POSTSCRIPT-001"}}},
        {"image_alternates", xobjects(&XObjectSummary::image_alternates), {{every_pdfa, "PDFA1B-IMAGE-ALTERNATES-001"}}},
        {"image_opi", xobjects(&XObjectSummary::image_opi), {{every_pdfa, "PDFA1B-XOBJECT-OPI-001"}}},
        {"image_interpolate", xobjects(&XObjectSummary::image_interpolate),
         {{every_pdfa, "PDFA1B-IMAGE-INTERPOLATE-001"}}},
        {"image_bits_per_component", xobjects(&XObjectSummary::image_bits_per_component),
         {{part_1, "PDFA1B-IMAGE-BPC-001"}}},
        {"image_bits_per_component_pdfa2", xobjects(&XObjectSummary::image_bits_per_component_pdfa2),
         {{parts_2_and_3, "PDFA1B-IMAGE-BPC-001"}}},
        {"mask_bits_per_component", xobjects(&XObjectSummary::mask_bits_per_component),
         {{every_pdfa, "PDFA1B-IMAGE-MASK-BPC-001"}}},
        {"form_reference", xobjects(&XObjectSummary::form_reference), {{every_pdfa, "PDFA1B-FORM-REFERENCE-001"}}},
        {"postscript_xobject", xobjects(&XObjectSummary::postscript_xobject),
         {{every_pdfa, "PDFA1B-XOBJECT-POSTSCRIPT-001"}}},
        {"jpeg2000 channels", jpeg2000(0), {{parts_2_and_3, "PDFA1B-JPEG2000-CHANNELS-001"}}},
        {"jpeg2000 colour specifications", jpeg2000(1), {{parts_2_and_3, "PDFA1B-JPEG2000-COLOR-SPECS-001"}}},
        {"jpeg2000 colour method", jpeg2000(2), {{parts_2_and_3, "PDFA1B-JPEG2000-COLOR-METHOD-001"}}},
        {"jpeg2000 colour space", jpeg2000(3), {{parts_2_and_3, "PDFA1B-JPEG2000-COLOR-SPACE-001"}}},
        {"jpeg2000 bit depth", jpeg2000(4), {{parts_2_and_3, "PDFA1B-JPEG2000-BIT-DEPTH-001"}}},
    };
    // validate_xobjects fits the runner as it stands, since it takes just a profile, the
    // inspections and the failures.
    expect_list_rules(cases, validate_xobjects);
}

// PDF/A-2 and PDF/A-3 read OPI and PostScript of form XObjects as one list: one failure, the
// first finding's message, a check per finding.
TEST(XObjectRulesTest, FormOpiAndPostScriptFormOneListAfterPdfa1)
{
    // The two findings differ in object, page and text, so the reported message shows which of
    // them was used.
    InspectionSummary inspections;
    inspections.xobjects.form_opi = {{model::PdfObjectId{4, 0}, "page 1/XObject /Fm1 has /OPI"}};
    inspections.xobjects.form_postscript = {{model::PdfObjectId{6, 0}, "page 2/XObject /Fm2 has /PS"}};

    ValidationFailures part_2;
    validate_xobjects(PdfA2b, inspections, part_2);
    // ASSERT stops the test here if the list is empty, before the next line indexes its first
    // entry.
    ASSERT_EQ(part_2.entries().size(), 1u);
    // The entry carries no object id, although the finding it quotes names object 4 0.
    EXPECT_EQ(part_2.entries()[0], (ValidationFailure{"PDFA1B-FORM-POSTSCRIPT-001", "page 1/XObject /Fm1 has /OPI",
                                                      std::nullopt, FailureCategory::Conformance}));
    // failed_checks counts findings rather than entries: one OPI and one PostScript finding make 2
    // checks behind a single entry.
    EXPECT_EQ(part_2.failed_checks(), 2u);

    ValidationFailures part_1;
    validate_xobjects(PdfA1b, inspections, part_1);
    // PDF/A-1 keeps the lists apart, so the same input gives two entries, OPI before PostScript.
    EXPECT_EQ(rule_ids(part_1), (std::vector<std::string>{"PDFA1B-XOBJECT-OPI-001", "PDFA1B-FORM-POSTSCRIPT-001"}));
    EXPECT_EQ(part_1.failed_checks(), 2u);
}

// Adapter that fixes the output colour space, because validate_graphics takes one argument more
// than the function expect_list_rules calls.
void evaluate_graphics_with_output(report::ValidationProfile profile, const InspectionSummary& inspections,
                                   ValidationFailures& failures)
{
    // Any test that needs the case without an output colour space has to call validate_graphics
    // itself with std::nullopt.
    validate_graphics(profile, inspections, std::string("CMYK"), failures);
}

TEST(GraphicsRulesTest, GraphicsStateTransparencyAndHalftoneListsPerProfile)
{
    // An empty list of pairs means that no profile raises a rule for that row. Blend modes come in
    // two lists with one rule id, blend_modes for part 1 and blend_modes_pdfa2 for parts 2 and 3.
    // Soft masks, transparency groups and alpha values are failures in part 1 alone, halftone
    // findings in parts 2 and 3 alone.
    const std::vector<ListCase> cases = {
        {"transfer_functions", graphics_list(&GraphicsSummary::transfer_functions),
         {{every_pdfa, "PDFA1B-EXTGSTATE-TR-001"}}},
        {"transfer_functions_2", graphics_list(&GraphicsSummary::transfer_functions_2),
         {{every_pdfa, "PDFA1B-EXTGSTATE-TR2-001"}}},
        {"rendering_intents", graphics_list(&GraphicsSummary::rendering_intents),
         {{every_pdfa, "PDFA1B-RENDERING-INTENT-001"}}},
        {"extgstate_soft_masks", graphics_list(&GraphicsSummary::extgstate_soft_masks),
         {{part_1, "PDFA1B-EXTGSTATE-SMASK-001"}}},
        {"xobject_soft_masks", graphics_list(&GraphicsSummary::xobject_soft_masks),
         {{part_1, "PDFA1B-XOBJECT-SMASK-001"}}},
        {"transparency_groups", graphics_list(&GraphicsSummary::transparency_groups),
         {{part_1, "PDFA1B-TRANSPARENCY-GROUP-001"}}},
        {"blend_modes", graphics_list(&GraphicsSummary::blend_modes), {{part_1, "PDFA1B-EXTGSTATE-BLEND-MODE-001"}}},
        {"blend_modes_pdfa2", graphics_list(&GraphicsSummary::blend_modes_pdfa2),
         {{parts_2_and_3, "PDFA1B-EXTGSTATE-BLEND-MODE-001"}}},
        {"stroke_alpha", graphics_list(&GraphicsSummary::stroke_alpha),
         {{part_1, "PDFA1B-EXTGSTATE-STROKE-ALPHA-001"}}},
        {"fill_alpha", graphics_list(&GraphicsSummary::fill_alpha), {{part_1, "PDFA1B-EXTGSTATE-FILL-ALPHA-001"}}},
        // With an output colour space a group without blending space is acceptable.
        {"transparency_groups_missing_cs", graphics_list(&GraphicsSummary::transparency_groups_missing_cs), {}},
        {"pages_with_transparency_missing_cs", graphics_list(&GraphicsSummary::pages_with_transparency_missing_cs),
         {}},
        {"extgstate_htp", graphics_list(&GraphicsSummary::extgstate_htp), {{parts_2_and_3, "PDFA1B-EXTGSTATE-HTP-001"}}},
        {"halftone_types", graphics_list(&GraphicsSummary::halftone_types),
         {{parts_2_and_3, "PDFA1B-HALFTONE-TYPE-001"}}},
        {"halftone_names", graphics_list(&GraphicsSummary::halftone_names),
         {{parts_2_and_3, "PDFA1B-HALFTONE-NAME-001"}}},
        {"icc_cmyk_overprint", content_list(&ContentExecutionSummary::icc_cmyk_overprint),
         {{parts_2_and_3, "PDFA1B-ICCBased-CMYK-OVERPRINT-001"}}},
        {"inherited_resources", content_list(&ContentExecutionSummary::inherited_resources),
         {{parts_2_and_3, "PDFA1B-CONTENT-RESOURCES-001"}}},
        {"halftone_transfer_functions", graphics_list(&GraphicsSummary::halftone_transfer_functions),
         {{parts_2_and_3, "PDFA1B-HALFTONE-TRANSFER-FUNCTION-001"}}},
    };
    expect_list_rules(cases, evaluate_graphics_with_output);
}

// Without an output colour space each of the two lists of transparency without a blending
// colour space is its own failure, before the halftone rules; PDF/A-1 has no such rule.
TEST(GraphicsRulesTest, MissingBlendingSpaceFailsOnlyWithoutOutputColourSpace)
{
    InspectionSummary inspections;
    inspections.graphics.transparency_groups_missing_cs = {{model::PdfObjectId{8, 0}, "form 8 0 has no /CS"}};
    // Two findings in one list, so that the test can tell the number of entries from the number of
    // checks.
    inspections.graphics.pages_with_transparency_missing_cs = {{model::PdfObjectId{3, 0}, "page 1 has no /CS"},
                                                               {model::PdfObjectId{4, 0}, "page 2 has no /CS"}};
    inspections.graphics.extgstate_htp = {{model::PdfObjectId{9, 0}, "page 1/ExtGState /GS1 has /HTP"}};

    ValidationFailures without_output;
    validate_graphics(PdfA3a, inspections, std::nullopt, without_output);
    // The same rule id appears twice because groups and pages are reported separately, groups
    // first.
    EXPECT_EQ(rule_ids(without_output), (std::vector<std::string>{"PDFA1B-TRANSPARENCY-GROUP-CS-001",
                                                                  "PDFA1B-TRANSPARENCY-GROUP-CS-001",
                                                                  "PDFA1B-EXTGSTATE-HTP-001"}));
    // One group, two pages and one /HTP finding add up to 4 checks behind three entries.
    EXPECT_EQ(without_output.failed_checks(), 4u);
    // Only the first page's message is reported; page 2 shows up in the count alone.
    EXPECT_EQ(without_output.entries()[1].message, "page 1 has no /CS");

    ValidationFailures part_1;
    // The /HTP finding is also ignored here, as that rule starts with part 2, so nothing at all is
    // left.
    validate_graphics(PdfA1b, inspections, std::nullopt, part_1);
    EXPECT_TRUE(part_1.is_empty());
}

// One set of content facts and the failures it must give. An empty map or an unset context stands
// for a fact that was not found.
struct ContentFactCase {
    std::string name;
    // Maps an operator to the place where it was found; the message prints them the other way
    // round, as in "page 1: BX".
    std::map<std::string, std::string> undefined_operators;
    std::optional<std::string> lzw_context;
    std::optional<std::string> interpolate_context;
    std::vector<ValidationFailure> expected;
};

TEST(GraphicsRulesTest, OperatorsAndInlineImagesUnderEveryProfile)
{
    // The map sorts by operator, so BX comes before sh although sh is written first, and both end
    // up in one message.
    const std::vector<ContentFactCase> cases = {
        {"nothing", {}, std::nullopt, std::nullopt, {}},
        {"undefined operators in operator order",
         {{"sh", "page 2"}, {"BX", "page 1"}},
         std::nullopt,
         std::nullopt,
         {{"PDFA1B-CONTENT-OPERATOR-001", "content uses operators not defined by PDF 1.4: page 1: BX; page 2: sh",
           std::nullopt, FailureCategory::Conformance}}},
        {"LZW inline image",
         {},
         "page 1",
         std::nullopt,
         {{"PDFA1B-INLINE-IMAGE-LZW-001", "page 1 declares the forbidden LZW inline-image filter", std::nullopt,
           FailureCategory::Conformance}}},
        {"interpolated inline image",
         {},
         std::nullopt,
         "page 3/XObject /Fm0",
         {{"PDFA1B-IMAGE-INTERPOLATE-001",
           "page 3/XObject /Fm0 sets the forbidden true inline-image interpolation flag", std::nullopt,
           FailureCategory::Conformance}}},
    };
    // The expected failures do not depend on the profile; even the wording "PDF 1.4" stays the
    // same for PDF/A-2 and PDF/A-3.
    for (report::ValidationProfile profile : pdfa_profiles) {
        for (const ContentFactCase& c : cases) {
            SCOPED_TRACE(c.name);
            InspectionSummary inspections;
            inspections.content.undefined_operators = c.undefined_operators;
            inspections.content.inline_image_lzw_context = c.lzw_context;
            inspections.content.inline_image_interpolate_context = c.interpolate_context;
            ValidationFailures failures;
            validate_graphics(profile, inspections, std::nullopt, failures);
            // Compares length, order and every element, so an additional failure is caught as
            // well.
            EXPECT_TRUE(std::ranges::equal(failures.entries(), c.expected));
            // Each failure here counts as one check: two undefined operators give one entry and a
            // count of 1.
            EXPECT_EQ(failures.failed_checks(), c.expected.size());
        }
    }
}

// An image XObject and an inline image with interpolation give two failures of one rule, the
// XObject's first.
TEST(GraphicsRulesTest, InterpolationOfXObjectsPrecedesInlineImages)
{
    InspectionSummary inspections;
    inspections.xobjects.image_interpolate = {{model::PdfObjectId{12, 0}, "page 1/XObject /Im1 interpolates"}};
    inspections.content.inline_image_interpolate_context = "page 1";
    // The XObject failure comes from validate_xobjects and the inline one from validate_graphics,
    // so their relative order can only be seen in a run over all rule groups.
    const ValidationFailures failures =
        collect_validation_failures(model::PdfDocument{}, inspections, PdfA2b, ValidationMode::Exhaustive, std::nullopt);
    std::vector<std::string> messages;
    // An empty document can break other rules too, so only the entries of the interpolation rule
    // are compared.
    for (const ValidationFailure& entry : failures.entries()) {
        if (entry.rule_id == "PDFA1B-IMAGE-INTERPOLATE-001") {
            messages.push_back(entry.message);
        }
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"page 1/XObject /Im1 interpolates",
                                                  "page 1 sets the forbidden true inline-image interpolation flag"}));
}

}  // namespace
}  // namespace tessik::validation
