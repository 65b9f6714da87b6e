// Lexes arbitrary bytes as a decoded content stream (see content_lexer_fuzz_body.hpp).
#include "content_lexer_fuzz_body.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tessik::fuzz::lex_content(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
