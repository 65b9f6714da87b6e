// Replays the encrypted fixtures and every input the loading fuzz target once failed on
// (tests/fixtures/encrypted-load-fuzz/) through the target itself, which aborts when its checks fail.
#define TESSIK_FUZZ_REPLAY
#include "../../fuzz/encrypted_load_fuzz.cpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(EncryptedLoadFuzzReplayTest, EveryKeptInputLoadsOrFails)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"encrypted-load-fuzz", "encrypted"}, {});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        EXPECT_EQ(fuzz_encrypted_load(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

}  // namespace
