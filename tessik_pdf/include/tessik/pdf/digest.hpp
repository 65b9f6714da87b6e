#pragma once

#include <array>
#include <optional>
#include <string_view>

// Content digests for the engine, from the same libcrypto the reader decrypts with: the library is
// loaded by the first call that needs it.
namespace tessik::pdf {

using Sha256 = std::array<unsigned char, 32>;

// The SHA-256 of the bytes; nothing when libcrypto cannot be loaded.
std::optional<Sha256> sha256(std::string_view bytes);

}  // namespace tessik::pdf
