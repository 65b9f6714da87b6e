#pragma once

#include <optional>
#include <string>

#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

// PDF/A rules about images, form and PostScript XObjects, graphics states, transparency,
// halftones and content operators.
namespace tessik::validation {

// Reads the XObject inspection's findings.
void validate_xobjects(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                       ValidationFailures& failures);

// Reads the graphics inspection's and the content walk's findings. A transparency group without
// a blending colour space is acceptable only when an output colour space is defined.
void validate_graphics(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                       const std::optional<std::string>& output_color_space, ValidationFailures& failures);

}  // namespace tessik::validation
