#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

// The native stack a validation runs on. The engine's recursions all stop at fixed ceilings, and
// at those ceilings they need engine_stack_need bytes of stack. A caller's thread may have far
// less (a thread started with a small stack size): the validation then runs on a helper thread
// whose stack is known to be large enough, and the caller waits for it.

#include <cstddef>
#include <memory>
#include <optional>

namespace tessik::validation {

// The stack the deepest input needs at every fixed ceiling at once (2.4 MiB measured: eight levels
// of embedded files around forms nested to the ceiling), with a wide margin. The sanitizers'
// instrumented frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
#define TESSIK_INSTRUMENTED_STACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSIK_INSTRUMENTED_STACK 1
#endif
#endif
#ifdef TESSIK_INSTRUMENTED_STACK
inline constexpr std::size_t engine_stack_need = std::size_t{16} << 20;
#else
inline constexpr std::size_t engine_stack_need = std::size_t{4} << 20;
#endif
#undef TESSIK_INSTRUMENTED_STACK

// The stack of a helper thread: the need, with room left over for the
// caller's own frames above the engine.
inline constexpr std::size_t engine_stack_size = engine_stack_need + (std::size_t{2} << 20);

// Bytes of stack left below the calling frame on the calling thread; absent when the system
// cannot say. The thread's stack bounds are read once per thread.
std::optional<std::size_t> stack_room();

// Makes the calling thread's per-thread state before it does any work: the C++ runtime's exception
// state and the thread-locals of the engine and of the libraries it calls, whose making the loader
// and the runtime cannot fail softly once memory has run out (pdf::prepare_thread says how). The
// thread that runs a validation makes them in run_with_engine_stack; code that enters the engine's
// libraries otherwise (building report objects, say) calls it first, on whatever thread it runs.
void prepare_thread() noexcept;

// Runs `work(context)` on the calling thread when at least engine_stack_need bytes of stack are
// left there (or the room is unknown), else on the calling thread's helper, a thread with
// engine_stack_size bytes of stack: started at the first call that needs it and kept, waiting,
// until the calling thread ends, which joins it. The caller waits for the work (a cancellation
// takes effect only after it). Either thread makes its per-thread state first (prepare_thread). False
// when the helper could not be started: `work` did not run.
bool run_with_engine_stack(void (*work)(void*) noexcept, void* context) noexcept;

// The same for a callable.
template <typename Work>
bool run_with_engine_stack(Work& work)
{
    static_assert(noexcept(work()), "the work may run on the helper, where an exception cannot reach the caller");
    return run_with_engine_stack([](void* context) noexcept { (*static_cast<Work*>(context))(); },
                                 static_cast<void*>(std::addressof(work)));
}

}  // namespace tessik::validation
