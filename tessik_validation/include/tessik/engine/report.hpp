#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/findings.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/object_id.hpp>
#include <tessik/engine/validation_profile.hpp>

namespace tessik::report {

enum class FailureCategory : unsigned char { Metadata, Conformance };

// "Metadata" or "Conformance", as the text report writes it.
std::string_view category_word(FailureCategory category);

// "metadata" or "conformance", as JSON and the Python enumeration write it.
std::string_view category_value(FailureCategory category);

// One reported failure.
struct ValidationFailure {
    std::string rule_id;  // e.g. "PDFA1B-HEADER-001"
    std::string message;
    std::optional<model::PdfObjectId> object_id;
    FailureCategory category = FailureCategory::Conformance;

    bool operator==(const ValidationFailure&) const = default;
};

// "[{rule_id}] {category}: {message}", plus " (object {n} {g})" when the failure names an
// object; no line end.
std::string failure_line(const ValidationFailure& failure);

struct ValidationCounts {
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;

    bool operator==(const ValidationCounts&) const = default;
};

struct ValidationCheckCounts {
    std::size_t failed = 0;  // individual failed checks

    bool operator==(const ValidationCheckCounts&) const = default;
};

// The result of an exhaustive validation. A finished report is compliant exactly when it has
// no failures; its failures are sorted by rule id, and rules.failed counts their distinct ids.
struct ValidationReport {
    std::optional<std::filesystem::path> source;  // the input file; absent for a byte string
    ValidationProfile profile = ValidationProfile::PdfA1b;
    bool is_compliant = true;
    ValidationCounts rules;
    ValidationCheckCounts checks;
    model::PdfDocument document;
    std::vector<ValidationFailure> failures;

    // The same report, naming `path` as its source (replacing any earlier one).
    ValidationReport with_source(std::filesystem::path path) &&;

    bool operator==(const ValidationReport&) const = default;
};

// The plain-text report: six fact lines, then one line per failure, each ending in a line
// feed. Source path, encryption and the document's other facts are not part of it.
std::string text_report(const ValidationReport& report);

}  // namespace tessik::report

namespace tessik {
using report::FailureCategory;
using report::ValidationFailure;
using report::ValidationReport;
}  // namespace tessik
