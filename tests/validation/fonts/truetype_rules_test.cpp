/*
 * Tests how font inspection judges simple TrueType fonts against the cmap and /Encoding rules of
 * PDF/A-1, PDF/A-2 and PDF/UA-1. A table row becomes a small document with the font as object 3,
 * its descriptor as object 4 and the font program as stream 5, and one use of that font is
 * inspected. The table test compares the findings with the row's expected texts and counts, and a
 * second test pins the wording of two findings. The last test builds its own document to check a
 * program shared by many fonts and the limit on decoded streams.
 */
#include <tessik/fonts/font_embedding.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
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
using font_test::StreamObject;

using CmapRecords = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// A program whose cmap has one empty subtable per (platform, encoding) record.
std::string program_with_cmap_records(const CmapRecords& records)
{
    // Empty subtables are enough here, since the expectations below turn on which record pairs are
    // present. With no records the program still has a cmap table, but one with 0 subtables.
    std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>> tables;
    for (const auto& [platform, encoding] : records) {
        tables.emplace_back(platform, encoding, font_fixtures::cmap_format0({}));
    }
    const Bytes sfnt = font_fixtures::build_sfnt({{"cmap", font_fixtures::cmap_table(tables)}, {"maxp", font_fixtures::maxp_table(1)}});
    // Copying by iterators keeps the zero bytes of the binary data, which would end a C string
    // early.
    return std::string(sfnt.begin(), sfnt.end());
}

// One row of the table test: the font to build, then the findings expected from it. The lists hold
// message texts without the font's prefix. The counts at the end are numbers of encoding findings,
// and a row that leaves them off expects 0.
struct TrueTypeCase {
    const char* name;
    std::string flags;  // the descriptor's /Flags; empty for a font without a descriptor
    std::string encoding;
    // No value leaves /FontFile2 out of the descriptor, while an empty list embeds a program
    // without subtables, so the two are different inputs.
    std::optional<CmapRecords> program;  // none: not embedded
    std::vector<std::string> symbolic_encodings{}, symbolic_cmaps{}, symbolic_cmaps_pdfa2{}, nonsymbolic_cmaps{};
    int latin_pdfa1 = 0, latin_pdfa2 = 0, latin_pdfua1 = 0;
};

// Keeps both dictionaries as open strings, so that optional entries can be appended, and closes
// them with >> in the load call.
FontEmbeddingSummary inspect_truetype(const TrueTypeCase& item)
{
    std::string font = "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 32 /Widths [500]";
    if (!item.encoding.empty()) {
        font += " /Encoding " + item.encoding;
    }
    // Without flags the font gets no reference to object 4. The descriptor is still written to the
    // document, but the font does not lead to it.
    if (!item.flags.empty()) {
        font += " /FontDescriptor 4 0 R";
    }
    // The 0 keeps the dictionary well formed when the row has no flags.
    std::string descriptor = "<< /Type /FontDescriptor /Flags " + (item.flags.empty() ? "0" : item.flags);
    std::vector<StreamObject> streams;
    if (item.program) {
        descriptor += " /FontFile2 5 0 R";
        streams.push_back(StreamObject{5, "", program_with_cmap_records(*item.program), true});
    }
    const auto document = font_test::load({{3, font + " >>"}, {4, descriptor + " >>"}}, streams);
    // The shown text is one space, code 32, the single code that /FirstChar, /LastChar and /Widths
    // cover.
    return inspect_uses(document, {indirect_use(3, 0, " ")});
}

// Object 3 is the font number fixed in inspect_truetype, so the two must change together.
std::vector<std::string> prefixed(const std::vector<std::string>& details)
{
    return font_test::prefixed(3, details);
}

