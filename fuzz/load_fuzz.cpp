// Loads arbitrary bytes as a PDF document (see load_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "load_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::load_and_walk(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
