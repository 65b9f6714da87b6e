// Validates arbitrary bytes through both entry families (see validation_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "validation_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::validate_both_ways(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
