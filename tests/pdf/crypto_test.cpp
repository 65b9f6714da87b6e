#include "../../tessik_pdf/src/crypto.hpp"

#include <tessik/pdf/digest.hpp>

#include <array>
#include <span>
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
}

std::string hex(const Sha256& digest)
{
    return hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

struct Sha256Answer {
    std::string message;
    std::string_view digest;
};

// Our own SHA-256, which needs no libcrypto: the FIPS 180-2 examples, and messages whose length
// puts the 0x80 byte and the bit length at each edge of the last block (55 bytes still fit one
// padded block, 56 need two).
TEST(CryptoTest, Sha256KnownAnswers)
{
    const std::array<Sha256Answer, 14> answers{{
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
         "rstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Past a megabyte libcrypto hashes, where it can be loaded.
        {std::string((1 << 20) + 3, 'a'), "f5e25b6b994188fdb721357d459785dc479934edfd40f95658a45ab2ce2d8027"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(57, 'a'), "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    }};
    for (const auto& [message, digest] : answers) {
        EXPECT_EQ(hex(sha256(message)), digest) << message.size() << " bytes";
    }
}

// Every length over two blocks and past them agrees with libcrypto's SHA-256, which the
// security handler keeps for the revision 5 and 6 keys.
TEST(CryptoTest, Sha256AgreesWithLibcrypto)
{
    std::string message;
    for (std::size_t length = 0; length <= 200; ++length) {
        const std::string_view part(message);
        EXPECT_EQ(hex(sha256(message)), hex(digest(Digest::Sha256, std::span(&part, 1)))) << length << " bytes";
        message += static_cast<char>((length * 151 + 17) & 0xFF);
    }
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
