#pragma once

#include <span>
#include <vector>

#include <tessik/engine/model_inputs.hpp>
#include <tessik/engine/report.hpp>

// Findings about the annotations reachable from the pages' /Annots arrays and about the pages'
// /Tabs entries. Lists ending in _pdfa2 hold the PDF/A-2 and PDF/A-3 judgement where it differs
// from PDF/A-1.
namespace tessik::annotations {

using report::RuleFailure;

struct AnnotationSummary {
    std::vector<RuleFailure> pages_missing_tabs;  // annotations but /Tabs is not /S
    std::vector<RuleFailure> invalid_subtypes;
    std::vector<RuleFailure> invalid_subtypes_pdfa2;
    std::vector<RuleFailure> invalid_opacities;  // /CA other than 1
    std::vector<RuleFailure> invalid_flags;
    std::vector<RuleFailure> invalid_flags_pdfa2;
    std::vector<RuleFailure> missing_flags_pdfa2;
    std::vector<RuleFailure> missing_appearances_pdfa2;
    std::vector<RuleFailure> color_uses;  // /C or /IC arrays
    std::vector<RuleFailure> invalid_appearance_entries;  // /AP with entries other than only /N
    std::vector<RuleFailure> invalid_button_appearances;
    std::vector<RuleFailure> invalid_other_appearances;
    std::vector<RuleFailure> annotations_not_nested_in_annot;
    std::vector<RuleFailure> links_not_nested_in_link;
    std::vector<RuleFailure> links_missing_contents;
    std::vector<RuleFailure> annotations_missing_contents_or_alt;
    std::vector<RuleFailure> trapnet_annotations;
    std::vector<RuleFailure> printer_mark_annotations;
    std::vector<RuleFailure> contents_language_failures;
};

// The annotations of every page. NotApplicable returns the empty summary without reading the
// document.
PdfResult<AnnotationSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                     bool catalog_contains_lang, const limits::SafetyLimits& limits,
                                     model::InspectionNeed need);

}  // namespace tessik::annotations
