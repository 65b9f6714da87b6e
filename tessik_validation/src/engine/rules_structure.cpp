/*
 * Turns findings that the inspections have already collected into failures about structure,
 * annotations, actions, forms and catalog features, chiefly for PDF/A. The functions taking a
 * RuleContext unpack it and pass the parts to the validate functions, some of which the PDF/UA-1
 * rules call as well. Lists of findings go through constant tables whose rows carry the profiles
 * they apply to, while boolean flags are read through member pointers and pushed directly. No
 * state is kept between calls; results gather in the ValidationFailures passed along, so the order
 * of calls and pushes matters to the outcome.
 */
#include <tessik/engine/rules_structure.hpp>

#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rule_rows.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace tessik::validation {
namespace {

using actions::ActionSummary;
using annotations::AnnotationSummary;
using content_support::ContentExecutionSummary;
using document_features::DocumentFeatureSummary;
using document_features::StructureTreeSummary;
using forms::FormSummary;
using report::FailureCategory;
using profiles::all_pdfa;
using profiles::pdfa_part_1;
using profiles::pdfa_parts_2_and_3;
using enum report::ValidationProfile;

// Doubles as the gate of level_a_structure_rules, so a profile added here gets the tagging and
// role map checks as well. The language table selects its rows by the narrower sets and needs a
// matching row.
constexpr ProfileSet level_a{PdfA1a, PdfA2a, PdfA3a};
constexpr ProfileSet level_a_parts_2_and_3{PdfA2a, PdfA3a};
// Parts 2 and 3 are split because they treat embedded files differently: the part 2 row reports
// files that are not PDF/A, while the part 3 rows look at MIME type, relationship and association.
constexpr ProfileSet pdfa_part_2{PdfA2b, PdfA2a, PdfA2u};
constexpr ProfileSet pdfa_part_3{PdfA3b, PdfA3a, PdfA3u};

// Gives the single-object failures of this file the Conformance category and copies the message,
// so callers can pass views into the constant tables.
void push_conformance(ValidationFailures& failures, std::string_view rule_id, std::string_view message,
                      std::optional<model::PdfObjectId> object_id)
{
    failures.push(failure(rule_id, std::string(message), object_id, FailureCategory::Conformance));
}

// Failures about /MarkInfo, or about the structure tree, name that object when it is indirect,
// else the catalog.
std::optional<model::PdfObjectId> mark_info_or_catalog(const DocumentFeatureSummary& features)
{
    return features.mark_info_object_id.or_else([&] { return features.catalog_id; });
}

std::optional<model::PdfObjectId> struct_tree_root_or_catalog(const DocumentFeatureSummary& features)
{
    return features.structure.root_object_id.or_else([&] { return features.catalog_id; });
}

// The readings differ in their flags: PDF/A-1 knows PDF 1.4's standard types only, and PDF/UA-1
// counts a standard type mapped to itself as a remap, PDF/A does not.
struct RoleMapRule {
    // These are pointers to members and not values, so that the table can be constant and be
    // applied to the summary of whichever document is being checked.
    bool StructureTreeSummary::*pdfa1_flag;
    bool StructureTreeSummary::*pdfa_flag;
    bool StructureTreeSummary::*pdfua_flag;
    std::string_view pdfa_rule_id;
    std::string_view pdfua_rule_id;
    std::string_view message;

