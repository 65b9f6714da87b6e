// The raw-syntax summary and the stream inspection over large generated documents (about 100,000
// objects), each measured apart from the scan and the loading they build on.
#include <tessik/intake/stream_safety.hpp>
#include <tessik/intake/syntax.hpp>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <tessik/intake/validation_preparation.hpp>
#include <tessik/pdf/document.hpp>

#include "generated_document.hpp"

namespace {

// The input together with what each stage derives from it, so that a benchmark can hand a stage
// its finished inputs. The optional lets the struct exist before there is a document to put in it.
struct Prepared {
    std::shared_ptr<const std::string> input;
    tessik::syntax::RawScanIndex scan;
    std::optional<tessik::pdf::Document> document;
    tessik::syntax::SyntaxSummary syntax;
};

// The first call builds both variants, whichever is asked for, and later calls return the kept
// ones. The benchmarks call it ahead of their loops, so this cost is not timed.
const Prepared& prepared(bool object_streams)
{
    static const auto build = [](bool packed) {
        const auto limits = tessik::limits::SafetyLimits::defaults();
        Prepared result;
        result.input = std::make_shared<const std::string>(tessik::test::generated_document(packed));
        // The order is fixed by what each stage takes: the load needs the scan, and the syntax
        // inspection needs both the document and the scan.
        result.scan = std::move(*tessik::syntax::scan_raw_index(*result.input, limits));
        tessik::work_ledger::WorkLedger work(limits);
        result.document.emplace(std::move(*tessik::model::load_document(result.input, work, result.scan)));
        result.syntax = std::move(*tessik::syntax::inspect(*result.input, *result.document, limits, result.scan));
        return result;
    };
    static const Prepared classic = build(false);
    static const Prepared packed = build(true);
    return object_streams ? packed : classic;
}

// Repeats the inspection that prepared() has already run once, on the stored scan and document,
// and drops each summary.
void syntax_summary(benchmark::State& state, bool object_streams)
{
    const Prepared& input = prepared(object_streams);
    const auto limits = tessik::limits::SafetyLimits::defaults();
    for (auto _ : state) {
        auto summary = tessik::syntax::inspect(*input.input, *input.document, limits, input.scan);
        benchmark::DoNotOptimize(summary->raw_stream_locations.size());
    }
    // Counted against the size of the PDF file. The two variants are different files, so compare
    // their times as well as their rates.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.input->size()));
}

// Also takes the stored syntax summary, so neither the scan, the load nor the syntax inspection is
// part of this time.
void stream_safety(benchmark::State& state, bool object_streams)
{
    const Prepared& input = prepared(object_streams);
    const auto limits = tessik::limits::SafetyLimits::defaults();
    for (auto _ : state) {
        auto summary = tessik::stream_safety::inspect(*input.document, limits, *input.input, input.syntax, input.scan);
        benchmark::DoNotOptimize(summary->invalid_lengths.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.input->size()));
}

// The second argument becomes the suffix of the reported name, as in syntax_summary/classic, and
// the third is passed on as object_streams.
BENCHMARK_CAPTURE(syntax_summary, classic, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(syntax_summary, object_streams, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stream_safety, classic, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stream_safety, object_streams, true)->Unit(benchmark::kMillisecond);

}  // namespace
