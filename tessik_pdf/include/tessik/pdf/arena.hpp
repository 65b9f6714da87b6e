#pragma once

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

// Append-only storage that objects point into: decoded bytes (escapes, hexadecimal strings,
// decoded object streams) and the elements of arrays, dictionaries and stream bodies. Whatever
// it hands out stays at its address until the arena is destroyed; moving the arena keeps it.
class Arena {
public:
    Arena() = default;
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena&&) noexcept = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Room for up to `size` bytes; finish with commit() before the next allocation.
    char* reserve(std::size_t size);
    // Keeps the first `used` bytes of the last reservation and returns them.
    std::string_view commit(std::size_t used);

    std::string_view copy(std::string_view bytes);
    // Like copy(), but short byte strings seen before are shared: names repeat endlessly.
    std::string_view intern(std::string_view bytes);
    // Keeps a whole buffer without copying it.
    std::string_view adopt(std::string bytes);

    Array array(std::span<const Object> items);
    // Copies the entries in file order, merging repeated keys (see Dictionary).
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
    char* new_chunk(std::size_t size);

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<std::string>> adopted_;
    std::unordered_set<std::string_view> interned_;
    char* cursor_ = nullptr;
    std::size_t room_ = 0;
    char* reserved_ = nullptr;
    std::size_t held_ = 0;
};

}  // namespace tessik::pdf
