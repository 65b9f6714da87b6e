// The sfnt table directory, the metric tables and cmap lookups of embedded TrueType programs.
#include <tessik/fonts/truetype_program.hpp>

#include <tessik/fixed_ceilings.hpp>

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "font_bytes.hpp"

namespace tessik::font_embedding {

namespace {

using detail::read_i16;
using detail::read_u16;
using detail::read_u32;
using detail::read_u8;
using detail::sub_bytes;
using detail::u16_within;
using detail::u32_within;

constexpr std::size_t sfnt_header_size = 12;
constexpr std::size_t table_record_size = 16;
constexpr std::size_t cmap_header_size = 4;
constexpr std::size_t cmap_record_size = 8;
constexpr std::uint32_t symbol_area_start = 0xF000;

constexpr std::uint32_t tag_value(std::string_view tag)
{
    std::uint32_t value = 0;
    for (const char letter : tag) {
        value = (value << 8) | static_cast<std::uint8_t>(letter);
    }
    return value;
}

bool known_sfnt_version(std::uint32_t version)
{
    return version == 0x00010000 || version == tag_value("true") || version == tag_value("OTTO");
}

std::optional<GlyphId> nonzero_glyph(std::optional<std::uint32_t> glyph)
{
    if (!glyph || *glyph == 0) {
        return std::nullopt;
    }
    return *glyph;
}

// Format 2, high-byte mapping through subheaders: one-byte codes use the first subheader, two-byte
// codes the one their high byte names. Every read is bounded by the whole cmap table.
std::optional<GlyphId> high_byte_glyph(SfntBytes cmap, std::size_t offset, std::uint32_t code)
{
    if (code > 0xffff) {
        return std::nullopt;
    }
    std::size_t subheader_offset = 0;
    if (code >= 256) {
        const auto key = read_u16(cmap, offset + 6 + 2 * std::size_t{code >> 8});
        if (!key) {
            return std::nullopt;
        }
        subheader_offset = *key & ~std::size_t{7};
    }
    const std::size_t subheader = offset + 518 + subheader_offset;
    const auto first_code = read_u16(cmap, subheader);
    const auto entry_count = read_u16(cmap, subheader + 2);
    const auto id_delta = read_i16(cmap, subheader + 4);
    const auto id_range_offset = read_u16(cmap, subheader + 6);
    if (!first_code || !entry_count || !id_delta || !id_range_offset) {
        return std::nullopt;
    }
    const std::uint32_t low = code & 0xff;
    if (low < *first_code || low >= std::uint32_t{*first_code} + *entry_count) {
        return std::nullopt;
    }
    const auto value = read_u16(cmap, subheader + 6 + *id_range_offset + 2 * std::size_t{low - *first_code});
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return nonzero_glyph((std::uint32_t{*value} + static_cast<std::uint32_t>(*id_delta)) & 0xffff);
}

// Format 4: segments sorted by end code, found by binary search.
std::optional<GlyphId> segment_glyph(SfntBytes table, std::uint32_t code)
{
    const auto doubled_count = read_u16(table, 6);
    if (code > 0xffff || !doubled_count) {
        return std::nullopt;
    }
    const std::size_t segments = *doubled_count / 2;
    const std::size_t ends = 14;
    const std::size_t starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments;
    const std::size_t range_offsets = deltas + 2 * segments;
    // Every read of the four arrays below lies within this check.
    if (range_offsets + 2 * segments > table.size()) {
        return std::nullopt;
    }
    std::size_t low = 0;
    std::size_t high = segments;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (u16_within(table, ends + 2 * middle) < code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == segments) {
        return std::nullopt;
    }
    const std::uint32_t start = u16_within(table, starts + 2 * low);
    if (code < start) {
        return std::nullopt;
    }
    const std::uint32_t delta = u16_within(table, deltas + 2 * low);
    const std::size_t range_offset_position = range_offsets + 2 * low;
    const std::uint16_t range_offset = u16_within(table, range_offset_position);
    if (range_offset == 0) {
        return nonzero_glyph((code + delta) & 0xffff);
    }
    const auto value = read_u16(table, range_offset_position + range_offset + 2 * std::size_t{code - start});
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return nonzero_glyph((*value + delta) & 0xffff);
}

// Formats 6 and 10: one contiguous run of codes with a glyph array.
std::optional<GlyphId> trimmed_glyph(SfntBytes table, std::uint32_t code, std::uint64_t first, std::uint64_t count,
                                     std::size_t array_offset)
{
    if (code < first || code - first >= count) {
        return std::nullopt;
    }
    return nonzero_glyph(read_u16(table, array_offset + 2 * static_cast<std::size_t>(code - first)));
}

// Formats 12 and 13: sorted groups of (start, end, glyph), found by binary search. Format 12
// maps a code to the group's glyph plus its distance from the start, format 13 to the glyph alone.
std::optional<GlyphId> group_glyph(SfntBytes table, std::uint32_t code, bool consecutive)
{
    const auto declared = read_u32(table, 12);
    if (!declared) {
        return std::nullopt;
    }
    constexpr std::size_t first_group = 16;
    constexpr std::size_t group_size = 12;
    const std::size_t fitting = (table.size() - first_group) / group_size;
    const std::size_t groups = std::min<std::size_t>(*declared, fitting);
    std::size_t low = 0;
    std::size_t high = groups;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::size_t group = first_group + group_size * middle;
        const std::uint32_t start = u32_within(table, group);
        const std::uint32_t end = u32_within(table, group + 4);
        if (code < start) {
            high = middle;
        } else if (code > end) {
            low = middle + 1;
        } else {
            const std::uint32_t glyph = u32_within(table, group + 8);
            return nonzero_glyph(consecutive ? glyph + (code - start) : glyph);
        }
    }
    return std::nullopt;
}

// The glyph of `code` in the subtable of one encoding record, when the record's subtable reads.
std::optional<GlyphId> record_glyph(const CmapTable& cmap, const CmapTable::Record& record, std::uint32_t code)
{
    if (record.subtable_offset == 0 || record.subtable_offset >= cmap.bytes.size()) {
        return std::nullopt;
    }
    const auto subtable = CmapSubtable::parse(cmap.bytes, record.subtable_offset);
    if (!subtable) {
        return std::nullopt;
    }
    return cmap_glyph_index(*subtable, cmap.bytes, record.subtable_offset, code);
}

// The subtables a character lookup walks: those of Unicode, Macintosh and non-symbol Windows
// records that read, in table order. A subtable that an earlier record already names is left
// out (fonts commonly share one between the Unicode and Windows records): it would only miss
// again. At most one per record, and the record count fits the table.
std::vector<RawTrueType::UnicodeSubtable> read_unicode_subtables(const CmapTable& cmap)
{
    std::vector<RawTrueType::UnicodeSubtable> subtables;
    std::unordered_set<std::size_t> offsets;
    for (std::size_t index = 0; index < cmap.record_count; ++index) {
        const auto record = cmap.record(index);
        const bool unicode_record = record.platform_id == 0 || record.platform_id == 1 ||
                                    (record.platform_id == 3 && record.encoding_id != 0);
        if (!unicode_record || record.subtable_offset == 0 || record.subtable_offset >= cmap.bytes.size()) {
            continue;
        }
        if (!offsets.insert(record.subtable_offset).second) {
            continue;
        }
        if (const auto subtable = CmapSubtable::parse(cmap.bytes, record.subtable_offset)) {
            subtables.push_back({*subtable, record.subtable_offset});
        }
    }
    return subtables;
}

// ---------------------------------------------------------------- code runs

using Mapping = CmapCodeRun::Mapping;

// More subtables than real fonts carry are not resolved into runs: each one merged costs a pass
// over the runs so far.
constexpr std::size_t max_resolved_subtables = fixed_ceilings::truetype_resolved_subtables;

constexpr std::uint32_t last_code = 0xFFFFFFFF;

// One run covering every code the subtable could answer, looked up by the subtable itself.
std::vector<CmapCodeRun> searched_runs(std::uint32_t last)
{
    return {CmapCodeRun{.first = 0, .last = last, .mapping = Mapping::Search}};
}

// Format 4. The lookup takes the first segment whose end is not below the code, so with ends in
// order a segment answers from just past the previous end to its own end, and only where it
// starts. Segments out of order make the search path-dependent: the subtable then searches itself.
std::vector<CmapCodeRun> segment_runs(SfntBytes table)
{
    const std::size_t segments = *read_u16(table, 6) / 2;
    const std::size_t ends = 14;
    const std::size_t starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments;
    const std::size_t range_offsets = deltas + 2 * segments;
    if (range_offsets + 2 * segments > table.size()) {
        return {};  // segment_glyph finds nothing in it
    }
    std::vector<CmapCodeRun> runs;
    runs.reserve(segments);  // the arrays were checked against the bytes above
    std::uint32_t answered_to = 0;  // one past the previous segment's end
    for (std::size_t segment = 0; segment < segments; ++segment) {
        const std::uint32_t end = u16_within(table, ends + 2 * segment);
        if (end + 1 < answered_to) {
            return searched_runs(0xffff);
        }
        const std::uint32_t start = std::max<std::uint32_t>(u16_within(table, starts + 2 * segment), answered_to);
        answered_to = end + 1;
        if (start > end) {
            continue;
        }
        CmapCodeRun run{.first = start, .last = end, .value = u16_within(table, deltas + 2 * segment)};
        const std::size_t range_offset_position = range_offsets + 2 * segment;
        if (const std::uint16_t range_offset = u16_within(table, range_offset_position); range_offset == 0) {
            run.mapping = Mapping::Delta;
        } else {
            run.mapping = Mapping::Words;
            run.origin = u16_within(table, starts + 2 * segment);
            run.position = range_offset_position + range_offset;
        }
        runs.push_back(run);
    }
    return runs;
}

// Formats 12 and 13. Groups in strictly increasing order are what the binary search assumes;
// any others make the subtable search itself.
std::vector<CmapCodeRun> group_runs(SfntBytes table, bool consecutive)
{
    constexpr std::size_t first_group = 16;
    constexpr std::size_t group_size = 12;
    const std::size_t groups = std::min<std::size_t>(*read_u32(table, 12), (table.size() - first_group) / group_size);
    std::vector<CmapCodeRun> runs;
    runs.reserve(groups);  // bounded by the groups that fit the bytes
    for (std::size_t index = 0; index < groups; ++index) {
        const std::size_t group = first_group + group_size * index;
        const std::uint32_t start = u32_within(table, group);
        const std::uint32_t end = u32_within(table, group + 4);
        if (start > end || (!runs.empty() && start <= runs.back().last)) {
            return searched_runs(last_code);
        }
        runs.push_back({.first = start,
                        .last = end,
                        .origin = start,
                        .value = u32_within(table, group + 8),
                        .mapping = consecutive ? Mapping::Consecutive : Mapping::Constant});
    }
    return runs;
}

// Formats 6 and 10: one run of codes over a glyph array.
std::vector<CmapCodeRun> trimmed_runs(std::uint64_t first, std::uint64_t count, std::size_t array_offset)
{
    if (count == 0 || first > last_code) {
        return {};
    }
    const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(first + count - 1, last_code));
    return {CmapCodeRun{.first = static_cast<std::uint32_t>(first),
                        .last = last,
                        .origin = static_cast<std::uint32_t>(first),
                        .position = array_offset,
                        .mapping = Mapping::Words}};
}

