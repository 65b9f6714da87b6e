/*
 * Holds the ordered tables of rule groups, one for PDF/UA-1 and one for the PDF/A profiles, and
 * runs the table that fits the profile. Every group adds to one shared collection of failures. In
 * Lazy mode a run may end early, either because failures were found or because the inspections
 * made so far support no further groups. The order of the rows therefore decides which failures a
 * Lazy run reports, and moving a row can change the result.
 */
#include <tessik/engine/rule_catalogue.hpp>

#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rules_colour.hpp>

#include <array>

namespace tessik::validation {
namespace {

using model::InspectionStage;

// PDF/UA-1. The document rules stop after each of their rules themselves.
constexpr std::array pdfua_groups = {
    RuleGroup{.name = "document", .evaluate = pdfua_document_rules, .stop_after = true},
    RuleGroup{.name = "structure", .evaluate = pdfua_structure_rules, .gate = {InspectionStage::DocumentFeatures}},
    RuleGroup{.name = "content", .evaluate = pdfua_content_rules, .gate = {InspectionStage::Content}},
    RuleGroup{.name = "interactive",
              .evaluate = pdfua_interactive_rules,
              .gate = {InspectionStage::Annotations, InspectionStage::Actions, InspectionStage::Forms}},
    RuleGroup{.name = "fonts", .evaluate = pdfua_font_rules},
};

// The PDF/A profiles. A gate follows the last group whose inspections have all run by that
// stage.
constexpr std::array pdfa_groups = {
    RuleGroup{.name = "encryption", .evaluate = encryption_rules, .stop_after = true, .ends_unreadable_document = true},
    RuleGroup{.name = "header", .evaluate = header_rules, .stop_after = true},
    RuleGroup{.name = "trailer identifier", .evaluate = trailer_identifier_rules, .stop_after = true},
    RuleGroup{.name = "linearized trailer identifier",
              .evaluate = linearized_trailer_identifier_rules,
              .stop_after = true},
    RuleGroup{.name = "catalog", .evaluate = catalog_rules, .stop_after = true},
    RuleGroup{.name = "metadata stream structure", .evaluate = metadata_stream_structure_rules, .stop_after = true},
    RuleGroup{.name = "metadata stream filter", .evaluate = metadata_stream_filter_rules, .stop_after = true},
    RuleGroup{.name = "XMP parse error", .evaluate = xmp_parse_error_rules, .stop_after = true},
    RuleGroup{.name = "XMP packet and schemas", .evaluate = xmp_packet_and_schema_rules, .stop_after = true},
    RuleGroup{.name = "identification schema", .evaluate = pdfa_identification_schema_rules, .stop_after = true},
    RuleGroup{.name = "identification values", .evaluate = pdfa_identification_value_rules, .stop_after = true},
    RuleGroup{.name = "Info consistency", .evaluate = info_consistency_rules, .stop_after = true},
    RuleGroup{.name = "level-A structure", .evaluate = level_a_structure_rules, .stop_after = true},
    RuleGroup{.name = "output intents",
              .evaluate = output_intent_rules,
              .stop_after = true,
              .gate = {InspectionStage::Content}},
    RuleGroup{.name = "colour spaces", .evaluate = color_space_rules, .stop_after = true},
    RuleGroup{.name = "device colour spaces",
              .evaluate = device_color_space_rules,
              .stop_after = true,
              .gate = {InspectionStage::IccBased}},
    RuleGroup{.name = "XObjects", .evaluate = xobject_rules, .stop_after = true, .gate = {InspectionStage::XObjects}},
    RuleGroup{.name = "graphics", .evaluate = graphics_rules, .stop_after = true, .gate = {InspectionStage::Graphics}},
    RuleGroup{.name = "annotations",
              .evaluate = annotation_rules,
              .stop_after = true,
              .gate = {InspectionStage::Annotations}},
    RuleGroup{.name = "actions", .evaluate = action_rules, .stop_after = true, .gate = {InspectionStage::Actions}},
    RuleGroup{.name = "forms", .evaluate = form_rules, .stop_after = true, .gate = {InspectionStage::Forms}},
    RuleGroup{.name = "document features",
              .evaluate = document_feature_rules,
              .stop_after = true,
              .gate = {InspectionStage::DocumentFeaturesComplete}},
    RuleGroup{.name = "Unicode names", .evaluate = unicode_name_rules},
    RuleGroup{.name = "PDF specifications", .evaluate = pdf_specification_rules},
    RuleGroup{.name = "object limits", .evaluate = object_limit_rules},
    RuleGroup{.name = "stream safety",
              .evaluate = stream_safety_rules,
              .stop_after = true,
              .gate = {InspectionStage::StreamSafety, InspectionStage::UnicodeNames}},
    RuleGroup{.name = "font dictionaries", .evaluate = font_dictionary_rules},
    RuleGroup{.name = "Unicode mappings", .evaluate = unicode_mapping_rules, .stop_after = true},
    RuleGroup{.name = "private use and .notdef", .evaluate = private_use_and_notdef_rules},
    RuleGroup{.name = "font embedding", .evaluate = font_embedding_rules},
};

// Both flags are needed: an encrypted document whose content could be read goes on to the
// remaining groups.
bool content_stays_encrypted(const model::PdfDocument& document)
{
    return document.encrypted && document.encrypted_content_unavailable;
}

}  // namespace

// The span refers to a constant table with static storage, so it stays valid for the whole
// program.
std::span<const RuleGroup> pdfua_rule_groups()
{
    return pdfua_groups;
}

std::span<const RuleGroup> pdfa_rule_groups()
{
    return pdfa_groups;
}

// Evaluates a group first and looks at its reasons to stop afterwards, so the group that carries a
// stop or a gate has itself been judged. The caller's collection is only added to, never cleared.
void run_rule_groups(std::span<const RuleGroup> groups, const RuleContext& context, ValidationFailures& failures)
{
    for (const RuleGroup& group : groups) {
        group.evaluate(context, failures);
        // A document whose content could not be decrypted is judged by encryption alone.
        if (group.ends_unreadable_document && content_stays_encrypted(context.document)) {
            // This exit comes before the mode is looked at, so it holds for every mode, and it
            // does not depend on whether the group reported a failure.
            return;
        }
        // Outside Lazy mode neither stop_after nor the gates count, and the table runs to its end.
        if (context.mode != ValidationMode::Lazy) {
            continue;
        }
        // The test covers the whole collection, not just this group's failures. A failure from
        // "Unicode names", which has no stop_after, still lets "PDF specifications", "object
        // limits" and "stream safety" run, and the run ends after the last of these.
        if (group.stop_after && !failures.is_empty()) {
            return;
        }
        // The later groups need inspections that have not run yet. At stage Content, for example,
        // a PDF/A run ends after "output intents" and does not reach "colour spaces". Without a
        // stage, or with one that no gate in the table names, such as Complete, no gate ends the
        // run.
        if (context.stage && group.gate.contains(*context.stage)) {
            return;
        }
    }
}

// Starts with an empty collection and the first group on each call. When called again at a later
// stage, it judges the earlier groups anew and does not continue from the previous result.
ValidationFailures collect_validation_failures(const model::PdfDocument& document,
                                               const model::InspectionSummary& inspections,
                                               report::ValidationProfile profile, ValidationMode mode,
                                               std::optional<model::InspectionStage> stage)
{
    const bool pdfua = profile == report::ValidationProfile::PdfUa1;
    // The output colour space is worked out once here, from the document alone, and handed to the
    // groups. It stays empty for PDF/UA-1, whose table has no group for device colour.
    const RuleContext context{
        .document = document,
        .inspections = inspections,
        .profile = profile,
        .mode = mode,
        .stage = stage,
        .output_color_space = pdfua ? std::nullopt : pdfa_output_color_space(document),
    };
    // No PDF/A rule is evaluated for PDF/UA-1, and no PDF/UA-1 rule for a PDF/A profile.
    ValidationFailures failures;
    run_rule_groups(pdfua ? pdfua_rule_groups() : pdfa_rule_groups(), context, failures);
    return failures;
}

}  // namespace tessik::validation
