#include <tessik/finding_replay.hpp>

#include <tessik/checked_arithmetic.hpp>

#include <array>
#include <charconv>
#include <limits>

namespace tessik::finding_replay {

using checked::saturating_add;

// The parentheses keep one level's stand-in from being part of another's. Written without a
// format call: the replayer asks for one on every execution it may replay.
std::string stand_in_context(std::size_t level)
{
    std::array<char, 4 + std::numeric_limits<std::size_t>::digits10 + 1> written{'\xFF', '('};
    // Digits start after the two opening bytes and stop two short of the end, which leaves room
    // for the closing pair.
    const auto [end, error] = std::to_chars(written.data() + 2, written.data() + written.size() - 2, level);
    (void)error;  // the array holds every value's digits
    char* last = end;
    *last++ = ')';
    *last++ = '\xFF';
    return std::string(written.data(), last);
}

std::string ContextRewrite::text(std::string_view recorded) const
{
    std::string written;
    write(recorded, written);
    return written;
}

// Replaces what written held, so one string can serve many calls. recorded must not view that same
// string, since it is cleared before recorded is read.
void ContextRewrite::write(std::string_view recorded, std::string& written) const
{
    written.clear();
    std::size_t start = 0;
    for (std::size_t found = recorded.find(stand_in_); found != std::string_view::npos;
         found = recorded.find(stand_in_, start)) {
        written.append(recorded.substr(start, found - start));
        written.append(context_text_);
        start = found + stand_in_.size();
    }
    written.append(recorded.substr(start));
}

bool ContextRewrite::writes(std::string_view recorded, std::string_view written) const
{
    std::size_t start = 0;
    for (std::size_t found = recorded.find(stand_in_); found != std::string_view::npos;
         found = recorded.find(stand_in_, start)) {
        const std::string_view piece = recorded.substr(start, found - start);
        // The first test also ensures that written is at least as long as piece; substr would
        // throw if it started past the end.
        if (!written.starts_with(piece) || !written.substr(piece.size()).starts_with(context_text_)) {
            return false;
        }
        written.remove_prefix(piece.size() + context_text_.size());
        start = found + stand_in_.size();
    }
    // Equality, not a prefix test, so text left over after the tail makes the answer false.
    return written == recorded.substr(start);
}

RuleFailure ContextRewrite::finding(const RuleFailure& recorded) const
{
    return finding(recorded.object_id, recorded.description);
}

RuleFailure ContextRewrite::finding(const std::optional<model::PdfObjectId>& object_id,
                                    std::string_view description) const
{
    return RuleFailure{object_id, text(description)};
}

bool ContextRewrite::rewrites_to(const RuleFailure& recorded, const RuleFailure& written) const
{
    return rewrites_to(recorded.object_id, recorded.description, written);
}

bool ContextRewrite::rewrites_to(const std::optional<model::PdfObjectId>& object_id, std::string_view description,
                                 const RuleFailure& written) const
{
    // The ids are compared first, which spares the text comparison when they differ.
    return object_id == written.object_id && writes(description, written.description);
}

RecordedFindings::RecordedFindings(const FindingList& list) : dropped(list.dropped())
{
    runs.reserve(list.runs().size());
    for (const FindingList::Run& run : list.runs()) {
        // The text is copied once into shared storage, so copies of a Run share it instead of
        // duplicating it.
        runs.push_back(Run{run.finding.object_id, std::make_shared<const std::string>(run.finding.description),
                           run.count});
    }
}

namespace {

// A run of recorded findings, however its list holds it.
struct RunView {
    // Borrows the id and the text from the run it was made from, so it must not outlive that run
    // or a change to its list.
    const std::optional<model::PdfObjectId>& object_id;
    std::string_view description;
    std::size_t count;
};

RunView view(const FindingList::Run& run) { return {run.finding.object_id, run.finding.description, run.count}; }
RunView view(const RecordedFindings::Run& run) { return {run.object_id, *run.description, run.count}; }

template <typename Runs>
void append_runs(FindingList& into, const Runs& recorded, const AppendedAgain& dropped, const ContextRewrite& rewrite)
{
    for (const auto& held : recorded) {
        const RunView run = view(held);
        // A new description is built only while the list can still keep a run. Runs with a count
        // of zero are left to push even on a full list, so the comparisons below deal with real
        // findings only.
        if (into.runs().size() < FindingList::retained_runs || run.count == 0) {
            into.push(rewrite.finding(run.object_id, run.description), run.count);
            continue;
        }
        // What push does once no new run is kept, comparing instead of writing. With one run the
        // last is the first; a list no longer uniform needs no comparison with its first.
        const auto runs = into.runs();
        const bool same_as_last = rewrite.rewrites_to(run.object_id, run.description, runs.back().finding);
        const bool same_as_first =
            !into.is_uniform() ||
            (runs.size() == 1 ? same_as_last
                              : rewrite.rewrites_to(run.object_id, run.description, runs.front().finding));
        // A run of 5 that matches the last kept run but not the first adds 5 to findings and 5 to
        // onto_last, with all_last true and all_first false.
        into.count_unkept({.findings = run.count,
                           .onto_last = same_as_last ? run.count : 0,
                           .all_last = same_as_last,
                           .all_first = same_as_first});
    }
    // Findings that the recorded list had itself dropped have no text left to rewrite, so they are
    // carried over as counts and flags, after the runs.
    into.count_unkept(dropped);
}

}  // namespace

void append_rewritten(FindingList& into, const FindingList& recorded, const ContextRewrite& rewrite)
{
    append_runs(into, recorded.runs(), recorded.dropped(), rewrite);
}

void append_rewritten(FindingList& into, const RecordedFindings& recorded, const ContextRewrite& rewrite)
{
    append_runs(into, recorded.runs, recorded.dropped, rewrite);
}

// Gives no answer while the list has room, because a replay could then add runs and change what
// the next one is compared with. On a full list the first and last findings stay put, so each
// replay of the same record adds the same amounts.
std::optional<AppendedAgain> appended_again(const FindingList& into, const RecordedFindings& recorded,
                                            const ContextRewrite& rewrite)
{
    const auto runs = into.runs();
    if (runs.size() < FindingList::retained_runs) {
        return std::nullopt;
    }
    // What append_rewritten adds once no new run is kept.
    AppendedAgain appended;
    for (const RecordedFindings::Run& run : recorded.runs) {
        appended.findings = saturating_add(appended.findings, run.count);
        // An empty run must not clear the flags, as it contributes no finding that could differ.
        if (run.count == 0) {
            continue;
        }
        if (rewrite.rewrites_to(run.object_id, *run.description, runs.back().finding)) {
            appended.onto_last = saturating_add(appended.onto_last, run.count);
        } else {
            appended.all_last = false;
        }
        // Once false, all_first stays false, and the && then skips the comparison for the
        // remaining runs.
        appended.all_first =
            appended.all_first && rewrite.rewrites_to(run.object_id, *run.description, runs.front().finding);
    }
    const AppendedAgain& dropped = recorded.dropped;
    appended.findings = saturating_add(appended.findings, dropped.findings);
    appended.all_last = appended.all_last && dropped.all_last;
    appended.all_first = appended.all_first && dropped.all_first;
    return appended;
}

// The amounts must come from appended_again for this same list and context. With 3 findings, 2 of
// them onto the last run, 4 times adds 12 and 8; a product too large for the type stays at its
// maximum instead of wrapping round.
void append_again(FindingList& into, const AppendedAgain& appended, std::size_t times)
{
    // Zero replays must leave the list alone, and the flags passed below would still describe
    // findings that were not added.
    if (times == 0) {
        return;
    }
    into.count_unkept({.findings = checked::saturating_multiply(appended.findings, times),
                       .onto_last = checked::saturating_multiply(appended.onto_last, times),
                       .all_last = appended.all_last,
                       .all_first = appended.all_first});
}

}  // namespace tessik::finding_replay
