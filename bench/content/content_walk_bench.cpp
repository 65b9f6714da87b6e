// The content walk over one document: operators executed per second, counted as the operation
// decoder sees them. Inputs: a generated page of ordinary text, colour, path and marked-content
// operators, and real output of Ghostscript (a man page typeset with groff and converted with
// ps2pdf) when the tools are installed. Each input runs twice: decoding its streams inside the
// timed walk, and with the page contents decoded beforehand, as a validation's decode pre-pass
// provides them, so that the executor's own rate shows apart from inflating.
#include <tessik/content/content_summary.hpp>
#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/content.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"
#include "temporary_directory.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace {

using namespace tessik;

struct Loaded {
    pdf::Document document;
    std::vector<page_tree::PageEntry> pages;
    std::size_t operators = 0;
    content_support::DecodeCache decoded;  // the page contents, decoded
};

std::unique_ptr<Loaded> load(std::string bytes)
{
    const auto limits = limits::SafetyLimits::defaults();
    auto document = pdf::load_document(std::make_shared<const std::string>(std::move(bytes)), pdf::LoadOptions{});
    if (!document) {
        return nullptr;
    }
    const auto catalog = catalog::resolve_catalog(*document, limits);
    if (!catalog || !*catalog) {
        return nullptr;
    }
    auto pages = page_tree::collect_pages_outside_validation(*document, (*catalog)->dictionary, limits);
    if (!pages) {
        return nullptr;
    }
    auto loaded = std::make_unique<Loaded>(Loaded{std::move(*document), std::move(*pages), 0, {}});
    // Operators of the page contents, as the executor decodes them.
    content_support::DecodeCache& cache = loaded->decoded;
    work_ledger::WorkLedger work(limits);
    pdf::ContentDecoder decoder;
    for (const auto& page : loaded->pages) {
        const auto dictionary = page.resolve(loaded->document);
        const pdf::Object* contents = dictionary ? dictionary->find("Contents") : nullptr;
        if (contents == nullptr) {
            continue;
        }
        const pdf::Object resolved = loaded->document.resolve(*contents);
        std::vector<pdf::Object> streams;
        if (const auto array = resolved.as_array()) {
            streams.assign(array->begin(), array->end());
        } else {
            streams.push_back(*contents);
        }
        for (const pdf::Object& stream : streams) {
            // Kept under the stream's identity, where the walk looks for it.
            const auto reference = stream.as_reference();
            const auto identity = reference ? std::optional(object_resolution::object_id_of(*reference)) : std::nullopt;
            const auto bytes = content_support::decode_content_stream_cached(
                loaded->document, loaded->document.resolve(stream), identity, cache, work);
            if (bytes) {
                if (const auto operations = decoder.decode(**bytes)) {
                    loaded->operators += operations->size();
                }
            }
        }
    }
    return loaded;
}

enum class Streams { DecodedInWalk, DecodedBefore };

void walk(benchmark::State& state, const Loaded* loaded, Streams streams)
{
    if (loaded == nullptr) {
        state.SkipWithError("input not available");
        return;
    }
    for (auto _ : state) {
        // A copy of shared pointers: the walk adds the forms it decodes to the cache it is given.
        content_support::DecodeCache cache =
            streams == Streams::DecodedBefore ? loaded->decoded : content_support::DecodeCache{};
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        font_embedding::ShownTextReader fonts(loaded->document, work);
        auto summary = content_support::execute_content(loaded->document, loaded->pages, cache, {}, work, fonts);
        benchmark::DoNotOptimize(summary);
    }
    state.counters["operators"] = static_cast<double>(loaded->operators);
    state.counters["operators/s"] = benchmark::Counter(static_cast<double>(loaded->operators) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
}

std::unique_ptr<Loaded> generated_page()
{
    std::string content;
    for (int block = 0; block < 50000; ++block) {
        content += "q 0.5 0 0 0.5 10 10 cm /P << /MCID 1 >> BDC BT /F1 12 Tf 1 0 0 1 72 700 Tm "
                   "[(Hello) -250 (world)] TJ 0 -14 Td (Line) Tj ET EMC 1 0 0 rg /GS0 gs 10 10 m 20 20 l S "
                   "0.2 g 0 0 5 5 re f Q\n";
    }
    return load(test::PdfBuilder()
                    .header()
                    .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
                    .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                    .object(3, 0,
                            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
                            "/ExtGState << /GS0 << /CA 1 >> >> >> >>")
                    .stream(4, 0, "", content)
                    .object(5, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
                    .xref_table("<< /Size 6 /Root 1 0 R >>")
                    .build());
}

std::unique_ptr<Loaded> ghostscript_output()
{
    static const test::TemporaryDirectory directory("tessik-walk-bench");
    const std::filesystem::path pdf = directory.path() / "man.pdf";
    const std::string command =
        fmt::format("zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps > '{0}/man.ps' 2>/dev/null && "
                    "ps2pdf '{0}/man.ps' '{1}' > /dev/null 2>&1",
                    directory.path().string(), pdf.string());
    if (std::system(command.c_str()) != 0) {
        return nullptr;
    }
    std::ifstream in(pdf, std::ios::binary);
    return load(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

const Loaded* generated_page_input()
{
    static const auto loaded = generated_page();
    return loaded.get();
}

const Loaded* ghostscript_input()
{
    static const auto loaded = ghostscript_output();
    return loaded.get();
}

void BM_GeneratedPage(benchmark::State& state) { walk(state, generated_page_input(), Streams::DecodedInWalk); }
BENCHMARK(BM_GeneratedPage)->Unit(benchmark::kMillisecond);

void BM_GhostscriptManPage(benchmark::State& state) { walk(state, ghostscript_input(), Streams::DecodedInWalk); }
BENCHMARK(BM_GhostscriptManPage)->Unit(benchmark::kMillisecond);

void BM_GeneratedPageDecoded(benchmark::State& state)
{
    walk(state, generated_page_input(), Streams::DecodedBefore);
}
BENCHMARK(BM_GeneratedPageDecoded)->Unit(benchmark::kMillisecond);

void BM_GhostscriptManPageDecoded(benchmark::State& state)
{
    walk(state, ghostscript_input(), Streams::DecodedBefore);
}
BENCHMARK(BM_GhostscriptManPageDecoded)->Unit(benchmark::kMillisecond);

}  // namespace
