// Whole documents through the validation: one page showing text in one font, judged by the font
// rules of each profile. Each document is small and made here, byte by byte.

#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_profile.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "font_program_builders.hpp"
#include "pdf_builder.hpp"

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// Catalog 1, pages 2 and page 3 whose content shows `shown` (hexadecimal) in font 10; the font's
// objects and streams (numbered from 10) follow.
struct FontDocument {
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    std::vector<std::pair<std::uint32_t, std::pair<std::string, std::string>>> streams;  // entries, data
    std::string shown;
};

std::string build(const FontDocument& font)
{
    test::PdfBuilder builder;
    builder.header();
    builder.object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                         "/Resources << /Font << /F0 10 0 R >> >> /Contents 4 0 R >>");
    builder.stream(4, 0, "", fmt::format("BT /F0 12 Tf 10 10 Td <{}> Tj ET", font.shown));
    std::uint32_t size = 5;
    for (const auto& [number, body] : font.objects) {
        builder.object(number, 0, body);
        size = std::max(size, number + 1);
    }
    for (const auto& [number, stream] : font.streams) {
        builder.stream(number, 0, stream.first, stream.second);
        size = std::max(size, number + 1);
    }
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", size));
    return builder.build();
}

// The failing rules whose identifier holds `topic`.
std::set<std::string> failing(const FontDocument& font, ValidationProfile profile, std::string_view topic)
{
    const auto report = validate_pdf_bytes(build(font), ValidationOptions{.limits = limits::SafetyLimits::defaults(),
                                                                           .profile = profile});
    EXPECT_TRUE(report.has_value()) << report.error().message();
    std::set<std::string> rules;
    for (const report::ValidationFailure& failure : report ? report->failures : std::vector<report::ValidationFailure>{}) {
        if (failure.rule_id.find(topic) != std::string::npos) {
            rules.insert(failure.rule_id);
        }
    }
    return rules;
}

// An ordinary (name-keyed) CFF font of three glyphs: .notdef, one 600 units wide and one 0 wide.
std::string name_keyed_cff()
{
    using namespace font_embedding::font_fixtures;
    CffLayout layout;
    layout.charstrings = {charstring({op(14)}), charstring({n(600), op(14)}), charstring({op(14)})};
    const Bytes bytes = build_cff(layout);
    return std::string(bytes.begin(), bytes.end());
}

// A Type 0 font over Identity-H whose CIDFontType0 descendant embeds that CFF font as its
// CIDFontType0C program, with a /CIDSet when one is given.
FontDocument cff_cid_font(std::string shown, std::optional<std::string> cid_set = std::nullopt)
{
    FontDocument font;
    font.objects = {
        {10, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding /Identity-H /DescendantFonts [11 0 R] >>"},
        {11, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+X /W [1 [600 0]] /FontDescriptor 12 0 R "
             "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"},
        {12, fmt::format("<< /Type /FontDescriptor /FontName /ABCDEF+X /Flags 4 /FontBBox [0 0 600 700] "
                         "/ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 13 0 R{} >>",
                         cid_set ? " /CIDSet 14 0 R" : "")},
    };
    font.streams = {{13, {"/Subtype /CIDFontType0C", name_keyed_cff()}}};
    if (cid_set) {
        font.streams.push_back({14, {"", *cid_set}});
    }
    font.shown = std::move(shown);
    return font;
}

TEST(FontRuleDocuments, ANameKeyedCffProgramOfACidFontIsReadByGlyphIndex)
{
    // CIDs 1 and 2 are glyphs 1 and 2, with the widths /W gives them; CID 3 is past the three glyphs.
    for (const ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b}) {
        EXPECT_EQ(failing(cff_cid_font("00010002"), profile, "GLYPH"), std::set<std::string>{});
    }
    EXPECT_EQ(failing(cff_cid_font("00010003"), ValidationProfile::PdfA2b, "GLYPH"),
              std::set<std::string>{"PDFA2B-TRUETYPE-GLYPH-PRESENCE-001"});
    EXPECT_EQ(failing(cff_cid_font("0001"), ValidationProfile::PdfUa1, "GLYPH"), std::set<std::string>{});
}

