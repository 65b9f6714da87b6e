/*
 * Checks how a PDF font's /Encoding entry becomes glyph names, compliance answers and decoded
 * text. The tests build small documents in memory with the font as object 1, fetch its dictionary,
 * and compare what the encoding functions return with tables of expected values. Functions that
 * take a work ledger get one built from the limits in force, while the compliance functions take
 * the limits themselves plus a callback that inspects the embedded font program. Failures come
 * back as result values, so a test first checks that a result exists and only then reads it.
 */
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/fonts/streams.hpp>
#include <tessik/fonts/text_encoding.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font_documents.hpp"

namespace tessik::font_embedding {
namespace {

using font_test::default_limits;
using font_test::dictionary;
using font_test::load;
using namespace std::string_view_literals;

// A font (object 1) whose /Encoding is the given text; other objects as given.
pdf::Document font_with_encoding(std::string_view encoding,
                                 std::vector<std::pair<std::uint32_t, std::string>> others = {},
                                 const std::vector<font_test::StreamObject>& streams = {})
{
    // The font is appended as object 1, so the other objects must use different numbers; 5, 6 and
    // 7 serve below as reference targets.
    others.emplace_back(1, "<< /Type /Font /Subtype /TrueType /Encoding " + std::string(encoding) + " >>");
    return load(others, streams);
}

SimpleFontEncoding encoding_of(const pdf::Document& document)
{
    work_ledger::WorkLedger work(default_limits);
    const auto encoding = simple_font_encoding(document, dictionary(document, 1), work);
    // A failed expectation does not stop the test, so the default encoding is returned in place of
    // a missing value and the caller can go on to report its own mismatch.
    EXPECT_TRUE(encoding.has_value());
    return encoding.value_or(SimpleFontEncoding{});
}

// Fonts whose encodings name one /Differences array share its map, in what the simple-font and
// the text decodings hand out alike; with reuse off each use gets a map of its own, equal to it.
TEST(SimpleFontEncodingTest, FontsNamingOneDifferencesArrayShareItsMap)
{
    // The two fonts have separate encoding dictionaries, one with a base and one without, and have
    // just object 3 in common. Sharing therefore has to follow the array, not the dictionary that
    // names it.
    const pdf::Document document =
        load({{1, "<< /Type /Font /Subtype /Type1 /Encoding << /Differences 3 0 R >> >>"},
              {2, "<< /Type /Font /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences 3 0 R >> >>"},
              {3, "[65 /a /b /c]"}});
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse);
        work_ledger::WorkLedger work(default_limits);
        // The lookups receive the ledger and not the memo, so reuse works through the ledger and
        // the memo has to stay alive across both calls. A new ledger per pass also starts the
        // derivation count afresh.
        const work_ledger::DocumentMemo memo(work, reuse);
        const auto first = simple_font_encoding(document, dictionary(document, 1), work);
        const auto second = simple_font_encoding(document, dictionary(document, 2), work);
        ASSERT_TRUE(first.has_value() && second.has_value());
        EXPECT_EQ(first->differences(), (EncodingDifferences{{65, "a"}, {66, "b"}, {67, "c"}}));
        EXPECT_EQ(first->differences(), second->differences());
        // The contents were found equal just above, so this comparison is about identity: one map
        // for both fonts with reuse on, two equal maps with it off.
        EXPECT_EQ(first->shared_differences == second->shared_differences, reuse);
        EXPECT_EQ(work.counts().values_derived[object_memo::Derived::EncodingDifferences], reuse ? 1U : 2U);
    }
}

