#include <tessik/content/content_summary.hpp>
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
        // Held findings, one per distinct finding, counted by their number when pushed again in a
        // row, alone and between plain pushes of the same findings, and with a meter found once:
        // the same list.
        std::vector<findings::HeldFinding> held;
        const auto held_for = [&](const RuleFailure& entry) -> const findings::HeldFinding& {
            const auto found = std::ranges::find(held, entry, &findings::HeldFinding::finding);
            return found != held.end() ? *found : held.emplace_back(entry);
        };
        held.reserve(plain.size());
        report::FindingList by_held;
        report::FindingList by_held_metered;
        report::FindingList mixed;
        const findings::OfferMeter meter;
        for (std::size_t index = 0; index < plain.size(); ++index) {
            by_held.push(held_for(plain[index]));
            by_held_metered.push(held_for(plain[index]), meter);
            if (index % 2 == 0) {
                mixed.push(held_for(plain[index]));
            } else {
                mixed.push(plain[index]);
            }
        }
        EXPECT_EQ(by_held.expanded(), plain);
        EXPECT_EQ(by_held.is_uniform(), compact.is_uniform());
        EXPECT_EQ(by_held, compact);
        EXPECT_EQ(by_held_metered, compact);
        EXPECT_EQ(mixed, compact);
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
            EXPECT_EQ(compact.expanded(), plain);  // a copy holds findings of its own
            EXPECT_EQ(appended == compact, more.empty());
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

    // A held finding that a full list does not keep is not counted onto its last run when pushed
    // again: its number stands for a run only once the list keeps it.
    const findings::HeldFinding unkept(finding(PdfObjectId{3, 0}, "page 1 paints untagged content"));
    const std::size_t last_count = many.runs().back().count;
    many.push(unkept);
    many.push(unkept, 2);
    many.push(unkept, findings::OfferMeter());
    EXPECT_EQ(many.size(), pushed + 4);
    EXPECT_EQ(many.runs().back().count, last_count);
    EXPECT_EQ(many.runs().size(), report::FindingList::retained_runs);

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
        {gray, page, {}, 0}, {gray, page, {}, 0},          {gray, page, {}, 0}, {indexed, page, {}, 0},
        {gray, form, {}, 0}, {indexed_again, page, {}, 0}, {gray, page, {}, 0},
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

    // Past the few records found without an index, each is still held once where it was first
    // held: forty selections of one space in as many contexts, each made three times.
    Tally<SelectedColorSpace> many;
    std::vector<SharedText> contexts;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t index = 0; index < 40; ++index) {
            if (contexts.size() <= index) {
                contexts.push_back(store.text("page " + std::to_string(index + 1) + "/DefaultGray"));
            }
            EXPECT_EQ(many.add_held({gray, contexts[index], {}, 0}), index);
        }
    }
    ASSERT_EQ(many.distinct(), 40u);
    EXPECT_TRUE(std::ranges::all_of(many.entries(), [](const auto& entry) { return entry.count == 3; }));

    // Two gs operators naming the same resource give one use counted twice; two direct
    // dictionaries are two uses, each one dictionary however often it is used.
    pdf::Arena arena;
    const pdf::DictionaryEntry first_entries[] = {{arena.key("CA"), pdf::Object(0.5)}};
    const pdf::DictionaryEntry second_entries[] = {{arena.key("BM"), pdf::Object(pdf::Name{"Multiply"})}};
    const pdf::Object first(arena.dictionary(first_entries));
    const pdf::Object second(arena.dictionary(second_entries));
    summary.extgstates.add({PdfObjectId{9, 0}, first});
    summary.extgstates.add({PdfObjectId{9, 0}, first});
    summary.extgstates.add({std::nullopt, first});
    summary.extgstates.add({std::nullopt, second});
    summary.extgstates.add({std::nullopt, second});
    ASSERT_EQ(summary.extgstates.distinct(), 3u);
    EXPECT_EQ(summary.extgstates.front().object_id, PdfObjectId(9, 0));
    EXPECT_EQ(summary.extgstates.entries()[2].count, 2u);
    EXPECT_EQ(summary.extgstates.entries()[0].count, 2u);

    // Copies of the summary share the store, so the texts and arrays stay alive with either.
    const ContentExecutionSummary copy = summary;
    summary = ContentExecutionSummary{};
    EXPECT_EQ(*copy.selected_color_spaces.front().context, "page 1/DefaultGray");
    EXPECT_EQ(copy.selected_color_spaces.entries()[1].record.value.as_array()->size(), 3u);
}

