/*
 * Checks how CID fonts are read from small PDF documents built in memory: resolving /CIDToGIDMap
 * and looking glyphs up in it, reading and comparing /CIDSystemInfo, and listing the CIDs an
 * embedded program has glyphs for. The documents are written as numbered objects, so a case can
 * give a value directly, by reference, or by a reference to an object that does not exist. For the
 * last group ProgramsFromText takes the place of the font parsers, so the stream data states the
 * answer and no real font is needed.
 */
#include <tessik/fonts/cid_fonts.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "font_documents.hpp"

namespace tessik::font_embedding {
namespace {

using font_test::default_limits;
using font_test::dictionary;
using font_test::load;
using namespace std::string_literals;

// Object 1 holds /M with the given value; object 5 is a stream of the given data.
pdf::Document map_document(std::string_view value, std::string_view stream_data = "", bool flate = false)
{
    // Object 6 lets a case reach the name /Identity through a reference.
    return load({{1, fmt::format("<< /M {} >>", value)}, {6, "/Identity"}},
                {{5, "", std::string(stream_data), flate}});
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After an error it
// returns Unavailable, which some cases expect, but the EXPECT has marked the test as failed by
// then.
CidToGidMap map_of(const pdf::Document& document)
{
    work_ledger::WorkLedger work(default_limits);
    const auto map = resolve_cid_to_gid_map(document, *dictionary(document, 1).find("M"), work);
    EXPECT_TRUE(map.has_value());
    return map.value_or(CidToGidMap{CidToGidMap::Unavailable{}});
}

TEST(CidToGidMapTest, ResolvesIdentityStreamsAndNothingElse)
{
    struct Case {
        std::string_view value;
        CidToGidMap expected;
        bool valid;
    };
    // The s suffix keeps the zero bytes, at the first of which a plain literal would end. The
    // table has three two-byte entries: CID 0 to glyph 1, CID 1 to glyph 2, CID 2 to glyph 0.
    const std::string table = "\x00\x01\x00\x02\x00\x00"s;
    // A value of the wrong kind is not an error: resolving succeeds with Unavailable, and the
    // validity check answers false.
    const Case cases[] = {
        {"/Identity", {CidToGidMap::Identity{}}, true},
        {"6 0 R", {CidToGidMap::Identity{}}, true},
        {"5 0 R", {CidToGidMap::Table{table}}, true},
        {"/Custom", {CidToGidMap::Unavailable{}}, false},
        {"(Identity)", {CidToGidMap::Unavailable{}}, false},
        {"99 0 R", {CidToGidMap::Unavailable{}}, false},
        {"null", {CidToGidMap::Unavailable{}}, false},
        {"[5 0 R]", {CidToGidMap::Unavailable{}}, false},
    };
    // The expected table is the same in both rounds, so the map must hold the decoded bytes and
    // not those of the stored stream.
    for (const bool flate : {false, true}) {
        for (const Case& c : cases) {
            const auto document = map_document(c.value, table, flate);
            EXPECT_EQ(map_of(document), c.expected) << c.value;
            const pdf::Object& value = *dictionary(document, 1).find("M");
            EXPECT_EQ(valid_cid_to_gid_map(document, value, default_limits), PdfResult<bool>(c.valid)) << c.value;
        }
    }
}

TEST(CidToGidMapTest, MapsCidsThroughTheTable)
{
    const CidToGidMap identity{CidToGidMap::Identity{}};
    EXPECT_EQ(identity.glyph_for(5), 5);
    EXPECT_EQ(identity.glyph_for(65535), 65535);

    // The entry for CID n is at bytes 2n and 2n + 1, high byte first, so CID 1 reads 01 02. Seven
    // bytes hold three whole entries; CID 3 would need bytes 6 and 7.
    const CidToGidMap table{CidToGidMap::Table{"\x00\x01\x01\x02\x00\x00\xFF"s}};
    EXPECT_EQ(table.glyph_for(0), 1);
    EXPECT_EQ(table.glyph_for(1), 0x0102);
    EXPECT_EQ(table.glyph_for(2), 0);  // glyph 0 is an answer
    EXPECT_EQ(table.glyph_for(3), std::nullopt);  // only one of its bytes is there
    EXPECT_EQ(table.glyph_for(65535), std::nullopt);

    EXPECT_EQ(CidToGidMap{CidToGidMap::Unavailable{}}.glyph_for(0), std::nullopt);
}

TEST(CidToGidMapTest, AStreamAboveTheDecodeCapEndsTheInspection)
{
    // Ten bytes once decoded, against a cap of 4. Unlike an unusable value, which gives
    // Unavailable, this must come back as an error that carries the limit.
    const auto document = map_document("5 0 R", "0123456789", true);
    auto limits = default_limits;
    limits.max_decoded_stream_size = 4;
    // The ledger has to be built from the lowered limits, because resolving gets no limits of its
    // own.
    work_ledger::WorkLedger work(limits);
    const auto map = resolve_cid_to_gid_map(document, *dictionary(document, 1).find("M"), work);
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error(), PdfError(error::FontDecodeLimit{4}));
    // Validity needs no decoding.
    EXPECT_EQ(valid_cid_to_gid_map(document, *dictionary(document, 1).find("M"), limits), PdfResult<bool>(true));
}

// Objects 7 and 8 let a case give the ordering and the supplement by reference. An error would
// also come back as nullopt, so the EXPECT is what tells it from a missing or malformed entry.
std::optional<CidSystemInfo> system_info_of(std::string_view info)
{
    const auto document = load({{1, fmt::format("<< /CIDSystemInfo {} >>", info)}, {7, "(Japan1)"}, {8, "3"}});
    const auto result = cid_system_info(document, dictionary(document, 1), default_limits);
    EXPECT_TRUE(result.has_value()) << info;
    return result.value_or(std::nullopt);
}

TEST(CidSystemInfoTest, NeedsStringRegistryAndOrdering)
{
    // The supplement is optional: without it the rest is still returned.
    EXPECT_EQ(system_info_of("<< /Registry (Adobe) /Ordering (Identity) >>"),
              (CidSystemInfo{"Adobe", "Identity", std::nullopt}));
    EXPECT_EQ(system_info_of("<< /Registry (Adobe) /Ordering 7 0 R /Supplement 8 0 R >>"),
              (CidSystemInfo{"Adobe", "Japan1", 3}));
    // The hexadecimal string spells Adobe, so both string forms must give the same registry.
    EXPECT_EQ(system_info_of("<< /Registry <41646F6265> /Ordering (GB1) /Supplement 2 >>"),
              (CidSystemInfo{"Adobe", "GB1", 2}));
    // A real number does not count as a supplement, even with a whole value, but it does not spoil
    // the registry and ordering.
    EXPECT_EQ(system_info_of("<< /Registry (Adobe) /Ordering (GB1) /Supplement 2.0 >>"),
              (CidSystemInfo{"Adobe", "GB1", std::nullopt}));
    // From here on there is no result at all: a name in place of a string, a missing ordering, an
    // array, a dangling reference.
    EXPECT_EQ(system_info_of("<< /Registry /Adobe /Ordering (GB1) >>"), std::nullopt);
    EXPECT_EQ(system_info_of("<< /Registry (Adobe) >>"), std::nullopt);
    EXPECT_EQ(system_info_of("[(Adobe) (GB1) 2]"), std::nullopt);
    EXPECT_EQ(system_info_of("99 0 R"), std::nullopt);
}

TEST(CidSystemInfoTest, ComparesForPdfa1AndForPdfa2And3)
{
    struct Case {
        CidSystemInfo font;
        CidSystemInfo cmap;
        bool pdfa1;
        bool pdfa2_or_3;
    };
    // The PDF/A-1 comparison looks at registry and ordering only, with case significant. The one
    // for PDF/A-2 and 3 also needs both supplements, with the font's at least as high as the
    // CMap's: 6 against 2 matches, 2 against 6 does not.
    const Case cases[] = {
        {{"Adobe", "Japan1", 2}, {"Adobe", "Japan1", 2}, true, true},
        {{"Adobe", "Japan1", 6}, {"Adobe", "Japan1", 2}, true, true},
        {{"Adobe", "Japan1", 2}, {"Adobe", "Japan1", 6}, true, false},
        {{"Adobe", "Japan1", std::nullopt}, {"Adobe", "Japan1", 2}, true, false},
        {{"Adobe", "Japan1", 2}, {"Adobe", "Japan1", std::nullopt}, true, false},
        {{"Adobe", "Japan1", 2}, {"Adobe", "GB1", 2}, false, false},
        {{"Adobe", "Japan1", 2}, {"adobe", "Japan1", 2}, false, false},
    };
    for (const Case& c : cases) {
        // The font must be the object and the CMap the argument, since the supplement comparison
        // is not symmetric.
        EXPECT_EQ(c.font.matches_pdfa1(c.cmap), c.pdfa1) << c.font.ordering << " " << c.cmap.ordering;
        EXPECT_EQ(c.font.matches_pdfa2_or_3(c.cmap), c.pdfa2_or_3) << c.font.ordering << " " << c.cmap.ordering;
    }
}

// Program readers that answer from the stream data: "cff:1,2" or "glyphs:N" ("glyphs:" for a
// program without a glyph count); anything else does not parse. Maps are resolved uncached.
class ProgramsFromText : public CidFontPrograms {
public:
    // Only a reference is kept, so the document must outlive this object.
    explicit ProgramsFromText(const pdf::Document& document) : document_(document) {}

