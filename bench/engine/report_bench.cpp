// Finishing and rendering a report with many failures: remapping, stable sort, text and JSON.
#include <tessik/engine/json.hpp>
#include <tessik/engine/validation_failures.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace tessik;

// Builds synthetic failures and times three steps over them: finishing a report, rendering it as
// text and rendering it as JSON. The failure list, or the finished report for the two renderers,
// is prepared before the timed loop, so its cost stays out of the figures. Since 7919 % 150 is
// 119, which shares no factor with 150, the rule numbers run 0, 119, 88 and on through 150
// distinct values before repeating: 100 failures all have different ids, while 10,000 use each id
// 66 or 67 times.
validation::ValidationFailures many_failures(std::size_t count)
{
    validation::ValidationFailures failures;
    for (std::size_t index = 0; index < count; ++index) {
        // Ids arrive out of order, as the rule catalogue pushes them by area.
        failures.push(validation::failure(fmt::format("PDFA1B-RULE-{:03}-001", (index * 7919) % 150),
                                          fmt::format("page {}: font /F{} \"Caf\xC3\xA9\" is not embedded", index, index),
                                          model::PdfObjectId{static_cast<std::uint32_t>(index), 0},
                                          report::FailureCategory::Conformance));
    }
    return failures;
}

report::ValidationReport finished_report(const benchmark::State& state)
{
    return validation::finish_report({}, report::ValidationProfile::PdfA2b,
                                     many_failures(static_cast<std::size_t>(state.range(0))), 144);
}

void BM_FinishReport(benchmark::State& state)
{
    const auto failures = many_failures(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto report = validation::finish_report({}, report::ValidationProfile::PdfA2b, failures, 144);
        benchmark::DoNotOptimize(report);
    }
    // Counts failures, not reports, so the rates at 100 and 10,000 compare directly: a lower rate
    // at 10,000 means the cost grows faster than the list.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FinishReport)->Arg(100)->Arg(10000);

void BM_TextReport(benchmark::State& state)
{
    const auto report = finished_report(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(report::text_report(report));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextReport)->Arg(100)->Arg(10000);

void BM_JsonReport(benchmark::State& state)
{
    const auto report = finished_report(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(json::write_json(json::json_report(report)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JsonReport)->Arg(100)->Arg(10000);

}  // namespace
