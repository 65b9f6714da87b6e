// Replays the font program fuzz targets' seeds and every input they once failed on
// (tests/fixtures/cff-fuzz/, tests/fixtures/sfnt-fuzz/): each must read without a crash and keep
// the targets' invariants. The sfnt target checks no invariant of its own, so its replay finds
// faults only as a crash or, in the sanitizer build, as a sanitizer report.
#include "../../../fuzz/fonts/font_program_fuzz_body.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using Reader = std::function<void(std::span<const std::uint8_t>)>;

void replay(const std::vector<std::filesystem::path>& directories, const Reader& read)
{
    std::size_t inputs = 0;
    for (const auto& directory : directories) {
        if (!std::filesystem::is_directory(directory)) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            SCOPED_TRACE(entry.path().string());
            read(bytes);
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0U);
}

const std::filesystem::path fixtures = TESSIK_FIXTURE_DIR;
const std::filesystem::path seeds = fixtures / ".." / ".." / "fuzz" / "seeds" / "fonts";

TEST(FontProgramFuzzReplayTest, EveryKeptCffInputReads)
{
    replay({fixtures / "cff-fuzz", seeds / "cff"}, tessik::fuzz::read_cff_program);
}

TEST(FontProgramFuzzReplayTest, EveryKeptSfntInputReadsWithoutSanitizerFinding)
{
    replay({fixtures / "sfnt-fuzz", seeds / "sfnt"}, tessik::fuzz::read_sfnt_program);
}

}  // namespace
