// Loads large generated documents (100,000 objects, 5,000 pages) and resolves every reference of
// every object. Besides time, each benchmark reports the file size and the peak heap use of one
// load relative to it (the input buffer included), counted by the allocation hooks below.
#include <tessik/pdf/document.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pdf_builder.hpp"

namespace {

// Kept in usable bytes as malloc reports them, and atomic because allocations may come from
// several threads at once.
std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

void* counted_allocation(std::size_t size)
{
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    // Adding the block to the value fetch_add returned gives the total right after this
    // allocation, which a separate load could miss if another thread intervened.
    const std::size_t now = heap_in_use.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
    std::size_t peak = heap_peak.load();
    // compare_exchange_weak refreshes peak on failure, so a larger value from another thread is
    // never overwritten by a smaller one.
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return pointer;
}

void counted_release(void* pointer)
{
    if (pointer != nullptr) {
        // Must come before free, and must use the same measure as the allocation, or the total
        // would drift.
        heap_in_use.fetch_sub(malloc_usable_size(pointer));
        std::free(pointer);
    }
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
// The sized forms ignore the size they receive, since the allocation was booked by its usable
// size.
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }

namespace {

using tessik::pdf::Document;
using tessik::pdf::Object;
using tessik::test::PdfBuilder;

// Must be a multiple of pages_per_node: the division into nodes discards a remainder, and the
// pages in it would be missing from every /Kids array. 5000 / 100 gives 50 nodes.
constexpr int page_count = 5000;
constexpr int pages_per_node = 100;
// Together with the page and its content stream this makes 20 objects per page, so 5000 pages plus
// 3 fixed objects and 50 nodes come to 100,053.
constexpr int annotations_per_page = 18;

std::string page_content(int page)
{
    std::string content = "BT /F1 12 Tf 72 720 Td\n";
    for (int line = 0; line < 8; ++line) {
        content += fmt::format("(Page {} line {}: the quick brown fox jumps over the lazy dog) Tj 0 -14 Td\n", page, line);
    }
    return content + "ET\n";
}

std::string annotation(int page_object, int index)
{
    // The /P entry refers back to the page, which gives resolve_everything one reference per
    // annotation. The escaped parentheses put backslash escapes into a literal string for the
    // parser to handle.
    return fmt::format("<< /Type /Annot /Subtype /Link /Rect [{} 34.5 {} 890.25] /Border [0 0 1] /P {} 0 R "
                       "/Contents (Link {} \\(see\\) here) /NM <0123456789ABCDEF> /A << /S /URI /URI (https://example.org/{}) >> /F 4 >>",
                       index, index * 2, page_object, index, index);
}

// Object numbers: 1 catalog, 2 page-tree root, 3 font, then per node of 100 pages one /Pages
// node, and per page the page, its content stream and its annotations.
std::string generated_document(bool object_streams)
{
    PdfBuilder builder;
    builder.header();
    const int nodes = page_count / pages_per_node;
    const int objects_per_page = 2 + annotations_per_page;
    const auto node_number = [](int node) { return 4 + node; };
    // Page 0 is object 54, its content 55 and its annotations 56 to 73; page 1 starts at 74.
    // Called with page_count, it gives 100,054, the first number not yet taken.
    const auto page_number = [&](int page) { return 4 + nodes + page * objects_per_page; };

    builder.object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int node = 0; node < nodes; ++node) {
        kids += fmt::format("{} 0 R ", node_number(node));
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count));
    builder.object(3, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int node = 0; node < nodes; ++node) {
        std::string node_kids;
        // Node 1 lists pages 100 to 199, which are objects 2054 to 4034 in steps of 20.
        for (int page = node * pages_per_node; page < (node + 1) * pages_per_node; ++page) {
            node_kids += fmt::format("{} 0 R ", page_number(page));
        }
        builder.object(node_number(node), 0,
                       fmt::format("<< /Type /Pages /Parent 2 0 R /Kids [{}] /Count {} >>", node_kids, pages_per_node));
    }
    PdfBuilder::StreamOptions content_options;
    // Page contents are compressed only in the object-stream variant, so the two files differ in
    // size for this reason as well as for the packing.
    content_options.flate = object_streams;
    PdfBuilder::ObjectStreamOptions packed;
    packed.flate = true;
    for (int page = 0; page < page_count; ++page) {
        const int number = page_number(page);
        std::string annots;
        // Collects number and body of each annotation, so both variants below write the same
        // objects under the same numbers.
        std::vector<std::pair<std::uint32_t, std::string>> members;
        for (int index = 0; index < annotations_per_page; ++index) {
            annots += fmt::format("{} 0 R ", number + 2 + index);
            members.emplace_back(number + 2 + index, annotation(number, index));
        }
        builder.object(number, 0,
                       fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                                   "/Contents {} 0 R /Annots [{}] >>",
                                   node_number(page / pages_per_node), number + 1, annots));
        builder.stream(number + 1, 0, "", page_content(page), content_options);
        if (object_streams) {
            // Packs the annotations of one page into one container. The containers are numbered
            // after all other objects, from 100,054 to 105,053, so they collide with none of them.
            builder.object_stream(static_cast<std::uint32_t>(page_number(page_count) + page), members, packed);
        } else {
            for (const auto& [member, body] : members) {
                builder.object(member, 0, body);
            }
        }
    }
    if (object_streams) {
        PdfBuilder::XrefStreamOptions options;
        options.flate = true;
        // Takes the number right after the last container, 105,054.
        builder.xref_stream(static_cast<std::uint32_t>(page_number(page_count) + page_count), "/Root 1 0 R", options);
    } else {
        // /Size is one more than the highest object number, here 100,053 + 1, which is what
        // page_number(page_count) returns.
        builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", page_number(page_count)));
    }
    return builder.build();
}

