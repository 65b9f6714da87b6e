// Runs arbitrary content streams through the content walk in a document whose resources reach
// one another (see content_walk_fuzz_body.hpp).
#include "content_walk_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::walk_content(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
