#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/report.hpp>
#include <tessik/validation_profile.hpp>

// The engine's entry points: one PDF, from a file or from memory, into a finished report.
// Every failure is a returned ValidationError; there is never a partial report. Each call is
// self-contained and keeps nothing, so validations may run on several threads at once.
namespace tessik::validation {

// The caller's settings for one validation.
struct ValidationOptions {
    limits::SafetyLimits limits = limits::SafetyLimits::defaults();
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

// Validates a PDF held in memory; the report has no source. The loaded document shares
// ownership of the buffer, so this variant takes the bytes without copying them.
ValidationResult<report::ValidationReport> validate_pdf_bytes(std::shared_ptr<const std::string> bytes,
                                                              const ValidationOptions& options);
// The same for bytes the caller keeps: they are copied once into a buffer the document can own.
ValidationResult<report::ValidationReport> validate_pdf_bytes(std::string_view bytes,
                                                              const ValidationOptions& options);

}  // namespace tessik::validation
