#pragma once

#include <vector>

#include <tessik/engine/report.hpp>
#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/document_features.hpp>

// The optional-content configurations of the catalog's /OCProperties: the default /D and the
// alternates of /Configs.
namespace tessik::document_features {

// The four finding lists, in the order the summary names them; each configuration is named by
// its position among the usable ones, counted from 0.
struct OptionalContentFindings {
    std::vector<RuleFailure> missing_names;
    std::vector<RuleFailure> duplicate_names;
    std::vector<RuleFailure> invalid_orders;
    std::vector<RuleFailure> as_entries;
};

// Names and /AS of every configuration (demand bit 0x0020); unique names and complete /Order
// arrays with bit 0x0040. Only ReferenceDepth is an error.
PdfResult<OptionalContentFindings> inspect_optional_content(const pdf::Document& document,
                                                            const pdf::Dictionary& catalog,
                                                            const limits::SafetyLimits& limits,
                                                            FeatureDemand demand);

}  // namespace tessik::document_features
