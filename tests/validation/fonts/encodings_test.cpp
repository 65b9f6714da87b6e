/*
 * Checks the predefined font encoding tables and the glyph name lookups built around them. The
 * tests in the first namespace count the named codes, probe single codes, and map names to
 * encodings and to Unicode values. The tests in the second namespace ask which glyph names count
 * as known and which byte strings are valid UTF-16. Both halves walk the same list of encodings,
 * so a name added to a table must have a Unicode value and also be a known glyph name.
 */
#include <tessik/fonts/encodings.hpp>
#include <tessik/fonts/simple_encoding.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessik::font_encodings {
namespace {

using namespace std::string_view_literals;

// The loops over whole tables run through this array, so an encoding left out here would skip them
// without a failure. The unnamed namespace does not hide it from the later tests in the same
// translation unit, which use it as font_encodings::all_encodings.
constexpr std::array all_encodings = {PredefinedEncoding::Standard, PredefinedEncoding::MacRoman,
                                      PredefinedEncoding::MacExpert, PredefinedEncoding::WinAnsi};

TEST(FontEncodingTablesTest, NameTheDocumentedNumberOfCodes)
{
    // Counts codes, not distinct names: an empty entry is a code without a name, and a name that
    // serves several codes, such as the WinAnsi bullet, counts once for each.
    const auto named_codes = [](PredefinedEncoding encoding) {
        return std::ranges::count_if(encoding_table(encoding), [](std::string_view name) { return !name.empty(); });
    };
    EXPECT_EQ(named_codes(PredefinedEncoding::Standard), 149);
    EXPECT_EQ(named_codes(PredefinedEncoding::MacRoman), 208);
    EXPECT_EQ(named_codes(PredefinedEncoding::MacExpert), 165);
    // 0x20 to 0xFF are 224 codes. With the loop below showing that each of them has a name, this
    // total leaves none for the codes under 0x20.
    EXPECT_EQ(named_codes(PredefinedEncoding::WinAnsi), 224);
    // The counter is wider than the code it holds, because a std::uint8_t could never exceed 0xFF
    // and the loop would not end.
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
        EXPECT_TRUE(glyph_name(PredefinedEncoding::WinAnsi, static_cast<std::uint8_t>(code))) << code;
    }
}

// An empty name means that the code must have no glyph at all, which differs from a code that
// shows a fallback such as the bullet.
struct NamedEntry {
    PredefinedEncoding encoding;
    std::uint8_t code;
    std::optional<std::string_view> name;
};

TEST(FontEncodingTablesTest, HoldTheAddedAndTheDroppedEntries)
{
    const NamedEntry cases[] = {
        // WinAnsi: codes without a character of their own show a bullet.
        {PredefinedEncoding::WinAnsi, 0x7F, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x81, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x8D, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x8F, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x90, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x9D, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x95, "bullet"},
        {PredefinedEncoding::WinAnsi, 0xA0, "space"},
        {PredefinedEncoding::WinAnsi, 0xAD, "hyphen"},
        {PredefinedEncoding::WinAnsi, 0x80, "Euro"},
        {PredefinedEncoding::WinAnsi, 0x1F, std::nullopt},
        {PredefinedEncoding::MacRoman, 0xCA, "space"},
        {PredefinedEncoding::MacRoman, 0xDB, "currency"},
        // Mac OS Roman characters that the PDF encoding does not name.
        {PredefinedEncoding::MacRoman, 0xAD, std::nullopt},
        {PredefinedEncoding::MacRoman, 0xF0, std::nullopt},
        {PredefinedEncoding::MacRoman, 0x80, "Adieresis"},
        {PredefinedEncoding::Standard, 0x27, "quoteright"},
        {PredefinedEncoding::Standard, 0x60, "quoteleft"},
        {PredefinedEncoding::Standard, 0xA0, std::nullopt},
        {PredefinedEncoding::Standard, 0xE1, "AE"},
        {PredefinedEncoding::MacExpert, 0x61, "Asmall"},
        {PredefinedEncoding::MacExpert, 0x41, std::nullopt},
    };
    for (const NamedEntry& entry : cases) {
        // The code is converted to int for the message, since a std::uint8_t would print as a
        // character.
        EXPECT_EQ(glyph_name(entry.encoding, entry.code), entry.name)
            << static_cast<int>(entry.encoding) << " " << int{entry.code};
    }
}

TEST(FontEncodingTablesTest, OnlyThreeNamesSelectABaseEncoding)
{
    EXPECT_EQ(from_pdf_name("MacRomanEncoding"), PredefinedEncoding::MacRoman);
    EXPECT_EQ(from_pdf_name("MacExpertEncoding"), PredefinedEncoding::MacExpert);
    EXPECT_EQ(from_pdf_name("WinAnsiEncoding"), PredefinedEncoding::WinAnsi);
    // The Standard table exists, but this name does not select it. The match is also
    // case-sensitive, as the next line shows.
    EXPECT_EQ(from_pdf_name("StandardEncoding"), std::nullopt);
    EXPECT_EQ(from_pdf_name("winansiencoding"), std::nullopt);
    EXPECT_EQ(from_pdf_name(""), std::nullopt);
}

