// Reads arbitrary bytes as JPEG 2000 image data (see jpeg2000_fuzz_body.hpp).
#include "jpeg2000_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::read_jpeg2000(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
