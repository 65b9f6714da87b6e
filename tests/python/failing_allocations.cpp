// Preloaded into a child interpreter, stands in for the C allocator so that a test can make memory
// run out all at once, as when the address space is exhausted: the first request of at least
// TESSIK_FAIL_ALLOCATIONS_FROM bytes fails, and so does every later request on the same thread
// until that thread frees memory (as unwinding after the failure does). Everything else goes to the
// real functions.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);

Malloc real_malloc = nullptr;
Calloc real_calloc = nullptr;
Realloc real_realloc = nullptr;
Free real_free = nullptr;

// What dlsym allocates while the real functions are looked up.
alignas(16) char bootstrap[8192];
std::size_t bootstrap_used = 0;
bool resolving = false;

std::atomic<bool> spent = false;
__attribute__((tls_model("initial-exec"))) thread_local bool exhausted = false;

bool from_bootstrap(const void* pointer)
{
    return pointer >= bootstrap && pointer < bootstrap + sizeof bootstrap;
}

void* bootstrap_allocation(std::size_t size)
{
    const std::size_t start = (bootstrap_used + 15) & ~std::size_t{15};
    if (start + size > sizeof bootstrap) {
        return nullptr;
    }
    bootstrap_used = start + size;
    return bootstrap + start;
}

void resolve()
{
    if (real_malloc != nullptr || resolving) {
        return;
    }
    resolving = true;
    real_calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    real_realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    real_free = reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free"));
    real_malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
}

std::size_t threshold()
{
    static const std::size_t from = [] {
        const char* text = std::getenv("TESSIK_FAIL_ALLOCATIONS_FROM");
        return text != nullptr ? std::strtoull(text, nullptr, 10) : ~std::size_t{0};
    }();
    return from;
}

bool refused(std::size_t size)
{
    if (!exhausted && size >= threshold() && !spent.exchange(true)) {
        exhausted = true;
    }
    if (exhausted) {
        errno = ENOMEM;
    }
    return exhausted;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(std::size_t size)
{
    resolve();
    if (real_malloc == nullptr) {
        return bootstrap_allocation(size);
    }
    return refused(size) ? nullptr : real_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size)
{
    resolve();
    if (real_calloc == nullptr) {
        return bootstrap_allocation(count * size);  // static, hence zeroed
    }
    return refused(count * size) ? nullptr : real_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* pointer, std::size_t size)
{
    resolve();
    if (from_bootstrap(pointer)) {
        void* moved = malloc(size);
        if (moved != nullptr) {
            std::memcpy(moved, pointer, size);  // the bootstrap area is larger than anything in it
        }
        return moved;
    }
    return refused(size) ? nullptr : real_realloc(pointer, size);
}

__attribute__((visibility("default"))) void free(void* pointer)
{
    exhausted = false;
    if (pointer == nullptr || from_bootstrap(pointer)) {
        return;
    }
    resolve();
    real_free(pointer);
}
}
