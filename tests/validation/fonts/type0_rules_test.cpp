/*
 * Tests how font inspection judges Type 0 fonts: their CMaps, the match between CMap and CIDFont
 * system info, and the /CIDToGIDMap and /CIDSet of the descendant. The documents share a
 * numbering, with the Type 0 font as object 5, its CIDFont as 6, an embedded CMap as 7 and the
 * CIDFont's descriptor as 8. The CMap tests pass a CmapCase through inspect_type0 to
 * expect_cmap_findings, while the two descendant tests load their own documents with a fixed
 * /Identity-H encoding. Findings are reported on object 5 even when their cause lies in the
 * descendant.
 */
#include <tessik/fonts/font_embedding.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_documents.hpp"
#include "font_program_builders.hpp"
#include "font_uses.hpp"

namespace tessik::font_embedding {
namespace {

using font_test::descriptions;
using font_test::indirect_use;
using font_test::inspect_uses;
using font_test::StreamObject;

// Serves both sides of the comparison: as the CIDFont's default and, where a row passes it again,
// as the CMap dictionary's entry. With the same text on both sides the system info agrees, so the
// row can test something else.
const std::string japan1_4 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >>";

// A CMap program: its CIDSystemInfo, a code space, the given blocks and any further lines.
std::string cmap_program(const std::string& lines)
{
    // The system info inside the program is fixed. The row whose CMap dictionary has no
    // CIDSystemInfo still expects findings, so this copy does not stand in for the missing
    // dictionary entry.
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> def\n"
           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
           lines + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// One CMap scenario: the inputs come first, then the expected findings. Trailing members that a
// row leaves off expect no findings.
struct CmapCase {
    const char* name;
    std::string encoding;                  // the Type 0 font's /Encoding
    std::string descendant_info = japan1_4;  // the CIDFont's /CIDSystemInfo entry
    std::string cmap_dictionary{};         // entries of the embedded CMap stream (object 7)
    std::string cmap_lines{};              // blocks of the embedded CMap program
    // Message texts without the font's prefix, one list per summary field, in the order in which
    // expect_cmap_findings compares them.
    std::vector<std::string> unembedded{}, unembedded_predefined{}, wmodes{}, cids{}, references{};
    // Expected numbers of system info mismatches. The two differ where just the Supplement is at
    // fault, which counts for PDF/A-2 but not for PDF/A-1.
    int pdfa1_info = 0, pdfa2_info = 0;
};

// Stream 7 is loaded even when /Encoding is a name; a row reaches it by writing 7 0 R. Passing
// "[]" as descendant_fonts leaves object 6 in the document but cuts it off from the font.
FontEmbeddingSummary inspect_type0(const CmapCase& item, const std::string& descendant_fonts = "[6 0 R]")
{
    const auto document = font_test::load(
        {{5, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding {} /DescendantFonts {} >>", item.encoding,
                         descendant_fonts)},
         {6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X " + item.descendant_info + " >>"}},
        {StreamObject{7, "/Type /CMap " + item.cmap_dictionary, cmap_program(item.cmap_lines)}});
    // With the two-byte code space of cmap_program, "ab" is the single code 0x6162.
    return inspect_uses(document, {indirect_use(5, 0, "ab")});
}

// Object 5 is the Type 0 font in all the documents of these tests, so its number must stay the
// same in each of them.
std::vector<std::string> prefixed(const std::vector<std::string>& details)
{
    return font_test::prefixed(5, details);
}

void expect_cmap_findings(const FontEmbeddingSummary& summary, const CmapCase& item)
{
    EXPECT_EQ(descriptions(summary.unembedded_cmaps), prefixed(item.unembedded)) << item.name;
    EXPECT_EQ(descriptions(summary.unembedded_predefined_cmaps), prefixed(item.unembedded_predefined)) << item.name;
    EXPECT_EQ(descriptions(summary.invalid_cmap_wmodes), prefixed(item.wmodes)) << item.name;
    EXPECT_EQ(descriptions(summary.invalid_cmap_cids), prefixed(item.cids)) << item.name;
    EXPECT_EQ(descriptions(summary.invalid_cmap_references), prefixed(item.references)) << item.name;
    EXPECT_EQ(summary.incompatible_type0_system_info.size(), item.pdfa1_info) << item.name;
    EXPECT_EQ(summary.incompatible_type0_system_info_pdfa2.size(), item.pdfa2_info) << item.name;
    // PDF/UA-1 has no expected count of its own: its findings must equal the PDF/A-2 ones as whole
    // values.
    EXPECT_EQ(summary.incompatible_type0_system_info_pdfua1, summary.incompatible_type0_system_info_pdfa2) << item.name;
}

TEST(Type0FontRules, IdentityEmbeddedAndPredefinedCMaps)
{
    // This text can land in either of two lists. /UniJIS-UCS2-H goes to the predefined one, while
    // /Adobe-Japan1-6, /Foo and the unresolved 99 0 R go to the other.
    const std::string not_embedded = "uses a non-Identity CMap that is not embedded";
    // Naming /Foo both in /UseCMap and by usecmap gives this text once, not twice.
    const std::string outside = "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set";
    // The CMap's Supplement may be lower than the font's (1 against 2) but not higher (2 against
    // 1), and a font without one fails against 4. A different Ordering fails under PDF/A-1 too. In
    // the CID row, codes 0000 to 00FF start at 65500, so the last maps to 65500 + 255 = 65755,
    // above 65,535. The CMap named Identity-V expects nothing, although its WMode 1 is absent from
    // the dictionary and its system info is missing; under another name both would be findings.
    const std::vector<CmapCase> cases = {
        {"Identity-H", "/Identity-H"},
        {"accepted and built in", "/UniJIS-UCS2-H", japan1_4, "", "", {}, {not_embedded}},
        {"built in, not accepted, font Supplement below the CMap's", "/Adobe-Japan1-6",
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 5 >>", "", "", {not_embedded}, {}, {}, {}, {}, 0, 1},
        {"no built-in text: no comparison", "/Foo", "/CIDSystemInfo << /Registry (X) /Ordering (Y) >>", "", "", {not_embedded}},
        {"missing object", "99 0 R", japan1_4, "", "", {not_embedded}},
        {"embedded, named Identity-V", "7 0 R", "/CIDSystemInfo << /Registry (X) /Ordering (Y) >>", "/CMapName /Identity-V",
         "/WMode 1 def"},
        {"program WMode 1, dictionary none", "7 0 R", japan1_4, japan1_4, "/WMode 1 def", {}, {}, {"has embedded CMap WMode 1 but dictionary /WMode 0"}},
        {"dictionary WMode 0, program none", "7 0 R", japan1_4, japan1_4 + " /WMode 0", ""},
        {"usecmap /Foo in both", "7 0 R", japan1_4, japan1_4 + " /UseCMap /Foo", "/Foo usecmap", {}, {}, {}, {}, {outside}},
        {"accepted usecmap", "7 0 R", japan1_4, japan1_4 + " /UseCMap /UniJIS-UCS2-H", "/UniJIS-UCS2-H usecmap"},
        {"CID above 65,535", "7 0 R", japan1_4, japan1_4, "1 begincidrange <0000> <00FF> 65500 endcidrange", {}, {}, {},
         {"uses an embedded CMap with a CID greater than 65,535"}},
        {"lower CMap Supplement", "7 0 R", "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>",
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 1 >>", ""},
        {"higher CMap Supplement", "7 0 R", "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 1 >>",
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>", "", {}, {}, {}, {}, {}, 0, 1},
        {"missing Supplement", "7 0 R", "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >>", japan1_4, "", {}, {}, {}, {}, {}, 0, 1},
        {"different Ordering", "7 0 R", "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >>", japan1_4, "",
         {}, {}, {}, {}, {}, 1, 1},
        {"CMap without CIDSystemInfo", "7 0 R", japan1_4, "", "", {}, {}, {}, {}, {}, 1, 1},
    };
    for (const CmapCase& item : cases) {
        expect_cmap_findings(inspect_type0(item), item);
    }
}

TEST(Type0FontRules, WithoutDescendantTheCMapRulesStillApply)
{
    // The CMap has no CIDSystemInfo in its dictionary, yet no mismatch is expected, because
    // without a descendant there is nothing to compare it with. The WMode check needs just the
    // CMap, so its finding remains.
    const CmapCase item{"no descendant", "7 0 R", "/CIDSystemInfo << /Registry (X) /Ordering (Y) >>", "", "/WMode 1 def", {}, {},
                        {"has embedded CMap WMode 1 but dictionary /WMode 0"}};
    expect_cmap_findings(inspect_type0(item, "[]"), item);
}

// A finding needs an embedded program and a /CIDToGIDMap that is neither /Identity nor a stream.
// Use matters as well: a font used just for invisible text counts under PDF/A-2 but not under
// PDF/A-1.
TEST(Type0FontRules, CidToGidMapOfEmbeddedTrueTypeDescendants)
{
    struct Case {
        const char* name;
        std::string descendant_entries;
        bool embedded;
        // Text rendering mode of the recorded use; in PDF, 3 paints nothing.
        std::int64_t mode;
        // Decides the PDF/A-1 result when the mode is 3: empty expects no finding, "ab" expects
        // one.
        std::string shown;
        int pdfa1, pdfa2;
    };
    const std::vector<Case> cases = {
        {"no map, drawn", "", true, 0, "ab", 1, 1},
        {"no map, only invisible", "", true, 3, "", 0, 1},
        {"no map, first invisible then drawn", "", true, 3, "ab", 1, 1},
        {"no map, not embedded", "", false, 0, "ab", 0, 0},
        {"Identity", "/CIDToGIDMap /Identity", true, 0, "ab", 0, 0},
        {"a stream", "/CIDToGIDMap 9 0 R", true, 0, "ab", 0, 0},
        {"another name", "/CIDToGIDMap /Foo", true, 0, "ab", 1, 1},
    };
    // A maxp table is enough, as the rows differ in whether a program is embedded and not in what
    // it holds.
    const font_fixtures::Bytes program = font_fixtures::build_sfnt({{"maxp", font_fixtures::maxp_table(3)}});
    const std::string sfnt(program.begin(), program.end());
    for (const Case& item : cases) {
        // Streams 9 and 10 are in each document; the row's entries and the descriptor decide
        // whether the font leads to them.
        const auto document = font_test::load(
            {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
             {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /FontDescriptor 8 0 R " + item.descendant_entries + " >>"},
             {8, item.embedded ? "<< /Type /FontDescriptor /FontFile2 10 0 R >>" : "<< /Type /FontDescriptor >>"}},
            {StreamObject{9, "", "ab"}, StreamObject{10, "", sfnt}});
        const auto summary = inspect_uses(document, {indirect_use(5, item.mode, item.shown)});
        EXPECT_EQ(summary.invalid_cid_to_gid_maps.size(), item.pdfa1) << item.name;
        EXPECT_EQ(summary.invalid_cid_to_gid_maps_pdfa2.size(), item.pdfa2) << item.name;
        if (item.pdfa2 == 1) {
            // The text names object 5, the Type 0 font, although the entry is missing from object
            // 6.
            EXPECT_EQ(summary.invalid_cid_to_gid_maps_pdfa2[0].description,
                      "font object 5 0 has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap")
                << item.name;
        }
    }
}

// The tag of six capitals and a plus sign marks a subset. It stands in the CIDFont's /BaseFont
// alone, as the Type 0 font keeps /X, so the rule must read the name from the descendant.
TEST(Type0FontRules, SubsetDescendantsNeedACidSetStream)
{
    struct Case {
        const char* name;
        std::string base_font;
        std::string descriptor;
        bool finding;
    };
    // An entry that is present but is not a stream counts as missing, whether it is a string or a
    // reference to object 99, which the document does not define.
    const std::vector<Case> cases = {
        {"CIDSet as a string", "/ABCDEF+X", "<< /Type /FontDescriptor /CIDSet (abc) >>", true},
        {"no CIDSet", "/ABCDEF+X", "<< /Type /FontDescriptor >>", true},
        {"CIDSet leading nowhere", "/ABCDEF+X", "<< /Type /FontDescriptor /CIDSet 99 0 R >>", true},
        {"CIDSet stream", "/ABCDEF+X", "<< /Type /FontDescriptor /CIDSet 9 0 R >>", false},
        {"not a subset", "/X", "<< /Type /FontDescriptor >>", false},
    };
    for (const Case& item : cases) {
        const auto document = font_test::load(
            {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
             {6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont " + item.base_font + " /FontDescriptor 8 0 R >>"},
             {8, item.descriptor}},
            {StreamObject{9, "", "\xff"}});
        const auto summary = inspect_uses(document, {indirect_use(5, 0, "ab")});
        // Both branches must have the same type, hence the spelled-out empty vector for rows
        // without a finding.
        EXPECT_EQ(descriptions(summary.missing_cid_subset_cidsets),
                  item.finding ? prefixed({"has a CIDFont subset without a descriptor /CIDSet stream"}) : std::vector<std::string>{})
            << item.name;
    }
}

}  // namespace
}  // namespace tessik::font_embedding
