#include <tessik/findings.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/document.hpp>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

namespace tessik::findings {

using checked::saturating_add;

namespace {

// The meter that findings offered on this thread charge (ChargedFindings).
thread_local pdf::ReadMeter* findings_meter = nullptr;

}  // namespace

ChargedFindings::ChargedFindings(pdf::ReadMeter* meter) : outer_(findings_meter) { findings_meter = meter; }

ChargedFindings::~ChargedFindings() { findings_meter = outer_; }

OfferMeter::OfferMeter() : meter_(findings_meter) {}

void FindingList::charge_offered() { OfferMeter().charge(); }

FindingList::FindingList(std::span<const RuleFailure> findings)
{
    for (const RuleFailure& finding : findings) {
        push(finding);
    }
}

FindingList::FindingList(const FindingList& other)
    : held_(other.held_ ? std::make_unique<Held>(*other.held_) : nullptr)
{
}

FindingList& FindingList::operator=(const FindingList& other)
{
    if (this != &other) {
        held_ = other.held_ ? std::make_unique<Held>(*other.held_) : nullptr;
    }
    return *this;
}

FindingList::~FindingList() = default;

bool FindingList::operator==(const FindingList& other) const
{
    static const Held nothing;
    return (held_ ? *held_ : nothing) == (other.held_ ? *other.held_ : nothing);
}

FindingList::Held& FindingList::held()
{
    if (!held_) {
        held_ = std::make_unique<Held>();
    }
    return *held_;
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
    Held& list = held();
    list.last_held = 0;
    list.size = saturating_add(list.size, count);
    std::vector<Run>& runs = list.runs;
    if (runs.empty()) {
        return Pushed::NewRun;
    }
    const bool same_as_last = runs.back().finding == finding;
    // With one run the last finding is the first: a finding repeated for every operator of a
    // stream is compared once.
    list.uniform = list.uniform && (runs.size() == 1 ? same_as_last : runs.front().finding == finding);
    if (same_as_last) {
        runs.back().count = saturating_add(runs.back().count, count);
        return Pushed::OntoLast;
    }
    if (runs.size() >= retained_runs) {
        list.complete = false;
        return Pushed::Unkept;
    }
    return Pushed::NewRun;
}

void FindingList::push(RuleFailure&& finding, std::size_t count)
{
    charge_offered();
    if (count_finding(finding, count) == Pushed::NewRun) {
        held_->runs.push_back(Run{std::move(finding), count});
    }
}

void FindingList::push(const RuleFailure& finding, std::size_t count)
{
    charge_offered();
    add(finding, count);
}

void FindingList::add(const RuleFailure& finding, std::size_t count)
{
    if (count_finding(finding, count) == Pushed::NewRun) {
        held_->runs.push_back(Run{finding, count});
    }
}

void FindingList::push(const HeldFinding& held, std::size_t count)
{
    charge_offered();
    add(held, count);
}

void FindingList::add(const HeldFinding& held, std::size_t count)
{
    // The last run holds this finding and nothing was pushed since: the comparison is known. With
    // several runs the list is no longer uniform, as the first push of this finding found.
    if (count > 0 && held.serial() != 0 && held_ && held.serial() == held_->last_held) {
        held_->size = saturating_add(held_->size, count);
        held_->runs.back().count = saturating_add(held_->runs.back().count, count);
        return;
    }
    const Pushed pushed = count_finding(held.finding(), count);
    if (pushed == Pushed::NewRun) {
        held_->runs.push_back(Run{held.finding(), count});
    }
    if (pushed == Pushed::NewRun || pushed == Pushed::OntoLast) {
        held_->last_held = held.serial();
    }
}

void FindingList::append(const FindingList& other)
{
    for (const Run& run : other.runs()) {
        add(run.finding, run.count);
    }
    count_unkept(other.dropped());
}

void FindingList::count_unkept(const Unkept& unkept)
{
    if (unkept.findings == 0 && unkept.all_last && unkept.all_first) {
        return;  // counts nothing, and keeps the list as it is
    }
    Held& list = held();
    list.last_held = 0;
    list.size = saturating_add(list.size, unkept.findings);
    if (unkept.onto_last > 0) {
        list.runs.back().count = saturating_add(list.runs.back().count, unkept.onto_last);
    }
    list.complete = list.complete && unkept.all_last;
    list.uniform = list.uniform && unkept.all_first;
}

FindingList::Unkept FindingList::dropped() const
{
    // What was dropped still counts, and is not known to equal anything. The kept runs were
    // compared with the first finding as they were pushed; the dropped ones equal it only when
    // this list is uniform.
    Unkept dropped{.findings = 0, .onto_last = 0, .all_last = is_complete(), .all_first = is_uniform()};
    if (!is_complete()) {
        std::size_t kept = 0;
        for (const Run& run : runs()) {
            kept = saturating_add(kept, run.count);
        }
        dropped.findings = size() - kept;
    }
    return dropped;
}

std::vector<RuleFailure> FindingList::expanded() const
{
    std::vector<RuleFailure> findings;
    for (const Run& run : runs()) {
        findings.insert(findings.end(), run.count, run.finding);
    }
    return findings;
}

bool SortedFindings::Order::operator()(const RuleFailure& left, const RuleFailure& right) const
{
    return std::tie(left.object_id, left.description) < std::tie(right.object_id, right.description);
}

void SortedFindings::offer(RuleFailure&& finding)
{
    FindingList::charge_offered();
    keep(std::move(finding));
}

void SortedFindings::keep(RuleFailure&& finding)
{
    if (held_.size() < retained) {
        held_.insert(std::move(finding));
        return;
    }
    const RuleFailure& largest = *held_.rbegin();
    if (!Order{}(finding, largest)) {
        if (!(finding == largest)) {
            unkept_ = saturating_add(unkept_, std::size_t{1});
        }
        return;
    }
    if (held_.insert(std::move(finding)).second) {
        // The largest gives way to the smaller finding and is counted instead.
        held_.erase(std::prev(held_.end()));
        unkept_ = saturating_add(unkept_, std::size_t{1});
    }
}

void SortedFindings::merge(SortedFindings&& other)
{
    while (!other.held_.empty()) {
        keep(std::move(other.held_.extract(other.held_.begin()).value()));
    }
    unkept_ = saturating_add(unkept_, other.unkept_);
    other.unkept_ = 0;
}

FindingList SortedFindings::take() &&
{
    FindingList list;
    for (const RuleFailure& finding : held_) {
        list.add(finding, 1);
    }
    if (unkept_ > 0) {
        list.count_unkept(FindingList::Unkept{.findings = unkept_, .onto_last = 0, .all_last = false, .all_first = false});
    }
    held_.clear();
    unkept_ = 0;
    return list;
}

}  // namespace tessik::findings
