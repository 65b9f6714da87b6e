// Our font program readers against FreeType on real fonts of Debian packages (real_fonts.hpp):
// glyph counts, glyph names, advances and built-in encodings, as far as both sides expose them.
// Skipped when FreeType was not found at build time or the fonts are not installed.
#include <gtest/gtest.h>

#ifdef TESSIK_HAVE_FREETYPE

#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/encodings.hpp>
#include <tessik/fonts/truetype_program.hpp>
#include <tessik/fonts/type1_program.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "freetype_oracle.hpp"
#include "real_fonts.hpp"

namespace tessik::font_embedding {
namespace {

using freetype_oracle::Face;
using real_fonts::RealFont;

// Disagreements of one font, the first few kept so that a broken reader does not flood the log.
class Disagreements {
public:
    void add(std::string text)
    {
        ++count_;
        if (kept_.size() < 10) {
            kept_.push_back(std::move(text));
        }
    }
    std::size_t count() const { return count_; }
    std::string summary() const { return fmt::format("{} disagreements, first: {}", count_, fmt::join(kept_, "; ")); }

private:
    std::size_t count_ = 0;
    std::vector<std::string> kept_;
};

// Opens each font with FreeType too and hands both to `check`; skips the test without fonts.
template <typename Check>
void check_each_font(const std::vector<RealFont>& fonts, std::string_view missing, Check check)
{
    if (fonts.empty()) {
        GTEST_SKIP() << missing;
    }
    const freetype_oracle::Library library;
    for (const RealFont& font : fonts) {
        SCOPED_TRACE(font.name);
        const Face face(library, font.bytes);
        ASSERT_TRUE(face.is_open());
        check(font, face);
    }
}

template <typename Value>
std::string text_of(const std::optional<Value>& value)
{
    return value ? fmt::format("{}", *value) : "none";
}

std::string_view as_text(const real_fonts::Bytes& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<std::string_view> standard_name(std::uint8_t code)
{
    return font_encodings::glyph_name(font_encodings::PredefinedEncoding::Standard, code);
}

// FreeType reads Type 1 fonts as a PostScript interpreter would; we scan for the charstring
// definitions without one. Both must find the same glyphs with the same widths and the same
// built-in encoding, apart from names found inside binary charstring data (below). FreeType
// gives widths rounded to whole units (FT_Get_Advance unscaled), we give the hsbw or sbw width as
// written, fractions (a div in the charstring) included.
TEST(FreeTypeAgreementTest, Type1Programs)
{
    const std::string_view missing = "no Type 1 fonts installed (texlive-base, fonts-lmodern, fonts-urw-base35)";
    check_each_font(real_fonts::type1_fonts(), missing, [](const RealFont& font, const Face& face) {
        const auto names = type1_program_char_names(as_text(font.bytes));
        const auto widths = type1_program_charstring_widths(as_text(font.bytes));
        std::set<std::string> freetype_names;
        for (std::uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph) {
            freetype_names.insert(face.glyph_name(glyph).value_or(""));
        }
        Disagreements disagreements;
        for (std::uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph) {
            const auto name = face.glyph_name(glyph).value_or("");
            const auto width = widths.find(name);
            const auto advance = face.advance(glyph);
            ASSERT_TRUE(advance);
            if (width ? std::abs(*width - static_cast<double>(*advance)) > 0.5 : true) {
                disagreements.add(fmt::format("{}: width {} against {}", name, text_of(width), *advance));
            }
            if (!names.contains(name)) {
                disagreements.add(fmt::format("{} missing", name));
            }
        }
        // The name scan does not skip charstring bytes: a "/" inside binary data followed by what
        // looks like a definition ("/\{" in NimbusRoman-Regular) adds a name no glyph has. Rare.
        std::vector<std::string> extra_names;
        std::ranges::set_difference(names, freetype_names, std::back_inserter(extra_names));
        EXPECT_LE(extra_names.size(), 2U) << fmt::format("{}", fmt::join(extra_names, " "));
        EXPECT_EQ(disagreements.count(), 0U) << disagreements.summary();

        // The built-in encoding: FreeType's Adobe charmap names a glyph only where the font has
        // one, ours names whatever the encoding says.
        const auto encoding = type1_program_encoding(as_text(font.bytes));
        ASSERT_TRUE(face.select_charmap(FT_ENCODING_ADOBE_CUSTOM) || face.select_charmap(FT_ENCODING_ADOBE_STANDARD));
        Disagreements codes;
        for (int code = 0; code < 256; ++code) {
            const auto ours = encoding.glyph_name(static_cast<std::uint8_t>(code), standard_name);
            const auto glyph = face.glyph_of_code(static_cast<std::uint32_t>(code));
            const auto theirs = glyph != 0 ? face.glyph_name(glyph) : std::nullopt;
            const bool ours_drawn = ours && *ours != ".notdef" && freetype_names.contains(std::string(*ours));
            if (ours_drawn ? theirs != *ours : theirs.has_value()) {
                codes.add(fmt::format("code {}: {} against {}", code, ours.value_or("none"), theirs.value_or("none")));
            }
        }
        EXPECT_EQ(codes.count(), 0U) << codes.summary();
        EXPECT_FALSE(encoding.names.empty() && !encoding.standard_base);
    });
}

// Bare CFF programs: the Type1C programs of Ghostscript output and the CFF tables of OpenType
// fonts, which FreeType opens alone as it opens any CFF font. Our widths are the charstring
// widths truncated toward zero, FreeType's rounded: they may differ by one unit where a width
// has a fraction.
TEST(FreeTypeAgreementTest, CffPrograms)
{
    check_each_font(real_fonts::cff_fonts(), "no CFF programs found", [](const RealFont& font, const Face& face) {
        const auto cff = CffFont::open(font.bytes);
        const auto program = ParsedCffProgram::parse(font.bytes);
        ASSERT_TRUE(cff && program);
        EXPECT_EQ(cff->glyph_count(), face.glyph_count());
        EXPECT_EQ(program->glyph_names.size(), face.glyph_count());
        Disagreements disagreements;
        for (std::uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph) {
            const auto& names = program->glyph_names;
            const std::string ours = glyph < names.size() && names[glyph] ? std::string(*names[glyph]) : "none";
            const std::string theirs = face.glyph_name(glyph).value_or("none");
            if (ours != theirs) {
                disagreements.add(fmt::format("glyph {}: name {} against {}", glyph, ours, theirs));
            }
            const auto width = cff_type1_glyph_width(*cff, glyph);
            const auto advance = face.advance(glyph);
            if (!width || !advance || std::abs(static_cast<long>(*width) - *advance) > 1) {
                disagreements.add(fmt::format("glyph {}: width {} against {}", glyph,
                                              text_of(width), text_of(advance)));
            }
        }
        EXPECT_EQ(disagreements.count(), 0U) << disagreements.summary();

        // The built-in encoding, code by code. Where a custom encoding leaves a code out, we by
        // design fall back to the glyph named as StandardEncoding names the code (the symbol font's
        // encoding assigns no code at all); FreeType gives no glyph.
        ASSERT_TRUE(face.select_charmap(FT_ENCODING_ADOBE_CUSTOM) || face.select_charmap(FT_ENCODING_ADOBE_STANDARD));
        Disagreements codes;
        for (int code = 0; code < 256; ++code) {
            const auto ours = program->glyph_by_byte[static_cast<std::size_t>(code)].value_or(0);
            const auto theirs = face.glyph_of_code(static_cast<std::uint32_t>(code));
            const bool standard_fallback =
                theirs == 0 && face.glyph_name(ours) == standard_name(static_cast<std::uint8_t>(code));
            if (ours != theirs && !standard_fallback) {
                codes.add(fmt::format("code {}: glyph {} against {}", code, ours, theirs));
            }
        }
        EXPECT_EQ(codes.count(), 0U) << codes.summary();
    });
}

// TrueType fonts: glyph count, the advance of every glyph and the glyph of every Unicode
// character. FreeType reads the names of the post table; our reader has no use for them. Our
// character lookup walks the Unicode, Macintosh and Windows subtables in table order and takes
// the first hit, so by design a character below U+0100 that the Unicode subtables lack is looked
// up as a code of the Macintosh Roman subtable; FreeType's Unicode charmap gives no glyph.
TEST(FreeTypeAgreementTest, TrueTypePrograms)
{
    const std::string_view missing = "fonts-dejavu-core is not installed";
    check_each_font(real_fonts::truetype_fonts(), missing, [](const RealFont& font, const Face& face) {
        const auto program = RawTrueType::parse(font.bytes);
        ASSERT_TRUE(program);
        EXPECT_EQ(program->glyph_count, face.glyph_count());
        EXPECT_EQ(program->units_per_em, face.get()->units_per_EM);
        Disagreements disagreements;
        for (std::uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph) {
            const auto width = program->glyph_hor_advance(glyph);
            const auto advance = face.advance(glyph);
            if (!width || !advance || *width != *advance) {
                disagreements.add(fmt::format("glyph {}: advance {} against {}", glyph,
                                              text_of(width), text_of(advance)));
            }
        }
        // Every character of the planes the fonts use (DejaVu has none past the first two).
        constexpr char32_t last_character = 0x20000;
        std::array<std::uint32_t, 256> macintosh_glyphs{};
        if (face.select_charmap(FT_ENCODING_APPLE_ROMAN)) {
            for (std::uint32_t code = 0; code < macintosh_glyphs.size(); ++code) {
                macintosh_glyphs[code] = face.glyph_of_code(code);
            }
        }
        ASSERT_TRUE(face.select_charmap(FT_ENCODING_UNICODE));
        std::size_t mapped = 0;
        for (char32_t character = 0; character < last_character; ++character) {
            const auto ours = program->glyph_index(character).value_or(0);
            const auto theirs = face.glyph_of_code(character);
            mapped += theirs != 0 ? 1 : 0;
            const bool macintosh_code =
                theirs == 0 && character < macintosh_glyphs.size() && ours == macintosh_glyphs[character];
            if (ours != theirs && !macintosh_code) {
                disagreements.add(fmt::format("U+{:04X}: glyph {} against {}", static_cast<std::uint32_t>(character),
                                              ours, theirs));
            }
        }
        EXPECT_GT(mapped, 1000U);
        EXPECT_EQ(disagreements.count(), 0U) << disagreements.summary();
    });
}

}  // namespace
}  // namespace tessik::font_embedding

#else

TEST(FreeTypeAgreementTest, NeedsFreeType)
{
    GTEST_SKIP() << "built without FreeType (libfreetype-dev)";
}

#endif
