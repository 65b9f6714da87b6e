// Replays the load fuzz target's seed inputs and every input it once failed on
// (tests/fixtures/load-fuzz/): each must load or fail cleanly.
#include "../../fuzz/load_fuzz_body.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

TEST(LoadFuzzReplayTest, EveryKeptInputLoadsOrFailsCleanly)
{
    const std::filesystem::path fixtures = TESSIK_FIXTURE_DIR;
    std::vector<std::filesystem::path> inputs;
    for (const auto& directory : {fixtures / "load-fuzz", fixtures / ".." / ".." / "fuzz" / "seeds" / "load"}) {
        if (std::filesystem::is_directory(directory)) {
            for (const auto& entry : std::filesystem::directory_iterator(directory)) {
                inputs.push_back(entry.path());
            }
        }
    }
    ASSERT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(path.string());
        tessik::fuzz::load_and_walk(bytes);
    }
}

}  // namespace
