#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tessik/fonts/glyph_id.hpp>

// Reader of embedded TrueType (sfnt) font programs: the table directory, the few tables the
// glyph checks need (head, hhea, hmtx, maxp, loca, cmap) and character-to-glyph lookups in cmap
// subtables. It is tolerant by design: a program whose other tables are damaged still answers,
// damaged data gives absent values, and no read goes outside the program bytes.
namespace tessik::font_embedding {

using SfntBytes = std::span<const std::uint8_t>;

// A single sfnt font whose version tag is known and whose whole table directory lies within the
// bytes. It borrows the bytes.
class SfntFont {
public:
    static std::optional<SfntFont> open(SfntBytes bytes);

    // The first table of the directory with this four-letter tag, when it lies within the data.
    std::optional<SfntBytes> table(std::string_view tag) const;

private:
    SfntBytes bytes_;
    std::size_t table_count_ = 0;
};

// The cmap table: a header of version and record count, then 8-byte encoding records.
struct CmapTable {
    struct Record {
        std::uint16_t platform_id = 0;
        std::uint16_t encoding_id = 0;
        std::uint32_t subtable_offset = 0;
    };

    SfntBytes bytes;
    std::uint16_t record_count = 0;

    // A cmap table of at least 4 bytes whose record array fits, or nothing.
    static std::optional<CmapTable> read(SfntBytes cmap);
    Record record(std::size_t index) const;  // index below record_count
};

// A subtable of a known format, its bytes bounded by its declared length and by the data.
struct CmapSubtable {
    std::uint16_t format = 0;
    SfntBytes bytes;

    static std::optional<CmapSubtable> parse(SfntBytes cmap, std::size_t offset);
};

// The glyph of `code` in one subtable; glyph 0 counts as no glyph. `cmap` and `offset` locate the
// subtable within the cmap table, which the high-byte mapping format reads directly.
std::optional<GlyphId> cmap_glyph_index(const CmapSubtable& subtable, SfntBytes cmap, std::size_t offset,
                                        std::uint32_t code);

// A run of codes that one subtable answers first, with that subtable's mapping for the run
// worked out (see RawTrueType::code_runs). `origin`, `value` and `position` mean what the
// mapping says.
struct CmapCodeRun {
    enum class Mapping : std::uint8_t {
        Delta,        // (code + value) mod 65536
        Consecutive,  // value + (code - origin)
        Constant,     // value
        Words,        // the 16-bit entry of the code in the array at `position` (which starts at
                      // code `origin`), plus value mod 65536; an entry of 0 maps nothing
        Bytes,        // the 8-bit entry of the code in the array at `position`, from `origin`
        Search,       // the subtable's own lookup, for data its runs cannot describe
    };
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t origin = 0;
    std::uint32_t value = 0;
    std::size_t position = 0;   // within the subtable bytes
    std::uint16_t subtable = 0;  // index into RawTrueType::unicode_subtables
    Mapping mapping = Mapping::Search;
};

struct RawTrueType {
    // A subtable that character lookups use, read once with the program.
    struct UnicodeSubtable {
        CmapSubtable subtable;
        std::size_t offset = 0;  // within the cmap table
    };

    std::optional<CmapTable> cmap;
    // The readable subtables of the Unicode, Macintosh and non-symbol Windows records, in table
    // order: what glyph_index walks.
    std::vector<UnicodeSubtable> unicode_subtables;
    // Which subtable a character lookup would answer from, resolved once with the program:
    // sorted, disjoint runs of codes, each naming the first subtable (in table order) whose data
    // can map the run. A code outside every run has no glyph in any subtable, so a missing
    // character costs one search instead of one per subtable; when a run's mapping gives no
    // glyph, the subtables after it are asked in turn. Absent when the cmap has too many
    // subtables to resolve cheaply: lookups then walk them all.
    std::optional<std::vector<CmapCodeRun>> code_runs;
    std::optional<SfntBytes> hmtx;
    std::optional<std::size_t> number_of_h_metrics;
    std::optional<std::size_t> glyph_count;
    std::optional<std::uint16_t> units_per_em;

    static std::optional<RawTrueType> parse(SfntBytes bytes);

    // The glyph of a Unicode character through the Unicode, Macintosh and non-symbol Windows
    // subtables, in table order.
    std::optional<GlyphId> glyph_index(char32_t character) const;
    // The glyph of a byte of a symbolic font: a (3,0) subtable is tried at 0xF000 + byte first.
    std::optional<GlyphId> glyph_index_for_symbolic_byte(std::uint8_t byte) const;
    // The advance width in font units; glyphs past the last full metric share its advance.
    std::optional<std::uint16_t> glyph_hor_advance(GlyphId glyph) const;
};

// Which glyphs of a program with glyf outlines hold a description. Subsetters keep the glyph
// count and empty the glyphs they drop (equal loca offsets), so a glyph below the count may hold
// nothing; the components of a composite glyph that holds data count as described too.
class GlyphDescriptions {
public:
    // None when the program lacks a head with a known loca format, a loca of two offsets or more,
    // or a glyf table: then its glyphs cannot be told apart.
    static std::optional<GlyphDescriptions> read(SfntBytes program);

    // The glyph holds a description, or loca has no entry to tell (the glyph count is the
    // caller's to check).
    bool described(GlyphId glyph) const { return glyph >= empty_.size() || !empty_[glyph]; }

private:
    std::vector<bool> empty_;  // per glyph loca covers: no data of its own, no composite uses it
};

// The encoding records of a program's cmap, as the TrueType font rules need them.
struct CmapRecordSummary {
    std::size_t record_count = 0;
    bool has_windows_symbol = false;   // a (3,0) record
    bool has_windows_unicode = false;  // a (3,1) record
};

// For program bytes that open as an sfnt font with a readable cmap table; nothing otherwise.
std::optional<CmapRecordSummary> cmap_record_summary(SfntBytes program);

}  // namespace tessik::font_embedding