TEST(TrueTypeFontRules, CmapRecordsAndEncodingsBySymbolicFlag)
{
    const std::string two_symbolic = "is symbolic but its embedded TrueType program contains 2 cmap subtables";
    // In /Flags, 4 is the symbolic bit and 32 the non-symbolic one. The row with 36 sets both and
    // expects no encoding finding, although a plain 32 without /Encoding expects one per standard,
    // so the symbolic bit wins. For a symbolic font, (1,0) with (3,0) is a finding in the first
    // cmap list but not in the PDF/A-2 one, while (1,0) with (3,1) is a finding in both. The real
    // number 4.0 does not make a font symbolic; otherwise its /Encoding would be reported as in
    // the first row.
    const std::vector<TrueTypeCase> cases = {
        {"symbolic with WinAnsi", "4", "/WinAnsiEncoding", CmapRecords{{3, 0}}, {"is symbolic but specifies an /Encoding"}, {}, {}, {}},
        {"symbolic with Differences only", "4", "<< /Differences [65 /A] >>", CmapRecords{{3, 0}}, {}, {}, {}, {}},
        {"symbolic (1,0) and (3,0)", "4", "", CmapRecords{{1, 0}, {3, 0}}, {}, {two_symbolic}, {}, {}},
        {"symbolic (1,0) and (3,1)", "4", "", CmapRecords{{1, 0}, {3, 1}}, {}, {two_symbolic}, {two_symbolic}, {}},
        {"symbolic with one subtable", "36", "", CmapRecords{{1, 0}}, {}, {}, {}, {}},
        {"symbolic, not embedded", "4", "", std::nullopt, {}, {}, {}, {}},
        {"no descriptor", "", "/WinAnsiEncoding", std::nullopt, {}, {}, {}, {}},
        {"non-symbolic (3,0) only", "32", "/WinAnsiEncoding", CmapRecords{{3, 0}}, {}, {}, {},
         {"is non-symbolic but its embedded TrueType program has 1 cmap subtables including a Microsoft Symbol cmap"}, 0, 0, 0},
        {"non-symbolic (1,0) and (3,0)", "32", "/WinAnsiEncoding", CmapRecords{{1, 0}, {3, 0}}, {}, {}, {}, {}, 0, 0, 0},
        {"non-symbolic without subtables", "32", "/WinAnsiEncoding", CmapRecords{}, {}, {}, {},
         {"is non-symbolic but its embedded TrueType program has 0 cmap subtables and no Microsoft Symbol cmap"}, 0, 0, 0},
        // Only a /Differences array asks for a Microsoft Unicode (3,1) subtable, under PDF/UA-1 as under PDF/A-2.
        {"WinAnsi with (1,0) only", "32", "/WinAnsiEncoding", CmapRecords{{1, 0}}, {}, {}, {}, {}, 0, 0, 0},
        {"MacRoman with (1,0) only", "32", "/MacRomanEncoding", CmapRecords{{1, 0}}, {}, {}, {}, {}, 0, 0, 0},
        {"MacRoman Differences with (1,0) only", "32", "<< /BaseEncoding /MacRomanEncoding /Differences [65 /Euro] >>",
         CmapRecords{{1, 0}}, {}, {}, {}, {}, 1, 1, 1},
        {"WinAnsi with (3,1)", "32", "/WinAnsiEncoding", CmapRecords{{3, 1}}, {}, {}, {}, {}, 0, 0, 0},
        {"compliant Differences", "32", "<< /BaseEncoding /MacRomanEncoding /Differences [65 /Euro] >>", CmapRecords{{3, 1}},
         {}, {}, {}, {}, 1, 0, 0},
        {"Differences with unknown names", "32", "<< /BaseEncoding /MacRomanEncoding /Differences [65 /uni20AC] >>",
         CmapRecords{{3, 1}}, {}, {}, {}, {}, 1, 1, 1},
        {"MacExpert", "32", "/MacExpertEncoding", CmapRecords{{3, 1}}, {}, {}, {}, {}, 1, 1, 1},
        {"no encoding", "32", "", CmapRecords{{3, 1}}, {}, {}, {}, {}, 1, 1, 1},
        {"non-integer flags", "4.0", "/WinAnsiEncoding", CmapRecords{{3, 1}}, {}, {}, {}, {}, 0, 0, 0},
    };
    for (const TrueTypeCase& item : cases) {
        const auto summary = inspect_truetype(item);
        // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which
        // row failed.
        EXPECT_EQ(descriptions(summary.invalid_symbolic_truetype_encodings), prefixed(item.symbolic_encodings)) << item.name;
        EXPECT_EQ(descriptions(summary.invalid_symbolic_truetype_cmaps), prefixed(item.symbolic_cmaps)) << item.name;
        EXPECT_EQ(descriptions(summary.invalid_symbolic_truetype_cmaps_pdfa2), prefixed(item.symbolic_cmaps_pdfa2)) << item.name;
        EXPECT_EQ(descriptions(summary.invalid_nonsymbolic_truetype_cmaps), prefixed(item.nonsymbolic_cmaps)) << item.name;
        // From here on counts are compared, not texts; EncodingFindingTexts covers the wording for
        // PDF/A-2 and PDF/UA-1.
        EXPECT_EQ(summary.invalid_nonsymbolic_truetype_encodings.size(), item.latin_pdfa1) << item.name;
        EXPECT_EQ(summary.invalid_nonsymbolic_truetype_encodings_pdfa2.size(), item.latin_pdfa2) << item.name;
        EXPECT_EQ(summary.invalid_nonsymbolic_truetype_encodings_pdfua1.size(), item.latin_pdfua1) << item.name;
    }
}

