// Gathers the raw-syntax summary and the stream safety findings of arbitrary bytes (see
// syntax_summary_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "syntax_summary_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::summarise_syntax(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
