// Parses arbitrary bytes as a CMap and decodes shown bytes through it (see cmap_fuzz_body.hpp).
#include "cmap_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::parse_and_decode_cmap(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
