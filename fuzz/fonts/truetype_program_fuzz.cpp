// Reads arbitrary bytes as an embedded TrueType program (see font_program_fuzz_body.hpp).
#include <cstddef>
#include <cstdint>

#include "font_program_fuzz_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::read_sfnt_program({data, size});
    return 0;
}