    // Returns which flag to read, not its value; validate_role_map applies the result to the
    // structure summary.
    bool StructureTreeSummary::*flag(RoleMapRules rules) const
    {
        switch (rules) {
        case RoleMapRules::PdfA1:
            return pdfa1_flag;
        case RoleMapRules::PdfA:
            return pdfa_flag;
        case RoleMapRules::PdfUa:
            // PdfUa leaves the switch and takes the return below, which gives the function a
            // result on every path. With no default label, a compiler can warn when a new reading
            // is added but not handled here.
            break;
        }
        return pdfua_flag;
    }
};

// For cycles and unmapped types, PDF/A-2, PDF/A-3 and PDF/UA-1 share one flag; for standard remaps
// each reading has its own. A RoleMap that maps P to P therefore breaks the last rule under
// PDF/UA-1 but not under PDF/A. The PDF/A ids begin with PDFA1A for parts 2 and 3 too.
constexpr std::array role_map_rules = {
    RoleMapRule{&StructureTreeSummary::role_map_has_cycle_pdfa1, &StructureTreeSummary::role_map_has_cycle,
                &StructureTreeSummary::role_map_has_cycle, "PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001",
                "PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", "the StructTreeRoot RoleMap must not contain a circular mapping"},
    RoleMapRule{&StructureTreeSummary::has_unmapped_type_pdfa1, &StructureTreeSummary::has_unmapped_type,
                &StructureTreeSummary::has_unmapped_type, "PDFA1A-STRUCT-TREE-ROLE-MAP-001",
                "PDFUA1-STRUCT-TREE-ROLE-MAP-001",
                "every non-standard structure type must resolve through RoleMap to a standard structure type"},
    RoleMapRule{&StructureTreeSummary::role_map_has_standard_remap_pdfa1,
                &StructureTreeSummary::role_map_has_standard_remap,
                &StructureTreeSummary::role_map_has_standard_remap_pdfua1, "PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001",
                "PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001", "a standard structure type must not be remapped"},
};

// Structure-element /Lang values, then marked-content /Lang values: two recordings under one id.
constexpr std::array level_a_language_table = {
    ListRule{"PDFA1A-LANG-001", {PdfA1a}, findings<&StructureTreeSummary::language_failures>},
    ListRule{"PDFA1A-LANG-001", level_a_parts_2_and_3, findings<&StructureTreeSummary::language_failures_pdfa23>},
    ListRule{"PDFA1A-LANG-001", {PdfA1a}, findings<&ContentExecutionSummary::language_failures>},
    ListRule{"PDFA1A-LANG-001", level_a_parts_2_and_3, findings<&ContentExecutionSummary::language_failures_pdfa23>},
};

// Where an id appears twice, the rows differ in their profile set and in the list they read, since
// part 1 and the later parts judge subtypes and flags differently. A change to one reading belongs
// in its own row and list.
constexpr std::array annotation_table = {
    ListRule{"PDFA1B-ANNOTATION-SUBTYPE-001", pdfa_part_1, findings<&AnnotationSummary::invalid_subtypes>},
    ListRule{"PDFA1B-ANNOTATION-SUBTYPE-001", pdfa_parts_2_and_3, findings<&AnnotationSummary::invalid_subtypes_pdfa2>},
    ListRule{"PDFA1B-ANNOTATION-OPACITY-001", pdfa_part_1, findings<&AnnotationSummary::invalid_opacities>},
    ListRule{"PDFA1B-ANNOTATION-FLAGS-001", pdfa_part_1, findings<&AnnotationSummary::invalid_flags>},
    ListRule{"PDFA1B-ANNOTATION-FLAGS-001", pdfa_parts_2_and_3, findings<&AnnotationSummary::invalid_flags_pdfa2>},
    ListRule{"PDFA1B-ANNOTATION-FLAGS-PRESENT-001", pdfa_parts_2_and_3,
             findings<&AnnotationSummary::missing_flags_pdfa2>},
    ListRule{"PDFA1B-ANNOTATION-AP-REQUIRED-001", pdfa_parts_2_and_3,
             findings<&AnnotationSummary::missing_appearances_pdfa2>},
    ListRule{"PDFA1B-ANNOTATION-AP-ENTRIES-001", all_pdfa, findings<&AnnotationSummary::invalid_appearance_entries>},
    ListRule{"PDFA1B-WIDGET-BUTTON-APPEARANCE-001", all_pdfa,
             findings<&AnnotationSummary::invalid_button_appearances>},
    ListRule{"PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", all_pdfa,
             findings<&AnnotationSummary::invalid_other_appearances>},
};

// PDF/A-1 judges colours only where the output intent cannot show them.
constexpr std::array annotation_color_table = {
    ListRule{"PDFA1B-ANNOTATION-COLOR-001", pdfa_part_1, findings<&AnnotationSummary::color_uses>},
};

// A widget with /AA but no /A shows the split: under PDF/A-1 it is reported as
// PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001, under parts 2 and 3 as PDFA1B-WIDGET-ACTION-001, whose row
// joins both lists.
constexpr std::array action_table = {
    // PDF/A-2 and PDF/A-3 report a widget's /AA with its /A.
    ListRule{"PDFA1B-WIDGET-ACTION-001", pdfa_part_1, findings<&ActionSummary::widgets_with_actions>},
    ListRule{"PDFA1B-WIDGET-ACTION-001", pdfa_parts_2_and_3, findings<&ActionSummary::widgets_with_actions>,
             findings<&ActionSummary::widgets_with_additional_actions>},
    ListRule{"PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", pdfa_part_1,
             findings<&ActionSummary::widgets_with_additional_actions>},
    ListRule{"PDFA1B-ACTION-TYPE-001", pdfa_part_1, findings<&ActionSummary::invalid_action_types>},
    ListRule{"PDFA1B-ACTION-TYPE-001", pdfa_parts_2_and_3, findings<&ActionSummary::invalid_action_types_pdfa2>},
    ListRule{"PDFA1B-NAMED-ACTION-001", all_pdfa, findings<&ActionSummary::invalid_named_actions>},
    ListRule{"PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", all_pdfa, findings<&ActionSummary::fields_with_additional_actions>},
    ListRule{"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", all_pdfa,
             findings<&ActionSummary::catalog_with_additional_actions>},
    ListRule{"PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", pdfa_parts_2_and_3,
             findings<&ActionSummary::pages_with_additional_actions>},
};

// A catalog entry that PDF/A-1 forbids outright.
struct CatalogFlagRule {
    // A flag says just that the entry exists and brings no object id, which is why these failures
    // name the catalog.
    bool DocumentFeatureSummary::*flag;
    std::string_view rule_id;
    std::string_view message;
};

// These rows have no profile set of their own. They rely on validate_document_features to walk
// them for PDF/A-1 alone.
constexpr std::array part_1_catalog_rules = {
    CatalogFlagRule{&DocumentFeatureSummary::contains_embedded_files_name, "PDFA1B-NAMES-EMBEDDED-FILES-001",
                    "the catalog Names dictionary contains an EmbeddedFiles entry"},
    CatalogFlagRule{&DocumentFeatureSummary::contains_optional_content, "PDFA1B-OPTIONAL-CONTENT-001",
                    "the document catalog contains an OCProperties entry"},
};

// No row applies to PDF/A-1: its catalog is judged by the flag rules above alone.
constexpr std::array document_feature_table = {
    ListRule{"PDFA1B-PAGE-BOUNDARY-001", pdfa_parts_2_and_3, findings<&DocumentFeatureSummary::invalid_page_boundaries>},
    ListRule{"PDFA1B-PRES-STEPS-001", pdfa_parts_2_and_3, findings<&DocumentFeatureSummary::pages_with_pres_steps>},
    ListRule{"PDFA1B-CATALOG-REQUIREMENTS-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::catalog_with_requirements>},
    ListRule{"PDFA1B-ALTERNATE-PRESENTATIONS-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::catalog_with_alternate_presentations>},
    ListRule{"PDFA1B-CATALOG-NEEDS-RENDERING-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::catalog_with_needs_rendering>},
    ListRule{"PDFA1B-PERMS-ENTRIES-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::permissions_with_invalid_keys>},
    ListRule{"PDFA1B-ACROFORM-XFA-001", pdfa_parts_2_and_3, findings<&DocumentFeatureSummary::acro_forms_with_xfa>},
    ListRule{"PDFA1B-OPTIONAL-CONTENT-NAME-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::optional_content_missing_names>},
    ListRule{"PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::optional_content_duplicate_names>},
    ListRule{"PDFA1B-OPTIONAL-CONTENT-ORDER-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::optional_content_invalid_orders>},
    ListRule{"PDFA1B-OPTIONAL-CONTENT-AS-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::optional_content_as_entries>},
    ListRule{"PDFA1B-SIGNATURE-REFERENCE-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::signature_refs_with_digest_keys>},
    // The name tree's and the actions' file specifications are two recordings under one id.
    ListRule{"PDFA1B-FILE-SPEC-F-AND-UF-001", pdfa_parts_2_and_3,
             findings<&DocumentFeatureSummary::file_specs_missing_f_or_uf>},
    ListRule{"PDFA1B-FILE-SPEC-F-AND-UF-001", pdfa_parts_2_and_3, findings<&ActionSummary::file_specs_missing_f_or_uf>},
    ListRule{"PDFA1B-EMBEDDED-FILE-PDFA-001", pdfa_part_2, findings<&DocumentFeatureSummary::embedded_files_not_pdfa>},
    ListRule{"PDFA1B-EMBEDDED-FILE-MIME-001", pdfa_part_3,
             findings<&DocumentFeatureSummary::embedded_files_with_invalid_mime>},
    ListRule{"PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", pdfa_part_3,
             findings<&DocumentFeatureSummary::file_specs_missing_af_relationship>},
    ListRule{"PDFA1B-FILE-SPEC-ASSOCIATION-001", pdfa_part_3,
             findings<&DocumentFeatureSummary::file_specs_not_associated>},
};

// Both lists sit in one row and so form a single recording, unlike the F and UF rows above, which
// record the name tree and the actions separately.
constexpr std::array pdf_specification_table = {
    ListRule{"PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", pdfa_part_1,
             findings<&DocumentFeatureSummary::file_specs_with_embedded_files>,
             findings<&ActionSummary::file_specs_with_embedded_files>},
};

}  // namespace

void validate_mark_info(const DocumentFeatureSummary& features, ValidationFailures& failures,
                        std::string_view rule_id, std::string_view message)
{
    // The entry must be a dictionary and its /Marked must be true, so a missing MarkInfo fails as
    // well. The id and message come from the caller, because PDF/A level A and PDF/UA-1 report
    // this same condition under different ids.
    if (!(features.mark_info_is_dictionary && features.marked == true)) {
        push_conformance(failures, rule_id, message, mark_info_or_catalog(features));
    }
}

void validate_suspects(const DocumentFeatureSummary& features, ValidationFailures& failures)
{
    // The default is the reverse of the one for /Marked: only a value of true fails, and a
    // document without /Suspects passes.
    if (features.suspects == true) {
        push_conformance(failures, "PDFUA1-SUSPECTS-001",
                         "the document catalog MarkInfo dictionary must not contain boolean /Suspects true",
                         mark_info_or_catalog(features));
    }
}

void validate_struct_tree_root_presence(const DocumentFeatureSummary& features, ValidationFailures& failures,
                                        std::string_view rule_id, std::string_view message)
{
    // Tests presence alone. A tree that is present but not valid passes here and is caught in
    // validate_structure_tree, which PDF/UA-1 does not call.
    if (!features.structure.present) {
        push_conformance(failures, rule_id, message, struct_tree_root_or_catalog(features));
    }
}

// Checks all the role map rules without stopping at the first failure, so one document can be
// reported for a cycle and for an unmapped type together.
void validate_role_map(const DocumentFeatureSummary& features, RoleMapRules rules, ValidationFailures& failures)
{
    // True for both PDF/A readings, which differ in the flags they read but share their rule ids.
    const bool pdfa = rules != RoleMapRules::PdfUa;
    for (const RoleMapRule& rule : role_map_rules) {
        // The call binds more tightly than the member pointer operator, so rule.flag(rules) first
        // yields the pointer, which is then applied to features.structure.
        if (features.structure.*rule.flag(rules)) {
            push_conformance(failures, pdfa ? rule.pdfa_rule_id : rule.pdfua_rule_id, rule.message,
                             struct_tree_root_or_catalog(features));
        }
    }
}

void validate_structure_tree(const DocumentFeatureSummary& features, RoleMapRules rules, ValidationFailures& failures)
{
    // A missing tree and an invalid one share this id and message. There is no early return, so
    // the role map is examined in either case.
    if (!features.structure.present || !features.structure.valid) {
        push_conformance(failures, "PDFA1A-STRUCT-TREE-ROOT-001", struct_tree_root_message,
                         struct_tree_root_or_catalog(features));
    }
    validate_role_map(features, rules, failures);
}

void validate_annotations(const std::optional<std::string>& output_color_space, report::ValidationProfile profile,
                          const model::InspectionSummary& inspections, ValidationFailures& failures)
{
    evaluate_list_rules(annotation_table, inspections, profile, failures);
    // The colour space signature of RGB output intents is padded to four bytes.
    if (output_color_space != "RGB ") {
        evaluate_list_rules(annotation_color_table, inspections, profile, failures);
    }
}

void validate_actions(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                      ValidationFailures& failures)
{
    evaluate_list_rules(action_table, inspections, profile, failures);
}

// Takes no profile, so both lists are reported for whichever profile the caller is checking;
// limiting one of them to a part would need a profile parameter or a table row.
void validate_forms(const FormSummary& forms, ValidationFailures& failures)
{
    aggregate_failures(forms.invalid_need_appearances, "PDFA1B-ACROFORM-NEED-APPEARANCES-001", failures);
    aggregate_failures(forms.widgets_without_appearances, "PDFA1B-WIDGET-APPEARANCE-001", failures);
}

void validate_document_features(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                                ValidationFailures& failures)
{
    const DocumentFeatureSummary& features = inspections.document_features;
    // The flag rules carry no profiles, so this test is what keeps parts 2 and 3, where these
    // entries are not forbidden outright, from being reported.
    if (pdfa_part_1.contains(profile)) {
        for (const CatalogFlagRule& rule : part_1_catalog_rules) {
            if (features.*rule.flag) {
                push_conformance(failures, rule.rule_id, rule.message, features.catalog_id);
            }
        }
    }
    // Called for part 1 as well, where no row matches; the rows' own profile sets do the
    // filtering, so no else branch is needed.
    evaluate_list_rules(document_feature_table, inspections, profile, failures);
}

void validate_pdf_specifications(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                                 ValidationFailures& failures)
{
    // The single row belongs to PDF/A-1, so for other profiles this call adds nothing.
    evaluate_list_rules(pdf_specification_table, inspections, profile, failures);
}

void level_a_structure_rules(const RuleContext& context, ValidationFailures& failures)
{
    // The MarkInfo and structure tree checks below do not look at the profile themselves. Without
    // this return, level B and U documents would be reported for not being tagged.
    if (!level_a.contains(context.profile)) {
        return;
    }
    const DocumentFeatureSummary& features = context.inspections.document_features;
    validate_mark_info(features, failures, "PDFA1A-TAGGED-DOCUMENT-001", marked_message);
    // PdfA1a takes the PDF 1.4 reading of the role map, and PdfA2a and PdfA3a take the later one.
    // The gate above has already ruled out the other part 1 profiles.
    validate_structure_tree(features, pdfa_part_1.contains(context.profile) ? RoleMapRules::PdfA1 : RoleMapRules::PdfA,
                            failures);
    evaluate_list_rules(level_a_language_table, context.inspections, context.profile, failures);
}

// Has the same signature as the other rule groups and picks out of the context what the check
// needs, here including the output colour space that decides on annotation colours.
void annotation_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_annotations(context.output_color_space, context.profile, context.inspections, failures);
}

void action_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_actions(context.profile, context.inspections, failures);
}

// Passes on the form summary alone; the profile in the context is not consulted.
void form_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_forms(context.inspections.forms, failures);
}

void document_feature_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_document_features(context.profile, context.inspections, failures);
}

void pdf_specification_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_pdf_specifications(context.profile, context.inspections, failures);
}

}  // namespace tessik::validation
