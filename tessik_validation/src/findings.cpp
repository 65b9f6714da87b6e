#include <tessik/findings.hpp>

#include <tessik/checked_arithmetic.hpp>

namespace tessik::findings {

using checked::saturating_add;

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
                                   const std::function<RuleFailure(const RuleFailure&)>& rewrite,
                                   const std::function<bool(const RuleFailure&, const RuleFailure&)>& rewrites_to)
{
    for (const Run& run : other.runs_) {
        if (runs_.size() < retained_runs || run.count == 0) {
            push(rewrite(run.finding), run.count);
            continue;
        }
        // What push does once no new run is kept, comparing instead of writing.
        size_ = saturating_add(size_, run.count);
        const bool same_as_last = rewrites_to(run.finding, runs_.back().finding);
        uniform_ = uniform_ && (runs_.size() == 1 ? same_as_last : rewrites_to(run.finding, runs_.front().finding));
        if (same_as_last) {
            runs_.back().count = saturating_add(runs_.back().count, run.count);
        } else {
            complete_ = false;
        }
    }
    count_dropped_of(other);
}

std::optional<FindingList::AppendedAgain> FindingList::appended_again(
    const FindingList& other, const std::function<bool(const RuleFailure&, const RuleFailure&)>& rewrites_to) const
{
    if (runs_.size() < retained_runs) {
        return std::nullopt;
    }
    // What append_rewritten does once no new run is kept, and count_dropped_of after it.
    AppendedAgain appended;
    for (const Run& run : other.runs_) {
        appended.findings = saturating_add(appended.findings, run.count);
        if (run.count == 0) {
            continue;
        }
        if (rewrites_to(run.finding, runs_.back().finding)) {
            appended.onto_last = saturating_add(appended.onto_last, run.count);
        } else {
            appended.all_last = false;
        }
        appended.all_first = appended.all_first && rewrites_to(run.finding, runs_.front().finding);
    }
    if (!other.complete_) {
        appended.findings = saturating_add(appended.findings, other.size_ - appended.findings);
        appended.all_last = false;
    }
    appended.all_first = appended.all_first && other.uniform_;
    return appended;
}

void FindingList::append_again(const AppendedAgain& appended, std::size_t times)
{
    if (times == 0) {
        return;
    }
    size_ = saturating_add(size_, checked::saturating_multiply(appended.findings, times));
    runs_.back().count = saturating_add(runs_.back().count, checked::saturating_multiply(appended.onto_last, times));
    complete_ = complete_ && appended.all_last;
    uniform_ = uniform_ && appended.all_first;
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

}  // namespace tessik::findings
