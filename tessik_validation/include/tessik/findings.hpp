#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>

// What every inspection hands to the rule catalogue: findings and compact lists of them. A leaf
// of the library, so that every subsystem can report without depending on the engine.
namespace tessik::findings {

// While it lives, every finding offered to a FindingList on this thread (pushed, whether the list
// keeps it or only counts it) charges `meter` fixed_ceilings::work_units_per_finding, so that a
// check that makes findings without end stops at the meter's ceiling: a validation installs its
// work meter for as long as it runs. Appending a list whose findings were offered before charges
// nothing again. Scopes nest; the latest charges until it ends, then the one it replaced again.
class ChargedFindings {
public:
    explicit ChargedFindings(pdf::ReadMeter* meter);
    ~ChargedFindings();
    ChargedFindings(const ChargedFindings&) = delete;
    ChargedFindings& operator=(const ChargedFindings&) = delete;

private:
    pdf::ReadMeter* outer_;
};

// The findings meter of this thread (ChargedFindings) as it is when this is made, for a caller
// that offers findings again and again while one scope lasts, such as the run of a content
// stream: the thread's meter is looked up once, not at every offer. Used past the scope that
// installed its meter, it would charge that meter still; made where no scope is, it charges
// nothing.
class OfferMeter {
public:
    OfferMeter();
    // Charges as one finding offered.
    void charge() const
    {
        // A refused charge exhausts the meter: every metered read then finds nothing, and the
        // validation ends with the meter's error whatever the check goes on to do.
        if (meter_ != nullptr) {
            (void)meter_->charge(fixed_ceilings::work_units_per_finding);
        }
    }

private:
    pdf::ReadMeter* meter_;
};

// One finding of an inspection. Inspections collect one list of these per check; the rule
// catalogue turns a non-empty list into one failure.
struct RuleFailure {
    std::optional<model::PdfObjectId> object_id;  // absent for direct objects and the whole document
    std::string description;  // the complete sentence: a context, then the detail

    // Equal when both ids are absent or both present and equal, and the descriptions match
    // byte for byte.
    bool operator==(const RuleFailure&) const = default;
};

// A finding that a check makes once and pushes again and again, as one per operator of a stream:
// it carries a number that no other held finding carries, by which a list that it was pushed to
// last counts it again without comparing its text. Past 2^32 - 1 of them, numbers are no longer
// given and the lists compare the text as for any finding.
class HeldFinding {
public:
    explicit HeldFinding(RuleFailure finding);
    const RuleFailure& finding() const { return finding_; }
    // This finding's number, or 0 when it has none.
    std::uint32_t serial() const { return serial_; }

private:
    RuleFailure finding_;
    std::uint32_t serial_;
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
    FindingList(const FindingList& other);
    FindingList& operator=(const FindingList& other);
    FindingList(FindingList&&) noexcept = default;
    FindingList& operator=(FindingList&&) noexcept = default;
    ~FindingList();

    // Appends `count` copies of the finding.
    void push(RuleFailure&& finding, std::size_t count = 1);
    // The same, copying the finding only when the list keeps it as a new run: a caller that
    // reports the same finding for every operator of a stream builds it once.
    void push(const RuleFailure& finding, std::size_t count = 1);
    // The same for a held finding: pushed again right after itself, it is counted by its number.
    void push(const HeldFinding& held, std::size_t count = 1);
    // One more of a held finding, charging `meter`, for a check that offers it for every operator
    // of a stream: pushed again right after itself, it is counted here, without a call.
    void push(const HeldFinding& held, const OfferMeter& meter)
    {
        meter.charge();
        if (held_ != nullptr && held.serial() != 0 && held.serial() == held_->last_held) [[likely]] {
            held_->size = checked::saturating_add(held_->size, std::size_t{1});
            held_->runs.back().count = checked::saturating_add(held_->runs.back().count, std::size_t{1});
            return;
        }
        add(held, 1);
    }
    // Appends a finding that differs from every finding pushed before (it names a position no
    // other names), made by `make` only while the list still keeps new runs: past that it is
    // counted without being written, so a check that fires once per listing of a page costs
    // nothing per listing beyond the count.
    template <typename Make>
    void push_distinct(Make&& make)
    {
        if (runs().size() < retained_runs) {
            push(make());
        } else {
            charge_offered();
            count_unkept(Unkept{.findings = 1, .onto_last = 0, .all_last = false, .all_first = false});
        }
    }
    // Appends every finding of `other`, in order.
    void append(const FindingList& other);
    // Findings a list counts without keeping them, and how they compare with its kept runs.
    struct Unkept {
        std::size_t findings = 0;   // added to size()
        std::size_t onto_last = 0;  // of them equal to the last run: added to its count
        bool all_last = true;       // every one equals the last run: the list stays complete
        bool all_first = true;      // every one equals the first: the list stays uniform
    };
    // Counts findings as push does once the list keeps no further run, for a caller that knows
    // how they compare without holding them. The list must not be empty when `onto_last` is not
    // zero.
    void count_unkept(const Unkept& unkept);
    // What this list counted without keeping it, told as it counts onto a list that its kept runs
    // were appended to.
    Unkept dropped() const;

