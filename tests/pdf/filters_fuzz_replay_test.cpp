// Replays the fuzz target's seed inputs and every input it once failed on (tests/fixtures/filters-fuzz/)
// through the target itself: it aborts if the cap does not hold. Each input also decodes the same with
// and without the whole-buffer inflate.
#include "../../fuzz/filters_fuzz.cpp"

#include "both_inflates.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::filesystem::path> replay_inputs()
{
    const std::filesystem::path fixtures = TESSIK_FIXTURE_DIR;
    std::vector<std::filesystem::path> inputs;
    for (const auto& directory : {fixtures / "filters-fuzz", fixtures / ".." / ".." / "fuzz" / "seeds" / "filters"}) {
        if (std::filesystem::is_directory(directory)) {
            for (const auto& entry : std::filesystem::directory_iterator(directory)) {
                inputs.push_back(entry.path());
            }
        }
    }
    return inputs;
}

TEST(FiltersFuzzReplayTest, EveryKeptInputDecodesWithinTheCap)
{
    const auto inputs = replay_inputs();
    ASSERT_FALSE(inputs.empty());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(path.string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

TEST(FiltersFuzzReplayTest, EveryKeptInputDecodesTheSameWithEitherInflate)
{
    for (const auto& path : replay_inputs()) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::optional<FuzzCase> fuzz_case =
            read_case(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (!fuzz_case) {
            continue;
        }
        SCOPED_TRACE(path.string());
        tessik::test::expect_both_inflates_agree([&](std::string& out, tessik::pdf::DecodeOptions options) {
            return tessik::pdf::decode_filters(fuzz_case->steps, fuzz_case->data, fuzz_case->cap, out, options);
        });
    }
}

}  // namespace
