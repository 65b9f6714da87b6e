#include <tessik/pdf/arena.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <utility>

#include <tessik/pdf/spare_buffers.hpp>

namespace tessik::pdf {

Arena::~Arena() { give_back_chunks(); }

Arena& Arena::operator=(Arena&& other) noexcept
{
    if (this != &other) {
        give_back_chunks();
        chunks_ = std::move(other.chunks_);
        outsized_chunks_ = std::move(other.outsized_chunks_);
        adopted_ = std::move(other.adopted_);
        interned_ = std::move(other.interned_);
        recently_interned_ = other.recently_interned_;
        shared_arrays_ = std::move(other.shared_arrays_);
        shared_strings_ = std::move(other.shared_strings_);
        shared_dictionaries_ = std::move(other.shared_dictionaries_);
        cursor_ = std::exchange(other.cursor_, nullptr);
        limit_ = std::exchange(other.limit_, nullptr);
        reserved_ = std::exchange(other.reserved_, nullptr);
        held_ = std::exchange(other.held_, 0);
    }
    return *this;
}

void Arena::give_back_chunks() noexcept
{
    for (std::unique_ptr<char[]>& chunk : chunks_) {
        spare_buffers::give_block<chunk_size>(std::move(chunk));
    }
    chunks_.clear();
}

char* Arena::new_chunk(std::size_t size)
{
    outsized_chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    held_ += size;
    return outsized_chunks_.back().get();
}

void Arena::start_chunk()
{
    chunks_.push_back(spare_buffers::take_block<chunk_size>());
    held_ += chunk_size;
    cursor_ = chunks_.back().get();
    limit_ = cursor_ + chunk_size;
}

char* Arena::reserve(std::size_t size)
{
    if (size > static_cast<std::size_t>(limit_ - cursor_)) {
        if (size >= chunk_size) {
            // Large requests get a chunk of their own so that the current chunk keeps its room.
            reserved_ = new_chunk(size);
            return reserved_;
        }
        start_chunk();
    }
    reserved_ = cursor_;
    return reserved_;
}

void Arena::clear()
{
    give_back_chunks();
    outsized_chunks_.clear();
    adopted_.clear();
    interned_.clear();
    recently_interned_.fill(nullptr);
    shared_arrays_.clear();
    shared_strings_.clear();
    shared_dictionaries_.clear();
    cursor_ = nullptr;
    limit_ = nullptr;
    reserved_ = nullptr;
    held_ = 0;
}

std::string_view Arena::commit(std::size_t used)
{
    const std::string_view result(reserved_, used);
    if (reserved_ == cursor_) {
        cursor_ += used;
    }
    reserved_ = nullptr;
    return result;
}

namespace {

constexpr std::size_t longest_shared_string = 32;
constexpr std::size_t longest_shared_array = 16;
constexpr std::size_t longest_shared_dictionary = 16;
// Slots of each table of recently made values. A value lives in one set of four slots that its
// hash picks, so that a few values in frequent use whose hashes meet do not keep evicting each
// other (two link actions that took turns in one slot were made anew on every page of a long
// document). A table starts small when first used and grows fourfold, up to its largest size,
// whenever a new value finds its set full: a small document then fills a few pages of slots
// rather than zero-filling the largest table, and a table at its largest size evicts instead.
constexpr std::size_t first_shared_slots = 64;
constexpr std::size_t most_shared_slots = 1024;
constexpr std::size_t slots_per_set = 4;

constexpr std::uint64_t golden_ratio = 0x9E3779B97F4A7C15ULL;

// Spreads every bit of the value over the low bits that pick a slot.
std::uint64_t mixed(std::uint64_t hash)
{
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDULL;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 33);
}

// A hash of short bytes taken eight at a time: every short string made is looked up, so the
// lookup must cost little next to the copy it may save.
std::uint64_t short_bytes_hash(std::string_view bytes)
{
    std::uint64_t hash = bytes.size();
    std::size_t position = 0;
    for (; position + 8 <= bytes.size(); position += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + position, 8);
        hash = (hash ^ word) * golden_ratio;
        hash ^= hash >> 32;
    }
    std::uint64_t tail = 0;
    for (; position < bytes.size(); ++position) {
        tail = (tail << 8) | static_cast<unsigned char>(bytes[position]);
    }
    return mixed(hash ^ tail);
}

