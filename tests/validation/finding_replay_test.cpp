#include <tessik/finding_replay.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::finding_replay {
namespace {

RuleFailure finding(std::optional<PdfObjectId> id, std::string description)
{
    return RuleFailure{id, std::move(description)};
}

const std::string stand_in = stand_in_context(1);

// Texts written with the stand-in of level 1 and the repeat's context "page 12": what they are
// written as, and near misses that writes() must not take for them.
TEST(FindingReplayTest, ContextRewriteReplacesEveryStandInAndNothingElse)
{
    const ContextRewrite rewrite(stand_in, "page 12");
    struct Case {
        std::string recorded;
        std::string written;
        std::vector<std::string> not_written;
    };
    const std::vector<Case> cases{
        {"no context at all", "no context at all", {"no context at all ", "", "page 12"}},
        {stand_in, "page 12", {"page 1", "page 120", "", stand_in}},
        {stand_in + "/XObject /Fm0 contains a long string", "page 12/XObject /Fm0 contains a long string",
         {"page 13/XObject /Fm0 contains a long string", "page 12/XObject /Fm0 contains a long strin",
          "page 12/XObject /Fm0 contains a long strings"}},
        {"annotation 3 on " + stand_in, "annotation 3 on page 12",
         {"annotation 3 on page 1", "annotation 3 on page 123", "annotation 4 on page 12"}},
        {stand_in + " and " + stand_in, "page 12 and page 12", {"page 12 and " + stand_in, "page 12 and page 1"}},
        // The stand-ins of other levels are other texts: one recording's is not replaced by another's
        // repeat, not even where its level begins with the same digit.
        {stand_in_context(10) + " " + stand_in_context(0), stand_in_context(10) + " " + stand_in_context(0),
         {"page 12 page 12", "page 120 " + stand_in_context(0)}},
    };
    // Written into one buffer in turn, as a caller reusing its storage does: nothing of the text
    // before may remain.
    std::string reused = "left from an earlier text " + stand_in;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        EXPECT_EQ(rewrite.applies_to(c.recorded), c.recorded != c.written);
        EXPECT_EQ(rewrite.text(c.recorded), c.written);
        rewrite.write(c.recorded, reused);
        EXPECT_EQ(reused, c.written);
        EXPECT_TRUE(rewrite.writes(c.recorded, c.written));
        for (const std::string& other : c.not_written) {
            EXPECT_FALSE(rewrite.writes(c.recorded, other)) << other;
        }
        const RuleFailure recorded = finding(PdfObjectId{4, 0}, c.recorded);
        EXPECT_EQ(rewrite.finding(recorded), finding(PdfObjectId{4, 0}, c.written));
        EXPECT_TRUE(rewrite.rewrites_to(recorded, finding(PdfObjectId{4, 0}, c.written)));
        EXPECT_FALSE(rewrite.rewrites_to(recorded, finding(PdfObjectId{5, 0}, c.written)));
        EXPECT_FALSE(rewrite.rewrites_to(recorded, finding(std::nullopt, c.written)));
    }
}

// Appending a recorded list rewritten is pushing each of its findings rewritten, in order: while
// the list keeps runs, as it stops keeping them in the middle of the append, and once it keeps
// none, where findings are compared instead of written.
TEST(FindingReplayTest, AppendingRewrittenIsPushingEachFindingRewritten)
{
    const ContextRewrite rewrite(stand_in, "page 7");
    const auto numbered = [](std::string_view context, std::size_t number) {
        return finding(PdfObjectId{3, 0}, fmt::format("{} contains integer value {}", context, number));
    };
    // The same findings written with the stand-in and with the repeat's context.
    const auto recorded_as = [&](std::string_view context) {
        std::vector<RuleFailure> findings;
        for (const std::size_t number : {1, 1, 2, 1, 3, 3}) {
            findings.push_back(numbered(context, number));
        }
        findings.push_back(finding(std::nullopt, "the document names no page"));
        return findings;
    };
    const FindingList recorded(recorded_as(stand_in));
    const std::vector<RuleFailure> written = recorded_as("page 7");

    // Lists the recorded one is appended to: empty, ending in what it starts with, one short of
    // keeping no further run, keeping none and ending in what it starts with, keeping none and
    // ending elsewhere, and uniform with one run that equals what it starts with.
    const auto filled = [&](std::size_t runs, const RuleFailure& last) {
        FindingList list;
        for (std::size_t number = 100; list.runs().size() + 1 < runs; ++number) {
            list.push(numbered("page 2", number));
        }
        list.push(last);
        return list;
    };
    const std::vector<std::pair<std::string_view, FindingList>> targets{
        {"empty", FindingList{}},
        {"ending in the first finding", FindingList{numbered("page 1", 9), written.front()}},
        {"one run short of full", filled(FindingList::retained_runs - 1, numbered("page 1", 9))},
        {"full, ending in the first finding", filled(FindingList::retained_runs, written.front())},
        {"full, ending elsewhere", filled(FindingList::retained_runs, numbered("page 1", 9))},
        {"one run of the first finding", FindingList{written.front(), written.front()}},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        FindingList appended = target;
        append_rewritten(appended, recorded, rewrite);
        FindingList pushed = target;
        for (const RuleFailure& entry : written) {
            pushed.push(entry);
        }
        EXPECT_EQ(appended, pushed);
        // The list as a recording keeps it appends the same.
        FindingList appended_as_kept = target;
        append_rewritten(appended_as_kept, RecordedFindings(recorded), rewrite);
        EXPECT_EQ(appended_as_kept, pushed);
    }
}