// The codes that `subtable` could map, in order and disjoint, with how it maps them: every code
// that cmap_glyph_index answers lies in a run, and each run's mapping gives what it gives.
std::vector<CmapCodeRun> subtable_runs(const CmapSubtable& subtable)
{
    const SfntBytes table = subtable.bytes;
    switch (subtable.format) {
    case 0:
        return {CmapCodeRun{.first = 0, .last = 255, .position = 6, .mapping = Mapping::Bytes}};
    case 2:
        return searched_runs(0xffff);
    case 4:
        return segment_runs(table);
    case 6:
        return trimmed_runs(*read_u16(table, 6), *read_u16(table, 8), 10);
    case 10: {
        const std::uint32_t count = *read_u32(table, 16);
        return count >= 0x80000000U ? std::vector<CmapCodeRun>{} : trimmed_runs(*read_u32(table, 12), count, 20);
    }
    case 12:
    case 13:
        return group_runs(table, subtable.format == 12);
    default:
        return {};  // formats 8 and 14 map no character here
    }
}

// Adds the runs of a later subtable where no earlier subtable's run already lies: the codes an
// earlier subtable could answer are asked of it first. Both lists are sorted and disjoint, and so
// is the result, whose length is at most the sum of both lengths plus the gaps they leave.
std::vector<CmapCodeRun> merge_runs(const std::vector<CmapCodeRun>& earlier, const std::vector<CmapCodeRun>& later,
                                    std::uint16_t subtable)
{
    std::vector<CmapCodeRun> merged;
    merged.reserve(earlier.size() * 2 + later.size() + 1);
    std::size_t next_earlier = 0;
    std::uint64_t taken_to = 0;  // one past the last code of `merged`
    const auto take_earlier = [&] {
        merged.push_back(earlier[next_earlier]);
        taken_to = std::uint64_t{earlier[next_earlier].last} + 1;
        ++next_earlier;
    };
    for (CmapCodeRun run : later) {
        run.subtable = subtable;
        std::uint64_t from = std::max<std::uint64_t>(run.first, taken_to);
        while (from <= run.last) {
            if (next_earlier < earlier.size() && earlier[next_earlier].first <= from) {
                take_earlier();
                from = std::max(from, taken_to);
                continue;
            }
            std::uint64_t to = run.last;
            if (next_earlier < earlier.size()) {
                to = std::min<std::uint64_t>(to, std::uint64_t{earlier[next_earlier].first} - 1);
            }
            CmapCodeRun piece = run;
            piece.first = static_cast<std::uint32_t>(from);
            piece.last = static_cast<std::uint32_t>(to);
            merged.push_back(piece);
            taken_to = to + 1;
            from = taken_to;
        }
    }
    while (next_earlier < earlier.size()) {
        take_earlier();
    }
    return merged;
}

