#pragma once

// The work of the content fuzz target, shared with the test that replays kept inputs: decodes the
// bytes into content operations twice with one decoder (with another small stream in between, so
// that reused buffers are exercised) and aborts when the two results differ.
#include <tessik/pdf/content.hpp>

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::fuzz {

inline std::vector<std::string> content_summary(const std::span<const tessik::pdf::ContentOperation>& operations)
{
    std::vector<std::string> lines;
    for (const auto& operation : operations) {
        lines.emplace_back(operation.operator_text);
        lines.back() += std::to_string(operation.operands.size());
    }
    return lines;
}

inline void decode_content_twice(std::string_view data)
{
    tessik::pdf::ContentDecoder decoder;
    auto first = decoder.decode(data);
    const bool first_ok = first.has_value();
    const std::vector<std::string> first_summary = first ? content_summary(*first) : std::vector<std::string>{};
    if (!first && first.error().message.empty()) {
        std::abort();
    }
    if (!decoder.decode("q 1 0 0 1 0 0 cm (x) Tj Q")) {
        std::abort();
    }
    auto second = decoder.decode(data);
    if (second.has_value() != first_ok || (second && content_summary(*second) != first_summary)) {
        std::abort();  // decoding must not depend on what the decoder held before
    }
}

}  // namespace tessik::fuzz

