#include <tessik/engine/engine_stack.hpp>

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace tessik::validation {
namespace {

// The lowest usable address of the calling thread's stack as the threads library reports it, or
// 0 when unknown.
std::uintptr_t reported_stack_floor()
{
    std::uintptr_t floor = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* lowest = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) {
            floor = reinterpret_cast<std::uintptr_t>(lowest);
        }
        pthread_attr_destroy(&attributes);
    }
    return floor;
}

// The main thread's stack floor from what the process has at hand, or 0 when that does not tell.
// The threads library finds it by reading the process's memory map, which takes 0.1 ms, most of a
// first validation's system time. Linux copies the program's file name onto the stack first, just
// below the end-of-stack word at its top, so the top is the page boundary above that name; the
// stack may grow down from the top to its size limit, which is where the library puts the floor
// too. (The library also stops the floor at a mapping below the stack. Linux leaves the size limit,
// and at least 128 MiB, free below the stack when the program starts, so such a mapping can only
// come with a limit raised later, and then lies far deeper than the room a validation asks for.)
std::uintptr_t main_thread_stack_floor()
{
    const auto* file_name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    rlimit limit{};
    if (file_name == nullptr || getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t name_end = reinterpret_cast<std::uintptr_t>(file_name) + std::strlen(file_name) + 1;
    const std::uintptr_t top = (name_end + page - 1) & ~(page - 1);
    const std::uintptr_t size = static_cast<std::uintptr_t>(limit.rlim_cur) & ~(page - 1);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // A name that is not where it should be (a loader that built the stack itself) proves nothing.
    if (here >= top || size > top || here < top - size) {
        return 0;
    }
    return top - size;
}

// The lowest usable address of the calling thread's stack, or 0 when unknown. A thread's stack
// does not move while it runs, so the answer is kept for the thread's life.
std::uintptr_t stack_floor()
{
    thread_local std::uintptr_t floor = 0;
    thread_local bool known = false;
    if (!known) {
        known = true;
        if (getpid() == gettid()) {
            floor = main_thread_stack_floor();
        }
        if (floor == 0) {
            floor = reported_stack_floor();
        }
    }
    return floor;
}

struct Task {
    void (*work)(void*);
    void* context;
};

void* run_task(void* argument)
{
    const auto* task = static_cast<const Task*>(argument);
    task->work(task->context);
    return nullptr;
}

// Runs the task on a new thread with a stack of engine_stack_size and waits for it.
bool run_on_own_thread(Task& task)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, engine_stack_size) == 0 &&
                         pthread_create(&thread, &attributes, run_task, &task) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        return false;
    }
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace

std::optional<std::size_t> stack_room()
{
    const std::uintptr_t floor = stack_floor();
    // The frame's own address, not a local's: a sanitizer may keep locals off the stack.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (floor == 0 || here < floor) {
        return std::nullopt;
    }
    return here - floor;
}

bool run_with_engine_stack(void (*work)(void*), void* context)
{
    Task task{work, context};
    const auto room = stack_room();
    if (!room || *room >= engine_stack_need) {
        run_task(&task);
        return true;
    }
    return run_on_own_thread(task);
}

}  // namespace tessik::validation
