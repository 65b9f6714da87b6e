// Replays the seeds and every input the JPEG 2000 fuzz target once failed on
// (tests/fixtures/jpeg2000-fuzz/) through the target itself, which aborts when its checks fail.
#include "../../../fuzz/jpeg2000_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(Jpeg2000FuzzReplayTest, EveryKeptInputIsRead)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"jpeg2000-fuzz"}, {"jpeg2000"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::read_jpeg2000(bytes);
    }
}

}  // namespace