    bool empty() const { return size() == 0; }
    // Findings pushed, dropped ones included; saturates instead of wrapping.
    std::size_t size() const { return held_ ? held_->size : 0; }
    // The first finding; the list must not be empty.
    const RuleFailure& front() const { return held_->runs.front().finding; }
    // True when every finding equals the first (an empty list too).
    bool is_uniform() const { return !held_ || held_->uniform; }
    // The kept runs in push order.
    std::span<const Run> runs() const { return held_ ? std::span<const Run>(held_->runs) : std::span<const Run>(); }
    // True when no finding was dropped, so that runs() describes the whole list.
    bool is_complete() const { return !held_ || held_->complete; }
    // The findings one by one, for tests and small lists; only the kept ones.
    std::vector<RuleFailure> expanded() const;

    bool operator==(const FindingList& other) const;

private:
    struct Held {
        std::vector<Run> runs;
        std::size_t size = 0;
        bool uniform = true;
        bool complete = true;
        // The number of the held finding that the last run holds, when it was the last one
        // pushed; 0 when any other push came after it. No part of what the list holds.
        std::uint32_t last_held = 0;
        bool operator==(const Held& other) const
        {
            return runs == other.runs && size == other.size && uniform == other.uniform &&
                   complete == other.complete;
        }
    };
    // What the list holds, made when it first counts something.
    Held& held();
    // What pushing a finding did with it.
    enum class Pushed : unsigned char { Nothing, OntoLast, NewRun, Unkept };
    // Counts the finding; NewRun when it is to be kept as a new run.
    Pushed count_finding(const RuleFailure& finding, std::size_t count);
    // None until something is counted: a content summary holds a score of lists, most of them
    // empty, and every execution recorded for replay holds a summary of its own.
    std::unique_ptr<Held> held_;
    // Charges the findings meter of the thread (ChargedFindings) for one finding offered.
    static void charge_offered();
    // Counts the finding and keeps it when it makes a new run, uncharged: for findings charged
    // when they were first offered.
    void add(const RuleFailure& finding, std::size_t count);
    // The same for a held finding, counted by its number when the last run holds it.
    void add(const HeldFinding& held, std::size_t count);

    friend class SortedFindings;
};

// Findings reported in order of object id (absent first), then description byte by byte, each
// distinct one once, whatever order they are made in. Only the `retained` smallest are held;
// every other offer is counted without being kept, so that a check that fires for every use of
// a shared object holds a bounded number. Up to `retained` distinct findings the count is exact;
// past it, a finding that is not held counts once for every time it is offered.
class SortedFindings {
public:
    static constexpr std::size_t retained = FindingList::retained_runs;

    // Holds the finding unless it repeats a held one or `retained` smaller ones are held; charges
    // the thread's findings meter as an offer to a FindingList does.
    void offer(RuleFailure&& finding);
    // Adds what `other` holds and counts, charging nothing again.
    void merge(SortedFindings&& other);
    // The held findings in order, then the count of the rest, as the rules read them; charges
    // nothing again.
    FindingList take() &&;

    // By object id (absent first), then description byte by byte.
    struct Order {
        bool operator()(const RuleFailure& left, const RuleFailure& right) const;
    };

    // The held findings in order.
    const std::set<RuleFailure, Order>& held() const { return held_; }
    // Offers counted without being held.
    std::size_t unkept() const { return unkept_; }

private:
    void keep(RuleFailure&& finding);

    std::set<RuleFailure, Order> held_;
    std::size_t unkept_ = 0;
};

}  // namespace tessik::findings

// The report and the inspections that feed it name them as report:: and tessik:: too.
namespace tessik::report {
using findings::FindingList;
using findings::RuleFailure;
}  // namespace tessik::report

namespace tessik {
using findings::RuleFailure;
}  // namespace tessik
