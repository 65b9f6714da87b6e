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

// Document text inside a finding or a context text: at most fixed_ceilings::quoted_document_text
// bytes of it, so that what a finding copies does not grow with the input. A longer text is cut
// at a character boundary and followed by the cut mark, which says how long the whole text was:
// "Title..." becomes "Tit" + cut_mark(9).
std::string excerpt(std::string_view text);
// The quoted form of the excerpt, the cut mark after the closing quote.
std::string quoted_excerpt(std::string_view text, QuotedEscapes escapes = QuotedEscapes::NonPrintable);
// " [cut: N bytes in all]", written after a text that was cut.
std::string cut_mark(std::size_t whole_bytes);

// An excerpt of a list of document texts joined by a separator, built piece by piece: it keeps
// the first fixed_ceilings::quoted_document_text bytes of the joined text and only counts the
// rest, so a list of any length costs one pass and a bounded text.
class ExcerptBuilder {
public:
    explicit ExcerptBuilder(std::string_view separator) : separator_(separator) {}
    // Appends the separator (before every piece but the first) and the piece.
    void append(std::string_view piece);
    bool empty() const { return pieces_ == 0; }
    // The text kept, with the cut mark when something was left out.
    std::string finish() &&;

private:
    void keep(std::string_view bytes);

    std::string_view separator_;
    std::string kept_;
    std::size_t whole_bytes_ = 0;
    std::size_t pieces_ = 0;
};

// "[" + the quoted excerpts separated by ", " + "]"; once the text passes the excerpt ceiling,
// the items left are not written and a cut mark says how many the list held.
std::string list_form(std::span<const std::string> items);

// None, or Some(...) around the quoted excerpt.
std::string optional_form(const std::optional<std::string>& text);

// None, or Some(...) around the list form.
std::string optional_list_form(const std::optional<std::vector<std::string>>& items);

}  // namespace tessik::report_text