TEST(SimpleFontEncodingTest, WalksDifferencesWithARunningCode)
{
    struct Case {
        std::string_view differences;
        EncodingDifferences expected;
    };
    // A number sets the code, and each name takes the current code and then advances it. In the
    // first row /a comes before any number and is dropped, /b and /c get 32 and 33, /d gets 255,
    // and /e would land on 256, outside one byte. From -1, /x is dropped but still advances, so /y
    // gets 0. A repeated code keeps the later name. Byte FF from the name escape is not valid
    // UTF-8 and becomes U+FFFD; the expected literal is split so that the b is not read as another
    // hex digit.
    const Case cases[] = {
        {"[/a 32 /b /c 255 /d /e]", {{32, "b"}, {33, "c"}, {255, "d"}}},
        {"[-1 /x /y]", {{0, "y"}}},
        {"[10 /a 10 /b]", {{10, "b"}}},
        {"[10 (text) 2.5 /a]", {{10, "a"}}},  // other elements neither store nor advance
        {"[5 0 R /n 6 0 R]", {{65, "n"}, {66, "o"}}},
        {"[9223372036854775807 /x /y]", {}},  // the code runs past the largest integer: y has none
        {"[65 /a#FFb]", {{65, "a\xEF\xBF\xBD" "b"}}},
        {"[]", {}},
        {"/NotAnArray", {}},
    };
    for (const Case& c : cases) {
        // Objects 5 and 6 exist in every row, but just the row with references uses them: 5
        // resolves to the number 65 and 6 to the name /o, which follows /n at 66.
        const auto document = font_with_encoding(fmt::format("<< /Differences {} >>", c.differences),
                                                 {{5, "65"}, {6, "/o"}});
        EXPECT_EQ(encoding_of(document).differences(), c.expected) << c.differences;
    }
}

TEST(SimpleFontEncodingTest, TakesOnlyThreeNamesAsBase)
{
    struct Case {
        std::string_view encoding;
        std::optional<PredefinedEncoding> base;
    };
    // StandardEncoding gives no base, whether named directly or through /BaseEncoding. References
    // are followed at both levels, through object 7. A wrong type, a null or a reference to an
    // absent object also leaves the base empty, and none of these is an error.
    const Case cases[] = {
        {"/WinAnsiEncoding", PredefinedEncoding::WinAnsi},
        {"/MacRomanEncoding", PredefinedEncoding::MacRoman},
        {"/StandardEncoding", std::nullopt},
        {"<< /BaseEncoding /MacExpertEncoding >>", PredefinedEncoding::MacExpert},
        {"<< /BaseEncoding /StandardEncoding >>", std::nullopt},
        {"<< /BaseEncoding 7 0 R >>", PredefinedEncoding::WinAnsi},
        {"7 0 R", PredefinedEncoding::WinAnsi},
        {"42", std::nullopt},
        {"99 0 R", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto document = font_with_encoding(c.encoding, {{7, "/WinAnsiEncoding"}});
        const SimpleFontEncoding encoding = encoding_of(document);
        EXPECT_EQ(encoding.base, c.base) << c.encoding;
        EXPECT_TRUE(encoding.differences().empty()) << c.encoding;
    }
}

TEST(SimpleFontEncodingTest, LooksNamesUpInDifferencesThenTheBase)
{
    // Without a base, a code outside the differences has no name: 65 is listed, 66 is not. The
    // lone slash after 70 is an empty name, which must stay distinct from no name at all.
    const auto standard_base =
        font_with_encoding("<< /BaseEncoding /StandardEncoding /Differences [65 /A.alt 70 /] >>");
    const SimpleFontEncoding standard = encoding_of(standard_base);
    EXPECT_EQ(standard.glyph_name(65), "A.alt");
    EXPECT_EQ(standard.glyph_name(66), std::nullopt);
    EXPECT_EQ(standard.glyph_name(70), ""sv);  // an empty name is still the font's name

    // With a base, 65 still takes its name from the differences, while 66 falls through to the
    // base. Code 0x90 shows that the WinAnsi table fills an unassigned code with bullet, whereas
    // 0x1F, below the space, stays nameless.
    const auto win_ansi = font_with_encoding("<< /BaseEncoding /WinAnsiEncoding /Differences [65 /A.alt] >>");
    const SimpleFontEncoding encoding = encoding_of(win_ansi);
    EXPECT_EQ(encoding.glyph_name(65), "A.alt");
    EXPECT_EQ(encoding.glyph_name(66), "B");
    EXPECT_EQ(encoding.glyph_name(0x90), "bullet");
    EXPECT_EQ(encoding.glyph_name(0x1F), std::nullopt);

    // A font with no /Encoding gives the same value as a default-constructed encoding, not an
    // error.
    const auto missing = load({{1, "<< /Type /Font /Subtype /Type1 >>"}});
    EXPECT_EQ(encoding_of(missing), SimpleFontEncoding{});
}

TEST(SimpleFontEncodingTest, PassesReferenceCyclesOn)
{
    // Objects 5 and 6 point at each other, so resolving either never ends in a value. Unlike a
    // reference to an absent object, which reads as nothing, a cycle must surface as an error,
    // both for the encoding itself and for a single element of the differences array.
    work_ledger::WorkLedger work(default_limits);
    const auto cyclic_encoding = font_with_encoding("5 0 R", {{5, "6 0 R"}, {6, "5 0 R"}});
    EXPECT_FALSE(simple_font_encoding(cyclic_encoding, dictionary(cyclic_encoding, 1), work));
    const auto cyclic_element = font_with_encoding("<< /Differences [5 0 R /a] >>", {{5, "6 0 R"}, {6, "5 0 R"}});
    const auto result = simple_font_encoding(cyclic_element, dictionary(cyclic_element, 1), work);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<error::ReferenceDepth>());
}

