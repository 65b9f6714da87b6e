#include <tessik/findings.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/document.hpp>

namespace tessik::findings {

using checked::saturating_add;

namespace {

// The meter that findings offered on this thread charge (ChargedFindings).
thread_local pdf::ReadMeter* findings_meter = nullptr;

}  // namespace

ChargedFindings::ChargedFindings(pdf::ReadMeter* meter) : outer_(findings_meter) { findings_meter = meter; }

ChargedFindings::~ChargedFindings() { findings_meter = outer_; }

void FindingList::charge_offered()
{
    // A refused charge exhausts the meter: every metered read then finds nothing, and the
    // validation ends with the meter's error whatever the check goes on to do.
    if (findings_meter != nullptr) {
        (void)findings_meter->charge(fixed_ceilings::work_units_per_finding);
    }
}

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
    charge_offered();
    if (counts_as_new_run(finding, count)) {
        runs_.push_back(Run{std::move(finding), count});
    }
}

void FindingList::push(const RuleFailure& finding, std::size_t count)
{
    charge_offered();
    add(finding, count);
}

void FindingList::add(const RuleFailure& finding, std::size_t count)
{
    if (counts_as_new_run(finding, count)) {
        runs_.push_back(Run{finding, count});
    }
}

void FindingList::append(const FindingList& other)
{
    for (const Run& run : other.runs_) {
        add(run.finding, run.count);
    }
    count_unkept(other.dropped());
}

void FindingList::count_unkept(const Unkept& unkept)
{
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
