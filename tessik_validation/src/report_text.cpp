/*
 * Turns text taken from a document into bounded, readable pieces for reports. The excerpt
 * functions and the builder share one ceiling on the document bytes they keep, back off to a
 * character boundary where they cut, and append a mark with the whole size. Quoting works one
 * decoded character at a time and escapes what would not show. The list and optional forms are
 * built on the quoted excerpts, so their items are already cut and escaped when they are joined.
 */
#include <tessik/report_text.hpp>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/utf8.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tessik::report_text {
namespace {

// Non-printable: controls, format characters, surrogates, private use, unassigned code
// points, and separators other than the ordinary space.
bool is_printable(char32_t code_point)
{
    // The ordinary space is itself a U_SPACE_SEPARATOR, so it must be let through before the
    // switch refuses that category.
    if (code_point == U' ') {
        return true;
    }
    switch (u_charType(static_cast<UChar32>(code_point))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    default:
        return true;
    }
}

bool needs_code_point_escape(char32_t code_point, QuotedEscapes escapes)
{
    if (!is_printable(code_point)) {
        return true;
    }
    // A combining mark such as U+0301 counts as printable by its category, yet it would attach to
    // the character or quote before it; only this mode escapes it.
    return escapes == QuotedEscapes::NonPrintableOrGraphemeExtend &&
           u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_GRAPHEME_EXTEND);
}

void append_code_point_escape(std::string& out, char32_t code_point)
{
    char digits[8];
    const auto result = std::to_chars(std::begin(digits), std::end(digits),
                                      static_cast<std::uint32_t>(code_point), 16);
    out += "\\u{";
    out.append(digits, result.ptr);
    out += '}';
}

// The length of the longest start of `text` that holds at most `bytes` bytes and does not end
// inside a UTF-8 sequence (continuation bytes of a sequence cut by the limit are left out).
std::size_t character_boundary(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes) {
        return text.size();
    }
    std::size_t end = bytes;
    const auto is_continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    // text[end] is the first byte left out; while it is a continuation byte, the cut lies inside a
    // sequence. For the bytes 61 C3 A9 and a limit of 2, A9 moves the end back to 1, dropping C3
    // too. Three steps suffice, as a UTF-8 sequence has at most three continuation bytes.
    for (std::size_t back = 0; back < 3 && end > 0 && is_continuation(text[end]); ++back) {
        --end;
    }
    return end;
}

}  // namespace

std::string cut_mark(std::size_t whole_bytes)
{
    return fmt::format(" [cut: {} bytes in all]", whole_bytes);
}

Excerpt excerpt(std::string_view text)
{
    const std::size_t kept = character_boundary(text, fixed_ceilings::quoted_document_text);
    std::string out(text.substr(0, kept));
    if (kept < text.size()) {
        out += cut_mark(text.size());
    }
    return Excerpt(std::move(out));
}

Excerpt quoted_excerpt(std::string_view text, QuotedEscapes escapes)
{
    const std::size_t kept = character_boundary(text, fixed_ceilings::quoted_document_text);
    // The ceiling counts source bytes, so escapes can make the quoted form longer than it. Cutting
    // first also keeps an escape from being split and leaves the mark outside the closing quote.
    std::string out = quoted_form(text.substr(0, kept), escapes);
    if (kept < text.size()) {
        out += cut_mark(text.size());
    }
    return Excerpt(std::move(out));
}

Excerpt name_excerpt(std::string_view name)
{
    // Read with replacement, every byte gives at least one byte of text, so the bytes past the
    // ceiling (and a sequence the ceiling cuts) never reach the excerpt.
    constexpr std::size_t read = fixed_ceilings::quoted_document_text + 4;
    std::string text = utf8::decode_lossy(name.substr(0, read));
    // Both sizes matter: replacement can lengthen the text, an invalid byte becoming the three
    // bytes of U+FFFD, so a name within the ceiling may still need a cut.
    if (name.size() <= fixed_ceilings::quoted_document_text && text.size() <= fixed_ceilings::quoted_document_text) {
        return Excerpt(std::move(text));
    }
    text.resize(character_boundary(text, fixed_ceilings::quoted_document_text));
    return Excerpt(std::move(text) + cut_mark(name.size()));
}

void ExcerptBuilder::keep(std::string_view bytes)
{
    // One byte beyond the ceiling is kept, so that finish() sees whether the cut falls inside a
    // character.
    whole_bytes_ += bytes.size();
    // kept_ never grows past the ceiling plus one, so this cannot wrap below zero. Once it is
    // full, room is 0 and only whole_bytes_ goes on counting.
    const std::size_t room = fixed_ceilings::quoted_document_text + 1 - kept_.size();
    kept_.append(bytes.substr(0, std::min(room, bytes.size())));
}

void ExcerptBuilder::append(std::string_view piece)
{
    // Pieces are counted instead of testing kept_ for emptiness, so an empty first piece is still
    // followed by a separator.
    if (pieces_++ > 0) {
        keep(separator_);
    }
    keep(piece);
}

Excerpt ExcerptBuilder::finish() &&
{
    if (whole_bytes_ <= fixed_ceilings::quoted_document_text) {
        return Excerpt(std::move(kept_));
    }
    kept_.resize(character_boundary(kept_, fixed_ceilings::quoted_document_text));
    return Excerpt(std::move(kept_) + cut_mark(whole_bytes_));
}

std::string quoted_form(std::string_view text, QuotedEscapes escapes)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t position = 0;
    while (position < text.size()) {
        const utf8::Step step = utf8::decode_step(text, position);
        position += step.length;
        // Bytes that do not decode are shown as the replacement character, which is printable and
        // so is written as itself.
        const char32_t code_point = step.code_point.value_or(utf8::replacement_character);
        switch (code_point) {
        case U'\\': out += "\\\\"; continue;
        case U'"': out += "\\\""; continue;
        case U'\t': out += "\\t"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\0': out += "\\0"; continue;
        default: break;
        }
        if (needs_code_point_escape(code_point, escapes)) {
            append_code_point_escape(out, code_point);
        } else {
            utf8::append(out, code_point);
        }
    }
    out += '"';
    return out;
}

Excerpt list_form(std::span<const std::string> items)
{
    std::string out = "[";
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) {
            out += ", ";
        }
        // Tested before an item is added, so the list may pass the ceiling by one item but never
        // cuts an item short here. The count covers all items, shown or not.
        if (out.size() > fixed_ceilings::quoted_document_text) {
            out += fmt::format("... [cut: {} items in all]", items.size());
            break;
        }
        out += quoted_excerpt(items[index]).text();
    }
    out += ']';
    return Excerpt(std::move(out));
}

std::string optional_form(const std::optional<std::string>& text)
{
    // An absent text gives None and an empty one Some(""), so the two stay distinct in a report.
    return text ? "Some(" + quoted_excerpt(*text).text() + ")" : "None";
}

std::string optional_list_form(const std::optional<std::vector<std::string>>& items)
{
    return items ? "Some(" + list_form(*items).text() + ")" : "None";
}

}  // namespace tessik::report_text
