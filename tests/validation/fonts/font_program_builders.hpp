#pragma once

// Small CFF and sfnt font programs written byte by byte for the font reader tests. Offsets in
// DICTs are written in the 5-byte integer form so that a DICT's size does not depend on them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tessik::font_embedding::font_fixtures {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline void put_u16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void put_u32(Bytes& out, std::uint32_t value)
{
    put_u16(out, value >> 16);
    put_u16(out, value & 0xffff);
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---------------------------------------------------------------- CFF

// A DICT integer in the fixed 5-byte form.
inline Bytes dict_int(std::int32_t value)
{
    Bytes out{29};
    put_u32(out, static_cast<std::uint32_t>(value));
    return out;
}

// A DICT operator: one byte, or 12 followed by b for keys 1200 + b.
inline Bytes dict_op(std::uint16_t key)
{
    return key >= 1200 ? Bytes{12, static_cast<std::uint8_t>(key - 1200)} : Bytes{static_cast<std::uint8_t>(key)};
}

inline Bytes dict_entry(const std::vector<std::int32_t>& operands, std::uint16_t key)
{
    Bytes out;
    for (const auto operand : operands) {
        append(out, dict_int(operand));
    }
    append(out, dict_op(key));
    return out;
}

// A charstring integer in its shortest 1-byte form, or the 3-byte form.
inline Bytes cs_int(int value)
{
    if (value >= -107 && value <= 107) {
        return {static_cast<std::uint8_t>(value + 139)};
    }
    Bytes out{28};
    put_u16(out, static_cast<std::uint16_t>(value));
    return out;
}

// A charstring from integers and operator bytes: {"n", value} pushes, {"op", byte} executes.
struct Cs {
    bool is_operator;
    int value;
};
inline Cs n(int value) { return {false, value}; }
inline Cs op(int byte) { return {true, byte}; }

inline Bytes charstring(const std::vector<Cs>& items)
{
    Bytes out;
    for (const auto& item : items) {
        if (item.is_operator) {
            out.push_back(static_cast<std::uint8_t>(item.value));
        } else {
            append(out, cs_int(item.value));
        }
    }
    return out;
}

inline Bytes cff_index(const std::vector<Bytes>& entries, std::uint8_t offset_size = 4)
{
    Bytes out;
    put_u16(out, static_cast<std::uint32_t>(entries.size()));
    if (entries.empty()) {
        return out;
    }
    out.push_back(offset_size);
    std::uint32_t offset = 1;
    const auto put_offset = [&](std::uint32_t value) {
        for (int shift = 8 * (offset_size - 1); shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    put_offset(offset);
    for (const auto& entry : entries) {
        offset += static_cast<std::uint32_t>(entry.size());
        put_offset(offset);
    }
    for (const auto& entry : entries) {
        append(out, entry);
    }
    return out;
}

struct CffPrivate {
    Bytes dict;  // operators other than Subrs
    std::vector<Bytes> local_subrs;
};

struct CffLayout {
    std::vector<std::string> strings;  // SIDs 391 upward
    std::vector<Bytes> charstrings;
    std::vector<Bytes> global_subrs;
    std::optional<std::int32_t> charset_operand;  // a predefined charset (0 to 2) or a bad offset
    std::optional<Bytes> charset;                 // custom charset data, format byte first
    std::optional<std::int32_t> encoding_operand;
    std::optional<Bytes> encoding;  // custom encoding data, format byte first
    bool cid_keyed = false;
    std::optional<Bytes> fd_select;
    CffPrivate top_private;               // name-keyed fonts
    std::vector<CffPrivate> font_dicts;   // CID-keyed fonts: the FDArray
    Bytes extra_top;                      // further Top DICT entries, such as FontMatrix
    std::uint8_t header_size = 4;
};

inline Bytes cff_private_dict(const CffPrivate& layout)
{
    Bytes dict = layout.dict;
    if (!layout.local_subrs.empty()) {
        // The Subrs offset counts from the Private DICT's start; the subroutines follow it.
        const auto size = static_cast<std::int32_t>(dict.size() + 6);
        append(dict, dict_entry({size}, 19));
    }
    return dict;
}

// Header, Name, Top DICT, String and Global Subr INDEXes, then charset, encoding, CharStrings,
// FDSelect, FDArray and the Private DICTs, each followed by its local subroutines.
inline Bytes build_cff(const CffLayout& layout)
{
    const auto top_dict = [&](const std::map<std::uint16_t, std::vector<std::int32_t>>& offsets) {
        Bytes dict;
        if (layout.cid_keyed) {
            append(dict, dict_entry({391, 392, 0}, 1230));
        }
        append(dict, layout.extra_top);
        for (const auto& [key, operands] : offsets) {
            append(dict, dict_entry(operands, key));
        }
        return dict;
    };
    std::vector<CffPrivate> privates = layout.cid_keyed ? layout.font_dicts : std::vector<CffPrivate>{layout.top_private};
    std::vector<Bytes> private_blocks;
    for (const auto& each : privates) {
        Bytes block = cff_private_dict(each);
        if (!each.local_subrs.empty()) {
            append(block, cff_index(each.local_subrs));
        }
        private_blocks.push_back(block);
    }
    // Keys whose operands are filled in the second pass; their sizes are fixed.
    std::map<std::uint16_t, std::vector<std::int32_t>> offsets;
    if (layout.charset_operand || layout.charset) {
        offsets[15] = {0};
    }
    if (layout.encoding_operand || layout.encoding) {
        offsets[16] = {0};
    }
    offsets[17] = {0};
    if (layout.cid_keyed) {
        offsets[1236] = {0};
        if (layout.fd_select) {
            offsets[1237] = {0};
        }
    } else {
        offsets[18] = {0, 0};
    }
    Bytes head(layout.header_size, 0);
    head[0] = 1;
    head[2] = layout.header_size;
    head[3] = 4;
    const Bytes names = cff_index({bytes_of("Test")});
    std::vector<Bytes> string_entries;
    for (const auto& text : layout.strings) {
        string_entries.push_back(bytes_of(text));
    }
    const Bytes strings = cff_index(string_entries);
    const Bytes gsubrs = cff_index(layout.global_subrs);
    const std::size_t top_size = cff_index({top_dict(offsets)}).size();
    std::size_t position = head.size() + names.size() + top_size + strings.size() + gsubrs.size();
    const auto place = [&](std::size_t size) {
        const auto at = static_cast<std::int32_t>(position);
        position += size;
        return at;
    };
    Bytes tail;
    if (layout.charset) {
        offsets[15] = {place(layout.charset->size())};
        append(tail, *layout.charset);
    } else if (layout.charset_operand) {
        offsets[15] = {*layout.charset_operand};
    }
    if (layout.encoding) {
        offsets[16] = {place(layout.encoding->size())};
        append(tail, *layout.encoding);
    } else if (layout.encoding_operand) {
        offsets[16] = {*layout.encoding_operand};
    }
    const Bytes charstrings = cff_index(layout.charstrings);
    offsets[17] = {place(charstrings.size())};
    append(tail, charstrings);
    if (layout.fd_select) {
        offsets[1237] = {place(layout.fd_select->size())};
        append(tail, *layout.fd_select);
    }
    // Font DICTs of fixed size: one Private entry each.
    const std::size_t font_dict_size = dict_entry({0, 0}, 18).size();
    const std::size_t fd_array_size =
        layout.cid_keyed ? cff_index(std::vector<Bytes>(privates.size(), Bytes(font_dict_size))).size() : 0;
    const auto fd_array_at = layout.cid_keyed ? place(fd_array_size) : 0;
    std::vector<Bytes> font_dicts;
    for (std::size_t index = 0; index < privates.size(); ++index) {
        const auto dict_size = static_cast<std::int32_t>(cff_private_dict(privates[index]).size());
        const auto at = place(private_blocks[index].size());
        if (layout.cid_keyed) {
            font_dicts.push_back(dict_entry({dict_size, at}, 18));
        } else {
            offsets[18] = {dict_size, at};
        }
    }
    if (layout.cid_keyed) {
        offsets[1236] = {fd_array_at};
        append(tail, cff_index(font_dicts));
    }
    for (const auto& block : private_blocks) {
        append(tail, block);
    }
    Bytes out = head;
    append(out, names);
    append(out, cff_index({top_dict(offsets)}));
    append(out, strings);
    append(out, gsubrs);
    append(out, tail);
    return out;
}

// ---------------------------------------------------------------- sfnt

inline Bytes build_sfnt(const std::map<std::string, Bytes>& tables, std::uint32_t version = 0x00010000)
{
    Bytes out;
    put_u32(out, version);
    put_u16(out, static_cast<std::uint32_t>(tables.size()));
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, 0);
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    for (const auto& [tag, data] : tables) {
        append(out, bytes_of(tag));
        put_u32(out, 0);
        put_u32(out, offset);
        put_u32(out, static_cast<std::uint32_t>(data.size()));
        offset += static_cast<std::uint32_t>(data.size());
    }
    for (const auto& [tag, data] : tables) {
        append(out, data);
    }
    return out;
}

inline Bytes head_table(std::uint16_t units_per_em, std::int16_t index_to_loc_format = 0)
{
    Bytes out(54, 0);
    out[18] = static_cast<std::uint8_t>(units_per_em >> 8);
    out[19] = static_cast<std::uint8_t>(units_per_em);
    out[50] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(index_to_loc_format) >> 8);
    out[51] = static_cast<std::uint8_t>(index_to_loc_format);
    return out;
}

inline Bytes hhea_table(std::uint16_t number_of_h_metrics)
{
    Bytes out(36, 0);
    out[34] = static_cast<std::uint8_t>(number_of_h_metrics >> 8);
    out[35] = static_cast<std::uint8_t>(number_of_h_metrics);
    return out;
}

inline Bytes maxp_table(std::uint16_t glyphs)
{
    Bytes out;
    put_u32(out, 0x00005000);
    put_u16(out, glyphs);
    return out;
}

// A simple glyph of no contours: the header alone, with an empty instruction list.
inline Bytes simple_glyph() { return Bytes(12, 0); }

// A composite glyph of `components` (byte offsets, no transform), `flags` added to each record.
inline Bytes composite_glyph(const std::vector<std::uint16_t>& components, std::uint16_t flags = 0)
{
    Bytes out;
    put_u16(out, 0xffff);  // numberOfContours -1
    out.resize(10, 0);
    for (std::size_t index = 0; index < components.size(); ++index) {
        const bool more = index + 1 < components.size();
        put_u16(out, static_cast<std::uint16_t>(flags | 0x0002 | (more ? 0x0020 : 0)));
        put_u16(out, components[index]);
        append(out, (flags & 0x0001) != 0 ? Bytes(4, 0) : Bytes(2, 0));
    }
    return out;
}

// glyf and loca tables (in that order) holding `glyphs`, an empty one without data, each padded
// to an even length; loca has short offsets unless `long_offsets`.
inline std::pair<Bytes, Bytes> glyf_and_loca(const std::vector<Bytes>& glyphs, bool long_offsets = false)
{
    Bytes glyf;
    Bytes loca;
    const auto put_offset = [&] {
        if (long_offsets) {
            put_u32(loca, static_cast<std::uint32_t>(glyf.size()));
        } else {
            put_u16(loca, static_cast<std::uint32_t>(glyf.size() / 2));
        }
    };
    for (const Bytes& glyph : glyphs) {
        put_offset();
        append(glyf, glyph);
        glyf.resize(glyf.size() + glyf.size() % 2, 0);
    }
    put_offset();
    return {glyf, loca};
}

// Full metrics (advance, left side bearing) then the bearings of the glyphs that share the last.
inline Bytes hmtx_table(const std::vector<std::uint16_t>& advances, std::size_t extra_bearings = 0)
{
    Bytes out;
    for (const auto advance : advances) {
        put_u16(out, advance);
        put_u16(out, 0);
    }
    out.resize(out.size() + 2 * extra_bearings, 0);
    return out;
}

// A cmap table from (platform, encoding, subtable) records; subtables follow the records.
inline Bytes cmap_table(const std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>>& records)
{
    Bytes out;
    put_u16(out, 0);
    put_u16(out, static_cast<std::uint32_t>(records.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(4 + 8 * records.size());
    for (const auto& [platform, encoding, subtable] : records) {
        put_u16(out, platform);
        put_u16(out, encoding);
        put_u32(out, offset);
        offset += static_cast<std::uint32_t>(subtable.size());
    }
    for (const auto& record : records) {
        append(out, std::get<2>(record));
    }
    return out;
}

inline Bytes cmap_format0(const std::map<std::uint8_t, std::uint8_t>& glyphs)
{
    Bytes out;
    put_u16(out, 0);
    put_u16(out, 262);
    put_u16(out, 0);
    Bytes array(256, 0);
    for (const auto& [code, glyph] : glyphs) {
        array[code] = glyph;
    }
    append(out, array);
    return out;
}

inline Bytes cmap_format6(std::uint16_t first, const std::vector<std::uint16_t>& glyphs)
{
    Bytes out;
    put_u16(out, 6);
    put_u16(out, static_cast<std::uint32_t>(10 + 2 * glyphs.size()));
    put_u16(out, 0);
    put_u16(out, first);
    put_u16(out, static_cast<std::uint32_t>(glyphs.size()));
    for (const auto glyph : glyphs) {
        put_u16(out, glyph);
    }
    return out;
}

struct Segment {
    std::uint16_t start;
    std::uint16_t end;
    std::int16_t delta;
    std::vector<std::uint16_t> glyphs;  // when not empty, the segment reads them through idRangeOffset
};

// Format 4 with the closing 0xFFFF segment added.
inline Bytes cmap_format4(std::vector<Segment> segments)
{
    segments.push_back({0xffff, 0xffff, 1, {}});
    const std::size_t count = segments.size();
    Bytes ends, starts, deltas, range_offsets, glyph_array;
    for (std::size_t index = 0; index < count; ++index) {
        const auto& segment = segments[index];
        put_u16(ends, segment.end);
        put_u16(starts, segment.start);
        put_u16(deltas, static_cast<std::uint16_t>(segment.delta));
        if (segment.glyphs.empty()) {
            put_u16(range_offsets, 0);
        } else {
            // From this idRangeOffset entry to the segment's first glyph in the array.
            put_u16(range_offsets, static_cast<std::uint32_t>(2 * (count - index) + glyph_array.size()));
            for (const auto glyph : segment.glyphs) {
                put_u16(glyph_array, glyph);
            }
        }
    }
    Bytes out;
    put_u16(out, 4);
    put_u16(out, static_cast<std::uint32_t>(16 + 8 * count + glyph_array.size()));
    put_u16(out, 0);
    put_u16(out, static_cast<std::uint32_t>(2 * count));
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, 0);
    append(out, ends);
    put_u16(out, 0);
    append(out, starts);
    append(out, deltas);
    append(out, range_offsets);
    append(out, glyph_array);
    return out;
}

// Formats 12 and 13 from (start, end, glyph) groups.
inline Bytes cmap_groups(std::uint16_t format, const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& groups)
{
    Bytes out;
    put_u16(out, format);
    put_u16(out, 0);
    put_u32(out, static_cast<std::uint32_t>(16 + 12 * groups.size()));
    put_u32(out, 0);
    put_u32(out, static_cast<std::uint32_t>(groups.size()));
    for (const auto& [start, end, glyph] : groups) {
        put_u32(out, start);
        put_u32(out, end);
        put_u32(out, glyph);
    }
    return out;
}

}  // namespace tessik::font_embedding::font_fixtures
