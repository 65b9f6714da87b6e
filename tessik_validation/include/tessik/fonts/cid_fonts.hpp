#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <tessik/error.hpp>
#include <tessik/fonts/cid_system_info.hpp>
#include <tessik/fonts/truetype_program.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The CID-to-glyph mapping and the character collection of a CIDFont, and the CIDs its embedded
// program holds.
namespace tessik::font_embedding {

// /CIDToGIDMap of a CIDFontType2.
struct CidToGidMap {
    struct Identity {
        bool operator==(const Identity&) const = default;
    };
    // The decoded stream: two bytes per CID, big-endian glyph ids.
    struct Table {
        std::string bytes;
        bool operator==(const Table&) const = default;
    };
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    std::variant<Identity, Table, Unavailable> value;

    // The glyph id of the CID: the CID itself for Identity; a table entry when both of its
    // bytes are there (0 included); none otherwise.
    std::optional<std::uint16_t> glyph_for(std::uint16_t cid) const;

    bool operator==(const CidToGidMap&) const = default;
};

// The /CIDToGIDMap value as written. A stream is decoded (not cached) and charged to the ledger,
// and may fail with FontDecodeLimit or TotalDecodedStreamLimit; anything but /Identity or a
// stream is Unavailable.
PdfResult<CidToGidMap> resolve_cid_to_gid_map(const pdf::Document& document, const pdf::Object& value,
                                              work_ledger::WorkLedger& work);

// The value resolves to the name Identity or to a stream (which is not decoded).
PdfResult<bool> valid_cid_to_gid_map(const pdf::Document& document, const pdf::Object& value,
                                     const limits::SafetyLimits& limits);

// /CIDSystemInfo of a dictionary (a CIDFont or a CMap stream's): none unless it is a dictionary
// whose /Registry and /Ordering are strings.
PdfResult<std::optional<CidSystemInfo>> cid_system_info(const pdf::Document& document,
                                                        const pdf::Dictionary& dictionary,
                                                        const limits::SafetyLimits& limits);

// What a TrueType program tells about its glyphs.
struct TrueTypeGlyphs {
    std::optional<std::uint32_t> glyph_count;  // absent when the program has no maxp count
    // Which glyphs hold outlines; null when the program cannot tell (every glyph counts).
    std::shared_ptr<const GlyphDescriptions> descriptions = nullptr;

    // The glyph is below the glyph count and, where the program tells, holds a description.
    bool holds(std::uint32_t glyph) const;
};

// The embedded programs of CIDFonts as the font inspection's caches hold them: the caches decide
// when a stream is decoded and counted, and the program readers parse it. `source` is the value
// of the descriptor entry that named the stream (normally a reference), `stream` the stream.
class CidFontPrograms {
public:
    virtual ~CidFontPrograms() = default;

    // The CIDs that the CFF program has glyphs for, as a CIDFontType0 reads it
    // (CachedCffProgram::cids), or none when it cannot be read by CID.
    virtual PdfResult<std::optional<std::set<std::uint16_t>>> cff_cids(const pdf::Object& source,
                                                                       const pdf::Stream& stream) = 0;

    // The TrueType program's glyph facts, or none when the bytes do not read as a TrueType font.
    virtual PdfResult<std::optional<TrueTypeGlyphs>> truetype_glyphs(const pdf::Object& source,
                                                                     const pdf::Stream& stream) = 0;

    // resolve_cid_to_gid_map of a /CIDToGIDMap value of the caches' document, charged to their
    // ledger; a cache may keep the table per object.
    virtual PdfResult<std::shared_ptr<const CidToGidMap>> cid_to_gid_map(const pdf::Object& value) = 0;
};

// The CIDs (0 left out) that a CIDFont's embedded program holds glyphs for, by subtype:
// "CIDFontType0" reads a /FontFile3 of /Subtype /CIDFontType0C, "CIDFontType2" a /FontFile2
// through the font's /CIDToGIDMap, counting only glyphs that hold a description where the
// program's glyf outlines tell (TrueTypeGlyphs::holds). None when there is no such program, it does not parse, or a
// CIDFontType2 has no /CIDToGIDMap or an unusable one. Errors of the caches (decode limits) and
// of resolution pass on.
PdfResult<std::optional<std::set<std::uint16_t>>> cid_font_program_cids(const pdf::Document& document,
                                                                        const pdf::Dictionary& cid_font,
                                                                        std::string_view subtype,
                                                                        const limits::SafetyLimits& limits,
                                                                        CidFontPrograms& programs);

}  // namespace tessik::font_embedding