TEST(FontRuleDocuments, ACidSetNamesEveryCidOfTheProgramNotOnlyTheRenderedOnes)
{
    // The program's CIDs are 1 and 2 (0 aside); the text shows CID 1 alone.
    const std::string every_cid("\x60", 1);
    const std::string rendered_cid_only("\x40", 1);
    for (const ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b}) {
        SCOPED_TRACE(report::display_name(profile));
        const std::string rule = profile == ValidationProfile::PdfA1b ? "PDFA1B-CID-SUBSET-CIDSET-001"
                                                                      : "PDFA2B-CID-SUBSET-CIDSET-001";
        EXPECT_EQ(failing(cff_cid_font("0001", every_cid), profile, "CIDSET"), std::set<std::string>{});
        EXPECT_EQ(failing(cff_cid_font("0001", rendered_cid_only), profile, "CIDSET"), std::set<std::string>{rule});
        EXPECT_EQ(failing(cff_cid_font("0001", ""), profile, "CIDSET"), std::set<std::string>{rule});
    }
    EXPECT_EQ(failing(cff_cid_font("0001", rendered_cid_only), ValidationProfile::PdfUa1, "CIDSET"),
              std::set<std::string>{"PDFUA1-CID-SUBSET-CIDSET-001"});
    // Without a /CIDSet only PDF/A-1 asks for one.
    EXPECT_EQ(failing(cff_cid_font("0001"), ValidationProfile::PdfA2b, "CIDSET"), std::set<std::string>{});
}

// A Type 3 font whose byte 41 is the glyph `name`, without a ToUnicode CMap.
FontDocument type3_font(std::string_view name)
{
    FontDocument font;
    font.objects = {{10, fmt::format("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                                     "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /{} 11 0 R >> "
                                     "/Encoding << /Type /Encoding /Differences [65 /{}] >> /FirstChar 65 "
                                     "/LastChar 65 /Widths [1000] /Resources << >> >>",
                                     name, name)}};
    font.streams = {{11, {"", "1000 0 0 0 800 800 d1 0 0 800 800 re f"}}};
    font.shown = "41";
    return font;
}

// A Type 1 font whose byte 41 is /Aacute through /Differences, without a ToUnicode CMap.
FontDocument type1_font_with_aacute()
{
    FontDocument font;
    font.objects = {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                         "/Encoding << /Type /Encoding /Differences [65 /Aacute] >> >>"}};
    font.shown = "41";
    return font;
}

TEST(FontRuleDocuments, FontsWithoutToUnicodeNeedGlyphListNames)
{
    const std::set<std::string> none;
    // A glyph name of the Adobe Glyph List maps to Unicode by itself; /square is no such name.
    EXPECT_EQ(failing(type3_font("a"), ValidationProfile::PdfA2u, "UNICODE-MAPPING"), none);
    EXPECT_EQ(failing(type3_font("a"), ValidationProfile::PdfA3a, "UNICODE-MAPPING"), none);
    EXPECT_EQ(failing(type3_font("square"), ValidationProfile::PdfA2u, "UNICODE-MAPPING"),
              std::set<std::string>{"PDFA2U-UNICODE-MAPPING-001"});
    EXPECT_EQ(failing(type3_font("square"), ValidationProfile::PdfA3a, "UNICODE-MAPPING"),
              std::set<std::string>{"PDFA3A-UNICODE-MAPPING-001"});
    // ISO 19005-1 exempts no Type 3 font.
    EXPECT_EQ(failing(type3_font("a"), ValidationProfile::PdfA1a, "UNICODE-MAPPING"),
              std::set<std::string>{"PDFA1A-UNICODE-MAPPING-001"});
    // /Aacute is in the glyph list though StandardEncoding lacks it.
    for (const ValidationProfile profile : {ValidationProfile::PdfA1a, ValidationProfile::PdfA2u, ValidationProfile::PdfA3a}) {
        EXPECT_EQ(failing(type1_font_with_aacute(), profile, "UNICODE-MAPPING"), none) << report::display_name(profile);
    }
}

