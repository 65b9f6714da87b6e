#pragma once

#include <span>
#include <vector>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/findings.hpp>

// Findings about every action the document can trigger, the outline items, the owners of
// additional actions, and the files and media clips that actions reach.
namespace tessik::actions {

using report::RuleFailure;

struct ActionSummary {
    std::vector<RuleFailure> invalid_action_types;        // /S outside the PDF/A-1 list
    std::vector<RuleFailure> invalid_action_types_pdfa2;  // /S outside the PDF/A-2 list
    std::vector<RuleFailure> invalid_named_actions;
    std::vector<RuleFailure> widgets_with_actions;             // Widget with /A
    std::vector<RuleFailure> widgets_with_additional_actions;  // Widget with /AA
    std::vector<RuleFailure> fields_with_additional_actions;
    std::vector<RuleFailure> catalog_with_additional_actions;
    std::vector<RuleFailure> pages_with_additional_actions;
    std::vector<RuleFailure> outline_entries;  // every outline item reached
    // File specifications of GoToR and SubmitForm actions.
    std::vector<RuleFailure> file_specs_with_embedded_files;
    std::vector<RuleFailure> file_specs_missing_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_or_empty_f_or_uf;
    // Media clips of Rendition actions.
    std::vector<RuleFailure> media_clips_missing_ct;
    std::vector<RuleFailure> media_clips_missing_alt;
};

// Actions of the catalog, outlines, pages, annotations and fields. NotApplicable returns the
// empty summary without reading the document.
PdfResult<ActionSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                 const limits::SafetyLimits& limits, model::InspectionNeed need);

}  // namespace tessik::actions
