// /W arrays of CIDFonts: a hostile array that names one 65,536-element array in every group (a few
// file bytes per group), and an ordinary array of many small groups; each parse is followed by a
// width lookup for every CID.
#include <tessik/fonts/cid_widths.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace {

using tessik::font_embedding::parse_cid_widths;

// Generates a small PDF in memory, with a CIDFont as object 1 and an array its /W may refer to as
// object 2, then times parsing that /W together with 65,536 lookups. The benchmarks differ in the
// /W text they assemble, which is loaded before the timed loop starts.
tessik::pdf::Document document_with_widths(const std::string& w, const std::string& shared_array)
{
    tessik::test::PdfBuilder builder;
    builder.header().object(1, 0, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /W {} /DW 1000 >>", w));
    builder.object(2, 0, shared_array).xref_table("<< /Size 3 >>");
    auto document = tessik::pdf::load_document(std::make_shared<const std::string>(builder.build()),
                                               tessik::pdf::LoadOptions{});
    return std::move(*document);
}

void parse_and_look_up(benchmark::State& state, const tessik::pdf::Document& document)
{
    const auto font = document.find(tessik::pdf::ObjectId{1, 0})->as_dictionary();
    const auto limits = tessik::limits::SafetyLimits::defaults();
    for (auto _ : state) {
        // Made anew in each iteration, so work recorded by one parse does not carry over to the
        // next.
        tessik::work_ledger::WorkLedger work(limits);
        const auto widths = parse_cid_widths(document, *font, work);
        double total = 0;
        // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 65,535 and never
        // end the loop.
        for (std::uint32_t cid = 0; cid < 65536; ++cid) {
            total += widths->width_for(static_cast<std::uint16_t>(cid)).value_or(0);
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_RepeatedSharedInnerArray(benchmark::State& state)
{
    std::string shared = "[";
    for (int i = 0; i < 65536; ++i) {
        shared += "500 ";
    }
    shared += "]";
    std::string w = "[";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // Start CID 1, then a reference to object 2: eight bytes a group, so 1,000 groups give
        // 8,002 bytes with the brackets.
        w += "1 2 0 R ";
    }
    w += "]";
    parse_and_look_up(state, document_with_widths(w, shared));
    state.SetLabel(fmt::format("{} groups, {} bytes of /W", state.range(0), w.size()));
}
BENCHMARK(BM_RepeatedSharedInnerArray)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ManySmallGroups(benchmark::State& state)
{
    std::string w = "[";
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // For i = 1 this writes "4 [1 250] 6 7 700": CIDs 4 and 5 get widths 1 and 250, 6 and 7
        // share 700. At four CIDs a group, 16,384 groups cover all 65,536 exactly once.
        w += fmt::format("{} [{} {}] {} {} 700 ", (i * 4) % 65536, i % 1000, 250, (i * 4 + 2) % 65536, (i * 4 + 3) % 65536);
    }
    w += "]";
    parse_and_look_up(state, document_with_widths(w, "null"));
}
BENCHMARK(BM_ManySmallGroups)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
