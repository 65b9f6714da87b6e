// Replays the content fuzz target's seeds and every input it once failed on
// (tests/fixtures/content-fuzz/) through the target itself, which aborts when its checks fail.
#include "../../fuzz/content_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(ContentFuzzReplayTest, EveryKeptInputDecodes)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"content-fuzz"}, {"content"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::check_content_decoding(bytes);
    }
}

}  // namespace
