#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The text that the bytes of a simple font stand for: each byte's glyph name under the font's
// encoding, turned into Unicode. Unlike SimpleFontEncoding, which judges what a font wrote, this
// reads a font the way a viewer does: StandardEncoding is a valid base, and it is the base when a
// font or its encoding dictionary names none.
namespace tessik::font_embedding {

class TextEncoding {
public:
    // A font dictionary holding only /Type /Font and this /Encoding name: StandardEncoding,
    // MacRomanEncoding, MacExpertEncoding or WinAnsiEncoding; none for any other name.
    static std::optional<TextEncoding> named(std::string_view encoding_name);

    explicit TextEncoding(SimpleFontEncoding glyph_names) : glyph_names_(std::move(glyph_names)) {}

    const SimpleFontEncoding& glyph_names() const { return glyph_names_; }

    // One character per byte whose glyph name has a Unicode value; other bytes give nothing.
    std::u32string decode(std::string_view bytes) const;

private:
    SimpleFontEncoding glyph_names_;
};

// The encoding of a simple font dictionary, or none when it has no usable one: an /Encoding
// that is a name other than the four standard ones or that is neither a name nor a dictionary,
// an encoding dictionary whose /BaseEncoding is another name, or a Type 3 font without an
// /Encoding (it has no built-in encoding to fall back on). A null /Encoding counts as none
// written. Only object resolution fails.
PdfResult<std::optional<TextEncoding>> font_text_encoding(const pdf::Document& document,
                                                          const pdf::Dictionary& font,
                                                          work_ledger::WorkLedger& work);

// The character that one byte decodes to, when it decodes to exactly one.
std::optional<char32_t> single_encoded_character(const TextEncoding& encoding, std::uint8_t code);

}  // namespace tessik::font_embedding
