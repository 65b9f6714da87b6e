#pragma once

#include <span>
#include <vector>

#include <tessik/engine/model_inputs.hpp>
#include <tessik/engine/report.hpp>

// Findings about the interactive form: the catalog's /AcroForm and the Widget annotations.
namespace tessik::forms {

using report::RuleFailure;

struct FormSummary {
    std::vector<RuleFailure> invalid_need_appearances;
    std::vector<RuleFailure> widgets_without_appearances;
    std::vector<RuleFailure> widgets_missing_tu_or_alt;
    std::vector<RuleFailure> widgets_not_nested_in_form;
    std::vector<RuleFailure> tu_language_failures;
    std::vector<RuleFailure> dynamic_xfa_forms;
};

// The interactive form and its widgets. NotApplicable returns the empty summary without
// reading the document.
PdfResult<FormSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                               const limits::SafetyLimits& limits, model::InspectionNeed need);

}  // namespace tessik::forms
