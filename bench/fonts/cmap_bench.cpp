// CMap parsing and decoding on the built-in CJK CMaps: parsing the largest text, decoding shown
// bytes through an indexed decoder (codes per second), and the Type 1 reader on a real font.
#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/predefined_cmaps.hpp>
#include <tessik/fonts/type1_program.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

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
