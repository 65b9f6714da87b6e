// The bytes that whole-buffer inflates produce and let go, which a decode reports beside its output
// so that the work is paid for: nothing when the first attempt answers, and otherwise what the
// attempts that ran out of room filled, and what a failing one produced at least.
#include "filter_encoders.hpp"

#include <tessik/pdf/filters.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace tessik::pdf {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;
// The Flate stage passes its output on in chunks of up to this size; corrupt data drops the last.
constexpr std::size_t stage_chunk = std::size_t{64} << 10;

struct Decoded {
    bool succeeded = false;
    std::size_t output = 0;
    std::size_t discarded = 0;
};

Decoded decode(const std::vector<FilterStep>& steps, std::string_view data, bool whole_buffer_inflate = true)
{
    std::string out;
    std::size_t discarded = 0;
    const auto status = decode_filters(steps, data, 64 * mib, out,
                                       DecodeOptions{.whole_buffer_inflate = whole_buffer_inflate,
                                                     .discarded_bytes = &discarded});
    return Decoded{status.has_value(), out.size(), discarded};
}

TEST(DiscardedInflateTest, CountsWhatWholeBufferAttemptsLetGo)
{
    const std::vector<FilterStep> flate{{"FlateDecode", {}}};
    const std::vector<FilterStep> flate_twice{{"FlateDecode", {}}, {"FlateDecode", {}}};
    const std::string small(1000, 'a');
    const std::string large(8 * mib, 'a');

    // Answered by the first attempt: nothing let go.
    const Decoded at_once = decode(flate, test::flate_encode(small));
    EXPECT_TRUE(at_once.succeeded);
    EXPECT_EQ(at_once.output, small.size());
    EXPECT_EQ(at_once.discarded, 0u);

    // Compressed far more than the first guess: the attempts that ran out of room are let go,
    // and cost less than the output (each grows the room fourfold).
    const Decoded grown = decode(flate, test::flate_encode(large));
    EXPECT_TRUE(grown.succeeded);
    EXPECT_EQ(grown.output, large.size());
    EXPECT_GT(grown.discarded, 0u);
    EXPECT_LT(grown.discarded, large.size());

    // Corrupt after the output: the Flate stage decodes it again to fail as it always did, and
    // the whole-buffer attempts that failed before it count, at least as far as the attempt
    // before the last got.
    const Decoded broken = decode(flate, test::flate_encode_then_fail(large));
    EXPECT_FALSE(broken.succeeded);
    EXPECT_GE(broken.output, large.size() - stage_chunk);
    EXPECT_GE(broken.discarded, large.size() / 2);

    // A chain of Flate steps inflated at once counts the same way.
    const Decoded chained = decode(flate_twice, test::flate_encode(test::flate_encode_then_fail(large)));
    EXPECT_FALSE(chained.succeeded);
    EXPECT_GE(chained.output, large.size() - stage_chunk);
    EXPECT_GE(chained.discarded, large.size() / 2);

    // The Flate stage alone lets nothing go.
    const Decoded streamed = decode(flate, test::flate_encode_then_fail(large), false);
    EXPECT_FALSE(streamed.succeeded);
    EXPECT_GE(streamed.output, large.size() - stage_chunk);
    EXPECT_EQ(streamed.discarded, 0u);
}

}  // namespace
}  // namespace tessik::pdf
