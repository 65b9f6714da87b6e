// Reads arbitrary bytes as a Type 1 font program (see type1_fuzz_body.hpp).
#include "type1_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::read_type1_program(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
