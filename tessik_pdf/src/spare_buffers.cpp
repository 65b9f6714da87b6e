#include <tessik/pdf/spare_buffers.hpp>

namespace tessik::pdf::spare_buffers {
namespace {

// Plain values, so that they outlive every shelf of the thread: a shelf destroyed at the
// thread's exit closes them all, and later gifts are then simply freed.
// Per thread: the shelves are the thread's own, so no lock guards them.
thread_local std::size_t kept = 0;
thread_local bool closed = false;

}  // namespace

namespace detail {

// Under AddressSanitizer nothing is kept, so that a view outliving its buffer still reads freed
// memory and is reported, instead of reading a buffer that another call has taken.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool keeping = false;
#else
constexpr bool keeping = true;
#endif

bool charge(std::size_t bytes) noexcept
{
    if (!keeping || closed || bytes > thread_budget - kept) {
        return false;
    }
    kept += bytes;
    return true;
}

void refund(std::size_t bytes) noexcept { kept -= bytes; }

bool open() noexcept { return !closed; }

void close() noexcept { closed = true; }

}  // namespace detail

std::size_t kept_bytes() noexcept { return kept; }

std::shared_ptr<const std::string> shared_string(std::string bytes)
{
    return std::shared_ptr<const std::string>(new std::string(std::move(bytes)), [](const std::string* shared) {
        // The last share is gone: nothing reads the bytes any more.
        std::string* owned = const_cast<std::string*>(shared);
        give(std::move(*owned));
        delete owned;
    });
}

}  // namespace tessik::pdf::spare_buffers
