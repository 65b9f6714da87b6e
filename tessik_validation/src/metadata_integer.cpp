#include <tessik/metadata.hpp>
#include <tessik/report_text.hpp>

#include <unicode/uchar.h>

#include <cstdint>
#include <limits>

namespace tessik::metadata {

std::optional<std::int32_t> xmp_integer_value(std::string_view text)
{
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        position = 1;
    }
    if (position == text.size()) {
        return std::nullopt;
    }

    // The magnitude is bounded by 2^31 (the most negative value), so it fits 64 bits at every step.
    constexpr std::int64_t magnitude_limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    while (position < text.size()) {
        const report::Utf8Step step = report::decode_utf8_step(text, position);
        position += step.length;
        // Only characters that are one UTF-16 unit count: a supplementary-plane digit is two
        // surrogate units, neither of which is a digit.
        if (!step.valid || step.code_point > 0xFFFF ||
            u_charType(static_cast<UChar32>(step.code_point)) != U_DECIMAL_DIGIT_NUMBER) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + u_charDigitValue(static_cast<UChar32>(step.code_point));
        if (magnitude > magnitude_limit) {
            return std::nullopt;
        }
    }
    if (!negative && magnitude == magnitude_limit) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace tessik::metadata
