#include <tessik/pdf/arena.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace tessik::pdf {

char* Arena::new_chunk(std::size_t size)
{
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    held_ += size;
    return chunks_.back().get();
}

char* Arena::reserve(std::size_t size)
{
    if (size > room_) {
        if (size >= chunk_size) {
            // Large requests get a chunk of their own so that the current chunk keeps its room.
            reserved_ = new_chunk(size);
            return reserved_;
        }
        cursor_ = new_chunk(chunk_size);
        room_ = chunk_size;
    }
    reserved_ = cursor_;
    return reserved_;
}

void Arena::clear()
{
    chunks_.clear();
    adopted_.clear();
    interned_.clear();
    cursor_ = nullptr;
    room_ = 0;
    reserved_ = nullptr;
    held_ = 0;
}

std::string_view Arena::commit(std::size_t used)
{
    const std::string_view result(reserved_, used);
    if (reserved_ == cursor_) {
        cursor_ += used;
        room_ -= used;
    }
    reserved_ = nullptr;
    return result;
}

void* Arena::allocate_bytes(std::size_t size, std::size_t alignment)
{
    const std::size_t padding = (alignment - reinterpret_cast<std::uintptr_t>(cursor_) % alignment) % alignment;
    if (cursor_ == nullptr || padding + size > room_) {
        if (size + alignment >= chunk_size) {
            // new[] of char aligns to the largest fundamental alignment.
            return new_chunk(size);
        }
        cursor_ = new_chunk(chunk_size);
        room_ = chunk_size;
        return allocate_bytes(size, alignment);
    }
    char* result = cursor_ + padding;
    cursor_ += padding + size;
    room_ -= padding + size;
    return result;
}

std::string_view Arena::copy(std::string_view bytes)
{
    if (bytes.empty()) {
        return {};
    }
    char* target = reserve(bytes.size());
    std::memcpy(target, bytes.data(), bytes.size());
    return commit(bytes.size());
}

std::string_view Arena::intern(std::string_view bytes)
{
    constexpr std::size_t longest_interned = 32;
    if (bytes.size() > longest_interned) {
        return copy(bytes);
    }
    const auto found = interned_.find(bytes);
    if (found != interned_.end()) {
        return *found;
    }
    const std::string_view stored = copy(bytes);
    interned_.insert(stored);
    return stored;
}

std::string_view Arena::adopt(std::string bytes)
{
    held_ += bytes.size();
    adopted_.push_back(std::make_unique<std::string>(std::move(bytes)));
    return *adopted_.back();
}

Array Arena::array(std::span<const Object> items)
{
    if (items.empty()) {
        return {};
    }
    Object* target = allocate<Object>(items.size());
    std::uninitialized_copy(items.begin(), items.end(), target);
    return Array(target, items.size());
}

namespace {

// Small dictionaries compare keys pairwise; large ones sort an index, so that hostile
// dictionaries with many keys stay O(n log n).
constexpr std::size_t pairwise_merge_limit = 16;

// Merges in place and returns the number of entries kept.
std::size_t merge_repeated_keys_pairwise(std::span<DictionaryEntry> entries)
{
    std::size_t kept = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto earlier = std::find_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept),
                                          [&](const DictionaryEntry& entry) { return entry.key == entries[index].key; });
        if (earlier != entries.begin() + static_cast<std::ptrdiff_t>(kept)) {
            earlier->value = entries[index].value;
        } else {
            entries[kept++] = entries[index];
        }
    }
    return kept;
}

std::size_t merge_repeated_keys_sorted(std::span<DictionaryEntry> entries)
{
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return entries[left].key < entries[right].key; });
    std::vector<bool> dropped(entries.size(), false);
    for (std::size_t run = 0; run < order.size();) {
        std::size_t last = run;
        while (last + 1 < order.size() && entries[order[last + 1]].key == entries[order[run]].key) {
            ++last;
        }
        // The first occurrence keeps its place and takes the last value.
        entries[order[run]].value = entries[order[last]].value;
        for (std::size_t later = run + 1; later <= last; ++later) {
            dropped[order[later]] = true;
        }
        run = last + 1;
    }
    std::size_t kept = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (!dropped[index]) {
            entries[kept++] = entries[index];
        }
    }
    return kept;
}

}  // namespace

Dictionary Arena::dictionary(std::span<const DictionaryEntry> entries)
{
    if (entries.empty()) {
        return {};
    }
    DictionaryEntry* target = allocate<DictionaryEntry>(entries.size());
    std::uninitialized_copy(entries.begin(), entries.end(), target);
    const std::span<DictionaryEntry> copied(target, entries.size());
    const std::size_t kept = entries.size() <= pairwise_merge_limit ? merge_repeated_keys_pairwise(copied)
                                                                    : merge_repeated_keys_sorted(copied);
    return Dictionary(std::span<const DictionaryEntry>(target, kept));
}

Stream Arena::stream(Dictionary dictionary, std::string_view data, std::size_t data_offset)
{
    Stream::Body* body = allocate<Stream::Body>(1);
    std::construct_at(body, Stream::Body{dictionary, data, data_offset});
    return Stream(body);
}

}  // namespace tessik::pdf
