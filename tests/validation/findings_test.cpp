// Findings offered to a finding list charge the work meter that the thread's validation installed:
// each one, whether the list keeps it, folds it into a run or only counts it, and none again when a
// list made earlier is appended.
#include <tessik/findings.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/document.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessik::findings {
namespace {

RuleFailure numbered(std::size_t number) { return RuleFailure{std::nullopt, fmt::format("finding {}", number)}; }

TEST(ChargedFindingsTest, EveryFindingOfferedChargesTheInstalledMeter)
{
    constexpr std::uint64_t unit = fixed_ceilings::work_units_per_finding;
    constexpr std::size_t offered = FindingList::retained_runs + 100;
    pdf::ReadMeter meter(std::uint64_t{1} << 40);
    FindingList made;
    {
        const ChargedFindings charged(&meter);
        // Kept, folded into the last run, and past the kept runs only counted.
        for (std::size_t number = 0; number < offered; ++number) {
            made.push(numbered(number));
        }
        made.push(numbered(offered - 1));
        made.push_distinct([&] { return numbered(offered); });
        EXPECT_EQ(meter.charged(), (offered + 2) * unit);
        EXPECT_EQ(made.size(), offered + 2);

        // Findings offered before are not charged again when their list is appended.
        FindingList gathered;
        gathered.append(made);
        EXPECT_EQ(meter.charged(), (offered + 2) * unit);
    }
    // Outside the scope nothing charges the meter.
    made.push(numbered(0));
    EXPECT_EQ(meter.charged(), (offered + 2) * unit);
}

// A check that makes findings without end exhausts the meter at its ceiling; the scope installed
// last charges, and the one it replaced charges again once it ends.
TEST(ChargedFindingsTest, FindingsExhaustTheMeterAndScopesNest)
{
    constexpr std::uint64_t unit = fixed_ceilings::work_units_per_finding;
    pdf::ReadMeter outer(std::uint64_t{1} << 40);
    pdf::ReadMeter inner(10 * unit);
    FindingList list;
    const ChargedFindings outer_scope(&outer);
    {
        const ChargedFindings inner_scope(&inner);
        for (std::size_t number = 0; number < 100'000 && !inner.exhausted(); ++number) {
            list.push(numbered(number));
        }
        EXPECT_TRUE(inner.exhausted());
        EXPECT_EQ(inner.charged(), 10 * unit);
        EXPECT_EQ(list.size(), 11U);
        EXPECT_EQ(outer.charged(), 0U);
    }
    list.push(numbered(0));
    EXPECT_EQ(outer.charged(), unit);
}

}  // namespace
}  // namespace tessik::findings
