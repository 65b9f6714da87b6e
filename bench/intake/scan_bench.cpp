/*
 * Times the raw scan on a large ordinary document and on a small one made of nested object
 * headers, and times the object-model reader on the ordinary one. Both large-document benchmarks
 * take their bytes from one string that is built at first use and then kept, so their figures can
 * be set side by side. Inputs are made before the timed loops, and throughput is reported against
 * the input size afterwards.
 */
#include <tessik/pdf/document.hpp>
#include <tessik/intake/syntax_scan.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "pdf_builder.hpp"

namespace {

using tessik::limits::SafetyLimits;
using tessik::test::PdfBuilder;

// 100000 objects of a large document: pages with their content streams, fonts, annotations,
// one cross-reference table.
const std::string& large_document()
{
    static const std::string pdf = [] {
        constexpr std::uint32_t pages = 25000;
        PdfBuilder builder;
        builder.header();
        std::string kids;
        for (std::uint32_t page = 0; page < pages; ++page) {
            // Page p owns the four objects from 3 + 4p: page, content stream, font and annotation.
            // Page 2 has 11 to 14. The /Kids text is written before the pages exist, so this
            // formula must stay the same as the one for "first" below.
            kids += fmt::format("{} 0 R ", 3 + page * 4);
        }
        builder.object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.object(2, 0, fmt::format("<< /Type /Pages /Count {} /Kids [{}] >>", pages, kids));
        for (std::uint32_t page = 0; page < pages; ++page) {
            const std::uint32_t first = 3 + page * 4;
            builder.object(first, 0,
                           fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {} 0 R "
                                       "/Resources << /Font << /F1 {} 0 R >> >> /Annots [{} 0 R] >>",
                                       first + 1, first + 2, first + 3));
            builder.stream(first + 1, 0, "",
                           fmt::format("BT /F1 12 Tf 72 {} Td (Page {} of the benchmark document) Tj ET", page % 700,
                                       page));
            builder.object(first + 2, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
            builder.object(first + 3, 0,
                           fmt::format("<< /Type /Annot /Subtype /Link /Rect [{} 10 {} 20.5] /Border [0 0 0] "
                                       "/A << /S /URI /URI (https://example.org/{}) >> /NM <0123456789ABCDEF> >>",
                                       page % 500, page % 500 + 40, page));
        }
        // The last annotation is object 2 + 4 * 25000 = 100002, and /Size is one more than the
        // highest number: 3 + 100000 = 100003.
        builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R /ID [<00112233> <44556677>] >>", 3 + pages * 4));
        return builder.build();
    }();
    return pdf;
}

void BM_ScanLargeDocument(benchmark::State& state)
{
    const std::string& pdf = large_document();
    const SafetyLimits limits = SafetyLimits::defaults();
    for (auto _ : state) {
        auto index = tessik::syntax::scan_raw_index(pdf, limits);
        benchmark::DoNotOptimize(index);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf.size()));
    // The catalog, the page tree and four objects for each of 25000 pages. The figure is written
    // out by hand, so a change to the page count in large_document has to be made here too.
    state.counters["objects"] = 100002;
}
BENCHMARK(BM_ScanLargeDocument)->Unit(benchmark::kMillisecond);

// The object-model reader on the same document, for comparison: the scan runs before every load.
void BM_ReaderLoadLargeDocument(benchmark::State& state)
{
    // The string is copied into shared ownership once, ahead of the loop, which keeps that copy
    // out of the measured time.
    const auto pdf = std::make_shared<const std::string>(large_document());
    for (auto _ : state) {
        auto document = tessik::pdf::load_document(pdf, tessik::pdf::LoadOptions{});
        if (!document) {
            // SkipWithError marks the run as failed but does not leave the loop; the break does.
            state.SkipWithError("the reader rejected the document");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf->size()));
}
BENCHMARK(BM_ReaderLoadLargeDocument)->Unit(benchmark::kMillisecond);

// The hostile shape: object headers nested in each other's arrays ahead of one wide array, so
// every object re-reads all the values after it. The scan keeps counts, not values.
void BM_ScanNestedHeaders(benchmark::State& state)
{
    static const std::string pdf = [] {
        std::string text;
        const int levels = 255;
        // Each header opens an array that stays open until after the numbers, where one run of 255
        // brackets closes them all. 255 objects over 100,000 numbers come to 25.5 million value
        // reads from only about 200 kB of text.
        for (int level = 1; level <= levels; ++level) {
            text += fmt::format("{} 0 obj\n[\n", level);
        }
        for (int value = 0; value < 100000; ++value) {
            text += "1 ";
        }
        return text + "\n" + std::string(levels, ']') + "\n";
    }();
    const SafetyLimits limits = SafetyLimits::defaults();
    for (auto _ : state) {
        auto index = tessik::syntax::scan_raw_index(pdf, limits);
        benchmark::DoNotOptimize(index);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pdf.size()));
}
BENCHMARK(BM_ScanNestedHeaders)->Unit(benchmark::kMillisecond);

}  // namespace
