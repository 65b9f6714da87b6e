// Replays the content walk fuzz target's seeds and every input it once failed on
// (tests/fixtures/content-walk-fuzz/) through the target itself, which aborts when its checks fail.
#include "../../../fuzz/content/content_walk_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(ContentWalkFuzzReplayTest, EveryKeptInputWalks)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"content-walk-fuzz"}, {"content-walk"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::walk_content(bytes);
    }
}

}  // namespace
