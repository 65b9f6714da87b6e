#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/intake/document_summary.hpp>
#include <tessik/object_id.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation_profile.hpp>

namespace tessik::validation {

// A new failure holding copies of the texts; the message is made valid UTF-8 here, so every
// failure that reaches a report, JSON or Python is.
report::ValidationFailure failure(std::string_view rule_id, std::string message,
                                  std::optional<model::PdfObjectId> object_id, report::FailureCategory category);

// The failures of one run of the rule catalogue, in push order, and the number of failed
// checks behind them. The count saturates instead of wrapping.
class ValidationFailures {
public:
    // One failed check.
    void push(report::ValidationFailure entry) { push_with_check_count(std::move(entry), 1); }
    // A failure standing for `check_count` failed checks (the length of its finding list).
    void push_with_check_count(report::ValidationFailure entry, std::size_t check_count);

    bool is_empty() const { return entries_.empty(); }
    std::size_t failed_checks() const { return failed_checks_; }

    std::span<const report::ValidationFailure> entries() const { return entries_; }
    // The entries for change in place; the accumulator keeps their number and order.
    std::span<report::ValidationFailure> entries_mut() { return entries_; }

    // Stable sort by a key taken from each entry: entries with equal keys keep push order.
    template <typename KeyOf>
    void sort_by_key(KeyOf key_of)
    {
        std::ranges::stable_sort(entries_, std::less<>{}, key_of);
    }

    std::vector<report::ValidationFailure> take_entries() && { return std::move(entries_); }

private:
    std::vector<report::ValidationFailure> entries_;
    std::size_t failed_checks_ = 0;
};

// What a non-empty finding list contributes to its failure: the first finding's description,
// and its object id only when every finding names that same object with the same description.
struct JoinedFailure {
    std::optional<model::PdfObjectId> object_id;
    std::string message;
};

// `invalid` must not be empty.
JoinedFailure joined_failure(std::span<const report::RuleFailure> invalid);

// What a rule reads of a finding list, plain or compact: its first finding, its length, and
// whether every finding equals the first. It points into the list, which must outlive it.
struct FindingDigest {
    const report::RuleFailure* first = nullptr;  // null for an empty list
    std::size_t count = 0;
    bool uniform = true;

    FindingDigest() = default;
    FindingDigest(std::span<const report::RuleFailure> findings);
    FindingDigest(const std::vector<report::RuleFailure>& findings)
        : FindingDigest(std::span<const report::RuleFailure>(findings))
    {
    }
    FindingDigest(const report::FindingList& findings);

    bool empty() const { return count == 0; }
    // The two lists read as one, `more` after this one.
    FindingDigest followed_by(const FindingDigest& more) const;
};

// One Conformance failure for a non-empty finding list, counting one check per finding;
// nothing for an empty list.
void aggregate_failures(const FindingDigest& invalid, std::string_view rule_id, ValidationFailures& failures);

// As aggregate_failures, but a finding without object id is shown and compared as
// "{label}: {description}", so that findings about direct objects read as such.
void aggregate_failures_with_location(const FindingDigest& invalid, std::string_view rule_id,
                                      std::optional<std::string_view> no_id_label, ValidationFailures& failures);

// Rules are written once with the PDF/A-1 prefixes ("PDFA1B-", "PDFA1A-"); the PDF/A-2 and
// PDF/A-3 profiles report them under their own prefix. Other ids are returned unchanged.
std::string remap_local_rule_id(report::ValidationProfile profile, std::string_view rule_id);

// The report of an exhaustive validation: ids remapped for the profile, failures stably
// sorted by id (byte order), distinct ids counted as failed rules against `total_rules`.
report::ValidationReport finish_report(model::PdfDocument document, report::ValidationProfile profile,
                                       ValidationFailures failures, std::size_t total_rules);

}  // namespace tessik::validation