// The code runs of a program's lookup subtables, or nothing when there are too many of them.
std::optional<std::vector<CmapCodeRun>> resolve_code_runs(const std::vector<RawTrueType::UnicodeSubtable>& subtables)
{
    if (subtables.size() > max_resolved_subtables) {
        return std::nullopt;
    }
    std::vector<CmapCodeRun> runs;
    for (std::size_t index = 0; index < subtables.size(); ++index) {
        runs = merge_runs(runs, subtable_runs(subtables[index].subtable), static_cast<std::uint16_t>(index));
    }
    return runs;
}

// The glyph a run's mapping gives for a code within the run.
std::optional<GlyphId> run_glyph(const CmapCodeRun& run, const RawTrueType& program, std::uint32_t code)
{
    const auto& [subtable, offset] = program.unicode_subtables[run.subtable];
    switch (run.mapping) {
    case Mapping::Delta:
        return nonzero_glyph((code + run.value) & 0xffff);
    case Mapping::Consecutive:
        return nonzero_glyph(run.value + (code - run.origin));
    case Mapping::Constant:
        return nonzero_glyph(run.value);
    case Mapping::Words: {
        const auto entry = read_u16(subtable.bytes, run.position + 2 * std::size_t{code - run.origin});
        if (!entry || *entry == 0) {
            return std::nullopt;
        }
        return nonzero_glyph((*entry + run.value) & 0xffff);
    }
    case Mapping::Bytes:
        return nonzero_glyph(read_u8(subtable.bytes, run.position + (code - run.origin)));
    case Mapping::Search:
        break;
    }
    return cmap_glyph_index(subtable, program.cmap->bytes, offset, code);
}