// A recorded list that dropped findings hands on what it dropped, as appending it does.
TEST(FindingReplayTest, AppendingRewrittenCountsWhatTheRecordedListDropped)
{
    const ContextRewrite unused(stand_in, "page 7");
    FindingList dropping;
    for (std::size_t number = 0; number < FindingList::retained_runs + 5; ++number) {
        dropping.push(finding(PdfObjectId{3, 0}, fmt::format("finding {}", number)));
    }
    ASSERT_FALSE(dropping.is_complete());
    const std::vector<std::pair<std::string_view, FindingList>> targets{
        {"empty", FindingList{}},
        {"holding another finding", FindingList{finding(std::nullopt, "another")}},
        {"full", dropping},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        FindingList rewritten = target;
        append_rewritten(rewritten, dropping, unused);
        FindingList appended = target;
        appended.append(dropping);
        EXPECT_EQ(rewritten, appended);
        FindingList rewritten_as_kept = target;
        append_rewritten(rewritten_as_kept, RecordedFindings(dropping), unused);
        EXPECT_EQ(rewritten_as_kept, appended);
        EXPECT_EQ(rewritten.size(), target.size() + dropping.size());
        EXPECT_FALSE(rewritten.is_complete());
        EXPECT_FALSE(rewritten.is_uniform());
    }
}

// Once a list keeps no further run, appending one list again adds the same each time, whatever
// was pushed between: what appending it once more adds, counted any number of times, is what
// appending it that many times does.
TEST(FindingReplayTest, AppendingAgainToAFullListCountsLikeAppending)
{
    const auto numbered = [](std::size_t number) {
        return finding(PdfObjectId{3, 0}, "page 1 contains integer value " + std::to_string(number));
    };
    FindingList full;
    for (std::size_t number = 0; number < FindingList::retained_runs; ++number) {
        full.push(numbered(number));
    }
    const RuleFailure first = numbered(0);
    const RuleFailure last = numbered(FindingList::retained_runs - 1);
    const RuleFailure other = numbered(FindingList::retained_runs + 7);
    FindingList incomplete = full;
    incomplete.push(other, 3);
    // The findings hold no stand-in: they are appended as they are.
    const ContextRewrite identity(stand_in, "page 1");

    const std::vector<std::pair<std::string_view, FindingList>> appended_lists{
        {"empty", FindingList{}},
        {"the last finding", FindingList{last, last}},
        {"the first finding", FindingList{first}},
        {"another finding", FindingList{other}},
        {"the last, another, the last", FindingList{last, other, last}},
        {"a list that dropped findings", incomplete},
    };
    for (const auto& [name, appended] : appended_lists) {
        SCOPED_TRACE(name);
        for (const std::size_t times : {1, 2, 5}) {
            // Appended one by one, with another push after the first append.
            FindingList one_by_one = full;
            append_rewritten(one_by_one, appended, identity);
            one_by_one.push(last);
            for (std::size_t count = 0; count < times; ++count) {
                append_rewritten(one_by_one, appended, identity);
            }
            FindingList counted = full;
            append_rewritten(counted, appended, identity);
            const auto again = appended_again(counted, RecordedFindings(appended), identity);
            ASSERT_TRUE(again.has_value());
            counted.push(last);
            append_again(counted, *again, times);
            EXPECT_EQ(counted, one_by_one) << times << " times";
        }
    }
    // While the list still keeps runs, appending again may keep new ones: nothing to count.
    const FindingList keeping{first, other};
    EXPECT_FALSE(appended_again(keeping, RecordedFindings(FindingList{last}), identity).has_value());
    // Counts saturate as repeated appends would.
    FindingList saturated = full;
    const RecordedFindings last_kept(FindingList{last});
    append_again(saturated, *appended_again(full, last_kept, identity), static_cast<std::size_t>(-1) / 2);
    append_again(saturated, *appended_again(full, last_kept, identity), static_cast<std::size_t>(-1) / 2);
    EXPECT_EQ(saturated.size(), static_cast<std::size_t>(-1));
    EXPECT_EQ(saturated.runs().back().count, static_cast<std::size_t>(-1));
    EXPECT_TRUE(saturated.is_complete());
}

// Appended again under a context of its own each time, a recorded finding is compared as
// written: under the last run's context it counts onto that run, under the first run's it keeps
// the list uniform as far as it goes, under any other it does neither.
TEST(FindingReplayTest, AppendingAgainComparesUnderTheRepeatsContext)
{
    FindingList full;
    for (std::size_t page = 1; page <= FindingList::retained_runs; ++page) {
        full.push(finding(PdfObjectId{3, 0}, fmt::format("page {} contains /AA", page)));
    }
    const FindingList recorded{finding(PdfObjectId{3, 0}, stand_in + " contains /AA")};
    struct Case {
        std::string context;
        std::size_t onto_last;
        bool all_last;
        bool all_first;
    };
    const std::vector<Case> cases{
        {fmt::format("page {}", FindingList::retained_runs), 1, true, false},
        {"page 1", 0, false, true},
        {"page 2000", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        const auto again = appended_again(full, RecordedFindings(recorded), ContextRewrite(stand_in, c.context));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->findings, 1u);
        EXPECT_EQ(again->onto_last, c.onto_last);
        EXPECT_EQ(again->all_last, c.all_last);
        EXPECT_EQ(again->all_first, c.all_first);
    }
}

}  // namespace
}  // namespace tessik::finding_replay
