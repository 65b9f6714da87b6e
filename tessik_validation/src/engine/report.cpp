#include <tessik/engine/report.hpp>

#include <tessik/checked_arithmetic.hpp>

#include <fmt/format.h>

#include <iterator>
#include <utility>

namespace tessik::report {
namespace {

using checked::saturating_add;

void append_failure_line(std::string& out, const ValidationFailure& failure)
{
    fmt::format_to(std::back_inserter(out), "[{}] {}: {}", failure.rule_id, category_word(failure.category),
                   failure.message);
    if (failure.object_id) {
        fmt::format_to(std::back_inserter(out), " (object {} {})", failure.object_id->object_number,
                       failure.object_id->generation);
    }
}

}  // namespace

FindingList::FindingList(std::span<const RuleFailure> findings)
{
    for (const RuleFailure& finding : findings) {
        push(finding);
    }
}

// Inlined into both pushes: a check that fires for every operator pushes once per operator.
[[gnu::always_inline]] inline bool FindingList::counts_as_new_run(const RuleFailure& finding, std::size_t count)
{
    if (count == 0) {
        return false;
    }
    size_ = saturating_add(size_, count);
    if (runs_.empty()) {
        return true;
    }
    const bool same_as_last = runs_.back().finding == finding;
    // With one run the last finding is the first: a finding repeated for every operator of a
    // stream is compared once.
    uniform_ = uniform_ && (runs_.size() == 1 ? same_as_last : runs_.front().finding == finding);
    if (same_as_last) {
        runs_.back().count = saturating_add(runs_.back().count, count);
        return false;
    }
    if (runs_.size() >= retained_runs) {
        complete_ = false;
        return false;
    }
    return true;
}

void FindingList::push(RuleFailure&& finding, std::size_t count)
{
    if (counts_as_new_run(finding, count)) {
        runs_.push_back(Run{std::move(finding), count});
    }
}

void FindingList::push(const RuleFailure& finding, std::size_t count)
{
    if (counts_as_new_run(finding, count)) {
        runs_.push_back(Run{finding, count});
    }
}

void FindingList::append(const FindingList& other)
{
    for (const Run& run : other.runs_) {
        push(run.finding, run.count);
    }
    count_dropped_of(other);
}

void FindingList::append_rewritten(const FindingList& other,
                                   const std::function<RuleFailure(const RuleFailure&)>& rewrite)
{
    for (const Run& run : other.runs_) {
        push(rewrite(run.finding), run.count);
    }
    count_dropped_of(other);
}

void FindingList::count_dropped_of(const FindingList& other)
{
    if (!other.complete_) {
        // What `other` dropped still counts, and is not known to equal anything.
        std::size_t kept = 0;
        for (const Run& run : other.runs_) {
            kept = saturating_add(kept, run.count);
        }
        size_ = saturating_add(size_, other.size_ - kept);
        complete_ = false;
    }
    // The kept runs were compared with the first finding as they were pushed; the dropped ones
    // equal it only when `other` was uniform.
    uniform_ = uniform_ && other.uniform_;
}

std::vector<RuleFailure> FindingList::expanded() const
{
    std::vector<RuleFailure> findings;
    for (const Run& run : runs_) {
        findings.insert(findings.end(), run.count, run.finding);
    }
    return findings;
}

std::string_view category_word(FailureCategory category)
{
    return category == FailureCategory::Metadata ? "Metadata" : "Conformance";
}

std::string_view category_value(FailureCategory category)
{
    return category == FailureCategory::Metadata ? "metadata" : "conformance";
}

std::string failure_line(const ValidationFailure& failure)
{
    std::string line;
    append_failure_line(line, failure);
    return line;
}

ValidationReport ValidationReport::with_source(std::filesystem::path path) &&
{
    source = std::move(path);
    return std::move(*this);
}

std::string text_report(const ValidationReport& report)
{
    std::string text;
    auto out = std::back_inserter(text);
    fmt::format_to(out, "{} validation\n", report.profile == ValidationProfile::PdfUa1 ? "PDF/UA" : "PDF/A");
    fmt::format_to(out, "Profile: {}\n", display_name(report.profile));
    fmt::format_to(out, "Result: {}\n", report.is_compliant ? "no failures in implemented checks" : "failed");
    fmt::format_to(out, "Rules: {} passed, {} failed, {} total\n", report.rules.passed, report.rules.failed,
                   report.rules.total);
    fmt::format_to(out, "Checks: {} failed\n", report.checks.failed);
    fmt::format_to(out, "Document: PDF {}, {} page(s), {} object(s)\n", report.document.version,
                   report.document.page_count, report.document.object_count);
    for (const ValidationFailure& failure : report.failures) {
        append_failure_line(text, failure);
        text += '\n';
    }
    return text;
}

}  // namespace tessik::report
