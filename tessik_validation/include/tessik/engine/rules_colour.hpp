#pragma once

#include <optional>
#include <string>

#include <tessik/content/icc_based.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

// PDF/A rules about output intents and colour spaces.
namespace tessik::validation {

// The ICC colour-space signature (e.g. "CMYK") of the destination profile of the last PDF/A
// output intent (GTS_PDFA1, GTS_PDFA2 or GTS_PDFA3, whatever the profile validated); none
// without such an intent, or when that intent's profile has no readable header.
std::optional<std::string> pdfa_output_color_space(const model::PdfDocument& document);

// The destination profiles of the output intents, that they all are one profile, and, for
// PDF/A-2 and PDF/A-3, no PDF/X profile reference.
void validate_output_intents(report::ValidationProfile profile, const model::PdfDocument& document,
                             ValidationFailures& failures);
void validate_output_intent_profiles(report::ValidationProfile profile, const model::PdfDocument& document,
                                     ValidationFailures& failures);
void validate_output_intent_identity(const model::PdfDocument& document, ValidationFailures& failures);

// Device colour spaces used although the output colour space does not match them.
void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const icc_based::IccBasedSummary& icc_based, ValidationFailures& failures);

}  // namespace tessik::validation
