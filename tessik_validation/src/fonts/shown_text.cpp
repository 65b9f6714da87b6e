#include <tessik/fonts/shown_text.hpp>

namespace tessik::font_embedding {

void collect_shown_text_bytes(std::span<const pdf::Object> operands, std::string& bytes)
{
    for (const pdf::Object& operand : operands) {
        if (const auto text = operand.as_string()) {
            bytes.append(text->bytes);
        } else if (const auto elements = operand.as_array()) {
            // TJ arrays hold strings and numbers only; a nested array is not descended into, so
            // no operand can make this recurse.
            for (const pdf::Object& element : *elements) {
                if (const auto element_text = element.as_string()) {
                    bytes.append(element_text->bytes);
                }
            }
        }
    }
}

std::string shown_text_bytes(std::span<const pdf::Object> operands)
{
    std::string bytes;
    collect_shown_text_bytes(operands, bytes);
    return bytes;
}

}  // namespace tessik::font_embedding
