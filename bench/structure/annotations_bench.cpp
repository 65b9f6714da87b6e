// The annotation and form inspections over generated documents with up to 10^5 link annotations,
// a thousand per page, each tagged through its own /StructParent key in one flat ParentTree
// /Nums array, and whose Link elements reach their type through a role-map chain. Searching the
// ParentTree afresh for every look-up would cost annotations x tree size; the inspections walk
// it once, so the time per annotation stays flat as the count grows. The forms benchmark reads
// the same page annotations as widgets with one field each.
#include <tessik/intake/page_tree.hpp>
#include <tessik/structure/annotations.hpp>
#include <tessik/structure/forms.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "object_document.hpp"

namespace {

using namespace tessik;

// With the largest run of 100,000 annotations this gives 100 pages, objects 100 to 199.
constexpr std::size_t annotations_per_page = 1000;
// Page numbers start at 100 and must stay below this value, which leaves room for 900 pages.
constexpr std::uint32_t first_annotation = 1000;

// Objects: 1 catalog, 2 page tree, 3 structure tree root, 4 ParentTree, 5 appearance stream,
// 100.. pages, 1000.. annotations (`subtype`) and, after them, one structure element each.
std::string annotated_document(std::size_t annotations, std::string_view subtype, std::size_t role_chain)
{
    // Elements follow directly after the annotations: with 1000 of them, annotations are objects
    // 1000 to 1999 and elements 2000 to 2999.
    const auto element_of = [&](std::size_t index) {
        return static_cast<std::uint32_t>(first_annotation + annotations + index);
    };
    std::string role_map = "<<";
    for (std::size_t link = 0; link < role_chain; ++link) {
        // Each role maps to the next and the last one to Link: a chain of 3 gives "/L0 /L1 /L1 /L2
        // /L2 /Link", and a chain of 0 leaves the map empty.
        role_map += link + 1 < role_chain ? fmt::format(" /L{} /L{}", link, link + 1) : fmt::format(" /L{} /Link", link);
    }
    role_map += " >>";
    // Rounds up, so 2500 annotations need 3 pages. loaded() repeats this formula and the two must
    // agree.
    const std::size_t pages = (annotations + annotations_per_page - 1) / annotations_per_page;
    test::ObjectBodies objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R /Lang (en) /AcroForm << /Fields [] >> >>"},
        {3, fmt::format("<< /Type /StructTreeRoot /ParentTree 4 0 R /RoleMap {} >>", role_map)},
        {5, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream"},
    };
    // Gathered across all pages, which is why objects 2 and 4 are added only after the loop.
    std::string nums;
    std::string page_references;
    for (std::size_t page = 0; page < pages; ++page) {
        std::string annots;
        for (std::size_t slot = 0; slot < annotations_per_page; ++slot) {
            const std::size_t index = page * annotations_per_page + slot;
            // Ends a last page that is only partly filled: with 2500 annotations, page 2 stops at
            // slot 500.
            if (index == annotations) {
                break;
            }
            const auto number = static_cast<std::uint32_t>(first_annotation + index);
            annots += fmt::format(" {} 0 R", number);
            // The same body serves both benchmarks: /StructParent is the key into the ParentTree,
            // and /FT with a distinct /T makes each annotation a field of its own when the subtype
            // is Widget. All of them share appearance stream 5.
            objects.emplace_back(number, fmt::format("<< /Type /Annot /Subtype /{} /Rect [10 10 20 20] /F 4 "
                                                     "/StructParent {} /Contents (go) /FT /Tx /T (f{}) /TU (tip) "
                                                     "/AP << /N 5 0 R >> >>",
                                                     subtype, index, index));
            // Spreads the elements over the chain. With 1000 roles, L0 needs 1000 steps to reach
            // Link and L999 needs one. The test for zero also avoids a modulo by zero.
            const std::string type = role_chain == 0 ? "Link" : fmt::format("L{}", index % role_chain);
            objects.emplace_back(element_of(index), fmt::format("<< /S /{} /Alt (go) /Lang (en) >>", type));
            // The index grows across pages, so the keys come out in the ascending order a number
            // tree requires.
            nums += fmt::format(" {} {} 0 R", index, element_of(index));
        }
        const auto page_number = static_cast<std::uint32_t>(100 + page);
        objects.emplace_back(page_number, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] "
                                                      "/Tabs /S /Annots [{}] >>",
                                                      annots));
        page_references += fmt::format(" {} 0 R", page_number);
    }
    objects.emplace_back(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", page_references, pages));
    objects.emplace_back(4, fmt::format("<< /Nums [{}] >>", nums));
    return test::pdf_with_objects(objects);
}

