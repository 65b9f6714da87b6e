// Loads arbitrary bytes as an encrypted PDF document (see encrypted_load_fuzz_body.hpp).
#include "encrypted_load_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::load_encrypted_and_walk(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
