// Replays the seeds and every input the CMap and Type 1 fuzz targets once failed on
// (tests/fixtures/cmap-fuzz/, tests/fixtures/type1-fuzz/) through the targets themselves. The CMap
// target aborts when its checks fail; the Type 1 reader never fails, so its replay finds faults
// only as a crash or, in the sanitizer build, as a sanitizer report.
#include "../../../fuzz/cmap_fuzz_body.hpp"
#include "../../../fuzz/type1_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(CmapFuzzReplayTest, EveryKeptInputParsesAndDecodesConsistently)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"cmap-fuzz"}, {"cmap"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::parse_and_decode_cmap(bytes);
    }
}

TEST(Type1FuzzReplayTest, EveryKeptInputReadsWithoutSanitizerFinding)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"type1-fuzz"}, {"type1"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::read_type1_program(bytes);
    }
}

}  // namespace
