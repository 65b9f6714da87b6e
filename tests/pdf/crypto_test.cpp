#include "../../tessik_pdf/src/crypto.hpp"

#include <tessik/pdf/digest.hpp>

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

// The primitives against published answers, so that a function of libcrypto resolved under the
// wrong name shows here and not only as a document that fails to open.
namespace tessik::pdf::detail {
namespace {

std::string hex(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        text += fmt::format("{:02x}", static_cast<unsigned char>(byte));
    }
    return text;
}

std::string from_hex(std::string_view text)
{
    std::string bytes;
    for (std::size_t index = 0; index + 1 < text.size(); index += 2) {
        bytes += static_cast<char>(std::stoi(std::string(text.substr(index, 2)), nullptr, 16));
    }
    return bytes;
}

struct DigestAnswer {
    Digest kind;
    std::string_view of_abc;
};

TEST(CryptoTest, DigestsOfAbc)
{
    const std::array<DigestAnswer, 4> answers{{
        {Digest::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        {Digest::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Digest::Sha384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {Digest::Sha512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    }};
    for (const auto& [kind, of_abc] : answers) {
        // Parts are hashed as one message.
        const std::array<std::string_view, 3> parts{"a", "", "bc"};
        EXPECT_EQ(hex(digest(kind, parts)), of_abc) << static_cast<int>(kind);
    }
    const auto public_digest = sha256("abc");
    ASSERT_TRUE(public_digest);
    EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(public_digest->data()), public_digest->size())),
              answers[1].of_abc);
}

struct CipherAnswer {
    std::string_view name;
    std::string_view key;
    std::string_view ciphertext;
};

// The first two blocks of the CBC examples of NIST SP 800-38A (F.2.1 and F.2.5).
TEST(CryptoTest, AesCbcBothWays)
{
    const std::string iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const std::string plaintext = from_hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const std::array<CipherAnswer, 2> answers{{
        {"AES-128", "2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {"AES-256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    }};
    for (const auto& [name, key_hex, ciphertext] : answers) {
        const std::string key = from_hex(key_hex);
        // A trailing partial block is left out.
        std::string encrypted(plaintext.size() + 5, '\0');
        ASSERT_EQ(aes_cbc(true, key, iv, plaintext + "extra", encrypted.data()), plaintext.size()) << name;
        encrypted.resize(plaintext.size());
        EXPECT_EQ(hex(encrypted), ciphertext) << name;
        std::string decrypted(plaintext.size(), '\0');
        ASSERT_EQ(aes_cbc(false, key, iv, encrypted, decrypted.data()), plaintext.size()) << name;
        EXPECT_EQ(decrypted, plaintext) << name;
    }
}

}  // namespace
}  // namespace tessik::pdf::detail
