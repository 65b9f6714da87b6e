#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/fonts/encodings.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

// How a simple font (Type 1, TrueType, Type 3) maps its bytes to glyph names, and the checks on
// the glyph names and Unicode values it uses.
namespace tessik::font_embedding {

using font_encodings::PredefinedEncoding;

// /Differences entries by code. Names are text (invalid UTF-8 replaced); a later entry for a
// code replaces an earlier one.
using EncodingDifferences = std::map<std::uint8_t, std::string>;

// The one empty map of /Differences, shared.
std::shared_ptr<const EncodingDifferences> no_differences();

// The effective encoding of one simple font: /Differences over an optional base encoding. No
// entries and no base is the encoding of a font without a usable /Encoding.
struct SimpleFontEncoding {
    // Never null. The map is shared by every font whose encoding names the same /Differences
    // array, so that a font use costs no copy of it.
    std::shared_ptr<const EncodingDifferences> shared_differences = no_differences();
    std::optional<PredefinedEncoding> base;

    const EncodingDifferences& differences() const { return *shared_differences; }

    // The /Differences name of the code (even an empty one), else the base encoding's name.
    std::optional<std::string_view> glyph_name(std::uint8_t code) const;

    bool operator==(const SimpleFontEncoding& other) const
    {
        return differences() == other.differences() && base == other.base;
    }
};

// A font's /Encoding resolved, in the two forms a simple font may write it: a name or an encoding
// dictionary. Nothing (std::monostate) when it is missing, leads nowhere or is of another kind.
using EncodingEntry = std::variant<std::monostate, std::string_view, pdf::Dictionary>;

PdfResult<EncodingEntry> font_encoding_entry(const pdf::Document& document, const pdf::Dictionary& font,
                                             const limits::SafetyLimits& limits);

// The font's /Encoding as a base (MacRoman, MacExpert or WinAnsi by name) and /Differences. A
// malformed or unknown encoding degrades to no base and no entries; only object resolution fails.
PdfResult<SimpleFontEncoding> simple_font_encoding(const pdf::Document& document, const pdf::Dictionary& font,
                                                   work_ledger::WorkLedger& work);

// The /Differences of an encoding dictionary walked in order: an integer sets the current code,
// a name takes the current code (when it is 0 to 255) and moves it on by one; a name before any
// integer and every other element are passed over. Not an array: no entries. The map of one
// array is made once per validation (the ledger's memo), however many fonts share the array.
PdfResult<std::shared_ptr<const EncodingDifferences>> encoding_differences(const pdf::Document& document,
                                                                           const pdf::Dictionary& encoding,
                                                                           work_ledger::WorkLedger& work);

// The distinct glyph names that the shown bytes select through a Type 3 font's encoding, sorted
// byte by byte; bytes without a name are left out. The content walk executes the /CharProcs of
// these names.
PdfResult<std::vector<std::string>> type3_glyph_names(const pdf::Document& document, const pdf::Dictionary& font,
                                                      std::string_view shown_bytes, work_ledger::WorkLedger& work);
// The same with the font's encoding already read, for callers that show much text in one font.
std::vector<std::string> type3_glyph_names(const SimpleFontEncoding& encoding, std::string_view shown_bytes);

// Whether a font's /FontFile2 program reads as a font with a cmap table that has a Microsoft
// Unicode (platform 3, encoding 1) subtable. The font inspection answers it once per program
// object; the Differences test below only asks. Decoding the program can fail with
// FontDecodeLimit.
using UnicodeCmapTest = std::function<PdfResult<bool>(const DescriptorStream& program)>;

// What the TrueType rules need to know of a TrueType font's /Encoding.
struct TrueTypeEncoding {
    // The /Encoding name, or the /BaseEncoding name of an encoding dictionary; borrowed from the
    // document.
    std::optional<std::string_view> name;
    bool has_differences = false;         // the encoding dictionary holds a non-null /Differences
    bool differences_compliant = true;    // see differences_are_unicode_compliant

    bool operator==(const TrueTypeEncoding&) const = default;
};

PdfResult<TrueTypeEncoding> truetype_encoding(const pdf::Document& document, const pdf::Dictionary& font,
                                              const limits::SafetyLimits& limits,
                                              const UnicodeCmapTest& has_unicode_cmap);

// True when the encoding dictionary has no /Differences (or a null one), or when its /Differences
// is a non-empty array of codes and known glyph names (at least one name) and the font's embedded
// TrueType program, if any, has a Microsoft Unicode cmap subtable.
PdfResult<bool> differences_are_unicode_compliant(const pdf::Document& document, const pdf::Dictionary& font,
                                                  const pdf::Dictionary& encoding,
                                                  const limits::SafetyLimits& limits,
                                                  const UnicodeCmapTest& has_unicode_cmap);

// A name of one of the four standard encodings, of the Symbol glyph-name list, or ".notdef";
// compared byte by byte. Narrower than the Adobe Glyph List (font_encodings::in_adobe_glyph_list).
bool is_known_glyph_name(std::string_view name);

// One of the 123 Symbol font glyph names that count as known (case-sensitive).
bool is_symbol_glyph_name(std::string_view name);

// Non-empty UTF-16 big-endian text of even length without an unpaired surrogate.
bool valid_unicode_bytes(std::string_view bytes);

}  // namespace tessik::font_embedding
