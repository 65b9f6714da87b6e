#pragma once

// What the benchmarks of repeated content build their small files from.
#include "pdf_builder.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tessik::bench {

// `text` written `count` times over.
inline std::string repeated(std::string_view text, std::size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t index = 0; index < count; ++index) {
        result += text;
    }
    return result;
}

// Streams are Flate-compressed, as a sender would write them, so that a file stays small
// however many operators its streams repeat.
inline test::PdfBuilder::StreamOptions flate_options()
{
    test::PdfBuilder::StreamOptions options;
    options.flate = true;
    return options;
}

}  // namespace tessik::bench
