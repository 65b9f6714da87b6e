// ToUnicode CMaps of a million mappings: parsing them from ranges and from single codes, looking
// codes up, and one hostile range with a 16 MiB destination. The "kept_MiB" counter is what a
// parsed map holds on the heap.
#include <tessik/fonts/unicode_cmap.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace {

using namespace tessik;
using namespace tessik::font_embedding;

// 245 ranges of three-byte codes: 1,000,000 mappings.
std::string million_from_ranges()
{
    std::string text = "245 beginbfrange\n";
    for (unsigned block = 0; block < 245; ++block) {
        const unsigned last = block == 244 ? 575 : 4095;
        text += fmt::format("<{:06X}> <{:06X}> <4E00>\n", block << 12, (block << 12) + last);
    }
    return text + "endbfrange\n";
}

// 1,000,000 bfchar entries of three-byte codes, in blocks of 100 as writers emit them.
std::string million_single_codes()
{
    std::string text;
    for (unsigned block = 0; block < 10000; ++block) {
        text += "100 beginbfchar\n";
        for (unsigned entry = 0; entry < 100; ++entry) {
            const unsigned code = block * 100 + entry;
            text += fmt::format("<{:06X}> <{:04X}>\n", code, 0x4E00 + code % 0x5000);
        }
        text += "endbfchar\n";
    }
    return text;
}

std::size_t heap_in_use()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mapped large ones
}

void parse_benchmark(benchmark::State& state, const std::string& text)
{
    const auto limits = limits::SafetyLimits::defaults();
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto before = heap_in_use();
        auto cmap = UnicodeCmap::parse(text, limits);
        if (!cmap || !*cmap) {
            state.SkipWithError("the CMap does not parse");
            return;
        }
        kept = heap_in_use() - before;
        benchmark::DoNotOptimize(cmap);
    }
    state.counters["kept_MiB"] = static_cast<double>(kept) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseMillionMappingsFromRanges(benchmark::State& state) { parse_benchmark(state, million_from_ranges()); }
BENCHMARK(BM_ParseMillionMappingsFromRanges)->Unit(benchmark::kMillisecond);

void BM_ParseMillionSingleCodes(benchmark::State& state) { parse_benchmark(state, million_single_codes()); }
BENCHMARK(BM_ParseMillionSingleCodes)->Unit(benchmark::kMillisecond);

void BM_ParseHostileRange(benchmark::State& state)
{
    // 0041 ... 0041 FF00 over 55,552 codes: the last unit carries into the head once.
    std::string text = "1 beginbfrange <0000> <D8FF> <";
    for (std::size_t unit = 0; unit + 1 < (std::size_t{16} << 20) / 2; ++unit) {
        text += "0041";
    }
    text += "FF00> endbfrange\n";
    parse_benchmark(state, text);
}
BENCHMARK(BM_ParseHostileRange)->Unit(benchmark::kMillisecond);

// 4 Mi lookups of random three-byte codes, mapped and unmapped.
void BM_LookUpCodes(benchmark::State& state)
{
    const auto cmap = UnicodeCmap::parse(million_single_codes(), limits::SafetyLimits::defaults());
    if (!cmap || !*cmap) {
        state.SkipWithError("the CMap does not parse");
        return;
    }
    std::mt19937 random(1);
    std::uniform_int_distribution<std::uint32_t> value(0, 1100000);
    std::vector<std::string> codes;
    for (int index = 0; index < (1 << 22); ++index) {
        const auto code = value(random);
        codes.push_back({static_cast<char>(code >> 16), static_cast<char>(code >> 8), static_cast<char>(code)});
    }
    for (auto _ : state) {
        std::size_t usable = 0;
        for (const std::string& code : codes) {
            usable += (*cmap)->maps_usable(code) ? 1 : 0;
        }
        benchmark::DoNotOptimize(usable);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_LookUpCodes)->Unit(benchmark::kMillisecond);

}  // namespace
