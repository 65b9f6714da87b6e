#pragma once

// The work of the Type 1 fuzz target, shared with the test that replays kept inputs: reads the
// bytes as an embedded Type 1 program (glyph names, widths, built-in encoding) and as a /CharSet
// string. The reader never fails, so only a crash, a hang, a sanitizer finding or a program record
// that answers otherwise than the separate reads is a fault.
#include <tessik/fonts/type1_program.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"

namespace tessik::fuzz {

inline void read_type1_program(std::string_view data)
{
    const font_embedding::CachedType1Program record(std::make_shared<const std::string>(data));
    require(record.char_names() == font_embedding::type1_program_char_names(data),
            "the record's glyph names are those read alone");
    require(record.charstring_widths() == font_embedding::type1_program_charstring_widths(data),
            "the record's widths are those read alone");
    require(record.encoding() == font_embedding::type1_program_encoding(data),
            "the record's encoding is the one read alone");
    (void)font_embedding::type1_charset_names(data);
    // The same bytes as one charstring and as the text after "eexec".
    (void)font_embedding::type1_charstring_width(data);
    (void)font_embedding::type1_eexec_ciphertext(data);
}

}  // namespace tessik::fuzz
