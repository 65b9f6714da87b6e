// Parses arbitrary bytes as a ToUnicode CMap and looks codes up (see unicode_cmap_fuzz_body.hpp).
#include "unicode_cmap_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::parse_unicode_cmap(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
