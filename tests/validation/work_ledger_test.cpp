#include <tessik/work_ledger.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>

namespace tessik::work_ledger {
namespace {

// Content and every other stream share one decoded total; a charge past it fails with the error
// of its kind and leaves the total as it was.
TEST(WorkLedgerTest, DecodedBytesShareOneTotal)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_total_decoded_content_size = 100;
    WorkLedger work(limits);
    EXPECT_TRUE(work.charge_decoded_content(40).has_value());
    EXPECT_TRUE(work.charge_decoded_stream(30).has_value());
    EXPECT_TRUE(work.charge_content_executed_again(30).has_value());  // exactly at the limit
    EXPECT_EQ(work.decoded_bytes(), 100u);
    EXPECT_EQ(work.decoded_bytes_left(), 0u);

    struct Refused {
        PdfResult<void> (WorkLedger::*charge)(std::size_t);
        PdfError error;
    };
    const Refused refusals[] = {
        {&WorkLedger::charge_decoded_content, error::TotalContentDecodeLimit{100}},
        {&WorkLedger::charge_content_executed_again, error::TotalContentDecodeLimit{100}},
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
    EXPECT_EQ(work.counts().decoded_content_bytes, 40u);
    EXPECT_EQ(work.counts().decoded_other_bytes, 30u);
    EXPECT_EQ(work.counts().content_bytes_executed_again, 30u);
}

TEST(WorkLedgerTest, FormInvocationsStopAtTheLimit)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_form_invocations = 3;
    WorkLedger work(limits);
    EXPECT_TRUE(work.charge_form_invocations().has_value());
    EXPECT_TRUE(work.charge_form_invocations(2).has_value());
    EXPECT_EQ(work.form_invocations_left(), 0u);
    EXPECT_EQ(work.charge_form_invocations().error(), PdfError(error::FormInvocationLimit{3}));
    EXPECT_EQ(work.form_invocations(), 3u);

    WorkLedger unlimited(limits::SafetyLimits::unlimited());
    EXPECT_TRUE(unlimited.charge_form_invocations(std::numeric_limits<std::size_t>::max()).has_value());
    EXPECT_FALSE(unlimited.charge_form_invocations().has_value()) << "a count never wraps around";
}

}  // namespace
}  // namespace tessik::work_ledger
