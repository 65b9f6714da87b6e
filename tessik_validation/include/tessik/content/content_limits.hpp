#pragma once

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/intake/validation_preparation.hpp>

namespace tessik::content_limits {

// Decodes the content streams of every page of the preparation once against the content decode
// limits, keeping nothing. A preparation without a page list (its content stays encrypted) has
// nothing to decode.
PdfResult<void> check_content_limits(const model::ValidationPreparation& preparation, const limits::SafetyLimits& limits);

}  // namespace tessik::content_limits
