#pragma once

// The work of the Type 1 fuzz target, shared with the test that replays kept inputs: reads the
// bytes as an embedded Type 1 program (glyph names, widths, built-in encoding) and as a /CharSet
// string. The reader never fails, so only a crash, a hang or a sanitizer finding is a fault.
#include <tessik/fonts/type1_program.hpp>

#include <string_view>

namespace tessik::fuzz {

inline void read_type1_program(std::string_view data)
{
    (void)font_embedding::type1_program_char_names(data);
    (void)font_embedding::type1_program_charstring_widths(data);
    (void)font_embedding::type1_program_encoding(data);
    (void)font_embedding::type1_charset_names(data);
    // The same bytes as one charstring and as the text after "eexec".
    (void)font_embedding::type1_charstring_width(data);
    (void)font_embedding::type1_eexec_ciphertext(data);
}

}  // namespace tessik::fuzz
