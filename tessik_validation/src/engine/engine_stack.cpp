#include <tessik/engine/engine_stack.hpp>

#include <pthread.h>

#include <cstdint>

namespace tessik::validation {
namespace {

// The lowest usable address of the calling thread's stack, or 0 when unknown. A thread's stack
// does not move while it runs, so the answer is kept for the thread's life; asking the system
// is not free (for the main thread it reads the process's memory map).
std::uintptr_t stack_floor()
{
    thread_local std::uintptr_t floor = 0;
    thread_local bool known = false;
    if (!known) {
        known = true;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            void* lowest = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) {
                floor = reinterpret_cast<std::uintptr_t>(lowest);
            }
            pthread_attr_destroy(&attributes);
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
