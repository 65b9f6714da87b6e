// Replays the content lexer fuzz target's seeds and every input it once failed on
// (tests/fixtures/content-lexer-fuzz/) through the target itself, which aborts when its checks fail.
#include "../../../fuzz/content_lexer_fuzz_body.hpp"

#include <gtest/gtest.h>

#include "fuzz_replay.hpp"

namespace {

TEST(ContentLexerFuzzReplayTest, EveryKeptInputLexes)
{
    const auto inputs = tessik::test::fuzz_replay_inputs({"content-lexer-fuzz"}, {"content-lexer"});
    ASSERT_FALSE(inputs.empty());
    for (const auto& [path, bytes] : inputs) {
        SCOPED_TRACE(path);
        tessik::fuzz::lex_content(bytes);
    }
}

}  // namespace
