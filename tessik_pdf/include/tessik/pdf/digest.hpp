#pragma once

#include <array>
#include <string_view>

// Content digests for the engine. They are computed here, so that the engine can remember content
// on every machine; large inputs go to libcrypto when the process can load it, for speed alone
// (a SHA-256 is the same wherever it is computed).
namespace tessik::pdf {

using Sha256 = std::array<unsigned char, 32>;

// The SHA-256 of the bytes.
Sha256 sha256(std::string_view bytes);

}  // namespace tessik::pdf