// Resolves every reference held directly in each object's dictionary or array.
std::size_t resolve_everything(const Document& document)
{
    std::size_t resolved = 0;
    const auto visit = [&](const Object& value) {
        if (value.is_reference() && !document.resolve(value).is_null()) {
            ++resolved;
        }
    };
    for (const tessik::pdf::IndirectObject& indirect : document.objects()) {
        std::optional<tessik::pdf::Dictionary> dictionary = indirect.object.as_dictionary();
        // For a stream object the entries to visit are those of its own dictionary.
        if (const auto stream = indirect.object.as_stream()) {
            dictionary = stream->dictionary();
        }
        if (dictionary) {
            for (const tessik::pdf::DictionaryEntry& entry : dictionary->entries()) {
                visit(entry.value);
                // Reaches the references in /Kids and /Annots, which sit in arrays directly under
                // a dictionary entry.
                if (const auto array = entry.value.as_array()) {
                    for (const Object& item : *array) {
                        visit(item);
                    }
                }
            }
        }
    }
    return resolved;
}

void load_and_resolve(benchmark::State& state, bool object_streams)
{
    const auto file = std::make_shared<const std::string>(generated_document(object_streams));
    const tessik::pdf::LoadOptions options{.strict = true, .max_decoded_size = std::size_t{32} << 20};

    // One load outside the timing loop measures the peak heap above what the file itself takes.
    const std::size_t before = heap_in_use.load();
    // Discards the peak left by the generator, whose strings and builder would otherwise hide that
    // of the load.
    heap_peak.store(before);
    std::size_t objects = 0;
    std::size_t retained = 0;
    {
        auto document = tessik::pdf::load_document(file, options);
        if (!document) {
            state.SkipWithError(document.error().message.c_str());
            return;
        }
        objects = document->object_count();
        // Read before resolving, so anything resolution allocates shows up in peak_MB but not in
        // model_MB.
        retained = heap_in_use.load() - before;
        benchmark::DoNotOptimize(resolve_everything(*document));
    }
    const double peak_megabytes = static_cast<double>(heap_peak.load() - before + file->size()) / (1 << 20);

    for (auto _ : state) {
        auto document = tessik::pdf::load_document(file, options);
        benchmark::DoNotOptimize(resolve_everything(*document));
    }
    const double file_megabytes = static_cast<double>(file->size()) / (1 << 20);
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["file_MB"] = file_megabytes;
    state.counters["peak_MB"] = peak_megabytes;
    state.counters["model_MB"] = static_cast<double>(retained) / (1 << 20);
    // A reference figure to read peak_MB against, not enforced here: a file of 30 MB gives 3 * 30
    // + 32 = 122.
    state.counters["budget_MB"] = 3 * file_megabytes + 32;
    // The rate is in bytes of the input file, not of decoded data.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
}

void BM_LoadClassicTable(benchmark::State& state) { load_and_resolve(state, false); }
void BM_LoadObjectStreams(benchmark::State& state) { load_and_resolve(state, true); }

BENCHMARK(BM_LoadClassicTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectStreams)->Unit(benchmark::kMillisecond);

}  // namespace
