#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Byte repairs that let the object-model reader load commonly damaged files: junk before the
// header, a broken header line, cross-reference offsets that miss their objects, malformed
// cross-reference lines and stray characters in hexadecimal strings. They work on a copy that
// serves only to obtain an object model; the syntax checks always judge the input as it came.
//
// Every step works in place on the copy, reports whether it changed anything and never fails:
// a step that cannot apply leaves the bytes alone. Bytes inside literal strings and stream data
// are never touched.
namespace tessik::syntax {

// The repaired copy, or nothing when no step changed anything. The input is never changed.
std::optional<std::string> repair_for_loading(std::string_view input);

// True when the first "%PDF-" is preceded by other bytes.
bool header_is_offset(std::string_view input);

// The steps, in the order repair_for_loading applies them.

// Drops the bytes before "%PDF-", turns a letter major version into 1 ("%PDF-A.4" reads as
// 1.4) and ends a header line padded with spaces or tabs right after the version.
bool repair_header_syntax(std::string& data);
// Lowers classic cross-reference offsets and the startxref number by the junk length that
// repair_header_syntax removed.
bool repair_offsets_for_header(std::string& data, std::size_t header_offset);
// Points a startxref number that lands on the white-space before "xref" at the keyword itself,
// when the corrected number has as many digits.
bool repair_startxref_whitespace(std::string& data);
// Gives entries of the last cross-reference table that end in a single CR or LF the 20-byte
// form by inserting a space before the end of line.
bool repair_xref_entry_eols(std::string& data);
// Along the chain of classic cross-reference tables: leading white-space before numbers and
// separators other than one space in subsection headers become zeros and a space.
bool repair_xref_syntax(std::string& data);
// Points in-use cross-reference entries at the object headers actually found in the data.
bool repair_xref_offsets(std::string& data);
// Replaces characters inside hexadecimal strings that are neither white-space nor hexadecimal
// digits with the digit 0.
bool repair_hex_strings(std::string& data);

}  // namespace tessik::syntax
