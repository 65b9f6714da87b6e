// Reads arbitrary bytes as raw PDF values (see raw_value_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "raw_value_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::parse_raw_values(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
