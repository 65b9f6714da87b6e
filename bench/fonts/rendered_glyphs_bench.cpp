// The rendered-glyph checks over a long document: an embedded TrueType font, a Type 0 font over a
// CIDFontType2 and a Type 3 font, each drawing a different line on every one of 10^4 pages, and a
// Type 0 font whose one 20 kB line a form draws 10^4 times back to back. The checks cost the distinct
// (font, code) pairs, not the shown bytes.
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace tessik;

// Appends the low 16 bits of the value high byte first, the byte order of every sfnt field. 500 is
// 0x01F4 and goes out as 01 F4; higher bits are dropped by the casts.
void put_u16(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

// Built on put_u16 with the upper half first, so 0x00010000 becomes 00 01 00 00.
void put_u32(std::string& out, std::uint32_t value)
{
    put_u16(out, value >> 16);
    put_u16(out, value & 0xFFFF);
}

// An sfnt font of 96 glyphs whose (3,1) cmap maps U+0020 to U+007F to glyphs 1 to 96.
std::string truetype_program()
{
    std::string cmap;
    put_u16(cmap, 0);
    put_u16(cmap, 1);
    put_u16(cmap, 3);
    put_u16(cmap, 1);
    // Offset of the subtable from the start of the cmap: the 4 bytes of version and count plus
    // this one 8-byte record make 12. A second record would move it.
    put_u32(cmap, 12);
    put_u16(cmap, 6);
    // Length of the whole format 6 subtable: five 16-bit header fields and 96 glyph numbers, 10 +
    // 192 = 202 bytes. It has to follow the count and the loop below.
    put_u16(cmap, 10 + 2 * 96);
    put_u16(cmap, 0);
    put_u16(cmap, 0x20);
    put_u16(cmap, 96);
    for (unsigned glyph = 1; glyph <= 96; ++glyph) {
        put_u16(cmap, glyph);
    }
    std::string head(54, '\0');
    // Bytes 18 and 19 hold the units per em, 0x03E8 = 1000. The advance of 500 written to hmtx is
    // then also 500 in PDF glyph space, which agrees with the /Widths and /DW of the fonts.
    head[18] = 0x03;
    head[19] = static_cast<char>(0xE8);
    std::string hhea(36, '\0');
    // The last field of hhea counts the hmtx records. It must equal what the next loop writes:
    // glyphs 0 to 96, so 97.
    hhea[35] = 97;
    std::string hmtx;
    for (unsigned glyph = 0; glyph <= 96; ++glyph) {
        put_u16(hmtx, 500);
        put_u16(hmtx, 0);
    }
    std::string maxp;
    put_u32(maxp, 0x5000);
    // The same 97 again: glyph 0 and the 96 glyphs the cmap reaches.
    put_u16(maxp, 97);
    // The tags stand in ascending order, as an sfnt table directory requires. Both loops below
    // walk this one list, which keeps directory entries and data in step.
    const std::vector<std::pair<std::string, std::string>> tables = {
        {"cmap", cmap}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}};
    std::string out;
    put_u32(out, 0x00010000);
    put_u16(out, static_cast<unsigned>(tables.size()));
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, 0);
    // Data starts after the 12-byte header and five 16-byte directory entries, at 92. The cmap is
    // 12 + 202 = 214 bytes long, so head follows at 306. The offsets hold because the second loop
    // appends the tables in the same order with nothing between them.
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    for (const auto& [tag, data] : tables) {
        out += tag;
        put_u32(out, 0);
        put_u32(out, offset);
        put_u32(out, static_cast<std::uint32_t>(data.size()));
        offset += static_cast<std::uint32_t>(data.size());
    }
    for (const auto& [tag, data] : tables) {
        out += data;
    }
    return out;
}

