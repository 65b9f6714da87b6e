/*
 * Checks the byte classifiers over all 256 values against sets written out here, then a boundary
 * asked for at the end of the text and the edges of the hexadecimal digits.
 */
#include <tessik/pdf/lexical.hpp>

#include <gtest/gtest.h>

namespace tessik::pdf {
namespace {

TEST(LexicalTest, ByteClasses)
{
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        const bool whitespace = b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
        EXPECT_EQ(is_pdf_whitespace(b), whitespace) << byte;
        const bool delimiter = std::string_view("()<>[]{}/%").find(static_cast<char>(b)) != std::string_view::npos;
        EXPECT_EQ(is_pdf_boundary(b), whitespace || delimiter) << byte;
    }
    EXPECT_TRUE(is_pdf_boundary_at("ab", 2));
    EXPECT_FALSE(is_pdf_boundary_at("ab", 1));
    EXPECT_EQ(hex_value('F'), 15);
    EXPECT_EQ(hex_value('a'), 10);
    EXPECT_EQ(hex_value('g'), std::nullopt);
}

}  // namespace
}  // namespace tessik::pdf
