#pragma once

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/intake/validation_preparation.hpp>

namespace tessik::content_limits {

// Decodes the content streams of every page of the preparation once against the content decode
// limits, keeping nothing, charging the ledger. A preparation without a page list (its content
// stays encrypted) has nothing to decode.
PdfResult<void> check_content_limits(const model::ValidationPreparation& preparation, work_ledger::WorkLedger& work);

}  // namespace tessik::content_limits