// The set of four slots that a (mixed) hash picks in the table, and the one slot of it that the
// hash names for a new value when the set is full.
template <typename Value>
std::span<Value, slots_per_set> set_of(std::vector<Value>& table, std::uint64_t hash)
{
    const std::size_t sets = table.size() / slots_per_set;
    return std::span<Value, slots_per_set>(table.data() + (hash % sets) * slots_per_set, slots_per_set);
}

template <typename Value>
Value& named_slot(std::span<Value, slots_per_set> set, std::uint64_t hash, std::size_t sets)
{
    return set[(hash / sets) % slots_per_set];
}

// Makes the table four times larger, keeping every value it holds (`hash_of` gives the hash a
// value was looked up with).
template <typename Value, typename HashOf>
void grow(std::vector<Value>& table, HashOf hash_of)
{
    std::vector<Value> held(table.size() * slots_per_set);
    held.swap(table);
    const std::size_t sets = table.size() / slots_per_set;
    for (const Value& value : held) {
        if (value.empty()) {
            continue;
        }
        const std::uint64_t hash = mixed(hash_of(value));
        const std::span<Value, slots_per_set> set = set_of(table, hash);
        const auto free = std::ranges::find_if(set, [](const Value& slot) { return slot.empty(); });
        (free != set.end() ? *free : named_slot(set, hash, sets)) = value;
    }
}

// The slot of the value's set that holds a value the same as the one looked up, else a free slot
// of the set, else (the table grown as far as it goes) the one that the hash names among the four.
// Hashes depend on contents only, never on addresses, so a document shares the same values on
// every run.
template <typename Value, typename Same, typename HashOf>
detail::SharedSlot<Value> matching_or_free_slot(std::vector<Value>& table, std::uint64_t hash, Same same,
                                                HashOf hash_of)
{
    if (table.empty()) {
        table.resize(first_shared_slots);
    }
    const std::uint64_t mixed_hash = mixed(hash);
    for (;;) {
        const std::span<Value, slots_per_set> set = set_of(table, mixed_hash);
        Value* free = nullptr;
        for (Value& slot : set) {
            if (slot.empty()) {
                free = free == nullptr ? &slot : free;
            } else if (same(slot)) {
                return {&slot, true};
            }
        }
        if (free != nullptr) {
            return {free, false};
        }
        if (table.size() >= most_shared_slots) {
            return {&named_slot(set, mixed_hash, table.size() / slots_per_set), false};
        }
        grow(table, hash_of);
    }
}

}  // namespace

detail::SharedSlot<std::string_view> Arena::shared_string_slot(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > longest_shared_string) {
        return {};
    }
    return matching_or_free_slot(shared_strings_, short_bytes_hash(bytes),
                                 [&](std::string_view shared) { return shared == bytes; }, short_bytes_hash);
}

std::string_view Arena::commit_shared(std::size_t used)
{
    const std::string_view made(reserved_, used);
    const detail::SharedSlot<std::string_view> shared = shared_string_slot(made);
    if (shared.holds_value) {
        reserved_ = nullptr;
        return *shared.slot;
    }
    const std::string_view kept = commit(used);
    if (shared.slot != nullptr) {
        *shared.slot = kept;
    }
    return kept;
}

std::string_view Arena::share(std::string_view bytes)
{
    const detail::SharedSlot<std::string_view> shared = shared_string_slot(bytes);
    if (shared.slot == nullptr) {
        return copy(bytes);
    }
    if (!shared.holds_value) {
        *shared.slot = copy(bytes);
    }
    return *shared.slot;
}

