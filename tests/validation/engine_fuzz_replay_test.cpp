// Replays the seeds of the engine's fuzz targets and every input they once failed on
// (tests/fixtures/<target>-fuzz/) through the targets themselves, which abort when their checks
// fail.
#include "../../fuzz/raw_scan_fuzz_body.hpp"
#include "../../fuzz/raw_value_fuzz_body.hpp"
#include "../../fuzz/repairs_fuzz_body.hpp"
#include "../../fuzz/syntax_summary_fuzz_body.hpp"
#include "../../fuzz/validation_fuzz_body.hpp"
#include "../../fuzz/xmp_fuzz_body.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "fuzz_replay.hpp"

namespace {

struct FuzzTarget {
    std::string_view fixtures;  // folder under tests/fixtures/
    std::string_view seeds;     // folder under fuzz/seeds/
    void (*run)(std::string_view input);
};

TEST(EngineFuzzReplayTest, EveryKeptInputPassesItsTarget)
{
    const FuzzTarget targets[] = {
        {"raw-scan-fuzz", "raw_scan", tessik::fuzz::scan_raw_bytes},
        {"raw-value-fuzz", "raw_value", tessik::fuzz::parse_raw_values},
        {"repairs-fuzz", "repairs", tessik::fuzz::repair_bytes},
        {"syntax-summary-fuzz", "syntax_summary", tessik::fuzz::summarise_syntax},
        {"xmp-fuzz", "xmp", tessik::fuzz::read_xmp_bytes},
        {"validation-fuzz", "validation", tessik::fuzz::validate_both_ways},
    };
    for (const FuzzTarget& target : targets) {
        SCOPED_TRACE(std::string(target.seeds));
        const auto inputs = tessik::test::fuzz_replay_inputs({target.fixtures}, {target.seeds});
        ASSERT_FALSE(inputs.empty());
        for (const auto& [path, bytes] : inputs) {
            SCOPED_TRACE(path);
            target.run(bytes);
        }
    }
}

}  // namespace
