#include <tessik/pdf/object.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tessik::pdf {

float to_single_precision(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -largest) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

namespace {

// Small dictionaries compare keys pairwise; large ones sort an index, so that hostile
// dictionaries with many keys stay O(n log n).
constexpr std::size_t pairwise_merge_limit = 16;

void merge_repeated_keys_pairwise(std::vector<DictionaryEntry>& entries)
{
    std::size_t kept = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        bool merged = false;
        for (std::size_t earlier = 0; earlier < kept; ++earlier) {
            if (entries[earlier].key == entries[index].key) {
                entries[earlier].value = std::move(entries[index].value);
                merged = true;
                break;
            }
        }
        if (!merged) {
            if (kept != index) {
                entries[kept] = std::move(entries[index]);
            }
            ++kept;
        }
    }
    entries.resize(kept);
}

void merge_repeated_keys_sorted(std::vector<DictionaryEntry>& entries)
{
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return entries[left].key < entries[right].key; });
    std::vector<bool> dropped(entries.size(), false);
    bool any = false;
    for (std::size_t run = 0; run < order.size();) {
        std::size_t last = run;
        while (last + 1 < order.size() && entries[order[last + 1]].key == entries[order[run]].key) {
            ++last;
        }
        if (last != run) {
            // The first occurrence keeps its place and takes the last value.
            entries[order[run]].value = std::move(entries[order[last]].value);
            for (std::size_t later = run + 1; later <= last; ++later) {
                dropped[order[later]] = true;
            }
            any = true;
        }
        run = last + 1;
    }
    if (!any) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (!dropped[index]) {
            if (kept != index) {
                entries[kept] = std::move(entries[index]);
            }
            ++kept;
        }
    }
    entries.resize(kept);
}

}  // namespace

Dictionary::Dictionary(std::vector<DictionaryEntry> entries) : entries_(std::move(entries))
{
    if (entries_.size() <= pairwise_merge_limit) {
        merge_repeated_keys_pairwise(entries_);
    } else {
        merge_repeated_keys_sorted(entries_);
    }
}

std::span<const DictionaryEntry> Dictionary::entries() const { return entries_; }
std::size_t Dictionary::size() const { return entries_.size(); }
bool Dictionary::empty() const { return entries_.empty(); }

const Object* Dictionary::find(std::string_view key) const
{
    for (const DictionaryEntry& entry : entries_) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

bool Dictionary::operator==(const Dictionary& other) const { return entries_ == other.entries_; }

struct Stream::Body {
    Dictionary dictionary;
    std::string_view data;
    std::size_t data_offset;
};

Stream::Stream(Dictionary dictionary, std::string_view data, std::size_t data_offset)
    : body_(std::make_shared<const Body>(Body{std::move(dictionary), data, data_offset}))
{
}

const Dictionary& Stream::dictionary() const { return body_->dictionary; }
std::string_view Stream::data() const { return body_->data; }
std::size_t Stream::data_offset() const { return body_->data_offset; }

bool Stream::operator==(const Stream& other) const
{
    return body_ == other.body_ || (body_->dictionary == other.body_->dictionary && body_->data == other.body_->data &&
                                    body_->data_offset == other.body_->data_offset);
}

const Object& Object::null_object()
{
    static const Object null;
    return null;
}

bool Object::is_name(std::string_view bytes) const
{
    const Name* name = as_name();
    return name != nullptr && name->bytes == bytes;
}

}  // namespace tessik::pdf
