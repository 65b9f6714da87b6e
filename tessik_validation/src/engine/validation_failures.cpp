/*
 * Turns what the rule checks found into failure entries, and the collected entries into the
 * finished report. The findings of one rule travel as a digest, which holds the first finding, how
 * many there are and whether all are equal. Each non-empty digest becomes one entry, while its
 * full count goes to a separate tally of failed checks. At the end the rule ids are rewritten for
 * the profile, the entries are sorted by id, and distinct ids are counted as failed rules.
 */
#include <tessik/engine/validation_failures.hpp>

#include <tessik/report_text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace tessik::validation {
namespace {

using report::RuleFailure;
using report::ValidationFailure;
using report::ValidationProfile;

using limits::saturating_add;

// The object id shared by every finding, provided every finding also has the same key as the
// first; absent otherwise, and always absent when the first finding has none.
template <typename KeyOf>
std::optional<model::PdfObjectId> common_object_id(std::span<const RuleFailure> invalid, KeyOf key_of)
{
    // The span must not be empty, since front() has no defined result then.
    const RuleFailure& first = invalid.front();
    if (!first.object_id) {
        return std::nullopt;
    }
    const auto first_key = key_of(first);
    for (const RuleFailure& entry : invalid) {
        if (entry.object_id != first.object_id || key_of(entry) != first_key) {
            return std::nullopt;
        }
    }
    return first.object_id;
}

// The profile's own prefix for rules written with a PDF/A-1 prefix; none where ids stay as written.
std::optional<std::string_view> remapped_prefix(ValidationProfile profile)
{
    switch (profile) {
    case ValidationProfile::PdfA2b: return "PDFA2B";
    case ValidationProfile::PdfA2a: return "PDFA2A";
    case ValidationProfile::PdfA2u: return "PDFA2U";
    case ValidationProfile::PdfA3b: return "PDFA3B";
    case ValidationProfile::PdfA3a: return "PDFA3A";
    case ValidationProfile::PdfA3u: return "PDFA3U";
    case ValidationProfile::PdfA1b:
    case ValidationProfile::PdfA1a:
    case ValidationProfile::PdfUa1: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Descriptions may hold arbitrary bytes; the message is made valid UTF-8 here, so callers can pass
// it raw.
ValidationFailure failure(std::string_view rule_id, std::string message, std::optional<model::PdfObjectId> object_id,
                          report::FailureCategory category)
{
    return ValidationFailure{std::string(rule_id), utf8::to_valid_utf8(std::move(message)), object_id, category};
}

// An entry that stands for 5 findings adds one entry but 5 failed checks. The sum saturates, so a
// huge count stays at the maximum instead of wrapping to a small one.
void ValidationFailures::push_with_check_count(ValidationFailure entry, std::size_t check_count)
{
    entries_.push_back(std::move(entry));
    failed_checks_ = saturating_add(failed_checks_, check_count);
}

// Needs at least one finding. The message is the first description even when others differ, but
// then the object id is dropped: two findings on one object with different descriptions give no
// id.
JoinedFailure joined_failure(std::span<const RuleFailure> invalid)
{
    const auto description = [](const RuleFailure& entry) -> const std::string& { return entry.description; };
    return JoinedFailure{common_object_id(invalid, description), utf8::to_valid_utf8(invalid.front().description)};
}

// The digest points into the caller's findings, which must outlive it and stay in place.
FindingDigest::FindingDigest(std::span<const RuleFailure> findings) : count(findings.size())
{
    if (findings.empty()) {
        return;
    }
    first = &findings.front();
    uniform = std::ranges::all_of(findings, [&](const RuleFailure& entry) { return entry == *first; });
}

FindingDigest::FindingDigest(const report::FindingList& findings)
    : first(findings.empty() ? nullptr : &findings.front()), count(findings.size()), uniform(findings.is_uniform())
{
}

// Equality carries over: if both sides are uniform and their first findings are equal, all are.
// Uniform digests of 3 and 2 findings join to a count of 5, uniform only if their firsts match.
FindingDigest FindingDigest::followed_by(const FindingDigest& more) const
{
    // An empty side is returned past here because its first may be null, and the comparison below
    // dereferences both.
    if (empty()) {
        return more;
    }
    if (more.empty()) {
        return *this;
    }
    FindingDigest joined = *this;
    joined.count = saturating_add(count, more.count);
    joined.uniform = uniform && more.uniform && *first == *more.first;
    return joined;
}

void aggregate_failures(const FindingDigest& invalid, std::string_view rule_id, ValidationFailures& failures)
{
    aggregate_failures_with_location(invalid, rule_id, std::nullopt, failures);
}

void aggregate_failures_with_location(const FindingDigest& invalid, std::string_view rule_id,
                                      std::optional<std::string_view> no_id_label, ValidationFailures& failures)
{
    if (invalid.empty()) {
        return;
    }
    // Findings that all equal the first share its object id, if it has one. (The label would
    // take part in the comparison only for findings without object id, which share none.)
    const RuleFailure& first = *invalid.first;
    // Mixed findings carry no id, as the single entry would otherwise blame one object for all of
    // them.
    const std::optional<model::PdfObjectId> object_id = invalid.uniform ? first.object_id : std::nullopt;
    std::string message = no_id_label && !first.object_id ? fmt::format("{}: {}", *no_id_label, first.description)
                                                          : first.description;
    failures.push_with_check_count(
        failure(rule_id, std::move(message), object_id, report::FailureCategory::Conformance), invalid.count);
}

std::string remap_local_rule_id(ValidationProfile profile, std::string_view rule_id)
{
    const std::optional<std::string_view> prefix = remapped_prefix(profile);
    // Both prefixes are 7 characters long with the hyphen, which the format string puts back:
    // under PdfA2u, "PDFA1B-x" becomes "PDFA2U-x".
    if (prefix && (rule_id.starts_with("PDFA1A-") || rule_id.starts_with("PDFA1B-"))) {
        return fmt::format("{}-{}", *prefix, rule_id.substr(7));
    }
    return std::string(rule_id);
}

report::ValidationReport finish_report(model::PdfDocument document, ValidationProfile profile,
                                       ValidationFailures failures, std::size_t total_rules)
{
    // Renaming comes before sorting and counting, because "PDFA1A-x" and "PDFA1B-x" can become the
    // same id and must then count as one rule.
    for (ValidationFailure& entry : failures.entries_mut()) {
        entry.rule_id = remap_local_rule_id(profile, entry.rule_id);
    }
    // std::string compares bytes as unsigned char, and a prefix sorts first.
    failures.sort_by_key(&ValidationFailure::rule_id);

    // Read before the entries are moved out of the collection on the next line.
    const std::size_t failed_checks = failures.failed_checks();
    std::vector<ValidationFailure> entries = std::move(failures).take_entries();
    std::size_t failed_rules = 0;
    // Equal ids are neighbours after the sort, so each change of id starts a new failed rule: A,
    // A, B gives 2.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index == 0 || entries[index].rule_id != entries[index - 1].rule_id) {
            ++failed_rules;
        }
    }

    report::ValidationReport finished;
    finished.profile = profile;
    finished.is_compliant = entries.empty();
    // The counts are unsigned, so the subtraction is guarded: 10 rules with 12 failed ids gives 0
    // passed, not a wrapped number.
    finished.rules = report::ValidationCounts{
        .total = total_rules,
        .passed = total_rules > failed_rules ? total_rules - failed_rules : 0,
        .failed = failed_rules,
    };
    finished.checks = report::ValidationCheckCounts{.failed = failed_checks};
    finished.document = std::move(document);
    finished.failures = std::move(entries);
    return finished;
}

}  // namespace tessik::validation
