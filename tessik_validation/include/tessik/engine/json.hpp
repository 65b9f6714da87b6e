#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <tessik/object_id.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation_profile.hpp>

// The machine-readable form of a report: compact JSON with a fixed key order.
namespace tessik::json {

enum class JsonErrorKind : unsigned char { Parser, Operational };

// A reserved entry of the JSON record: no report of this system fills it.
struct JsonError {
    JsonErrorKind kind = JsonErrorKind::Parser;
    std::string rule;
    std::string message;

    bool operator==(const JsonError&) const = default;
};

struct JsonFailure {
    std::string rule;
    std::string message;
    std::optional<model::PdfObjectId> object_id;
    report::FailureCategory category = report::FailureCategory::Conformance;

    bool operator==(const JsonFailure&) const = default;
};

// Field order is the key order of the output; absent file, rules, checks and error are left
// out, an absent profile is null.
struct JsonValidationReport {
    std::optional<std::string> file;
    std::optional<report::ValidationProfile> profile;
    bool compliant = false;
    std::optional<report::ValidationCounts> rules;
    std::optional<report::ValidationCheckCounts> checks;
    std::vector<JsonFailure> failures;
    std::optional<JsonError> error;

    bool operator==(const JsonValidationReport&) const = default;
};

// A new record, independent of the report. The source path's bytes are decoded as UTF-8 with
// each invalid sequence replaced by U+FFFD.
JsonValidationReport json_report(const report::ValidationReport& report);

// The record as compact JSON: no white space between tokens, no final line end, strings
// escaped minimally (quote, backslash and control characters only; the slash, DEL and
// non-ASCII characters as they are). The error is the writer's own text.
std::expected<std::string, std::string> write_json(const JsonValidationReport& record);

}  // namespace tessik::json
