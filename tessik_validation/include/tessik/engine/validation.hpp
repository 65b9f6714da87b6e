#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

// Validation engine: entry points, profile choice, the staged inspection pipeline, the rule
// catalogue and the report with its text and JSON forms.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/validation_profile.hpp>

namespace tessik::work_ledger {
class WorkLedger;
}  // namespace tessik::work_ledger

namespace tessik::model {
struct ValidationPreparation;
}  // namespace tessik::model

// The engine's entry points: one PDF, from a file or from memory, into a finished report.
// Every failure is a returned ValidationError; there is never a partial report. Each call is
// self-contained and keeps nothing, so validations may run on several threads at once.
namespace tessik::validation {

// The caller's settings for one validation. The engine has no default limits of its own: the
// caller always passes the complete record.
struct ValidationOptions {
    limits::SafetyLimits limits;
    // Absent: apply the profile the document declares in its XMP identification.
    std::optional<report::ValidationProfile> profile;
};

// The yes-or-no answer of a compliance check, with the profile that was applied.
struct ComplianceResult {
    bool is_compliant = false;
    report::ValidationProfile profile = report::ValidationProfile::PdfA1b;

    bool operator==(const ComplianceResult&) const = default;
};

// Reads a whole file under max_input_size. A file whose size says it is too large is refused
// before any byte is read; a file that yields more than it said (a growing file, a pipe or a
// device) is read to at most one byte past the limit and then refused. Opening, querying and
// reading failures are InputIo with the operating system's error; a too-large file is
// InputTooLarge.
ValidationResult<std::string> read_file(const std::filesystem::path& path, const limits::SafetyLimits& limits);

// Validates the file at `path`; the report names the path exactly as given.
ValidationResult<report::ValidationReport> validate_pdf(const std::filesystem::path& path,
                                                        const ValidationOptions& options);

// Validates a PDF held in memory; the report has no source. The bytes are read in place, never
// copied: a shared buffer is kept alive by the loaded document, and bytes the caller keeps must
// stay unchanged until the call returns (the report refers to none of them).
ValidationResult<report::ValidationReport> validate_pdf_bytes(pdf::InputBytes bytes, const ValidationOptions& options);
ValidationResult<report::ValidationReport> validate_pdf_bytes(std::string_view bytes,
                                                              const ValidationOptions& options);

// The profile one validation applies: the explicit one, else the one the document declares
// (whose declaration is then read and may be refused).
ValidationResult<report::ValidationProfile> chosen_profile(std::optional<report::ValidationProfile> profile,
                                                           const model::PdfDocument& document);

// The profile one validation applies to a prepared document (chosen_profile). PDF/A judges how
// indirect objects are written, so an object the load could not read is a finding there; PDF/UA-1
// has no such rule, and under it a document with such an object that something refers to (the
// trailer or an object read) is refused as unreadable, with the parse error that names the first
// of them. One that nothing refers to is met by no check and leaves the validation as it is. So is
// refused, under PDF/UA-1, a document that stays encrypted (it needs a password): PDF/UA-1 allows
// encryption, but none of the document's objects can be read to be judged. PDF/A refuses
// encryption itself, and its rule says so in the report.
ValidationResult<report::ValidationProfile> applied_profile(std::optional<report::ValidationProfile> profile,
                                                            const model::ValidationPreparation& preparation);

// One validation of the bytes in memory: preparation, profile choice (the explicit profile, else
// the declared one), raw syntax, every inspection, the rule catalogue in `mode`, the report.
// The first error ends it; the report has no source.
ValidationResult<report::ValidationReport> validate_bytes_with_mode(pdf::InputBytes bytes,
                                                                    std::optional<report::ValidationProfile> profile,
                                                                    const limits::SafetyLimits& limits,
                                                                    ValidationMode mode);
// The same, charging `work`, the ledger of this validation, which the caller reads afterwards.
// Without `reuse_repeated_work` (the switch of its work_ledger::DocumentMemo) every repeat is done
// again in full: the report is the same, which tests and the fuzzer compare.
ValidationResult<report::ValidationReport> validate_bytes_with_mode(pdf::InputBytes bytes,
                                                                    std::optional<report::ValidationProfile> profile,
                                                                    work_ledger::WorkLedger& work,
                                                                    ValidationMode mode,
                                                                    bool reuse_repeated_work = true);

// Evaluates the rules over the gathered facts and finishes the report; the inspection results
// are dropped here and the document moves into the report.
report::ValidationReport validate_document(model::PdfDocument document, model::InspectionSummary inspections,
                                           report::ValidationProfile profile, ValidationMode mode);

}  // namespace tessik::validation
