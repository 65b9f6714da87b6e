// Decoding throughput of the stream filters on large streams and on the streams of real documents;
// bytes/s counts decoded output.
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/filters.hpp>

#include "filter_encoders.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Comes to 67,108,864 bytes and plays two parts: the length of the generated sample, and the
// output cap given to the decoder. Since the two are equal, a correct decode of the sample fills
// the cap exactly.
constexpr std::size_t decoded_size = std::size_t{64} << 20;
// The Flate stage decoding all Flate data, with the whole-buffer inflate turned off.
constexpr tessik::pdf::DecodeOptions streaming_inflate{.whole_buffer_inflate = false};

// Content-stream-like text: operators and numbers with some repetition, compressing about 4:1.
const std::string& decoded_sample()
{
    // Built by the first caller and then shared, so the generation cost is paid once, outside the
    // timing loops, and the benchmarks that use the sample all encode the same bytes.
    static const std::string text = [] {
        std::string out;
        // The loop below can overshoot by less than one line. The longest line, such as "599.96
        // 799 Td (zello) Tj", takes 25 bytes with its newline, so the spare 64 bytes rule out a
        // reallocation.
        out.reserve(decoded_size + 64);
        // A fixed seed makes the text identical in every run. It must not be zero, because the
        // shift-and-xor steps below would then yield zero forever.
        std::uint32_t state = 2463534242U;
        while (out.size() < decoded_size) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            out += std::to_string(state % 600) + "." + std::to_string(state % 97) + " " +
                   std::to_string((state >> 9) % 800) + " Td (" + std::string(1, char('a' + state % 26)) + "ello) Tj\n";
        }
        // Cuts the overshoot, possibly in the middle of a line, so that decode() can compare the
        // output size with decoded_size exactly.
        out.resize(decoded_size);
        return out;
    }();
    return text;
}

// Shared timing loop for inputs that decode to exactly decoded_size bytes. Callers prepare the
// encoded data beforehand, so only decoding is timed.
void decode(benchmark::State& state, const std::string& encoded, std::vector<tessik::pdf::FilterStep> steps,
            tessik::pdf::DecodeOptions options = {})
{
    std::string out;
    for (auto _ : state) {
        auto result = tessik::pdf::decode_filters(steps, encoded, decoded_size, out, options);
        // A short output counts as a failure too, since it would inflate the reported rate. The
        // early return leaves the byte count and the counter unset.
        if (!result || out.size() != decoded_size) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size));
    state.counters["encoded_MB"] = static_cast<double>(encoded.size()) / (1 << 20);
}

void flate_64mb(benchmark::State& state, tessik::pdf::DecodeOptions options)
{
    // Does not depend on the options, so both inflate variants decode the same encoded string, and
    // it survives the repeated calls the benchmark library makes to settle the iteration count.
    static const std::string encoded = tessik::test::flate_encode(decoded_sample());
    decode(state, encoded, {{"FlateDecode", {}}}, options);
}

void BM_Flate64MB(benchmark::State& state) { flate_64mb(state, {}); }

// The Flate stage alone, without the whole-buffer inflate.
void BM_Flate64MBStreamingInflate(benchmark::State& state) { flate_64mb(state, streaming_inflate); }

