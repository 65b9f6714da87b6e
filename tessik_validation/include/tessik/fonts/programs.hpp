#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <tessik/error.hpp>
#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/cid_fonts.hpp>
#include <tessik/fonts/streams.hpp>
#include <tessik/fonts/truetype_program.hpp>
#include <tessik/fonts/type1_program.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

// Embedded font programs as one font inspection sees them: decoded once per indirect object,
// parsed on first use, and judged usable or not.
namespace tessik::font_embedding {

// Program bytes as the binary readers take them.
inline std::span<const std::uint8_t> font_program_bytes(std::string_view bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Whether a descriptor's font file holds a program the font can be drawn with. `key` is the
// descriptor key that named the stream: "FontFile" (Type 1: a "%!PS-AdobeFont" header with
// "eexec", or a PFB with a binary segment), "FontFile2" (an sfnt font), "FontFile3" (CFF for
// /Subtype Type1C and CIDFontType0C, an sfnt font for OpenType). Data that cannot be decoded is
// no program; only the decode cap (FontDecodeLimit) and resolution fail.
PdfResult<bool> valid_font_program(const pdf::Document& document, std::string_view key, const pdf::Stream& stream,
                                   work_ledger::WorkLedger& work);

// Whether TrueType program bytes carry a Microsoft Unicode (3,1) cmap subtable.
bool has_windows_unicode_cmap(std::string_view truetype_program);

// A decoded /FontFile3 program and its CFF reading, each part made on first use and kept: the
// font is opened once, and its lookups and CID widths are taken from that opening.
class CachedCffProgram {
public:
    explicit CachedCffProgram(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

    const std::shared_ptr<const std::string>& bytes() const { return bytes_; }
    // None when the bytes do not open as a CFF font.
    const CffFont* font() const;
    // None when the bytes do not open as a CFF font or the font has no charset.
    const ParsedCffProgram* parsed() const;
    // The names of the program's glyphs, as a Type 1 program's are listed; none without lookups.
    const Type1GlyphNames* glyph_names() const;
    // The widths of a CID-keyed program (no width for any glyph of a program without one).
    const CffCidWidths& cid_widths() const;

    // The program as a CIDFontType0 descendant reads it. A CID-keyed program maps CIDs to glyphs
    // through its charset; a name-keyed one (no ROS operator) takes the CID as its CharStrings
    // index, as ISO 32000-1 9.7.4.2 has it. False when the bytes do not open as a CFF font or a
    // CID-keyed program has no charset; the lookups below then find nothing.
    bool reads_by_cid() const;
    std::optional<GlyphId> glyph_of_cid(std::uint16_t cid) const;
    // Every CID that has a glyph.
    std::set<std::uint16_t> cids() const;
    // The width of a glyph found by CID, in 1/1000 text-space units: read from a CID-keyed
    // program's structures, or evaluated as type1_glyph_width does for a name-keyed one.
    PdfResult<std::optional<double>> cid_glyph_width(GlyphId glyph, work_ledger::WorkLedger& work) const;

    // The advance of a name-keyed glyph in 1/1000 text-space units, as cff_type1_glyph_text_width
    // gives it: evaluated once per glyph and kept, however many fonts share the program. The
    // evaluation takes its operations from the validation's total in `work` as well as from the
    // glyph's own budget. A glyph past its own budget gets no width; one that the spent total
    // stops is not judged at all: the validation ends with the total's ReferenceDepth error.
    PdfResult<std::optional<double>> type1_glyph_width(GlyphId glyph, work_ledger::WorkLedger& work) const;

private:
    std::shared_ptr<const std::string> bytes_;
    mutable std::optional<std::optional<CffFont>> font_;
    mutable std::optional<std::optional<ParsedCffProgram>> parsed_;
    mutable std::optional<std::optional<Type1GlyphNames>> glyph_names_;
    mutable std::optional<CffCidWidths> cid_widths_;
    mutable std::unordered_map<GlyphId, std::optional<double>> type1_glyph_widths_;  // the glyphs asked for
};

// A decoded /FontFile2 (or OpenType) program and its table reading, made on first use.
class CachedTrueTypeProgram {
public:
    explicit CachedTrueTypeProgram(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

    const std::shared_ptr<const std::string>& bytes() const { return bytes_; }
    // None when the bytes do not open as an sfnt font.
    const RawTrueType* raw() const;
    // Which glyphs hold outlines; null when the program has no glyf outlines to tell.
    std::shared_ptr<const GlyphDescriptions> glyph_descriptions() const;

private:
    std::shared_ptr<const std::string> bytes_;
    mutable std::optional<std::optional<RawTrueType>> raw_;
    mutable std::optional<std::shared_ptr<const GlyphDescriptions>> glyph_descriptions_;
};

// The program caches of one font inspection. Every record is kept per indirect object (a direct
// stream gets a fresh, uncounted record each time) and shared by every font that names it.
class FontPrograms final : public CidFontPrograms {
public:
    // Kept streams are charged to `work`, the validation's ledger.
    FontPrograms(const pdf::Document& document, work_ledger::WorkLedger& work);

    PdfResult<std::shared_ptr<const std::string>> cached_font_stream(const pdf::Object& source,
                                                                     const pdf::Stream& stream);
    PdfResult<std::shared_ptr<const CachedType1Program>> cached_type1_program(const pdf::Object& source,
                                                                              const pdf::Stream& stream);
    // The Type 1 program of the font's descriptor /FontFile, when there is one.
    PdfResult<std::optional<std::shared_ptr<const CachedType1Program>>> cached_embedded_type1_program(
        const pdf::Dictionary& font);
    PdfResult<std::shared_ptr<const CachedCffProgram>> cached_cff_program(const pdf::Object& source,
                                                                          const pdf::Stream& stream);
    PdfResult<std::shared_ptr<const CachedTrueTypeProgram>> cached_truetype_program(const pdf::Object& source,
                                                                                    const pdf::Stream& stream);

    // valid_font_program, its verdict kept per (indirect object, key), so a program shared by many
    // fonts is tested once (at every use when the validation does repeated work again). The test decodes on its own terms (no raw fallback) and charges what
    // it decodes to the ledger; bytes it decoded are held for cached_font_stream, which serves
    // them without decoding again, and a CFF program it opened is handed to cached_cff_program.
    PdfResult<bool> valid_font_program(std::string_view key, const pdf::Object& source, const pdf::Stream& stream);

    // The cmap records of a TrueType program, kept per object. Read as the TrueType font rules
    // read it (raw data when the filters fail), from bytes already decoded when there are some,
    // else decoded afresh (and charged); the bytes are not kept.
    PdfResult<std::optional<CmapRecordSummary>> truetype_cmap_summary(const pdf::Object& source,
                                                                      const pdf::Stream& stream);

    // A /CIDToGIDMap value read once per indirect object, its table charged to the ledger.
    PdfResult<std::shared_ptr<const CidToGidMap>> cid_to_gid_map(const pdf::Object& value) override;

    PdfResult<std::optional<std::set<std::uint16_t>>> cff_cids(const pdf::Object& source,
                                                               const pdf::Stream& stream) override;
    PdfResult<std::optional<TrueTypeGlyphs>> truetype_glyphs(const pdf::Object& source,
                                                             const pdf::Stream& stream) override;

private:
    // The record of a program, kept per object; `prepared` is taken when it holds the bytes served.
    template <typename Record>
    PdfResult<std::shared_ptr<const Record>> cached_program(std::map<pdf::ObjectId, std::shared_ptr<const Record>>& cache,
                                                           const pdf::Object& source, const pdf::Stream& stream,
                                                           std::shared_ptr<const Record> prepared = nullptr);

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    DecodedFontStreams streams_;
    std::map<pdf::ObjectId, std::shared_ptr<const CachedType1Program>> type1_programs_;
    std::map<pdf::ObjectId, std::shared_ptr<const CachedCffProgram>> cff_programs_;
    std::map<pdf::ObjectId, std::shared_ptr<const CachedTrueTypeProgram>> truetype_programs_;
    std::map<std::pair<pdf::ObjectId, std::string>, bool, std::less<>> program_verdicts_;
    // CFF records the validity test opened, by object, until the program's record is asked for;
    // each reads bytes the stream cache holds.
    std::map<pdf::ObjectId, std::shared_ptr<const CachedCffProgram>> tested_cff_programs_;
    std::map<pdf::ObjectId, std::optional<CmapRecordSummary>> cmap_summaries_;
    std::map<pdf::ObjectId, std::shared_ptr<const CidToGidMap>> cid_to_gid_maps_;
    std::string decode_buffer_;  // a program read and not kept, its memory reused by the next decode
};

}  // namespace tessik::font_embedding
