/*
 * These tests build small PDF documents in memory and check what the font inspection reports when
 * a subset font's /CharSet or /CIDSet disagrees with the font program embedded beside it. The
 * helpers at the top make Type 1, CFF and TrueType programs whose glyphs are known exactly. Each
 * table-driven test wraps such a program in font, descriptor and stream objects, loads the
 * document, describes what text is shown, and compares the finding lists of the returned summary.
 * The object numbers written into the dictionaries must match those given to the loader and to the
 * uses. The shared-object tests inspect several fonts in one call, so a verdict reused between
 * them has to come out right for each font.
 */
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/fonts/scanner.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "font_documents.hpp"
#include "font_uses.hpp"
#include "font_program_builders.hpp"

namespace tessik::font_embedding {
namespace {

using font_test::StreamObject;
using report::RuleFailure;

// Copies by iterator range, so zero bytes, which font programs are full of, do not end the string.
std::string text_of(const font_fixtures::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Font object 3 drawn with `shown`.
font_test::TestUse font_use(const std::string& shown, std::int64_t mode = 0)
{
    // An empty `shown` becomes a use with no strings at all rather than a use with one empty
    // string. `mode` is the text rendering mode; the CID tests pass 3, invisible text.
    return font_test::shown_font_use(3, shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{shown}, mode);
}

using font_test::finding_details;
using font_test::inspect_font_uses;

// Type 1 eexec encryption with four leading bytes, as the reader decrypts it.
std::string eexec_encrypted(std::string_view plain)
{
    std::string cipher;
    // 55665 is the standard eexec start key. With a leading zero byte the first cipher byte is
    // 55665 >> 8 = 0xD9, and the next key works out as 54849, so the second zero byte becomes
    // 0xD6.
    std::uint32_t key = 55665;
    // The four leading bytes are dropped after decryption, so the reader's plain text begins
    // exactly at `plain`. Without them the first four characters of /CharStrings would be lost.
    for (const char byte : std::string(4, '\0') + std::string(plain)) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(byte) ^ (key >> 8));
        cipher.push_back(static_cast<char>(c));
        // The cipher byte, not the plain one, feeds the next key, which is how a reader can follow
        // along from the cipher text alone. The largest product, (255 + 65535) * 52845, still fits
        // 32 unsigned bits, so the mask is what reduces the key to 16 bits.
        key = ((c + key) * 52845 + 22719) & 0xFFFF;
    }
    return cipher;
}

// A Type 1 program whose /CharStrings defines `names`.
std::string type1_program(const std::vector<std::string>& names)
{
    // The dictionary size equals the number of entries written below, .notdef included when the
    // caller lists it.
    std::string charstrings = fmt::format("/CharStrings {} dict begin\n", names.size());
    for (const std::string& name : names) {
        // Each glyph body is the single byte `x`, matching the length 1 before RD. It is no real
        // outline: these tests depend on the glyph names, not on the drawing.
        charstrings += fmt::format("/{} 1 RD x ND\n", name);
    }
    // The header up to `eexec` stays in clear text and the glyph dictionary is encrypted, so the
    // names can be found only by decrypting.
    return "%!PS-AdobeFont-1.0: X\ncurrentfile eexec\n" + eexec_encrypted(charstrings + "end\n");
}

// A Type1C program naming its glyphs .notdef, A and B.
std::string type1c_program()
{
    font_fixtures::CffLayout layout;
    const auto endchar = font_fixtures::charstring({font_fixtures::op(14)});
    // Three charstrings, but the charset below names two glyphs: glyph 0 is .notdef by definition
    // and has no entry in a CFF charset. Adding a charstring means adding two charset bytes.
    layout.charstrings = {endchar, endchar, endchar};
    layout.charset = font_fixtures::Bytes{0, 0, 34, 0, 35};  // format 0: the SIDs of A and B
    return text_of(font_fixtures::build_cff(layout));
}

// These three texts are compared whole with the reported details, so a change of wording in the
// inspection has to be made here too.
const std::string missing_charset = "is a Type1 subset without a descriptor /CharSet string";
const std::string omits_glyph = "has a descriptor /CharSet that omits a glyph from its embedded Type1 program";
const std::string rendered_absent = "has a rendered Type1 glyph absent from its descriptor /CharSet";

// One row of the table: how the font, its descriptor and its program are written, what is shown,
// and which findings follow. The last two fields have defaults so that plain Type 1 rows can leave
// them out.
struct CharsetCase {
    const char* name;
    std::string base_font;
    std::string descriptor;  // entries of object 4
    std::string program;     // stream 5
    std::string shown;
    // `charsets` holds the missing and the invalid /CharSet findings together; `charsets_pdfua1`
    // holds the separate PDF/UA-1 comparison of the /CharSet with the program.
    std::vector<std::string> charsets, charsets_pdfua1;
    std::string encoding = "/WinAnsiEncoding";
    std::string program_entries = "";
};

// Two rules are checked side by side. The first looks at shown glyphs: one that the encoding names
// and the program holds must be in the /CharSet. The second compares the /CharSet with the program
// whatever is shown, and in both directions: a glyph left out and a listed glyph the program lacks
// give the same finding.
TEST(SubsetGlyphSets, Type1CharSets)
{
    const auto ab = type1_program({".notdef", "A", "B"});
    const auto abc = type1_program({".notdef", "A", "B", "C"});
    // Rows that expect nothing mark the limits of the rules. Byte 1 has no name in
    // WinAnsiEncoding, and /Symbol gives the bytes no names, so neither yields a rendered glyph to
    // look up. C in "ABC" is named but is not in the program, so it is not held against the
    // /CharSet. A program with nothing beside .notdef, an unreadable program and a /FontFile3 of
    // subtype /OpenType are not compared at all.
    const std::vector<CharsetCase> cases = {
        {"a subset without /CharSet", "ABCDEF+Times", "/FontFile 5 0 R", ab, "A", {missing_charset}, {}},
        {"a font without the subset tag", "Times", "/FontFile 5 0 R", ab, "A", {}, {}},
        {"a /CharSet that is no string", "ABCDEF+Times", "/CharSet /A /FontFile 5 0 R", ab, "A", {missing_charset}, {}},
        {"a /CharSet that lists the program's glyphs", "ABCDEF+Times", "/CharSet (/A/B) /FontFile 5 0 R", ab, "AB", {}, {}},
        {"a program with a glyph the /CharSet leaves out", "ABCDEF+Times", "/CharSet (/A/B) /FontFile 5 0 R", abc,
         "AB", {}, {omits_glyph}},
        {"a /CharSet that names a glyph the program lacks", "ABCDEF+Times", "/CharSet (/A/B/C) /FontFile 5 0 R", ab,
         "A", {}, {omits_glyph}},
        {"a program of .notdef alone", "ABCDEF+Times", "/CharSet (/A) /FontFile 5 0 R", type1_program({".notdef"}),
         "", {}, {}},
        {"a stream that is no Type 1 program", "ABCDEF+Times", "/CharSet (/A) /FontFile 5 0 R", "not a font", "A",
         {}, {}},
        {"a rendered glyph outside the /CharSet", "ABCDEF+Times", "/CharSet (/A) /FontFile 5 0 R", ab, "AB",
         {rendered_absent}, {omits_glyph}},
        {"a rendered byte without a glyph name", "ABCDEF+Times", "/CharSet (/A) /FontFile 5 0 R", ab,
         std::string("A\x01", 2), {}, {omits_glyph}},
        {"a rendered byte named by the program's own encoding only", "ABCDEF+Times", "/CharSet (/A) /FontFile 5 0 R",
         ab, "AB", {}, {omits_glyph}, "/Symbol"},
        {"a rendered glyph the program lacks", "ABCDEF+Times", "/CharSet (/A/B) /FontFile 5 0 R", ab, "ABC", {}, {}},
        {"a Type1C program that matches", "ABCDEF+Times", "/CharSet (/A/B) /FontFile3 5 0 R", type1c_program(), "AB",
         {}, {}, "/WinAnsiEncoding", "/Subtype /Type1C"},
        {"a Type1C program with a glyph the /CharSet leaves out", "ABCDEF+Times", "/CharSet (/A) /FontFile3 5 0 R",
         type1c_program(), "AB", {rendered_absent}, {omits_glyph}, "/WinAnsiEncoding", "/Subtype /Type1C"},
        {"a /FontFile3 of another subtype", "ABCDEF+Times", "/CharSet (/A) /FontFile3 5 0 R", type1c_program(), "AB",
         {}, {}, "/WinAnsiEncoding", "/Subtype /OpenType"},
    };
    for (const CharsetCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Font 3 points to descriptor 4, whose entries point to stream 5. The row's descriptor
        // text chooses /FontFile or /FontFile3, and `program_entries` adds the /Subtype that the
        // latter needs.
        const auto document = font_test::load(
            {{3, fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /FontDescriptor 4 0 R /Encoding {} >>",
                             test.base_font, test.encoding)},
             {4, "<< /Type /FontDescriptor " + test.descriptor + " >>"}},
            {StreamObject{5, test.program_entries, test.program}});
        const auto summary = inspect_font_uses(document, {font_use(test.shown)});
        // Missing findings come first and invalid ones are appended, so one expected list covers
        // both and an empty one rules out both.
        std::vector<std::string> charsets = finding_details(summary.missing_type1_subset_charsets);
        std::ranges::copy(finding_details(summary.invalid_type1_subset_charsets), std::back_inserter(charsets));
        EXPECT_EQ(charsets, test.charsets);
        EXPECT_EQ(finding_details(summary.invalid_type1_charsets_pdfua1), test.charsets_pdfua1);
    }
}

