// The content walk over one document: operators executed per second, counted as the operation
// decoder sees them. Inputs: a generated page of ordinary text, colour, path and marked-content
// operators, and real output of Ghostscript (a man page typeset with groff and converted with
// ps2pdf) when the tools are installed.
#include <tessik/content/content_support.hpp>
#include <tessik/intake/catalog.hpp>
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
#include <string>

#include <fmt/format.h>

namespace {

using namespace tessik;

struct Loaded {
    pdf::Document document;
    std::vector<page_tree::PageEntry> pages;
    std::size_t operators = 0;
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
    auto pages = page_tree::collect_pages(*document, (*catalog)->dictionary, limits);
    if (!pages) {
        return nullptr;
    }
    auto loaded = std::make_unique<Loaded>(Loaded{std::move(*document), std::move(*pages), 0});
    // Operators of the page contents, as the executor decodes them.
    content_support::DecodeCache cache;
    std::size_t total = 0;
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
            const auto bytes = content_support::decode_content_stream_cached(
                loaded->document, loaded->document.resolve(stream), std::nullopt, cache, limits, total);
            if (bytes) {
                if (const auto operations = decoder.decode(**bytes)) {
                    loaded->operators += operations->size();
                }
            }
        }
    }
    return loaded;
}

void walk(benchmark::State& state, const Loaded* loaded)
{
    if (loaded == nullptr) {
        state.SkipWithError("input not available");
        return;
    }
    for (auto _ : state) {
        content_support::DecodeCache cache;
        auto summary = content_support::execute_content(loaded->document, loaded->pages, cache, {},
                                                        limits::SafetyLimits::defaults());
        benchmark::DoNotOptimize(summary);
    }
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

void BM_GeneratedPage(benchmark::State& state)
{
    static const auto loaded = generated_page();
    walk(state, loaded.get());
}
BENCHMARK(BM_GeneratedPage)->Unit(benchmark::kMillisecond);

void BM_GhostscriptManPage(benchmark::State& state)
{
    static const auto loaded = ghostscript_output();
    walk(state, loaded.get());
}
BENCHMARK(BM_GhostscriptManPage)->Unit(benchmark::kMillisecond);

}  // namespace
