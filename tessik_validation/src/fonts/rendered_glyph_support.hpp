#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/content/content_summary_storage.hpp>
#include <tessik/error.hpp>
#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/scanner.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// What the rendered-glyph checks share: the finding texts every check uses, the width
// comparison, and the reads of a font dictionary they all make.
namespace tessik::font_embedding::rendered_glyphs {

inline constexpr std::string_view notdef_for_byte = "references the .notdef glyph for a rendered byte";
inline constexpr std::string_view notdef_for_cid = "references the .notdef glyph for a rendered CID";

// Widths in the program and in the font dictionary disagree by more than one unit.
inline bool widths_differ(double program, double dictionary)
{
    return std::abs(program - dictionary) > 1.0;
}

// The font descriptor's program entry `key` (FontFile2 or FontFile3), when the font has a
// descriptor and the entry resolves to a stream; with `subtype`, only a stream whose /Subtype is
// that name.
PdfResult<std::optional<DescriptorStream>> font_program_stream(const pdf::Document& document,
                                                               const pdf::Dictionary& font, std::string_view key,
                                                               const limits::SafetyLimits& limits,
                                                               std::optional<std::string_view> subtype = std::nullopt);

// How a simple font's bytes become glyph names and widths: its encoding, /FirstChar and /Widths.
class SimpleFontCodes {
public:
    static PdfResult<SimpleFontCodes> read(const pdf::Document& document, const pdf::Dictionary& font,
                                           work_ledger::WorkLedger& work);

    const SimpleFontEncoding& encoding() const { return encoding_; }
    bool has_first_char() const { return first_char_.has_value(); }
    // /Widths[byte - /FirstChar] as a number; none without /FirstChar or /Widths, for a byte
    // below /FirstChar or past the array, and for an element that is not a number.
    PdfResult<std::optional<double>> width(const pdf::Document& document, const limits::SafetyLimits& limits,
                                           std::uint8_t byte) const;

private:
    SimpleFontEncoding encoding_;
    std::optional<std::int64_t> first_char_;
    std::optional<pdf::Array> widths_;
};

}  // namespace tessik::font_embedding::rendered_glyphs
