#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tessik/structure/document_features.hpp>
#include <tessik/structure/forms.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

// PDF/A rules about logical structure, annotations, actions, interactive forms and the
// catalog-level document features. The catalog and structure-tree checks shared with PDF/UA-1
// take the rule id (and message) of their caller.
namespace tessik::validation {

// The messages that the PDF/A level-A and the PDF/UA-1 callers pass alike.
inline constexpr std::string_view marked_message =
    "the document catalog MarkInfo dictionary must contain boolean /Marked true";
inline constexpr std::string_view struct_tree_root_message =
    "the document catalog must contain a StructTreeRoot entry describing the logical structure hierarchy";

// Fails unless /MarkInfo is a dictionary whose /Marked is true. The failure names /MarkInfo
// when it is an indirect object, else the catalog.
void validate_mark_info(const document_features::DocumentFeatureSummary& features, ValidationFailures& failures,
                        std::string_view rule_id, std::string_view message);

// PDF/UA-1: /MarkInfo /Suspects must not be true.
void validate_suspects(const document_features::DocumentFeatureSummary& features, ValidationFailures& failures);

// Fails when the catalog has no /StructTreeRoot (whatever the root holds).
void validate_struct_tree_root_presence(const document_features::DocumentFeatureSummary& features,
                                        ValidationFailures& failures, std::string_view rule_id,
                                        std::string_view message);

// Which reading of the role-map rules applies, and so which prefix they are reported under:
// PDF/A-1's (PDF 1.4's standard types), that of PDF/A-2 and PDF/A-3 (ISO 32000-1's), PDF/UA-1's.
enum class RoleMapRules : unsigned char { PdfA1, PdfA, PdfUa };

// A circular role map, a non-standard type without a standard target, a remapped standard
// type: one failure each, naming the structure tree root (else the catalog).
void validate_role_map(const document_features::DocumentFeatureSummary& features, RoleMapRules rules,
                       ValidationFailures& failures);

// Level A: a usable structure tree root, then the role-map rules of `rules`.
void validate_structure_tree(const document_features::DocumentFeatureSummary& features, RoleMapRules rules,
                             ValidationFailures& failures);

// Annotation subtypes, opacity, flags and appearances; annotation colours under PDF/A-1 unless
// the output colour space is RGB.
void validate_annotations(const std::optional<std::string>& output_color_space, report::ValidationProfile profile,
                          const model::InspectionSummary& inspections, ValidationFailures& failures);

// Action types, named actions and additional actions of widgets, fields, the catalog and pages.
void validate_actions(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                      ValidationFailures& failures);

// /NeedAppearances and widgets without appearances.
void validate_forms(const forms::FormSummary& forms, ValidationFailures& failures);

// Embedded files and optional content under PDF/A-1; page boundaries, catalog entries,
// permissions, XFA, optional-content configurations and signatures under PDF/A-2 and PDF/A-3;
// file specifications and embedded or associated files.
void validate_document_features(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                                ValidationFailures& failures);

// PDF/A-1: file specifications that embed a file.
void validate_pdf_specifications(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                                 ValidationFailures& failures);

}  // namespace tessik::validation
