#include "crypto.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace tessik::pdf::detail {
namespace {

constexpr std::size_t aes_block = 16;

const EVP_MD* digest_algorithm(Digest kind)
{
    switch (kind) {
    case Digest::Md5: return EVP_md5();
    case Digest::Sha256: return EVP_sha256();
    case Digest::Sha384: return EVP_sha384();
    case Digest::Sha512: return EVP_sha512();
    }
    return nullptr;
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

const unsigned char* unsigned_bytes(std::string_view bytes) { return reinterpret_cast<const unsigned char*>(bytes.data()); }

}  // namespace

std::string digest(Digest kind, std::span<const std::string_view> parts)
{
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), digest_algorithm(kind), nullptr) != 1) {
        return {};
    }
    for (const std::string_view part : parts) {
        if (EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1) {
            return {};
        }
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> result{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), result.data(), &size) != 1) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(result.data()), size);
}

void rc4(std::string_view key, std::span<char> data)
{
    if (key.empty()) {
        return;
    }
    std::array<unsigned char, 256> state{};
    for (std::size_t index = 0; index < state.size(); ++index) {
        state[index] = static_cast<unsigned char>(index);
    }
    unsigned char j = 0;
    for (std::size_t index = 0; index < state.size(); ++index) {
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
    OPENSSL_cleanse(state.data(), state.size());
}

std::size_t aes_cbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view data, char* out)
{
    const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : key.size() == 16 ? EVP_aes_128_cbc() : nullptr;
    if (cipher == nullptr || iv.size() != aes_block) {
        return 0;
    }
    const std::size_t whole = data.size() - data.size() % aes_block;
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, unsigned_bytes(key), unsigned_bytes(iv), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return 0;
    }
    auto* target = reinterpret_cast<unsigned char*>(out);
    std::size_t written = 0;
    // EVP counts in int: feed large data in pieces.
    constexpr std::size_t piece = std::size_t{1} << 30;
    for (std::size_t offset = 0; offset < whole; offset += piece) {
        const std::size_t size = std::min(piece, whole - offset);
        int produced = 0;
        if (EVP_CipherUpdate(context.get(), target + written, &produced, unsigned_bytes(data) + offset, static_cast<int>(size)) != 1) {
            return 0;
        }
        written += static_cast<std::size_t>(produced);
    }
    int produced = 0;
    if (EVP_CipherFinal_ex(context.get(), target + written, &produced) != 1) {
        return 0;
    }
    return written + static_cast<std::size_t>(produced);
}

void wipe(std::string& secret)
{
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

}  // namespace tessik::pdf::detail
