#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tessik::test {

// Deterministic random mixes of text pieces, for tests that hold a fast reader against a plain
// one on many inputs: the same seed always gives the same inputs.
class PieceMix {
public:
    explicit PieceMix(std::uint32_t seed) : state_(seed) {}

    // A number below `bound` (xorshift32).
    std::uint32_t below(std::uint32_t bound)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

    // One to `most` pieces, each followed by a space two times in three.
    std::string next(std::span<const std::string> pieces, std::uint32_t most)
    {
        std::string bytes;
        const std::uint32_t count = 1 + below(most);
        for (std::uint32_t piece = 0; piece < count; ++piece) {
            bytes += pieces[below(static_cast<std::uint32_t>(pieces.size()))];
            if (below(3) != 0) {
                bytes += ' ';
            }
        }
        return bytes;
    }

private:
    std::uint32_t state_;
};

}  // namespace tessik::test