// .notdef belongs to every subset and a /CharSet leaves it out, or may list it: a shown .notdef is
// no glyph missing from the /CharSet, whichever program kind the subset embeds. Showing it is
// still reported as showing .notdef.
TEST(SubsetGlyphSets, ShownNotdefIsNeverOutsideTheCharSet)
{
    // This is a finding of its own, kept in `notdef_glyphs` and apart from the /CharSet findings,
    // so a row can expect it while expecting no /CharSet finding.
    const std::string notdef_shown = "references the .notdef glyph for a rendered byte";
    // /Differences gives byte 1 the name .notdef explicitly. In plain WinAnsiEncoding that byte
    // has no name, and the rows would then test an unnamed byte instead of a shown .notdef.
    const std::string notdef_at_1 = "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [1 /.notdef] >>";
    struct Case {
        const char* name;
        std::string descriptor;  // entries of object 4
        std::string program, program_entries;
        std::string shown;
        // `charsets_pdfua1` defaults to empty because listing .notdef or leaving it out makes no
        // difference to the PDF/UA-1 comparison either; the row whose /CharSet also leaves out B
        // sets it.
        std::vector<std::string> charsets, notdef, charsets_pdfua1 = {};
    };
    const auto ab = type1_program({".notdef", "A", "B"});
    // The fourth row guards against excusing too much: with /CharSet (/A) and bytes A, B and 1
    // shown, B is still reported once, while .notdef appears under its own finding alone.
    const std::vector<Case> cases = {
        {"a Type 1 /CharSet that omits a shown .notdef", "/CharSet (/A/B) /FontFile 5 0 R", ab, "",
         std::string("A\x01", 2), {}, {notdef_shown}},
        {"a Type 1 /CharSet that lists a shown .notdef", "/CharSet (/.notdef/A/B) /FontFile 5 0 R", ab, "",
         std::string("A\x01", 2), {}, {notdef_shown}},
        {"a Type 1 /CharSet that lists .notdef, nothing shown with it", "/CharSet (/.notdef/A/B) /FontFile 5 0 R", ab,
         "", "AB", {}, {}},
        {"a shown .notdef beside a glyph the /CharSet omits", "/CharSet (/A) /FontFile 5 0 R", ab, "",
         std::string("AB\x01", 3), {rendered_absent}, {notdef_shown}, {omits_glyph}},
        // The Type1C glyph check reports the shown .notdef once more.
        {"a Type1C /CharSet that omits a shown .notdef", "/CharSet (/A/B) /FontFile3 5 0 R", type1c_program(),
         "/Subtype /Type1C", std::string("A\x01", 2), {}, {notdef_shown, notdef_shown}},
        {"a Type1C /CharSet that lists a shown .notdef", "/CharSet (/.notdef/A/B) /FontFile3 5 0 R",
         type1c_program(), "/Subtype /Type1C", std::string("A\x01", 2), {}, {notdef_shown, notdef_shown}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto document = font_test::load(
            {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times /FontDescriptor 4 0 R /Encoding " +
                     notdef_at_1 + " >>"},
             {4, "<< /Type /FontDescriptor " + test.descriptor + " >>"}},
            {StreamObject{5, test.program_entries, test.program}});
        const auto summary = inspect_font_uses(document, {font_use(test.shown)});
        EXPECT_EQ(finding_details(summary.invalid_type1_subset_charsets), test.charsets);
        // Every row has a /CharSet string, so a finding here would mean that a string listing
        // .notdef, or omitting it, was taken for no /CharSet.
        EXPECT_EQ(finding_details(summary.missing_type1_subset_charsets), std::vector<std::string>{});
        EXPECT_EQ(finding_details(summary.invalid_type1_charsets_pdfua1), test.charsets_pdfua1);
        EXPECT_EQ(finding_details(summary.notdef_glyphs), test.notdef);
    }
}