// One font without /Encoding lands in both lists under different wording, which the counts of the
// table test cannot tell apart.
TEST(TrueTypeFontRules, EncodingFindingTexts)
{
    const auto summary = inspect_truetype({"no encoding", "32", "", CmapRecords{{1, 0}}, {}, {}, {}, {}});
    EXPECT_EQ(descriptions(summary.invalid_nonsymbolic_truetype_encodings_pdfa2),
              prefixed({"is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding"}));
    EXPECT_EQ(descriptions(summary.invalid_nonsymbolic_truetype_encodings_pdfua1),
              prefixed({"is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding mapping to the "
                        "Adobe Glyph List and Microsoft Unicode cmap"}));
}

// Findings are made per font, not per program, so fifty fonts on one program give 50 for PDF/A-1.
// PDF/A-2 has none because the glyph name /Euro is accepted and the program has a (3,1) subtable.
TEST(TrueTypeFontRules, ProgramSharedByManyFontsAndTheDecodeCap)
{
    // Fifty fonts with compliant Differences share one program; a program above the decode cap
    // ends the inspection however its reading is kept.
    std::vector<std::pair<std::uint32_t, std::string>> objects = {{4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"}};
    std::vector<font_test::TestUse> uses;
    // Numbers 10 to 59 make fifty fonts and stay clear of objects 4 and 5.
    for (std::uint32_t number = 10; number < 60; ++number) {
        objects.emplace_back(number, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 32 /Widths [500] "
                                     "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Euro] >> /FontDescriptor 4 0 R >>");
        uses.push_back(indirect_use(number, 0, " "));
    }
    const auto document = font_test::load(objects, {StreamObject{5, "", program_with_cmap_records({{3, 1}}), true}});
    const auto summary = inspect_uses(document, uses);
    EXPECT_EQ(summary.invalid_nonsymbolic_truetype_encodings.size(), 50u);
    EXPECT_TRUE(summary.invalid_nonsymbolic_truetype_encodings_pdfa2.empty());

    auto limits = font_test::default_limits;
    // An sfnt with two tables needs 12 header bytes and 2 * 16 directory bytes, so the program has
    // at least 44 bytes and exceeds a cap of 16.
    limits.max_decoded_stream_size = 16;
    // The content summary is put together by hand so that the lowered limits reach the recorded
    // uses as well as the ledger.
    content_support::ContentExecutionSummary content;
    for (const font_test::TestUse& use : uses) {
        content.fonts.push_back(font_test::recorded_use(document, use, limits));
    }
    work_ledger::WorkLedger work(limits);
    const auto limited = inspect(document, content, work, model::InspectionNeed::Required);
    // ASSERT leaves the test if the inspection succeeded, so error() is read only from a failed
    // result.
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error(), PdfError(error::FontDecodeLimit{16}));
}

}  // namespace
}  // namespace tessik::font_embedding
