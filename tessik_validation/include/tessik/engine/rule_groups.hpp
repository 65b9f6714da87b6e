#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tessik/enum_set.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

// The frame of the rule catalogue: the rule groups in their fixed order and the points at which
// a lazy evaluation returns early.
//
// A rule group is a function that appends the failures of its rules to the accumulator, in the
// rules' order, reading only the records in the context. Groups of list rules are tables of
// `ListRule` rows (rule_rows.hpp) handed to `evaluate_list_rules`. A group that must stop after
// each of its own rules in lazy mode checks `RuleContext::stops_now` after each.
namespace tessik::validation {

// What every rule group reads in one run of the catalogue.
struct RuleContext {
    const model::PdfDocument& document;
    const model::InspectionSummary& inspections;
    report::ValidationProfile profile;
    ValidationMode mode = ValidationMode::Exhaustive;
    std::optional<model::InspectionStage> stage;  // the stage just completed (lazy mode)
    // The ICC colour space of the PDF/A output intent (e.g. "CMYK"), computed once per run on
    // the PDF/A path and shared by the colour, graphics and annotation rules.
    std::optional<std::string> output_color_space;

    // True in lazy mode once a failure is recorded: the caller must return now.
    bool stops_now(const ValidationFailures& failures) const
    {
        return mode == ValidationMode::Lazy && !failures.is_empty();
    }
};

// Inspection stages, by stage value.
using StageSet = EnumSet<model::InspectionStage>;

using RuleGroupFunction = void (*)(const RuleContext& context, ValidationFailures& failures);

// One step of the catalogue. After the group has run: in every mode, the PDF/A path ends after
// the encryption group when the document's content stays encrypted; in lazy mode the run ends
// when `stop_after` is set and a failure has been recorded, or when the completed stage is
// one of `gate` (the rules after it read inspections that have not run yet).
struct RuleGroup {
    std::string_view name;
    RuleGroupFunction evaluate = nullptr;
    bool stop_after = false;
    StageSet gate = {};
    bool ends_unreadable_document = false;
};

// The groups in evaluation order.
std::span<const RuleGroup> pdfua_rule_groups();
std::span<const RuleGroup> pdfa_rule_groups();

// Runs `groups` in order into `failures`, honouring the exits of each group.
void run_rule_groups(std::span<const RuleGroup> groups, const RuleContext& context, ValidationFailures& failures);

// PDF/UA-1 groups.
void pdfua_document_rules(const RuleContext& context, ValidationFailures& failures);    // identification ... structure tree root
void pdfua_structure_rules(const RuleContext& context, ValidationFailures& failures);   // role map, structure-tree findings
void pdfua_content_rules(const RuleContext& context, ValidationFailures& failures);     // marked content, form XObjects
void pdfua_interactive_rules(const RuleContext& context, ValidationFailures& failures); // language, annotations, forms, media
void pdfua_font_rules(const RuleContext& context, ValidationFailures& failures);

// PDF/A groups.
void encryption_rules(const RuleContext& context, ValidationFailures& failures);
void header_rules(const RuleContext& context, ValidationFailures& failures);
void trailer_identifier_rules(const RuleContext& context, ValidationFailures& failures);
void linearized_trailer_identifier_rules(const RuleContext& context, ValidationFailures& failures);
void catalog_rules(const RuleContext& context, ValidationFailures& failures);
void metadata_stream_structure_rules(const RuleContext& context, ValidationFailures& failures);
void metadata_stream_filter_rules(const RuleContext& context, ValidationFailures& failures);
void xmp_parse_error_rules(const RuleContext& context, ValidationFailures& failures);
void xmp_packet_and_schema_rules(const RuleContext& context, ValidationFailures& failures);
void pdfa_identification_schema_rules(const RuleContext& context, ValidationFailures& failures);
void pdfa_identification_value_rules(const RuleContext& context, ValidationFailures& failures);
void info_consistency_rules(const RuleContext& context, ValidationFailures& failures);
void level_a_structure_rules(const RuleContext& context, ValidationFailures& failures);
void output_intent_rules(const RuleContext& context, ValidationFailures& failures);
void color_space_rules(const RuleContext& context, ValidationFailures& failures);
void device_color_space_rules(const RuleContext& context, ValidationFailures& failures);
void xobject_rules(const RuleContext& context, ValidationFailures& failures);
void graphics_rules(const RuleContext& context, ValidationFailures& failures);
void annotation_rules(const RuleContext& context, ValidationFailures& failures);
void action_rules(const RuleContext& context, ValidationFailures& failures);
void form_rules(const RuleContext& context, ValidationFailures& failures);
void document_feature_rules(const RuleContext& context, ValidationFailures& failures);
void unicode_name_rules(const RuleContext& context, ValidationFailures& failures);
void pdf_specification_rules(const RuleContext& context, ValidationFailures& failures);
void object_limit_rules(const RuleContext& context, ValidationFailures& failures);
void stream_safety_rules(const RuleContext& context, ValidationFailures& failures);
void font_dictionary_rules(const RuleContext& context, ValidationFailures& failures);
void unicode_mapping_rules(const RuleContext& context, ValidationFailures& failures);
void private_use_and_notdef_rules(const RuleContext& context, ValidationFailures& failures);
void font_embedding_rules(const RuleContext& context, ValidationFailures& failures);

}  // namespace tessik::validation
