/*
 * Computes digests, RC4 and AES-CBC for the PDF code and erases secret strings. Digests and AES
 * fetch the function table from libcrypto() on each call and report failure through an empty
 * string or a zero count, while RC4 and the wiping work without the library. No state is kept
 * between calls, so each one starts from its own key, IV or list of parts.
 */
#include "crypto.hpp"

#include <algorithm>
#include <array>
#include <cstring>  // explicit_bzero
#include <memory>
#include <utility>

#include "libcrypto.hpp"

namespace tessik::pdf::detail {
namespace {

constexpr std::size_t aes_block = 16;

const EVP_MD* digest_algorithm(const LibCrypto& crypto, Digest kind)
{
    switch (kind) {
    case Digest::Md5: return crypto.md5();
    case Digest::Sha256: return crypto.sha256();
    case Digest::Sha384: return crypto.sha384();
    case Digest::Sha512: return crypto.sha512();
    }
    return nullptr;
}

// A context that the library's own function frees.
template <typename Context>
using Owned = std::unique_ptr<Context, void (*)(Context*)>;

const unsigned char* unsigned_bytes(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

}  // namespace

bool primitives_available() { return libcrypto() != nullptr; }

// Feeds the parts to one context in order, so the result equals the digest of their concatenation:
// "ab", "c" hashes like "abc". An empty string means failure, since a real digest has a fixed
// nonzero length.
std::string digest(Digest kind, std::span<const std::string_view> parts)
{
    const LibCrypto* crypto = libcrypto();
    if (crypto == nullptr) {
        return {};
    }
    const Owned<EVP_MD_CTX> context(crypto->md_ctx_new(), crypto->md_ctx_free);
    if (!context || crypto->digest_init(context.get(), digest_algorithm(*crypto, kind), nullptr) != 1) {
        return {};
    }
    for (const std::string_view part : parts) {
        if (crypto->digest_update(context.get(), part.data(), part.size()) != 1) {
            return {};
        }
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> result{};
    unsigned int size = 0;
    if (crypto->digest_final(context.get(), result.data(), &size) != 1) {
        return {};
    }
    // The explicit size keeps zero bytes inside the digest and cuts the unused tail: SHA-256 fills
    // 32 of the 64 bytes.
    return std::string(reinterpret_cast<const char*>(result.data()), size);
}

// Changes data in place by XOR with the keystream, so a second call with the same key restores it.
void rc4(std::string_view key, std::span<char> data)
{
    // An empty key would make the modulo below divide by zero; data stays as it was.
    if (key.empty()) {
        return;
    }
    std::array<unsigned char, 256> state{};
    for (std::size_t index = 0; index < state.size(); ++index) {
        state[index] = static_cast<unsigned char>(index);
    }
    unsigned char j = 0;
    for (std::size_t index = 0; index < state.size(); ++index) {
        // Short keys repeat: with 5 key bytes, index 7 uses key[2]. The cast to unsigned char
        // wraps j at 256, keeping it a valid index.
        j = static_cast<unsigned char>(j + state[index] + static_cast<unsigned char>(key[index % key.size()]));
        std::swap(state[index], state[j]);
    }
    unsigned char i = 0;
    j = 0;
    for (char& byte : data) {
        i = static_cast<unsigned char>(i + 1);
        j = static_cast<unsigned char>(j + state[i]);
        std::swap(state[i], state[j]);
        byte = static_cast<char>(static_cast<unsigned char>(byte) ^ state[static_cast<unsigned char>(state[i] + state[j])]);
    }
    explicit_bzero(state.data(), state.size());
}

// Returns the number of bytes written to out, which needs room for data rounded down to whole
// blocks. Zero means failure, but also data shorter than one block.
std::size_t aes_cbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view data, char* out)
{
    if ((key.size() != 32 && key.size() != 16) || iv.size() != aes_block) {
        return 0;
    }
    const LibCrypto* crypto = libcrypto();
    if (crypto == nullptr) {
        return 0;
    }
    const EVP_CIPHER* cipher = key.size() == 32 ? crypto->aes_256_cbc() : crypto->aes_128_cbc();
    // Padding is off, so only full blocks can be processed: of 40 bytes, 32 are used and the last
    // 8 ignored.
    const std::size_t whole = data.size() - data.size() % aes_block;
    const Owned<EVP_CIPHER_CTX> context(crypto->cipher_ctx_new(), crypto->cipher_ctx_free);
    if (!context ||
        crypto->cipher_init(context.get(), cipher, nullptr, unsigned_bytes(key), unsigned_bytes(iv), encrypt ? 1 : 0) != 1 ||
        crypto->cipher_ctx_set_padding(context.get(), 0) != 1) {
        return 0;
    }
    auto* target = reinterpret_cast<unsigned char*>(out);
    std::size_t written = 0;
    // EVP counts in int: feed large data in pieces.
    constexpr std::size_t piece = std::size_t{1} << 30;
    for (std::size_t offset = 0; offset < whole; offset += piece) {
        const std::size_t size = std::min(piece, whole - offset);
        int produced = 0;
        if (crypto->cipher_update(context.get(), target + written, &produced, unsigned_bytes(data) + offset, static_cast<int>(size)) != 1) {
            return 0;
        }
        written += static_cast<std::size_t>(produced);
    }
    int produced = 0;
    if (crypto->cipher_final(context.get(), target + written, &produced) != 1) {
        return 0;
    }
    return written + static_cast<std::size_t>(produced);
}

void wipe(std::string& secret)
{
    if (!secret.empty()) {
        explicit_bzero(secret.data(), secret.size());
    }
    // Comes after the erasure, which needs the old size.
    secret.clear();
}

}  // namespace tessik::pdf::detail
