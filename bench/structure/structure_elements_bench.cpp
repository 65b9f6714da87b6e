// The element rules over generated tagged documents: a tree of sections holding headings,
// paragraphs, lists, small tables, figures and notes (every rule family at work), and one table at
// the default grid limits (1024 rows of 976 cells under a header row), whose
// analyses lay out about a million cells three ways and look for every data cell's headers.
#include <tessik/intake/catalog.hpp>
#include <tessik/structure/structure_tree.hpp>
#include <tessik/structure/tables.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "object_document.hpp"

namespace {

using namespace tessik;

const auto pdfua1 = document_features::FeatureDemand::for_profile(report::ValidationProfile::PdfUa1);

// One section of 25 elements under object `section`.
std::string section_kids(std::uint32_t section, std::size_t index)
{
    const auto element = [&](std::string_view type, std::string_view rest = "") {
        return fmt::format("<< /S /{} /P {} 0 R {} >>", type, section, rest);
    };
    const std::string item = element("LI", fmt::format("/K [{} {}]", element("Lbl"), element("LBody")));
    const std::string list = element("L", fmt::format("/K [{} {}]", item, item));
    const std::string row = fmt::format("<< /S /TR /K [{} {}] >>", element("TD"), element("TD"));
    const std::string head = fmt::format("<< /S /TR /K [{} {}] >>", element("TH", "/A << /O /Table /Scope /Column >>"),
                                         element("TH"));
    const std::string table = element("Table", fmt::format("/K [{} << /S /TBody /K [{} {}] >>]",
                                                           fmt::format("<< /S /THead /K [{}] >>", head), row, row));
    return fmt::format("{} {} {} {} {} {} {}", element("H1"), element("P", "/Lang (en-GB)"), list, table,
                       element("Figure", "/Alt (chart)"), element("Note", fmt::format("/ID (n{})", index)),
                       element("H2"));
}

std::string tagged_tree(std::size_t sections)
{
    test::ObjectBodies objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
    };
    std::string references;
    for (std::size_t index = 0; index < sections; ++index) {
        const auto number = static_cast<std::uint32_t>(10 + index);
        objects.emplace_back(number, fmt::format("<< /S /Sect /P 3 0 R /K [{}] >>", section_kids(number, index)));
        references += fmt::format(" {} 0 R", number);
    }
    objects.emplace_back(3, fmt::format("<< /Type /StructTreeRoot /K [{}] >>", references));
    return test::pdf_with_objects(objects);
}

// A table of `rows` rows of `columns` cells under a header row whose last header has no /Scope: the
// header search runs for every data cell, and only the last column's cells find none.
std::string maximal_table(std::size_t rows, std::size_t columns)
{
    std::string row_texts;
    for (std::size_t row = 0; row < rows; ++row) {
        std::string cells;
        for (std::size_t column = 0; column < columns; ++column) {
            const bool scoped = column + 1 < columns;
            cells += row > 0    ? "<< /S /TD >>"
                     : scoped ? "<< /S /TH /A << /O /Table /Scope /Column >> >>"
                              : "<< /S /TH >>";
        }
        row_texts += fmt::format("<< /S /TR /K [{}] >>", cells);
    }
    return test::pdf_with_objects({
        {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
        {3, "<< /Type /StructTreeRoot /K 4 0 R >>"},
        {4, fmt::format("<< /S /Table /P 3 0 R /K [{}] >>", row_texts)},
    });
}

struct LoadedDocument {
    pdf::Document document;
    pdf::Dictionary catalog;
};

const LoadedDocument& loaded(const std::string& key, std::string (*make)())
{
    static std::map<std::string, std::unique_ptr<LoadedDocument>> cache;
    auto& slot = cache[key];
    if (!slot) {
        auto document = pdf::load_document(std::make_shared<const std::string>(make()), pdf::LoadOptions{});
        const auto catalog = catalog::resolve_catalog(*document, limits::SafetyLimits::defaults());
        slot = std::make_unique<LoadedDocument>(LoadedDocument{std::move(*document), (**catalog).dictionary});
    }
    return *slot;
}

// 4000 sections of 25 elements: 10^5 elements, and every rule family at work.
void element_rules(benchmark::State& state)
{
    const LoadedDocument& input = loaded("tree", [] { return tagged_tree(4000); });
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        auto summary = document_features::inspect_structure_tree(input.document, input.catalog, work, pdfua1);
        if (!summary || summary->table_cells_with_undetermined_headers.size() != 2 * 4000 ||
            summary->structure_types.size() < 10) {
            state.SkipWithError("unexpected walk result");
            break;
        }
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

// The analyses of the Table element alone, as its rules run them once per visit.
void maximal_table_analyses(benchmark::State& state)
{
    const LoadedDocument& input = loaded("table", [] { return maximal_table(1024, 976); });
    const auto limits = limits::SafetyLimits::defaults();
    const pdf::Dictionary table = *input.document.find(pdf::ObjectId{4, 0})->as_dictionary();
    const document_features::RoleMappings mappings;
    for (auto _ : state) {
        document_features::RoleMapResolver types(mappings);
        document_features::TableReadCache cache;
        const document_features::TableReader reader{input.document, limits, types, cache};
        work_ledger::WorkLedger work(limits);
        document_features::TableLayouts layouts(work);
        const auto layout = layouts.layout(reader, table);
        if (!layout || (*layout)->headers.undetermined.size() != 1023) {
            state.SkipWithError("unexpected table result");
            break;
        }
        benchmark::DoNotOptimize(layout);
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 976);
}

// The same table through the whole walk: its rules, then every row and cell as an element.
void maximal_table_walk(benchmark::State& state)
{
    const LoadedDocument& input = loaded("table", [] { return maximal_table(1024, 976); });
    auto limits = limits::SafetyLimits::defaults();
    limits.max_object_count = 2000000;
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits);
        auto summary = document_features::inspect_structure_tree(input.document, input.catalog, work, pdfua1);
        if (!summary) {
            state.SkipWithError("unexpected walk result");
            break;
        }
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 976);
}

BENCHMARK(element_rules)->Unit(benchmark::kMillisecond);
BENCHMARK(maximal_table_analyses)->Unit(benchmark::kMillisecond);
BENCHMARK(maximal_table_walk)->Unit(benchmark::kMillisecond);

}  // namespace
