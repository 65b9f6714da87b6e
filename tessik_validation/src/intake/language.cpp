/*
 * Checks /Lang values against three variants of one language tag grammar. The public predicates
 * each run the same subtag matcher with their own rules. The inspect functions read /Lang from a
 * dictionary, decode the string, test it with the chosen predicate and return a finding if it
 * fails. An entry that is missing, cannot be reached or is not a string gives no finding.
 */
#include <tessik/intake/language.hpp>

#include <cstddef>

#include <fmt/format.h>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_text.hpp>

namespace tessik::language {
namespace {

// The two points on which the grammars differ; subtag length, the hyphen separator and the
// letters-only first subtag are common to them.
struct GrammarRules {
    bool empty_text_is_valid;
    bool later_subtags_may_hold_digits;
};

// For example, "en-US" passes all three grammars, while "es-419" fails this one because its second
// subtag holds digits.
constexpr GrammarRules rfc1766_grammar{.empty_text_is_valid = true, .later_subtags_may_hold_digits = false};
constexpr GrammarRules pdfa23_grammar{.empty_text_is_valid = true, .later_subtags_may_hold_digits = true};
// The one grammar that rejects empty text.
constexpr GrammarRules pdfua1_grammar{.empty_text_is_valid = false, .later_subtags_may_hold_digits = true};

constexpr std::size_t max_subtag_length = 8;

// Plain range tests keep the result independent of the C locale, unlike std::isalpha.
bool is_ascii_letter(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

bool is_ascii_digit(char character)
{
    return character >= '0' && character <= '9';
}

// A subtag holds one to eight characters. Rejecting the empty one is what makes a leading,
// trailing or doubled hyphen invalid.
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
bool matches(std::string_view text, GrammarRules grammar)
{
    // Empty text needs its own answer: the loop below would see it as one empty subtag and reject
    // it under every grammar.
    if (text.empty()) {
        return grammar.empty_text_is_valid;
    }
    bool first = true;
    while (true) {
        const std::size_t hyphen = text.find('-');
        // Without a hyphen the position is npos, and substr then takes all the remaining text as
        // the last subtag.
        const std::string_view subtag = text.substr(0, hyphen);
        // The first subtag may hold letters only, whatever the grammar says about later ones.
        if (!is_valid_subtag(subtag, !first && grammar.later_subtags_may_hold_digits)) {
            return false;
        }
        if (hyphen == std::string_view::npos) {
            return true;
        }
        // The hyphen is removed together with the subtag. For "en-" this leaves empty text, so the
        // next round tests an empty subtag and fails.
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

// Returns the string's bytes before text decoding, as a view that owns nothing. An empty string is
// returned as a value, distinct from the absent result.
std::optional<std::string_view> written_lang_string(const pdf::Document& document, const limits::SafetyLimits& limits,
                                                    const pdf::Dictionary& dictionary)
{
    const pdf::Object* written = dictionary.find("Lang");
    if (written == nullptr) {
        return std::nullopt;
    }
    // A value that cannot be reached is not this check's concern: no finding, and no error.
    const auto resolved = object_resolution::resolve_optional(document, *written, limits.max_reference_depth);
    if (!resolved || *resolved == nullptr) {
        return std::nullopt;
    }
    const auto string = (*resolved)->as_string();
    if (!string) {
        return std::nullopt;
    }
    return string->bytes;
}

RuleFailure invalid_tag_finding(std::optional<PdfObjectId> object_id, std::string_view context)
{
    return RuleFailure{object_id, invalid_tag_description(context)};
}

// The wording names RFC 1766 whichever grammar rejected the tag. A context of "Catalog" gives
// "Catalog /Lang is not an RFC 1766 language identifier".
std::string invalid_tag_description(std::string_view context)
{
    return fmt::format("{} /Lang is not an RFC 1766 language identifier", context);
}

// The predicate is given the decoded text, not the raw bytes. Absence is tested first, so the
// optional is not dereferenced when there is no string.
std::optional<RuleFailure> inspect_dictionary_with(const pdf::Document& document, const limits::SafetyLimits& limits,
                                                   const pdf::Dictionary& dictionary,
                                                   std::optional<PdfObjectId> object_id, std::string_view context,
                                                   TagGrammar grammar)
{
    const auto written = written_lang_string(document, limits, dictionary);
    if (!written || grammar(model::decode_corvane_pdf_string(*written))) {
        return std::nullopt;
    }
    return invalid_tag_finding(object_id, context);
}

std::optional<RuleFailure> inspect_dictionary(const pdf::Document& document, const limits::SafetyLimits& limits,
                                              const pdf::Dictionary& dictionary,
                                              std::optional<PdfObjectId> object_id, std::string_view context)
{
    return inspect_dictionary_with(document, limits, dictionary, object_id, context, is_language_tag);
}

std::optional<RuleFailure> inspect_dictionary_pdfa23(const pdf::Document& document,
                                                     const limits::SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id, std::string_view context)
{
    return inspect_dictionary_with(document, limits, dictionary, object_id, context, is_language_tag_pdfa23);
}

std::optional<RuleFailure> inspect_dictionary_pdfua1(const pdf::Document& document,
                                                     const limits::SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id, std::string_view context)
{
    return inspect_dictionary_with(document, limits, dictionary, object_id, context, is_language_tag_pdfua1);
}

}  // namespace tessik::language
