#include <tessik/content/content_support.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/pdf/arena.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::content_support {
namespace {

using validation::FindingDigest;
using validation::ValidationFailures;

RuleFailure finding(std::optional<PdfObjectId> id, std::string description)
{
    return RuleFailure{id, std::move(description)};
}

// What the rule catalogue reports for a list: the one failure with its message, object id and
// check count.
struct Reported {
    std::optional<report::ValidationFailure> failure;
    std::size_t checks = 0;
    bool operator==(const Reported&) const = default;
};

Reported reported(const FindingDigest& digest)
{
    ValidationFailures failures;
    validation::aggregate_failures_with_location(digest, "RULE", "content", failures);
    Reported out;
    if (!failures.is_empty()) {
        out.failure = failures.entries()[0];
    }
    out.checks = failures.failed_checks();
    return out;
}

// The compact list against the plain one on small inputs: the same runs when expanded, and the
// same reported failure, alone and joined with a second list.
TEST(ContentSummaryTest, CompactFindingListsReportLikePlainLists)
{
    const RuleFailure a = finding(PdfObjectId{7, 0}, "page 1 contains integer value 2147483648 outside the PDF/A range");
    const RuleFailure b = finding(PdfObjectId{7, 0}, "page 1 contains integer value -2147483649 outside the PDF/A range");
    const RuleFailure c = finding(std::nullopt, "page 1 reaches graphics-state nesting depth 29");
    const RuleFailure a_elsewhere = finding(PdfObjectId{8, 0}, a.description);
    const std::vector<std::vector<RuleFailure>> lists = {
        {}, {a}, {a, a, a}, {a, b}, {a, b, a}, {c, c}, {c, a}, {a, a_elsewhere}, {b, b, b, b, a},
    };
    for (const auto& plain : lists) {
        const report::FindingList compact(plain);
        EXPECT_EQ(compact.expanded(), plain);
        EXPECT_EQ(compact.size(), plain.size());
        EXPECT_TRUE(compact.is_complete());
        EXPECT_EQ(reported(FindingDigest(compact)), reported(FindingDigest(plain)));
        // A finding pushed by reference (built once, pushed for every operator) counts the same.
        report::FindingList by_reference;
        for (const RuleFailure& entry : plain) {
            by_reference.push(entry);
        }
        EXPECT_EQ(by_reference, compact);
        for (const auto& more : lists) {
            std::vector<RuleFailure> joined = plain;
            joined.insert(joined.end(), more.begin(), more.end());
            const report::FindingList compact_more(more);
            EXPECT_EQ(reported(FindingDigest(compact).followed_by(FindingDigest(compact_more))),
                      reported(FindingDigest(joined)));
            report::FindingList appended = compact;
            appended.append(compact_more);
            EXPECT_EQ(appended.expanded(), joined);
            EXPECT_EQ(appended.is_uniform(), FindingDigest(joined).uniform);
        }
    }
    // Runs: equal findings in a row are one run.
    EXPECT_EQ(report::FindingList({a, a, b, b, b, a}).runs().size(), 3u);
}

// Past the kept runs, findings are only counted: the first finding, the length and uniformity
// stay exact, so the reported failure is the one a plain list would give.
TEST(ContentSummaryTest, FindingListsStopKeepingButKeepCounting)
{
    report::FindingList many;
    std::vector<RuleFailure> plain;
    const std::size_t pushed = report::FindingList::retained_runs * 3;
    for (std::size_t index = 0; index < pushed; ++index) {
        RuleFailure entry = finding(PdfObjectId{3, 0}, "page 1 contains a name of " + std::to_string(128 + index) +
                                                           " bytes, exceeding the 127-byte limit");
        plain.push_back(entry);
        many.push(std::move(entry));
    }
    EXPECT_EQ(many.size(), pushed);
    EXPECT_EQ(many.runs().size(), report::FindingList::retained_runs);
    EXPECT_FALSE(many.is_complete());
    EXPECT_FALSE(many.is_uniform());
    EXPECT_EQ(reported(FindingDigest(many)), reported(FindingDigest(plain)));

    // A repeat of one finding stays uniform at any count, and the count saturates.
    report::FindingList repeated;
    repeated.push(finding(PdfObjectId{3, 0}, "x"), static_cast<std::size_t>(-1) - 1);
    repeated.push(finding(PdfObjectId{3, 0}, "x"), 5);
    EXPECT_EQ(repeated.size(), static_cast<std::size_t>(-1));
    EXPECT_TRUE(repeated.is_uniform());
    EXPECT_EQ(reported(FindingDigest(repeated)).failure->object_id, (PdfObjectId{3, 0}));
}

// Selections and graphics-state uses: each distinct record once, in first-use order, with its
// count; the same value reached again (however it is viewed) is the same record.
TEST(ContentSummaryTest, TalliesHoldEachRecordOnce)
{
    ContentExecutionSummary summary;
    SummaryStore& store = *summary.store;
    const SharedText page = store.text("page 1/DefaultGray");
    const SharedText form = store.text("page 1/XObject /Fm0/DefaultGray");
    EXPECT_EQ(store.text("page 1/DefaultGray"), page);  // interned

    const pdf::Object gray(pdf::Name{"DeviceGray"});
    // Built arrays with the same elements are one value.
    const pdf::Object indexed_elements[] = {pdf::Object(pdf::Name{"Indexed"}), gray, pdf::Object(255)};
    const pdf::Object indexed = store.array(indexed_elements);
    const pdf::Object indexed_again = store.array(indexed_elements);
    EXPECT_EQ(indexed.as_array()->data(), indexed_again.as_array()->data());

    // A literal walk would keep one entry per selection: 3 selections of the same space on the
    // page, an Indexed space, then the form's selections, then the page again.
    const std::vector<SelectedColorSpace> literal = {
        {gray, page}, {gray, page}, {gray, page}, {indexed, page}, {gray, form}, {indexed_again, page}, {gray, page},
    };
    for (const SelectedColorSpace& selection : literal) {
        summary.selected_color_spaces.add(selection);
    }
    ASSERT_EQ(summary.selected_color_spaces.distinct(), 3u);
    EXPECT_EQ(summary.selected_color_spaces.total(), literal.size());
    const auto entries = summary.selected_color_spaces.entries();
    EXPECT_EQ(*entries[0].record.context, "page 1/DefaultGray");
    EXPECT_EQ(entries[0].count, 4u);
    EXPECT_TRUE(entries[1].record.value.as_array().has_value());
    EXPECT_EQ(entries[1].count, 2u);
    EXPECT_EQ(*entries[2].record.context, "page 1/XObject /Fm0/DefaultGray");

    // Counting a record again where it is held is adding it again.
    Tally<SelectedColorSpace> by_position;
    const std::size_t gray_on_page = by_position.add_held(literal[0]);
    by_position.add_again(gray_on_page, 2);
    EXPECT_EQ(by_position.add_held(literal[3]), 1u);
    EXPECT_EQ(by_position.add_held(literal[4]), 2u);
    EXPECT_EQ(by_position.add_held(literal[5]), 1u);
    by_position.add_again(gray_on_page);
    ASSERT_EQ(by_position.distinct(), 3u);
    EXPECT_EQ(by_position.total(), literal.size());
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(by_position.entries()[index].count, entries[index].count);
    }

