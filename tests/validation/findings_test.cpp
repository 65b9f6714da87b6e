// Findings offered to a finding list charge the work meter that the thread's validation installed:
// each one, whether the list keeps it, folds it into a run or only counts it, and none again when a
// list made earlier is appended.
#include <tessik/findings.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/document.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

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

// A stream run finds the thread's meter once and offers its held findings with it: offer by offer,
// the meter is charged and exhausted, and the list counts, exactly as with the thread's meter
// looked up at each offer, whether a finding folds onto the last run by its number, starts a run,
// or follows a plain finding. A meter found where no scope is charges nothing.
TEST(ChargedFindingsTest, AMeterFoundOnceChargesAsTheThreadsMeterDoes)
{
    constexpr std::uint64_t unit = fixed_ceilings::work_units_per_finding;
    const HeldFinding first(numbered(1));
    const HeldFinding second(numbered(2));
    // nullptr: a plain finding pushed between the held ones.
    const std::vector<const HeldFinding*> offers = {&first, &first, &first, &second, nullptr, &second, &second, &first};
    struct Offered {
        FindingList list;
        // After each offer: the units charged, whether the meter is exhausted, the list's size.
        std::vector<std::tuple<std::uint64_t, bool, std::size_t>> after;
    };
    const auto offer_all = [&](std::uint64_t ceiling, bool meter_found_once) {
        pdf::ReadMeter meter(ceiling);
        const ChargedFindings charged(&meter);
        const OfferMeter found;
        Offered offered;
        for (const HeldFinding* offer : offers) {
            if (offer == nullptr) {
                offered.list.push(numbered(0));
            } else if (meter_found_once) {
                offered.list.push(*offer, found);
            } else {
                offered.list.push(*offer);
            }
            offered.after.emplace_back(meter.charged(), meter.exhausted(), offered.list.size());
        }
        return offered;
    };
    for (const std::uint64_t ceiling : {std::uint64_t{1} << 40, 5 * unit}) {
        SCOPED_TRACE(ceiling);
        const Offered looked_up = offer_all(ceiling, false);
        const Offered found_once = offer_all(ceiling, true);
        EXPECT_EQ(found_once.after, looked_up.after);
        EXPECT_EQ(found_once.list, looked_up.list);
        EXPECT_EQ(found_once.list.runs().size(), 5U);
        const auto& [charged, exhausted, size] = found_once.after.back();
        EXPECT_EQ(charged, std::min<std::uint64_t>(offers.size() * unit, ceiling));
        EXPECT_EQ(exhausted, ceiling < offers.size() * unit);
        EXPECT_EQ(size, offers.size());
    }

    pdf::ReadMeter meter(std::uint64_t{1} << 40);
    const OfferMeter found_outside;
    const ChargedFindings charged(&meter);
    FindingList list;
    list.push(first, found_outside);
    EXPECT_EQ(meter.charged(), 0U);
    EXPECT_EQ(list.size(), 1U);
}

}  // namespace
}  // namespace tessik::findings
