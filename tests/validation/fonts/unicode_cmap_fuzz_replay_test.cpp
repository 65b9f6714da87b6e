// Replays the seeds and every input the ToUnicode CMap fuzz target once failed on
// (tests/fixtures/unicode-cmap-fuzz/) through the target itself, which aborts when its checks fail.
#include "../../../fuzz/fonts/unicode_cmap_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(UnicodeCmapFuzzReplayTest, EveryKeptInputReadsAsWrittenOut)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"unicode-cmap-fuzz"}, {"unicode-cmap"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::parse_unicode_cmap(bytes);
    }
}

}  // namespace
