#pragma once

// How the content summary stores what it records without growing with repetition: shared texts,
// value identities and tallies of records. Content may repeat a selection once per operator and
// a form may run thousands of times; each distinct record is held once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::content_support {

// A text kept once and shared by every record that holds it (contexts, descriptions, shown bytes).
using SharedText = std::shared_ptr<const std::string>;

// Whether two values are the same stored value: equal scalars, or views of the same name or
// string bytes, array elements, dictionary entries or stream. Values that the summary keeps
// point into the loaded document or into the summary's store, so a value met again compares
// the same without a deep comparison.
bool same_value(const pdf::Object& left, const pdf::Object& right);
// A hash consistent with same_value.
std::size_t value_hash(const pdf::Object& value);

// Mixes a value into a hash.
inline std::size_t hash_combine(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The hash of a text's bytes: the store and the text runs index texts by it, so a caller that
// has it from the store hands it on instead of hashing the bytes again.
inline std::size_t text_hash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

using checked::saturating_add;

// What was derived from each distinct value (by same_value), for walks over selections that
// repeat a value in many contexts; selections of one value tend to follow each other, so the
// last one found is tried first. Entries stay where they are.
template <typename Derived>
class ValueMemo {
public:
    const Derived* find(const pdf::Object& value)
    {
        if (last_ != nullptr && same_value(last_->first, value)) {
            return &last_->second;
        }
        const auto [first, end] = entries_.equal_range(value_hash(value));
        for (auto candidate = first; candidate != end; ++candidate) {
            if (same_value(candidate->second.first, value)) {
                last_ = &candidate->second;
                return &last_->second;
            }
        }
        return nullptr;
    }

    const Derived& add(const pdf::Object& value, Derived derived)
    {
        last_ = &entries_.emplace(value_hash(value), std::pair{value, std::move(derived)})->second;
        return last_->second;
    }

private:
    std::unordered_multimap<std::size_t, std::pair<pdf::Object, Derived>> entries_;
    const std::pair<pdf::Object, Derived>* last_ = nullptr;
};


// Positions of held records by their hash, as one array of 64-bit slots probed in a row: about
// sixteen bytes per record where a node-based map spends forty. A slot holds the position and the
// high half of its hash, so that a probe passes other records without reading them. The records
// stay with the caller, which names a position's hash again when the slots grow.
class PositionIndex {
public:
    // The position of a held record for which `same(position)` holds, if any.
    template <typename Same>
    std::optional<std::uint32_t> find(std::size_t hash, Same&& same) const
    {
        if (slots_.empty()) {
            return std::nullopt;
        }
        const std::uint64_t tag = tag_of(hash);
        for (std::size_t slot = first_slot(hash); slots_[slot] != 0; slot = (slot + 1) & mask()) {
            if ((slots_[slot] & tag_mask) == tag && same(position_in(slots_[slot]))) {
                return position_in(slots_[slot]);
            }
        }
        return std::nullopt;
    }

    // Adds a position not held before; `hash_of(position)` gives the hash of any held position.
    template <typename HashOf>
    void insert(std::size_t hash, std::uint32_t position, HashOf&& hash_of)
    {
        if ((held_ + 1) * 4 > slots_.size() * 3) {
            grow(hash_of);
        }
        place(hash, position);
        ++held_;
    }

    std::size_t size() const { return held_; }

private:
    static constexpr std::uint64_t tag_mask = 0xffffffff00000000ULL;

    std::size_t mask() const { return slots_.size() - 1; }
    static std::uint64_t tag_of(std::size_t hash) { return static_cast<std::uint64_t>(hash) & tag_mask; }
    static std::uint32_t position_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }

    // Hashes that differ in a few low bits (a context number mixed in) would fill neighbouring
    // slots and make long probe runs; mixed, each bit of the hash moves the slot everywhere.
    std::size_t first_slot(std::size_t hash) const
    {
        std::uint64_t mixed = hash;
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::size_t>(mixed ^ (mixed >> 31)) & mask();
    }

    void place(std::size_t hash, std::uint32_t position)
    {
        std::size_t slot = first_slot(hash);
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask();
        }
        slots_[slot] = tag_of(hash) | (std::uint64_t{position} + 1);
    }

    template <typename HashOf>
    void grow(HashOf&& hash_of)
    {
        const std::vector<std::uint64_t> old = std::exchange(slots_, std::vector<std::uint64_t>(
                                                                         std::max<std::size_t>(16, slots_.size() * 2)));
        for (const std::uint64_t held : old) {
            if (held != 0) {
                place(hash_of(position_in(held)), position_in(held));
            }
        }
    }

    std::vector<std::uint64_t> slots_;  // the hash's high half, and a held position plus one; 0 is free
    std::size_t held_ = 0;
};

// Records in the order of their first occurrence, each held once with the number of times it
// occurred. `Record` names its own identity with `std::size_t identity_hash() const` and
// `bool same_as(const Record&) const`.
template <typename Record>
class Tally {
public:
    struct Entry {
        Record record;
        std::size_t count = 0;
    };