TEST(Type3GlyphNamesTest, GivesDistinctNamesInByteOrder)
{
    struct Case {
        std::string_view encoding;
        std::string_view shown;
        std::vector<std::string> names;
    };
    // In the second row codes 1, 2 and 3 are b, B and a; the shown bytes 3, 1, 2, 1, 9 use b twice
    // and 9 has no name, leaving three names. Byte order puts B (0x42) before a (0x61) and b
    // (0x62). In the third row 65 yields zeta instead of the base's A, and 0x1F yields nothing.
    const Case cases[] = {
        {"/WinAnsiEncoding", "BAB", {"A", "B"}},
        {"<< /Differences [1 /b /B /a] >>", "\x03\x01\x02\x01\x09", {"B", "a", "b"}},
        {"<< /BaseEncoding /WinAnsiEncoding /Differences [65 /zeta] >>", "AB\x1F", {"B", "zeta"}},
        {"/StandardEncoding", "AB", {}},
        {"/WinAnsiEncoding", "", {}},
    };
    for (const Case& c : cases) {
        const auto document = font_with_encoding(c.encoding);
        work_ledger::WorkLedger work(default_limits);
        const auto names = type3_glyph_names(document, dictionary(document, 1), c.shown, work);
        ASSERT_TRUE(names.has_value()) << c.encoding;
        EXPECT_EQ(*names, c.names) << c.encoding;
    }
}

// The embedded program's answer, as the TrueType reader would give it for these test bytes.
// Programs are stand-in texts here: "cmap (3,1)" is the one with a Microsoft Unicode subtable.
UnicodeCmapTest unicode_cmap_test(const pdf::Document& document, const limits::SafetyLimits& limits)
{
    // The callback holds references to the document and the limits, so both must outlive it.
    return [&document, &limits](const DescriptorStream& program) -> PdfResult<bool> {
        work_ledger::WorkLedger work(limits);
        const auto bytes = decode_font_stream(document, program.stream, work);
        if (!bytes) {
            // A decoding failure is passed on as an error and not turned into "no Unicode cmap";
            // the test with the lowered decode cap depends on that difference.
            return std::unexpected(bytes.error());
        }
        return *bytes == "cmap (3,1)";
    };
}

// One row of the compliance table, turned into a document by font_with_differences.
struct ComplianceCase {
    std::string_view differences;
    std::string_view program;  // the /FontFile2 data; empty for a font without a descriptor
    bool compliant;
};

pdf::Document font_with_differences(const ComplianceCase& c)
{
    // The objects are chained: font 1 points to encoding 2 and, when there is a program, to
    // descriptor 3, which points to stream 4. The descriptor and stream are written even for an
    // empty program; leaving the link out of the font is what makes it a font without a
    // descriptor.
    std::vector<std::pair<std::uint32_t, std::string>> objects = {
        {1, fmt::format("<< /Type /Font /Subtype /TrueType /Encoding 2 0 R{} >>",
                        c.program.empty() ? "" : " /FontDescriptor 3 0 R")},
        {2, fmt::format("<< /Differences {} >>", c.differences)},
        {3, "<< /Type /FontDescriptor /FontFile2 4 0 R >>"},
    };
    return load(objects, {{4, "", std::string(c.program), true}});
}

