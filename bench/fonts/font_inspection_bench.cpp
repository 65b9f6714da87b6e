// The font inspection over the font records of a large document: ten fonts drawn on 10^4 pages
// (one record per font, 10^4 text runs each), and 10^4 distinct font dictionaries that share one
// compressed TrueType program, which must be decoded and tested once, not once per font.
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace {

using namespace tessik;

constexpr std::uint32_t program_object = 1;

pdf::Document fonts_sharing_one_program(std::uint32_t fonts)
{
    test::PdfBuilder builder;
    builder.header();
    test::PdfBuilder::StreamOptions options;
    options.flate = true;
    // An sfnt header with no tables: it opens, and it compresses to almost nothing.
    builder.stream(program_object, 0, "", std::string("\0\1\0\0\0\0\0\0\0\0\0\0", 12) + std::string(1 << 20, '\0'),
                   options);
    builder.object(2, 0, fmt::format("<< /Type /FontDescriptor /FontFile2 {} 0 R >>", program_object));
    for (std::uint32_t font = 0; font < fonts; ++font) {
        builder.object(10 + font, 0,
                       "<< /Type /Font /Subtype /TrueType /BaseFont /X /FirstChar 32 /LastChar 32 /Widths [500] "
                       "/FontDescriptor 2 0 R >>");
    }
    builder.xref_table("<< /Size 3 >>");
    return std::move(*pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{}));
}

content_support::ContentExecutionSummary uses(std::uint32_t fonts, std::uint32_t pages)
{
    content_support::ContentExecutionSummary content;
    for (std::uint32_t font = 0; font < fonts; ++font) {
        content_support::FontUse use;
        use.key = content_support::ResourceKey::indirect(PdfObjectId{10 + font, 0});
        use.object = pdf::Object(pdf::ObjectId{10 + font, 0});
        use.description = std::make_shared<const std::string>(fmt::format("font object {} 0", 10 + font));
        const auto shown = std::make_shared<const std::string>("Hello");
        for (std::uint32_t page = 1; page <= pages; ++page) {
            use.shown_text.record(*shown, true, {false, PdfObjectId{page, 0}, std::nullopt});
        }
        content.fonts.push_back(std::move(use));
    }
    return content;
}

void inspect_fonts(benchmark::State& state, std::uint32_t fonts, std::uint32_t pages)
{
    const auto document = fonts_sharing_one_program(fonts);
    const auto content = uses(fonts, pages);
    const auto limits = limits::SafetyLimits::defaults();
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits);
        auto summary = font_embedding::inspect(document, content, work, model::InspectionNeed::Required);
        benchmark::DoNotOptimize(summary);
    }
}

void BM_TenFontsOnManyPages(benchmark::State& state) { inspect_fonts(state, 10, 10000); }
void BM_ManyFontsSharingOneProgram(benchmark::State& state) { inspect_fonts(state, 10000, 1); }

BENCHMARK(BM_TenFontsOnManyPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFontsSharingOneProgram)->Unit(benchmark::kMillisecond);

}  // namespace
