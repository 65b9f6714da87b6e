#include <tessik/engine/engine_stack.hpp>

#include <tessik/pdf/thread_state.hpp>

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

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
    // Per thread: each thread has a stack of its own.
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
    void (*work)(void*) noexcept;
    void* context;
};

// The helper of one caller thread: a thread with a stack of engine_stack_size that runs the
// caller's work while the caller waits. It is started at the caller's first call that needs it
// and kept until the caller ends, so that later calls pay no thread start (and no unmapping of
// its stack when it ends), and find the spare buffers and inflater the helper kept.
class Helper {
public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { stop(); }

    // Starts the thread; false when it could not be started.
    bool start() noexcept
    {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0) {
            return false;
        }
        const bool started = pthread_attr_setstacksize(&attributes, engine_stack_size) == 0 &&
                             pthread_create(&thread_, &attributes, serve, this) == 0;
        pthread_attr_destroy(&attributes);
        if (started) {
            process_ = getpid();
        }
        return started;
    }

    // A forked child has the caller thread but not its helper.
    bool runs_in_this_process() const noexcept { return process_ == getpid(); }

    // Runs the task on the helper and waits until it is done. The task lives in the caller's
    // frames, so the caller must not leave before: cancelling the caller takes effect only after.
    void run(const Task& task) noexcept
    {
        int cancel_state = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
        pthread_mutex_lock(&lock_);
        task_ = &task;
        pthread_cond_signal(&changed_);
        while (task_ != nullptr) {
            pthread_cond_wait(&changed_, &lock_);
        }
        pthread_mutex_unlock(&lock_);
        pthread_setcancelstate(cancel_state, nullptr);
    }

private:
    static void* serve(void* argument) noexcept
    {
        prepare_thread();
        auto& helper = *static_cast<Helper*>(argument);
        pthread_mutex_lock(&helper.lock_);
        for (;;) {
            while (helper.task_ == nullptr && !helper.stopping_) {
                pthread_cond_wait(&helper.changed_, &helper.lock_);
            }
            if (helper.task_ == nullptr) {
                break;
            }
            const Task& task = *helper.task_;
            pthread_mutex_unlock(&helper.lock_);
            task.work(task.context);
            pthread_mutex_lock(&helper.lock_);
            helper.task_ = nullptr;
            pthread_cond_signal(&helper.changed_);
        }
        pthread_mutex_unlock(&helper.lock_);
        return nullptr;
    }

    // Ends the thread, which is waiting for work: the caller is ending, and cannot be waiting
    // for a task.
    void stop() noexcept
    {
        if (process_ == 0) {
            return;
        }
        pthread_mutex_lock(&lock_);
        stopping_ = true;
        pthread_cond_signal(&changed_);
        pthread_mutex_unlock(&lock_);
        pthread_join(thread_, nullptr);
    }

    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
    const Task* task_ = nullptr;  // the task to run or running; null once done
    bool stopping_ = false;
    pthread_t thread_{};
    pid_t process_ = 0;  // where the thread was started; 0 before
};

// Runs the task on the calling thread's helper, started first when it has none; false when it
// could not be started (a later call tries again).
bool run_on_helper(const Task& task) noexcept
{
    // Per thread: the helper runs the calling thread's work; destroyed, and so joined, when the
    // calling thread ends.
    thread_local std::unique_ptr<Helper> helper;
    if (helper && !helper->runs_in_this_process()) {
        // Only the copy of the helper's record came through the fork: its mutex may have been
        // held by a thread that is not here, and it has no thread to join.
        static_cast<void>(helper.release());
    }
    if (!helper) {
        helper.reset(new (std::nothrow) Helper);
        if (!helper || !helper->start()) {
            helper.reset();
            return false;
        }
    }
    helper->run(task);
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

void prepare_thread() noexcept { pdf::prepare_thread(); }

bool run_with_engine_stack(void (*work)(void*) noexcept, void* context) noexcept
{
    prepare_thread();
    const auto room = stack_room();
    if (!room || *room >= engine_stack_need) {
        work(context);
        return true;
    }
    return run_on_helper(Task{work, context});
}

}  // namespace tessik::validation
