#pragma once

// UTF-8 reading and writing shared by the text decoders of this library.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessik::utf8 {

inline constexpr char32_t replacement_character = 0xFFFD;

// One step of decoding: the code point and the bytes it took, or no code point and the length of
// the maximal ill-formed subpart, which a lossy decoder replaces by one U+FFFD.
struct Step {
    std::optional<char32_t> code_point;
    std::size_t length = 1;
};

Step decode_step(std::string_view bytes, std::size_t position);

bool is_valid(std::string_view bytes);

// Valid sequences copied, every maximal ill-formed subpart replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// The bytes as valid UTF-8, each invalid sequence replaced by U+FFFD. Valid input is returned
// as it came, without copying. Every text that ends up in a failure message, an error or a
// report goes through this once, where the text is made.
std::string to_valid_utf8(std::string bytes);

void append(std::string& out, char32_t code_point);

}  // namespace tessik::utf8