    PdfResult<std::shared_ptr<const CidToGidMap>> cid_to_gid_map(const pdf::Object& value) override
    {
        auto map = resolve_cid_to_gid_map(document_, value, work_);
        if (!map) {
            return std::unexpected(std::move(map.error()));
        }
        return std::make_shared<const CidToGidMap>(std::move(*map));
    }

    PdfResult<std::optional<std::set<std::uint16_t>>> cff_cids(const pdf::Object& source,
                                                               const pdf::Stream& stream) override
    {
        // Recorded before the data is looked at, so a program that does not parse is checked for
        // its source as well.
        sources.push_back(source);
        const std::string_view data = stream.data();
        if (!data.starts_with("cff:")) {
            // A successful result holding an empty optional: the program does not parse, but the
            // inspection goes on.
            return std::nullopt;
        }
        std::set<std::uint16_t> cids;
        // Each character is a CID of its own, so 1,5 gives 1 and 5 while 12 would give 1 and 2.
        // Cases can only use CIDs 0 to 9.
        for (const char digit : data.substr(4)) {
            if (digit != ',') {
                cids.insert(static_cast<std::uint16_t>(digit - '0'));
            }
        }
        return cids;
    }

    PdfResult<std::optional<TrueTypeGlyphs>> truetype_glyphs(const pdf::Object& source,
                                                             const pdf::Stream& stream) override
    {
        sources.push_back(source);
        const std::string_view data = stream.data();
        if (!data.starts_with("glyphs:")) {
            return std::nullopt;
        }
        // Seven is the length of the prefix, so nothing follows it. The program parses but states
        // no count, which differs from the nullopt above.
        if (data.size() == 7) {
            return TrueTypeGlyphs{};
        }
        return TrueTypeGlyphs{.glyph_count = static_cast<std::uint32_t>(std::stoul(std::string(data.substr(7))))};
    }

