#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/utf8.hpp>

#include <fmt/format.h>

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

// Document text as a finding or a context text shows it: at most
// fixed_ceilings::quoted_document_text bytes of it (a name, a string, a list), so that what a
// finding copies does not grow with the input. Only the functions below make one, so a builder
// that takes an Excerpt cannot be handed a document text whole.
class Excerpt {
public:
    const std::string& text() const& { return text_; }
    std::string text() && { return std::move(text_); }
    friend bool operator==(const Excerpt& excerpt, std::string_view text) { return excerpt.text_ == text; }

private:
    explicit Excerpt(std::string text) : text_(std::move(text)) {}

    friend Excerpt excerpt(std::string_view text);
    friend Excerpt quoted_excerpt(std::string_view text, QuotedEscapes escapes);
    friend Excerpt name_excerpt(std::string_view name);
    friend Excerpt list_form(std::span<const std::string> items);
    friend class ExcerptBuilder;

    std::string text_;
};

// A longer text is cut at a character boundary and followed by the cut mark, which says how long
// the whole text was: "Title..." becomes "Tit" + cut_mark(9).
Excerpt excerpt(std::string_view text);
// The quoted form of the excerpt, the cut mark after the closing quote.
Excerpt quoted_excerpt(std::string_view text, QuotedEscapes escapes = QuotedEscapes::NonPrintable);
// A name's bytes read as UTF-8 with replacement, cut as excerpt() cuts; the cut mark counts the
// name's bytes. Only the start of a long name is read.
Excerpt name_excerpt(std::string_view name);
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
    Excerpt finish() &&;

private:
    void keep(std::string_view bytes);

    std::string_view separator_;
    std::string kept_;
    std::size_t whole_bytes_ = 0;
    std::size_t pieces_ = 0;
};

// "[" + the quoted excerpts separated by ", " + "]"; once the text passes the excerpt ceiling,
// the items left are not written and a cut mark says how many the list held.
Excerpt list_form(std::span<const std::string> items);

// None, or Some(...) around the quoted excerpt.
std::string optional_form(const std::optional<std::string>& text);

// None, or Some(...) around the list form.
std::string optional_list_form(const std::optional<std::vector<std::string>>& items);

}  // namespace tessik::report_text

template <>
struct fmt::formatter<tessik::report_text::Excerpt> : fmt::formatter<std::string_view> {
    auto format(const tessik::report_text::Excerpt& excerpt, fmt::format_context& context) const
    {
        return fmt::formatter<std::string_view>::format(excerpt.text(), context);
    }
};
