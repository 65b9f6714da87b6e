// Whole PDF/A-2b validations of small files in which many places paint one form showing a long
// Type 0 text: the text must be marked about once, however many places paint it. Each run reports
// the bytes marked (marked_bytes) beside the time.
//
//   FormsPaintingOneText/kb/forms/unlimited/codes   a page paints `forms` distinct forms, each of
//                                                   which paints the one form showing `kb` KB of
//                                                   text of `codes` distinct codes
//   PagesPaintingOneText/kb/pages/unlimited/codes   `pages` pages each paint that form
//   FormsWithOwnTextPaintingOneText/...             as FormsPaintingOneText, each form showing a
//                                                   code of its own in the same font first
//
// The last argument runs under the default limits (0) or with every limit lifted (1); 4,999 forms
// paint the text form as often as the default limit on form invocations lets them.
#include <tessik/content/shown_text.hpp>
#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_nested.hpp>

#include "repeated_documents.hpp"
#include "type0_form_document.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace tessik;

// Arguments: KB of text, painters, limits lifted (1) or not (0), distinct codes.
void validate_counting(benchmark::State& state, test::Type0FormPainters painted_by,
                       test::Type0PainterText painter_text = test::Type0PainterText::None)
{
    const auto bytes = std::make_shared<const std::string>(
        test::type0_form_document(static_cast<std::size_t>(state.range(1)), static_cast<std::size_t>(state.range(0)) * 1024,
                                  static_cast<std::size_t>(state.range(3)), painted_by, painter_text));
    const auto limits = state.range(2) != 0 ? limits::SafetyLimits::unlimited() : limits::SafetyLimits::defaults();
    const work_ledger::WorkCounts counted = bench::validate(state, bytes, true, limits);
    state.counters["marked_bytes"] = static_cast<double>(counted.drawn_bytes_marked);
}

void FormsPaintingOneText(benchmark::State& state)
{
    validate_counting(state, test::Type0FormPainters::Forms);
}

void PagesPaintingOneText(benchmark::State& state)
{
    validate_counting(state, test::Type0FormPainters::Pages);
}

void FormsWithOwnTextPaintingOneText(benchmark::State& state)
{
    validate_counting(state, test::Type0FormPainters::Forms, test::Type0PainterText::OwnCode);
}

void text_sizes_and_counts(benchmark::internal::Benchmark* benchmark)
{
    for (const std::int64_t unlimited : {0, 1}) {
        for (const std::int64_t kb : {10, 100, 1024}) {
            for (const std::int64_t count : {10, 100, 1000, 4999, 10000}) {
                benchmark->Args({kb, count, unlimited, 256});
            }
        }
    }
    // Every two-byte code, in 128 KB.
    for (const std::int64_t count : {10, 100, 1000}) {
        benchmark->Args({128, count, 1, 65536});
    }
}

}  // namespace

BENCHMARK(FormsPaintingOneText)->Apply(text_sizes_and_counts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PagesPaintingOneText)->Apply(text_sizes_and_counts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FormsWithOwnTextPaintingOneText)->Apply(text_sizes_and_counts)->Unit(benchmark::kMillisecond)->Iterations(1);