void BM_FlatePng64MB(benchmark::State& state)
{
    // One colour of 8 bits in 1024 columns makes rows of 1024 bytes, which must agree with the row
    // length given to png_predict below. The sample divides into exactly 65,536 such rows, with no
    // partial row at the end.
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

// The whole-buffer inflate tries up to the cap and declines, then the Flate stage stops at the cap.
void flate_bomb_to_cap(benchmark::State& state, tessik::pdf::DecodeOptions options)
{
    // The repeat count of 1 << 30 is 16 times decoded_size, so the cap is reached long before the
    // data ends.
    static const std::string bomb = tessik::test::flate_encode_repeated("", '\0', std::size_t{1} << 30);
    const std::vector<tessik::pdf::FilterStep> steps{{"FlateDecode", {}}};
    std::string out;
    for (auto _ : state) {
        auto result = tessik::pdf::decode_filters(steps, bomb, decoded_size, out, options);
        // The result is only kept from being optimised away, not tested as in decode(), because
        // this input cannot be decoded in full under the cap.
        benchmark::DoNotOptimize(result);
    }
    // Counts the cap per iteration, not the full expansion, so the rate describes the output up to
    // the stop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_size));
}

void BM_FlateBombToCap(benchmark::State& state) { flate_bomb_to_cap(state, {}); }

void BM_FlateBombToCapStreamingInflate(benchmark::State& state) { flate_bomb_to_cap(state, streaming_inflate); }

// The streams of real documents: the files named in TESSIK_BENCH_PDFS (separated by colons), or else
// every PDF of tests/fixtures/real.
class DocumentStreams {
public:
    DocumentStreams()
    {
        for (const std::filesystem::path& path : paths()) {
            std::ifstream in(path, std::ios::binary);
            auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
            auto document = tessik::pdf::load_document(bytes, tessik::pdf::LoadOptions{.strict = false});
            // A file that does not load is left out, so the benchmark covers just the documents
            // that did.
            if (!document) {
                continue;
            }
            // Each document lives in its own heap allocation because streams_ keeps raw pointers
            // to it, and these must stay valid when the vector grows and moves its elements.
            documents_.push_back(std::make_unique<tessik::pdf::Document>(std::move(*document)));
            for (const tessik::pdf::IndirectObject& object : documents_.back()->objects()) {
                if (std::optional<tessik::pdf::Stream> stream = object.object.as_stream()) {
                    streams_.push_back({documents_.back().get(), *stream});
                }
            }
        }
    }

    // Decodes every stream once; returns the decoded bytes.
    std::size_t decode_all(std::string& out, tessik::pdf::DecodeOptions options) const
    {
        std::size_t decoded = 0;
        for (const auto& [document, stream] : streams_) {
            // The cap applies to each stream separately. A stream that fails to decode adds no
            // bytes, although the time spent on it is still measured.
            if (document->decode_stream(stream, decoded_size, out, options)) {
                decoded += out.size();
            }
        }
        return decoded;
    }

private:
    static std::vector<std::filesystem::path> paths()
    {
        std::vector<std::filesystem::path> found;
        // Once the variable is set, the fixture directory is not consulted, even if the list is
        // empty. "a.pdf:b.pdf" gives two paths.
        if (const char* listed = std::getenv("TESSIK_BENCH_PDFS")) {
            std::istringstream list(listed);
            for (std::string path; std::getline(list, path, ':');) {
                found.emplace_back(path);
            }
            return found;
        }
        // Looks at the directory itself and not at its subdirectories. The extension comparison is
        // case-sensitive, so "x.PDF" is passed over.
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TESSIK_FIXTURE_DIR) / "real")) {
            if (entry.path().extension() == ".pdf") {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    // Owns the documents that streams_ points into. It is declared first and so destroyed last.
    std::vector<std::unique_ptr<tessik::pdf::Document>> documents_;
    std::vector<std::pair<const tessik::pdf::Document*, tessik::pdf::Stream>> streams_;
};

void decode_document_streams(benchmark::State& state, tessik::pdf::DecodeOptions options)
{
    // Loaded once, before the first timing loop, and shared by both variants, so parsing is never
    // part of the measured time.
    static const DocumentStreams streams;
    std::string out;
    std::size_t decoded = 0;
    for (auto _ : state) {
        // Sums what was really decoded in each iteration, so the total goes to the byte count
        // without multiplying by the iterations.
        decoded += streams.decode_all(out, options);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(decoded));
}

void BM_DocumentStreams(benchmark::State& state) { decode_document_streams(state, {}); }

void BM_DocumentStreamsStreamingInflate(benchmark::State& state) { decode_document_streams(state, streaming_inflate); }

}  // namespace

BENCHMARK(BM_DocumentStreams)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentStreamsStreamingInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flate64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flate64MBStreamingInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatePng64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzw64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateBombToCap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlateBombToCapStreamingInflate)->Unit(benchmark::kMillisecond);
