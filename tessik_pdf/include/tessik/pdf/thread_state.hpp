#pragma once

// What a thread of the reader holds for itself, made before the thread does any work.
namespace tessik::pdf {

// Makes the calling thread's per-thread state: the C++ runtime's exception state and the reader's
// thread-locals (the spare buffers' shelves, the inflater). The loader allocates a thread's part of
// the thread-locals of a library opened at run time, and the runtime registers the destructor of a
// thread-local object, at the thread's first touch; neither can fail softly, and once memory has run
// out either would end the process where a std::bad_alloc should reach the caller. Made before any
// work, they are in place then. Cheap once made; the memory the state works with (the inflater's
// buffer) is taken at its first use, where running out of it throws as any allocation does.
void prepare_thread() noexcept;

}  // namespace tessik::pdf
