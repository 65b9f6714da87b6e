#include <tessik/intake/page_annotations.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::page_annotations {
namespace {

using report::FindingList;
using report::RuleFailure;

const int array_value = 0;
const ListingKey key{.value = &array_value, .size = 2};

// What a listing of two annotations reports: one finding per annotation naming its page, into
// `named`, and, when asked, one that names no page into `unnamed`.
struct Lists {
    FindingList named;
    FindingList unnamed;
};

PdfResult<void> report_listing(ListingFindings& findings, Lists& lists, std::string_view page_context,
                               bool report_unnamed)
{
    for (std::size_t index = 0; index < 2; ++index) {
        findings.report(lists.named, RuleFailure{PdfObjectId{20, 0},
                                                 fmt::format("annotation {} on {} contains /CA", index, page_context)});
    }
    if (report_unnamed) {
        findings.report(lists.unnamed, RuleFailure{PdfObjectId{30, 0}, "the shared appearance has no /BBox"});
    }
    return {};
}

// The lists as listing the page under each of `pages` in full would leave them.
Lists listed_in_full(const std::vector<std::uint32_t>& pages, const Lists& before, bool report_unnamed)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const work_ledger::DocumentMemo memo(work, false);
    ListingFindings plain(work);
    Lists lists = before;
    for (const std::uint32_t page : pages) {
        EXPECT_TRUE(report_listing(plain, lists, ListingFindings::page_context(page), report_unnamed));
    }
    return lists;
}

// A listing is recorded under a stand-in for its page and served under later pages with their
// own: the lists end as listing every page in full leaves them. A listing that reports a finding
// naming no page, that fails, or that runs without reuse, is not recorded.
TEST(ListingFindingsTest, RecordedListingsServeLaterPagesAsListingThemInFull)
{
    FindingList full;
    for (std::size_t number = 0; number < FindingList::retained_runs; ++number) {
        full.push(RuleFailure{std::nullopt, fmt::format("finding {}", number)});
    }
    struct Case {
        std::string_view name;
        bool reuse;
        bool report_unnamed;
        bool fails;
        Lists before;
        bool served;
        std::uint64_t replayed;  // per served page
    };
    const std::vector<Case> cases{
        {"recorded", true, false, false, {}, true, 2},
        {"recorded onto lists that keep no further run", true, false, false, {.named = full, .unnamed = {}}, true, 1},
        {"a finding names no page", true, true, false, {}, false, 0},
        {"the listing fails", true, false, true, {}, false, 0},
        {"without reuse", false, false, false, {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const work_ledger::DocumentMemo memo(work, c.reuse);
        ListingFindings findings(work);
        const work_ledger::WorkCounts& counts = work.counts();
        Lists lists = c.before;
        std::string handed;
        const auto recorded = findings.record(key, 3, [&](std::string_view page_context) -> PdfResult<void> {
            handed = page_context;
            if (c.fails) {
                return std::unexpected(PdfError(error::ReferenceDepth{1}));
            }
            return report_listing(findings, lists, page_context, c.report_unnamed);
        });
        EXPECT_EQ(recorded.has_value(), !c.fails);
        EXPECT_EQ(handed == "page 3", !c.reuse);
        EXPECT_EQ(findings.serve(key, 5), c.served);
        EXPECT_EQ(findings.serve(key, 12), c.served);
        EXPECT_EQ(counts.listing_findings_replayed, 2 * c.replayed);
        if (!c.fails) {
            const Lists expected =
                listed_in_full(c.served ? std::vector<std::uint32_t>{3, 5, 12} : std::vector<std::uint32_t>{3},
                               c.before, c.report_unnamed);
            EXPECT_EQ(lists.named, expected.named);
            EXPECT_EQ(lists.unnamed, expected.unnamed);
        }
    }
}

}  // namespace
}  // namespace tessik::page_annotations
