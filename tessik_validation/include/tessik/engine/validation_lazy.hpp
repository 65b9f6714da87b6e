#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/rule_groups.hpp>
#include <tessik/intake/syntax.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_profile.hpp>

// The yes-or-no compliance check: the same preparation as a full validation, then cheap tests on
// facts already at hand, then the inspections with the rules evaluated after each stage, stopping
// at the first failure. Errors are those of a full validation; a failure found is an answer.
namespace tessik::validation {

// Whether the document at `path` conforms (the profile applied is in the result).
ValidationResult<ComplianceResult> validate_pdf_lazy(const std::filesystem::path& path,
                                                     const ValidationOptions& options);
ValidationResult<bool> is_pdf_compliant(const std::filesystem::path& path, const ValidationOptions& options);

// The same for a PDF held in memory, read in place as validate_pdf_bytes reads it.
ValidationResult<bool> is_pdf_compliant_bytes(pdf::InputBytes bytes, const ValidationOptions& options);
ValidationResult<bool> is_pdf_compliant_bytes(std::string_view bytes, const ValidationOptions& options);

// The check itself, for an explicit profile or the one the document declares. Even when the cheap
// tests already decided, every page's content is decoded once against the limits, so a document
// that breaks a decode limit gives that error rather than an answer.
ValidationResult<ComplianceResult> validate_bytes_lazy(pdf::InputBytes bytes,
                                                       std::optional<report::ValidationProfile> profile,
                                                       const limits::SafetyLimits& limits);
// The same, charging `work`, the ledger of this validation, which the caller reads afterwards.
ValidationResult<ComplianceResult> validate_bytes_lazy(pdf::InputBytes bytes,
                                                       std::optional<report::ValidationProfile> profile,
                                                       work_ledger::WorkLedger& work);

class NestedValidations;

// The same for a document at the current level of `nesting`, whose embedded files are checked
// one level below it through that record; `work` is the ledger of the outermost validation.
ValidationResult<ComplianceResult> validate_bytes_lazy(pdf::InputBytes bytes,
                                                       std::optional<report::ValidationProfile> profile,
                                                       work_ledger::WorkLedger& work,
                                                       NestedValidations& nesting);

// True when one of the cheap tests on the header, trailer identifiers, catalog and XMP facts
// fails for `profile`: the document cannot conform, whatever the inspections find.
bool has_preflight_failure(const model::PdfDocument& document, const syntax::HeaderSummary& header,
                           report::ValidationProfile profile);

// The stages after which the lazy check evaluates the rules for `profile`: for PDF/UA-1 those
// after which new PDF/UA-1 rules have their inputs, for PDF/A every stage but the first.
StageSet lazy_evaluation_stages(report::ValidationProfile profile);

// The after-stage callback of the lazy check and its verdict. After each stage it may evaluate,
// the rules whose inputs exist are evaluated in lazy mode; any failure stops the check.
class LazyStageCheck {
public:
    explicit LazyStageCheck(report::ValidationProfile profile) : profile_(profile) {}

    // Answers whether the pipeline must stop now.
    bool after_stage(model::InspectionStage stage, const model::PdfDocument& document,
                     const model::InspectionSummary& inspections);

    // Called once with what the pipeline returned. When it never reached the final stage without
    // stopping (a document whose content stays encrypted reports no stage at all), the rules are
    // evaluated once over what it returned, so the answer never says compliant where a full
    // validation of the same document finds a failure.
    void finish(const model::PdfDocument& document, const model::InspectionSummary& inspections);

    bool stopped() const { return stopped_; }

private:
    report::ValidationProfile profile_;
    bool stopped_ = false;
    bool judged_complete_ = false;
};

}  // namespace tessik::validation
