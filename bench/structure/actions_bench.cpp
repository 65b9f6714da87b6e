// The action inspection over generated outlines: every bookmark at one level (a book with a
// bookmark per page), each with a GoTo action. Siblings are followed in a loop and their
// contexts stop growing after the first few, so the time per item stays flat as the outline
// grows.
#include <tessik/intake/catalog.hpp>
#include <tessik/structure/actions.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "object_document.hpp"

namespace {

using namespace tessik;

constexpr std::uint32_t first_item = 10;

std::string flat_outline(std::uint32_t items)
{
    test::ObjectBodies objects = {
        {1, fmt::format("<< /Type /Catalog /Pages 2 0 R /Outlines << /First {} 0 R >> >>", first_item)},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
    };
    for (std::uint32_t item = 0; item < items; ++item) {
        const std::string next = item + 1 < items ? fmt::format("/Next {} 0 R", first_item + item + 1) : "";
        objects.emplace_back(first_item + item,
                             fmt::format("<< /Title (Page {}) {} /A << /S /GoTo /D [{} /Fit] >> >>", item, next, item));
    }
    return test::pdf_with_objects(objects);
}

const pdf::Document& loaded(std::uint32_t items)
{
    static std::map<std::uint32_t, std::unique_ptr<pdf::Document>> cache;
    auto& slot = cache[items];
    if (!slot) {
        auto document =
            pdf::load_document(std::make_shared<const std::string>(flat_outline(items)), pdf::LoadOptions{});
        slot = std::make_unique<pdf::Document>(std::move(*document));
    }
    return *slot;
}

void flat_outline_items(benchmark::State& state)
{
    const auto items = static_cast<std::uint32_t>(state.range(0));
    const pdf::Document& document = loaded(items);
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        auto summary = actions::inspect(document, {}, work, model::InspectionNeed::Required);
        if (!summary || summary->outline_entries.size() != items || !summary->invalid_action_types.empty()) {
            state.SkipWithError("unexpected inspection result");
            break;
        }
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items));
    state.SetComplexityN(static_cast<std::int64_t>(items));
}

BENCHMARK(flat_outline_items)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
