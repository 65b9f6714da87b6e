#include <tessik/pdf/digest.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto.hpp"

// SHA-256 as FIPS 180-4 gives it, written out so that the engine's content digests do not depend
// on whether libcrypto can be loaded on the machine.
namespace tessik::pdf {
namespace {

// From this size on, libcrypto hashes the input when it can be loaded: it uses the processor's
// SHA instructions where there are some, several times faster than the rounds below, which
// matters for the megabytes of a decoded stream. Smaller inputs, nearly all of them, never load it.
constexpr std::size_t library_hashed_size = std::size_t{1} << 20;

constexpr std::size_t block_size = 64;
constexpr std::size_t length_size = 8;  // the message length in bits, at the end of the last block

constexpr std::array<std::uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> initial_state{
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

using State = std::array<std::uint32_t, 8>;

std::uint32_t big_endian_word(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

void compress(State& state, const unsigned char* block)
{
    std::array<std::uint32_t, 64> schedule{};
    for (std::size_t index = 0; index < 16; ++index) {
        schedule[index] = big_endian_word(block + 4 * index);
    }
    for (std::size_t index = 16; index < schedule.size(); ++index) {
        const std::uint32_t before_15 = schedule[index - 15];
        const std::uint32_t before_2 = schedule[index - 2];
        const std::uint32_t sigma0 = std::rotr(before_15, 7) ^ std::rotr(before_15, 18) ^ (before_15 >> 3);
        const std::uint32_t sigma1 = std::rotr(before_2, 17) ^ std::rotr(before_2, 19) ^ (before_2 >> 10);
        schedule[index] = schedule[index - 16] + sigma0 + schedule[index - 7] + sigma1;
    }
    auto [a, b, c, d, e, f, g, h] = state;
    for (std::size_t index = 0; index < schedule.size(); ++index) {
        const std::uint32_t sum1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t first = h + sum1 + choice + round_constants[index] + schedule[index];
        const std::uint32_t sum0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t second = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + first;
        d = c;
        c = b;
        b = a;
        a = first + second;
    }
    const State rounds{a, b, c, d, e, f, g, h};
    for (std::size_t index = 0; index < state.size(); ++index) {
        state[index] += rounds[index];
    }
}

}  // namespace

Sha256 sha256(std::string_view bytes)
{
    if (bytes.size() >= library_hashed_size) {
        const std::string_view parts[] = {bytes};
        const std::string computed = detail::digest(detail::Digest::Sha256, parts);
        Sha256 result{};
        if (computed.size() == result.size()) {
            std::ranges::copy(computed, result.begin());
            return result;
        }
    }
    State state = initial_state;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole_blocks = bytes.size() / block_size;
    for (std::size_t block = 0; block < whole_blocks; ++block) {
        compress(state, data + block * block_size);
    }
    // The rest, the 0x80 byte, zeros and the bit length fill one block, or two when fewer than
    // nine bytes are left after the rest.
    const std::size_t rest = bytes.size() - whole_blocks * block_size;
    std::array<unsigned char, 2 * block_size> tail{};
    for (std::size_t index = 0; index < rest; ++index) {
        tail[index] = data[whole_blocks * block_size + index];
    }
    tail[rest] = 0x80;
    const std::size_t tail_size = rest + 1 + length_size <= block_size ? block_size : 2 * block_size;
    const std::uint64_t bit_length = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (std::size_t index = 0; index < length_size; ++index) {
        tail[tail_size - 1 - index] = static_cast<unsigned char>(bit_length >> (8 * index));
    }
    for (std::size_t offset = 0; offset < tail_size; offset += block_size) {
        compress(state, tail.data() + offset);
    }
    Sha256 digest{};
    for (std::size_t index = 0; index < state.size(); ++index) {
        for (std::size_t byte = 0; byte < 4; ++byte) {
            digest[4 * index + byte] = static_cast<unsigned char>(state[index] >> (24 - 8 * byte));
        }
    }
    return digest;
}

}  // namespace tessik::pdf
