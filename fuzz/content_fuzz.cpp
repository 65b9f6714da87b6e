// Decodes arbitrary bytes into content operations in several ways that must agree (see content_fuzz_body.hpp).
#include "content_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::check_content_decoding(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
