/*
 * Turns the facts that inspection gathered about XObjects, graphics state and page content into
 * rule failures. Most rules are rows in constexpr tables that tie a rule id and a set of profiles
 * to functions picking findings out of a summary, and evaluate_list_rules takes a whole table
 * together with the active profile. Undefined operators and inline images have their own checks
 * because they build messages from recorded context text, and neither looks at the profile. The
 * functions taking a RuleContext unpack it for the validate functions, and everything lands in one
 * shared ValidationFailures in call order.
 */
#include <tessik/engine/rules_graphics.hpp>

#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rule_rows.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

using content_support::ContentExecutionSummary;
using graphics::GraphicsSummary;
using report::FailureCategory;
using xobject::XObjectSummary;
using profiles::all_pdfa;
using profiles::pdfa_part_1;
using profiles::pdfa_parts_2_and_3;

// The index is a template argument so that each instance is a plain function a ListRule can hold.
// jpeg2000_findings<3> reads jpeg2000_failures[3], so the order of that array must stay in step
// with the rule ids in xobject_table.
template <std::size_t check>
FindingDigest jpeg2000_findings(const model::InspectionSummary& inspections)
{
    return inspections.xobjects.jpeg2000_failures[check];
}

// Rule ids are not unique here. For part 1, PDFA1B-XOBJECT-OPI-001 is judged by two rows, one for
// forms and one for images. Bits per component have a row for each group of parts because the two
// read different lists, so moving a row to another profile set changes which list is judged.
constexpr std::array xobject_table = {
    // PDF/A-2 and PDF/A-3 judge OPI in a form XObject as PostScript.
    ListRule{"PDFA1B-XOBJECT-OPI-001", pdfa_part_1, findings<&XObjectSummary::form_opi>},
    ListRule{"PDFA1B-FORM-POSTSCRIPT-001", pdfa_part_1, findings<&XObjectSummary::form_postscript>},
    ListRule{"PDFA1B-FORM-POSTSCRIPT-001", pdfa_parts_2_and_3, findings<&XObjectSummary::form_opi>,
             findings<&XObjectSummary::form_postscript>},
    ListRule{"PDFA1B-IMAGE-ALTERNATES-001", all_pdfa, findings<&XObjectSummary::image_alternates>},
    ListRule{"PDFA1B-XOBJECT-OPI-001", all_pdfa, findings<&XObjectSummary::image_opi>},
    ListRule{"PDFA1B-IMAGE-INTERPOLATE-001", all_pdfa, findings<&XObjectSummary::image_interpolate>},
    ListRule{"PDFA1B-IMAGE-BPC-001", pdfa_part_1, findings<&XObjectSummary::image_bits_per_component>},
    ListRule{"PDFA1B-IMAGE-BPC-001", pdfa_parts_2_and_3, findings<&XObjectSummary::image_bits_per_component_pdfa2>},
    ListRule{"PDFA1B-IMAGE-MASK-BPC-001", all_pdfa, findings<&XObjectSummary::mask_bits_per_component>},
    ListRule{"PDFA1B-FORM-REFERENCE-001", all_pdfa, findings<&XObjectSummary::form_reference>},
    ListRule{"PDFA1B-XOBJECT-POSTSCRIPT-001", all_pdfa, findings<&XObjectSummary::postscript_xobject>},
    ListRule{"PDFA1B-JPEG2000-CHANNELS-001", pdfa_parts_2_and_3, jpeg2000_findings<0>},
    ListRule{"PDFA1B-JPEG2000-COLOR-SPECS-001", pdfa_parts_2_and_3, jpeg2000_findings<1>},
    ListRule{"PDFA1B-JPEG2000-COLOR-METHOD-001", pdfa_parts_2_and_3, jpeg2000_findings<2>},
    ListRule{"PDFA1B-JPEG2000-COLOR-SPACE-001", pdfa_parts_2_and_3, jpeg2000_findings<3>},
    ListRule{"PDFA1B-JPEG2000-BIT-DEPTH-001", pdfa_parts_2_and_3, jpeg2000_findings<4>},
};

// Soft masks, transparency groups and alpha are judged for part 1 only. Blend modes are judged for
// the later parts too, but from blend_modes_pdfa2 instead of blend_modes.
constexpr std::array graphics_state_table = {
    ListRule{"PDFA1B-EXTGSTATE-TR-001", all_pdfa, findings<&GraphicsSummary::transfer_functions>},
    ListRule{"PDFA1B-EXTGSTATE-TR2-001", all_pdfa, findings<&GraphicsSummary::transfer_functions_2>},
    ListRule{"PDFA1B-RENDERING-INTENT-001", all_pdfa, findings<&GraphicsSummary::rendering_intents>},
    ListRule{"PDFA1B-EXTGSTATE-SMASK-001", pdfa_part_1, findings<&GraphicsSummary::extgstate_soft_masks>},
    ListRule{"PDFA1B-XOBJECT-SMASK-001", pdfa_part_1, findings<&GraphicsSummary::xobject_soft_masks>},
    ListRule{"PDFA1B-TRANSPARENCY-GROUP-001", pdfa_part_1, findings<&GraphicsSummary::transparency_groups>},
    ListRule{"PDFA1B-EXTGSTATE-BLEND-MODE-001", pdfa_part_1, findings<&GraphicsSummary::blend_modes>},
    ListRule{"PDFA1B-EXTGSTATE-BLEND-MODE-001", pdfa_parts_2_and_3, findings<&GraphicsSummary::blend_modes_pdfa2>},
    ListRule{"PDFA1B-EXTGSTATE-STROKE-ALPHA-001", pdfa_part_1, findings<&GraphicsSummary::stroke_alpha>},
    ListRule{"PDFA1B-EXTGSTATE-FILL-ALPHA-001", pdfa_part_1, findings<&GraphicsSummary::fill_alpha>},
};