TEST(DifferencesComplianceTest, NeedsKnownNamesAndAUnicodeCmap)
{
    // Two conditions must hold: the array contains known glyph names with nothing but numbers
    // beside them, and an embedded program, if there is one, has the Unicode cmap. An array
    // without names fails, as does a value that is not an array. A null or a reference to an
    // absent object counts as no differences at all, so the last two rows pass even with the (1,0)
    // cmap.
    const ComplianceCase cases[] = {
        {"[10]", "", false},
        {"[]", "", false},
        {"7", "", false},
        {"[10 /uni20AC]", "", false},  // uni names are not in the tables
        {"[10 /Euro]", "", true},
        {"[10 /Euro /theta1 /.notdef]", "", true},
        {"[10 /Euro (x)]", "", false},
        {"[10 /Euro 99 0 R]", "", false},  // an element that leads nowhere
        {"[10 /Euro]", "cmap (1,0)", false},
        {"[10 /Euro]", "cmap (3,1)", true},
        {"null", "cmap (1,0)", true},
        {"99 0 R", "cmap (1,0)", true},
    };
    for (const ComplianceCase& c : cases) {
        const auto document = font_with_differences(c);
        const auto compliant = differences_are_unicode_compliant(
            document, dictionary(document, 1), dictionary(document, 2), default_limits,
            unicode_cmap_test(document, default_limits));
        ASSERT_TRUE(compliant.has_value()) << c.differences;
        EXPECT_EQ(*compliant, c.compliant) << c.differences << " " << c.program;
    }
}

TEST(DifferencesComplianceTest, ADescriptorWithoutAProgramStreamHasNothingToDisagree)
{
    // Object 5 is a plain dictionary, not a stream, so the descriptor offers no program to inspect
    // and the known name /Euro decides the answer alone.
    const auto document = load({{1, "<< /Type /Font /FontDescriptor 3 0 R >>"},
                                {2, "<< /Differences [10 /Euro] >>"},
                                {3, "<< /FontFile2 5 0 R >>"},
                                {5, "<< /Not /AStream >>"}});
    const auto compliant = differences_are_unicode_compliant(
        document, dictionary(document, 1), dictionary(document, 2), default_limits,
        unicode_cmap_test(document, default_limits));
    // Comparing with a whole result makes an error fail the test as well as a false answer.
    EXPECT_EQ(compliant, PdfResult<bool>(true));
}

TEST(DifferencesComplianceTest, AProgramAboveTheDecodeCapEndsTheInspection)
{
    // The name is known, so the answer depends on the program, whose text is 10 bytes long and
    // exceeds the cap of 4 set below.
    const auto document = font_with_differences({"[10 /Euro]", "cmap (3,1)", true});
    auto limits = default_limits;
    limits.max_decoded_stream_size = 4;
    // The lowered limits go to the function and to the callback alike, because the callback builds
    // its own ledger from the limits it was given.
    const auto compliant = differences_are_unicode_compliant(document, dictionary(document, 1),
                                                             dictionary(document, 2), limits,
                                                             unicode_cmap_test(document, limits));
    ASSERT_FALSE(compliant);
    EXPECT_EQ(compliant.error(), PdfError(error::FontDecodeLimit{4}));
}

TEST(TrueTypeEncodingTest, ReportsNameDifferencesAndCompliance)
{
    struct Case {
        std::string_view encoding;
        TrueTypeEncoding expected;
    };
    // The expected fields are the encoding name, whether differences are present, and compliance.
    // Here a name is reported as written, even /Custom, and without differences compliance is
    // true. A null /Differences counts as absent, and a /BaseEncoding that is not a name leaves
    // the name empty. An /Encoding that is null, dangling or an array gives the default value.
    const Case cases[] = {
        {"null", {}},
        {"99 0 R", {}},
        {"[1 2]", {}},
        {"/WinAnsiEncoding", {"WinAnsiEncoding", false, true}},
        {"/Custom", {"Custom", false, true}},
        {"<< /BaseEncoding /MacRomanEncoding >>", {"MacRomanEncoding", false, true}},
        {"<< /BaseEncoding /MacRomanEncoding /Differences [10 /Euro] >>", {"MacRomanEncoding", true, true}},
        {"<< /Differences [10 /uni20AC] >>", {std::nullopt, true, false}},
        {"<< /BaseEncoding 5 /Differences null >>", {std::nullopt, false, true}},
    };
    for (const Case& c : cases) {
        const auto document = font_with_encoding(c.encoding);
        const auto facts =
            truetype_encoding(document, dictionary(document, 1), default_limits, unicode_cmap_test(document, default_limits));
        ASSERT_TRUE(facts.has_value()) << c.encoding;
        EXPECT_EQ(*facts, c.expected) << c.encoding;
    }
    const auto missing = load({{1, "<< /Type /Font /Subtype /TrueType >>"}});
    EXPECT_EQ(truetype_encoding(missing, dictionary(missing, 1), default_limits, unicode_cmap_test(missing, default_limits)),
              PdfResult<TrueTypeEncoding>(TrueTypeEncoding{}));
}