// Keeps the parsed document together with the page list that the inspections take as a separate
// argument.
struct LoadedDocument {
    pdf::Document document;
    std::vector<PageEntry> pages;
};

const LoadedDocument& loaded(std::size_t annotations, std::string_view subtype, std::size_t role_chain)
{
    static std::map<std::string, std::unique_ptr<LoadedDocument>> cache;
    // The key holds every parameter that shapes the document, for example "1000 Link 0". A new
    // parameter of annotated_document has to be added here, or different inputs would share one
    // entry.
    auto& slot = cache[fmt::format("{} {} {}", annotations, subtype, role_chain)];
    // Generation and parsing happen on the first request only, and callers ask before their timing
    // loop. The static cache keeps the returned reference valid between runs.
    if (!slot) {
        auto document = pdf::load_document(
            std::make_shared<const std::string>(annotated_document(annotations, subtype, role_chain)),
            pdf::LoadOptions{});
        std::vector<PageEntry> pages;
        const std::size_t page_count = (annotations + annotations_per_page - 1) / annotations_per_page;
        for (std::size_t page = 0; page < page_count; ++page) {
            // The list is written from the known numbering, 100 upwards with generation 0, not
            // read from the page tree, so a change to the page numbers in annotated_document must
            // be made here too.
            pages.emplace_back(PdfObjectId{static_cast<std::uint32_t>(100 + page), 0});
        }
        slot = std::make_unique<LoadedDocument>(LoadedDocument{std::move(*document), std::move(pages)});
    }
    return *slot;
}

void links(benchmark::State& state)
{
    const auto annotations = static_cast<std::size_t>(state.range(0));
    const auto role_chain = static_cast<std::size_t>(state.range(1));
    const LoadedDocument& input = loaded(annotations, "Link", role_chain);
    std::size_t findings = 0;
    for (auto _ : state) {
        // A fresh ledger per iteration, so that work booked by one inspection does not count
        // against the next. Its construction is included in the time.
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const auto summary =
            annotations::inspect(input.document, input.pages, true, work, model::InspectionNeed::Required);
        // A failed inspection shows up as SIZE_MAX, which cannot be mistaken for a run with zero
        // findings.
        findings = summary ? summary->links_not_nested_in_link.size() : SIZE_MAX;
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings);
    // The rate flag multiplies by the iterations and divides by the time, and the inversion turns
    // that into seconds per annotation: 10,000 annotations in 20 ms give 2 microseconds.
    state.counters["per_annotation"] = benchmark::Counter(static_cast<double>(annotations),
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
// Six runs: each of the three sizes with elements typed Link directly and with the chain of 1000
// roles.
BENCHMARK(links)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1000}})
    ->Unit(benchmark::kMillisecond);

void widgets(benchmark::State& state)
{
    const auto annotations = static_cast<std::size_t>(state.range(0));
    // A chain of 0 keeps role mapping out of this measurement; the structure elements are still of
    // type Link.
    const LoadedDocument& input = loaded(annotations, "Widget", 0);
    std::size_t findings = 0;
    for (auto _ : state) {
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const auto summary = forms::inspect(input.document, input.pages, work, model::InspectionNeed::Required);
        findings = summary ? summary->widgets_not_nested_in_form.size() : SIZE_MAX;
        benchmark::DoNotOptimize(findings);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["per_widget"] = benchmark::Counter(static_cast<double>(annotations),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
// Sizes a factor of ten apart make growth beyond linear visible as a rising per_widget value.
BENCHMARK(widgets)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
