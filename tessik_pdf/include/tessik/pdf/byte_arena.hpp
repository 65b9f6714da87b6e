#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::pdf {

// Append-only storage for bytes that parsed objects point into when they cannot point into the
// source buffer (decoded escapes, hexadecimal strings, decoded object streams). Bytes handed out
// stay at their address until the arena is destroyed; moving the arena keeps them valid.
class ByteArena {
public:
    ByteArena() = default;
    ByteArena(ByteArena&&) noexcept = default;
    ByteArena& operator=(ByteArena&&) noexcept = default;
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;

    // Room for up to `size` bytes; finish with commit() before the next reserve().
    char* reserve(std::size_t size);
    // Keeps the first `used` bytes of the last reservation and returns them.
    std::string_view commit(std::size_t used);

    std::string_view copy(std::string_view bytes);
    // Keeps a whole buffer without copying it.
    std::string_view adopt(std::string bytes);

    // Bytes held, for memory accounting.
    std::size_t size() const { return held_; }

private:
    static constexpr std::size_t chunk_size = 64 * 1024;

    std::vector<std::unique_ptr<char[]>> chunks_;
    std::vector<std::unique_ptr<std::string>> adopted_;
    char* cursor_ = nullptr;
    std::size_t room_ = 0;
    char* reserved_ = nullptr;
    std::size_t held_ = 0;
};

}  // namespace tessik::pdf