// Fonts that share a descriptor or its /CharSet string read the string once, and each is still
// judged by what it shows; descriptors written into the font are never taken for one another.
TEST(SubsetGlyphSets, SharedCharSetsAreJudgedPerFont)
{
    // Fonts 10 and 11 share descriptor 4 (a /CharSet of A alone), 12 and 13 share the string 8
    // (A and B) through descriptors 6 and 7, 14 to 16 have direct descriptors.
    const auto font = [](std::uint32_t number, std::string_view descriptor) {
        // `descriptor` is pasted in as it stands, so it can be a reference such as `4 0 R` or a
        // whole dictionary. A dictionary written this way has no object number to tell it from
        // another one.
        return std::pair<std::uint32_t, std::string>{
            number, fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Times /Encoding /WinAnsiEncoding "
                                "/FontDescriptor {} >>",
                                descriptor)};
    };
    // Every descriptor points to the same program 5 with A and B, so differences between the
    // verdicts can come only from the /CharSet and from the text shown.
    const auto document = font_test::load(
        {{4, "<< /Type /FontDescriptor /CharSet (/A) /FontFile 5 0 R >>"},
         {6, "<< /Type /FontDescriptor /CharSet 8 0 R /FontFile 5 0 R >>"},
         {7, "<< /Type /FontDescriptor /CharSet 8 0 R /FontFile 5 0 R >>"},
         {8, "(/A/B)"},
         font(10, "4 0 R"),
         font(11, "4 0 R"),
         font(12, "6 0 R"),
         font(13, "7 0 R"),
         font(14, "<< /Type /FontDescriptor /CharSet (/A) /FontFile 5 0 R >>"),
         font(15, "<< /Type /FontDescriptor /CharSet (/A/B) /FontFile 5 0 R >>"),
         font(16, "<< /Type /FontDescriptor /FontFile 5 0 R >>")},
        {StreamObject{5, "", type1_program({".notdef", "A", "B"})}});
    std::vector<font_test::TestUse> uses;
    // Fonts 10 and 11 share a descriptor but show different text: A is in its /CharSet, B is not.
    // A verdict reused whole from font 10 would hide the finding of font 11.
    for (const auto& [number, shown] : std::vector<std::pair<std::uint32_t, std::string>>{
             {10, "A"}, {11, "AB"}, {12, "AB"}, {13, "AB"}, {14, "AB"}, {15, "AB"}, {16, "AB"}}) {
        uses.push_back(font_test::shown_font_use(number, {shown}));
    }
    const auto summary = inspect_font_uses(document, uses);
    // Takes the groups by value so that their strings can be moved into one flat list. The groups
    // keep their order, which must be the order of the uses above.
    const auto joined = [](std::vector<std::vector<std::string>> groups) {
        std::vector<std::string> all;
        for (auto& group : groups) {
            std::ranges::move(group, std::back_inserter(all));
        }
        return all;
    };
    // Font 16 has no /CharSet, so it is reported here and takes no part in the two comparisons
    // below.
    EXPECT_EQ(font_test::descriptions(summary.missing_type1_subset_charsets), font_test::prefixed(16, {missing_charset}));
    // Fonts 14 and 15 show the same text and differ only in their direct descriptors' /CharSet.
    // Taking one descriptor for the other would report both or neither.
    EXPECT_EQ(font_test::descriptions(summary.invalid_type1_subset_charsets),
              joined({font_test::prefixed(11, {rendered_absent}), font_test::prefixed(14, {rendered_absent})}));
    // Font 10 joins the list although it shows just A: this comparison looks at the program, which
    // holds B, and not at the text.
    EXPECT_EQ(font_test::descriptions(summary.invalid_type1_charsets_pdfua1),
              joined({font_test::prefixed(10, {omits_glyph}), font_test::prefixed(11, {omits_glyph}),
                      font_test::prefixed(14, {omits_glyph})}));
}

