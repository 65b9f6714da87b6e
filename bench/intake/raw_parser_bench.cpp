#include <tessik/intake/syntax_raw_parser.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <limits>
#include <string>

namespace {

using tessik::syntax::RawParser;

// 100000 dictionaries of the kind a page or annotation has: names, numbers, reals,
// references, literal and hexadecimal strings, a nested array and a nested dictionary.
std::string typical_objects()
{
    std::string buffer;
    for (int i = 0; i < 100000; ++i) {
        buffer += fmt::format(
            "{} 0 obj\n<< /Type /Annot /Subtype /Link /Rect [{} 34.5 {} 890.25] /Border [0 0 1]\n"
            "/Contents (Entry \\({}\\) with an escape\\n) /NM <0123456789ABCDEF{:04X}> /P {} 0 R\n"
            "/A << /S /URI /URI (https://example.org/{}) >> /F 4 % a comment\n>>\nendobj\n",
            i + 1, i, i * 2, i, i & 0xFFFF, i / 7 + 1, i);
    }
    return buffer;
}

// Reads every value of the buffer in order, as a scan over a whole file does.
void parse_everything(benchmark::State& state, const std::string& buffer)
{
    constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    std::size_t values = 0;
    for (auto _ : state) {
        RawParser parser(buffer, 0, 256, unlimited);
        while (parser.position < buffer.size()) {
            auto value = parser.parse_value(0);
            benchmark::DoNotOptimize(value);
            ++values;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
    state.counters["values"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}

void BM_RawParserTypicalObjects(benchmark::State& state)
{
    static const std::string buffer = typical_objects();
    parse_everything(state, buffer);
}
BENCHMARK(BM_RawParserTypicalObjects)->Unit(benchmark::kMillisecond);

// Long strings dominate: the literal and hexadecimal string readers.
void BM_RawParserLongStrings(benchmark::State& state)
{
    static const std::string buffer = [] {
        std::string text;
        const std::string sentence = "The quick brown fox jumps over the lazy dog. ";
        for (int i = 0; i < 2000; ++i) {
            text += "(";
            for (int j = 0; j < 40; ++j) {
                text += sentence;
            }
            text += ")\n<";
            for (int j = 0; j < 400; ++j) {
                text += "48656C6C6F ";
            }
            text += ">\n";
        }
        return text;
    }();
    parse_everything(state, buffer);
}
BENCHMARK(BM_RawParserLongStrings)->Unit(benchmark::kMillisecond);

// One page tree object whose /Kids array names a page 50,000 times: a long array of small
// values, read with one parser again and again as the scan of a file does.
void BM_RawParserLongArray(benchmark::State& state)
{
    static const std::string buffer = [] {
        std::string text = "2 0 obj\n<< /Type /Pages /Kids [";
        for (int i = 0; i < 50000; ++i) {
            text += "3 0 R ";
        }
        return text + "] /Count 50000 >>\nendobj\n";
    }();
    parse_everything(state, buffer);
}
BENCHMARK(BM_RawParserLongArray)->Unit(benchmark::kMillisecond);

}  // namespace
