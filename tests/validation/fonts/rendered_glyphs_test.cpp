/*
 * Checks what font inspection reports about the glyphs and widths behind shown text. Small
 * documents are put together in memory from dictionary strings and streams, with CFF and TrueType
 * programs built from tables, a Type 1 program read from a fixture file and Type 3 procedures
 * written inline. Each document goes to the inspection with hand-made font uses, and the findings
 * in the summary are compared with messages carrying the font's object number. Two tests also read
 * a work ledger, to pin how much glyph evaluation is charged and what happens when the total runs
 * out. The last test drives the scanner directly and compares its CIDs with a separate
 * piece-by-piece decoding.
 */
#include <tessik/fixed_ceilings.hpp>
#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/fonts/scanner.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "font_documents.hpp"
#include "font_program_builders.hpp"
#include "font_uses.hpp"

namespace tessik::font_embedding {
namespace {

using font_fixtures::Bytes;
using font_test::descriptions;
using font_test::indirect_use;
using font_test::inspect_uses;
using font_test::prefixed;
using font_test::StreamObject;

// The range constructor copies by length, so the zero bytes that binary tables are full of
// survive.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// These texts carry no object number; prefixed() adds that of the font under test, so the same
// constants serve fonts 3 and 5.
const std::string notdef_byte = "references the .notdef glyph for a rendered byte";
const std::string notdef_cid = "references the .notdef glyph for a rendered CID";

// Glyphs 1 (A, 600 units), 2 (B, 500 units) and 3 (space, 250 units) of a 1000-unit em, reached
// through a Microsoft Unicode cmap; `glyphs` is maxp's count.
std::string latin_truetype_program(std::uint16_t glyphs = 4)
{
    // Entry i stands for code 0x20 + i, so 0x23 entries cover 0x20 to 0x42: entry 0x21 is code
    // 0x41 (A) and entry 0x22 is 0x42 (B). The codes between space and A stay at glyph 0, and C
    // (0x43) lies past the end of the table.
    std::vector<std::uint16_t> codes(0x23, 0);
    codes[0x00] = 3;
    codes[0x21] = 1;
    codes[0x22] = 2;
    // hhea and hmtx describe four glyphs whatever `glyphs` says. Passing 3 therefore leaves the
    // cmap and the metrics of glyph 3 in place and puts that glyph outside maxp's count alone.
    return text_of(font_fixtures::build_sfnt({
        {"cmap", font_fixtures::cmap_table({{3, 1, font_fixtures::cmap_format6(0x20, codes)}})},
        {"head", font_fixtures::head_table(1000)},
        {"hhea", font_fixtures::hhea_table(4)},
        {"hmtx", font_fixtures::hmtx_table({0, 600, 500, 250})},
        {"maxp", font_fixtures::maxp_table(glyphs)},
    }));
}

// Builds a TrueType font as object 3 with descriptor 4 and program 5, and inspects it with `shown`
// as its one use. The caller supplies /Encoding and the width entries through `font_entries`, so a
// test can vary them or leave them out.
FontEmbeddingSummary inspect_truetype(const std::string& font_entries, const std::string& shown, std::uint16_t glyphs = 4)
{
    const auto document = font_test::load(
        {{3, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 4 0 R " + font_entries + " >>"},
         {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"}},
        {StreamObject{5, "", latin_truetype_program(glyphs), true}});
    return inspect_uses(document, {indirect_use(3, 0, shown)});
}

TEST(RenderedTrueTypeGlyphs, GlyphsAndWidths)
{
    // The three lists hold expected messages without their prefix, one for each summary list that
    // the loop below compares.
    struct Case {
        const char* name;
        std::string widths;  // /FirstChar, /LastChar and /Widths
        std::string shown;
        std::uint16_t glyphs;
        std::vector<std::string> notdef{}, missing{}, inconsistent{};
    };
    const std::string a_and_b = "/FirstChar 65 /LastChar 66 /Widths ";
    // The tolerance is one unit inclusive: B is 500 wide, so 501 passes and 501.5 is reported. C
    // is reported twice, as .notdef and as missing, but its declared 700 draws no width message.
    // Space is 250 wide and lies below /FirstChar, which leaves it without a width to compare
    // here. In the last row, 65 minus the /FirstChar exceeds a signed 64-bit integer, so the
    // offset into /Widths cannot be had by plain subtraction.
    const std::vector<Case> cases = {
        {"agreeing widths", a_and_b + "[600 500]", "AB", 4, {}, {}, {}},
        {"exactly one unit apart", a_and_b + "[600 501]", "AB", 4, {}, {}, {}},
        {"just past one unit", a_and_b + "[600 501.5]", "AB", 4, {}, {},
         {"has rendered byte 66 width 500.000 in its embedded TrueType program but 501.500 in /Widths"}},
        {"a byte without a cmap entry", "/FirstChar 65 /LastChar 67 /Widths [600 500 700]", "C", 4, {notdef_byte},
         {"has no embedded TrueType glyph for rendered byte 67"}, {}},
        {"a byte below /FirstChar is not compared", a_and_b + "[600 500]", " ", 4, {}, {}, {}},
        {"a glyph past the glyph count", a_and_b + "[600 500]", " A", 3, {}, {"has no embedded TrueType glyph for rendered byte 32"}, {}},
        {"a /FirstChar far below 0", "/FirstChar -9223372036854775807 /LastChar 66 /Widths [600 500]", "AB", 4, {}, {}, {}},
    };
    for (const Case& item : cases) {
        const auto summary = inspect_truetype("/Encoding /WinAnsiEncoding " + item.widths, item.shown, item.glyphs);
        // All three lists are compared in every row, so a finding that lands in a list where the
        // row expects nothing also fails.
        EXPECT_EQ(descriptions(summary.notdef_glyphs), prefixed(3, item.notdef)) << item.name;
        EXPECT_EQ(descriptions(summary.missing_truetype_glyphs), prefixed(3, item.missing)) << item.name;
        EXPECT_EQ(descriptions(summary.inconsistent_truetype_widths), prefixed(3, item.inconsistent)) << item.name;
    }
}

TEST(RenderedTrueTypeGlyphs, FontsTheChecksCannotReadAreSkipped)
{
    // Non-symbolic fonts whose encoding is neither MacRoman nor WinAnsi.
    for (const std::string& entries : {std::string("/Encoding /MacExpertEncoding"), std::string("/Encoding /Foo")}) {
        // With WinAnsi these entries would give findings: A and B are 600 and 500 wide against a
        // declared 1, and C has no glyph. Empty lists therefore show that the font was skipped,
        // not that it agreed.
        const auto summary = inspect_truetype(entries + " /FirstChar 65 /LastChar 67 /Widths [1 1 1]", "ABC");
        EXPECT_TRUE(summary.missing_truetype_glyphs.empty()) << entries;
        EXPECT_TRUE(summary.inconsistent_truetype_widths.empty()) << entries;
    }
}

// An unreadable file gives an empty string rather than an error here, so the caller has to check
// for that before using the result.
std::string symbol_font_program()
{
    std::ifstream in(std::filesystem::path(TESSIK_FIXTURE_DIR) / "type1" / "StandardSymbolsPS.pfb", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RenderedType1Glyphs, GlyphsAndWidthsOfARealProgram)
{
    // alpha (code 97 of the program's own encoding) is 631 units wide, beta (98) 549.
    struct Case {
        const char* name;
        std::string entries;
        std::string shown;
        std::vector<std::string> notdef{}, missing{}, inconsistent{};
    };
    // Unlike the TrueType rows, a byte outside /FirstChar to /LastChar is compared with 0, so
    // alpha is reported as 631 against 0. A name missing from the program counts as width 0 and
    // yields two findings, one for the glyph and one for the width. Byte 1 has no name and falls
    // to .notdef, whose own 250 units are then compared as well.
    const std::vector<Case> cases = {
        {"agreeing widths", "/FirstChar 97 /LastChar 98 /Widths [631 549]", "ab", {}, {}, {}},
        {"within one unit", "/FirstChar 97 /LastChar 98 /Widths [630 549]", "ab", {}, {}, {}},
        {"just past one unit", "/FirstChar 97 /LastChar 98 /Widths [629.5 549]", "ab", {}, {},
         {"has rendered byte 97 width 631.000 in its embedded Type1 program but 629.500 in /Widths"}},
        {"below /FirstChar compares with 0", "/FirstChar 98 /LastChar 98 /Widths [549]", "ab", {}, {},
         {"has rendered byte 97 width 631.000 in its embedded Type1 program but 0.000 in /Widths"}},
        {"a name the program lacks", "/FirstChar 97 /LastChar 97 /Widths [631] /Encoding << /Differences [97 /nosuchglyph] >>", "a",
         {}, {"has no embedded Type1 glyph for rendered byte 97"},
         {"has rendered byte 97 width 0.000 in its embedded Type1 program but 631.000 in /Widths"}},
        {"a code with no name selects .notdef", "/FirstChar 97 /LastChar 97 /Widths [631]", "\x01", {notdef_byte}, {},
         {"has rendered byte 1 width 250.000 in its embedded Type1 program but 0.000 in /Widths"}},
    };
    const std::string program = symbol_font_program();
    // Stops the test if the fixture could not be read; otherwise each row would fail for a reason
    // unrelated to its widths.
    ASSERT_FALSE(program.empty());
    for (const Case& item : cases) {
        // The rows without an /Encoding depend on the encoding built into the program, which is
        // how byte 97 comes to select alpha.
        const auto document = font_test::load(
            {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FontDescriptor 4 0 R " + item.entries + " >>"},
             {4, "<< /Type /FontDescriptor /Flags 4 /FontFile 5 0 R >>"}},
            {StreamObject{5, "", program, true}});
        const auto summary = inspect_uses(document, {indirect_use(3, 0, item.shown)});
        EXPECT_EQ(descriptions(summary.notdef_glyphs), prefixed(3, item.notdef)) << item.name;
        EXPECT_EQ(descriptions(summary.missing_type1_glyphs), prefixed(3, item.missing)) << item.name;
        // Width findings for Type 1 fonts arrive in the list named for TrueType; the Type 3 and
        // CFF tests below read it for the same purpose.
        EXPECT_EQ(descriptions(summary.inconsistent_truetype_widths), prefixed(3, item.inconsistent)) << item.name;
    }
}

TEST(RenderedType3Glyphs, ProceduresAndWidths)
{
    // The four bytes take four paths. Byte 97 (/a) has a procedure, and its 500 agrees with
    // /Widths. Byte 98 (/b) has one that sets 250 against 300. Byte 99 has the name /c but no
    // procedure, and its declared width is 0. Byte 100 has no name at all, so it is .notdef, has
    // no procedure, and counts as 0 against 500.
    const auto document = font_test::load(
        {{3, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /a 10 0 R /b 11 0 R >> /Encoding << /Differences [97 /a /b /c] >> "
             "/FirstChar 97 /LastChar 100 /Widths [500 300 0 500] >>"}},
        {StreamObject{10, "", "500 0 0 0 450 700 d1\n0 0 m 1 1 l f"}, StreamObject{11, "", "% a comment\n250 0 d0"}});
    const auto summary = inspect_uses(document, {indirect_use(3, 0, "abcd")});
    EXPECT_EQ(descriptions(summary.notdef_glyphs), prefixed(3, {notdef_byte}));
    // Missing procedures of a Type 3 font are listed with the missing Type 1 glyphs.
    EXPECT_EQ(descriptions(summary.missing_type1_glyphs),
              prefixed(3, {"has no Type3 /CharProcs entry for rendered byte 99", "has no Type3 /CharProcs entry for rendered byte 100"}));
    EXPECT_EQ(descriptions(summary.inconsistent_truetype_widths),
              prefixed(3, {"has rendered Type3 byte 98 width 250.000 in its /CharProc but 300.000 in /Widths",
                           "has rendered Type3 byte 100 width 0.000 in its /CharProc but 500.000 in /Widths"}));
}

TEST(RenderedType3Glyphs, ProcedureWidths)
{
    // The width is the first operand of d0 or d1, and it counts only when the operator has its
    // full set of operands: six for d1, two for d0. A comment may come first and ends at a
    // carriage return, and a leading plus sign is accepted. Three operands before d0, an operand
    // that is no number, or a stream ending before the operator give no width.
    EXPECT_EQ(type3_charproc_width("500 0 0 0 450 700 d1"), 500.0);
    EXPECT_EQ(type3_charproc_width("% comment\r250.5 0 d0 0 0 m"), 250.5);
    EXPECT_EQ(type3_charproc_width("+5 0 d0"), 5.0);
    EXPECT_EQ(type3_charproc_width("1 2 3 d0"), std::nullopt);
    EXPECT_EQ(type3_charproc_width("x 0 d0"), std::nullopt);
    EXPECT_EQ(type3_charproc_width("1 0"), std::nullopt);
}

// A CFF program whose glyph 1 advances 600 units (with no FontMatrix: 600/1000 em) and glyph 2
// takes the default width 0; `charset` gives the SIDs, or CIDs, of glyphs 1 and 2.
std::string cff_program(bool cid_keyed, std::uint16_t first, std::uint16_t second)
{
    using namespace font_fixtures;
    CffLayout layout;
    layout.cid_keyed = cid_keyed;
    // Operator 14 is endchar. A number in front of it is the advance relative to the nominal
    // width, so glyph 1 gets 0 + 600, while glyphs 0 and 2 give no number and fall back to the
    // default width.
    layout.charstrings = {charstring({op(14)}), charstring({n(600), op(14)}), charstring({op(14)})};
    // A format 0 charset: the format byte, then one 16-bit identifier for each glyph from 1 on.
    // Glyph 0 is implied and must not be listed.
    Bytes charset{0};
    put_u16(charset, first);
    put_u16(charset, second);
    layout.charset = charset;
    // Operators 20 and 21 set the default and the nominal width of the Private DICT, both to 0
    // here. A different nominal width would shift glyph 1 away from 600.
    Bytes widths = dict_entry({0}, 20);
    append(widths, dict_entry({0}, 21));
    // A CID-keyed program reaches its Private DICT through a Font DICT that FDSelect picks for the
    // glyph; a name-keyed one has it directly under the Top DICT. The same widths go to either
    // place, so glyph advances don't depend on the keying.
    if (cid_keyed) {
        layout.font_dicts = {CffPrivate{widths, {}}};
        // The bytes after the format are one range (0, 1) starting at glyph 0 (0, 0) with Font
        // DICT 0, then the end marker 3 (0, 3). That marker is the glyph count and must change
        // along with the charstrings above.
        layout.fd_select = Bytes{3, 0, 1, 0, 0, 0, 0, 3};  // format 3: every glyph in Font DICT 0
    } else {
        layout.top_private = CffPrivate{widths, {}};
    }
    return text_of(build_cff(layout));
}

TEST(RenderedCffGlyphs, Type1CGlyphsAndWidths)
{
    // Glyph 1 is A (SID 34), glyph 2 is C (SID 36); B has no glyph by name or by the program's
    // standard encoding.
    const auto document = font_test::load(
        {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 67 "
             "/Widths [602 500 0.5] /FontDescriptor 4 0 R >>"},
         {4, "<< /Type /FontDescriptor /FontFile3 5 0 R >>"}},
        {StreamObject{5, "/Subtype /Type1C", cff_program(false, 34, 36), true}});
    const auto summary = inspect_uses(document, {indirect_use(3, 0, "ABC")});
    EXPECT_EQ(descriptions(summary.missing_type1_glyphs), prefixed(3, {"has no embedded Type1C glyph for rendered byte 66"}));
    EXPECT_EQ(descriptions(summary.inconsistent_truetype_widths),
              prefixed(3, {"has rendered byte 65 width 600.000 in its embedded Type1C program but 602.000 in /Widths"}));
    EXPECT_TRUE(summary.notdef_glyphs.empty());
}

TEST(RenderedCffGlyphs, CidFontType0CGlyphsAndWidths)
{
    // A CID-keyed program maps CIDs 1 and 2 to glyphs 1 and 2 through its charset; an ordinary
    // (name-keyed) CFF font takes CID c as glyph c (ISO 32000-1 9.7.4.2). Either way CID 3 is
    // past the three glyphs.
    for (const bool cid_keyed : {true, false}) {
        SCOPED_TRACE(cid_keyed ? "CID-keyed" : "name-keyed");
        // /W gives CID 1 the width 600, which agrees, and CID 2 the width 650 against an advance
        // of 0. CIDs 0 and 3 have no entry and draw no width message.
        const auto document = font_test::load(
            {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
             {6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /W [1 [600 650]] /FontDescriptor 8 0 R >>"},
             {8, "<< /Type /FontDescriptor /FontFile3 10 0 R >>"}},
            {StreamObject{10, "/Subtype /CIDFontType0C", cff_program(cid_keyed, cid_keyed ? 1 : 34, cid_keyed ? 2 : 36), true}});
        // The explicit length keeps the zero bytes; a plain literal would end at the first one.
        // Identity-H reads the eight bytes as the CIDs 0, 1, 2 and 3.
        const auto summary = inspect_uses(document, {indirect_use(5, 0, std::string("\0\0\0\1\0\2\0\3", 8))});
        // CID 0: once from the rendered check (de-duplicated there), once more from the CID check.
        EXPECT_EQ(descriptions(summary.notdef_glyphs), prefixed(5, {notdef_cid, notdef_cid}));
        EXPECT_EQ(descriptions(summary.missing_truetype_glyphs), prefixed(5, {"has no embedded CIDFontType0C glyph for rendered CID 3"}));
        EXPECT_EQ(descriptions(summary.inconsistent_truetype_widths),
                  prefixed(5, {"has rendered CID 2 width 0.000 in its embedded CIDFontType0C program but 650.000 in /W or /DW"}));
        EXPECT_TRUE(summary.missing_type1_glyphs.empty());
    }
}

// Font dictionaries that share one CFF program: each glyph of the program is evaluated once,
// however many dictionaries show it, and each dictionary's own widths are still compared with it.
TEST(RenderedCffGlyphs, SharedProgramEvaluatesEachGlyphOnce)
{
    for (const bool type0 : {false, true}) {
        // One font gives the baseline, and twelve must arrive at the same counts. With a single
        // font only the agreeing width 600 occurs, so no finding is expected in that pass.
        for (const std::uint32_t fonts : {1U, 12U}) {
            SCOPED_TRACE(fmt::format("{} font dictionaries, {}", fonts, type0 ? "Type 0" : "Type 1"));
            // Glyph 1 (A, CID 1) advances 600 units, glyph 2 (C, CID 2) none; every other font
            // declares 602 for the first.
            std::vector<std::pair<std::uint32_t, std::string>> objects{{4, "<< /Type /FontDescriptor /FontFile3 5 0 R >>"}};
            std::vector<font_test::TestUse> uses;
            std::vector<std::string> expected;
            for (std::uint32_t index = 0; index < fonts; ++index) {
                // Fonts take numbers from 10 and their descendants from 110, clear of each other
                // and of the shared descriptor 4 and program 5.
                const std::uint32_t font = 10 + index;
                const std::string width = index % 2 == 0 ? "600" : "602";
                if (type0) {
                    objects.emplace_back(font, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding "
                                                           "/Identity-H /DescendantFonts [{} 0 R] >>",
                                                           font + 100));
                    objects.emplace_back(font + 100, fmt::format("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X "
                                                                 "/W [1 [{} 0]] /FontDescriptor 4 0 R >>",
                                                                 width));
                    uses.push_back(indirect_use(font, 0, std::string("\0\1\0\2", 4)));
                } else {
                    objects.emplace_back(font, fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding "
                                                           "/WinAnsiEncoding /FirstChar 65 /LastChar 67 /Widths [{} 0 0] "
                                                           "/FontDescriptor 4 0 R >>",
                                                           width));
                    uses.push_back(indirect_use(font, 0, "AC"));
                }
                if (width == "602") {
                    const auto detail = type0 ? "has rendered CID 1 width 600.000 in its embedded CIDFontType0C program "
                                                "but 602.000 in /W or /DW"
                                              : "has rendered byte 65 width 600.000 in its embedded Type1C program but "
                                                "602.000 in /Widths";
                    // Messages are gathered in rising font number, and the comparison below is
                    // between whole lists, so the order of the findings matters too.
                    expected.push_back(prefixed(font, {detail}).front());
                }
            }
            // The program is name-keyed for both kinds of font, so CIDs 1 and 2 are glyphs 1 and 2
            // directly, the same two that A and C select by name.
            const auto document = font_test::load(
                objects, {StreamObject{5, type0 ? "/Subtype /CIDFontType0C" : "/Subtype /Type1C", cff_program(false, 34, 36), true}});
            // A new ledger for every combination, so the counts below belong to this inspection
            // alone.
            work_ledger::WorkLedger work(font_test::default_limits);
            const auto summary = font_test::inspect_uses_charging(document, uses, work);
            EXPECT_EQ(descriptions(summary.inconsistent_truetype_widths), expected);
            EXPECT_EQ(work.counts().evaluated_font_programs, 1U);
            // Two glyphs are shown by every font, so evaluating per dictionary would give 24 here
            // for twelve fonts.
            EXPECT_EQ(work.counts().evaluated_charstrings, 2U);
            EXPECT_EQ(work.counts().charstring_operations, 3U);  // "600 endchar", then "endchar"
        }
    }
}

// Distinct programs share the validation's operation total. A glyph that finds less left than
// it needs cannot be judged, and an unjudged width would pass: the inspection ends with the
// total's error, naming it, rather than going on without the comparison.
TEST(RenderedCffGlyphs, SpentOperationTotalEndsTheInspection)
{
    // Fonts 10 to 13, each with a program of its own, show A (two operations: 600 endchar) and
    // declare 602 for it.
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    // Each font n has its own descriptor n + 10 and program n + 20. The programs have equal bytes
    // but are separate objects, and the counts below expect each of them to be evaluated.
    std::vector<StreamObject> programs;
    std::vector<font_test::TestUse> uses;
    for (std::uint32_t font = 10; font < 14; ++font) {
        objects.emplace_back(font, fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding /WinAnsiEncoding "
                                               "/FirstChar 65 /LastChar 65 /Widths [602] /FontDescriptor {} 0 R >>",
                                               font + 10));
        objects.emplace_back(font + 10, fmt::format("<< /Type /FontDescriptor /FontFile3 {} 0 R >>", font + 20));
        programs.push_back(StreamObject{font + 20, "/Subtype /Type1C", cff_program(false, 34, 36), true});
        uses.push_back(indirect_use(font, 0, "A"));
    }
    const auto document = font_test::load(objects, programs);
    struct Case {
        std::size_t left;  // of the total, when the inspection starts
        bool ends;         // the inspection ends with the total's error
        std::uint64_t operations;
    };
    // Four fonts at two operations each need 8. With 5 left, fonts 10 and 11 take 4, and font 12
    // spends the last one before failing on its second, so 5 are counted. With 4 left, font 12
    // fails on its first and the count stays at 4.
    const std::vector<Case> cases = {
        {fixed_ceilings::charstring_operations, false, 8},
        {8, false, 8},  // exactly enough
        {5, true, 5},   // font 12 finds one operation left
        {4, true, 4},   // font 12 finds none
        {0, true, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(fmt::format("{} operations left", test.left));
        work_ledger::WorkLedger work(font_test::default_limits);
        // Charges everything except `left` beforehand, which brings the ledger close to its
        // ceiling without running millions of operations.
        work.charge_charstring_operations(fixed_ceilings::charstring_operations - test.left);
        // Taken after the advance charge, so that the difference below counts the inspection's own
        // operations.
        const std::uint64_t before = work.counts().charstring_operations;
        content_support::ContentExecutionSummary content;
        // The content summary is filled by hand and inspect() called directly, because this test
        // needs the returned error as well as the summary.
        for (const font_test::TestUse& use : uses) {
            content.fonts.push_back(font_test::recorded_use(document, use, work.limits()));
        }
        const auto summary = font_embedding::inspect(document, content, work, model::InspectionNeed::Required);
        EXPECT_EQ(work.counts().charstring_operations - before, test.operations);
        if (!test.ends) {
            ASSERT_TRUE(summary.has_value()) << summary.error().message();
            // All four fonts declare 602 against 600, so a run that finishes must report each of
            // them.
            EXPECT_EQ(summary->inconsistent_truetype_widths.size(), 4u);
            continue;
        }
        ASSERT_FALSE(summary.has_value());
        EXPECT_TRUE(summary.error().is_safety_limit());
        // The ceiling's value is spelled out in the message, so changing the constant means
        // changing this text.
        EXPECT_EQ(summary.error().message(),
                  "the glyph programs' charstring operation total exceeds the fixed ceiling of 100000000");
    }
}

// A Type 0 font (object 5) over a CIDFontType2 (6) whose program has three glyphs.
pdf::Document cid_truetype_document(const std::string& descendant_entries)
{
    // The em is 2048 units, so glyphs 1 and 2 come to 500 and 1000 thousandths, the scale of /W:
    // 1024 / 2048 * 1000 = 500. There is no cmap table, since the rows below reach glyphs by CID.
    const std::string program = text_of(font_fixtures::build_sfnt({
        {"head", font_fixtures::head_table(2048)},
        {"hhea", font_fixtures::hhea_table(3)},
        {"hmtx", font_fixtures::hmtx_table({0, 1024, 2048})},
        {"maxp", font_fixtures::maxp_table(3)},
    }));
    // Stream 11 is a glyph table with two bytes for each CID: CID 0 goes to glyph 2, CID 1 to
    // glyph 0 and CID 2 to glyph 1. It has an effect only when the descendant's entries name it as
    // /CIDToGIDMap.
    return font_test::load(
        {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
         {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /FontDescriptor 8 0 R " + descendant_entries + " >>"},
         {8, "<< /Type /FontDescriptor /FontFile2 10 0 R >>"}},
        {StreamObject{10, "", program, true}, StreamObject{11, "", std::string("\0\2\0\0\0\1", 6)}});
}

TEST(RenderedCidGlyphs, CidFontType2GlyphsAndWidths)
{
    struct Case {
        const char* name;
        std::string entries;
        std::string shown;
        std::vector<std::string> notdef{}, missing{}, inconsistent{};
    };
    const std::string cid_0 = std::string("\0\0", 2);
    // With the identity map, CID 5 is past the three glyphs and is missing. In the width row, 501
    // against 500 is within one unit, while CID 2 has no /W entry and takes /DW, 1001.5 against
    // 1000. The table row expects .notdef alone: CID 2 reaches glyph 1, 500 wide against the
    // default 1000, and CID 4 lies beyond the three-entry table, yet neither is to be reported.
    const std::vector<Case> cases = {
        {"no map: only the CID 0 of the rendered check", "/W [0 [0 500 1000]]", cid_0 + "\0\1\0\5", {notdef_cid}, {}, {}},
        {"identity", "/CIDToGIDMap /Identity /W [1 [500 1000]]", std::string("\0\1\0\2\0\5", 6), {},
         {"has no embedded CIDFontType2 glyph for rendered CID 5"}, {}},
        {"identity, CID 0 reported by both checks", "/CIDToGIDMap /Identity", cid_0, {notdef_cid, notdef_cid}, {}, {}},
        {"widths from /W and /DW", "/CIDToGIDMap /Identity /W [1 [501]] /DW 1001.5", std::string("\0\1\0\2", 4), {}, {},
         {"has rendered CID 2 width 1000.000 in its embedded CIDFontType2 program but 1001.500 in /W or /DW"}},
        {"a table mapping CID 1 to glyph 0", "/CIDToGIDMap 11 0 R", std::string("\0\1\0\2\0\4", 6), {notdef_cid}, {}, {}},
    };
    for (const Case& item : cases) {
        const auto summary = inspect_uses(cid_truetype_document(item.entries), {indirect_use(5, 0, item.shown)});
        EXPECT_EQ(descriptions(summary.notdef_glyphs), prefixed(5, item.notdef)) << item.name;
        EXPECT_EQ(descriptions(summary.missing_truetype_glyphs), prefixed(5, item.missing)) << item.name;
        EXPECT_EQ(descriptions(summary.inconsistent_truetype_widths), prefixed(5, item.inconsistent)) << item.name;
    }
}

TEST(RenderedNotdefGlyphs, Pdfua1LooksAtEveryTextRun)
{
    const auto document = cid_truetype_document("/CIDToGIDMap /Identity");
    // CID 0 shown only in invisible text: the runs hold it, the drawn bytes do not.
    auto use = indirect_use(5, 0, std::string("\0\1", 2));
    // Adds an operator's text without adding to the drawn bytes, so CID 0 is visible to the
    // PDF/UA-1 check alone.
    use.add_run(std::string("\0\0", 2));
    const auto summary = inspect_uses(document, {use});
    EXPECT_TRUE(summary.notdef_glyphs.empty());
    EXPECT_EQ(descriptions(summary.notdef_glyphs_pdfua1),
              prefixed(5, {"references the .notdef glyph from a PDF/UA-1 text showing operator"}));

    // The same split for a single-byte font: byte 1 is named .notdef by /Differences and occurs
    // only in a run, since the use below starts with no drawn text.
    const auto simple = font_test::load({{3, "<< /Type /Font /Subtype /Type3 /CharProcs << >> /Encoding << /Differences [1 /.notdef] >> "
                                             "/FirstChar 0 /LastChar 0 /Widths [0] >>"}});
    auto invisible = indirect_use(3, 3);
    invisible.add_run("\x01");
    const auto simple_summary = inspect_uses(simple, {invisible});
    EXPECT_TRUE(simple_summary.notdef_glyphs.empty());
    EXPECT_EQ(simple_summary.notdef_glyphs_pdfua1.size(), 1u);
}

TEST(RenderedCids, PiecesDecodeToTheCidsOfEachPiece)
{
    // Pieces of odd and even lengths, shown in runs back to back and again later: the CIDs kept,
    // and whether decoding failed, match the decoding of each piece alone (a code never runs on
    // into the next piece), through an embedded CMap with one- and two-byte codes and through
    // Identity-H.
    const std::string cmap = "1 begincodespacerange <00> <7F> endcodespacerange\n"
                             "1 begincodespacerange <8000> <FFFF> endcodespacerange\n"
                             "1 begincidrange <00> <7F> 1 endcidrange\n"
                             "1 begincidrange <8000> <80FF> 200 endcidrange\n";
    // Through the embedded CMap, "\x41\x80\x01" is the one-byte code 41, CID 1 + 0x41 = 66, then
    // 8001, CID 200 + 1 = 201. Identity-H instead pairs 41 with 80 and leaves 01 incomplete. The
    // final entry has to stay last, because the early rounds leave it out by position.
    const std::vector<std::string> alphabet = {"\x41", "\x80", "\x80\x41", "\x41\x80\x01", "\x80\x02\x80", "\x41\x42\x43\x44\x80",
                                               "\x90"};
    std::vector<std::shared_ptr<const std::string>> pieces;
    for (const std::string& piece : alphabet) {
        pieces.push_back(font_test::text(piece));
    }
    // A fixed seed makes each run draw the same pieces, so a failure reported with its encoding
    // and round can be repeated.
    std::mt19937 random(7);
    for (const std::string encoding : {"7 0 R", "/Identity-H"}) {
        const auto document = font_test::load(
            {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding " + encoding + " /DescendantFonts [6 0 R] >>"},
             {6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X >>"}},
            {StreamObject{7, "", cmap}});
        PredefinedCmapCache predefined;
        work_ledger::WorkLedger work(font_test::default_limits);
        // This decoder supplies the expected CIDs. It is resolved from the same /Encoding entry as
        // the font that the scanner is given.
        const auto decoder = resolve_cmap_decoder(document, *font_test::dictionary(document, 5).find("Encoding"),
                                                  work, predefined);
        ASSERT_TRUE(decoder.has_value());
        for (int round = 0; round < 80; ++round) {
            auto use = indirect_use(5, 0);
            // Starts as an empty set rather than as no value. The first piece that fails to decode
            // clears it, and it then stays cleared for the round, since one failure makes the
            // whole use undecoded.
            std::optional<std::set<std::uint16_t>> expected = std::set<std::uint16_t>();
            const int runs = 1 + static_cast<int>(random() % 5);
            for (int run = 0; run < runs; ++run) {
                // Rounds after the first sixty may show a code that no range maps.
                const auto& piece = pieces[random() % (round < 60 ? pieces.size() - 1 : pieces.size())];
                // Runs at even positions repeat their piece one to three times, those at odd
                // positions up to 2000 times, so both short mixtures and long repeats occur in a
                // round.
                const std::size_t count = 1 + random() % (run % 2 == 0 ? 3 : 2000);
                for (std::size_t copy = 0; copy < count; ++copy) {
                    // Every copy is a separate entry. Joining them into one string would let an
                    // incomplete code at the end of one piece take its second byte from the next.
                    use.drawn.push_back(*piece);
                    const auto cids = decoder->decode(*piece);
                    if (expected && cids) {
                        expected->insert(cids->begin(), cids->end());
                    } else {
                        expected.reset();
                    }
                }
            }
            content_support::ContentExecutionSummary content;
            // Hides the outer ledger with a fresh one, so charges don't add up over the rounds and
            // reach a limit.
            work_ledger::WorkLedger work(font_test::default_limits);
            Scanner scanner(document, work, content);
            ASSERT_TRUE(scanner.record_font(SelectedFont{use.key, use.object, "font object 5 0"}, FontUseFacts{0, true},
                                            font_test::recorded_use(document, use).shown_text));
            // The steps run in this order: the font is recorded with its text, the shown bytes are
            // collected, the CIDs are cached, and only then is the use read back.
            scanner.collect_unique_shown_bytes();
            ASSERT_TRUE(scanner.cache_rendered_cids());
            // A reference into the scanner's own uses, so it is valid only while this round's
            // scanner lives.
            const FontUse& recorded = scanner.uses().begin()->second;
            // No value would mean that decoding was not attempted, which differs from an attempt
            // that failed; the next line reads the value and needs it present.
            ASSERT_TRUE(recorded.rendered_cids_decoded.has_value());
            ASSERT_EQ(*recorded.rendered_cids_decoded, expected.has_value()) << encoding << " " << round;
            // After a failed decoding only the flag is checked, and the test says nothing about
            // which CIDs the use then holds.
            if (expected) {
                EXPECT_EQ(recorded.unique_rendered_cids, *expected) << encoding << " " << round;
            }
        }
    }
}

}  // namespace
}  // namespace tessik::font_embedding
