#include <tessik/findings.hpp>

#include <tessik/checked_arithmetic.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>

namespace tessik::findings {

using checked::saturating_add;

FindingList::FindingList(std::span<const RuleFailure> findings)
{
    for (const RuleFailure& finding : findings) {
        push(finding);
    }
}

namespace {

// Numbers of held findings, from 1: 0 is none. Taken once per held finding, not per push.
std::atomic<std::uint64_t> held_findings_made{0};

}  // namespace

HeldFinding::HeldFinding(RuleFailure finding) : finding_(std::move(finding))
{
    const std::uint64_t made = held_findings_made.fetch_add(1, std::memory_order_relaxed) + 1;
    serial_ = made <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(made) : 0;
}

// Inlined into every push: a check that fires for every operator pushes once per operator.
[[gnu::always_inline]] inline FindingList::Pushed FindingList::count_finding(const RuleFailure& finding,
                                                                             std::size_t count)
{
    if (count == 0) {
        return Pushed::Nothing;
    }
    last_held_ = 0;
    size_ = saturating_add(size_, count);
    if (runs_.empty()) {
        return Pushed::NewRun;
    }
    const bool same_as_last = runs_.back().finding == finding;
    // With one run the last finding is the first: a finding repeated for every operator of a
    // stream is compared once.
    uniform_ = uniform_ && (runs_.size() == 1 ? same_as_last : runs_.front().finding == finding);
    if (same_as_last) {
        runs_.back().count = saturating_add(runs_.back().count, count);
        return Pushed::OntoLast;
    }
    if (runs_.size() >= retained_runs) {
        complete_ = false;
        return Pushed::Unkept;
    }
    return Pushed::NewRun;
}

void FindingList::push(RuleFailure&& finding, std::size_t count)
{
    if (count_finding(finding, count) == Pushed::NewRun) {
        runs_.push_back(Run{std::move(finding), count});
    }
}

void FindingList::push(const RuleFailure& finding, std::size_t count)
{
    if (count_finding(finding, count) == Pushed::NewRun) {
        runs_.push_back(Run{finding, count});
    }
}

void FindingList::push(const HeldFinding& held, std::size_t count)
{
    // The last run holds this finding and nothing was pushed since: the comparison is known. With
    // several runs the list is no longer uniform, as the first push of this finding found.
    if (count > 0 && held.serial() != 0 && held.serial() == last_held_) {
        size_ = saturating_add(size_, count);
        runs_.back().count = saturating_add(runs_.back().count, count);
        return;
    }
    const Pushed pushed = count_finding(held.finding(), count);
    if (pushed == Pushed::NewRun) {
        runs_.push_back(Run{held.finding(), count});
    }
    if (pushed == Pushed::NewRun || pushed == Pushed::OntoLast) {
        last_held_ = held.serial();
    }
}

void FindingList::append(const FindingList& other)
{
    for (const Run& run : other.runs_) {
        push(run.finding, run.count);
    }
    count_unkept(other.dropped());
}

void FindingList::count_unkept(const Unkept& unkept)
{
    last_held_ = 0;
    size_ = saturating_add(size_, unkept.findings);
    if (unkept.onto_last > 0) {
        runs_.back().count = saturating_add(runs_.back().count, unkept.onto_last);
    }
    complete_ = complete_ && unkept.all_last;
    uniform_ = uniform_ && unkept.all_first;
}

FindingList::Unkept FindingList::dropped() const
{
    // What was dropped still counts, and is not known to equal anything. The kept runs were
    // compared with the first finding as they were pushed; the dropped ones equal it only when
    // this list is uniform.
    Unkept dropped{.findings = 0, .onto_last = 0, .all_last = complete_, .all_first = uniform_};
    if (!complete_) {
        std::size_t kept = 0;
        for (const Run& run : runs_) {
            kept = saturating_add(kept, run.count);
        }
        dropped.findings = size_ - kept;
    }
    return dropped;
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
