// Preloaded into a child interpreter, stands in for pthread_create so that a test can make thread
// starts fail (as when the address space or the thread limit is exhausted): each start fails
// with EAGAIN while tessik_fail_thread_starts(1) is in force, else goes to the real function.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> failing = false;

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void tessik_fail_thread_starts(int on) { failing = on != 0; }

__attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                                          void* (*start)(void*), void* argument) noexcept
{
    if (failing) {
        return EAGAIN;
    }
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return real(thread, attributes, start, argument);
}
}
