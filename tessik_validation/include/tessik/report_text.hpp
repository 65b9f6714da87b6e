#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/utf8.hpp>

// Texts that reach a report: UTF-8 repair and the fixed forms in which texts from the caller
// or the document are shown inside messages.
namespace tessik::report_text {

// Which characters the quoted form writes as \u{...} besides the fixed escapes.
enum class QuotedEscapes : unsigned char {
    NonPrintable,                 // messages: control and other non-printable characters
    NonPrintableOrGraphemeExtend, // Python representations: also combining marks and the like
};

// The text between double quotes; backslash and double quote get a backslash; tab, carriage
// return, line feed and NUL are written \t, \r, \n, \0; the other escaped characters as \u{...}
// with the code point in lower-case hexadecimal. Invalid UTF-8 shows as U+FFFD.
std::string quoted_form(std::string_view text, QuotedEscapes escapes = QuotedEscapes::NonPrintable);

// "[" + the quoted forms separated by ", " + "]".
std::string list_form(std::span<const std::string> items);

// None, or Some(...) around the quoted form.
std::string optional_form(const std::optional<std::string>& text);

// None, or Some(...) around the list form.
std::string optional_list_form(const std::optional<std::vector<std::string>>& items);

}  // namespace tessik::report_text
