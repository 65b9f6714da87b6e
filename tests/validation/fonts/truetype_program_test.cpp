/*
 * These tests feed hand-built sfnt files to the TrueType reader and check glyph counts, advances,
 * empty glyphs and character lookups, on well-formed data and on data that is cut short or
 * contradicts itself. Tables come from the shared builders, are assembled into a file by
 * build_sfnt, and are parsed through a pointer-and-length view. Single bytes are then overwritten
 * at fixed offsets to damage one header field at a time. The cmap tests work upwards: one subtable
 * at a time, then the choice between encoding records, then the combined code runs, which are
 * checked against a plain search of the subtables.
 */
#include <tessik/fonts/truetype_program.hpp>

#include "font_program_builders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tessik::font_embedding {
namespace {

using namespace font_fixtures;

// Passes on the address and size of `bytes` and nothing more, so a vector has to stay alive and
// unchanged for as long as something may read through the view.
SfntBytes view(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

// The sources are tried in the order of the name: maxp decides if it is there, then loca, then
// hmtx. In the first row loca alone would give 5, and maxp's 7 wins.
TEST(TrueTypeTest, CountsGlyphsFromMaxpLocaOrHmtx)
{
    struct Case {
        std::string name;
        std::map<std::string, Bytes> tables;
        std::optional<std::size_t> count;
    };
    // loca has one offset more than there are glyphs. Twelve bytes are six short offsets, so 5
    // glyphs, or three long ones, so 2. Ten bytes do not divide into long offsets, so that row
    // falls back to hmtx: two full metrics and three further side bearings make 5. Format 2 is
    // neither short nor long and gives no count.
    const std::vector<Case> cases = {
        {"maxp", {{"maxp", maxp_table(7)}, {"head", head_table(1000)}, {"loca", Bytes(12)}}, 7},
        {"short loca", {{"head", head_table(1000, 0)}, {"loca", Bytes(12)}}, 5},
        {"long loca", {{"head", head_table(1000, 1)}, {"loca", Bytes(12)}}, 2},
        {"ragged loca then hmtx",
         {{"head", head_table(1000, 1)}, {"loca", Bytes(10)}, {"hhea", hhea_table(2)}, {"hmtx", hmtx_table({500, 600}, 3)}},
         5},
        {"unknown loca format", {{"head", head_table(1000, 2)}, {"loca", Bytes(12)}}, std::nullopt},
        {"nothing", {{"head", head_table(1000)}}, std::nullopt},
    };
    for (const auto& test : cases) {
        const auto bytes = build_sfnt(test.tables);
        const auto program = RawTrueType::parse(view(bytes));
        // Stops the test here, because the next line dereferences `program`. A file without a
        // usable count still has to parse.
        ASSERT_TRUE(program) << test.name;
        EXPECT_EQ(program->glyph_count, test.count) << test.name;
    }
}

// The glyphs of a program made of head, maxp, glyf and loca that hold a description.
std::vector<bool> described_glyphs(const std::vector<Bytes>& glyphs, bool long_offsets = false,
                                   std::size_t ask = 0)
{
    // The loca format and the format number in head both follow `long_offsets`; if they disagreed,
    // the offsets would be read at the wrong width.
    const auto [glyf, loca] = glyf_and_loca(glyphs, long_offsets);
    const auto bytes = build_sfnt({{"head", head_table(1000, long_offsets ? 1 : 0)},
                                   {"maxp", maxp_table(static_cast<std::uint16_t>(glyphs.size()))},
                                   {"glyf", glyf},
                                   {"loca", loca}});
    const auto descriptions = GlyphDescriptions::read(view(bytes));
    EXPECT_TRUE(descriptions.has_value());
    std::vector<bool> described;
    // `ask` can extend the questions past the last glyph, to see what is answered for a glyph that
    // loca does not cover.
    for (std::size_t glyph = 0; glyph < std::max(ask, glyphs.size()); ++glyph) {
        // EXPECT_TRUE above does not stop the function, so a failed read is caught again here and
        // answers false for every glyph.
        described.push_back(descriptions && descriptions->described(static_cast<GlyphId>(glyph)));
    }
    return described;
}

TEST(TrueTypeTest, GlyphsWithoutDataAreNotDescribed)
{
    const Bytes empty;
    const auto simple = simple_glyph();
    // Glyphs 1 and 3 were emptied by a subsetter; loca has no entry past glyph 4 to tell.
    for (const bool long_offsets : {false, true}) {
        // The sixth answer is for glyph 5, which does not exist in this file. It is true: a glyph
        // is called empty only when loca shows that it has no data.
        EXPECT_EQ(described_glyphs({simple, empty, simple, empty, simple}, long_offsets, 6),
                  (std::vector<bool>{true, false, true, false, true, true}));
    }
    // A composite's components count, its own data or not; a component past the glyphs and a
    // composite that names itself change nothing else.
    EXPECT_EQ(described_glyphs({simple, composite_glyph({3, 2}), empty, empty, composite_glyph({4, 9}), empty}),
              (std::vector<bool>{true, true, true, true, true, false}));
    // Flag 0x0001 turns a component's two arguments from bytes into words, which makes the record
    // two bytes longer. Glyph 2 is empty but used by glyph 1; glyph 0 is empty and used by none,
    // so it alone is false.
    EXPECT_EQ(described_glyphs({empty, composite_glyph({2}, 0x0001), empty, composite_glyph({3, 1})}),
              (std::vector<bool>{false, true, true, true}));
    // Scaled components: their records are longer.
    for (const std::uint16_t scale : {0x0008, 0x0040, 0x0080}) {
        // Starts from a composite without components and appends two records by hand, because the
        // flags differ from those of the other composites here.
        Bytes glyph = composite_glyph({});
        for (const std::uint16_t component : {1, 2}) {
            // 0x0020 says that another component follows, so it is set on the first record and
            // left off the last. The scale flag tells the reader how many scale bytes come after
            // the arguments.
            put_u16(glyph, static_cast<std::uint32_t>(scale | 0x0002 | (component == 1 ? 0x0020 : 0)));
            put_u16(glyph, component);
            // Two argument bytes, then 2 bytes for one scale, 4 for separate x and y scales or 8
            // for a two-by-two matrix. A record is therefore 8, 10 or 14 bytes long, and a reader
            // that skips the wrong number misses component 2.
            glyph.resize(glyph.size() + 2 + (scale == 0x0008 ? 2 : scale == 0x0040 ? 4 : 8), 0);
        }
        EXPECT_EQ(described_glyphs({glyph, empty, empty}), (std::vector<bool>{true, true, true})) << scale;
    }
}

// The ceiling is 256 components for one glyph, which bounds the work that a single composite can
// cause.
TEST(TrueTypeTest, ComponentsOfOneGlyphAreReadUpToTheCeiling)
{
    // 300 empty glyphs and a composite naming each: the components past the ceiling stay empty.
    std::vector<std::uint16_t> components;
    for (std::uint16_t glyph = 1; glyph <= 300; ++glyph) {
        components.push_back(glyph);
    }
    std::vector<Bytes> glyphs(301);
    glyphs[0] = composite_glyph(components);
    const auto described = described_glyphs(glyphs);
    // One for the composite itself, which has data, and 256 for the components that were read.
    // They are read in order, so glyph 256 is the last one marked and glyph 257 the first left
    // out.
    EXPECT_EQ(std::count(described.begin(), described.end(), true), 1 + 256);
    EXPECT_TRUE(described[256]);
    EXPECT_FALSE(described[257]);
}

TEST(TrueTypeTest, GlyphDescriptionsNeedHeadLocaAndGlyf)
{
    const auto [glyf, loca] = glyf_and_loca({simple_glyph(), Bytes{}});
    // There is no maxp here: the descriptions can be read without it, as the next check shows.
    const std::map<std::string, Bytes> whole = {{"head", head_table(1000)}, {"glyf", glyf}, {"loca", loca}};
    EXPECT_TRUE(GlyphDescriptions::read(view(build_sfnt(whole))));
    for (const std::string missing : {"head", "glyf", "loca"}) {
        auto tables = whole;
        tables.erase(missing);
        EXPECT_FALSE(GlyphDescriptions::read(view(build_sfnt(tables)))) << missing;
    }
    auto unknown_format = whole;
    // With format 2 the width of the loca entries is unknown, so the table cannot be read at all.
    unknown_format["head"] = head_table(1000, 2);
    EXPECT_FALSE(GlyphDescriptions::read(view(build_sfnt(unknown_format))));
    auto one_offset = whole;
    // One short offset bounds no glyph, since a glyph needs a start and an end.
    one_offset["loca"] = Bytes(2, 0);
    EXPECT_FALSE(GlyphDescriptions::read(view(build_sfnt(one_offset))));
    // Offsets that run backwards or past glyf claim data: the glyph counts as described.
    auto broken = whole;
    // Short offsets are stored halved, so these four read as 12, 0, 65024 and 65024. Glyph 0 runs
    // from 12 back to 0, and glyph 1 from 0 to far past glyf. Glyph 2 starts and ends at 65024, so
    // it has no data, wherever that offset lies.
    broken["loca"] = Bytes{0, 6, 0, 0, 0x7F, 0, 0x7F, 0};
    const auto descriptions = GlyphDescriptions::read(view(build_sfnt(broken)));
    ASSERT_TRUE(descriptions);
    EXPECT_TRUE(descriptions->described(0));
    EXPECT_TRUE(descriptions->described(1));
    EXPECT_FALSE(descriptions->described(2));
}

TEST(TrueTypeTest, ReadsAdvancesWithinTheGlyphCount)
{
    // Two full metrics serve five glyphs: glyphs 2 to 4 have just a side bearing and take the
    // advance of glyph 1. Glyph 5 is past maxp's count and gets no advance, even though a last one
    // exists to repeat.
    const auto bytes = build_sfnt({{"maxp", maxp_table(5)},
                                   {"head", head_table(2048)},
                                   {"hhea", hhea_table(2)},
                                   {"hmtx", hmtx_table({500, 600}, 3)}});
    const auto program = RawTrueType::parse(view(bytes));
    ASSERT_TRUE(program);
    EXPECT_EQ(program->units_per_em, 2048);
    EXPECT_EQ(program->glyph_hor_advance(0), 500);
    EXPECT_EQ(program->glyph_hor_advance(1), 600);
    EXPECT_EQ(program->glyph_hor_advance(4), 600);  // shares the last full metric
    EXPECT_FALSE(program->glyph_hor_advance(5));

    // Zero units per em would make any scaling divide by zero, so it is reported as no value.
    const auto no_em = build_sfnt({{"head", head_table(0)}, {"maxp", maxp_table(1)}});
    EXPECT_FALSE(RawTrueType::parse(view(no_em))->units_per_em);

    // Without a glyph count no glyph has an advance.
    const auto no_count = build_sfnt({{"hhea", hhea_table(2)}, {"hmtx", Bytes(9)}});
    const auto uncounted = RawTrueType::parse(view(no_count));
    EXPECT_FALSE(uncounted->glyph_count);
    EXPECT_FALSE(uncounted->glyph_hor_advance(0));
}

TEST(TrueTypeTest, AcceptsKnownVersionsAndToleratesABrokenDirectory)
{
    const std::map<std::string, Bytes> tables = {{"maxp", maxp_table(3)}};
    EXPECT_TRUE(RawTrueType::parse(view(build_sfnt(tables, 0x74727565))));  // "true"
    EXPECT_TRUE(RawTrueType::parse(view(build_sfnt(tables, 0x4F54544F))));  // "OTTO"
    EXPECT_FALSE(RawTrueType::parse(view(build_sfnt(tables, 0x74746366))));  // "ttcf"
    EXPECT_FALSE(SfntFont::open(view(build_sfnt(tables, 0x74746366))));

    // A directory announcing more tables than the data holds: no tables, but still a program.
    auto truncated = build_sfnt(tables);
    // Byte 5 is the low byte of the table count, which goes from 1 to 255. The directory alone
    // would then need 12 + 255 * 16 = 4092 bytes.
    truncated[5] = 0xff;
    // The two entry points differ on purpose in this test: `open` refuses the broken directory,
    // while `parse` returns a program with its optional parts empty.
    EXPECT_FALSE(SfntFont::open(view(truncated)));
    const auto program = RawTrueType::parse(view(truncated));
    ASSERT_TRUE(program);
    EXPECT_FALSE(program->glyph_count);
    EXPECT_FALSE(program->cmap);

    // A table record pointing past the data is a missing table.
    auto outside = build_sfnt(tables);
    // The directory starts at byte 12, and a record is tag, checksum, offset and length of four
    // bytes each. Byte 12 + 8 is the top byte of the first table's offset, so the table now seems
    // to lie about two gigabytes into the file.
    outside[12 + 8] = 0x7f;
    EXPECT_FALSE(RawTrueType::parse(view(outside))->glyph_count);
    // A known version number alone is not enough: the data ends before the table count.
    EXPECT_FALSE(RawTrueType::parse(view(Bytes{0, 1, 0, 0})));
}

// A format 2 subtable: one-byte codes through the first subheader, 0x81xx through the second.
Bytes cmap_format2()
{
    Bytes out;
    put_u16(out, 2);
    put_u16(out, 0);  // length, filled below
    put_u16(out, 0);
    for (int high = 0; high < 256; ++high) {
        // The key is eight times the index of the subheader, which is its byte offset. Key 0
        // selects the first subheader and marks the byte as a complete code; 0x81 is thus the one
        // lead byte of a two-byte code.
        put_u16(out, high == 0x81 ? 8 : 0);
    }
    // Subheaders at 518: (firstCode, entryCount, idDelta, idRangeOffset) pointing at arrays at 534
    // (256 glyphs) and at 1046 (2 glyphs).
    put_u16(out, 0);
    // The first subheader covers all 256 single bytes from code 0, with no delta.
    put_u16(out, 256);
    put_u16(out, 0);
    // The offset counts from the position of its own field, not from the start of the subtable.
    // The field of the first subheader is at 518 + 6 = 524, so 10 leads to 534.
    put_u16(out, 534 - 524);
    put_u16(out, 0x40);
    put_u16(out, 2);
    // The delta is added to a nonzero array entry, so the stored 11 and 12 come out as glyphs 12
    // and 13 for 0x8140 and 0x8141.
    put_u16(out, 1);
    // The same reckoning for the second subheader, whose field is at 526 + 6 = 532: 514 leads to
    // 1046, just past the 256 entries of the first array.
    put_u16(out, 1046 - 532);
    for (int low = 0; low < 256; ++low) {
        put_u16(out, low == 0x41 ? 9 : 0);
    }
    put_u16(out, 11);
    put_u16(out, 12);
    // The length is 518 + 16 + 512 + 4 = 1050, stored big-endian as 0x04 and 0x1A.
    out[2] = static_cast<std::uint8_t>(out.size() >> 8);
    out[3] = static_cast<std::uint8_t>(out.size());
    return out;
}

Bytes cmap_format10(std::uint32_t first, const std::vector<std::uint16_t>& glyphs)
{
    Bytes out;
    put_u16(out, 10);
    put_u16(out, 0);
    // Twenty header bytes: format and reserved take two each, then length, language, first code
    // and count take four each. The glyph array follows with two bytes per code.
    put_u32(out, static_cast<std::uint32_t>(20 + 2 * glyphs.size()));
    put_u32(out, 0);
    put_u32(out, first);
    put_u32(out, static_cast<std::uint32_t>(glyphs.size()));
    for (const auto glyph : glyphs) {
        put_u16(out, glyph);
    }
    return out;
}

// Glyph 0 stands for no glyph, so a code mapped to it must come back as nullopt, just like a code
// the subtable does not cover.
TEST(TrueTypeTest, LooksCodesUpInEverySubtableFormat)
{
    struct Case {
        std::string name;
        Bytes subtable;
        std::vector<std::pair<std::uint32_t, std::optional<GlyphId>>> lookups;
    };
    // Format 4 adds a delta, 0x41 - 60 = 5, or reads an array; the middle code 0x101 hits the
    // array's 0. Code 0x20000 does not fit its 16 bits and must not be cut down to a smaller code.
    // Format 12 counts up through a group, so 0x43 is 30 + 2 = 32, while format 13 gives the whole
    // group glyph 30.
    const std::vector<Case> cases = {
        {"format 0", cmap_format0({{65, 3}}), {{65, 3}, {66, std::nullopt}, {300, std::nullopt}}},
        {"format 2", cmap_format2(), {{0x41, 9}, {0x42, std::nullopt}, {0x8140, 12}, {0x8141, 13}, {0x8142, std::nullopt}}},
        {"format 4",
         cmap_format4({{0x41, 0x43, -60, {}}, {0x100, 0x102, 0, {7, 0, 9}}}),
         {{0x41, 5}, {0x43, 7}, {0x44, std::nullopt}, {0x100, 7}, {0x101, std::nullopt}, {0x102, 9}, {0x20000, std::nullopt}}},
        {"format 6", cmap_format6(0x20, {4, 5}), {{0x21, 5}, {0x22, std::nullopt}, {0x1f, std::nullopt}}},
        {"format 10", cmap_format10(0x10000, {8, 0}), {{0x10000, 8}, {0x10001, std::nullopt}, {0x10002, std::nullopt}}},
        {"format 12", cmap_groups(12, {{0x41, 0x45, 30}, {0x10000, 0x10010, 20}}),
         {{0x43, 32}, {0x10005, 25}, {0x46, std::nullopt}}},
        {"format 13", cmap_groups(13, {{0x41, 0x45, 30}}), {{0x43, 30}, {0x40, std::nullopt}}},
    };
    for (const auto& test : cases) {
        const auto cmap = cmap_table({{3, 1, test.subtable}});
        // A cmap with one record is 4 header bytes and 8 record bytes, so its subtable starts at
        // 12. The same offset has to go to the lookup below, which reads the table again.
        const auto subtable = CmapSubtable::parse(view(cmap), 12);
        ASSERT_TRUE(subtable) << test.name;
        for (const auto& [code, glyph] : test.lookups) {
            EXPECT_EQ(cmap_glyph_index(*subtable, view(cmap), 12, code), glyph) << test.name << " " << code;
        }
    }
}

TEST(TrueTypeTest, BoundsSubtablesByTheirDataAndDeclaredLength)
{
    // 99 is no cmap format, so there is no subtable to return.
    EXPECT_FALSE(CmapSubtable::parse(view(cmap_table({{3, 1, Bytes{0, 99, 0, 8, 0, 0, 0, 0}}})), 12));
    // A format 4 subtable whose segment arrays run past its length finds nothing.
    Bytes huge_segments = cmap_format4({{0x41, 0x43, -60, {}}});
    // Bytes 6 and 7 hold twice the segment count. 0xFFFE announces 32767 segments, far more than
    // the subtable's length has room for. Parsing still succeeds, and it is the lookup that comes
    // back empty.
    huge_segments[6] = 0xff;
    huge_segments[7] = 0xfe;
    const auto cmap = cmap_table({{3, 1, huge_segments}});
    const auto subtable = CmapSubtable::parse(view(cmap), 12);
    ASSERT_TRUE(subtable);
    EXPECT_FALSE(cmap_glyph_index(*subtable, view(cmap), 12, 0x41));
    // Groups beyond the data are not searched; the ones that fit still are.
    Bytes many_groups = cmap_groups(12, {{0x41, 0x45, 30}});
    // Byte 12 is the top byte of the group count, which goes from 1 to 0x7F000001. The one real
    // group still answers: 0x42 is 30 + 1 = 31.
    many_groups[12] = 0x7f;
    const auto group_cmap = cmap_table({{3, 1, many_groups}});
    const auto groups = CmapSubtable::parse(view(group_cmap), 12);
    ASSERT_TRUE(groups);
    EXPECT_EQ(cmap_glyph_index(*groups, view(group_cmap), 12, 0x42), 31U);
}

// The file's bytes are kept in the caller's `storage`, which must outlive the returned program and
// must not be reused for another one while the first is still asked. That is why the tests below
// give each program its own storage.
RawTrueType program_with_cmap(const Bytes& cmap, Bytes& storage)
{
    storage = build_sfnt({{"cmap", cmap}, {"maxp", maxp_table(20)}});
    // Dereferenced unchecked: the file built here is expected to parse, whatever its cmap holds.
    return *RawTrueType::parse(view(storage));
}

TEST(TrueTypeTest, ChoosesEncodingRecords)
{
    Bytes storage;
    // The delta is 3 - 0xF020, which wraps to 4067 in 16 bits. Adding it back gives 0xF020 + 4067
    // = 65539, and modulo 65536 that is glyph 3.
    const Bytes symbol = cmap_format4({{0xF020, 0xF020, static_cast<std::int16_t>(3 - 0xF020), {}}});
    const auto symbol_only = program_with_cmap(cmap_table({{3, 0, symbol}}), storage);
    // Symbol fonts keep their codes in the range from 0xF000, so byte 0x20 is found at 0xF020.
    EXPECT_EQ(symbol_only.glyph_index_for_symbolic_byte(0x20), 3U);
    EXPECT_FALSE(symbol_only.glyph_index(0x20));    // (3,0) never serves Unicode lookups
    EXPECT_FALSE(symbol_only.glyph_index(0xF020));

    Bytes mac_storage;
    const auto mac = program_with_cmap(cmap_table({{1, 0, cmap_format0({{0x20, 4}})}}), mac_storage);
    EXPECT_EQ(mac.glyph_index_for_symbolic_byte(0x20), 4U);
    // The Macintosh subtable answers ordinary lookups as well, where the symbol subtable above did
    // not.
    EXPECT_EQ(mac.glyph_index(0x20), 4U);

    Bytes both_storage;
    const auto both = program_with_cmap(cmap_table({{3, 0, symbol}, {1, 0, cmap_format0({{0x20, 4}})}}), both_storage);
    // With both subtables present the symbolic lookup takes glyph 3 from (3,0), while the Unicode
    // lookup passes that record by and takes 4.
    EXPECT_EQ(both.glyph_index_for_symbolic_byte(0x20), 3U);
    EXPECT_EQ(both.glyph_index(0x20), 4U);

    // A record whose subtable cannot be read is passed over for the next one.
    Bytes broken = cmap_table({{3, 1, Bytes{0, 99, 0, 8, 0, 0, 0, 0}}, {3, 1, cmap_format0({{0x41, 6}})}});
    Bytes broken_storage;
    EXPECT_EQ(program_with_cmap(broken, broken_storage).glyph_index(0x41), 6U);
    // Zero and out-of-table offsets too.
    Bytes zero_offset = cmap_table({{3, 1, cmap_format0({{0x41, 6}})}});
    // Bytes 8 to 11 are the offset field of the first record, after the 4 header bytes and the
    // record's platform and encoding numbers.
    zero_offset[8] = zero_offset[9] = zero_offset[10] = zero_offset[11] = 0;
    Bytes zero_storage;
    EXPECT_FALSE(program_with_cmap(zero_offset, zero_storage).glyph_index(0x41));

    // Records that share a subtable: the (0,3) record still reads the subtable of the skipped
    // (3,0) record, and a (0,4) record repeating the (3,1) subtable leaves the records after it
    // reachable.
    Bytes shared = cmap_table({{3, 0, symbol},
                               {0, 3, cmap_format0({})},
                               {3, 1, cmap_format0({{0x41, 6}})},
                               {0, 4, cmap_format0({})},
                               {3, 10, cmap_format0({{0x41, 8}, {0x42, 9}})}});
    const auto share_offset = [&shared](std::size_t record, std::size_t with) {
        // Record n begins at 4 + 8n and its offset field at 8 + 8n, so copying these four bytes
        // makes two records point to one subtable. The subtable that `record` had stays in the
        // table but is no longer referred to.
        std::copy_n(shared.begin() + 8 + 8 * static_cast<std::ptrdiff_t>(with), 4,
                    shared.begin() + 8 + 8 * static_cast<std::ptrdiff_t>(record));
    };
    share_offset(1, 0);
    share_offset(3, 2);
    Bytes shared_storage;
    const auto program = program_with_cmap(shared, shared_storage);
    // Found through the (0,3) record. Had skipping (3,0) also marked its subtable as dealt with,
    // this lookup would fail.
    EXPECT_EQ(program.glyph_index(0xF020), 3U);
    // The (3,1) subtable gives 6 before (3,10) with its 8 is reached; 0x42 is not in (3,1), so it
    // falls through to (3,10) and gives 9.
    EXPECT_EQ(program.glyph_index(0x41), 6U);
    EXPECT_EQ(program.glyph_index(0x42), 9U);
}

// The lookup through the code runs resolved at parse time against asking each subtable in turn,
// on cmaps whose subtables overlap, fall through to one another or are out of order.
TEST(TrueTypeTest, CodeRunsAnswerAsTheSubtablesInTurn)
{
    using Records = std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>>;
    // Overwrites the 16-bit length at bytes 2 and 3 and leaves the data as it is, so the subtable
    // claims to end earlier than its bytes do.
    const auto with_length = [](Bytes subtable, std::uint16_t length) {
        subtable[2] = static_cast<std::uint8_t>(length >> 8);
        subtable[3] = static_cast<std::uint8_t>(length);
        return subtable;
    };
    const Bytes segments = cmap_format4({{0x41, 0x43, -60, {}}, {0x100, 0x102, 0, {7, 0, 9}}});
    // These groups overlap the segments on purpose. 0x101 is glyph 0 in the segments, so it must
    // fall through to glyph 50 here.
    const Bytes groups = cmap_groups(12, {{0x20, 0x45, 30}, {0x101, 0x101, 50}, {0x10000, 0x10010, 20}});
    // The array starts at 0xFFFFFFF0 in the row that uses it, so just 16 of its 32 entries fit
    // below the end of the 32-bit codes. Entry 3 is 0, which leaves code 0xFFFFFFF3 to the group
    // subtable: 9 + 243 = 252.
    std::vector<std::uint16_t> top_glyphs(32, 4);
    top_glyphs[3] = 0;
    struct Case {
        std::string name;
        Records records;
        bool resolved;  // whether the lookup goes through code runs
    };
    // Most rows pair an awkward subtable with `groups`, so that a code wrongly claimed or wrongly
    // dropped shows as a different glyph. In the wrapping row 0x41 - 0x41 is glyph 0, so the code
    // belongs to the groups and gives 30 + 33 = 63. The last row has nine records, past the number
    // that gets resolved, and so covers the lookup without code runs.
    const std::vector<Case> cases = {
        {"segments, groups and a Macintosh array, as fonts usually have",
         {{0, 3, segments}, {3, 10, groups}, {1, 0, cmap_format6(0x1e, {1, 2, 3, 0, 5})}}, true},
        {"a Macintosh array first", {{1, 0, cmap_format0({{0x41, 3}, {0x7f, 4}})}, {3, 1, segments}}, true},
        {"segments out of order",
         {{3, 1, cmap_format4({{0x50, 0x60, 2, {}}, {0x41, 0x45, 3, {}}})}, {3, 10, groups}}, true},
        {"segments that overlap or share an end",
         {{3, 1, cmap_format4({{0x41, 0x50, 2, {}}, {0x48, 0x60, 40, {}}, {0x55, 0x60, 70, {}}, {0x62, 0x61, 5, {}}})},
          {3, 10, groups}},
         true},
        {"a segment whose delta wraps to glyph 0",
         {{3, 1, cmap_format4({{0x41, 0x42, -0x41, {}}})}, {3, 10, groups}}, true},
        {"a glyph array cut short by the declared length", {{3, 1, with_length(segments, 42)}, {3, 10, groups}}, true},
        {"groups out of order and overlapping",
         {{3, 10, cmap_groups(12, {{0x100, 0x110, 5}, {0x41, 0x45, 30}})},
          {0, 4, cmap_groups(13, {{0x41, 0x50, 1}, {0x45, 0x60, 40}})},
          {3, 1, segments}},
         true},
        {"a high-byte subtable first", {{3, 1, cmap_format2()}, {3, 10, groups}}, true},
        {"an array that ends at the last code",
         {{3, 10, cmap_format10(0xFFFFFFF0, top_glyphs)}, {0, 4, cmap_groups(12, {{0xFFFFFF00, 0xFFFFFFFF, 9}})}},
         true},
        {"subtables that map nothing before one that does",
         {{3, 1, with_length(cmap_format4({}), 14)}, {0, 3, cmap_format0({})}, {3, 10, groups}}, true},
        {"more subtables than are resolved", Records(9, {3, 1, cmap_format0({{0x41, 6}})}), false},
    };
    std::vector<std::uint32_t> codes;
    // Covers every 16-bit code and runs past the end of the last low group at 0x10010.
    for (std::uint32_t code = 0; code <= 0x10100; ++code) {
        codes.push_back(code);
    }
    // The second stretch begins 16 codes before the group at 0xFFFFFF00. It goes up to 0xFFFFFFFF,
    // where the unsigned counter wraps to 0 and ends the loop; a `<=` comparison with the last
    // code would not end.
    for (std::uint32_t code = 0xFFFFFEF0; code != 0; ++code) {
        codes.push_back(code);
    }
    for (const auto& test : cases) {
        Bytes storage;
        const auto program = program_with_cmap(cmap_table(test.records), storage);
        // Checks which way the lookup goes. Without this, a row could pass while the code runs it
        // is meant to test were never built.
        EXPECT_EQ(program.code_runs.has_value(), test.resolved) << test.name;
        std::size_t found = 0;
        for (const std::uint32_t code : codes) {
            std::optional<GlyphId> in_turn;
            // The plain search that serves as the yardstick: the subtables in the program's own
            // order, and the first one that gives a glyph wins.
            for (const auto& [subtable, offset] : program.unicode_subtables) {
                in_turn = cmap_glyph_index(subtable, program.cmap->bytes, offset, code);
                if (in_turn) {
                    break;
                }
            }
            found += in_turn ? 1 : 0;
            // Stops at the first difference, since one wrong run would otherwise report thousands
            // of codes.
            ASSERT_EQ(program.glyph_index(code), in_turn) << test.name << " " << code;
        }
        // Makes sure the row found some glyphs, because two lookups that find nothing would agree
        // on every code.
        EXPECT_GT(found, 0U) << test.name;
    }
}

TEST(TrueTypeTest, SummarisesCmapRecords)
{
    // A cmap with no records is still a cmap: the summary exists and counts zero, unlike the file
    // without the table further down, which has no summary.
    const auto none = cmap_record_summary(view(build_sfnt({{"cmap", cmap_table({})}})));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->record_count, 0U);
    EXPECT_FALSE(none->has_windows_symbol);
    EXPECT_FALSE(none->has_windows_unicode);

    // The Macintosh record adds to the count but sets neither flag; (3,0) and (3,1) set one each.
    const auto all = cmap_record_summary(view(build_sfnt(
        {{"cmap", cmap_table({{1, 0, cmap_format0({})}, {3, 0, cmap_format0({})}, {3, 1, cmap_format0({})}})}})));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->record_count, 3U);
    EXPECT_TRUE(all->has_windows_symbol);
    EXPECT_TRUE(all->has_windows_unicode);

    EXPECT_FALSE(cmap_record_summary(view(build_sfnt({{"maxp", maxp_table(1)}}))));
    // Two records announced, room for one.
    EXPECT_FALSE(cmap_record_summary(view(build_sfnt({{"cmap", Bytes{0, 0, 0, 2, 0, 3, 0, 1, 0, 0, 0, 0}}}))));
}

}  // namespace
}  // namespace tessik::font_embedding
