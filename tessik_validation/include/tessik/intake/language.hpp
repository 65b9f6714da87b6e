#pragma once

// Natural-language tags (/Lang entries) as PDF/A and PDF/UA accept them: subtags of one to eight
// ASCII characters joined by hyphens, the first made of letters. No registry is consulted.

#include <optional>
#include <string>
#include <string_view>

#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/findings.hpp>

namespace tessik::language {

using report::RuleFailure;

// PDF/A-1 (RFC 1766): every subtag is letters only; the empty text is valid.
bool is_language_tag(std::string_view text);

// PDF/A-2 and PDF/A-3: subtags after the first may also hold digits; the empty text is valid.
bool is_language_tag_pdfa23(std::string_view text);

// PDF/UA-1: as for PDF/A-2 and PDF/A-3, but the empty text is invalid.
bool is_language_tag_pdfua1(std::string_view text);

using TagGrammar = bool (*)(std::string_view text);

// The /Lang entry of a dictionary as inspect_dictionary_with reads it: the bytes of a string
// reached through references within max_reference_depth, as written (not yet decoded as a PDF
// text string); nothing for a missing, unresolvable or non-string value. The bytes stay where the
// loaded document holds them, so a string met again through another dictionary has the same view.
std::optional<std::string_view> written_lang_string(const pdf::Document& document, const limits::SafetyLimits& limits,
                                                    const pdf::Dictionary& dictionary);

// The finding inspect_dictionary_with gives for a tag its grammar rejects, and its description.
RuleFailure invalid_tag_finding(std::optional<PdfObjectId> object_id, std::string_view context);
std::string invalid_tag_description(std::string_view context);

// Tests the /Lang entry of a dictionary (a document catalog, a structure element, a marked-
// content property list) with one grammar. Only a string, reached through references within
// max_reference_depth, is tested, after decoding as a PDF text string; a missing, unresolvable
// (a cycle or a too-long chain included) or non-string value gives no finding. The finding
// carries `object_id` and reads "<context> /Lang is not an RFC 1766 language identifier".
std::optional<RuleFailure> inspect_dictionary_with(const pdf::Document& document, const limits::SafetyLimits& limits,
                                                   const pdf::Dictionary& dictionary,
                                                   std::optional<PdfObjectId> object_id, std::string_view context,
                                                   TagGrammar grammar);

// inspect_dictionary_with bound to is_language_tag, is_language_tag_pdfa23 and
// is_language_tag_pdfua1. Each profile's rules read the findings of their own grammar, so a
// caller keeps one list per variant it runs.
std::optional<RuleFailure> inspect_dictionary(const pdf::Document& document, const limits::SafetyLimits& limits,
                                              const pdf::Dictionary& dictionary,
                                              std::optional<PdfObjectId> object_id, std::string_view context);
std::optional<RuleFailure> inspect_dictionary_pdfa23(const pdf::Document& document,
                                                     const limits::SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id, std::string_view context);
std::optional<RuleFailure> inspect_dictionary_pdfua1(const pdf::Document& document,
                                                     const limits::SafetyLimits& limits,
                                                     const pdf::Dictionary& dictionary,
                                                     std::optional<PdfObjectId> object_id, std::string_view context);

}  // namespace tessik::language
