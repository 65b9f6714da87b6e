#pragma once

#include <tessik/pdf/filters.hpp>

#include <gtest/gtest.h>

#include <string>

namespace tessik::test {

// Runs `decode` (it fills the string it is given under the decode options given and returns the
// verdict) once as the reader does, whole-buffer inflate included, and once with the Flate stage
// decoding all Flate data, and expects the same verdict and the same bytes, even beside a failure.
template <typename Decode>
void expect_both_inflates_agree(Decode decode)
{
    std::string whole;
    const auto whole_result = decode(whole, pdf::DecodeOptions{});
    std::string streamed;
    const auto streamed_result = decode(streamed, pdf::DecodeOptions{.whole_buffer_inflate = false});
    EXPECT_EQ(whole_result.has_value(), streamed_result.has_value());
    if (!whole_result && !streamed_result) {
        EXPECT_EQ(whole_result.error(), streamed_result.error());
    }
    EXPECT_EQ(whole.size(), streamed.size());
    EXPECT_TRUE(whole == streamed);
}

}  // namespace tessik::test
