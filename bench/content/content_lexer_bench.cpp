// The byte-level pass over content streams that precedes operation decoding, as the executor runs it
// on each stream: cut inline images out, the balance gate, the syntax limits, the d0/d1 rewrite.
//
// Inputs: real page content written by Ghostscript (a man page typeset with groff and converted with
// ps2pdf) and by LibreOffice (a licence text converted to PDF), generated at start when the tools
// are installed and skipped otherwise; and generated worst cases (long numbers and escaped names in
// every token, many inline images, long literal and hexadecimal strings, a stream whose only BI and
// d0 sit at the very end, so that no shortcut applies).
//
// A last benchmark records what a form of "0 g" painted many times records in the content summary,
// and prints the records held and the growth of peak memory.
#include <tessik/content/content_lexer.hpp>
#include <tessik/pdf/document.hpp>

#include "temporary_directory.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace {

using namespace tessik;
using namespace tessik::content_support;

constexpr std::size_t worst_case_size = std::size_t{32} << 20;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every page content stream of the document, decoded and joined (separated by a newline).
std::string page_contents(const std::filesystem::path& path)
{
    auto document = pdf::load_document(std::make_shared<const std::string>(read_file(path)), pdf::LoadOptions{});
    if (!document) {
        return {};
    }
    std::string joined;
    for (const pdf::IndirectObject& object : document->objects()) {
        const auto dictionary = object.object.as_dictionary();
        if (!dictionary || !dictionary->find("Type") || !dictionary->find("Type")->is_name("Page")) {
            continue;
        }
        const pdf::Object* contents = dictionary->find("Contents");
        if (contents == nullptr) {
            continue;
        }
        const pdf::Object resolved = document->resolve(*contents);
        const auto add = [&](const pdf::Object& stream_object) {
            const pdf::Object stream = document->resolve(stream_object);
            if (const auto body = stream.as_stream()) {
                if (auto decoded = document->decode_stream(*body, std::size_t{1} << 30)) {
                    joined += *decoded;
                    joined += '\n';
                }
            }
        };
        if (const auto array = resolved.as_array()) {
            for (const pdf::Object& element : *array) {
                add(element);
            }
        } else {
            add(resolved);
        }
    }
    return joined;
}

// Page content written by a real producer, or empty when its tools are missing.
std::string generated_by(std::string_view producer)
{
    static const test::TemporaryDirectory directory("tessik-lexer-bench");
    const std::filesystem::path& dir = directory.path();
    std::string command;
    std::filesystem::path pdf_path;
    if (producer == "ghostscript") {
        pdf_path = dir / "man.pdf";
        command = fmt::format("zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps > '{0}/man.ps' 2>/dev/null && "
                              "ps2pdf '{0}/man.ps' '{1}' > /dev/null 2>&1",
                              dir.string(), pdf_path.string());
    } else {
        pdf_path = dir / "GPL-3.pdf";
        command = fmt::format("cp /usr/share/common-licenses/GPL-3 '{0}/GPL-3.txt' && "
                              "soffice --headless --convert-to pdf --outdir '{0}' '{0}/GPL-3.txt' > /dev/null 2>&1",
                              dir.string());
    }
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(pdf_path)) {
        return {};
    }
    return page_contents(pdf_path);
}

// `unit` repeated up to `size` bytes.
std::string repeated(std::string_view unit, std::size_t size)
{
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) {
        out += unit;
    }
    return out;
}

std::string worst_case(std::string_view name)
{
    if (name == "numbers_and_names") {
        return repeated("0.000000000000000000000000000000000000000012 1.5e-3 /Name#20With#41Escapes 12345.678 -0.5 Td ",
                        worst_case_size);
    }
    if (name == "inline_images") {
        return repeated("q 8 0 0 8 0 0 cm BI /W 4 /H 4 /CS /RGB /BPC 8 /F [/AHx] /I true ID 00ff00ff00ff00ff EI Q\n",
                        worst_case_size);
    }
    if (name == "strings") {
        return repeated("(" + std::string(200, 'a') + "\\(\\) \\053) Tj <48656c6c6f20776f726c64 0A> Tj [(x) -20 (y)] TJ\n",
                        worst_case_size);
    }
    return repeated("q 1 0 0 1 10 10 cm 0 0 m 100 100 l S [1 2] 0 d /GS0 gs Q\n", worst_case_size) +
           "BI /W 1 /H 1 ID x EI 0 0 d0";
}

// Each input is made on first use, so that running one benchmark makes only its own.
const std::string& input(std::string_view name)
{
    static std::map<std::string, std::string, std::less<>> made;
    if (const auto found = made.find(name); found != made.end()) {
        return found->second;
    }
    std::string bytes = name == "ghostscript" || name == "libreoffice" ? generated_by(name) : worst_case(name);
    return made.emplace(std::string(name), std::move(bytes)).first->second;
}

// Kept out of line so that a profiler can count its instructions per byte.
[[gnu::noinline]] void lex_as_the_executor_does(std::string_view bytes, ContentExecutionSummary& summary)
{
    std::size_t images = 0;
    const ContentBytes cut = cut_inline_images(bytes, [&](const InlineImage&) {
        ++images;
        return true;
    });
    benchmark::DoNotOptimize(images);
    if (!inspect_balanced_content_syntax(cut.view(), PdfObjectId{4, 0}, "page 1", summary)) {
        return;
    }
    const ContentBytes normalized = normalize_digit_suffixed_operators(cut.view());
    benchmark::DoNotOptimize(normalized.view().data());
}

void BM_LexContent(benchmark::State& state, std::string_view name)
{
    const std::string& bytes = input(name);
    if (bytes.empty()) {
        state.SkipWithError("producer not installed");
        return;
    }
    for (auto _ : state) {
        ContentExecutionSummary summary;
        lex_as_the_executor_does(bytes, summary);
        benchmark::DoNotOptimize(summary.underflow_reals_pdfa_2.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

BENCHMARK_CAPTURE(BM_LexContent, ghostscript, "ghostscript")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexContent, libreoffice, "libreoffice")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexContent, numbers_and_names, "numbers_and_names")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexContent, inline_images, "inline_images")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexContent, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexContent, late_shortcuts, "late_shortcuts")->Unit(benchmark::kMillisecond);

long peak_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 32 MB form of "0 g" selects DeviceGray (its Default space) eight million times per execution.
// The recording is what the executor does per operator: one selection with the execution's
// shared context. A literal list would hold executions * 8 million entries.
void BM_RepeatedFormSelections(benchmark::State& state)
{
    const auto executions = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t selections_per_execution = std::size_t{32} << 20 >> 2;
    const pdf::Object gray(pdf::Name{"DeviceGray"});
    for (auto _ : state) {
        const long before = peak_kib();
        ContentExecutionSummary summary;
        for (std::size_t execution = 0; execution < executions; ++execution) {
            const SharedText context = summary.store->text("page 1/XObject /Fm0/DefaultGray");
            for (std::size_t selection = 0; selection < selections_per_execution; ++selection) {
                summary.selected_color_spaces.add(SelectedColorSpace{gray, context, {}, 0});
            }
        }
        state.counters["records"] = static_cast<double>(summary.selected_color_spaces.distinct());
        state.counters["selections"] = static_cast<double>(summary.selected_color_spaces.total());
        state.counters["peak_growth_MiB"] = static_cast<double>(peak_kib() - before) / 1024.0;
        state.counters["literal_GiB"] =
            static_cast<double>(summary.selected_color_spaces.total() * sizeof(SelectedColorSpace)) / (1 << 30);
    }
}

BENCHMARK(BM_RepeatedFormSelections)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
