// Stream and content-operation decoding on large documents, compared in the same run with
// `qpdf --check` on the same files (skipped when qpdf is not installed; it is no dependency).
//
// Three files: one holding a 64 MiB Flate stream, the same data with LZW, and a page whose Flate
// content stream holds about three million operators. The reader's side of the comparison does what
// the check does with each file: load it, decode every stream, and decode the page content into
// operations.
#include <tessik/pdf/content.hpp>
#include <tessik/pdf/document.hpp>

#include "filter_encoders.hpp"
#include "pdf_builder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace {

using tessik::pdf::ContentDecoder;
using tessik::pdf::Document;

// Size of the decoded data; the files hold it encoded and are smaller or larger as the filter has
// it.
constexpr std::size_t data_size = std::size_t{64} << 20;
// Decoding limit of 1 GiB, sixteen times data_size, so that the limit does not cut any of these
// streams short.
constexpr std::size_t cap = std::size_t{1} << 30;

// Writes rounds of text and drawing operators with varying numbers until the count is reached. A
// round is always finished, so the result can run slightly past the request but ends on a whole
// operation.
std::string content_text(std::size_t operators)
{
    std::string out;
    // A fixed seed makes the text the same in every run, so timings can be compared. It must not
    // be zero: the shifts and exclusive-ors below would then yield zero for ever.
    std::uint32_t state = 2463534242U;
    std::size_t written = 0;
    while (written < operators) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // x lies in 0 to 599 and y, taken from bit 10 upwards, in 0 to 799, so the two do not
        // simply follow each other.
        const unsigned x = state % 600;
        const unsigned y = (state >> 10) % 800;
        out += fmt::format("q 1 0 0 1 {} {} cm BT /F1 12 Tf {}.{} {} Td (Hello {}) Tj [(A) -250 (B)] TJ ET Q\n"
                           "0.5 0.{} 0.1 rg {} {} 100 50 re f\n",
                           x, y, x, state % 97, y, state % 1000, state % 9, x, y);
        written += 11;
    }
    return out;
}

const std::string& large_data()
{
    static const std::string data = [] {
        // A round is at least 106 bytes long and raises the count by 11, more than 9 bytes for
        // each. Asking for one per 8 bytes thus overshoots 64 MiB, and the resize cuts the text
        // instead of padding it with zeros. The cut may fall inside an operation, so this data is
        // used as a plain stream and not as page content.
        std::string text = content_text(data_size / 8);
        text.resize(data_size);
        return text;
    }();
    return data;
}

