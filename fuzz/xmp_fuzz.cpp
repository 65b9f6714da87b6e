// Reads arbitrary bytes as an XMP packet (see xmp_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "xmp_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::read_xmp_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
