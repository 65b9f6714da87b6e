// Replays the load fuzz target's seed inputs and every input it once failed on
// (tests/fixtures/load-fuzz/): each must load or fail. The target checks no result of its own, so
// this test finds faults only as a crash or, in the sanitizer build, as a sanitizer report.
#include "../../fuzz/load_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(LoadFuzzReplayTest, EveryKeptInputLoadsOrFailsWithoutSanitizerFinding)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"load-fuzz"}, {"load"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::load_and_walk(bytes);
    }
}

}  // namespace