// CID n is bit 7 - n % 8 of byte n / 8, so the highest bit of the first byte stands for CID 0. The
// set literals in the tests below rely on this order.
TEST(SubsetGlyphSets, CidSetBitsAreReadFromTheTop)
{
    // 0x7F is 0111 1111 and gives CIDs 1 to 7; 0xE0 is 1110 0000 and gives CIDs 8 to 10. The range
    // crosses a byte border, so a mistake in the byte index shows as well as one in the bit order.
    const std::string cid_set("\x7F\xE0", 2);  // CIDs 1 to 10
    EXPECT_FALSE(cid_set_contains(cid_set, 0));
    EXPECT_TRUE(cid_set_contains(cid_set, 1));
    EXPECT_TRUE(cid_set_contains(cid_set, 10));
    EXPECT_FALSE(cid_set_contains(cid_set, 11));
    // This CID would be in byte 8191 of a two-byte string: a CID past the end of the set is simply
    // absent from it.
    EXPECT_FALSE(cid_set_contains(cid_set, 65535));
}

// A Type 0 font (3) whose descendant (4) is a subset CIDFont with descriptor 5, /CIDSet 6 and
// program 7.
pdf::Document cid_font_document(std::string_view subtype, std::string_view base_font, std::string cid_set,
                                std::string program, std::string_view font_file = "FontFile2")
{
    // The subset tag is read from the descendant's /BaseFont, since the Type 0 font itself is
    // named X without a tag in every row. With /Identity-H each two-byte code is its own CID, and
    // with the identity map a CIDFontType2's CID is its glyph number.
    return font_test::load(
        {{3, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [4 0 R] >>"},
         {4, fmt::format("<< /Type /Font /Subtype /{} /BaseFont /{} /CIDToGIDMap /Identity /FontDescriptor 5 0 R "
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>",
                         subtype, base_font)},
         {5, fmt::format("<< /Type /FontDescriptor /CIDSet 6 0 R /{} 7 0 R >>", font_file)}},
        {StreamObject{6, "", std::move(cid_set)},
         StreamObject{7, font_file == "FontFile3" ? "/Subtype /CIDFontType0C" : "", std::move(program)}});
}

// Six glyph slots of which a subsetter kept .notdef, 2 and 4 (a composite of the empty glyph 5);
// glyphs 1 and 3 it emptied.
std::string kept_glyph_program()
{
    using namespace font_fixtures;
    // The glyphs in use are 0, 2, 4 and also 5, which has no data but is a component of 4. With
    // CID 0 set aside, an identity-mapped font therefore needs CIDs 2, 4 and 5: 0x20 + 0x08 + 0x04
    // = 0x2C.
    const auto [glyf, loca] =
        glyf_and_loca({simple_glyph(), Bytes{}, simple_glyph(), Bytes{}, composite_glyph({5}), Bytes{}});
    // head gives the format of the loca offsets, and together with glyf and loca it lets the
    // reader tell an emptied glyph from a kept one. Dropping one of these tables would make all
    // six slots count as present.
    return text_of(build_sfnt({{"head", head_table(1000)}, {"maxp", maxp_table(6)}, {"glyf", glyf}, {"loca", loca}}));
}

// PDF/A and PDF/UA-1 alike: a present /CIDSet must name every CID the program has a glyph for
// (CID 0 aside), whatever the text renders, for CIDFontType0 and CIDFontType2 subsets.
TEST(SubsetGlyphSets, ProgramCidsAgainstTheCidSet)
{
    const std::string incomplete = "does not identify every CID present in its embedded font program";
    // With no glyf or loca there is no way to see which glyphs are empty, so every glyph counted
    // by maxp is taken as present. CIDs 1 to 3 need bits: 0x40 + 0x20 + 0x10 = 0x70.
    const std::string four_glyphs = text_of(font_fixtures::build_sfnt({{"maxp", font_fixtures::maxp_table(4)}}));
    const std::string kept_glyphs = kept_glyph_program();
    const auto endchar = font_fixtures::charstring({font_fixtures::op(14)});
    font_fixtures::CffLayout cid_keyed;
    cid_keyed.cid_keyed = true;
    cid_keyed.charstrings = {endchar, endchar, endchar};
    // The leading 0 is the charset format and each following pair is one CID. The first pair
    // belongs to glyph 1, so glyph numbers and CIDs differ: a check by glyph number would ask for
    // CIDs 1 and 2 instead.
    cid_keyed.charset = font_fixtures::Bytes{0, 0, 2, 0, 9};  // CIDs 2 and 9
    // Format 0, then one byte for each of the three charstrings, assigning all of them to font
    // dictionary 0.
    cid_keyed.fd_select = font_fixtures::Bytes{0, 0, 0, 0};
    cid_keyed.font_dicts = {{}};
    const std::string cff = text_of(font_fixtures::build_cff(cid_keyed));
    // An ordinary CFF font of three glyphs: as a CIDFontType0's program its CIDs are 0 to 2.
    font_fixtures::CffLayout name_keyed;
    name_keyed.charstrings = {endchar, endchar, endchar};
    const std::string name_keyed_cff = text_of(font_fixtures::build_cff(name_keyed));
    struct Case {
        const char* name;
        std::string subtype, base_font, cid_set, program, font_file;
        std::vector<std::string> findings;
        std::string shown = "";  // drawn visibly; nothing shown means invisible text
    };
    // The CFF rows follow the same bit order. CIDs 2 and 9 are 0x20 in the first byte and 0x40 in
    // the second, so the one-byte set 0x20 lacks CID 9. The name-keyed font needs CIDs 1 and 2,
    // which is 0x60. In the row with a rendered CID past the program, code 0x000B is CID 11; the
    // program has no such glyph, so nothing is reported. Literals containing zero bytes carry an
    // explicit length, or they would end at the first zero.
    const std::vector<Case> cases = {
        {"a set with every glyph's CID", "CIDFontType2", "ABCDEF+X", std::string("\x70", 1), four_glyphs, "FontFile2", {}},
        {"a set that misses CID 3", "CIDFontType2", "ABCDEF+X", std::string("\x60", 1), four_glyphs, "FontFile2",
         {incomplete}},
        {"a set with every rendered CID that misses CID 3", "CIDFontType2", "ABCDEF+X", std::string("\x60", 1),
         four_glyphs, "FontFile2", {incomplete}, std::string("\0\1\0\2", 4)},
        {"a rendered CID past the program and the set", "CIDFontType2", "ABCDEF+X", std::string("\x70", 1), four_glyphs,
         "FontFile2", {}, std::string("\0\0\0\1\0\x0B", 6)},
        {"an empty set", "CIDFontType2", "ABCDEF+X", "", four_glyphs, "FontFile2", {incomplete}},
        {"an empty set of rendered text", "CIDFontType2", "ABCDEF+X", "", four_glyphs, "FontFile2", {incomplete},
         std::string("\0\1", 2)},
        {"no subset tag", "CIDFontType2", "X", std::string("\x60", 1), four_glyphs, "FontFile2", {}},
        {"a set of the glyphs a subsetter kept", "CIDFontType2", "ABCDEF+X", std::string("\x2C", 1), kept_glyphs,
         "FontFile2", {}},
        {"a set without a kept glyph", "CIDFontType2", "ABCDEF+X", std::string("\x0C", 1), kept_glyphs, "FontFile2",
         {incomplete}},
        {"a set without the component of a kept composite", "CIDFontType2", "ABCDEF+X", std::string("\x28", 1),
         kept_glyphs, "FontFile2", {incomplete}},
        {"a program that does not read", "CIDFontType2", "ABCDEF+X", "", "not a font", "FontFile2", {}},
        {"a CFF program inside the set", "CIDFontType0", "ABCDEF+X", std::string("\x20\x40", 2), cff, "FontFile3", {}},
        {"a CFF program outside the set", "CIDFontType0", "ABCDEF+X", std::string("\x20", 1), cff, "FontFile3",
         {incomplete}},
        {"a rendered CFF program outside the set", "CIDFontType0", "ABCDEF+X", std::string("\x20", 1), cff, "FontFile3",
         {incomplete}, std::string("\0\2", 2)},
        {"a name-keyed CFF program inside the set", "CIDFontType0", "ABCDEF+X", std::string("\x60", 1), name_keyed_cff,
         "FontFile3", {}},
        {"a name-keyed CFF program outside the set", "CIDFontType0", "ABCDEF+X", std::string("\x40", 1),
         name_keyed_cff, "FontFile3", {incomplete}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto document = cid_font_document(test.subtype, test.base_font, test.cid_set, test.program, test.font_file);
        // A row without text uses rendering mode 3 and no strings, which shows that the verdict
        // does not wait for rendered glyphs. The rows with text use mode 0 and expect the same
        // kind of verdict.
        const auto summary = inspect_font_uses(document, {font_use(test.shown, test.shown.empty() ? 3 : 0)});
        EXPECT_EQ(finding_details(summary.invalid_cid_subset_cidsets), test.findings);
    }
}

// The set is about CIDs, while emptiness is a property of glyphs, so the check has to go through
// the map. Reading the CIDs as glyph numbers would demand 2, 4 and 5 and reject the first two
// sets.
TEST(SubsetGlyphSets, ProgramCidsGoThroughTheCidToGidMap)
{
    // CIDs 1, 2 and 3 are glyphs 2, 1 and 4: CID 2's glyph is empty, so CIDs 1 and 3 need bits.
    const std::string incomplete = "does not identify every CID present in its embedded font program";
    // 0x50 is CIDs 1 and 3, exactly what is needed. 0x70 adds CID 2, and an extra bit is accepted.
    // 0x40 lacks CID 3, and 0x30 has CIDs 2 and 3 but lacks CID 1.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {std::string("\x50", 1), {}},
        {std::string("\x70", 1), {}},
        {std::string("\x40", 1), {incomplete}},
        {std::string("\x30", 1), {incomplete}},
    };
    for (const auto& [cid_set, findings] : cases) {
        // Stream 8 holds one big-endian glyph number per CID, starting at CID 0: 0, 2, 1, 4. Its
        // eight bytes end after CID 3, so glyph 5, though in use as a component, has no CID here
        // and needs no bit.
        const auto document = font_test::load(
            {{3, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [4 0 R] >>"},
             {4, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+X /CIDToGIDMap 8 0 R /FontDescriptor 5 0 R "
                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"},
             {5, "<< /Type /FontDescriptor /CIDSet 6 0 R /FontFile2 7 0 R >>"}},
            {StreamObject{6, "", cid_set}, StreamObject{7, "", kept_glyph_program()},
             StreamObject{8, "", std::string("\0\0\0\2\0\1\0\4", 8)}});
        const auto summary = inspect_font_uses(document, {font_use("", 3)});
        // The set's byte is printed as a number, since these rows have no name to trace and a raw
        // byte might not be printable.
        EXPECT_EQ(finding_details(summary.invalid_cid_subset_cidsets), findings) << static_cast<int>(cid_set[0]);
    }
}

// A /CIDSet verdict is kept for the program, map and set it compares, so the CIDFonts that share
// all three share it, and one that differs in any is judged on its own.
TEST(SubsetGlyphSets, SharedCidSetsAreJudgedPerProgramMapAndSet)
{
    // Every descendant uses program 7. Descendants 4 and 34 map CIDs 1, 2 and 3 to glyphs 2, 1
    // and 4 through stream 8, so they need bits for CIDs 1 and 3; 14 and 24 map by identity, so
    // they need bits for CIDs 2, 4 and 5. Descriptor 5's /CIDSet 6 has CIDs 1 and 3, descriptor
    // 35's /CIDSet 36 CID 1 alone.
    const auto fonts = [](std::uint32_t number, std::string_view map, std::uint32_t descriptor) {
        // Returns two objects per font: the Type 0 font at `number` and its descendant at `number
        // + 1`. Callers must leave both numbers free.
        return std::vector<std::pair<std::uint32_t, std::string>>{
            {number, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts "
                                 "[{} 0 R] >>",
                                 number + 1)},
            {number + 1, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+X /CIDToGIDMap {} "
                                     "/FontDescriptor {} 0 R /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                     "/Supplement 0 >> >>",
                                     map, descriptor)}};
    };
    std::vector<std::pair<std::uint32_t, std::string>> objects{
        {5, "<< /Type /FontDescriptor /CIDSet 6 0 R /FontFile2 7 0 R >>"},
        {35, "<< /Type /FontDescriptor /CIDSet 36 0 R /FontFile2 7 0 R >>"}};
    // The four fonts are chosen so that each part of the comparison changes alone: 3 and 13 differ
    // in the map, 3 and 33 in the set, and 13 and 23 in nothing.
    for (const auto& [number, map, descriptor] : std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t>>{
             {3, "8 0 R", 5}, {13, "/Identity", 5}, {23, "/Identity", 5}, {33, "8 0 R", 35}}) {
        std::ranges::move(fonts(number, map, descriptor), std::back_inserter(objects));
    }
    // Set 6 is 0x50, CIDs 1 and 3; set 36 is 0x40, CID 1 alone. Font 3 is thus complete, while
    // font 33, with the same map, lacks CID 3.
    const auto document = font_test::load(
        objects, {StreamObject{6, "", std::string("\x50", 1)}, StreamObject{36, "", std::string("\x40", 1)},
                  StreamObject{7, "", kept_glyph_program()}, StreamObject{8, "", std::string("\0\0\0\2\0\1\0\4", 8)}});
    std::vector<font_test::TestUse> uses;
    for (const std::uint32_t number : {3U, 13U, 23U, 33U}) {
        // No strings and mode 3, so the verdicts rest on the program, the map and the set alone.
        uses.push_back(font_test::shown_font_use(number, {}, 3));
    }
    const auto summary = inspect_font_uses(document, uses);
    const std::string incomplete = "does not identify every CID present in its embedded font program";
    std::vector<std::string> expected;
    // Font 23 must appear beside 13: sharing a verdict saves the comparison, not the report. Font
    // 3 comes first among the uses and is complete, so keeping its verdict for the program or the
    // set alone would wrongly clear 13 or 33.
    for (const std::uint32_t number : {13U, 23U, 33U}) {
        expected.push_back(font_test::prefixed(number, {incomplete}).front());
    }
    EXPECT_EQ(font_test::descriptions(summary.invalid_cid_subset_cidsets), expected);
}

}  // namespace
}  // namespace tessik::font_embedding