    // The source objects as they were passed to the readers, in call order.
    std::vector<pdf::Object> sources;

private:
    const pdf::Document& document_;
    work_ledger::WorkLedger work_{default_limits};
};

// One font and the CIDs expected from it. The subtype goes to the function as an argument and is
// not written into the font dictionary.
struct ProgramCase {
    std::string_view font;        // entries of the CIDFont dictionary (object 1)
    std::string_view descriptor;  // entries of the descriptor (object 2)
    std::string_view program;     // data of the program stream (object 3)
    std::string_view program_entries;
    std::string_view subtype;
    // nullopt means the CIDs cannot be determined; an empty set means they were, and there are
    // none.
    std::optional<std::set<std::uint16_t>> cids;
};

TEST(CidFontProgramCidsTest, ListsTheCidsOfTheEmbeddedProgram)
{
    // The entries for CIDs 0 to 4 are glyphs 0, 2, 0, 5 and 1. In a program of three glyphs CID 2
    // drops out because it maps to glyph 0 and CID 3 because glyph 5 is past the end, which leaves
    // 1 and 4.
    const std::string table = "\x00\x00\x00\x02\x00\x00\x00\x05\x00\x01\x00"s;  // CIDs 1 to 4, and one byte more
    // CID 0 is never listed, even where a table maps it to a real glyph, as object 5 does with
    // glyph 1. A program is used only if the font subtype, the descriptor key and, for /FontFile3,
    // the stream's own /Subtype fit together; otherwise the answer is nullopt.
    const ProgramCase cases[] = {
        {"/CIDToGIDMap /Identity", "/FontFile2 3 0 R", "glyphs:3", "", "CIDFontType2", std::set<std::uint16_t>{1, 2}},
        {"", "/FontFile2 3 0 R", "glyphs:3", "", "CIDFontType2", std::nullopt},
        {"/CIDToGIDMap null", "/FontFile2 3 0 R", "glyphs:3", "", "CIDFontType2", std::nullopt},
        {"/CIDToGIDMap /Custom", "/FontFile2 3 0 R", "glyphs:3", "", "CIDFontType2", std::nullopt},
        {"/CIDToGIDMap /Identity", "/FontFile2 3 0 R", "glyphs:1", "", "CIDFontType2", std::set<std::uint16_t>{}},
        {"/CIDToGIDMap /Identity", "/FontFile2 3 0 R", "glyphs:", "", "CIDFontType2", std::set<std::uint16_t>{}},
        {"/CIDToGIDMap /Identity", "/FontFile2 3 0 R", "not a font", "", "CIDFontType2", std::nullopt},
        {"/CIDToGIDMap 4 0 R", "/FontFile2 3 0 R", "glyphs:3", "", "CIDFontType2", std::set<std::uint16_t>{1, 4}},
        {"/CIDToGIDMap 5 0 R", "/FontFile2 3 0 R", "glyphs:3", "", "CIDFontType2", std::set<std::uint16_t>{}},
        {"/CIDToGIDMap 4 0 R", "/FontFile2 3 0 R", "glyphs:", "", "CIDFontType2", std::set<std::uint16_t>{}},
        {"/CIDToGIDMap /Identity", "/FontFile2 6 0 R", "glyphs:3", "", "CIDFontType2", std::nullopt},
        {"/CIDToGIDMap /Identity", "/FontFile 3 0 R", "glyphs:3", "", "CIDFontType2", std::nullopt},
        {"", "/FontFile3 3 0 R", "cff:0,1,5", "/Subtype /CIDFontType0C", "CIDFontType0", std::set<std::uint16_t>{1, 5}},
        {"", "/FontFile3 3 0 R", "cff:0,1,5", "/Subtype /Type1C", "CIDFontType0", std::nullopt},
        {"", "/FontFile3 3 0 R", "not a font", "/Subtype /CIDFontType0C", "CIDFontType0", std::nullopt},
        {"", "/FontFile3 3 0 R", "cff:0,1,5", "/Subtype /CIDFontType0C", "Type0", std::nullopt},
        {"/FontDescriptor null", "/FontFile3 3 0 R", "cff:0,1", "/Subtype /CIDFontType0C", "CIDFontType0",
         std::nullopt},
    };
    for (const ProgramCase& c : cases) {
        // A case that writes its own /FontDescriptor replaces the usual reference, as the key
        // would otherwise appear twice.
        const std::string font_entries =
            c.font.starts_with("/FontDescriptor") ? std::string(c.font) : fmt::format("/FontDescriptor 2 0 R {}", c.font);
        const auto document = load({{1, fmt::format("<< {} >>", font_entries)},
                                    {2, fmt::format("<< {} >>", c.descriptor)},
                                    {6, "(not a stream)"}},
                                   {{3, std::string(c.program_entries), std::string(c.program)},
                                    {4, "", table},
                                    {5, "", "\x00\x01\x00"s}});
        ProgramsFromText programs(document);
        const auto cids = cid_font_program_cids(document, dictionary(document, 1), c.subtype, default_limits, programs);
        // The outer result says whether the inspection ran without an error; the optional inside
        // it is what the case compares.
        ASSERT_TRUE(cids.has_value()) << c.font << " " << c.program;
        EXPECT_EQ(*cids, c.cids) << c.font << " " << c.program << " " << c.subtype;
        // The list is empty when no reader was called, and the loop then checks nothing.
        for (const pdf::Object& source : programs.sources) {
            EXPECT_EQ(source.as_reference(), (pdf::ObjectId{3, 0}));  // the caches key on the written reference
        }
    }
}

}  // namespace
}  // namespace tessik::font_embedding
