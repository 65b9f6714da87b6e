// Replays the encrypted fixtures and every input the loading fuzz target once failed on
// (tests/fixtures/encrypted-load-fuzz/) through the target itself, which aborts when its checks fail.
#include "../../fuzz/encrypted_load_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(EncryptedLoadFuzzReplayTest, EveryKeptInputLoadsOrFails)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"encrypted-load-fuzz", "encrypted"}, {});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::load_encrypted_and_walk(bytes);
    }
}

}  // namespace
