#include <tessik/work_ledger.hpp>

#include <tessik/fixed_ceilings.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace tessik::work_ledger {
namespace {

// Content and every other stream share one decoded total; a charge past it fails with the error
// of its kind and leaves the total as it was. Content executed again is no decode: the work meter
// takes it.
TEST(WorkLedgerTest, DecodedBytesShareOneTotal)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_total_decoded_content_size = 100;
    WorkLedger work(limits);
    EXPECT_TRUE(work.charge_decoded_content(70).has_value());
    EXPECT_TRUE(work.charge_decoded_stream(30).has_value());  // exactly at the limit
    EXPECT_TRUE(work.charge_content_executed_again(30).has_value());
    EXPECT_EQ(work.decoded_bytes(), 100u);
    EXPECT_EQ(work.decoded_bytes_left(), 0u);
    EXPECT_EQ(work.work_charged(), 30u);

    struct Refused {
        PdfResult<void> (WorkLedger::*charge)(std::size_t);
        PdfError error;
    };
    const Refused refusals[] = {
        {&WorkLedger::charge_decoded_content, error::TotalContentDecodeLimit{100}},
        {&WorkLedger::charge_decoded_stream, error::TotalDecodedStreamLimit{100}},
    };
    for (const Refused& refused : refusals) {
        for (const std::size_t bytes : {std::size_t{1}, std::numeric_limits<std::size_t>::max()}) {
            const auto charged = (work.*refused.charge)(bytes);
            ASSERT_FALSE(charged.has_value());
            EXPECT_EQ(charged.error(), refused.error);
        }
    }
    EXPECT_EQ(work.decoded_bytes(), 100u);
    EXPECT_TRUE(work.charge_decoded_stream(0).has_value());
    EXPECT_EQ(work.counts().decoded_content_bytes, 70u);
    EXPECT_EQ(work.counts().decoded_other_bytes, 30u);
    EXPECT_EQ(work.counts().content_bytes_executed_again, 30u);
}

// The meter's ceiling is a floor and so much per byte of the outermost input, whatever the
// caller's limits say; a charge past it fails naming it, and so does every later charge.
TEST(WorkLedgerTest, TheWorkMeterStopsAtItsCeilingForGood)
{
    WorkLedger work(limits::SafetyLimits::unlimited());
    EXPECT_EQ(work.work_ceiling(), fixed_ceilings::work_meter_floor);
    work.meter_input(1000);
    work.meter_input(1u << 30);  // an embedded file's input sets nothing
    const std::uint64_t ceiling = fixed_ceilings::work_meter_floor + 1000 * fixed_ceilings::work_meter_per_input_byte;
    ASSERT_EQ(work.work_ceiling(), ceiling);

    EXPECT_TRUE(work.charge_work(ceiling - 10).has_value());
    EXPECT_TRUE(work.charge_content_executed_again(10).has_value());  // exactly at the ceiling
    const PdfError refusal = error::WorkMeterCeiling{ceiling};
    EXPECT_TRUE(refusal.is_safety_limit());
    EXPECT_EQ(work.charge_work(1).error(), refusal);
    EXPECT_EQ(work.charge_content_executed_again(1).error(), refusal);
    EXPECT_FALSE(work.work_fits(0)) << "the meter stays exhausted";
    EXPECT_EQ(work.charge_work(0).error(), refusal);
    EXPECT_EQ(work.work_meter_check().error(), refusal);
    EXPECT_EQ(work.work_charged(), ceiling);
}

TEST(WorkLedgerTest, FormInvocationsStopAtTheLimit)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_form_invocations = 3;
    WorkLedger work(limits);
    EXPECT_TRUE(work.charge_form_invocations().has_value());
    EXPECT_TRUE(work.charge_form_invocations(2).has_value());
    EXPECT_EQ(work.charge_form_invocations().error(), PdfError(error::FormInvocationLimit{3}));
    EXPECT_EQ(work.form_invocations(), 3u);

    WorkLedger unlimited(limits::SafetyLimits::unlimited());
    EXPECT_TRUE(unlimited.charge_form_invocations(std::numeric_limits<std::size_t>::max()).has_value());
    EXPECT_FALSE(unlimited.charge_form_invocations().has_value()) << "a count never wraps around";
}

}  // namespace
}  // namespace tessik::work_ledger
