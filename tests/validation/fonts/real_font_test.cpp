// The readers on real fonts of Debian packages, when they are installed (skipped otherwise):
// fonts-dejavu-core for TrueType and fonts-urw-base35 for CFF inside OpenType. The expected
// TrueType values were read from the font with an independent script; the CFF checks compare
// the CFF program with the OpenType tables around it (hmtx advances, cmap glyphs, maxp count).
#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/truetype_program.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tessik::font_embedding {
namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RealFontTest, ReadsDejaVuSans)
{
    const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    const auto bytes = read_file(path);
    const auto program = RawTrueType::parse(bytes);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->units_per_em, 2048);
    EXPECT_EQ(program->glyph_count, 6253U);
    EXPECT_EQ(program->number_of_h_metrics, 6238U);
    EXPECT_EQ(program->glyph_index(U'A'), 36U);
    EXPECT_EQ(program->glyph_index(U'g'), 74U);
    EXPECT_EQ(program->glyph_index(U'\u20ac'), 2948U);
    EXPECT_FALSE(program->glyph_index(U'\U0001d400'));
    EXPECT_EQ(program->glyph_index_for_symbolic_byte('A'), 36U);
    EXPECT_EQ(program->glyph_hor_advance(36), 1401);
    EXPECT_EQ(program->glyph_hor_advance(74), 1300);
    EXPECT_EQ(program->glyph_hor_advance(2948), 1303);
    const auto summary = cmap_record_summary(bytes);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->record_count, 5U);
    EXPECT_TRUE(summary->has_windows_unicode);
    EXPECT_FALSE(summary->has_windows_symbol);
}

TEST(RealFontTest, CffProgramsAgreeWithTheirOpenTypeTables)
{
    const std::filesystem::path folder = "/usr/share/fonts/opentype/urw-base35";
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    }
    std::size_t fonts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".otf") {
            continue;
        }
        SCOPED_TRACE(entry.path().string());
        const auto bytes = read_file(entry.path());
        const auto sfnt = SfntFont::open(bytes);
        const auto truetype = RawTrueType::parse(bytes);
        ASSERT_TRUE(sfnt && truetype);
        const auto cff_bytes = sfnt->table("CFF ");
        ASSERT_TRUE(cff_bytes);
        const auto font = CffFont::open(*cff_bytes);
        const auto program = ParsedCffProgram::parse(*cff_bytes);
        ASSERT_TRUE(font && program);
        EXPECT_FALSE(font->is_cid_keyed());
        EXPECT_EQ(font->glyph_count(), truetype->glyph_count);
        EXPECT_EQ(font->font_matrix_scale().value_or(0.001), 0.001);
        // Glyph 0 is left out: in the two symbol fonts the tables disagree on .notdef (in
        // D050000L the charstring gives 839 + 161 = 1000, hmtx 278).
        for (GlyphId glyph = 1; glyph < font->glyph_count(); ++glyph) {
            ASSERT_EQ(cff_type1_glyph_width(*font, glyph), truetype->glyph_hor_advance(glyph)) << glyph;
        }
        // The cmap and the CFF names agree on the letters, and the built-in encoding is Standard.
        for (const char letter : std::string_view("AZaz")) {
            const auto by_name = program->glyph_by_name.find(std::string(1, letter));
            if (by_name == program->glyph_by_name.end()) {
                continue;  // a symbol font
            }
            EXPECT_EQ(truetype->glyph_index(static_cast<char32_t>(letter)), by_name->second) << letter;
            EXPECT_EQ(program->glyph_by_byte[static_cast<std::uint8_t>(letter)], by_name->second) << letter;
        }
        ++fonts;
    }
    EXPECT_GT(fonts, 0U);
}

}  // namespace
}  // namespace tessik::font_embedding