// Wraps data that is already encoded as filter_entries says. The stream is object 4 in both
// layouts: the contents of the page, or an extra catalog entry that keeps it reachable without
// making it page content. The decoding benchmark and the qpdf command both address it by that
// number.
std::shared_ptr<const std::string> pdf_with_stream(std::string_view filter_entries, std::string_view data,
                                                   bool as_page_content)
{
    tessik::test::PdfBuilder builder;
    builder.header()
        .object(1, 0, as_page_content ? "<< /Type /Catalog /Pages 2 0 R >>" : "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, as_page_content ? "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"
                                      : "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        .stream(4, 0, filter_entries, data)
        .xref_table("<< /Size 5 /Root 1 0 R >>");
    return std::make_shared<const std::string>(builder.build());
}

const std::shared_ptr<const std::string>& flate_file()
{
    // Encoding 64 MiB is slow, so the file is made at first use and kept for the comparison and
    // the benchmark alike.
    static const auto file = pdf_with_stream("/Filter /FlateDecode", tessik::test::flate_encode(large_data()), false);
    return file;
}

const std::shared_ptr<const std::string>& lzw_file()
{
    static const auto file = pdf_with_stream("/Filter /LZWDecode", tessik::test::lzw_encode(large_data()), false);
    return file;
}

const std::string& content_data()
{
    static const std::string data = content_text(3'000'000);
    return data;
}

const std::shared_ptr<const std::string>& content_file()
{
    static const auto file = pdf_with_stream("/Filter /FlateDecode", tessik::test::flate_encode(content_data()), true);
    return file;
}

// Loads the file and decodes every stream (and, with a decoder, the operations of each) into
// reused buffers; returns the decoded bytes.
std::size_t read_everything(const std::shared_ptr<const std::string>& file, std::string& buffer, ContentDecoder* decoder)
{
    auto document = tessik::pdf::load_document(file, tessik::pdf::LoadOptions{.strict = true, .max_decoded_size = cap});
    if (!document) {
        std::abort();
    }
    std::size_t total = 0;
    for (const auto& object : document->objects()) {
        if (const auto stream = object.object.as_stream()) {
            if (!document->decode_stream(*stream, cap, buffer)) {
                std::abort();
            }
            total += buffer.size();
            if (decoder != nullptr && !decoder->decode(buffer)) {
                std::abort();
            }
        }
    }
    return total;
}

// Loads the file once and looks the stream up ahead of the loop, so each iteration is one decoding
// into the same buffer, whose memory can be used again.
void decode_stream_repeatedly(benchmark::State& state, const std::shared_ptr<const std::string>& file)
{
    const auto document = tessik::pdf::load_document(file, {.strict = true, .max_decoded_size = cap});
    const auto stream = *document->find({4, 0})->as_stream();
    std::string buffer;
    for (auto _ : state) {
        if (!document->decode_stream(stream, cap, buffer)) {
            state.SkipWithError("decoding failed");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    // Throughput in decoded bytes, read from the buffer's size after the last iteration, so the
    // Flate and LZW rates share one measure whatever their encoded sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

void BM_FlateStream64MB(benchmark::State& state) { decode_stream_repeatedly(state, flate_file()); }
void BM_LzwStream64MB(benchmark::State& state) { decode_stream_repeatedly(state, lzw_file()); }

// Works on the plain operator text, without a PDF or a filter around it, and keeps one decoder for
// all iterations. The item rate comes from the number of operations the decoder returns, not from
// the number asked of content_text.
void BM_ContentOperations3M(benchmark::State& state)
{
    ContentDecoder decoder;
    std::size_t operations = 0;
    for (auto _ : state) {
        auto decoded = decoder.decode(content_data());
        if (!decoded) {
            state.SkipWithError("decoding failed");
            return;
        }
        operations = decoded->size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * operations));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content_data().size()));
}

BENCHMARK(BM_FlateStream64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwStream64MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentOperations3M)->Unit(benchmark::kMillisecond);

// Returns the shortest of the runs, the one least disturbed by other load on the machine. The
// start value lies above any real time, and would be the result if runs were 0.
template <typename Work>
double best_seconds(int runs, Work work)
{
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Runs before the registered benchmarks and prints its own table. The encoded files go to a
// temporary directory, because qpdf needs them on disk, and the directory is removed at the end.
void compare_with_qpdf()
{
    // The shell returns a nonzero status when it cannot find the command, so a missing qpdf and a
    // failing one both lead to the skip.
    if (std::system("qpdf --version > /dev/null 2>&1") != 0) {
        fmt::print("qpdf not installed: comparison skipped\n");
        return;
    }
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "tessik-content-bench";
    std::filesystem::create_directories(directory);
    struct File {
        const char* name;
        // A reference is enough, as the functions return static objects that live until the
        // program ends.
        const std::shared_ptr<const std::string>& bytes;
        bool content;
    };
    const File files[] = {{"flate", flate_file(), false}, {"lzw", lzw_file(), false}, {"content", content_file(), true}};
    fmt::print("{:<8} {:>12} {:>12} {:>8}   (qpdf --check; flate: qpdf --filtered-stream-data)\n", "file", "qpdf s", "reader s", "ratio");
    for (const File& file : files) {
        const auto path = directory / (std::string(file.name) + ".pdf");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before qpdf opens it.
        std::ofstream(path, std::ios::binary) << *file.bytes;
        // The check passes Flate data through without decoding it, so for those files the decoding
        // itself is timed by printing the decoded stream.
        const std::string command =
            file.content || std::string_view(file.name) == "lzw"
                ? fmt::format("qpdf --check '{}' > /dev/null 2>&1", path.string())
                : fmt::format("qpdf --show-object=4 --filtered-stream-data '{}' > /dev/null 2>&1", path.string());
        // This time includes starting a shell and a process and reading the file, while the reader
        // below works on bytes already in memory. A failing command is reported, but its time
        // still enters the table.
        const double qpdf = best_seconds(3, [&] {
            if (std::system(command.c_str()) != 0) {
                fmt::print("qpdf --check failed on {}\n", path.string());
            }
        });
        // Buffer and decoder outlive the three runs, so the later ones can reuse their memory, and
        // the best run is the one that counts.
        std::string buffer;
        ContentDecoder decoder;
        const double reader = best_seconds(3, [&] { benchmark::DoNotOptimize(read_everything(file.bytes, buffer, file.content ? &decoder : nullptr)); });
        // The ratio is qpdf's time over the reader's: 3.0 s against 1.5 s prints 2.0x, and a value
        // below 1 means qpdf was faster.
        fmt::print("{:<8} {:>12.3f} {:>12.3f} {:>7.1f}x\n", file.name, qpdf, reader, qpdf / reader);
    }
    std::filesystem::remove_all(directory);
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before the flags are parsed, so the comparison runs on every start, even when a filter
    // selects a single benchmark.
    compare_with_qpdf();
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows from argv; whatever is left is reported as an error
    // and ends the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
