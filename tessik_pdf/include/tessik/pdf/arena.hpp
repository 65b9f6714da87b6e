#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <tessik/pdf/object.hpp>

namespace tessik::pdf {

namespace detail {

// Where an arena's table of recently made values holds the value looked up (holds_value), or
// where to keep a new one; no slot when the value is not one the arena shares.
template <typename Value>
struct SharedSlot {
    Value* slot = nullptr;
    bool holds_value = false;
};

}  // namespace detail

// Append-only storage that objects point into: decoded bytes (escapes, hexadecimal strings,
// decoded object streams) and the elements of arrays, dictionaries and stream bodies. Whatever
// it hands out stays at its address until the arena is destroyed; moving the arena keeps it.
//
// Bytes fill each chunk upwards and aligned values downwards from its end, so that the odd
// lengths of strings never leave alignment gaps between the values.
class Arena {
public:
    Arena() = default;
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena&& other) noexcept;
    // Its chunks go to the thread's spare buffers, for the next arena on the thread.
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Room for up to `size` bytes; finish with commit() before the next allocation.
    char* reserve(std::size_t size);
    // Keeps the first `used` bytes of the last reservation and returns them.
    std::string_view commit(std::size_t used);
    // Like commit(), but short bytes equal to ones shared recently are returned in their place,
    // and the reservation is then given back (see share()).
    std::string_view commit_shared(std::size_t used);

    std::string_view copy(std::string_view bytes);
    // Like copy(), but a short byte string equal to one shared recently is returned in its place:
    // the strings of documents repeat (/NM, /Contents and /URI of link annotations by the
    // thousand). Objects never write through their bytes, so sharing them is safe.
    std::string_view share(std::string_view bytes);
    // Like copy(), but short byte strings seen before are shared: names repeat endlessly.
    std::string_view intern(std::string_view bytes);
    // The key with these bytes, stored once however often it is asked for. Keys are names, so
    // their size fits in 32 bits (the parser refuses longer tokens).
    DictionaryKey key(std::string_view bytes);
    // Keeps a whole buffer without copying it.
    std::string_view adopt(std::string bytes);

    // Copies the items; a short array of numbers equal to one made recently is shared with it.
    Array array(std::span<const Object> items);
    // Copies the entries in file order, merging repeated keys (see Dictionary), and orders a
    // large dictionary by key as well (Dictionary::keyed()). A small dictionary of plain values
    // (numbers, names, strings) equal to one made recently is shared with it, as arrays are: link
    // actions such as << /S /URI /URI (...) >> repeat by the thousand.
    Dictionary dictionary(std::span<const DictionaryEntry> entries);
    Stream stream(Dictionary dictionary, std::string_view data, std::size_t data_offset);

    // Forgets everything handed out (views into it dangle from now on) and releases the memory,
    // so that a decoder reused for many streams holds only what the current one needs.
    void clear();

    // Bytes held, for memory accounting.
    std::size_t size() const { return held_; }

private:
    static constexpr std::size_t chunk_size = 64 * 1024;

    template <typename T>
    T* allocate(std::size_t count)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        return static_cast<T*>(allocate_bytes(count * sizeof(T), alignof(T)));
    }
    void* allocate_bytes(std::size_t size, std::size_t alignment);
    std::string_view interned(std::string_view bytes);
    detail::SharedSlot<std::string_view> shared_string_slot(std::string_view bytes);
    detail::SharedSlot<Dictionary> shared_dictionary_slot(std::span<const DictionaryEntry> entries);
    DictionaryEntry* allocate_keyed_entries(std::size_t count);
    // A chunk of its own for a large request.
    char* new_chunk(std::size_t size);
    void start_chunk();
    void give_back_chunks() noexcept;

    // Chunks of chunk_size, which are kept for reuse, and the larger ones, which are not.
    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> outsized_chunks_;
    std::vector<std::unique_ptr<std::string>> adopted_;
    // Views of interned bytes, each stored behind its length so that it can serve as a key.
    std::unordered_set<std::string_view> interned_;
    // The interned bytes seen last per hash of their own: most keys and names are found here,
    // which is cheaper than a lookup in interned_.
    std::array<const char*, 256> recently_interned_{};
    // Recently made arrays of numbers by hash: documents repeat /Border [0 0 0], /MediaBox or
    // /Matrix endlessly. Fixed in size, so that the arrays that never repeat (/Rect) cost no
    // memory beyond it; sized on first use.
    std::vector<Array> shared_arrays_;
    // The same for short strings and for small dictionaries of plain values.
    std::vector<std::string_view> shared_strings_;
    std::vector<Dictionary> shared_dictionaries_;
    // The free room of the current chunk: bytes are handed out at its start, values at its end.
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    char* reserved_ = nullptr;
    std::size_t held_ = 0;
};

}  // namespace tessik::pdf
