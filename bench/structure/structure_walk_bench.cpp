// The structure tree walk over generated tagged documents: up to a million structure elements
// whose custom types all resolve through one long role-map chain (C0 -> C1 -> ... -> P), the
// worst case for resolving types one element at a time. The walk, the role-map cycle check and
// the type resolution are linear, so the time per element stays flat as either size grows.
#include <tessik/intake/catalog.hpp>
#include <tessik/structure/structure_tree.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "object_document.hpp"

namespace {

using namespace tessik;

constexpr std::size_t elements_per_section = 1000;

// `elements` leaf elements under sections of a thousand, and a role map chaining `role_map`
// custom names onto P; leaf i has the custom type i modulo the chain length.
std::string tagged_document(std::size_t elements, std::size_t role_map)
{
    std::string chain = "<<";
    for (std::size_t link = 0; link < role_map; ++link) {
        chain += link + 1 < role_map ? fmt::format(" /C{} /C{}", link, link + 1) : fmt::format(" /C{} /P", link);
    }
    chain += " >>";
    const std::size_t sections = (elements + elements_per_section - 1) / elements_per_section;
    std::string section_references;
    test::ObjectBodies objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
    };
    for (std::size_t section = 0; section < sections; ++section) {
        std::string leaves;
        for (std::size_t leaf = 0; leaf < elements_per_section && section * elements_per_section + leaf < elements;
             ++leaf) {
            leaves += fmt::format("<< /S /C{} /P {} 0 R /Lang (en) /Pg 2 0 R /K {} >>",
                                  (section * elements_per_section + leaf) % role_map, 10 + section, leaf);
        }
        objects.emplace_back(static_cast<std::uint32_t>(10 + section),
                             fmt::format("<< /S /Sect /P 3 0 R /K [{}] >>", leaves));
        section_references += fmt::format(" {} 0 R", 10 + section);
    }
    objects.emplace_back(3, fmt::format("<< /Type /StructTreeRoot /RoleMap 4 0 R /K [{}] >>", section_references));
    objects.emplace_back(4, chain);
    return test::pdf_with_objects(objects);
}

struct LoadedDocument {
    pdf::Document document;
    pdf::Dictionary catalog;
};

const LoadedDocument& loaded(std::size_t elements, std::size_t role_map)
{
    static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<LoadedDocument>> cache;
    auto& slot = cache[{elements, role_map}];
    if (!slot) {
        auto document = pdf::load_document(std::make_shared<const std::string>(tagged_document(elements, role_map)),
                                           pdf::LoadOptions{});
        const auto catalog = catalog::resolve_catalog(*document, limits::SafetyLimits::defaults());
        slot = std::make_unique<LoadedDocument>(LoadedDocument{std::move(*document), (**catalog).dictionary});
    }
    return *slot;
}

void walk(benchmark::State& state)
{
    const auto elements = static_cast<std::size_t>(state.range(0));
    const auto role_map = static_cast<std::size_t>(state.range(1));
    const LoadedDocument& input = loaded(elements, role_map);
    auto limits = limits::SafetyLimits::defaults();
    limits.max_object_count = 4 * elements + role_map;
    const auto pdfua1 = document_features::FeatureDemand::for_profile(report::ValidationProfile::PdfUa1);
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits);
        auto summary = document_features::inspect_structure_tree(input.document, input.catalog, work, pdfua1);
        const std::size_t pairs = std::min(elements, elements_per_section);
        if (!summary || summary->has_unmapped_type || summary->tagged_text_language.size() != pairs) {
            state.SkipWithError("unexpected walk result");
            break;
        }
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(elements));
    state.SetComplexityN(static_cast<std::int64_t>(elements + role_map));
}

// The role map alone: reading it and checking it for cycles.
void read_role_map(benchmark::State& state)
{
    const auto role_map = static_cast<std::size_t>(state.range(0));
    const LoadedDocument& input = loaded(1, role_map);
    const pdf::Object value(pdf::ObjectId{4, 0});
    for (auto _ : state) {
        auto summary = document_features::inspect_role_map(input.document, value, limits::SafetyLimits::defaults());
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(role_map));
}

BENCHMARK(read_role_map)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(walk)
    ->Args({10000, 100000})
    ->Args({100000, 100000})
    ->Args({1000000, 100000})
    ->Args({1000000, 1000})
    ->Args({1000000, 10000})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