    // Two gs operators naming the same resource give one use counted twice; two direct
    // dictionaries used in one stream have keys that tell them apart.
    pdf::Arena arena;
    const pdf::DictionaryEntry first_entries[] = {{arena.key("CA"), pdf::Object(0.5)}};
    const pdf::DictionaryEntry second_entries[] = {{arena.key("BM"), pdf::Object(pdf::Name{"Multiply"})}};
    const pdf::Object first(arena.dictionary(first_entries));
    const pdf::Object second(arena.dictionary(second_entries));
    summary.extgstates.add({ResourceKey::indirect({9, 0}), first});
    summary.extgstates.add({ResourceKey::indirect({9, 0}), first});
    summary.extgstates.add({ResourceKey::direct("page 1/ExtGState /GS1"), first});
    summary.extgstates.add({ResourceKey::direct("page 1/ExtGState /GS2"), second});
    ASSERT_EQ(summary.extgstates.distinct(), 3u);
    EXPECT_EQ(summary.extgstates.front().key, ResourceKey::indirect({9, 0}));
    EXPECT_EQ(summary.extgstates.entries()[0].count, 2u);

    // Copies of the summary share the store, so the texts and arrays stay alive with either.
    const ContentExecutionSummary copy = summary;
    summary = ContentExecutionSummary{};
    EXPECT_EQ(*copy.selected_color_spaces.front().context, "page 1/DefaultGray");
    EXPECT_EQ(copy.selected_color_spaces.entries()[1].record.value.as_array()->size(), 3u);
}

