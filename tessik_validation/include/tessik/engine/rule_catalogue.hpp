#pragma once

#include <cstdint>
#include <optional>

#include <tessik/intake/document_summary.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

namespace tessik::validation {

enum class ValidationMode : std::uint8_t {
    Exhaustive,  // evaluate every rule; the stage is ignored
    Lazy,        // stop at the first failure, and evaluate only rules whose inspections have run
};

// Turns the facts gathered for one document into the failures of `profile`, evaluating every
// rule in one fixed order. PDF/UA-1 and the PDF/A profiles take separate paths; PDF/A rules are
// written with the PDF/A-1 prefixes and renamed when the report is finished.
//
// In Lazy mode the call returns at fixed points as soon as a failure has been recorded, and
// after the rules whose inputs exist once `stage` has completed. Without a stage nothing is
// gated. Never fails; reads only records; keeps nothing between calls.
ValidationFailures collect_validation_failures(const model::PdfDocument& document,
                                               const model::InspectionSummary& inspections,
                                               report::ValidationProfile profile, ValidationMode mode,
                                               std::optional<model::InspectionStage> stage);

}  // namespace tessik::validation
