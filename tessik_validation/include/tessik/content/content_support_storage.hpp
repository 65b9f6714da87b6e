#pragma once

// How the content summary stores what it records without growing with repetition: shared texts,
// value identities, tallies of records and runs of shown bytes. Content may repeat a selection
// once per operator and a form may run thousands of times; each distinct record is held once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Saturates instead of wrapping.
inline std::size_t saturating_add(std::size_t left, std::size_t right)
{
    const std::size_t sum = left + right;
    return sum < left ? static_cast<std::size_t>(-1) : sum;
}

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
        const auto [first, last] = index_.equal_range(hash);
        for (auto candidate = first; candidate != last; ++candidate) {
            Entry& entry = entries_[candidate->second];
            if (entry.record.same_as(record)) {
                entry.count = saturating_add(entry.count, count);
                return candidate->second;
            }
        }
        index_.emplace(hash, entries_.size());
        entries_.push_back(Entry{std::move(record), count});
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
    std::vector<Entry> entries_;
    std::unordered_multimap<std::size_t, std::size_t> index_;  // identity hash -> position
    std::size_t total_ = 0;
};

// Bytes built by appending pieces in order (the bytes shown with one font), held as runs of
// shared pieces: a piece appended again right after itself only raises the run's count.
class ShownBytes {
public:
    struct Run {
        SharedText piece;
        std::size_t count = 0;
    };

    void append(const SharedText& piece);

    bool empty() const { return size_ == 0; }
    // Bytes in all, repeats included; saturates.
    std::size_t size() const { return size_; }
    std::span<const Run> runs() const { return runs_; }
    // The whole byte sequence written out. Its length is size(), which repetition can make
    // large: callers that only need the distinct bytes walk runs() instead.
    std::string joined() const;

    bool operator==(const ShownBytes& other) const;

private:
    std::vector<Run> runs_;
    std::size_t size_ = 0;
};

// What the summary keeps that the loaded document does not hold: texts, shared by equal
// content, and arrays built while resolving colour spaces, shared by equal elements. Both
// stay at their addresses for the life of the store.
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

private:
    pdf::Arena arena_;
    std::unordered_map<std::string_view, SharedText> texts_;  // keys view the shared texts
    std::unordered_multimap<std::size_t, pdf::Array> arrays_;
};

}  // namespace tessik::content_support
