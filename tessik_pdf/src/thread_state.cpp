#include <tessik/pdf/thread_state.hpp>

#include <tessik/pdf/spare_buffers.hpp>

#include "filter_stages.hpp"

#include <exception>

namespace tessik::pdf {

void prepare_thread() noexcept
{
    // The runtime keeps the exception state a throw and a catch use in its thread-locals; reading
    // the count of uncaught exceptions makes the loader allocate them. The function is declared
    // pure: its result goes to a volatile, or the call would be dropped.
    [[maybe_unused]] const volatile int uncaught = std::uncaught_exceptions();
    spare_buffers::prepare_thread();
    filter_stages::prepare_thread_inflater();
}

}  // namespace tessik::pdf
