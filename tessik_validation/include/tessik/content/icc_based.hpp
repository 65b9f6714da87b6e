#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/findings.hpp>

// Findings of the colour inspection: device colour families in use, embedded ICC profiles,
// and the DeviceN and Separation consistency checks.
namespace tessik::icc_based {

using report::RuleFailure;

struct IccBasedSummary {
    // Profiles failing the PDF/A-1 input-profile test, undecodable profile streams and
    // profiles shorter than 20 bytes; one per profile, ordered by resource key.
    std::vector<RuleFailure> failures;
    // Profiles failing the PDF/A-2 input-profile test; one per profile, ordered by resource key.
    std::vector<RuleFailure> failures_pdfa2;
    // Profiles whose /N does not fit their data colour space, or whose colour space cannot be
    // determined; one per profile, ordered by resource key.
    std::vector<RuleFailure> component_failures;
    // Where each device colour family is first used; absent when it never is.
    std::optional<std::string> device_gray_context;
    std::optional<std::string> device_rgb_context;
    std::optional<std::string> device_cmyk_context;
    // DeviceN colour spaces with more than 8, respectively 32, components, and with a spot
    // colorant missing from /Colorants; sorted, without duplicates, as far as they are held
    // (SortedFindings), the rest counted after them.
    report::FindingList invalid_devicen_components;
    report::FindingList invalid_devicen_components_pdfa2;
    report::FindingList invalid_devicen_colorants;
    // Separation names used with different alternate spaces or tint transforms, in order of
    // discovery: one per occurrence, which repeated selections and shared objects multiply, so
    // held as runs.
    report::FindingList inconsistent_separations;
};

// Colour spaces selected by the content walk: ICC profiles, DeviceN and Separation spaces and
// the first uses of the device spaces. Always runs.
PdfResult<IccBasedSummary> inspect(const pdf::Document& document, const content_support::ContentExecutionSummary& content,
                                   work_ledger::WorkLedger& work);

}  // namespace tessik::icc_based