// Shown bytes: the concatenation in order, with a piece repeated in a row held once, whether the
// pieces come as bytes or as numbers of a shared store.
TEST(ContentSummaryTest, ShownBytesKeepOrderAndRepeats)
{
    const auto store = std::make_shared<ShownTextStore>();
    ShownBytes shown;
    ShownBytes numbered(store);
    const std::vector<std::string> pieces = {"AB", "AB", "AB", "C", "", "AB"};
    std::string literal;
    for (const std::string& piece : pieces) {
        shown.append(piece);
        if (!piece.empty()) {
            numbered.append_held(store->text(piece));
        }
        literal += piece;
    }
    for (const ShownBytes* held : {&shown, &numbered}) {
        EXPECT_EQ(held->joined(), literal);
        EXPECT_EQ(held->size(), literal.size());
        EXPECT_EQ(held->runs().size(), 3u);
    }
    EXPECT_EQ(shown, numbered);
    EXPECT_TRUE(ShownBytes{}.empty());

    Tally<FontTextRun> runs;
    const FontTextRun run{"AB", false, PdfObjectId{3, 0}, 4};
    runs.add(run);
    runs.add(FontTextRun{"AB", false, PdfObjectId{3, 0}, 4});
    runs.add(FontTextRun{"AB", true, PdfObjectId{3, 0}, 4});
    runs.add(FontTextRun{"AB", false, PdfObjectId{3, 0}, std::nullopt});
    EXPECT_EQ(runs.distinct(), 3u);
    EXPECT_EQ(runs.total(), 4u);
}

// Shown bytes joined from others (the font inspection gathers a font's bytes from every use):
// the same runs whether the parts share a store, have stores of their own, or are one and the
// same, and the parts stay as they were.
TEST(ContentSummaryTest, ShownBytesAppendOtherBytes)
{
    const auto store = std::make_shared<ShownTextStore>();
    ShownBytes first(store);
    ShownBytes second(store);
    ShownBytes own;
    for (const std::string_view piece : {"AB", "C", "C"}) {
        first.append(piece);
    }
    for (const std::string_view piece : {"C", "D", "AB"}) {
        second.append(piece);
        own.append(piece);
    }
    ShownBytes shared_store = first;
    shared_store.append(second);
    ShownBytes other_store = first;
    other_store.append(own);
    for (const ShownBytes* joined : {&shared_store, &other_store}) {
        EXPECT_EQ(joined->joined(), "ABCCCDAB");
        ASSERT_EQ(joined->runs().size(), 4u);  // the C of the second part continues the first's run
        EXPECT_EQ((*std::next(joined->runs().begin())).count, 3u);
    }
    EXPECT_EQ(first.joined(), "ABCC");
    ShownBytes doubled = first;
    doubled.append(doubled);
    EXPECT_EQ(doubled.joined(), "ABCCABCC");
    ShownBytes empty;
    empty.append(first);
    EXPECT_EQ(empty, first);
}

// A piece repeated past what one run counts takes a second run; the bytes stay exact.
TEST(ContentSummaryTest, ShownBytesCountRepeatsPastOneRun)
{
    const std::size_t most_in_run = std::numeric_limits<std::uint32_t>::max();
    ShownBytes shown;
    shown.append("xy", most_in_run - 1);
    shown.append("xy", 7);
    shown.append("z");
    EXPECT_EQ(shown.size(), 2 * (most_in_run + 6) + 1);
    std::vector<std::pair<std::string_view, std::size_t>> runs;
    for (const ShownBytes::Run& run : shown.runs()) {
        runs.emplace_back(run.piece, run.count);
    }
    EXPECT_EQ(runs, (std::vector<std::pair<std::string_view, std::size_t>>{{"xy", most_in_run}, {"xy", 6}, {"z", 1}}));
}