void* Arena::allocate_bytes(std::size_t size, std::size_t alignment)
{
    const std::size_t room = static_cast<std::size_t>(limit_ - cursor_);
    if (size <= room) {
        const std::size_t gap = reinterpret_cast<std::uintptr_t>(limit_ - size) % alignment;
        if (size + gap <= room) {
            limit_ -= size + gap;
            return limit_;
        }
    }
    if (size + alignment >= chunk_size) {
        // new[] of char aligns to the largest fundamental alignment.
        return new_chunk(size);
    }
    start_chunk();
    return allocate_bytes(size, alignment);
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

std::string_view Arena::interned(std::string_view bytes)
{
    std::uint32_t hash = 2166136261U;
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619U;
    }
    const char*& recent = recently_interned_[(hash ^ (hash >> 16)) % recently_interned_.size()];
    if (recent != nullptr && DictionaryKey(recent).view() == bytes) {
        return DictionaryKey(recent).view();
    }
    const auto found = interned_.find(bytes);
    if (found != interned_.end()) {
        recent = found->data();
        return *found;
    }
    const auto size = static_cast<std::uint32_t>(bytes.size());
    char* record = reserve(sizeof size + bytes.size());
    std::memcpy(record, &size, sizeof size);
    std::memcpy(record + sizeof size, bytes.data(), bytes.size());
    const std::string_view stored = commit(sizeof size + bytes.size()).substr(sizeof size);
    interned_.insert(stored);
    recent = stored.data();
    return stored;
}

std::string_view Arena::intern(std::string_view bytes)
{
    constexpr std::size_t longest_interned = 32;
    return bytes.size() > longest_interned ? copy(bytes) : interned(bytes);
}

DictionaryKey Arena::key(std::string_view bytes)
{
    return bytes.empty() ? DictionaryKey() : DictionaryKey(interned(bytes).data());
}

std::string_view Arena::adopt(std::string bytes)
{
    held_ += bytes.size();
    adopted_.push_back(std::make_unique<std::string>(std::move(bytes)));
    return *adopted_.back();
}

