// Decoding throughput of the stream filters on large streams; bytes/s counts decoded output.
#include <tessik/pdf/filters.hpp>

#include "filter_encoders.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t decoded_size = std::size_t{64} << 20;

// Content-stream-like text: operators and numbers with some repetition, compressing about 4:1.
const std::string& decoded_sample()
{
    static const std::string text = [] {
        std::string out;
        out.reserve(decoded_size + 64);
        std::uint32_t state = 2463534242U;
        while (out.size() < decoded_size) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            out += std::to_string(state % 600) + "." + std::to_string(state % 97) + " " +
                   std::to_string((state >> 9) % 800) + " Td (" + std::string(1, char('a' + state % 26)) + "ello) Tj\n";
        }
        out.resize(decoded_size);
        return out;
    }();
    return text;
}

void decode(benchmark::State& state, const std::string& encoded, std::vector<tessik::pdf::FilterStep> steps)
{
    std::string out;
    for (auto _ : state) {
        auto result = tessik::pdf::decode_filters(steps, encoded, decoded_size, out);
        if (!result || out.size() != decoded_size) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size));
    state.counters["encoded_MB"] = static_cast<double>(encoded.size()) / (1 << 20);
}

void BM_Flate64MB(benchmark::State& state)
{
    static const std::string encoded = tessik::test::flate_encode(decoded_sample());
    decode(state, encoded, {{"FlateDecode", {}}});
}

void BM_FlatePng64MB(benchmark::State& state)
{
    const tessik::pdf::FilterParams params{.predictor = 12, .colors = 1, .bits_per_component = 8, .columns = 1024};
    static const std::string encoded =
        tessik::test::flate_encode(tessik::test::png_predict(decoded_sample(), 1024, 1, 2));
    decode(state, encoded, {{"FlateDecode", params}});
}

void BM_Lzw64MB(benchmark::State& state)
{
    static const std::string encoded = tessik::test::lzw_encode(decoded_sample());
    decode(state, encoded, {{"LZWDecode", {}}});
}

void BM_FlateBombToCap(benchmark::State& state)
{
    static const std::string bomb = tessik::test::flate_encode_repeated("", '\0', std::size_t{1} << 30);
    const std::vector<tessik::pdf::FilterStep> steps{{"FlateDecode", {}}};
    std::string out;
    for (auto _ : state) {
        auto result = tessik::pdf::decode_filters(steps, bomb, decoded_size, out);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size));
}

}  // namespace

BENCHMARK(BM_Flate64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatePng64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateBombToCap)->Unit(benchmark::kMillisecond);
