#pragma once

// How the content summary stores what it records without growing with repetition: shared texts,
// value identities, tallies of records and runs of shown bytes. Content may repeat a selection
// once per operator and a form may run thousands of times; each distinct record is held once.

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
#include <tessik/object_id.hpp>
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

// Positions of held records by their hash, as one array of 32-bit slots probed in a row: about
// eight bytes per record where a node-based map spends forty. The records stay with the caller,
// which names a position's hash again when the slots grow.
class PositionIndex {
public:
    // The position of a held record for which `same(position)` holds, if any.
    template <typename Same>
    std::optional<std::uint32_t> find(std::size_t hash, Same&& same) const
    {
        if (slots_.empty()) {
            return std::nullopt;
        }
        for (std::size_t slot = first_slot(hash); slots_[slot] != 0; slot = (slot + 1) & mask()) {
            if (same(slots_[slot] - 1)) {
                return slots_[slot] - 1;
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
    std::size_t mask() const { return slots_.size() - 1; }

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
        slots_[slot] = position + 1;
    }

    template <typename HashOf>
    void grow(HashOf&& hash_of)
    {
        const std::vector<std::uint32_t> old = std::exchange(slots_, std::vector<std::uint32_t>(
                                                                         std::max<std::size_t>(16, slots_.size() * 2)));
        for (const std::uint32_t held : old) {
            if (held != 0) {
                place(hash_of(held - 1), held - 1);
            }
        }
    }

    std::vector<std::uint32_t> slots_;  // a held position plus one; 0 is free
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
        const auto held = index_.find(hash, [&](std::uint32_t position) { return entries_[position].record.same_as(record); });
        if (held) {
            Entry& entry = entries_[*held];
            entry.count = saturating_add(entry.count, count);
            return *held;
        }
        index_.insert(hash, static_cast<std::uint32_t>(entries_.size()),
                      [this](std::uint32_t position) { return entries_[position].record.identity_hash(); });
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
    PositionIndex index_;
    std::size_t total_ = 0;
};

// The texts that text operators show and the contexts they show them in, each held once and
// named by a small number, so that a text run is two numbers and a count and every font of a
// summary shares one copy of each text. Texts stay at their addresses for the life of the store.
class ShownTextStore {
public:
    // Where text was shown.
    struct Context {
        bool actual_text_present = false;           // an open marked-content sequence has /ActualText
        std::optional<PdfObjectId> page_object_id;  // absent for a page written directly in /Kids
        std::optional<std::int64_t> marked_content_id;  // MCID of the innermost open sequence that has one

        bool operator==(const Context&) const = default;
    };

    ShownTextStore() = default;
    ShownTextStore(const ShownTextStore&) = delete;
    ShownTextStore& operator=(const ShownTextStore&) = delete;

    // The number of the text with these bytes, held from now on if new. Text operators often
    // repeat the text before them, which is recognised without hashing.
    std::uint32_t text(std::string_view bytes);
    std::string_view bytes(std::uint32_t text) const { return texts_[text]; }

    // The number of a context, held from now on if new; a context in force for a stretch of
    // operators is recognised without a lookup.
    std::uint32_t context(const Context& context);
    Context context_at(std::uint32_t number) const;

private:
    // A context in sixteen bytes.
    struct PackedContext {
        std::int64_t marked_content_id = 0;
        std::uint32_t page_number = 0;
        std::uint16_t page_generation = 0;
        std::uint8_t flags = 0;  // which of the parts are present

        bool operator==(const PackedContext&) const = default;
        std::size_t hash() const;
    };
    static PackedContext packed(const Context& context);

    // Copies the bytes into a chunk that never moves.
    std::string_view keep(std::string_view bytes);

    std::vector<std::unique_ptr<char[]>> chunks_;
    char* chunk_next_ = nullptr;
    std::size_t chunk_left_ = 0;
    std::size_t kept_bytes_ = 0;
    std::vector<std::string_view> texts_;
    std::vector<std::uint32_t> text_hashes_;  // of each text, by number: growing rehashes no bytes
    PositionIndex text_index_;
    std::uint32_t last_text_ = 0;
    std::vector<PackedContext> contexts_;
    PositionIndex context_index_;
    std::uint32_t last_context_ = 0;
};

// Bytes built by appending pieces in order (the bytes shown with one font), held as runs of
// texts of a ShownTextStore: a piece appended again right after itself only raises the run's
// count. Copies share the runs until one of them appends, so handing the bytes on costs nothing.
class ShownBytes {
public:
    struct Run {
        std::uint32_t text = 0;  // the piece's number in the store, the same for equal pieces
        std::string_view piece;
        std::size_t count = 0;
    };

    // The runs in order. A piece repeated more than 2^32 - 1 times in a row takes more than one
    // run; readers see the same bytes either way.
    class Runs {
    public:
        struct Held {
            std::uint32_t text = 0;
            std::uint32_t count = 0;
        };
        class Iterator {
        public:
            using value_type = Run;
            using difference_type = std::ptrdiff_t;
            Iterator() = default;
            Iterator(const ShownTextStore* store, std::deque<Held>::const_iterator held) : store_(store), held_(held) {}
            Run operator*() const { return Run{held_->text, store_->bytes(held_->text), held_->count}; }
            Iterator& operator++()
            {
                ++held_;
                return *this;
            }
            Iterator operator++(int)
            {
                Iterator before = *this;
                ++held_;
                return before;
            }
            bool operator==(const Iterator& other) const { return held_ == other.held_; }

        private:
            const ShownTextStore* store_ = nullptr;
            std::deque<Held>::const_iterator held_;
        };

        Iterator begin() const { return Iterator(store, held.begin()); }
        Iterator end() const { return Iterator(store, held.end()); }
        std::size_t size() const { return held.size(); }
        bool empty() const { return held.empty(); }

        // In chunks: growing never copies them nor leaves half an array unused.
        std::deque<Held> held;
        const ShownTextStore* store = nullptr;
    };

    ShownBytes() = default;
    // Bytes whose pieces the store numbers; the executor appends by number.
    explicit ShownBytes(std::shared_ptr<ShownTextStore> store) : store_(std::move(store)) {}

    void append(std::string_view piece, std::size_t count = 1);
    // Appends the text the store numbers `text`, once.
    void append_held(std::uint32_t text);
    // Appends all of `other`'s runs.
    void append(const ShownBytes& other);

    bool empty() const { return size() == 0; }
    // Bytes in all, repeats included; saturates.
    std::size_t size() const { return data_ ? data_->size : 0; }
    const Runs& runs() const;
    // The whole byte sequence written out. Its length is size(), which repetition can make
    // large: callers that only need the distinct bytes walk runs() instead.
    std::string joined() const;

    bool operator==(const ShownBytes& other) const;

private:
    struct Data {
        Runs runs;
        std::size_t size = 0;
    };

    void append_numbered(std::uint32_t text, std::size_t piece_size, std::size_t count);
    ShownTextStore& store();
    Data& writable();

    std::shared_ptr<ShownTextStore> store_;  // made on the first piece when none was given
    std::shared_ptr<Data> data_;             // null until the first piece
};

// What the summary keeps that the loaded document does not hold: texts, shared by equal
// content, arrays built while resolving colour spaces, shared by equal elements, and the texts
// shown with fonts. All stay at their addresses for the life of the store, and texts handed out
// keep their storage alive on their own.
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
    // The texts shown with fonts, shared by the font uses that number their runs by them.
    const std::shared_ptr<ShownTextStore>& shown_texts() const { return shown_texts_; }

private:
    pdf::Arena arena_;
    // Every text once, in chunks that never move; each text handed out shares ownership of all
    // of them, which costs one control block in all instead of one per text.
    std::shared_ptr<std::deque<std::string>> texts_ = std::make_shared<std::deque<std::string>>();
    std::vector<std::size_t> text_hashes_;  // text_hash of each text, by position: growing rehashes no bytes
    PositionIndex text_index_;
    std::unordered_multimap<std::size_t, pdf::Array> arrays_;
    std::shared_ptr<ShownTextStore> shown_texts_ = std::make_shared<ShownTextStore>();
};

}  // namespace tessik::content_support
