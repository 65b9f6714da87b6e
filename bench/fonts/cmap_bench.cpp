// CMap parsing and decoding on the built-in CJK CMaps: parsing the largest text, decoding shown
// bytes through an indexed decoder (codes per second), whole validations of a small page whose
// fonts name built-in CMaps (after the first, a validation should pay no parse of them; the CPU
// time is the process's, since a validation may run on a helper thread), and the Type 1 reader on
// a real font.
#include <tessik/engine/validation.hpp>
#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/predefined_cmaps.hpp>
#include <tessik/fonts/type1_program.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include <fmt/format.h>

#include "pdf_builder.hpp"
#include "test_support.hpp"

namespace {

using namespace tessik;
using namespace tessik::font_embedding;

void BM_ParseLargestBuiltInCmap(benchmark::State& state)
{
    const auto text = *predefined_cmaps::get("UniCNS-UCS2-H");
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_cmap(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargestBuiltInCmap)->Unit(benchmark::kMillisecond);

void BM_IndexLargestBuiltInCmap(benchmark::State& state)
{
    const auto parsed = *parse_cmap(*predefined_cmaps::get("UniCNS-UCS2-H"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CmapLookup(parsed));
    }
}
BENCHMARK(BM_IndexLargestBuiltInCmap)->Unit(benchmark::kMillisecond);

// 4 Mi random two-byte codes from the CJK block, each mapped by the CMap.
void BM_DecodeUniJisUcs2(benchmark::State& state)
{
    PredefinedCmapCache cache;
    const auto decoder = cache.named_decoder("UniJIS-UCS2-H");
    const auto& lookup = std::get<CmapDecoder::Parsed>(decoder.value()).cmap->lookup;
    std::mt19937 random(1);
    std::uniform_int_distribution<std::uint32_t> code(0x4E00, 0x9FA0);
    std::string shown;
    constexpr std::size_t codes = std::size_t{4} << 20;
    while (shown.size() < 2 * codes) {
        const auto value = code(random);
        if (lookup.cid({2, value})) {
            shown.push_back(static_cast<char>(value >> 8));
            shown.push_back(static_cast<char>(value & 0xFF));
        }
    }
    if (!decoder.decode(shown)) {
        state.SkipWithError("the codes do not decode");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.decode(shown));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * codes));
}
BENCHMARK(BM_DecodeUniJisUcs2)->Unit(benchmark::kMillisecond);

// One page showing two characters in each of three fonts that name the built-in Japanese, Chinese
// (traditional, the largest text) and Korean Unicode CMaps and embed no program.
std::string page_naming_built_in_cmaps()
{
    struct Font {
        std::string_view cmap;
        std::string_view ordering;
    };
    constexpr std::array<Font, 3> fonts{{{"UniJIS-UCS2-H", "Japan1"}, {"UniCNS-UCS2-H", "CNS1"}, {"UniKS-UCS2-H", "Korea1"}}};
    test::PdfBuilder builder;
    builder.header();
    builder.object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string resources;
    std::string content;
    for (std::uint32_t index = 0; index < fonts.size(); ++index) {
        const std::uint32_t font = 10 + 2 * index;
        resources += fmt::format(" /F{} {} 0 R", index, font);
        content += fmt::format("BT /F{} 12 Tf 10 {} Td <4E004E8C> Tj ET\n", index, 10 + 20 * index);
        builder.object(font, 0,
                       fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /Cjk{} /Encoding /{} /DescendantFonts [{} 0 R] >>",
                                   index, fonts[index].cmap, font + 1));
        builder.object(font + 1, 0,
                       fmt::format("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Cjk{} /CIDSystemInfo << /Registry "
                                   "(Adobe) /Ordering ({}) /Supplement 0 >> >>",
                                   index, fonts[index].ordering));
    }
    builder.object(3, 0,
                   fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font <<{} >> >> "
                               "/Contents 4 0 R >>",
                               resources));
    builder.stream(4, 0, "", content);
    builder.xref_table("<< /Size 16 /Root 1 0 R >>");
    return builder.build();
}

void BM_ValidatePageNamingBuiltInCmaps(benchmark::State& state)
{
    const auto bytes = page_naming_built_in_cmaps();
    const validation::ValidationOptions options{.limits = limits::SafetyLimits::defaults(),
                                                .profile = report::ValidationProfile::PdfA2b};
    for (auto _ : state) {
        auto report = validation::validate_pdf_bytes(std::string_view(bytes), options);
        if (!report) {
            state.SkipWithError(report.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(report->failures.size());
    }
}
BENCHMARK(BM_ValidatePageNamingBuiltInCmaps)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Type1CharstringWidths(benchmark::State& state)
{
    const auto program = test::read_fixture("type1/StandardSymbolsPS.pfb");
    for (auto _ : state) {
        benchmark::DoNotOptimize(type1_program_charstring_widths(program));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * program.size()));
}
BENCHMARK(BM_Type1CharstringWidths)->Unit(benchmark::kMicrosecond);

}  // namespace