// The store of shown texts: equal bytes get one number and keep one address however many texts
// follow, long ones included; contexts come back as they were given, every part present or not.
TEST(ContentSummaryTest, ShownTextStoreNumbersTextsAndContexts)
{
    ShownTextStore store;
    const std::uint32_t ab = store.text("AB");
    const std::string_view kept = store.bytes(ab);
    const std::string long_text(100'000, 'L');
    const std::uint32_t long_number = store.text(long_text);
    for (int text = 0; text < 20'000; ++text) {
        store.text("text " + std::to_string(text));
    }
    EXPECT_EQ(store.text(std::string("A") + "B"), ab);
    EXPECT_EQ(store.bytes(ab).data(), kept.data());
    EXPECT_EQ(store.bytes(long_number), long_text);
    EXPECT_EQ(store.bytes(store.text("text 12345")), "text 12345");
    EXPECT_NE(store.text("text 1"), store.text("text 2"));
    EXPECT_EQ(store.bytes(store.text("")), "");

    using Context = ShownTextStore::Context;
    const std::vector<Context> contexts = {
        {false, std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {false, PdfObjectId{3, 0}, std::nullopt},
        {false, PdfObjectId{3, 1}, std::nullopt},
        {false, PdfObjectId{0xffffffff, 0xffff}, 0},
        {false, std::nullopt, 0},
        {true, PdfObjectId{0, 0}, -1},
        {false, PdfObjectId{3, 0}, std::numeric_limits<std::int64_t>::min()},
        {false, PdfObjectId{3, 0}, std::numeric_limits<std::int64_t>::max()},
    };
    std::vector<std::uint32_t> numbers;
    for (const Context& context : contexts) {
        numbers.push_back(store.context(context));
    }
    EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), contexts.size());
    for (std::size_t position = 0; position < contexts.size(); ++position) {
        EXPECT_EQ(store.context_at(numbers[position]), contexts[position]) << position;
        EXPECT_EQ(store.context(contexts[position]), numbers[position]) << position;
    }
}