// Evaluated only when no output colour space is defined; two lists, so up to two failures.
constexpr std::array missing_blending_space_table = {
    ListRule{"PDFA1B-TRANSPARENCY-GROUP-CS-001", pdfa_parts_2_and_3,
             findings<&GraphicsSummary::transparency_groups_missing_cs>},
    ListRule{"PDFA1B-TRANSPARENCY-GROUP-CS-001", pdfa_parts_2_and_3,
             findings<&GraphicsSummary::pages_with_transparency_missing_cs>},
};

// These rows add nothing under part 1, since they all name parts 2 and 3. They draw on two
// summaries, GraphicsSummary and ContentExecutionSummary, which works because the member pointer
// given to findings names its own class.
constexpr std::array halftone_and_content_table = {
    ListRule{"PDFA1B-EXTGSTATE-HTP-001", pdfa_parts_2_and_3, findings<&GraphicsSummary::extgstate_htp>},
    ListRule{"PDFA1B-HALFTONE-TYPE-001", pdfa_parts_2_and_3, findings<&GraphicsSummary::halftone_types>},
    ListRule{"PDFA1B-HALFTONE-NAME-001", pdfa_parts_2_and_3, findings<&GraphicsSummary::halftone_names>},
    ListRule{"PDFA1B-ICCBased-CMYK-OVERPRINT-001", pdfa_parts_2_and_3,
             findings<&ContentExecutionSummary::icc_cmyk_overprint>},
    ListRule{"PDFA1B-CONTENT-RESOURCES-001", pdfa_parts_2_and_3,
             findings<&ContentExecutionSummary::inherited_resources>},
    ListRule{"PDFA1B-HALFTONE-TRANSFER-FUNCTION-001", pdfa_parts_2_and_3,
             findings<&GraphicsSummary::halftone_transfer_functions>},
};

// An inline-image fault the content walk records at its first occurrence.
struct InlineImageRule {
    std::string_view rule_id;
    // A pointer to member lets one loop read a different field for each rule. An unset optional
    // means the fault was not seen.
    std::optional<std::string> ContentExecutionSummary::*context;
    fmt::format_string<const std::string&> message;  // filled with the context (checked when compiled)
};

// With no profile column, these rules apply whatever the profile is. PDFA1B-IMAGE-INTERPOLATE-001
// also appears in xobject_table, so one document can fail it both for an image XObject and for an
// inline image.
constexpr std::array inline_image_table = {
    InlineImageRule{"PDFA1B-INLINE-IMAGE-LZW-001", &ContentExecutionSummary::inline_image_lzw_context,
                    "{} declares the forbidden LZW inline-image filter"},
    InlineImageRule{"PDFA1B-IMAGE-INTERPOLATE-001", &ContentExecutionSummary::inline_image_interpolate_context,
                    "{} sets the forbidden true inline-image interpolation flag"},
};

// Reports all undefined operators in a single failure. With foo recorded at "page 1" and bar at
// "page 2", in that order, the message ends in "page 1: foo; page 2: bar".
void validate_undefined_operators(const ContentExecutionSummary& content, ValidationFailures& failures)
{
    // Without this return, a document with no such operators would still get a failure, with
    // nothing after the colon.
    if (content.undefined_operators.empty()) {
        return;
    }
    std::vector<std::string> parts;
    parts.reserve(content.undefined_operators.size());
    for (const auto& [name, context] : content.undefined_operators) {
        parts.push_back(fmt::format("{}: {}", context, name));
    }
    // No object id is given, so the context text in each part is what tells the reader where the
    // operator was met.
    failures.push(failure("PDFA1B-CONTENT-OPERATOR-001",
                          fmt::format("content uses operators not defined by PDF 1.4: {}", fmt::join(parts, "; ")),
                          std::nullopt, FailureCategory::Conformance));
}

void validate_inline_images(const ContentExecutionSummary& content, ValidationFailures& failures)
{
    for (const InlineImageRule& rule : inline_image_table) {
        // Member access binds tighter than .*, so this reads the field that rule.context points
        // to. The condition asks whether the optional is set, so a context that is an empty string
        // still counts as a fault.
        if (const std::optional<std::string>& context = content.*rule.context) {
            failures.push(failure(rule.rule_id, fmt::format(rule.message, *context), std::nullopt,
                                  FailureCategory::Conformance));
        }
    }
}

}  // namespace

void validate_xobjects(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                       ValidationFailures& failures)
{
    evaluate_list_rules(xobject_table, inspections, profile, failures);
}

// The order of the calls fixes the order in which failures are pushed. The profile reaches the
// table rules only; the last two checks run for any profile.
void validate_graphics(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                       const std::optional<std::string>& output_color_space, ValidationFailures& failures)
{
    evaluate_list_rules(graphics_state_table, inspections, profile, failures);
    // Only the presence of the value matters here, not which colour space it names.
    if (!output_color_space) {
        evaluate_list_rules(missing_blending_space_table, inspections, profile, failures);
    }
    evaluate_list_rules(halftone_and_content_table, inspections, profile, failures);
    validate_undefined_operators(inspections.content, failures);
    validate_inline_images(inspections.content, failures);
}

void xobject_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_xobjects(context.profile, context.inspections, failures);
}

void graphics_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_graphics(context.profile, context.inspections, context.output_color_space, failures);
}

}  // namespace tessik::validation
