#pragma once

// Natural-language tags (/Lang entries) as PDF/A and PDF/UA accept them: subtags of one to eight
// ASCII characters joined by hyphens, the first made of letters. No registry is consulted.

#include <string_view>

namespace tessik::language {

// PDF/A-1 (RFC 1766): every subtag is letters only; the empty text is valid.
bool is_language_tag(std::string_view text);

// PDF/A-2 and PDF/A-3: subtags after the first may also hold digits; the empty text is valid.
bool is_language_tag_pdfa23(std::string_view text);

// PDF/UA-1: as for PDF/A-2 and PDF/A-3, but the empty text is invalid.
bool is_language_tag_pdfua1(std::string_view text);

}  // namespace tessik::language
