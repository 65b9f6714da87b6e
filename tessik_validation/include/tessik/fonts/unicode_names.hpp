#pragma once

#include <span>
#include <vector>

#include <tessik/engine/model_inputs.hpp>
#include <tessik/engine/report.hpp>

namespace tessik::unicode_names {

using report::RuleFailure;

// Font /BaseFont names and Separation and DeviceN colourant names, reached from the page
// resources, that are not valid UTF-8; sorted, without duplicates.
struct UnicodeNameSummary {
    std::vector<RuleFailure> failures;
};

// Font and colourant names reached from the page resources. NotApplicable returns an empty
// summary at once.
PdfResult<UnicodeNameSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                      const limits::SafetyLimits& limits, model::InspectionNeed need);

}  // namespace tessik::unicode_names
