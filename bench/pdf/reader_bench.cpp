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

#include "generated_document.hpp"

namespace {

// Bytes now held through the operators below. Constant initialisation makes both counters usable
// by static constructors that allocate before main.
std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

// Allocates, adds the block to the running total and raises the peak if the new total exceeds it.
void* counted_allocation(std::size_t size)
{
    // malloc may return null for a size of zero, which the next check would take for exhaustion,
    // while operator new must return a usable pointer.
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    // Counts the usable size, not the requested one, because counted_release can read the same
    // figure back from the pointer alone, which keeps additions and subtractions in balance.
    // fetch_add returns the old total, hence the second addition.
    const std::size_t now = heap_in_use.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
    std::size_t peak = heap_peak.load();
    // A failed exchange reloads peak, so the loop ends either when this total is stored or when
    // another thread has stored one at least as large.
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return pointer;
}

void counted_release(void* pointer)
{
    // Deleting a null pointer is legal and must leave the total alone. For other pointers the size
    // has to be read before free, after which the block may not be queried.
    if (pointer != nullptr) {
        heap_in_use.fetch_sub(malloc_usable_size(pointer));
        std::free(pointer);
    }
}

}  // namespace

// These replace the global operators for the whole program, so library code using new is counted
// as well. Memory taken directly from malloc is not.
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* pointer) noexcept { counted_release(pointer); }
void operator delete[](void* pointer) noexcept { counted_release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_release(pointer); }

namespace {

using tessik::pdf::Document;
using tessik::pdf::Object;
using tessik::test::generated_document;

// Resolves every reference held directly in each object's dictionary or array.
std::size_t resolve_everything(const Document& document)
{
    std::size_t resolved = 0;
    const auto visit = [&](const Object& value) {
        // References that resolve to null are left out of the count.
        if (value.is_reference() && !document.resolve(value).is_null()) {
            ++resolved;
        }
    };
    for (const tessik::pdf::IndirectObject& indirect : document.objects()) {
        std::optional<tessik::pdf::Dictionary> dictionary = indirect.object.as_dictionary();
        if (const auto stream = indirect.object.as_stream()) {
            dictionary = stream->dictionary();
        }
        if (dictionary) {
            for (const tessik::pdf::DictionaryEntry& entry : dictionary->entries()) {
                visit(entry.value);
                // Opens arrays one level deep: an entry holding [4 0 R 5 0 R] gives two visits,
                // while containers nested further down are not walked.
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
    // Created before the baseline is read, so the buffer is not part of the heap difference and
    // its size is added back for peak_MB.
    const auto file = std::make_shared<const std::string>(generated_document(object_streams));
    const tessik::pdf::LoadOptions options{.strict = true, .max_decoded_size = std::size_t{32} << 20};

    // One load outside the timing loop measures the peak heap above what the file itself takes.
    const std::size_t before = heap_in_use.load();
    // Generating the file has already pushed the peak up, so it is reset to the current level
    // before the load.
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
        // Taken while the document is alive but before any reference is resolved, so it shows what
        // the loaded model keeps, without buffers already freed.
        retained = heap_in_use.load() - before;
        benchmark::DoNotOptimize(resolve_everything(*document));
    }
    // The peak outlives the block because releases never lower it. With a baseline of 50 MB, a
    // peak of 170 and a file of 30, this gives 150.
    const double peak_megabytes = static_cast<double>(heap_peak.load() - before + file->size()) / (1 << 20);

    for (auto _ : state) {
        auto document = tessik::pdf::load_document(file, options);
        // Dereferenced without a check, relying on the first load having succeeded with the same
        // file and options. Destroying the document is part of each timed iteration.
        benchmark::DoNotOptimize(resolve_everything(*document));
    }
    const double file_megabytes = static_cast<double>(file->size()) / (1 << 20);
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["file_MB"] = file_megabytes;
    state.counters["peak_MB"] = peak_megabytes;
    state.counters["model_MB"] = static_cast<double>(retained) / (1 << 20);
    state.counters["budget_MB"] = 3 * file_megabytes + 32;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->size()));
}

void BM_LoadClassicTable(benchmark::State& state) { load_and_resolve(state, false); }
void BM_LoadObjectStreams(benchmark::State& state) { load_and_resolve(state, true); }

BENCHMARK(BM_LoadClassicTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjectStreams)->Unit(benchmark::kMillisecond);

}  // namespace