// A replay's selection context is the recorded text with its stand-in standing for the replay's
// context; it is the same record as the text written out, wherever the pieces split the bytes.
TEST(ContentSummaryTest, SelectionContextsNotWrittenOutAreTheirText)
{
    const auto text = [](std::string_view bytes) { return std::make_shared<const std::string>(bytes); };
    const SharedText stand_in_first = text("\xFF(0)\xFF/XObject /Fm0/DefaultGray");
    const SharedText stand_in_only = text("\xFF(0)\xFF");
    const SharedText form = text("page 12/XObject /Fm0/DefaultGray");
    const SelectionContext replayed(stand_in_first, 0, 5, "page 12");  // "page 12/XObject /Fm0/DefaultGray"
    const SelectionContext split_elsewhere(text("page 1/XObject /Fm0/DefaultGray"), 6, 0, "2");
    const SelectionContext same_size(stand_in_first, 0, 5, "page 13");
    const SelectionContext written(form);
    const SelectionContext other_page(stand_in_first, 0, 5, "page 1");
    const SelectionContext page_only(stand_in_only, 0, 5, "page 12");

    EXPECT_EQ(*replayed, "page 12/XObject /Fm0/DefaultGray");
    EXPECT_EQ(replayed.size(), form->size());
    EXPECT_EQ(*page_only, "page 12");
    ASSERT_NE(written.written(), nullptr);
    EXPECT_EQ(*written.written(), form);
    EXPECT_EQ(replayed.written(), nullptr);
    struct Case {
        const SelectionContext* left;
        const SelectionContext* right;
        bool same;
    };
    const Case cases[] = {
        {&replayed, &written, true},       {&written, &replayed, true},     {&replayed, &split_elsewhere, true},
        {&replayed, &other_page, false},  {&page_only, &written, false},   {&page_only, &page_only, true},
        {&other_page, &other_page, true}, {&replayed, &same_size, false},  {&split_elsewhere, &same_size, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(**c.left + " vs " + **c.right);
        EXPECT_EQ(*c.left == *c.right, c.same);
        EXPECT_EQ(*c.left == *c.right, **c.left == **c.right);
        if (c.same) {
            EXPECT_EQ(c.left->hash(), c.right->hash());
        }
    }

    const SelectionContext same_split(text("page /XObject /Fm0/DefaultGray"), 5, 0, "12");
    const pdf::Object gray(pdf::Name{"DeviceGray"});
    Tally<SelectedColorSpace> tally;
    EXPECT_TRUE(tally.add(SelectedColorSpace{gray, written, {}, 0}));
    EXPECT_FALSE(tally.add(SelectedColorSpace{gray, replayed, {}, 0}));
    EXPECT_FALSE(tally.add(SelectedColorSpace{gray, same_split, {}, 0}));
    EXPECT_TRUE(tally.add(SelectedColorSpace{gray, other_page, {}, 0}));
    ASSERT_EQ(tally.distinct(), 2u);
    EXPECT_EQ(tally.entries()[0].count, 3u);
    EXPECT_EQ(*tally.entries()[1].record.context, "page 1/XObject /Fm0/DefaultGray");
}

// A selection made while a listing of a page with an identifier runs, in a context that names the
// listing first, is keyed by the page in place of the listing: every listing of one page selects
// in one place, and the record keeps the context of the first.
TEST(ContentSummaryTest, SelectionsOfListingsOfOnePageAreOneRecord)
{
    const auto text = [](std::string_view bytes) { return std::make_shared<const std::string>(bytes); };
    const SharedText stand_in_first = text("\xFF(0)\xFF/XObject /Fm0/DefaultGray");
    const pdf::Object gray(pdf::Name{"DeviceGray"});
    const PdfObjectId page{3, 0};
    const PdfObjectId other_page{4, 0};
    struct Case {
        SelectionContext context;
        std::optional<PdfObjectId> page;
        std::uint32_t listing;
        std::size_t record;  // the position of the record it lands on
    };
    const std::vector<Case> cases = {
        {SelectionContext(text("page 7/XObject /Fm0/DefaultGray")), page, 7, 0},
        {SelectionContext(stand_in_first, 0, 5, "page 12"), page, 12, 0},  // replayed for another listing
        {SelectionContext(text("page 4007/XObject /Fm0/DefaultGray")), page, 4007, 0},
        {SelectionContext(text("page 8/XObject /Fm0/DefaultGray")), other_page, 8, 1},  // another page
        {SelectionContext(text("page 9/XObject /Fm1/DefaultGray")), page, 9, 2},        // another place
        {SelectionContext(text("page 9 annotation/XObject /Fm0/DefaultGray")), page, 9, 3},
        {SelectionContext(text("page 5 annotation/XObject /Fm0/DefaultGray")), page, 5, 3},
        // Without an identifier, or where the context names no listing first, the context is the key.
        {SelectionContext(text("page 10/XObject /Fm0/DefaultGray")), std::nullopt, 10, 4},
        {SelectionContext(text("page 12/XObject /Fm0/DefaultGray")), page, 1, 5},
        {SelectionContext(text("page 12/XObject /Fm0/DefaultGray")), page, 12, 0},
    };
    Tally<SelectedColorSpace> tally;
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.context);
        EXPECT_EQ(tally.add_held(SelectedColorSpace::selected(gray, c.context, c.page, c.listing)), c.record);
    }
    ASSERT_EQ(tally.distinct(), 6u);
    EXPECT_EQ(tally.entries()[0].count, 4u);
    EXPECT_EQ(*tally.entries()[0].record.context, "page 7/XObject /Fm0/DefaultGray");
    EXPECT_EQ(*tally.entries()[3].record.context, "page 9 annotation/XObject /Fm0/DefaultGray");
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
        summary.selected_color_spaces.add({gray, context, {}, 0}, selections_per_execution);
        summary.excessive_graphics_state_nesting.push(
            finding(std::nullopt, "page 1/XObject /Fm0 reaches graphics-state nesting depth 29"), 1000);
    }
    EXPECT_EQ(summary.selected_color_spaces.distinct(), 1u);
    EXPECT_EQ(summary.selected_color_spaces.total(), selections_per_execution * 10'000);
    EXPECT_EQ(summary.excessive_graphics_state_nesting.runs().size(), 1u);
    EXPECT_EQ(summary.excessive_graphics_state_nesting.size(), 10'000'000u);
}

}  // namespace
}  // namespace tessik::content_support
