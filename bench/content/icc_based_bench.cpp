// The colour inspection over a page that selects one ICCBased space very many times: the
// selections as the content walk records them (one place, repeated) and as distinct places (a
// context per selection), so that the time shows whether the inspection stays linear.
#include <tessik/content/icc_based.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace tessik;

pdf::Document icc_document()
{
    std::string profile(128, '\0');
    profile[8] = 2;
    profile.replace(12, 4, "mntr");
    profile.replace(16, 4, "RGB ");
    test::PdfBuilder builder;
    builder.header()
        .object(1, 0, "[/ICCBased 2 0 R]")
        .stream(2, 0, "/N 3", profile)
        .object(3, 0, "[/Separation /Spot /ICCBased 1 0 R 4 0 R]")
        .object(4, 0, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>")
        .xref_table("<< /Size 5 >>");
    return *pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{});
}

void BM_SelectedManyTimes(benchmark::State& state, bool distinct_places)
{
    const pdf::Document document = icc_document();
    const auto selections = static_cast<std::size_t>(state.range(0));
    const limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    // The summary as the content walk leaves it; only the inspection is timed.
    content_support::ContentExecutionSummary content;
    for (std::size_t index = 0; index < selections; ++index) {
        const pdf::Object& value = *document.find({index % 2 == 0 ? 1u : 3u, 0});
        const std::string context = distinct_places ? "page " + std::to_string(index) + "/cs" : "page 1/cs";
        content.selected_color_spaces.add({value, content.store->text(context), {}, 0});
    }
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits);
        auto summary = icc_based::inspect(document, content, work);
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * selections));
}

BENCHMARK_CAPTURE(BM_SelectedManyTimes, one_place, false)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SelectedManyTimes, distinct_places, true)
    ->RangeMultiplier(10)
    ->Range(10'000, 1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