// A program of six glyph slots of which a subsetter kept .notdef, 2 and 4 (a composite of the
// empty glyph 5), glyphs 1 and 3 emptied, as the font of a Type 0 font over Identity-H.
FontDocument truetype_cid_font(std::string shown, std::string base_font, std::optional<std::string> cid_set,
                               std::optional<std::string> to_unicode = std::nullopt)
{
    using namespace font_embedding::font_fixtures;
    const auto [glyf, loca] =
        glyf_and_loca({simple_glyph(), Bytes{}, simple_glyph(), Bytes{}, composite_glyph({5}), Bytes{}});
    const Bytes program = build_sfnt({{"head", head_table(1000)},
                                      {"hhea", hhea_table(1)},
                                      {"hmtx", hmtx_table({500}, 5)},
                                      {"maxp", maxp_table(6)},
                                      {"glyf", glyf},
                                      {"loca", loca}});
    FontDocument font;
    font.objects = {
        {10, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                         "/DescendantFonts [11 0 R]{} >>",
                         base_font, to_unicode ? " /ToUnicode 15 0 R" : "")},
        {11, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDToGIDMap /Identity /DW 500 "
                         "/FontDescriptor 12 0 R /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                         "/Supplement 0 >> >>",
                         base_font)},
        {12, fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 4 /FontBBox [0 0 500 700] /ItalicAngle 0 "
                         "/Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile2 13 0 R{} >>",
                         base_font, cid_set ? " /CIDSet 14 0 R" : "")},
    };
    font.streams = {{13, {"", std::string(program.begin(), program.end())}}};
    if (cid_set) {
        font.streams.push_back({14, {"", *cid_set}});
    }
    if (to_unicode) {
        font.streams.push_back({15, {"", *to_unicode}});
    }
    font.shown = std::move(shown);
    return font;
}

TEST(FontRuleDocuments, ACidSetOfATrueTypeSubsetNamesTheGlyphsWithOutlines)
{
    // The program keeps six glyph slots but outlines only for 2, 4 and its component 5.
    const std::string kept("\x2C", 1);
    const std::string without_component("\x28", 1);
    const std::string every_slot("\x7C", 1);
    const std::vector<std::pair<ValidationProfile, std::string>> profiles = {
        {ValidationProfile::PdfA1b, "PDFA1B-CID-SUBSET-CIDSET-001"},
        {ValidationProfile::PdfA2b, "PDFA2B-CID-SUBSET-CIDSET-001"},
        {ValidationProfile::PdfUa1, "PDFUA1-CID-SUBSET-CIDSET-001"},
    };
    for (const auto& [profile, rule] : profiles) {
        SCOPED_TRACE(report::display_name(profile));
        EXPECT_EQ(failing(truetype_cid_font("00020004", "ABCDEF+X", kept), profile, "CIDSET"), std::set<std::string>{});
        EXPECT_EQ(failing(truetype_cid_font("00020004", "ABCDEF+X", every_slot), profile, "CIDSET"),
                  std::set<std::string>{});
        EXPECT_EQ(failing(truetype_cid_font("00020004", "ABCDEF+X", without_component), profile, "CIDSET"),
                  std::set<std::string>{rule});
    }
}

// A ToUnicode CMap as pdfkit writes it: one bfrange whose destination is an array, no white space
// between some tokens, a ligature's two code units broken by a space.
constexpr std::string_view array_to_unicode = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                                              "/CIDSystemInfo <<\n  /Registry (Adobe)\n  /Ordering (UCS)\n"
                                              "  /Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n"
                                              "/CMapType 2 def\n1 begincodespacerange\n<0000><ffff>\n"
                                              "endcodespacerange\n1 beginbfrange\n"
                                              "<0000> <0005> [<0020> <0041> <0066 0066> <0072> <0066 0069> <003a>]\n"
                                              "endbfrange\nendcmap\nCMapName currentdict /CMap defineresource pop\n"
                                              "end\nend\n";

TEST(FontRuleDocuments, AToUnicodeRangeOfDestinationsMapsEachCode)
{
    const std::vector<std::pair<ValidationProfile, std::string>> profiles = {
        {ValidationProfile::PdfA1a, "PDFA1A-UNICODE-MAPPING-001"},
        {ValidationProfile::PdfA2u, "PDFA2U-UNICODE-MAPPING-001"},
        {ValidationProfile::PdfA3a, "PDFA3A-UNICODE-MAPPING-001"},
        {ValidationProfile::PdfUa1, "PDFUA1-FONT-UNICODE-MAPPING-001"},
    };
    for (const auto& [profile, rule] : profiles) {
        SCOPED_TRACE(report::display_name(profile));
        // Codes 2 and 4 are ligatures of two code units each; code 6 is past the array.
        EXPECT_EQ(failing(truetype_cid_font("0002000400010005", "X", std::nullopt, std::string(array_to_unicode)),
                          profile, "UNICODE"),
                  std::set<std::string>{});
        EXPECT_EQ(failing(truetype_cid_font("00020006", "X", std::nullopt, std::string(array_to_unicode)), profile,
                          "UNICODE"),
                  std::set<std::string>{rule});
    }
}

}  // namespace
}  // namespace tessik::validation
