// Scans arbitrary bytes as a raw PDF file (see raw_scan_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "raw_scan_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::scan_raw_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