namespace {

// The bits that make a number the same number: -0.0 differs from 0.0, an integer from a real.
std::optional<std::uint64_t> number_bits(const Object& item)
{
    switch (item.type()) {
    case Object::Type::Null: return 0;
    case Object::Type::Boolean: return *item.as_bool() ? 1 : 0;
    case Object::Type::Integer: return static_cast<std::uint64_t>(*item.as_integer());
    case Object::Type::Real: return std::bit_cast<std::uint32_t>(*item.as_real());
    default: return std::nullopt;
    }
}

// A hash of the array when it holds only numbers (booleans and nulls included).
std::optional<std::size_t> numbers_hash(std::span<const Object> items)
{
    if (items.size() > longest_shared_array) {
        return std::nullopt;
    }
    std::uint64_t hash = items.size();
    for (const Object& item : items) {
        const std::optional<std::uint64_t> bits = number_bits(item);
        if (!bits) {
            return std::nullopt;
        }
        hash = (hash ^ (*bits + static_cast<std::uint64_t>(item.type()))) * golden_ratio;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

bool same_numbers(std::span<const Object> left, std::span<const Object> right)
{
    return std::ranges::equal(left, right, [](const Object& a, const Object& b) {
        return a.type() == b.type() && number_bits(a) == number_bits(b);
    });
}

}  // namespace

Array Arena::array(std::span<const Object> items)
{
    if (items.empty()) {
        return {};
    }
    const std::optional<std::size_t> hash = numbers_hash(items);
    Array* shared = nullptr;
    if (hash) {
        const detail::SharedSlot<Array> found =
            matching_or_free_slot(shared_arrays_, *hash, [&](Array array) { return same_numbers(array, items); },
                                  [](Array array) { return *numbers_hash(array); });
        if (found.holds_value) {
            return *found.slot;
        }
        shared = found.slot;
    }
    Object* target = allocate<Object>(items.size());
    std::uninitialized_copy(items.begin(), items.end(), target);
    const Array made(target, items.size());
    if (shared != nullptr) {
        *shared = made;
    }
    return made;
}

namespace {

// Small dictionaries compare keys pairwise; large ones sort an index, so that hostile
// dictionaries with many keys stay O(n log n).
constexpr std::size_t pairwise_merge_limit = 16;

// Dictionaries of this many entries or more are ordered by key as well (Dictionary::keyed()):
// below it, a walk over the entries finds a key about as fast as a binary search does.
constexpr std::size_t keyed_dictionary_size = 32;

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

// Also gives the kept entries' positions in the order of their keys, which the sort that finds
// the repeats has already worked out (Dictionary::keyed_order()).
std::size_t merge_repeated_keys_sorted(std::span<DictionaryEntry> entries, std::vector<std::uint32_t>& keyed_order)
{
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return entries[left].key < entries[right].key; });
    std::vector<bool> dropped(entries.size(), false);
    std::vector<std::size_t> firsts;
    for (std::size_t run = 0; run < order.size();) {
        std::size_t last = run;
        while (last + 1 < order.size() && entries[order[last + 1]].key == entries[order[run]].key) {
            ++last;
        }
        // The first occurrence keeps its place and takes the last value.
        entries[order[run]].value = entries[order[last]].value;
        firsts.push_back(order[run]);
        for (std::size_t later = run + 1; later <= last; ++later) {
            dropped[order[later]] = true;
        }
        run = last + 1;
    }
    // Where each kept entry lands once the dropped ones are gone.
    std::vector<std::uint32_t> kept_at(entries.size());
    std::size_t kept = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (!dropped[index]) {
            kept_at[index] = static_cast<std::uint32_t>(kept);
            entries[kept++] = entries[index];
        }
    }
    keyed_order.clear();
    for (const std::size_t first : firsts) {
        keyed_order.push_back(kept_at[first]);
    }
    return kept;
}

// A few bytes of a name or string, enough to tell most apart at a constant cost.
std::uint64_t sampled_bytes(std::string_view bytes)
{
    if (bytes.empty()) {
        return 0;
    }
    const auto byte_at = [&](std::size_t index) { return std::uint64_t{static_cast<unsigned char>(bytes[index])}; };
    return bytes.size() ^ (byte_at(0) << 32) ^ (byte_at(bytes.size() / 2) << 40) ^ (byte_at(bytes.size() - 1) << 48);
}

// Plain values point at nothing but bytes; values that lead to other objects are never shared.
bool is_plain(const Object& value)
{
    switch (value.type()) {
    case Object::Type::Array:
    case Object::Type::Dictionary:
    case Object::Type::Stream:
    case Object::Type::Reference: return false;
    default: return true;
    }
}

// What identifies a plain value (a number, a name or a string) for the table of dictionaries.
std::uint64_t plain_value_bits(const Object& value)
{
    switch (value.type()) {
    case Object::Type::Name: return sampled_bytes(*value.as_name());
    case Object::Type::String: {
        const String string = *value.as_string();
        return (sampled_bytes(string.bytes) << 1) | (string.hex ? 1 : 0);
    }
    default: return number_bits(value).value_or(0);
    }
}

// A hash of the entries when the dictionary is small and holds plain values only. Most
// dictionaries hold references or containers, so the cheap test of the types comes first.
std::optional<std::size_t> plain_entries_hash(std::span<const DictionaryEntry> entries)
{
    if (entries.size() > longest_shared_dictionary ||
        !std::ranges::all_of(entries, [](const DictionaryEntry& entry) { return is_plain(entry.value); })) {
        return std::nullopt;
    }
    std::uint64_t hash = entries.size();
    for (const DictionaryEntry& entry : entries) {
        hash = (hash ^ sampled_bytes(entry.key.view())) * golden_ratio;
        hash = (hash ^ (plain_value_bits(entry.value) + static_cast<std::uint64_t>(entry.value.type()))) * golden_ratio;
    }
    return static_cast<std::size_t>(mixed(hash));
}

