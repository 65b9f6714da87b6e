#include <tessik/pdf/spare_buffers.hpp>

#include <utility>

namespace tessik::pdf::spare_buffers {
namespace {

// Plain values, so that they outlive the thread's shelves.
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

namespace {

// The calling thread's shelves, destroyed when it ends, which closes its spares: later gifts are
// then simply freed.
class Shelves {
public:
    Shelves() noexcept = default;
    Shelves(const Shelves&) = delete;
    Shelves& operator=(const Shelves&) = delete;

    ~Shelves()
    {
        closed = true;
        while (first_ != nullptr) {
            delete std::exchange(first_, first_->next);
        }
    }

    void keep(ShelfBase* shelf) noexcept { shelf->next = std::exchange(first_, shelf); }

private:
    ShelfBase* first_ = nullptr;
};

Shelves& thread_shelves() noexcept
{
    thread_local Shelves shelves;  // per thread: each thread keeps its own spares
    return shelves;
}

}  // namespace

void keep(ShelfBase* shelf) noexcept { thread_shelves().keep(shelf); }

}  // namespace detail

void prepare_thread() noexcept { static_cast<void>(detail::thread_shelves()); }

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