// Builds a small PDF in memory whose fonts share their parts: 10 and 12 use descriptor 3 and font
// file 4, and the Type 0 fonts 11 and 15 both descend to 12. The page lines are not in the file;
// drawn_pages records them directly against the font objects.
pdf::Document three_fonts()
{
    std::string widths = "[";
    // One width for each code from 32 to 127, 96 in all, to match /FirstChar and /LastChar of
    // fonts 10 and 13.
    for (int code = 32; code < 128; ++code) {
        widths += " 500";
    }
    widths += "]";
    test::PdfBuilder builder;
    builder.header();
    test::PdfBuilder::StreamOptions options;
    options.flate = true;
    builder.stream(4, 0, "", truetype_program(), options);
    builder.object(3, 0, "<< /Type /FontDescriptor /Flags 32 /FontFile2 4 0 R >>");
    builder.object(10, 0, "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding /WinAnsiEncoding /FirstChar 32 "
                          "/LastChar 127 /Widths " + widths + " /FontDescriptor 3 0 R >>");
    builder.object(11, 0, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [12 0 R] >>");
    // With Identity-H and an identity CIDToGIDMap the two-byte code is the glyph number itself: 00
    // 41 selects glyph 65, where the cmap would give glyph 34 for U+0041.
    builder.object(12, 0, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDToGIDMap /Identity /DW 500 "
                          "/FontDescriptor 3 0 R >>");
    // Only code 32 has a name and a glyph procedure here; the other codes of a line have a width
    // but no procedure.
    builder.object(13, 0, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                          "/CharProcs << /space 14 0 R >> /Encoding << /Differences [32 /space] >> /FirstChar 32 "
                          "/LastChar 127 /Widths " + widths + " >>");
    builder.stream(14, 0, "", "500 0 d0", {});
    // A twin of font 11 under its own object number, so that the repeated line is recorded apart
    // from the page lines.
    builder.object(15, 0, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [12 0 R] >>");
    builder.xref_table("<< /Size 16 >>");
    return std::move(*pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{}));
}

// Ties a font object to the text reading that the reader hands out for it. The object has to be
// set before the reading is asked for, as it is the argument.
content_support::FontUse font_use(font_embedding::ShownTextReader& reader, std::uint32_t number)
{
    content_support::FontUse use;
    use.key = content_support::ResourceKey::indirect(PdfObjectId{number, 0});
    use.object = pdf::Object(pdf::ObjectId{number, 0});
    use.shown_text = reader.reading(use.object);
    use.description = std::make_shared<const std::string>(fmt::format("font object {} 0", number));
    return use;
}

// The text is read through each font as the content walk reads it, before the inspection.
content_support::ContentExecutionSummary drawn_pages(const pdf::Document& document, const limits::SafetyLimits& limits,
                                                     std::uint32_t pages)
{
    work_ledger::WorkLedger reading_work(limits);
    font_embedding::ShownTextReader reader(document, reading_work);
    content_support::ContentExecutionSummary content;
    for (const std::uint32_t number : {10u, 11u, 13u}) {
        // One use gathers the lines of all pages for its font, so the content ends with four font
        // entries however many pages there are.
        auto use = font_use(reader, number);
        for (std::uint32_t page = 1; page <= pages; ++page) {
            std::string line = fmt::format("Page {} of the document, a line of text.", page);
            // Font 11 takes two-byte codes, so each character gets a zero high byte: 'P' becomes
            // 00 50.
            if (number == 11) {
                std::string two_byte;
                for (const char byte : line) {
                    two_byte.push_back('\0');
                    two_byte.push_back(byte);
                }
                line = two_byte;
            }
            const auto shown = std::make_shared<const std::string>(line);
            use.shown_text.record(*shown, true, {false, PdfObjectId{page, 0}, std::nullopt});
        }
        content.fonts.push_back(std::move(use));
    }
    auto repeated = font_use(reader, 15);
    // 20,000 zero bytes are 10,000 codes of 0, and code 0x0041 follows: 10,001 codes but two
    // distinct ones. The explicit length 2 is needed because the literal starts with a NUL, where
    // a plain C string would end.
    const auto line = std::make_shared<const std::string>(std::string(20000, '\0') + std::string("\0\x41", 2));
    for (std::uint32_t copy = 0; copy < pages; ++copy) {
        repeated.shown_text.record(*line, true, {false, PdfObjectId{1, 0}, std::nullopt});
    }
    content.fonts.push_back(std::move(repeated));
    return content;
}

// The document and the recorded text are made once ahead of the loop, so the inspection alone is
// timed. Each iteration gets a new ledger and starts from the same state.
void BM_RenderedGlyphsOfThreeFontsOnManyPages(benchmark::State& state)
{
    const auto document = three_fonts();
    const auto limits = limits::SafetyLimits::defaults();
    const auto content = drawn_pages(document, limits, static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits);
        auto summary = font_embedding::inspect(document, content, work, model::InspectionNeed::Required);
        benchmark::DoNotOptimize(summary);
    }
}

// Pages 1 to 1000 already use all ten digits, so 10000 pages bring no new character. The two times
// should therefore lie close together; a tenfold gap would point to a cost per shown byte.
BENCHMARK(BM_RenderedGlyphsOfThreeFontsOnManyPages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
