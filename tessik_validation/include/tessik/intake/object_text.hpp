#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

// PDF data turned into text: the one-line form of any object (Info values that are not
// strings), the decoding of PDF text strings, and bytes read one character per byte. None of
// them fails; every text they give is valid UTF-8.
namespace tessik::model {

// The one-line text form of a loaded object. Arrays show their elements' forms; dictionaries
// and streams show only their size.
std::string corvane_object_string(const pdf::Object& object);

// A PDF text string as text: UTF-16BE after FE FF, UTF-8 after EF BB BF, else PDFDocEncoding.
// Undecodable units become U+FFFD.
std::string decode_corvane_pdf_string(std::string_view bytes);

// A string object of the loaded document decoded as decode_corvane_pdf_string does, once per
// validation however many entries name it (the ledger's memo). `string` must be a string.
std::shared_ptr<const std::string> decoded_text_string(const pdf::Object& string, work_ledger::WorkLedger& work);

// The code point a byte stands for in PDFDocEncoding; the codes the published table leaves
// open map to themselves (0x00-0x17, 0xAD) or to U+FFFD (0x7F, 0x9F).
char32_t corvane_pdfdoc_codepoint(unsigned char byte);

// Bytes as Latin-1 text: each byte becomes the character with the same code point.
std::string signature(std::string_view bytes);

}  // namespace tessik::model