bool same_plain_entries(std::span<const DictionaryEntry> left, std::span<const DictionaryEntry> right)
{
    return std::ranges::equal(left, right, [](const DictionaryEntry& a, const DictionaryEntry& b) {
        if (a.key != b.key || a.value.type() != b.value.type()) {
            return false;
        }
        // Numbers compare by their bits, so that 0.0 and -0.0 stay apart; names and strings by bytes.
        const std::optional<std::uint64_t> bits = number_bits(a.value);
        return bits ? bits == number_bits(b.value) : a.value == b.value;
    });
}

}  // namespace

detail::SharedSlot<Dictionary> Arena::shared_dictionary_slot(std::span<const DictionaryEntry> entries)
{
    const std::optional<std::size_t> hash = plain_entries_hash(entries);
    if (!hash) {
        return {};
    }
    return matching_or_free_slot(
        shared_dictionaries_, *hash,
        [&](const Dictionary& shared) { return same_plain_entries(shared.entries(), entries); },
        [](const Dictionary& shared) { return *plain_entries_hash(shared.entries()); });
}

Dictionary Arena::dictionary(std::span<const DictionaryEntry> entries)
{
    if (entries.empty()) {
        return {};
    }
    // A shared dictionary has distinct keys, so entries equal to its own need no merging.
    const detail::SharedSlot<Dictionary> shared = shared_dictionary_slot(entries);
    if (shared.holds_value) {
        return *shared.slot;
    }
    const bool keyed = entries.size() >= keyed_dictionary_size;
    DictionaryEntry* target = keyed ? allocate_keyed_entries(entries.size()) : allocate<DictionaryEntry>(entries.size());
    std::uninitialized_copy(entries.begin(), entries.end(), target);
    const std::span<DictionaryEntry> copied(target, entries.size());
    std::vector<std::uint32_t> keyed_order;
    const std::size_t kept = entries.size() <= pairwise_merge_limit ? merge_repeated_keys_pairwise(copied)
                                                                    : merge_repeated_keys_sorted(copied, keyed_order);
    const Dictionary made(std::span<const DictionaryEntry>(target, kept), keyed);
    if (keyed) {
        // Keyed dictionaries are larger than the pairwise merge takes, so the sorted one ordered them.
        static_assert(keyed_dictionary_size > pairwise_merge_limit);
        std::ranges::copy(keyed_order, const_cast<std::uint32_t*>(made.keyed_order().data()));
    }
    if (shared.slot != nullptr && kept == entries.size()) {
        *shared.slot = made;
    }
    return made;
}

// Room for `count` entries preceded by as many positions (Dictionary::keyed_order()); whatever
// number of them the merge keeps, their positions end right where the first entry begins.
DictionaryEntry* Arena::allocate_keyed_entries(std::size_t count)
{
    static_assert(alignof(DictionaryEntry) % alignof(std::uint32_t) == 0);
    const std::size_t order_bytes = (count * sizeof(std::uint32_t) + alignof(DictionaryEntry) - 1) &
                                    ~(alignof(DictionaryEntry) - 1);
    char* start = static_cast<char*>(allocate_bytes(order_bytes + count * sizeof(DictionaryEntry), alignof(DictionaryEntry)));
    return reinterpret_cast<DictionaryEntry*>(start + order_bytes);
}

Stream Arena::stream(Dictionary dictionary, std::string_view data, std::size_t data_offset)
{
    Stream::Body* body = allocate<Stream::Body>(1);
    std::construct_at(body, Stream::Body{dictionary, data, data_offset});
    return Stream(body);
}

}  // namespace tessik::pdf
