#pragma once

#include <array>
#include <string_view>

// Content digests for the engine. They are computed here, without libcrypto, so that what the
// engine remembers by content is the same on every machine.
namespace tessik::pdf {

using Sha256 = std::array<unsigned char, 32>;

// The SHA-256 of the bytes.
Sha256 sha256(std::string_view bytes);

}  // namespace tessik::pdf