// A 32 MB form of "0 g" painted 10,000 times selects DeviceGray 8 million times per execution:
// a literal list would hold 8 * 10^10 entries; the tally holds one, with the count.
TEST(ContentSummaryTest, RepeatedSelectionsDoNotGrowTheSummary)
{
    ContentExecutionSummary summary;
    const pdf::Object gray(pdf::Name{"DeviceGray"});
    const std::size_t selections_per_execution = 8'000'000;
    for (int execution = 0; execution < 10'000; ++execution) {
        // The executor interns its context once per execution; every selection shares it.
        const SharedText context = summary.store->text("page 1/XObject /Fm0/DefaultGray");
        summary.selected_color_spaces.add({gray, context}, selections_per_execution);
        summary.excessive_graphics_state_nesting.push(
            finding(std::nullopt, "page 1/XObject /Fm0 reaches graphics-state nesting depth 29"), 1000);
    }
    EXPECT_EQ(summary.selected_color_spaces.distinct(), 1u);
    EXPECT_EQ(summary.selected_color_spaces.total(), selections_per_execution * 10'000);
    EXPECT_EQ(summary.excessive_graphics_state_nesting.runs().size(), 1u);
    EXPECT_EQ(summary.excessive_graphics_state_nesting.size(), 10'000'000u);
}

// Text runs against a literal list of every run: the same distinct runs in the same order with
// the same counts, however the bytes and contexts repeat, whether the runs come as records or as
// numbers of a shared store (as the executor adds them), or are joined from other runs.
TEST(ContentSummaryTest, FontTextRunsMatchALiteralList)
{
    const std::string ab = "AB";
    const std::string c = "C";
    // The same bytes held elsewhere.
    const std::string ab_elsewhere = "AB";
    const std::string c_elsewhere = "C";
    const std::vector<FontTextRun> literal = {
        {ab, false, PdfObjectId{3, 0}, 4},  {c, false, PdfObjectId{3, 0}, 4},
        {ab, false, PdfObjectId{3, 0}, 4},  {ab, true, PdfObjectId{3, 0}, 4},
        {ab, false, PdfObjectId{5, 0}, 4},  {ab, false, std::nullopt, std::nullopt},
        {c, false, PdfObjectId{3, 0}, 4},   {ab, false, PdfObjectId{3, 0}, 4},
        {c_elsewhere, false, PdfObjectId{3, 0}, 4},
        // Runs that continue the run counted just before, with the same or other bytes.
        {c, false, PdfObjectId{3, 0}, 4},   {c, false, PdfObjectId{3, 0}, 4},
        {ab, false, PdfObjectId{5, 0}, 4},  {ab, false, PdfObjectId{5, 0}, 4},
        {ab, false, PdfObjectId{5, 0}, 5},
        {ab_elsewhere, false, PdfObjectId{5, 0}, 5},
        {ab, false, PdfObjectId{5, 1}, 5},  {ab, false, std::nullopt, 5},
        {ab, false, PdfObjectId{5, 0}, -5},
    };

    const auto store = std::make_shared<ShownTextStore>();
    FontTextRuns runs;
    FontTextRuns numbered(store);
    // Each half added to runs of its own, then joined: with the store shared, and not.
    FontTextRuns first_half(store);
    FontTextRuns second_half(store);
    FontTextRuns second_half_own;
    std::vector<std::pair<FontTextRun, std::size_t>> expected;
    for (std::size_t position = 0; position < literal.size(); ++position) {
        const FontTextRun& run = literal[position];
        runs.add(run);
        numbered.add_held(store->text(run.shown_bytes),
                          store->context({run.actual_text_present, run.page_object_id, run.marked_content_id}));
        if (position < literal.size() / 2) {
            first_half.add(run);
        } else {
            second_half.add(run);
            second_half_own.add(run);
        }
        const auto held = std::ranges::find_if(expected, [&](const auto& entry) { return entry.first.same_as(run); });
        if (held == expected.end()) {
            expected.emplace_back(run, 1);
        } else {
            ++held->second;
        }
    }
    FontTextRuns joined_shared = first_half;
    joined_shared.append(second_half);
    FontTextRuns joined_own = first_half;
    joined_own.append(second_half_own);
    for (const FontTextRuns* held : {&runs, &numbered, &joined_shared, &joined_own}) {
        ASSERT_EQ(held->distinct(), expected.size());
        EXPECT_EQ(held->total(), literal.size());
        std::size_t position = 0;
        for (const auto& entry : *held) {
            EXPECT_TRUE(entry.record.same_as(expected[position].first)) << position;
            EXPECT_EQ(entry.count, expected[position].second) << position;
            ++position;
        }
        EXPECT_EQ(position, expected.size());
    }
    EXPECT_EQ(first_half.total(), literal.size() / 2);
}

// A thousand pages showing the same 200 words with one font make 200,000 distinct runs. Each is
// held with the one copy of its word's bytes, and copies of the font use (the font inspection
// takes one) share every run instead of duplicating them.
TEST(ContentSummaryTest, TextRunsOfManyPagesShareTheirBytes)
{
    FontUse use;
    for (std::uint32_t page = 0; page < 1000; ++page) {
        for (int word = 0; word < 200; ++word) {
            const std::string bytes = "word" + std::to_string(word);
            use.shown_bytes.append(bytes);
            use.text_runs.add(FontTextRun{bytes, false, PdfObjectId{4 + 2 * page, 0}, std::nullopt});
        }
    }
    EXPECT_EQ(use.text_runs.distinct(), 200'000u);
    EXPECT_EQ(use.shown_bytes.runs().size(), 200'000u);
    const FontUse copy = use;
    EXPECT_EQ(&copy.shown_bytes.runs(), &use.shown_bytes.runs());
    std::set<const char*> held_bytes;
    for (const auto& entry : copy.text_runs) {
        held_bytes.insert(entry.record.shown_bytes.data());
    }
    EXPECT_EQ(held_bytes.size(), 200u);

    // Adding to a copy leaves the original as it was.
    FontUse grown = use;
    grown.text_runs.add(FontTextRun{"new", false, std::nullopt, std::nullopt});
    grown.shown_bytes.append("new");
    EXPECT_EQ(use.text_runs.distinct(), 200'000u);
    EXPECT_EQ(grown.text_runs.distinct(), 200'001u);
    EXPECT_EQ(use.shown_bytes.size() + 3, grown.shown_bytes.size());
}

}  // namespace
}  // namespace tessik::content_support
