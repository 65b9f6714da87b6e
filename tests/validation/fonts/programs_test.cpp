/*
 * Checks how font programs embedded in a PDF are judged, cached and paid for: whether the bytes
 * suit the key and subtype that name them, which readers share one decoded copy, and what each
 * decode adds to a WorkLedger. Most tests load a small in-memory document, take a stream from it
 * by object number and pass it, with a ledger, to the free functions or to a FontPrograms object.
 * Pointer comparisons show that a result was reused, and byte totals show whether a decode took
 * place. The order of calls within a test matters, because the cache and the running total carry
 * over from one call to the next.
 */
#include <tessik/fonts/programs.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "font_documents.hpp"
#include "font_program_builders.hpp"

namespace tessik::font_embedding {
namespace {

using font_test::StreamObject;

std::string text_of(const font_fixtures::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The font holds a maxp table and nothing else, which is enough to pass as an sfnt and gives a
// glyph count of 3. It has no cmap, and a later test relies on that.
std::string small_sfnt() { return text_of(font_fixtures::build_sfnt({{"maxp", font_fixtures::maxp_table(3)}})); }

std::string small_cff()
{
    // One glyph is enough here: its charstring is the single Type 2 operator 14, endchar, so it
    // draws nothing and states no width of its own.
    font_fixtures::CffLayout layout;
    layout.charstrings = {font_fixtures::charstring({font_fixtures::op(14)})};
    return text_of(font_fixtures::build_cff(layout));
}

pdf::Stream stream_of(const pdf::Document& document, std::uint32_t number)
{
    // Neither the lookup nor the conversion is checked first, so `number` must name a stream
    // object that the test put in the document, with generation 0.
    return document.find(pdf::ObjectId{number, 0})->as_stream().value();
}

// One row of the table below: `key` is the font descriptor key the program is judged under,
// `entries` is extra text for the stream dictionary, and `data` holds the stream's bytes.
struct ProgramCase {
    const char* name;
    std::string key;
    std::string entries;
    std::string data;
    bool valid;
};

TEST(ValidFontProgram, AcceptsWhatEachKeyNames)
{
    // The PFB rows pass an explicit length because their bytes contain zeros, at which a plain C
    // string would end. The 13 bytes are two six-byte segment headers, types 1 and 2, each with a
    // length of zero, and one byte more; the type 2 header is what sets this row apart from the
    // rejected one. The sfnt and CFF rows swap the same two programs between subtypes, so only the
    // pairing decides the verdict.
    const std::vector<ProgramCase> cases = {
        {"clear-text Type 1", "FontFile", "", "%!PS-AdobeFont-1.0: X\ncurrentfile eexec\n", true},
        {"header without eexec", "FontFile", "", "%!PS-AdobeFont-1.0: X\n", false},
        {"the other Type 1 header line", "FontFile", "", "%!FontType1-1.0: X\ncurrentfile eexec\n", true},
        {"the other header without eexec", "FontFile", "", "%!FontType1-1.0: X\n", false},
        {"PFB with a binary segment", "FontFile", "", std::string("\x80\x01\0\0\0\0\x80\x02\0\0\0\0\0", 13), true},
        {"PFB without a binary segment", "FontFile", "", std::string("\x80\x01\0\0\0\0abc", 9), false},
        {"sfnt as FontFile2", "FontFile2", "", small_sfnt(), true},
        {"text as FontFile2", "FontFile2", "", "not a font", false},
        {"CFF as Type1C", "FontFile3", "/Subtype /Type1C", small_cff(), true},
        {"sfnt as Type1C", "FontFile3", "/Subtype /Type1C", small_sfnt(), false},
        {"sfnt as OpenType", "FontFile3", "/Subtype /OpenType", small_sfnt(), true},
        {"CFF as OpenType", "FontFile3", "/Subtype /OpenType", small_cff(), false},
        {"FontFile3 without subtype", "FontFile3", "", small_cff(), false},
        {"unknown key", "FontFile4", "", small_sfnt(), false},
        {"undecodable data", "FontFile2", "/Filter /FlateDecode", small_sfnt(), false},
    };
    for (const ProgramCase& item : cases) {
        const auto document = font_test::load({}, {StreamObject{1, item.entries, item.data}});
        // A new ledger for each row keeps the bytes charged for one program from counting towards
        // the limits of the next.
        work_ledger::WorkLedger work(font_test::default_limits);
        const auto verdict = valid_font_program(document, item.key, stream_of(document, 1), work);
        // A verdict must be present even for the row whose data cannot be inflated: bad font data
        // is an answer of false, while an error is kept for crossed limits.
        ASSERT_TRUE(verdict.has_value()) << item.name;
        EXPECT_EQ(*verdict, item.valid) << item.name;
    }
}

TEST(ValidFontProgram, DecodingPastTheCapIsAnError)
{
    const auto document = font_test::load({}, {StreamObject{1, "", std::string(4096, 'a'), true}});
    auto limits = font_test::default_limits;
    // The stream decodes to 4096 bytes, well over 100. The data is no font either, so the test has
    // to see an error here and not a verdict of false, which would hide that the limit stopped the
    // work.
    limits.max_decoded_stream_size = 100;
    work_ledger::WorkLedger work(limits);
    const auto verdict = valid_font_program(document, "FontFile", stream_of(document, 1), work);
    ASSERT_FALSE(verdict.has_value());
    EXPECT_TRUE(verdict.error().is<error::FontDecodeLimit>());
}

TEST(FontStreamCache, SharedStreamIsDecodedAndCountedOnce)
{
    const auto document = font_test::load({}, {StreamObject{5, "", std::string(1000, 'x'), true}});
    work_ledger::WorkLedger programs_work(font_test::default_limits);
    // Starting from 10 bytes shows that the font is added to what the ledger already holds: 10 +
    // 1000 = 1010.
    ASSERT_TRUE(programs_work.charge_decoded_content(10).has_value());
    // The charges made through `programs` appear in this same ledger, so the ledger is declared
    // first and must outlive the object.
    FontPrograms programs(document, programs_work);
    // The source is a reference, not the stream itself. Its object id is what lets a second
    // request find the first result.
    const pdf::Object source(pdf::ObjectId{5, 0});
    const auto first = programs.cached_type1_program(source, stream_of(document, 5));
    const auto second = programs.cached_type1_program(source, stream_of(document, 5));
    ASSERT_TRUE(first.has_value() && second.has_value());
    // Equal pointers prove that the second call returned the kept record; equal contents would
    // also be seen after a second decode.
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(programs_work.decoded_bytes(), 1010u);
    // The CFF record of the same object shares the decoded bytes, and counts nothing more.
    const auto cff = programs.cached_cff_program(source, stream_of(document, 5));
    ASSERT_TRUE(cff.has_value());
    EXPECT_EQ((*cff)->bytes().get(), (*first)->bytes().get());
    // A thousand letters x are no CFF program, yet the call succeeds: a record exists for
    // unreadable bytes too, and only its parsed part is null.
    EXPECT_EQ((*cff)->parsed(), nullptr);
    EXPECT_EQ(programs_work.decoded_bytes(), 1010u);
}

// The CFF record opens its program once: the lookups, the glyph widths and the CID widths are all
// taken from that one opening, kept for every later question.
TEST(FontStreamCache, CffRecordOpensItsProgramOnce)
{
    const auto bytes = std::make_shared<const std::string>(small_cff());
    const CachedCffProgram record(bytes);
    const CffFont* font = record.font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(record.font(), font);
    // The font reads straight from the shared string without copying it, so these bytes have to
    // stay alive as long as the font is used.
    EXPECT_EQ(font->bytes().data(), reinterpret_cast<const std::uint8_t*>(bytes->data()));
    ASSERT_NE(record.parsed(), nullptr);
    EXPECT_EQ(record.parsed(), record.parsed());
    EXPECT_EQ(record.parsed()->glyph_names.size(), font->glyph_count());
    // Comparing addresses shows that the widths are one stored object and are not built anew for
    // each call.
    EXPECT_EQ(&record.cid_widths(), &record.cid_widths());

    // An unreadable program must still give a usable record: the pointers are null, and the width
    // table can be asked but has no width, even for CID 0.
    const CachedCffProgram unreadable(std::make_shared<const std::string>("not a font"));
    EXPECT_EQ(unreadable.font(), nullptr);
    EXPECT_EQ(unreadable.parsed(), nullptr);
    EXPECT_FALSE(unreadable.cid_widths().width(0));
}

// A CFF program of three glyphs; glyph 1 advances 600 units of the default 1000-unit em. CID-keyed,
// glyphs 1 and 2 are CIDs 2 and 9; `charset_offset` overrides where the charset is said to be.
std::string three_glyph_cff(bool cid_keyed, std::optional<std::int32_t> charset_offset = std::nullopt)
{
    using namespace font_fixtures;
    CffLayout layout;
    layout.cid_keyed = cid_keyed;
    // An extra operand before endchar is the glyph's width, counted from nominalWidthX in the
    // Private DICT. The 600 expected later therefore needs that value to be 0 in the fixture.
    layout.charstrings = {charstring({op(14)}), charstring({n(600), op(14)}), charstring({op(14)})};
    if (charset_offset) {
        layout.charset_operand = charset_offset;
    } else {
        // Both charsets use format 0: a format byte, then two bytes for each glyph from glyph 1
        // on, as glyph 0 is implied. So 0, 2, 0, 9 gives CID 2 to glyph 1 and CID 9 to glyph 2,
        // while the name-keyed form holds string ids 34 and 35.
        layout.charset = cid_keyed ? Bytes{0, 0, 2, 0, 9} : Bytes{0, 0, 34, 0, 35};
    }
    if (cid_keyed) {
        layout.font_dicts = {CffPrivate{}};
        // This is FDSelect format 0: the format byte, then one Font DICT index for each of the
        // three glyphs. All are 0, the only Font DICT there is, so a change in the number of
        // charstrings needs a change here.
        layout.fd_select = Bytes{0, 0, 0, 0};
    }
    return text_of(build_cff(layout));
}

TEST(FontStreamCache, CffRecordFindsGlyphsByCidAsACidFontType0Does)
{
    struct Case {
        const char* name;
        std::string program;
        // False when CIDs cannot be mapped to glyphs at all, in which case `cids` must be empty
        // and even CID 0 finds nothing.
        bool reads_by_cid;
        std::set<std::uint16_t> cids;
        std::vector<std::pair<std::uint16_t, std::optional<GlyphId>>> glyphs;
    };
    // The same three glyphs give different answers for CID 1: glyph 1 when name-keyed, none when
    // CID-keyed, because the charset lists only 2 and 9. The offset 99999 points far past the end
    // of so small a program, which makes the charset unreadable.
    const std::vector<Case> cases = {
        // ISO 32000-1 9.7.4.2: without ROS the CID is the CharStrings index.
        {"name-keyed", three_glyph_cff(false), true, {0, 1, 2}, {{1, 1}, {2, 2}, {3, std::nullopt}, {9, std::nullopt}}},
        {"CID-keyed", three_glyph_cff(true), true, {0, 2, 9}, {{1, std::nullopt}, {2, 1}, {9, 2}}},
        {"CID-keyed without a readable charset", three_glyph_cff(true, 99999), false, {}, {{0, std::nullopt}}},
        {"no CFF font", "not a font", false, {}, {{0, std::nullopt}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CachedCffProgram record(std::make_shared<const std::string>(test.program));
        EXPECT_EQ(record.reads_by_cid(), test.reads_by_cid);
        EXPECT_EQ(record.cids(), test.cids);
        for (const auto& [cid, glyph] : test.glyphs) {
            EXPECT_EQ(record.glyph_of_cid(cid), glyph) << cid;
        }
    }
    // A name-keyed glyph is measured through the Top DICT's Private DICT.
    const CachedCffProgram name_keyed(std::make_shared<const std::string>(three_glyph_cff(false)));
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    EXPECT_EQ(name_keyed.cid_glyph_width(1, work), 600.0);
    // The glyphs are numbered 0 to 2, so CID 3 has no glyph and the result is no width, not a
    // width of 0.
    EXPECT_EQ(name_keyed.cid_glyph_width(3, work), std::nullopt);
}

TEST(FontStreamCache, DirectStreamIsChargedOnEveryDecode)
{
    const auto document = font_test::load({}, {StreamObject{5, "", "abc"}});
    work_ledger::WorkLedger programs_work(font_test::default_limits);
    FontPrograms programs(document, programs_work);
    // The object holds the stream itself and so has no object id to keep a result under. Both
    // calls decode: the pointers differ and the charge is 3 + 3 = 6 bytes.
    const pdf::Object direct(stream_of(document, 5));
    const auto first = programs.cached_font_stream(direct, stream_of(document, 5));
    const auto second = programs.cached_font_stream(direct, stream_of(document, 5));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(first->get(), second->get());
    EXPECT_EQ(programs_work.counts().decoded_other_bytes, 6u);
}

TEST(FontStreamCache, RunningTotalCrossedByAFontStreamButNotByACacheHit)
{
    const auto document = font_test::load({}, {StreamObject{5, "", std::string(100, 'x')},
                                                StreamObject{6, "", std::string(100, 'y')}});
    auto limits = font_test::default_limits;
    // The limit leaves room for one font only: 100 charged beforehand and 100 for object 5 make
    // 200. Were the repeated read charged as well, it would reach 300 and fail; instead the first
    // read of object 6 is the one that crosses 250.
    limits.max_total_decoded_content_size = 250;
    work_ledger::WorkLedger programs_work(limits);
    ASSERT_TRUE(programs_work.charge_decoded_content(100).has_value());
    FontPrograms programs(document, programs_work);
    const pdf::Object five(pdf::ObjectId{5, 0});
    const pdf::Object six(pdf::ObjectId{6, 0});
    ASSERT_TRUE(programs.cached_font_stream(five, stream_of(document, 5)).has_value());
    ASSERT_TRUE(programs.cached_font_stream(five, stream_of(document, 5)).has_value());
    const auto crossing = programs.cached_font_stream(six, stream_of(document, 6));
    ASSERT_FALSE(crossing.has_value());
    EXPECT_TRUE(crossing.error().is<error::TotalDecodedStreamLimit>());
    // The refused stream is not added, so the total stays at the 200 reached before it.
    EXPECT_EQ(programs_work.decoded_bytes(), 200u);
}

TEST(FontStreamCache, UndecodableDataIsTakenRawOnlyUnderTheCap)
{
    // No decoder exists for this filter name, so the reader falls back to the 50 stored bytes as
    // they are.
    const auto document = font_test::load({}, {StreamObject{5, "/Filter /NoSuchFilter", std::string(50, 'r')}});
    auto limits = font_test::default_limits;
    const pdf::Object five(pdf::ObjectId{5, 0});
    work_ledger::WorkLedger roomy_work(limits);
    FontPrograms roomy(document, roomy_work);
    const auto raw = roomy.cached_font_stream(five, stream_of(document, 5));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(**raw, std::string(50, 'r'));

    // One byte less than the raw data: the fallback obeys the same limit as decoded data and ends
    // in the same error.
    limits.max_decoded_stream_size = 49;
    work_ledger::WorkLedger tight_work(limits);
    FontPrograms tight(document, tight_work);
    const auto refused = tight.cached_font_stream(five, stream_of(document, 5));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<error::FontDecodeLimit>());
}

TEST(FontPrograms, VerdictIsKeptPerObjectAndKey)
{
    const auto document = font_test::load({}, {StreamObject{5, "", small_sfnt()}});
    work_ledger::WorkLedger programs_work(font_test::default_limits);
    FontPrograms programs(document, programs_work);
    const pdf::Object five(pdf::ObjectId{5, 0});
    EXPECT_EQ(programs.valid_font_program("FontFile2", five, stream_of(document, 5)), true);
    EXPECT_EQ(programs.valid_font_program("FontFile2", five, stream_of(document, 5)), true);
    // The verdict depends on the key as well as on the object, so the answer kept for FontFile2
    // must not be reused. The same bytes are tested again and fail as a Type 1 program.
    EXPECT_EQ(programs.valid_font_program("FontFile", five, stream_of(document, 5)), false);
    // Each test of the program decodes it, and is charged; a kept verdict costs nothing.
    EXPECT_EQ(programs_work.counts().decoded_other_bytes, 2 * small_sfnt().size());
    const auto glyphs = programs.truetype_glyphs(five, stream_of(document, 5));
    // The result has two layers: the outer one is missing when a limit was crossed, the inner one
    // when the data is not a readable TrueType program.
    ASSERT_TRUE(glyphs.has_value() && glyphs->has_value());
    EXPECT_EQ((*glyphs)->glyph_count, 3u);
    EXPECT_TRUE(has_windows_unicode_cmap(small_sfnt()) == false);
}

TEST(FontPrograms, ValidityDecodeIsChargedAndServedToTheCache)
{
    const std::string program = "%!PS-AdobeFont-1.0: X\ncurrentfile eexec\n" + std::string(500, 'p');
    const auto document = font_test::load({}, {StreamObject{5, "", program, true},
                                                StreamObject{6, "/Filter /FlateDecode", "not zlib data"}});
    work_ledger::WorkLedger programs_work(font_test::default_limits);
    ASSERT_TRUE(programs_work.charge_decoded_content(10).has_value());
    FontPrograms programs(document, programs_work);
    const pdf::Object five(pdf::ObjectId{5, 0});
    const pdf::Object six(pdf::ObjectId{6, 0});
    EXPECT_EQ(programs.valid_font_program("FontFile", five, stream_of(document, 5)), true);
    EXPECT_EQ(programs.valid_font_program("FontFile", six, stream_of(document, 6)), false);
    // Object 6 adds nothing, because its decoding failed before there was any output to count.
    EXPECT_EQ(programs_work.decoded_bytes(), 10u + program.size());
    const auto served = programs.cached_font_stream(five, stream_of(document, 5));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(**served, program);
    EXPECT_EQ(programs_work.decoded_bytes(), 10u + program.size());
    // A program the validity test could not decode is read as the other readers read it: raw.
    const auto raw = programs.cached_font_stream(six, stream_of(document, 6));
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(**raw, "not zlib data");
    const auto summary = programs.truetype_cmap_summary(five, stream_of(document, 5));
    ASSERT_TRUE(summary.has_value());
    // The read itself succeeds, but a Type 1 program has no cmap to sum up, so the inner value is
    // empty.
    EXPECT_FALSE(summary->has_value());
    // Only the raw read of object 6 was added, 13 bytes for its text. The summary of object 5 used
    // bytes that were already kept.
    EXPECT_EQ(programs_work.decoded_bytes(), 10u + program.size() + 13u);
}

// A CFF program opened by the validity test is read from the bytes that test decoded (and
// charged); a program whose decoding the total cannot take is refused by the test already.
TEST(FontPrograms, CffRecordOfTheValidityTestIsServed)
{
    const std::string cff = small_cff();
    const auto document = font_test::load({}, {StreamObject{5, "/Subtype /Type1C", cff, true}});
    work_ledger::WorkLedger programs_work(font_test::default_limits);
    ASSERT_TRUE(programs_work.charge_decoded_content(10).has_value());
    FontPrograms programs(document, programs_work);
    const pdf::Object five(pdf::ObjectId{5, 0});
    EXPECT_EQ(programs.valid_font_program("FontFile3", five, stream_of(document, 5)), true);
    EXPECT_EQ(programs_work.decoded_bytes(), 10u + cff.size());
    const auto record = programs.cached_cff_program(five, stream_of(document, 5));
    ASSERT_TRUE(record.has_value());
    ASSERT_NE((*record)->font(), nullptr);
    ASSERT_NE((*record)->parsed(), nullptr);
    EXPECT_EQ(*(*record)->bytes(), cff);
    EXPECT_EQ(programs_work.decoded_bytes(), 10u + cff.size());
    const auto again = programs.cached_cff_program(five, stream_of(document, 5));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->get(), record->get());
    // The plain stream reader returns the very string the record holds, so both views of the
    // object share one copy.
    EXPECT_EQ(programs.cached_font_stream(five, stream_of(document, 5)).value(), (*record)->bytes());

    auto tight = font_test::default_limits;
    // One byte short of what is needed: 10 bytes are charged already and the program would bring
    // the total to 10 + its size.
    tight.max_total_decoded_content_size = 10 + cff.size() - 1;
    work_ledger::WorkLedger crowded_work(tight);
    ASSERT_TRUE(crowded_work.charge_decoded_content(10).has_value());
    FontPrograms crowded(document, crowded_work);
    const auto refused = crowded.valid_font_program("FontFile3", five, stream_of(document, 5));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<error::TotalDecodedStreamLimit>());
    EXPECT_EQ(crowded_work.decoded_bytes(), 10u);
}

// Held bytes were charged by whoever decoded them: serving them decodes and charges nothing, and
// a stream the cache serves already is not held again.
TEST(FontStreamCache, HeldStreamsAreServedWithoutDecodingAgain)
{
    const auto document = font_test::load({}, {StreamObject{5, "", std::string(100, 'x')}});
    const pdf::ObjectId five{5, 0};
    // Each holding gets its own fill letter, and the document's stream is made of x, so the letter
    // served tells where the bytes came from.
    const auto bytes = [](char fill) { return std::make_shared<const std::string>(100, fill); };

    DecodedFontStreams cache;
    work_ledger::WorkLedger work(font_test::default_limits);
    hold_decoded_font_stream(cache, five, bytes('h'));
    hold_decoded_font_stream(cache, five, bytes('i'));  // the first holding stays
    const auto served = cached_font_stream(document, cache, pdf::Object(five), stream_of(document, 5), work);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(**served, std::string(100, 'h'));
    EXPECT_EQ(work.decoded_bytes(), 0u);
    EXPECT_EQ(known_font_stream(cache, five), *served);
    hold_decoded_font_stream(cache, five, bytes('j'));
    EXPECT_EQ(known_font_stream(cache, five), *served);
    // Serving the stream moved it out of `held`, and the later attempt with j put nothing back.
    // Without both, a second copy of the font would stay in memory.
    EXPECT_TRUE(cache.held.empty());
}

// What the cache keeps is bounded: past the bound a stream is served without being kept, and a
// second read decodes (and charges) it again, while what was kept is still served as it is.
TEST(FontStreamCache, StreamsPastTheKeptBoundAreDecodedOnEveryRead)
{
    const auto document = font_test::load({}, {StreamObject{5, "", std::string(100, 'x')},
                                               StreamObject{6, "", std::string(100, 'y')}});
    const pdf::ObjectId five{5, 0};
    const pdf::ObjectId six{6, 0};
    DecodedFontStreams cache;
    work_ledger::WorkLedger work(font_test::default_limits);
    // This leaves room for 50 more bytes, so the next 100 go over the bound and are dropped while
    // the large string stays.
    const std::size_t large = DecodedFontStreams::max_kept_bytes - 50;
    hold_decoded_font_stream(cache, five, std::make_shared<const std::string>(large, 'h'));
    hold_decoded_font_stream(cache, six, std::make_shared<const std::string>(100, 'i'));  // past the bound
    EXPECT_EQ(known_font_stream(cache, six), nullptr);
    for (int read = 1; read <= 2; ++read) {
        const auto served = cached_font_stream(document, cache, pdf::Object(six), stream_of(document, 6), work);
        ASSERT_TRUE(served.has_value());
        // The letter y comes from the document; the dropped holding would have given i. The total
        // then grows by 100 on each read, 100 and then 200, as nothing was kept in between.
        EXPECT_EQ(**served, std::string(100, 'y'));
        EXPECT_EQ(work.decoded_bytes(), 100u * static_cast<unsigned>(read));
    }
    const auto kept = cached_font_stream(document, cache, pdf::Object(five), stream_of(document, 5), work);
    ASSERT_TRUE(kept.has_value());
    // The length is that of the held string, not the 100 bytes of the document's stream, so object
    // 5 was not decoded and the total stays at 200.
    EXPECT_EQ((*kept)->size(), large);
    EXPECT_EQ(work.decoded_bytes(), 200u);
    EXPECT_LE(cache.kept_bytes, DecodedFontStreams::max_kept_bytes);
}

}  // namespace
}  // namespace tessik::font_embedding