TEST(TextEncodingTest, DecodesOneByteToOneCharacter)
{
    struct Case {
        std::string_view encoding_name;
        std::uint8_t code;
        std::optional<char32_t> character;
    };
    // The WinAnsi rows cover an unassigned code read as a bullet (0x81), the no-break space code
    // read as a plain space (0xA0) and a control code with no character (0x1F). In MacRoman 0xDB
    // is the currency sign, not the euro, and 0xF0 has no character. In StandardEncoding 0x27 is
    // the curly quote, not the straight one.
    const Case cases[] = {
        {"WinAnsiEncoding", 0x41, U'A'},
        {"WinAnsiEncoding", 0x80, U'\u20AC'},
        {"WinAnsiEncoding", 0x81, U'\u2022'},
        {"WinAnsiEncoding", 0xA0, U' '},
        {"WinAnsiEncoding", 0x1F, std::nullopt},
        {"MacRomanEncoding", 0xDB, U'\u00A4'},
        {"MacRomanEncoding", 0xF0, std::nullopt},
        {"StandardEncoding", 0x27, U'\u2019'},
    };
    for (const Case& c : cases) {
        const auto encoding = TextEncoding::named(c.encoding_name);
        ASSERT_TRUE(encoding.has_value()) << c.encoding_name;
        // The cast makes the failure message print the code as a number; a uint8_t would be
        // written as a character.
        EXPECT_EQ(single_encoded_character(*encoding, c.code), c.character) << c.encoding_name << " " << int{c.code};
    }
    EXPECT_FALSE(TextEncoding::named("Custom"));
}

TEST(TextEncodingTest, ReadsAFontsEncodingAsAViewerDoes)
{
    struct Case {
        std::string_view font;
        bool accepted;
        std::u32string text;  // of the bytes "A'\x80"
    };
    // Without an /Encoding, a Type1 font uses the standard table: 0x27 becomes U+2019 and 0x80,
    // which has no character there, adds nothing to the text. Differences lie on top of that
    // table, so 65 becomes the euro sign while the quote stays curly. Null acts like a missing
    // entry, but a dangling reference, an unknown name or a number is refused. A Type3 font is
    // refused without an /Encoding and accepted with differences.
    const Case cases[] = {
        {"<< /Subtype /Type1 >>", true, U"A\u2019"},
        {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", true, U"A'\u20AC"},
        {"<< /Subtype /Type1 /Encoding << /Differences [65 /Euro] >> >>", true, U"\u20AC\u2019"},
        {"<< /Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding >> >>", true, U"A'\u00C4"},
        {"<< /Subtype /Type1 /Encoding /Custom >>", false, U""},
        {"<< /Subtype /Type1 /Encoding << /BaseEncoding /Custom >> >>", false, U""},
        {"<< /Subtype /Type1 /Encoding 42 >>", false, U""},
        {"<< /Subtype /Type1 /Encoding null >>", true, U"A\u2019"},
        {"<< /Subtype /Type1 /Encoding 99 0 R >>", false, U""},
        {"<< /Subtype /Type3 >>", false, U""},
        {"<< /Subtype /Type3 /Encoding << /Differences [65 /a] >> >>", true, U"a\u2019"},
    };
    for (const Case& c : cases) {
        const auto document = load({{1, std::string(c.font)}});
        work_ledger::WorkLedger work(default_limits);
        const auto encoding = font_text_encoding(document, dictionary(document, 1), work);
        // There are two layers: the outer result reports an error, while the inner optional is
        // empty when the encoding was read but refused. Refused rows must still have an outer
        // value.
        ASSERT_TRUE(encoding.has_value()) << c.font;
        EXPECT_EQ(encoding->has_value(), c.accepted) << c.font;
        if (*encoding) {
            EXPECT_EQ((*encoding)->decode("A'\x80"), c.text) << c.font;
        }
    }
}

}  // namespace
}  // namespace tessik::font_embedding
