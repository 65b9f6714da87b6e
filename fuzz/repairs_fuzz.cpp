// Runs the loading repairs over arbitrary bytes (see repairs_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "repairs_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::repair_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
