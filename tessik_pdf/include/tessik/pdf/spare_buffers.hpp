#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Large buffers kept by the thread that used them, for its next validation.
//
// A validation fills buffers of the same sizes as the last one on the same thread did: arena
// chunks, operand and operation lists of content streams. Given back to the system at the end
// of every call, their pages would be unmapped or trimmed and faulted in again by the next call,
// and every unmapping costs a TLB flush on all the cores that run the process. Kept here they
// are reused as they are. The process's allocator is left alone: the module lives in other
// people's programs.
//
// Each thread keeps at most `thread_budget` bytes; a buffer that would pass it is freed, as is
// everything a thread keeps when it ends.
namespace tessik::pdf::spare_buffers {

inline constexpr std::size_t thread_budget = std::size_t{32} << 20;
// Smaller buffers are cheap to make again and not worth a place.
inline constexpr std::size_t smallest_kept = std::size_t{16} << 10;
// Spares of one kind are few (the decoded content streams alive at once, say); the count bounds
// the search for the one that fits.
inline constexpr std::size_t spares_per_kind = 64;

namespace detail {

// Charges `bytes` to the calling thread's budget; false, charging nothing, when it would pass it
// or when the thread's spares are already destroyed (at its exit).
bool charge(std::size_t bytes) noexcept;
void refund(std::size_t bytes) noexcept;
// False from the moment the thread's spares start being destroyed.
bool open() noexcept;

// The spares of one type of buffer that a thread keeps.
struct ShelfBase {
    ShelfBase() noexcept = default;
    ShelfBase(const ShelfBase&) = delete;
    ShelfBase& operator=(const ShelfBase&) = delete;
    virtual ~ShelfBase() = default;
    ShelfBase* next = nullptr;
};

template <typename Buffer>
struct Shelf final : ShelfBase {
    std::vector<Buffer> buffers;
};

// A block of one size, so that blocks of different sizes keep to different shelves.
template <std::size_t Size>
struct Block {
    std::unique_ptr<char[]> bytes;
};

// Keeps the shelf among the calling thread's, which are all destroyed together when it ends.
void keep(ShelfBase* shelf) noexcept;

// The calling thread's shelf of the type, made at its first use; null when no memory was left for it.
template <typename Buffer>
Shelf<Buffer>* shelf() noexcept
{
    // Per thread: buffers a thread gave back serve its own next decode, lock-free. A plain pointer,
    // whose first use registers no destructor (see prepare_thread).
    thread_local Shelf<Buffer>* kept = nullptr;
    if (kept == nullptr) {
        kept = new (std::nothrow) Shelf<Buffer>;
        if (kept != nullptr) {
            keep(kept);
        }
    }
    return kept;
}

}  // namespace detail

// Bytes a buffer holds, for the budget.
template <typename T>
std::size_t bytes_of(const std::vector<T>& buffer) noexcept
{
    return buffer.capacity() * sizeof(T);
}

inline std::size_t bytes_of(const std::string& buffer) noexcept { return buffer.capacity(); }

// A spare buffer of its type (a std::vector of plain values, or a std::string) that this thread
// kept: the smallest that holds `at_least` bytes, else the largest; an empty one when there is
// none. A vector keeps the elements it was given back with; a string comes empty.
template <typename Buffer>
Buffer take(std::size_t at_least = std::numeric_limits<std::size_t>::max())
{
    detail::Shelf<Buffer>* shelf = detail::open() ? detail::shelf<Buffer>() : nullptr;
    if (shelf == nullptr || shelf->buffers.empty()) {
        return {};
    }
    std::vector<Buffer>& buffers = shelf->buffers;
    const auto better = [&](const Buffer& candidate, const Buffer& chosen) {
        const bool holds = bytes_of(candidate) >= at_least;
        if (holds != (bytes_of(chosen) >= at_least)) {
            return holds;
        }
        return holds ? candidate.capacity() < chosen.capacity() : candidate.capacity() > chosen.capacity();
    };
    std::size_t chosen = 0;
    for (std::size_t index = 1; index < buffers.size(); ++index) {
        if (better(buffers[index], buffers[chosen])) {
            chosen = index;
        }
    }
    Buffer taken = std::move(buffers[chosen]);
    buffers[chosen] = std::move(buffers.back());
    buffers.pop_back();
    detail::refund(bytes_of(taken));
    return taken;
}

// Keeps the buffer for the next take() of this thread, or frees it when it is small, when the
// thread keeps enough of its type or when the budget is spent.
template <typename Buffer>
void give(Buffer&& buffer) noexcept
{
    const std::size_t bytes = bytes_of(buffer);
    if (bytes < smallest_kept || !detail::open()) {
        return;
    }
    auto* shelf = detail::shelf<std::remove_cvref_t<Buffer>>();
    if (shelf == nullptr || shelf->buffers.size() >= spares_per_kind || !detail::charge(bytes)) {
        return;
    }
    auto& buffers = shelf->buffers;
    try {
        buffers.push_back(std::move(buffer));
        if constexpr (std::is_same_v<std::remove_cvref_t<Buffer>, std::string>) {
            buffers.back().clear();
        }
    } catch (...) {
        detail::refund(bytes);  // no room for the entry: the buffer is freed with the caller's
    }
}

// Shares the bytes, which go back to the spares of the thread that drops the last share.
std::shared_ptr<const std::string> shared_string(std::string bytes);

// A block of `Size` bytes (an arena chunk), taken from this thread's spares when it has one.
template <std::size_t Size>
std::unique_ptr<char[]> take_block()
{
    detail::Shelf<detail::Block<Size>>* shelf = detail::open() ? detail::shelf<detail::Block<Size>>() : nullptr;
    if (shelf != nullptr) {
        std::vector<detail::Block<Size>>& blocks = shelf->buffers;
        if (!blocks.empty()) {
            std::unique_ptr<char[]> taken = std::move(blocks.back().bytes);
            blocks.pop_back();
            detail::refund(Size);
            return taken;
        }
    }
    return std::make_unique_for_overwrite<char[]>(Size);
}

// Keeps a block that take_block<Size>() made, within the budget; else frees it.
template <std::size_t Size>
void give_block(std::unique_ptr<char[]>&& block) noexcept
{
    static_assert(Size >= smallest_kept);
    detail::Shelf<detail::Block<Size>>* shelf = detail::open() ? detail::shelf<detail::Block<Size>>() : nullptr;
    if (!block || shelf == nullptr || !detail::charge(Size)) {
        return;
    }
    try {
        shelf->buffers.push_back(detail::Block<Size>{std::move(block)});
    } catch (...) {
        detail::refund(Size);
    }
}

// Makes the calling thread's record of its shelves, the one thread-local of the spares whose
// destructor the C++ runtime registers, which it does at the record's first use and cannot do once
// memory has run out (see pdf::prepare_thread).
void prepare_thread() noexcept;

// Bytes the calling thread keeps now (for tests and measurements).
std::size_t kept_bytes() noexcept;

}  // namespace tessik::pdf::spare_buffers
