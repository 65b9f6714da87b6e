#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/findings.hpp>
#include <tessik/work_ledger.hpp>

namespace tessik::unicode_names {

using report::RuleFailure;

// Font /BaseFont names and Separation and DeviceN colourant names, reached from the page
// resources, that are not valid UTF-8; sorted, without duplicates.
struct UnicodeNameSummary {
    std::vector<RuleFailure> failures;
};

// Font and colourant names reached from the page resources, under the limits of `work`, which
// counts the objects walked. NotApplicable returns an empty summary at once. When `work` does
// not reuse repeated work, the resources of every listed page are walked again.
PdfResult<UnicodeNameSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                      work_ledger::WorkLedger& work, model::InspectionNeed need);

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) of a name's bytes as the
// object model gives them, #-escapes already decoded.
bool is_valid_utf8(std::string_view name);

}  // namespace tessik::unicode_names
