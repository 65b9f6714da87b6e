#pragma once

// The bytes a text-showing operator shows, as the font checks read them.

#include <span>
#include <string>

#include <tessik/pdf/object.hpp>

namespace tessik::font_embedding {

// Appends the bytes of every string operand, descending into array operands (the TJ form);
// numbers and every other operand are ignored.
void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& bytes);

// A new buffer filled by collect_shown_text_bytes.
std::string shown_text_bytes(std::span<const pdf::Object> operands);

}  // namespace tessik::font_embedding
