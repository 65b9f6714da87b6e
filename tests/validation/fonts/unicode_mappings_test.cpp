/*
 * Runs hand-made font uses through the font inspection and compares its findings on ToUnicode
 * CMaps: missing or broken maps, reserved values and private-use text without /ActualText. The
 * tests share one layout, which ties the helpers together: the font is object 3, its ToUnicode
 * stream is object 20, and text stands on page 10 0 unless a run says otherwise. A test loads such
 * a document in memory, describes the shown text with font_use and passes both to
 * inspect_font_uses, whose summary keeps a separate list for each kind of finding. The last test
 * calls the scanner and the inspection directly, because it needs the cached pointers and a ledger
 * with a lowered limit.
 */
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/fonts/scanner.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "font_documents.hpp"
#include "font_uses.hpp"

namespace tessik::font_embedding {
namespace {

using content_support::ContentExecutionSummary;
using font_test::StreamObject;
using report::RuleFailure;

// A run of text shown with a font, where the content walk met it.
struct TextRun {
    // Not explicit, so the tables can write a run as {"BA"}. The defaults describe plain text on
    // page 10 0, the page that the structure elements below name in /Pg, with no marked-content
    // identifier.
    TextRun(std::string shown, bool inside_actual_text = false, std::optional<PdfObjectId> on_page = PdfObjectId{10, 0},
            std::optional<std::int64_t> mcid = std::nullopt)
        : bytes(std::move(shown)), actual_text(inside_actual_text), page(on_page), marked_content_id(mcid)
    {
    }
    // Raw string bytes, before they are cut into codes; a Type 0 run may hold NUL bytes.
    std::string bytes;
    // True when the run itself was shown inside marked content carrying /ActualText, which excuses
    // private-use values without any structure element.
    bool actual_text;
    // Together with the MCID this is what a structure element is matched on: the same MCID on
    // another page does not count.
    std::optional<PdfObjectId> page;
    // Empty for text outside numbered marked content; no structure element can then cover the run.
    std::optional<std::int64_t> marked_content_id;
};

// Font object 3 as the content walk records it: `pieces` shown one after another (each a
// text-showing operator) in `mode`, and as text runs the same pieces, or `runs` when given.
font_test::TestUse font_use(const std::vector<std::string>& pieces, std::int64_t mode = 0,
                                  const std::vector<TextRun>& runs = {})
{
    // The pieces are recorded here as shown strings, whether or not separate runs follow.
    auto use = font_test::shown_font_use(3, pieces, mode);
    for (const std::string& piece : pieces) {
        // Without explicit runs the pieces double as runs, so that both views of the text agree.
        // With explicit runs they must not be added, or the font would gain runs the test never
        // listed.
        if (runs.empty()) {
            use.add_run(piece, false, PdfObjectId{10, 0});
        }
    }
    // Explicit runs leave the shown pieces alone: font_use({}, 0, runs) gives a font that has runs
    // but no shown strings.
    for (const TextRun& run : runs) {
        use.add_run(run.bytes, run.actual_text, run.page, run.marked_content_id);
    }
    return use;
}

using font_test::finding_details;
using font_test::inspect_font_uses;

// Wraps mapping blocks in the frame of a CMap program. Empty blocks still give a CMap, one that
// maps nothing.
std::string to_unicode(std::string_view blocks)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n" + std::string(blocks) +
           "\nendcmap end end\n";
}

// The detail texts are compared whole, so a changed wording in the inspection must be changed here
// too.
const std::string no_tounicode = "does not define a ToUnicode CMap for rendered text";
const std::string unmapped = "has rendered character codes missing from or invalid in its ToUnicode CMap";
const std::string reserved = "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE";
const std::string private_use = "maps rendered text to the Unicode Private Use Area without enclosing /ActualText";

// One font, the text it shows and the exact findings expected; an empty list demands that there be
// none.
struct MappingCase {
    const char* name;
    std::string font;  // object 3
    std::vector<std::string> shown;
    // Expected in invalid_unicode_mappings, the list that holds Type 3 findings as well.
    std::vector<std::string> mappings;
    // Expected in unicode_mapping_type3_exemptions. An entry here stands beside the one in
    // `mappings` and does not replace it, so that each profile can decide whether the exemption
    // applies.
    std::vector<std::string> type3_exemptions;
    std::string cmap = "";  // the data of stream 20
    // Further objects as number and text, such as the descendant font 4 of a Type 0 font.
    std::vector<std::pair<std::uint32_t, std::string>> more = {};
};

// The length is given because the first byte is NUL, which would end a plain C string and leave it
// empty.
const std::string two_byte_a("\x00\x41", 2);
// Says nothing of the collection itself: that comes from object 4, which each case supplies, so
// the same font text serves the Japan1 and the Identity case.
const std::string type0_japan = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [4 0 R] >>";

// Whether a font is exempt is settled before its CMap is consulted: in the last case the CMap maps
// only 41 while C (43) is shown, and still nothing is reported.
TEST(UnicodeMappings, RenderedCodesNeedAToUnicodeCMapUnlessExempt)
{
    // /Differences [65 /alpha /B] names code 65 (A) alpha and code 66 (B) B, so "AAC" references
    // alpha twice plus a code without a name. In the CMap cases, the range <41> <42> <0061> maps A
    // to U+0061 and B to U+0062; C, code 43, falls outside it. The malformed range has a one-byte
    // start and a two-byte end.
    const std::vector<MappingCase> cases = {
        {"a TrueType font with WinAnsiEncoding",
         "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding /WinAnsiEncoding >>", {"A"}, {}, {}},
        {"the same font with /Differences",
         "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding << /BaseEncoding /WinAnsiEncoding "
         "/Differences [65 /A] >> >>",
         {"A"}, {no_tounicode}, {}},
        {"a Type 1 font without an encoding", "<< /Type /Font /Subtype /Type1 /BaseFont /X >>", {"A"},
         {no_tounicode}, {}},
        {"a null /ToUnicode counts as none", "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode null >>",
         {"A"}, {no_tounicode}, {}},
        // Text whose bytes name no glyph: the /CharSet answers for the glyphs it can reference.
        {"a Type 1 font whose /CharSet names only StandardEncoding glyphs",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /CharSet (/A/B /quoteright) >> >>",
         {"A"}, {}, {}},
        {"a Type 1 font whose /CharSet names only Symbol glyphs",
         "<< /Type /Font /Subtype /MMType1 /BaseFont /X /FontDescriptor << /CharSet (/alpha/beta) >> >>", {"A"},
         {}, {}},
        {"a /CharSet that mixes glyph list and Symbol names",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /CharSet (/Aacute/alpha) >> >>", {"A"},
         {}, {}},
        {"a /CharSet with a name outside the glyph list",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor << /CharSet (/A/g123) >> >>", {"A"},
         {no_tounicode}, {}},
        // The names of the glyphs the text references decide.
        {"a Type 1 font showing only Symbol glyphs",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /alpha /B] >> >>", {"AAC"},
         {}, {}},
        {"a Type 1 font showing a Symbol glyph and a Latin one",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /alpha /B] >> >>", {"AB"},
         {}, {}},
        {"a Type 1 font showing an accented glyph StandardEncoding lacks",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /Aacute] >> >>", {"A"}, {}, {}},
        {"a Type 1 font showing a glyph outside the glyph list",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /alpha /g123] >> >>", {"AB"},
         {no_tounicode}, {}},
        {"shown names outside the glyph list, whatever the /CharSet",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /g123] >> "
         "/FontDescriptor << /CharSet (/A) >> >>",
         {"A"}, {no_tounicode}, {}},
        // PDF/A-2 and PDF/A-3 drop a Type 3 finding by the same names; PDF/A-1 and PDF/UA-1 keep it.
        {"a Type 3 font showing glyph list names",
         "<< /Type /Font /Subtype /Type3 /Encoding << /Differences [65 /a /alpha] >> >>", {"AB"}, {no_tounicode},
         {no_tounicode}},
        {"a Type 3 font showing a name outside the glyph list",
         "<< /Type /Font /Subtype /Type3 /Encoding << /Differences [65 /a /square] >> >>", {"AB"}, {no_tounicode},
         {}},
        {"a Type 3 font whose shown bytes name no glyph",
         "<< /Type /Font /Subtype /Type3 /Encoding << /Differences [65 /a] >> >>", {"B"}, {no_tounicode}, {}},
        {"a Type 3 font without an encoding", "<< /Type /Font /Subtype /Type3 >>", {"A"}, {no_tounicode}, {}},
        {"a Type 0 font of the Japan1 collection", type0_japan, {two_byte_a}, {}, {}, "",
         {{4, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Japan1) /Supplement 4 >> >>"}}},
        {"a Type 0 font of the Identity collection", type0_japan, {two_byte_a}, {no_tounicode}, {}, "",
         {{4, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Identity) /Supplement 0 >> >>"}}},
        {"a /ToUnicode that leads nowhere", "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 99 0 R >>",
         {"A"}, {"has an unresolved ToUnicode entry"}, {}},
        {"a /ToUnicode that is no stream", "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode /Identity >>",
         {"A"}, {"has a ToUnicode entry that is not a CMap stream"}, {}},
        {"a malformed ToUnicode CMap", "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 20 0 R >>", {"A"},
         {"has a malformed ToUnicode CMap"}, {}, "1 beginbfrange <41> <0042> <0041> endbfrange"},
        {"a ToUnicode CMap that maps every shown byte",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 20 0 R >>", {"AB", "A"}, {}, {},
         "1 beginbfrange <41> <42> <0061> endbfrange"},
        {"a ToUnicode CMap that misses a shown byte",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 20 0 R >>", {"AB", "C"}, {unmapped}, {},
         "1 beginbfrange <41> <42> <0061> endbfrange"},
        {"a two-byte code does not map a shown byte",
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 20 0 R >>", {"A"}, {unmapped}, {},
         "1 beginbfchar <0041> <0061> endbfchar"},
        {"an exempt font is not asked about its ToUnicode CMap",
         "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding /MacRomanEncoding /ToUnicode 20 0 R >>", {"C"},
         {}, {}, "1 beginbfchar <41> <0061> endbfchar"},
    };
    for (const MappingCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A copy, since the table is const and the font still has to be added as object 3.
        auto objects = test.more;
        objects.emplace_back(3, test.font);
        // Stream 20 is present in every case, even where the font has no /ToUnicode; only a
        // reference from the font brings it into play.
        const auto document = font_test::load(objects, {StreamObject{20, "", to_unicode(test.cmap)}});
        const auto summary = inspect_font_uses(document, {font_use(test.shown)});
        EXPECT_EQ(finding_details(summary.invalid_unicode_mappings), test.mappings);
        EXPECT_EQ(finding_details(summary.unicode_mapping_type3_exemptions), test.type3_exemptions);
        // None of the CMaps in the table maps to a reserved value, so a finding here would mean
        // that the two checks had been mixed up.
        EXPECT_TRUE(summary.invalid_unicode_values.empty());
    }
}

TEST(UnicodeMappings, Type0CodesAreCutStringByString)
{
    // Identity-H reads every two bytes of one string as one code, and no code runs on from one
    // shown string into the next: each piece 00 41 00 gives the code 0041 and a lone last byte,
    // never 0000 or 4100 across the pieces.
    const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode 20 0 R >>";
    // Three bytes by explicit length, as both the first and the last are NUL.
    const std::string piece("\x00\x41\x00", 3);
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string cmap;
        std::vector<std::string> mappings;
    };
    // Joined, three pieces would read 00 41 00 00 41 00 00 41 00 and give 0041, 0000, 4100, 0041
    // and a lone byte. The first case maps only 0041, so it would fail if pieces were joined. The
    // second maps only 0000, so the 0041 in each piece must be missed, with one finding for all
    // three. The last case shows a single byte, from which no code can be cut.
    const std::vector<Case> cases = {
        {"every code mapped", {piece, piece, piece}, "1 beginbfchar <0041> <0041> endbfchar", {}},
        {"the code of each piece is missing", {piece, piece, piece}, "1 beginbfchar <0000> <0020> endbfchar",
         {unmapped}},
        {"a piece repeated many times", std::vector<std::string>(1000, piece), "1 beginbfchar <0041> <0041> endbfchar",
         {}},
        {"codes that cannot be cut give no finding", {std::string("\x00", 1)},
         "1 beginbfchar <0041> <0041> endbfchar", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto document = font_test::load({{3, font}}, {StreamObject{20, "", to_unicode(test.cmap)}});
        const auto summary = inspect_font_uses(document, {font_use(test.pieces)});
        EXPECT_EQ(finding_details(summary.invalid_unicode_mappings), test.mappings);
    }
}

TEST(UnicodeMappings, Type0CodesThroughAnEmbeddedCMap)
{
    // One- and two-byte codes: 0x81 starts a two-byte code. Split over two operators it is an
    // incomplete code of the first string, which cannot be cut: no finding either way.
    const std::string encoding = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                 "2 begincodespacerange <00> <80> <8100> <81FF> endcodespacerange\n"
                                 "1 begincidrange <00> <80> 1 endcidrange 1 begincidrange <8100> <81FF> 200 endcidrange\n"
                                 "endcmap end end\n";
    const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 21 0 R /ToUnicode 20 0 R >>";
    const auto mapped = font_test::load(
        {{3, font}}, {StreamObject{20, "", to_unicode("2 beginbfchar <41> <0041> <8142> <4E00> endbfchar")},
                      StreamObject{21, "/Type /CMap", encoding}});
    // The literal is split because "\x81B" would be read as one longer hex escape. The bytes are
    // 41 and 81 42, both mapped; in the next check 81 43 lies in the codespace but has no mapping.
    EXPECT_TRUE(inspect_font_uses(mapped, {font_use({"A\x81" "B"})}).invalid_unicode_mappings.empty());
    EXPECT_EQ(finding_details(inspect_font_uses(mapped, {font_use({"A\x81" "C"})}).invalid_unicode_mappings),
              std::vector<std::string>{unmapped});
    // Here 43 begins a string of its own and is a valid one-byte code without a mapping, yet the
    // incomplete 81 before it keeps the font from being reported.
    EXPECT_TRUE(inspect_font_uses(mapped, {font_use({"A\x81", "C"})}).invalid_unicode_mappings.empty());
}

// The reserved value is looked for in the CMap as a whole, not just among the shown codes: the
// visible font shows only B, which maps to U+0042, and is still reported for the entry of A.
TEST(UnicodeMappings, ReservedValues)
{
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 20 0 R >>";
    const std::string exempt = "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding /WinAnsiEncoding /ToUnicode 20 0 R >>";
    // Code 41 carries the reserved U+FEFF, code 42 an ordinary letter.
    const auto cmap = StreamObject{20, "", to_unicode("2 beginbfchar <41> <FEFF> <42> <0042> endbfchar")};
    struct Case {
        const char* name;
        std::string font;
        font_test::TestUse use;
        // The general list covers only fonts with visible text, while the PDF/UA-1 list also takes
        // in invisible and never shown ones.
        std::vector<std::string> values, values_pdfua1;
    };
    // Text rendering mode 3 paints nothing, which is what makes a use invisible. The exemption by
    // encoding helps only visible text: the exempt font is left out of both lists when shown in
    // mode 0, but appears in the PDF/UA-1 list in mode 3.
    const std::vector<Case> cases = {
        {"an invisible font", font, font_use({"A"}, 3), {}, {reserved}},
        {"a font used but never shown", font, font_use({}), {}, {reserved}},
        {"a visible font", font, font_use({"B"}), {reserved}, {reserved}},
        {"a visible exempt font", exempt, font_use({"B"}), {}, {}},
        {"an invisible exempt font", exempt, font_use({"B"}, 3), {}, {reserved}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto document = font_test::load({{3, test.font}}, {cmap});
        const auto summary = inspect_font_uses(document, {test.use});
        EXPECT_EQ(finding_details(summary.invalid_unicode_values), test.values);
        EXPECT_EQ(finding_details(summary.invalid_unicode_values_pdfua1), test.values_pdfua1);
    }
}

// Private-use values are judged run by run, since the excuse depends on where the run stands, but
// a font gets a single finding however many of its runs fail.
TEST(UnicodeMappings, PrivateUseNeedsActualText)
{
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 20 0 R >>";
    // U+E001 lies in the Private Use Area U+E000 to U+F8FF, so a run is affected as soon as it
    // contains an A.
    const auto cmap = StreamObject{20, "", to_unicode("2 beginbfchar <41> <E001> <42> <0042> endbfchar")};
    // Covers MCID 3 on page 10 0. The cases vary one part at a time against it: the MCID, the
    // page, the type or the way /ActualText is written.
    const std::string element = "<< /Type /StructElem /S /Span /ActualText (x) /Pg 10 0 R /K 3 >>";
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        // Structure objects by number; left empty, the run has only its own actual_text flag to
        // excuse it.
        std::vector<std::pair<std::uint32_t, std::string>> structure;
        std::vector<std::string> findings;
    };
    const std::vector<Case> cases = {
        {"private use without /ActualText", {{"BA"}}, {}, {private_use}},
        {"no private use", {{"BB"}}, {}, {}},
        {"inside marked content with /ActualText", {{"A", true}}, {}, {}},
        {"a structure element with /ActualText covers the MCID", {{"A", false, PdfObjectId{10, 0}, 3}},
         {{30, element}}, {}},
        {"through a marked-content reference",
         {{"A", false, PdfObjectId{10, 0}, 3}},
         {{30, "<< /Type /StructElem /ActualText (x) /Pg 10 0 R /K [1 << /Type /MCR /MCID 3 >>] >>"}}, {}},
        {"another MCID", {{"A", false, PdfObjectId{10, 0}, 4}}, {{30, element}}, {private_use}},
        {"another page", {{"A", false, PdfObjectId{11, 0}, 3}}, {{30, element}}, {private_use}},
        {"a run without an MCID", {{"A", false, PdfObjectId{10, 0}}}, {{30, element}}, {private_use}},
        {"an /ActualText that is not written as a string",
         {{"A", false, PdfObjectId{10, 0}, 3}},
         {{30, "<< /Type /StructElem /ActualText 31 0 R /Pg 10 0 R /K 3 >>"}, {31, "(x)"}}, {private_use}},
        {"not a structure element",
         {{"A", false, PdfObjectId{10, 0}, 3}},
         {{30, "<< /Type /Span /ActualText (x) /Pg 10 0 R /K 3 >>"}}, {private_use}},
        {"one finding for many runs", {{"A"}, {"BA"}, {"AA"}}, {}, {private_use}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto objects = test.structure;
        objects.emplace_back(3, font);
        const auto document = font_test::load(objects, {cmap});
        // No shown pieces are given, so the findings can come only from the runs.
        const auto summary = inspect_font_uses(document, {font_use({}, 0, test.runs)});
        EXPECT_EQ(finding_details(summary.unicode_pua_without_actual_text), test.findings);
    }
    // Invisible text counts as well.
    const auto document = font_test::load({{3, font}}, {cmap});
    // The shown piece doubles as a run here, in rendering mode 3.
    EXPECT_EQ(finding_details(inspect_font_uses(document, {font_use({"A"}, 3)}).unicode_pua_without_actual_text),
              std::vector<std::string>{private_use});
}

TEST(UnicodeMappings, PrivateUseInType0Runs)
{
    const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode 20 0 R >>";
    // <DB80DC00> is a UTF-16 surrogate pair: 10000 + (DB80 - D800) * 400 + (DC00 - DC00) = F0000
    // in hexadecimal, the start of the private-use plane 15. Looking at single 16-bit units would
    // miss it, as neither half lies in E000 to F8FF.
    const auto cmap = StreamObject{20, "", to_unicode("2 beginbfchar <0041> <DB80DC00> <0042> <0042> endbfchar")};
    const auto document = font_test::load({{3, font}}, {cmap});
    const std::string plane15("\x00\x41", 2);
    const std::string latin("\x00\x42", 2);
    // The second run puts the private-use code after a Latin one, so the whole run has to be
    // examined, not just its first code.
    EXPECT_EQ(finding_details(inspect_font_uses(document, {font_use({}, 0, {{latin}, {latin + plane15}})}).unicode_pua_without_actual_text),
              std::vector<std::string>{private_use});
    // The lone byte 01 is half a code under Identity-H; it yields no value and so no finding.
    EXPECT_TRUE(inspect_font_uses(document, {font_use({}, 0, {{latin}, {"\x01"}})}).unicode_pua_without_actual_text.empty());

    // Without an /Encoding there is no rule for cutting the bytes into codes, so even 00 41, which
    // the CMap maps to plane 15, gives no finding.
    const auto without_encoding = font_test::load(
        {{3, "<< /Type /Font /Subtype /Type0 /BaseFont /X /ToUnicode 20 0 R >>"}}, {cmap});
    EXPECT_TRUE(inspect_font_uses(without_encoding, {font_use({}, 0, {{plane15}})}).unicode_pua_without_actual_text.empty());
}

TEST(UnicodeMappings, ToUnicodeCMapsAreParsedOncePerStreamAndCounted)
{
    // Stream 20 maps 00 to 0A, which is 11 codes, one more than the limit set further down. Stream
    // 21 mixes a one-byte start with a two-byte end and is malformed.
    const auto document = font_test::load(
        {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /X /ToUnicode 20 0 R >>"}},
        {StreamObject{20, "", to_unicode("1 beginbfrange <00> <0A> <0041> endbfrange")},
         StreamObject{21, "", to_unicode("1 beginbfrange <00> <0001> <0041> endbfrange")}});
    // An empty content summary is enough, because the cache is called directly and not by way of a
    // recorded font use.
    const ContentExecutionSummary content;
    work_ledger::WorkLedger work(font_test::default_limits);
    Scanner scanner(document, work, content);
    const pdf::Object twenty(pdf::ObjectId{20, 0});
    const auto stream = document.find(pdf::ObjectId{20, 0})->as_stream();
    const auto first = scanner.cached_unicode_cmap(twenty, *stream);
    const auto second = scanner.cached_unicode_cmap(twenty, *stream);
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_NE(*first, nullptr);
    // Compares the pointers, not the contents: a second parse of the same stream would give an
    // equal CMap at another address and fail here.
    EXPECT_EQ(*first, *second);
    const auto malformed = scanner.cached_unicode_cmap(pdf::Object(pdf::ObjectId{21, 0}),
                                                       *document.find(pdf::ObjectId{21, 0})->as_stream());
    ASSERT_TRUE(malformed.has_value());
    // A malformed CMap is a successful result holding null, unlike a breached limit, which is an
    // error. Callers have to check for both.
    EXPECT_EQ(*malformed, nullptr);

    // Past the mapping limit the inspection ends with the limit's error.
    limits::SafetyLimits limits = font_test::default_limits;
    // Set before the ledger is built from these limits; the first ledger keeps the defaults.
    limits.max_unicode_cmap_mappings = 10;
    ContentExecutionSummary used;
    used.fonts = {font_use({"A"})};
    work_ledger::WorkLedger limited_work(limits);
    // The ordinary entry point is used here, to show that the error reaches its caller and is not
    // turned into a finding about the font.
    const auto summary = inspect(document, used, limited_work, model::InspectionNeed::Required);
    ASSERT_FALSE(summary.has_value());
    // The error carries the count reached and the limit: 11 mappings against 10.
    EXPECT_EQ(summary.error(), PdfError(error::UnicodeCmapMappingLimit{11, 10}));
}

}  // namespace
}  // namespace tessik::font_embedding