TEST(FontEncodingTablesTest, EveryNameOfTheTablesHasAUnicodeValue)
{
    for (const PredefinedEncoding encoding : all_encodings) {
        for (const std::string_view name : encoding_table(encoding)) {
            // Codes without a name hold an empty string, which has no Unicode value, so they are
            // let through before the lookup.
            EXPECT_TRUE(name.empty() || glyph_unicode(name)) << name;
        }
    }
    EXPECT_EQ(glyph_unicode("A"), U'A');
    EXPECT_EQ(glyph_unicode("bullet"), U'\u2022');
    EXPECT_EQ(glyph_unicode("Euro"), U'\u20AC');
    EXPECT_EQ(glyph_unicode("currency"), U'\u00A4');
    // The hexadecimal digits in such a name are not evaluated; the lookup gives no value although
    // U+20AC itself is reachable as Euro.
    EXPECT_EQ(glyph_unicode("uni20AC"), std::nullopt);
    EXPECT_EQ(glyph_unicode(""), std::nullopt);
}

TEST(FontEncodingTablesTest, TheAdobeGlyphListReachesBeyondTheTables)
{
    // Membership alone is asked here. The name dalethatafpatah is in the list and still gives no
    // value from glyph_unicode further down.
    for (const std::string_view name : {"A", "Aacute", "afii10017", "alpha", "dalethatafpatah", "zukatakana"}) {
        EXPECT_TRUE(in_adobe_glyph_list(name)) << name;
    }
    // Names are compared whole: the trailing space in "aacute " is enough to miss.
    for (const std::string_view name : {"square", ".notdef", "uni20AC", "g123", "aacute ", ""}) {
        EXPECT_FALSE(in_adobe_glyph_list(name)) << name;
    }
    EXPECT_EQ(glyph_unicode("afii10017"), U'\u0410');
    // A name that stands for two characters has no single one.
    EXPECT_EQ(glyph_unicode("dalethatafpatah"), std::nullopt);
}

}  // namespace
}  // namespace tessik::font_encodings

namespace tessik::font_embedding {
namespace {

using namespace std::string_view_literals;

TEST(GlyphNameListsTest, KnowTheSymbolNamesExactly)
{
    EXPECT_TRUE(is_symbol_glyph_name("phi1"));
    EXPECT_TRUE(is_symbol_glyph_name("Alpha"));
    EXPECT_TRUE(is_symbol_glyph_name("bracketrightbt"));
    EXPECT_TRUE(is_symbol_glyph_name("Mu"));
    // ALPHA differs from the accepted Alpha only in case, so the comparison must not fold case or
    // trim spaces.
    for (const std::string_view name : {"omega1", "Upsilon1", "therefore", "parenlefttp", "integral", "arrowdblboth",
                                        "apple", "ALPHA", "phi ", ""}) {
        EXPECT_FALSE(is_symbol_glyph_name(name)) << name;
    }
}

TEST(GlyphNameListsTest, KnowTheNamesOfTheTablesTheSymbolListAndNotdef)
{
    for (const std::string_view name : {"A", "quoteright", "Asmall", "bullet", ".notdef", "theta1", "Euro"}) {
        EXPECT_TRUE(is_known_glyph_name(name)) << name;
    }
    // Near misses of known names: a suffix is not cut off, the dot of .notdef is required, and a
    // byte outside ASCII must simply give false.
    for (const std::string_view name : {"", "uni20AC", "A.alt", "apple", "notdef", "a\xFF"}) {
        EXPECT_FALSE(is_known_glyph_name(name)) << name;
    }
    for (const PredefinedEncoding encoding : font_encodings::all_encodings) {
        for (const std::string_view name : font_encodings::encoding_table(encoding)) {
            EXPECT_TRUE(name.empty() || is_known_glyph_name(name)) << name;
        }
    }
}

TEST(UnicodeBytesTest, AcceptNonEmptyUtf16WithoutUnpairedSurrogates)
{
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    // The sv suffix keeps the full length of each literal. Without it the view would end at the
    // first zero byte, and "\x00\x41" would test an empty string. Bytes are read high byte first:
    // D8 3D DE 00 is the pair D83D DE00, which is U+1F600.
    const Case cases[] = {
        {"\x00\x41"sv, true},
        {"\xD8\x3D\xDE\x00"sv, true},  // a surrogate pair
        {"\x00\x41\x00\x42"sv, true},
        {""sv, false},
        {"\x00"sv, false},
        {"\x00\x41\x00"sv, false},
        {"\xD8\x00"sv, false},          // a lone high surrogate
        {"\xDC\x00\x00\x41"sv, false},  // a lone low surrogate
        {"\xD8\x00\x00\x41"sv, false},  // a high surrogate followed by no low one
        {"\xD8\x00\xD8\x00"sv, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valid_unicode_bytes(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
    }
}

}  // namespace
}  // namespace tessik::font_embedding
