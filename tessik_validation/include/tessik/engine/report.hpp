#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/intake/model.hpp>
#include <tessik/object_id.hpp>
#include <tessik/engine/validation_profile.hpp>

namespace tessik::report {

// One finding of an inspection. Inspections collect one list of these per check; the rule
// catalogue turns a non-empty list into one failure.
struct RuleFailure {
    std::optional<model::PdfObjectId> object_id;  // absent for direct objects and the whole document
    std::string description;  // the complete sentence: a context, then the detail

    // Equal when both ids are absent or both present and equal, and the descriptions match
    // byte for byte.
    bool operator==(const RuleFailure&) const = default;
};

// A finding list kept compactly, for checks that may fire once per operator and again on every
// execution of a form. Equal findings pushed one after another are held once with their number;
// once `retained_runs` runs are held, later findings are counted but not kept. Everything the
// rule catalogue reads of a list stays exact whatever was dropped: whether it is empty, its first
// finding, its length, and whether every finding equals the first.
class FindingList {
public:
    struct Run {
        RuleFailure finding;
        std::size_t count = 0;
        bool operator==(const Run&) const = default;
    };

    static constexpr std::size_t retained_runs = 1024;

    FindingList() = default;
    FindingList(std::initializer_list<RuleFailure> findings) : FindingList(std::span(findings.begin(), findings.size())) {}
    // A list holding these findings in order (a plain list converts implicitly).
    FindingList(std::span<const RuleFailure> findings);
    FindingList(const std::vector<RuleFailure>& findings) : FindingList(std::span<const RuleFailure>(findings)) {}

    // Appends `count` copies of the finding.
    void push(RuleFailure&& finding, std::size_t count = 1);
    // The same, copying the finding only when the list keeps it as a new run: a caller that
    // reports the same finding for every operator of a stream builds it once.
    void push(const RuleFailure& finding, std::size_t count = 1);
    // Appends every finding of `other`, in order.
    void append(const FindingList& other);
    // The same with each finding rewritten; `rewrite` must keep different findings different.
    void append_rewritten(const FindingList& other, const std::function<RuleFailure(const RuleFailure&)>& rewrite);

    bool empty() const { return size_ == 0; }
    // Findings pushed, dropped ones included; saturates instead of wrapping.
    std::size_t size() const { return size_; }
    // The first finding; the list must not be empty.
    const RuleFailure& front() const { return runs_.front().finding; }
    // True when every finding equals the first (an empty list too).
    bool is_uniform() const { return uniform_; }
    // The kept runs in push order.
    std::span<const Run> runs() const { return runs_; }
    // True when no finding was dropped, so that runs() describes the whole list.
    bool is_complete() const { return complete_; }
    // The findings one by one, for tests and small lists; only the kept ones.
    std::vector<RuleFailure> expanded() const;

    bool operator==(const FindingList&) const = default;

private:
    // Counts the finding; true when it is to be kept as a new run.
    bool counts_as_new_run(const RuleFailure& finding, std::size_t count);
    // After the kept runs of `other` were appended: counts what `other` dropped.
    void count_dropped_of(const FindingList& other);

    std::vector<Run> runs_;
    std::size_t size_ = 0;
    bool uniform_ = true;
    bool complete_ = true;
};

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
using report::RuleFailure;
using report::ValidationFailure;
using report::ValidationReport;
}  // namespace tessik