// The first glyph for `code` in the lookup subtables from `first` on, each asked in turn.
std::optional<GlyphId> walk_subtables(const RawTrueType& program, std::size_t first, std::uint32_t code)
{
    for (std::size_t index = first; index < program.unicode_subtables.size(); ++index) {
        const auto& [subtable, offset] = program.unicode_subtables[index];
        if (const auto glyph = cmap_glyph_index(subtable, program.cmap->bytes, offset, code)) {
            return glyph;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> nonzero_u16(std::optional<SfntBytes> table, std::size_t minimum_size, std::size_t offset)
{
    if (!table || table->size() < minimum_size) {
        return std::nullopt;
    }
    const auto value = read_u16(*table, offset);
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return *value;
}

// The size of a loca offset by head's indexToLocFormat: 2 (short) or 4 (long).
std::optional<std::size_t> loca_offset_size(const SfntFont& font)
{
    const auto head = font.table("head");
    if (!head || head->size() < 52) {
        return std::nullopt;
    }
    const std::int16_t format = *read_i16(*head, 50);
    if (format != 0 && format != 1) {
        return std::nullopt;
    }
    return format == 0 ? 2 : 4;
}

// Composite glyph flags: argument and transform sizes, and whether another component follows.
constexpr std::uint16_t arguments_are_words = 0x0001;
constexpr std::uint16_t has_scale = 0x0008;
constexpr std::uint16_t more_components = 0x0020;
constexpr std::uint16_t has_x_and_y_scale = 0x0040;
constexpr std::uint16_t has_two_by_two = 0x0080;
constexpr std::size_t glyph_header_size = 10;

std::size_t component_record_size(std::uint16_t flags)
{
    const std::size_t arguments = (flags & arguments_are_words) != 0 ? 4 : 2;
    std::size_t transform = 0;
    if ((flags & has_scale) != 0) {
        transform = 2;
    } else if ((flags & has_x_and_y_scale) != 0) {
        transform = 4;
    } else if ((flags & has_two_by_two) != 0) {
        transform = 8;
    }
    return 4 + arguments + transform;
}

// Calls use(glyph) for each component of a glyph's data when it is a composite glyph (fewer than
// zero contours). Components are not followed further: one that holds data is read on its own.
template <typename Use>
void for_each_component(SfntBytes glyph, Use&& use)
{
    const auto contours = read_i16(glyph, 0);
    if (!contours || *contours >= 0) {
        return;
    }
    std::size_t position = glyph_header_size;
    for (std::size_t component = 0; component < fixed_ceilings::truetype_glyph_components; ++component) {
        const auto flags = read_u16(glyph, position);
        const auto index = read_u16(glyph, position + 2);
        if (!flags || !index) {
            return;
        }
        use(*index);
        if ((*flags & more_components) == 0) {
            return;
        }
        position += component_record_size(*flags);
    }
}

// numGlyphs from maxp, else the count of loca offsets less one, else what hmtx holds.
std::optional<std::size_t> count_glyphs(const SfntFont& font, const RawTrueType& program)
{
    if (const auto maxp = font.table("maxp"); maxp && maxp->size() >= 6) {
        return *read_u16(*maxp, 4);
    }
    const auto loca = font.table("loca");
    if (const auto offset_size = loca_offset_size(font); offset_size && loca) {
        if (loca->size() % *offset_size == 0 && loca->size() >= *offset_size) {
            return loca->size() / *offset_size - 1;
        }
    }
    if (program.number_of_h_metrics && program.hmtx) {
        const std::size_t metrics = *program.number_of_h_metrics;
        const std::size_t length = program.hmtx->size();
        if (length % 2 == 0 && length >= 4 * metrics) {
            return metrics + (length - 4 * metrics) / 2;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SfntFont> SfntFont::open(SfntBytes bytes)
{
    const auto version = read_u32(bytes, 0);
    const auto table_count = read_u16(bytes, 4);
    if (bytes.size() < sfnt_header_size || !version || !known_sfnt_version(*version) || !table_count) {
        return std::nullopt;
    }
    if ((bytes.size() - sfnt_header_size) / table_record_size < *table_count) {
        return std::nullopt;
    }
    SfntFont font;
    font.bytes_ = bytes;
    font.table_count_ = *table_count;
    return font;
}

std::optional<SfntBytes> SfntFont::table(std::string_view tag) const
{
    const std::uint32_t wanted = tag_value(tag);
    for (std::size_t index = 0; index < table_count_; ++index) {
        const std::size_t record = sfnt_header_size + table_record_size * index;
        if (*read_u32(bytes_, record) != wanted) {
            continue;
        }
        return sub_bytes(bytes_, *read_u32(bytes_, record + 8), *read_u32(bytes_, record + 12));
    }
    return std::nullopt;
}

std::optional<CmapTable> CmapTable::read(SfntBytes cmap)
{
    if (cmap.size() < cmap_header_size) {
        return std::nullopt;
    }
    const std::uint16_t count = *read_u16(cmap, 2);
    if (count != 0 && (cmap.size() - cmap_header_size) / cmap_record_size < count) {
        return std::nullopt;
    }
    return CmapTable{cmap, count};
}

CmapTable::Record CmapTable::record(std::size_t index) const
{
    const std::size_t at = cmap_header_size + cmap_record_size * index;
    return Record{*read_u16(bytes, at), *read_u16(bytes, at + 2), *read_u32(bytes, at + 4)};
}

std::optional<CmapSubtable> CmapSubtable::parse(SfntBytes cmap, std::size_t offset)
{
    const auto format = read_u16(cmap, offset);
    if (!format) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> declared;
    std::size_t header = 0;
    switch (*format) {
    case 0:
    case 2:
    case 4:
    case 6:
        declared = read_u16(cmap, offset + 2);
        header = *format == 4 ? 14 : (*format == 6 ? 10 : 6);
        break;
    case 8:
    case 10:
    case 12:
    case 13:
        declared = read_u32(cmap, offset + 4);
        header = *format == 10 ? 20 : (*format == 8 ? 12 : 16);
        break;
    case 14:
        declared = read_u32(cmap, offset + 2);
        header = 10;
        break;
    default:
        return std::nullopt;
    }
    if (!declared || *declared < header) {
        return std::nullopt;
    }
    const std::size_t length = std::min<std::size_t>(*declared, cmap.size() - offset);
    if (length < header) {
        return std::nullopt;
    }
    return CmapSubtable{*format, cmap.subspan(offset, length)};
}

std::optional<GlyphId> cmap_glyph_index(const CmapSubtable& subtable, SfntBytes cmap, std::size_t offset,
                                        std::uint32_t code)
{
    const SfntBytes table = subtable.bytes;
    switch (subtable.format) {
    case 0:
        return code < 256 ? nonzero_glyph(read_u8(table, 6 + std::size_t{code})) : std::nullopt;
    case 2:
        return high_byte_glyph(cmap, offset, code);
    case 4:
        return segment_glyph(table, code);
    case 6:
        return trimmed_glyph(table, code, *read_u16(table, 6), *read_u16(table, 8), 10);
    case 10: {
        const std::uint32_t count = *read_u32(table, 16);
        if (count >= 0x80000000U) {
            return std::nullopt;
        }
        return trimmed_glyph(table, code, *read_u32(table, 12), count, 20);
    }
    case 12:
    case 13:
        return group_glyph(table, code, subtable.format == 12);
    default:
        return std::nullopt;
    }
}

std::optional<GlyphDescriptions> GlyphDescriptions::read(SfntBytes program)
{
    const auto font = SfntFont::open(program);
    if (!font) {
        return std::nullopt;
    }
    const auto offset_size = loca_offset_size(*font);
    const auto loca = font->table("loca");
    const auto glyf = font->table("glyf");
    if (!offset_size || !loca || !glyf || loca->size() < 2 * *offset_size) {
        return std::nullopt;
    }
    // Glyph ids are 16-bit: loca entries past them name no glyph a font can use.
    constexpr std::size_t most_glyphs = std::size_t{1} << 16;
    const std::size_t glyphs = std::min(loca->size() / *offset_size - 1, most_glyphs);
    const auto offset = [&](std::size_t index) -> std::size_t {
        return *offset_size == 2 ? std::size_t{u16_within(*loca, 2 * index)} * 2 : u32_within(*loca, 4 * index);
    };
    GlyphDescriptions descriptions;
    descriptions.empty_.assign(glyphs, false);
    for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
        descriptions.empty_[glyph] = offset(glyph) == offset(glyph + 1);
    }
    for (std::size_t glyph = 0; glyph < glyphs; ++glyph) {
        const std::size_t start = offset(glyph);
        const std::size_t end = offset(glyph + 1);
        if (end <= start || end > glyf->size()) {
            continue;
        }
        for_each_component(glyf->subspan(start, end - start), [&](std::uint16_t component) {
            if (component < glyphs) {
                descriptions.empty_[component] = false;
            }
        });
    }
    return descriptions;
}

std::optional<RawTrueType> RawTrueType::parse(SfntBytes bytes)
{
    const auto version = read_u32(bytes, 0);
    if (bytes.size() < sfnt_header_size || !version || !known_sfnt_version(*version)) {
        return std::nullopt;
    }
    RawTrueType program;
    const auto font = SfntFont::open(bytes);
    if (!font) {
        return program;  // a directory that does not fit: no tables at all
    }
    program.units_per_em = nonzero_u16(font->table("head"), 20, 18).transform(
        [](std::size_t value) { return static_cast<std::uint16_t>(value); });
    program.number_of_h_metrics = nonzero_u16(font->table("hhea"), 36, 34);
    program.hmtx = font->table("hmtx");
    program.glyph_count = count_glyphs(*font, program);
    if (const auto cmap = font->table("cmap")) {
        program.cmap = CmapTable::read(*cmap);
    }
    if (program.cmap) {
        program.unicode_subtables = read_unicode_subtables(*program.cmap);
        program.code_runs = resolve_code_runs(program.unicode_subtables);
    }
    return program;
}

std::optional<GlyphId> RawTrueType::glyph_index(char32_t character) const
{
    const auto code = static_cast<std::uint32_t>(character);
    if (!code_runs) {
        return walk_subtables(*this, 0, code);
    }
    // The last run starting at or before the code.
    const auto after = std::upper_bound(code_runs->begin(), code_runs->end(), code,
                                        [](std::uint32_t wanted, const CmapCodeRun& run) { return wanted < run.first; });
    if (after == code_runs->begin() || code > std::prev(after)->last) {
        return std::nullopt;
    }
    const CmapCodeRun& run = *std::prev(after);
    if (const auto glyph = run_glyph(run, *this, code)) {
        return glyph;
    }
    return walk_subtables(*this, std::size_t{run.subtable} + 1, code);
}

std::optional<GlyphId> RawTrueType::glyph_index_for_symbolic_byte(std::uint8_t byte) const
{
    if (!cmap) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < cmap->record_count; ++index) {
        const auto record = cmap->record(index);
        if (record.platform_id == 3 && record.encoding_id == 0) {
            if (const auto glyph = record_glyph(*cmap, record, symbol_area_start + byte)) {
                return glyph;
            }
        }
        if (const auto glyph = record_glyph(*cmap, record, byte)) {
            return glyph;
        }
    }
    return std::nullopt;
}

std::optional<std::uint16_t> RawTrueType::glyph_hor_advance(GlyphId glyph) const
{
    if (!glyph_count || glyph >= *glyph_count || !number_of_h_metrics || !hmtx) {
        return std::nullopt;
    }
    const std::size_t metric = std::min<std::size_t>(glyph, *number_of_h_metrics - 1);
    return read_u16(*hmtx, 4 * metric);
}

std::optional<CmapRecordSummary> cmap_record_summary(SfntBytes program)
{
    const auto font = SfntFont::open(program);
    const auto cmap_bytes = font ? font->table("cmap") : std::nullopt;
    const auto cmap = cmap_bytes ? CmapTable::read(*cmap_bytes) : std::nullopt;
    if (!cmap) {
        return std::nullopt;
    }
    CmapRecordSummary summary;
    summary.record_count = cmap->record_count;
    for (std::size_t index = 0; index < cmap->record_count; ++index) {
        const auto record = cmap->record(index);
        summary.has_windows_symbol |= record.platform_id == 3 && record.encoding_id == 0;
        summary.has_windows_unicode |= record.platform_id == 3 && record.encoding_id == 1;
    }
    return summary;
}

}  // namespace tessik::font_embedding
