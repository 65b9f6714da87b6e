/*
 * Checks language tags by splitting them at hyphens and testing each subtag for length and
 * permitted characters. The three public functions share one matcher and differ only in the
 * TagGrammar they pass, which decides whether empty text passes and whether subtags after the
 * first may hold digits.
 */
#include <tessik/language.hpp>

#include <cstddef>

namespace tessik::language {
namespace {

struct TagGrammar {
    bool empty_text_is_valid;
    bool later_subtags_may_hold_digits;
};

constexpr TagGrammar rfc1766_grammar{.empty_text_is_valid = true, .later_subtags_may_hold_digits = false};
constexpr TagGrammar pdfa23_grammar{.empty_text_is_valid = true, .later_subtags_may_hold_digits = true};
constexpr TagGrammar pdfua1_grammar{.empty_text_is_valid = false, .later_subtags_may_hold_digits = true};

constexpr std::size_t max_subtag_length = 8;

bool is_ascii_letter(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

bool is_ascii_digit(char character)
{
    return character >= '0' && character <= '9';
}

bool is_valid_subtag(std::string_view subtag, bool digits_allowed)
{
    if (subtag.empty() || subtag.size() > max_subtag_length) {
        return false;
    }
    for (const char character : subtag) {
        if (!is_ascii_letter(character) && !(digits_allowed && is_ascii_digit(character))) {
            return false;
        }
    }
    return true;
}

// Tests the hyphen-separated subtags from first to last. Any byte outside ASCII fails the
// character tests, so a tag holding a non-ASCII character is invalid.
bool matches(std::string_view text, TagGrammar grammar)
{
    // Must come before the loop, which would reject empty text as an empty subtag under every
    // grammar.
    if (text.empty()) {
        return grammar.empty_text_is_valid;
    }
    bool first = true;
    while (true) {
        const std::size_t hyphen = text.find('-');
        // Without a hyphen, find gives npos and substr takes all the remaining text as the last
        // subtag.
        const std::string_view subtag = text.substr(0, hyphen);
        // The first subtag is letters only under every grammar: "en-1" passes where later digits
        // are allowed, "e1-US" never does.
        if (!is_valid_subtag(subtag, !first && grammar.later_subtags_may_hold_digits)) {
            return false;
        }
        if (hyphen == std::string_view::npos) {
            return true;
        }
        // After a trailing hyphen, as in "en-", the text left is empty, and the next pass rejects
        // it as an empty subtag.
        text.remove_prefix(hyphen + 1);
        first = false;
    }
}

}  // namespace

bool is_language_tag(std::string_view text)
{
    return matches(text, rfc1766_grammar);
}

bool is_language_tag_pdfa23(std::string_view text)
{
    return matches(text, pdfa23_grammar);
}

bool is_language_tag_pdfua1(std::string_view text)
{
    return matches(text, pdfua1_grammar);
}

}  // namespace tessik::language
