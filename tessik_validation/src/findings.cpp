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

// Inlined into both pushes: a check that fires for every operator pushes once per operator.
[[gnu::always_inline]] inline bool FindingList::counts_as_new_run(const RuleFailure& finding, std::size_t count)
{
    if (count == 0) {
        return false;
    }
    Held& list = held();
    list.size = saturating_add(list.size, count);
    std::vector<Run>& runs = list.runs;
    if (runs.empty()) {
        return true;
    }
    const bool same_as_last = runs.back().finding == finding;
    // With one run the last finding is the first: a finding repeated for every operator of a
    // stream is compared once.
    list.uniform = list.uniform && (runs.size() == 1 ? same_as_last : runs.front().finding == finding);
    if (same_as_last) {
        runs.back().count = saturating_add(runs.back().count, count);
        return false;
    }
    if (runs.size() >= retained_runs) {
        list.complete = false;
        return false;
    }
    return true;
}

void FindingList::push(RuleFailure&& finding, std::size_t count)
{
    if (counts_as_new_run(finding, count)) {
        held_->runs.push_back(Run{std::move(finding), count});
    }
}

void FindingList::push(const RuleFailure& finding, std::size_t count)
{
    if (counts_as_new_run(finding, count)) {
        held_->runs.push_back(Run{finding, count});
    }
}

void FindingList::append(const FindingList& other)
{
    for (const Run& run : other.runs()) {
        push(run.finding, run.count);
    }
    count_unkept(other.dropped());
}

void FindingList::count_unkept(const Unkept& unkept)
{
    if (unkept.findings == 0 && unkept.all_last && unkept.all_first) {
        return;  // counts nothing, and keeps the list as it is
    }
    Held& list = held();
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

}  // namespace tessik::findings