    // Counts `count` occurrences of the record; true when it was not held before.
    bool add(Record record, std::size_t count = 1)
    {
        if (count == 0) {
            return false;
        }
        const std::size_t before = entries_.size();
        return add_held(std::move(record), count) == before;
    }

    // Counts one or more (`count` > 0) occurrences of the record; where it is held, for
    // add_again. A caller that meets one record again and again hashes it once.
    std::size_t add_held(Record record, std::size_t count = 1)
    {
        total_ = saturating_add(total_, count);
        const std::size_t hash = record.identity_hash();
        if (const auto held = find(hash, record)) {
            Entry& entry = entries_[*held];
            entry.count = saturating_add(entry.count, count);
            return *held;
        }
        hashes_.push_back(hash);
        entries_.push_back(Entry{std::move(record), count});
        index_last();
        return entries_.size() - 1;
    }

    // Counts `count` more occurrences of the record held at `position` (from add_held).
    void add_again(std::size_t position, std::size_t count = 1)
    {
        total_ = saturating_add(total_, count);
        entries_[position].count = saturating_add(entries_[position].count, count);
    }

    bool empty() const { return entries_.empty(); }
    // Distinct records held.
    std::size_t distinct() const { return entries_.size(); }
    // Occurrences counted, repeats included; saturates.
    std::size_t total() const { return total_; }
    std::span<const Entry> entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    // The first record; the tally must not be empty.
    const Record& front() const { return entries_.front().record; }

private:
    // So few records are found by going through their hashes, with no index to hold: a tally of
    // a recorded execution mostly holds one or two.
    static constexpr std::size_t unindexed_records = 8;

    std::optional<std::uint32_t> find(std::size_t hash, const Record& record) const
    {
        const auto same = [&](std::uint32_t position) {
            return hashes_[position] == hash && entries_[position].record.same_as(record);
        };
        if (entries_.size() <= unindexed_records) {
            for (std::uint32_t position = 0; position < entries_.size(); ++position) {
                if (same(position)) {
                    return position;
                }
            }
            return std::nullopt;
        }
        return index_.find(hash, same);
    }

    // Indexes the record just added: every record, once there are too many to go through.
    void index_last()
    {
        const auto hash_of = [this](std::uint32_t position) { return hashes_[position]; };
        const std::size_t held = entries_.size();
        if (held <= unindexed_records) {
            return;
        }
        for (std::size_t position = held == unindexed_records + 1 ? 0 : held - 1; position < held; ++position) {
            index_.insert(hashes_[position], static_cast<std::uint32_t>(position), hash_of);
        }
    }

    std::vector<Entry> entries_;
    // identity_hash of each record, by position: a probe passes other records, and the index
    // grows, without reading them or hashing their texts again.
    std::vector<std::size_t> hashes_;
    PositionIndex index_;
    std::size_t total_ = 0;
};

// What the summary keeps that the loaded document does not hold: texts, shared by equal
// content, and arrays built while resolving colour spaces, shared by equal elements. All stay at their addresses for the life of the store, and texts handed out
// keep their storage alive on their own.
// Numbers the places where values written in place are held, in the order they are first met. A
// place is the slot that holds the value in the loaded document (a dictionary's entry or an
// array's element), or in a summary's store: a value reached again, through any path and under
// any context, has one number, and the numbers order alike on every run of the same bytes.
class PlaceNumbers {
public:
    std::uint32_t number(const pdf::Object& slot);

private:
    std::unordered_map<const pdf::Object*, std::uint32_t> numbers_;
};

class SummaryStore {
public:
    SummaryStore() = default;
    SummaryStore(const SummaryStore&) = delete;
    SummaryStore& operator=(const SummaryStore&) = delete;

    // The shared text with these bytes.
    SharedText text(std::string_view bytes);
    // An array value with these elements; an array with the same elements (by same_value) is
    // returned again instead of a new one.
    pdf::Object array(std::span<const pdf::Object> elements);
    // Room to write a text before it is looked up or kept, reused from text to text: writing a
    // context for each of thousands of repeats allocates nothing once it has grown.
    std::string& scratch() { return scratch_; }
    // The places of resources written in place, numbered for the walk and the checks that read
    // its records alike.
    PlaceNumbers& places() { return places_; }

private:
    pdf::Arena arena_;
    // Every text once, in chunks that never move; each text handed out shares ownership of all
    // of them, which costs one control block in all instead of one per text.
    std::shared_ptr<std::deque<std::string>> texts_ = std::make_shared<std::deque<std::string>>();
    std::vector<std::size_t> text_hashes_;  // text_hash of each text, by position: growing rehashes no bytes
    PositionIndex text_index_;
    std::unordered_multimap<std::size_t, pdf::Array> arrays_;
    std::string scratch_;
    PlaceNumbers places_;
};

}  // namespace tessik::content_support
