#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>

// The reader of ToUnicode CMaps: which Unicode text each character code of a font stands for.
// Only the bfchar and bfrange blocks are read, in any order and mixed with other blocks.
//
// A bfrange maps up to 65,536 codes with one entry, and its destination may be as long as the
// stream allows, so the map keeps every entry as written (first code, span, first value) and
// never expands it: a lookup finds the entry that covers the code and adds the offset to the
// value, and the checks of all mapped values run per entry on the arithmetic of that addition.
// Where entries overlap, the later entry in the stream wins, as if each had been written out
// code by code into one map.
namespace tessik::font_embedding {

class UnicodeCmap {
public:
    // The map of ToUnicode CMap bytes; none when the CMap maps nothing or is malformed: a count
    // whose entries run past the end, a code or value that is not a hexadecimal string, a
    // bfrange whose ends differ in length, run backwards or span more than 65,536 codes, or a
    // mapped value that is not valid UTF-16 big-endian text. A bfrange's destination is one
    // value that counts up, or an array of values, one per code from the first ("<00> <02>
    // [<0041> <0066 0066> <0043>]"); an array that does not close is malformed.
    // Fails with UnicodeCmapMappingLimit when the mappings counted (a bfchar one, a bfrange its
    // span, an array destination one per value that maps a code, repeats included) pass
    // max_unicode_cmap_mappings.
    static PdfResult<std::optional<UnicodeCmap>> parse(std::string_view bytes, const limits::SafetyLimits& limits);

    // The code maps to valid UTF-16 big-endian text. Codes are compared as byte strings: the
    // one-byte code 41 and the two-byte code 0041 differ.
    bool maps_usable(std::string_view code) const;
    // The code maps to text that decodes without an unpaired surrogate (a trailing odd byte is
    // ignored) and holds a private-use character.
    bool maps_pua(std::string_view code) const;
    // Some mapped value holds the unit U+0000, U+FEFF or U+FFFE.
    bool has_reserved_values() const { return has_reserved_values_; }

    // The value bytes the code maps to, written out.
    std::optional<std::string> value(std::string_view code) const;
    // The mappings counted against the limit, repeats included.
    std::size_t mapping_count() const { return mapping_count_; }
    // The bfchar and bfrange entries kept.
    std::size_t entry_count() const { return entries_.size(); }

    // The stored form, as the reader builds it.
    // What a value's leading units (all but the last whole unit) say, once for the value as
    // written and once with a carry added into them by a large offset.
    struct Head {
        std::uint16_t pending_high = 0;  // an unpaired high surrogate ends them (0: none)
        std::uint8_t odd_byte = 0;       // odd-length values: the byte before the last two
        bool broken = false;             // an unpaired surrogate stands among them
        bool private_use = false;        // they hold a private-use character
        bool reserved = false;           // they hold U+0000, U+FEFF or U+FFFE at an even offset
    };

    // One bfchar or bfrange entry: its value, the last two value bytes and both heads.
    struct Entry {
        std::size_t value_at = 0;  // in the value pool
        std::size_t value_length = 0;
        std::uint16_t tail = 0;
        std::array<Head, 2> heads{};
    };

    // A run of codes that one entry wins: the numbers of their last eight bytes.
    struct Segment {
        std::uint64_t first;
        std::uint64_t last;
        std::size_t entry;
        std::uint32_t offset;  // of `first` from the entry's first code
    };

    // Codes of one length that share every byte before the last eight: the segments in
    // ascending order, and for large groups a directory over the leading bits of the first
    // codes, so that a lookup searches a few segments instead of all of them.
    class CodeGroup {
    public:
        explicit CodeGroup(std::vector<Segment> segments);
        // The segment that holds the code number; nullptr when none does.
        const Segment* find(std::uint64_t value) const;
        std::span<const Segment> segments() const { return segments_; }

    private:
        std::vector<Segment> segments_;
        std::vector<std::uint64_t> firsts_;  // the segments' first codes, searched apart for locality
        std::vector<std::uint32_t> directory_;  // bucket k: the first segment at or past k << shift_
        unsigned shift_ = 0;
    };

private:
    struct Found {
        const Entry* entry;
        std::uint32_t offset;
    };
    std::optional<Found> find(std::string_view code) const;

    friend class UnicodeCmapBuilder;

    std::vector<Entry> entries_;
    std::string values_;  // every entry's value bytes, one after another
    // By (code length, the code bytes before the last eight).
    std::map<std::pair<std::size_t, std::string>, CodeGroup> groups_;
    std::size_t mapping_count_ = 0;
    bool has_reserved_values_ = false;
};

// Raises the running count of mappings by `additional` (saturating); past
// max_unicode_cmap_mappings fails with UnicodeCmapMappingLimit, carrying the new count.
PdfResult<void> add_unicode_cmap_mappings(std::size_t& total, std::size_t additional,
                                          const limits::SafetyLimits& limits);

// Big-endian numbers of code and value bytes: the value of the last eight bytes (or fewer), and
// `length` bytes holding a value (bytes before the last eight are zero).
std::uint64_t bytes_value(std::string_view bytes);
std::string value_bytes(std::uint64_t value, std::size_t length);

}  // namespace tessik::font_embedding
