/*
 * Hands out byte storage from chunks: reserve offers room for up to the asked size, commit then
 * keeps the part used and returns its view, and copy runs both.
 */
#include <tessik/pdf/byte_arena.hpp>

#include <algorithm>
#include <cstring>

namespace tessik::pdf {

char* ByteArena::reserve(std::size_t size)
{
    if (size > room_) {
        // Large requests get a chunk of their own so that the current chunk keeps its room.
        const std::size_t chunk = std::max(size, chunk_size);
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
        if (size >= chunk_size) {
            reserved_ = chunks_.back().get();
            held_ += chunk;
            return reserved_;
        }
        cursor_ = chunks_.back().get();
        room_ = chunk;
        held_ += chunk;
    }
    reserved_ = cursor_;
    return reserved_;
}

std::string_view ByteArena::commit(std::size_t used)
{
    const std::string_view result(reserved_, used);
    // Unequal after a request that got its own chunk: the shared chunk gave nothing, so its room
    // stays.
    if (reserved_ == cursor_) {
        cursor_ += used;
        room_ -= used;
    }
    reserved_ = nullptr;
    return result;
}

std::string_view ByteArena::copy(std::string_view bytes)
{
    if (bytes.empty()) {
        return {};
    }
    char* target = reserve(bytes.size());
    std::memcpy(target, bytes.data(), bytes.size());
    return commit(bytes.size());
}

std::string_view ByteArena::adopt(std::string bytes)
{
    held_ += bytes.size();
    // Held by pointer: a short string may keep its bytes inside itself, so moving it as the list
    // grows would leave the view dangling.
    adopted_.push_back(std::make_unique<std::string>(std::move(bytes)));
    return *adopted_.back();
}

}  // namespace tessik::pdf
