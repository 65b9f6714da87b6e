/*
 * Checks the raw syntax scan of PDF bytes: the cross-reference chain, object headers, stream
 * bodies, keyword positions and the findings drawn from parsed values. Most cases assemble a small
 * document with PdfBuilder or by hand, pass its bytes to scan_raw_index and compare the index with
 * offsets found in the same bytes. The index works with offsets, so object lookups, stream ranges
 * and body searches need the scanned text passed in again. Body searches also share a set of used
 * stream starts, which the caller fills between calls. Later tests bound the reading work, damage
 * a document in many ways and measure single values against their limits without a scan.
 */
#include <tessik/intake/syntax_scan.hpp>
#include <tessik/pdf/lexical.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdf_builder.hpp"

// The inputs below are sums of a string literal and a temporary std::string throughout. GCC 12
// at -O3 reports such sums as overlapping copies (-Wrestrict), a false positive of its string
// inlining, and which sums it reports changes with the code around them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace tessik::syntax {
namespace {

using test::PdfBuilder;

// Changes a single limit and leaves the others at their defaults, so a failure in a chain case can
// be put down to the revision limit alone.
limits::SafetyLimits with_revisions(std::size_t max_xref_revisions)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_xref_revisions = max_xref_revisions;
    return limits;
}

// Scans with the default limits unless told otherwise. A failed scan is recorded as a test failure
// and an empty index is returned, so the calling test runs on and its own checks must cope with an
// index that holds nothing. The error message is built only when the expectation fails, since a
// successful result has no error to read.
RawScanIndex scan(std::string_view pdf, const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    auto index = scan_raw_index(pdf, limits);
    EXPECT_TRUE(index.has_value()) << index.error().message();
    return index ? std::move(*index) : RawScanIndex{};
}

// The object the scan found at the header `header`, as the index reads it again.
std::optional<RawObjectLocation> object_at(std::string_view pdf, const RawScanIndex& index, std::string_view header)
{
    // Looks up the first place where the header text occurs. A header such as "1 0 obj" also
    // matches the tail of "11 0 obj", so callers pass text whose first occurrence is the object
    // they mean.
    return index.object_at(pdf, pdf.find(header), limits::SafetyLimits::defaults());
}

// Every object the scan found, as the index reads it again.
std::vector<RawObjectLocation> objects_of(std::string_view pdf, const RawScanIndex& index)
{
    std::vector<RawObjectLocation> objects;
    for (const std::size_t offset : index.object_offsets) {
        // The result is dereferenced without a check, which relies on each recorded offset being
        // readable again. That holds only when pdf is the text the index was built from.
        objects.push_back(*index.object_at(pdf, offset, limits::SafetyLimits::defaults()));
    }
    return objects;
}

// Catalog and page tree of a minimal document: objects 1 and 2.
PdfBuilder two_objects()
{
    // The builder is returned before any cross-reference section or end marker is added, so each
    // caller can append the section its case needs and use size() as the offset of whatever comes
    // next.
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>");
    return builder;
}

// A document of `count` revisions, each naming the one before with /Prev.
std::string chain_of(std::size_t count)
{
    // The first section has no /Prev, so the chain ends there. The loop starts at 1 because that
    // section already counts as one revision: chain_of(3) runs it twice. Each update rewrites
    // object 2 alone, which is why the expected object counts are 1, 1 and 2 when read from the
    // newest section back.
    PdfBuilder builder = two_objects();
    builder.xref_table("<< /Size 3 /Root 1 0 R >>");
    for (std::size_t revision = 1; revision < count; ++revision) {
        // The argument of xref_table is worked out before the new section is written, so
        // last_xref_offset() still names the preceding section here.
        builder.object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
            .xref_table(fmt::format("<< /Size 3 /Root 1 0 R /Prev {} >>", builder.last_xref_offset()));
    }
    return builder.build();
}

// Without a length the builder declares the real size of the data, an empty string leaves the
// declaration out, and other text is written as it stands, so "9 0 R" gives an indirect length and
// "-1" a negative one. The two line endings are set separately because the scan has to find the
// start of the data after one and trim the other.
PdfBuilder::StreamOptions stream_options(std::optional<std::string> length, std::string eol_after_stream = "\n",
                                         std::string eol_before_endstream = "\n")
{
    PdfBuilder::StreamOptions options;
    options.length = std::move(length);
    options.eol_after_stream = std::move(eol_after_stream);
    options.eol_before_endstream = std::move(eol_before_endstream);
    return options;
}

// The facts of a revision a case checks.
struct RevisionFacts {
    // Counts the entries in use, not the free ones: a stream section with /Size 4 and a free entry
    // 0 gives 3. The defaults of the other fields describe a sound section, so a case writes {2}
    // for two objects and spells out further fields only up to the one that differs, as in {0,
    // true, true, false} for a bad line ending.
    std::size_t object_count = 0;
    bool has_trailer = true;
    bool spacing_compliant = true;
    bool eol_compliant = true;
    bool operator==(const RevisionFacts&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it when a comparison
// fails, so a mismatch shows readable facts instead of raw bytes.
void PrintTo(const RevisionFacts& facts, std::ostream* out)
{
    *out << "{objects " << facts.object_count << (facts.has_trailer ? ", trailer" : ", no trailer")
         << (facts.spacing_compliant ? "" : ", bad spacing") << (facts.eol_compliant ? "" : ", bad eol") << "}";
}

// Keeps the order of the revisions, so comparing the resulting vectors checks the order in which
// the chain was followed as well as the facts of each section.
std::vector<RevisionFacts> facts_of(const std::vector<Revision>& revisions)
{
    std::vector<RevisionFacts> facts;
    for (const Revision& revision : revisions) {
        facts.push_back({revision.object_count, revision.trailer.has_value(), revision.spacing_compliant,
                         revision.eol_compliant});
    }
    return facts;
}

// A hand-written classic section after the two objects, with its own startxref.
std::string with_section(std::string_view section)
{
    // The offset is taken before the section is appended, so startxref names the section's first
    // byte. A section that begins with white-space or a damaged keyword is therefore met exactly
    // as the case wrote it.
    PdfBuilder builder = two_objects();
    const auto offset = builder.size();
    builder.raw(section).end_of_file(offset);
    return builder.build();
}

// One input with the limit it is scanned under and either the revisions it must give, newest
// first, or the failure. An empty expected list on a case that does not fail means the scan
// succeeds but finds no readable section.
struct ChainCase {
    const char* label;
    std::string pdf;
    std::size_t max_xref_revisions = 1024;
    std::vector<RevisionFacts> expected;  // ignored when an error is expected
    bool fails = false;                   // ReferenceDepth carrying max_xref_revisions
};

// Covers how the scan picks its first section, follows /XRefStm and /Prev, counts the entries and
// stops. An unreadable section leaves the scan successful with fewer facts; in these cases only
// the revision limit makes it fail.
TEST(RawScanTest, ReadsTheCrossReferenceChain)
{
    const std::string well_formed = two_objects().xref_table("<< /Size 3 /Root 1 0 R >>").build();
    PdfBuilder self_loop = two_objects();
    // size() is evaluated before the table is appended, so /Prev holds the offset at which this
    // same table starts and the section names itself as its predecessor.
    self_loop.xref_table(fmt::format("<< /Size 3 /Root 1 0 R /Prev {} >>", self_loop.size()));
    PdfBuilder xref_stream = two_objects();
    xref_stream.xref_stream(3, "/Root 1 0 R");
    PdfBuilder hybrid = two_objects();
    // The classic table written last is where the chain starts, and it reaches the stream section
    // through /XRefStm. The expected order is therefore the table with object 4, the stream with
    // its three entries in use, and then the /Prev target at 99999, which lies past the end and is
    // kept with no objects and no trailer.
    PdfBuilder::XrefStreamOptions without_end;
    without_end.end.end_of_file = false;
    hybrid.xref_stream(3, "/Root 1 0 R", without_end);
    const auto stream_section = hybrid.last_xref_offset();
    hybrid.object(4, 0, "(update)")
        .xref_table(fmt::format("<< /Size 5 /Root 1 0 R /XRefStm {} /Prev 99999 >>", stream_section));

    // Stream counts come from /Index when it is present: [0 5 10 3] gives 5 + 3 = 8 entries, less
    // the free entry 0, so 7, whatever /Size says. In [3 2 9] the unpaired 9 is dropped and entry
    // 0 is not covered, which leaves 2. Without /Index, /Size 1 covers just the free entry and
    // gives 0. The self-loop passes under a limit of 1024 but fails under 1, so following a link
    // counts against the limit even when it leads back to a section already read.
    const std::vector<ChainCase> cases = {
        {"well-formed table", well_formed, 1024, {{2}}},
        {"cross-reference stream (/Size 4, free head)", xref_stream.build(), 1024, {{3}}},
        {"/XRefStm before /Prev; /Prev past the end is kept without trailer",
         hybrid.build(), 1024, {{1}, {3}, {0, false}}},
        {"/Prev loop ends the chain quietly", self_loop.build(), 1024, {{2}}},
        {"/Prev loop at the limit still fails", self_loop.build(), 1, {}, true},
        {"chain of exactly the limit", chain_of(3), 3, {{1}, {1}, {2}}},
        {"chain one past the limit", chain_of(3), 2, {}, true},
        {"no revisions allowed", well_formed, 0, {}, true},
        {"junk after %%EOF", well_formed + "\x01\x02 junk\n", 1024, {{2}}},
        {"junk naming a later startxref", well_formed + "startxref\n99999\n%%EOF\n", 1024, {{0, false}}},
        {"no %%EOF", well_formed.substr(0, well_formed.rfind("%%EOF")), 1024, {}},
        {"startxref only after the last %%EOF",
         two_objects().raw("%%EOF\n").raw("startxref\n0\n").build(), 1024, {}},
        {"startxref at the white-space before xref",
         two_objects().raw("\n\nxref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 >>\n").end_of_file(
             two_objects().size()).build(),
         1024, {{0}}},
        {"two spaces in a subsection header",
         with_section("xref\n0  2\n0000000000 65535 f\r\n0000000015 00000 n\r\ntrailer\n<< /Size 2 >>\n"), 1024,
         {{1, true, false}}},
        {"trailing space after a subsection header makes the section unreadable",
         with_section("xref\n0 2 \n0000000000 65535 f\r\n0000000015 00000 n\r\ntrailer\n<< /Size 2 >>\n"), 1024, {}},
        {"missing entry line", with_section("xref\n0 3\n0000000000 65535 f\r\ntrailer\n<< >>\n"), 1024, {}},
        {"xref CR LF", with_section("xref\r\n0 1\r\n0000000000 65535 f\r\ntrailer\n<< >>\n"), 1024, {{0}}},
        {"xref CR LF LF", with_section("xref\r\n\n0 1\n0000000000 65535 f\r\ntrailer\n<< >>\n"), 1024,
         {{0, true, true, false}}},
        {"space before the line break", with_section("xref \n0 1\n0000000000 65535 f\r\ntrailer\n<< >>\n"), 1024,
         {{0, true, true, false}}},
        {"space after the line break", with_section("xref\n 0 1\n0000000000 65535 f\r\ntrailer\n<< >>\n"), 1024,
         {{0, true, true, false}}},
        {"unreadable trailer", with_section("xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Prev 0"), 1024,
         {{0, false}}},
        {"stream /Index [0 5 10 3]",
         with_section("7 0 obj\n<< /Type /XRef /Index [0 5 10 3] /Size 13 >>\nstream\n\nendstream\nendobj\n"),
         1024, {{7}}},
        {"stream /Size 1", with_section("7 0 obj << /Type /XRef /Size 1 >>\nstream\n\nendstream\nendobj\n"), 1024,
         {{0}}},
        {"stream odd /Index, no free head",
         with_section("7 0 obj << /Type /XRef /Index [3 2 9] >> stream\n\nendstream\n"), 1024, {{2}}},
        {"stream whose /Type is not XRef", with_section("7 0 obj << /Type /ObjStm /Size 9 >>\nendobj\n"), 1024,
         {{0, false}}},
    };
    for (const ChainCase& test : cases) {
        const auto index = scan_raw_index(test.pdf, with_revisions(test.max_xref_revisions));
        if (test.fails) {
            ASSERT_FALSE(index.has_value()) << test.label;
            // Compares the whole error, so the limit it carries must be the one this case
            // configured and not the default.
            EXPECT_EQ(index.error(), PdfError(error::ReferenceDepth{test.max_xref_revisions, {}, true})) << test.label;
            continue;
        }
        ASSERT_TRUE(index.has_value()) << test.label << ": " << index.error().message();
        EXPECT_EQ(facts_of(index->revisions), test.expected) << test.label;
    }
}

// Two revisions with different trailers show that each one keeps its own links, /ID and findings,
// and that unusable trailer values become absent fields instead of failing the scan.
TEST(RawScanTest, KeepsTrailerFactsAndLinks)
{
    PdfBuilder builder = two_objects();
    builder.xref_table("<< /Size 3 /Root 1 0 R /ID [<0A0B> (cd) 5 0 R] >>");
    const auto first = builder.last_xref_offset();
    builder.object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
        .xref_table(fmt::format("<< /Size 3 /Prev {} /XRefStm -4 /ID 7 /Big 4294967296 >>", first));
    const RawScanIndex index = scan(builder.build());
    ASSERT_EQ(index.revisions.size(), 2U);

    // Revisions are stored in the order they are followed, so index 0 is the section named by the
    // final startxref and the older one comes after it.
    const Revision& last = index.revisions[0];
    EXPECT_EQ(last.offset, builder.last_xref_offset());
    EXPECT_EQ(last.previous, first);
    EXPECT_EQ(last.xref_stream, std::nullopt);  // negative
    ASSERT_TRUE(last.trailer.has_value());
    EXPECT_EQ(last.trailer->id, std::nullopt);  // /ID is not an array
    // The one finding is /Big: 4294967296 is above 2147483647. The negative /XRefStm is dropped as
    // a link but is within the integer range, so it adds nothing to the count.
    EXPECT_EQ(last.trailer->findings.count(ValueFinding::OutOfRangeInteger), 1U);

    const Revision& earlier = index.revisions[1];
    EXPECT_EQ(earlier.offset, first);
    ASSERT_TRUE(earlier.trailer.has_value());
    // The reference 5 0 R in the array adds nothing to the joined strings. The literal is split
    // after \x0B because a hexadecimal escape takes as many digits as follow, and c and d would be
    // read as part of it.
    EXPECT_EQ(earlier.trailer->id, std::optional<std::string>("\x0A\x0B" "cd"));
    EXPECT_TRUE(earlier.trailer->findings.empty());
}

TEST(RawScanTest, FinalStartxref)
{
    // The parts are the start of the digits, the position after them and their value. The keyword
    // takes bytes 0 to 8, CR LF 9 and 10 and the spaces 11 and 12, so 123 spans 13 up to 16.
    EXPECT_EQ(final_startxref_parts("startxref\r\n  123\n%%EOF"), (StartxrefParts{13, 16, 123}));
    // The last startxref before the last %%EOF; earlier markers are not tried.
    EXPECT_EQ(final_startxref_parts("startxref 1 %%EOF startxref 2 %%EOF")->value, 2U);
    // The second startxref has no %%EOF after it and is passed over, so the digit at byte 10 is
    // used.
    EXPECT_EQ(final_startxref_parts("startxref 1 %%EOF startxref 2"), (StartxrefParts{10, 11, 1}));
    EXPECT_EQ(final_startxref_parts("startxref 1 %%EOF startxref x %%EOF"), std::nullopt);
    // A number too large to hold gives no result; it is neither wrapped nor clamped.
    EXPECT_EQ(final_startxref_parts("startxref 99999999999999999999999 %%EOF"), std::nullopt);
    EXPECT_EQ(final_startxref_parts("%%EOF startxref 1"), std::nullopt);
    // The offset moves past white-space in the input; one at or past the end stays as written.
    EXPECT_EQ(final_startxref("\n\r xref startxref 0 %%EOF"), 3U);
    EXPECT_EQ(final_startxref("startxref 900 %%EOF"), 900U);
}

// The result holds the entry count and whether exactly one space separates the numbers. A double
// space, a tab or a stray letter between them still gives a count, marked as badly spaced, whereas
// a leading or trailing space, a third number or an overflowing count rejects the line.
TEST(RawScanTest, ParsesSubsectionHeaders)
{
    struct Case {
        std::string_view line;
        std::optional<SubsectionHeader> expected;
    };
    const std::vector<Case> cases = {
        {"0 6", SubsectionHeader{6, true}},
        {"0  6", SubsectionHeader{6, false}},
        {"0\t6", SubsectionHeader{6, false}},
        {"12 x 3", SubsectionHeader{3, false}},
        {"0 6 ", std::nullopt},
        {"0 6 7", std::nullopt},
        {"06", std::nullopt},
        {" 0 6", std::nullopt},
        {"", std::nullopt},
        {"0 99999999999999999999999", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parse_subsection_header(test.line), test.expected) << test.line;
    }
}

// The last field is where reading goes on after the line break. "12 3 obj" is eight bytes and CR
// LF two more, so the result is 10; a comment before the break is skipped as well, which gives 17
// in the third case. Object numbers must fit 32 bits and generations 16, and both limits are
// tested at their largest value and one above it.
TEST(RawScanTest, FindsObjectHeadersOnLinesOfTheirOwn)
{
    struct Case {
        std::string_view input;
        std::optional<ObjectHeader> expected;
    };
    const std::vector<Case> cases = {
        {"1 0 obj\n", ObjectHeader{1, 0, 8}},
        {"12 3 obj\r\nx", ObjectHeader{12, 3, 10}},
        {"1  0  obj % note\r", ObjectHeader{1, 0, 17}},
        {"1 0 obj", std::nullopt},  // no end of line
        {"1 0 obj << >>\n", std::nullopt},
        {"1 0 objx\n", std::nullopt},
        {"1 0\nobj\n", std::nullopt},
        {"1%c 0 obj\n", std::nullopt},
        {"4294967296 0 obj\n", std::nullopt},
        {"1 65536 obj\n", std::nullopt},
        {"4294967295 65535 obj\n", ObjectHeader{4294967295U, 65535, 21}},
        {"x1 0 obj\n", std::nullopt},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(indirect_object_header(test.input, 0), test.expected) << test.input;
    }
}

// A keyword counts when the bytes on both sides are white-space, delimiters or the ends of the
// input. Being inside a string makes no difference: "(endobj)" is recorded at 24, while "xendobj",
// "endobjx" and the glued "endstreamendobj" are not.
TEST(RawScanTest, RecordsBoundedKeywords)
{
    const std::string input = "endobj xendobj endobjx (endobj) endstream\nendstreamendobj<endobj>endstream";
    const RawScanIndex index = scan(input);
    EXPECT_EQ(index.keyword_positions.endobj, (std::vector<std::size_t>{0, 24, 58}));
    EXPECT_EQ(index.keyword_positions.endstream, (std::vector<std::size_t>{32, 65}));
    EXPECT_EQ(index.keyword_positions.next_endobj(1), 24U);
    // The search includes the position it starts from, so asking at 24 gives 24 again. To move on
    // to the next keyword a caller has to start at least one byte later.
    EXPECT_EQ(index.keyword_positions.next_endobj(24), 24U);
    EXPECT_EQ(index.keyword_positions.next_endobj(59), std::nullopt);
    EXPECT_EQ(index.keyword_positions.next_endstream(0), 32U);

    // Starting one byte into the endstream at 32 passes over the one at 42, which runs straight
    // into endobj, and stops at 65.
    EXPECT_EQ(pdf::find_keyword(input, "endstream", 33), 65U);
    EXPECT_EQ(pdf::find_keyword(input, "endobj", 60), std::nullopt);
    EXPECT_EQ(pdf::find_keyword("end", "endobj", 0), std::nullopt);
    EXPECT_TRUE(pdf::keyword_at(input, 0, "endobj"));
    EXPECT_FALSE(pdf::keyword_at(input, 8, "endobj"));
}

// Four of the five headers are indexed. Object 1 is left out because its value shares the header
// line, while object 4 is found although it lies inside the array of object 3.
TEST(RawScanTest, IndexesObjectsAndTheirFraming)
{
    const std::string pdf = PdfBuilder()
                                .header()
                                .raw("1 0 obj << /Inline true >>\nendobj\n")   // header and value on one line
                                .raw("2  0 obj\n(two spaces)\nendobj\n")       // not canonical
                                .raw("3 0 obj\n[\n4 0 obj\n2147483648\n]\nendobj\n")  // an object inside another
                                .raw("5 0 obj\n(unterminated\n")               // no value, and no endobj after
                                .build();
    const RawScanIndex index = scan(pdf);
    ASSERT_EQ(index.object_offsets.size(), 4U);
    EXPECT_EQ(index.object_header_count, 4U);
    EXPECT_FALSE(index.has_object_at(pdf.find("1 0 obj")));
    EXPECT_EQ(object_at(pdf, index, "1 0 obj"), std::nullopt);

    const auto two = object_at(pdf, index, "2  0 obj");
    ASSERT_TRUE(two.has_value());
    EXPECT_FALSE(two->header_valid);
    // Empty findings mean the value was read and nothing was wrong with it. A value that could not
    // be read is absent instead, as for object 5 below.
    EXPECT_EQ(two->value, RawValueFindings{});
    // The search starts at the object's own offset because the first endobj in the text belongs to
    // object 1.
    EXPECT_EQ(two->endobj, pdf.find("endobj", two->offset));

    const auto three = object_at(pdf, index, "3 0 obj");
    const auto four = object_at(pdf, index, "4 0 obj");
    ASSERT_TRUE(three.has_value());
    ASSERT_TRUE(four.has_value());
    EXPECT_TRUE(three->header_valid);
    EXPECT_TRUE(four->header_valid);
    // The outer array holds 4, 0, obj and the big integer; the inner object only the integer.
    EXPECT_EQ(three->value->count(ValueFinding::OutOfRangeInteger), 1U);
    EXPECT_EQ(four->value->count(ValueFinding::OutOfRangeInteger), 1U);
    // A single endobj follows both headers, so the nested object and the one around it end at the
    // same keyword.
    EXPECT_EQ(three->endobj, four->endobj);

    const auto five = object_at(pdf, index, "5 0 obj");
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->value, std::nullopt);
    EXPECT_EQ(five->endobj, std::nullopt);
}

// Separates three facts the scan keeps about a body: the length the dictionary declares, the
// endstream that closes it and the byte range taken as its data.
TEST(RawScanTest, LocatesStreamBodies)
{
    struct Case {
        const char* label;
        PdfBuilder::StreamOptions options;
        std::string_view data;
        // Absent when the dictionary holds no direct, non-negative length, so an indirect
        // reference, -1 and a missing key look the same here.
        std::optional<std::size_t> declared;
        std::size_t range_length;  // of the data range the scan keeps
    };
    // A usable declared length sets the range as it stands, even at 5000 bytes past the start of a
    // tiny document. Otherwise the range runs to endstream less one line ending, and CR LF is
    // removed whole. The glued case ends in "]" because a delimiter lets endstream count as a
    // keyword; a letter there would hide it.
    const std::vector<Case> cases = {
        {"exact length", stream_options(std::nullopt), "abcdef", 6, 6},
        {"length too short", stream_options("2"), "abcdef", 2, 2},
        {"length too long", stream_options("5000"), "abcdef", 5000, 5000},
        {"length ends at endstream", stream_options("7"), "abcdef", 7, 7},
        {"indirect length", stream_options("9 0 R"), "abcdef", std::nullopt, 6},
        {"negative length", stream_options("-1"), "abcdef", std::nullopt, 6},
        {"no length, CR LF before endstream",
         stream_options("", "\r\n", "\r\n"), "abcdef", std::nullopt, 6},
        {"no length, data glued to endstream", stream_options("", "\n", ""), "abcde]", std::nullopt, 6},
        {"no length, empty body", stream_options("", "\n", ""), "", std::nullopt, 0},
    };
    for (const Case& test : cases) {
        PdfBuilder builder;
        // The object after the stream shows where the scan resumes. Had it gone on from a wrong
        // declared end, object 2 would be missing from the count checked below.
        builder.header().stream(1, 0, "/Type /X", test.data, test.options).object(2, 0, "(after)");
        const std::string pdf = builder.build();
        const RawScanIndex index = scan(pdf);
        ASSERT_EQ(index.object_offsets.size(), 2U) << test.label;
        const RawObjectLocation object = objects_of(pdf, index)[0];
        ASSERT_TRUE(object.stream.has_value()) << test.label;
        const RawStreamLocation& stream = *object.stream;
        // The first "stream" in the text is the keyword itself, since neither the header nor this
        // dictionary contains the word. Its six letters and the chosen line ending lead to the
        // data.
        const std::size_t data_start = pdf.find("stream") + 6 + test.options.eol_after_stream.size();
        EXPECT_EQ(stream.data_start, data_start) << test.label;
        EXPECT_EQ(stream.declared_length, test.declared) << test.label;
        // Whatever the length says, the stream's own endstream closes it.
        EXPECT_EQ(stream.endstream, pdf.find("endstream")) << test.label;
        EXPECT_EQ(object.endobj, pdf.find("endobj")) << test.label;
        ASSERT_EQ(index.streams.locations().size(), 1U) << test.label;
        EXPECT_EQ(raw_stream_range(pdf, index.streams.locations()[0]), (ByteRange{data_start, data_start + test.range_length})) << test.label;
        // The lookup returns a pointer into the stored locations, so the addresses are compared
        // and not just the contents.
        EXPECT_EQ(index.streams.location_at(data_start), &index.streams.locations()[0]) << test.label;
    }
}

TEST(RawScanTest, LengthReachingALaterStreamSwallowsIt)
{
    PdfBuilder builder;
    // The first stream declares 50 bytes for three bytes of data. Unlike the 5000 in
    // LocatesStreamBodies, this end lies inside the document, so the search for endstream starts
    // from there and not from the real end of the data.
    builder.header().stream(1, 0, "", "abc", stream_options("50")).stream(2, 0, "", "defgh");
    const std::string pdf = builder.build();
    const RawScanIndex index = scan(pdf);
    // The declared end lies in the second stream, whose endstream then closes the first one; the
    // scan resumes after it, so the second header is never seen.
    ASSERT_EQ(index.object_offsets.size(), 1U);
    EXPECT_EQ(objects_of(pdf, index)[0].stream->endstream, pdf.rfind("endstream"));
    EXPECT_EQ(index.streams.locations().size(), 1U);
}

TEST(RawScanTest, IndexesStreamsWithoutAnObject)
{
    // Covers a CR LF break, spaces between the keyword and its line break, and a keyword directly
    // after a parenthesis. "xstream" is no keyword because a letter touches it, so three bodies
    // are expected and not four.
    const std::string pdf = "junk stream\r\nabc\nendstream stream  \nxy\rendstream\nxstream\n \n(stream\n";
    const RawScanIndex index = scan(pdf);
    ASSERT_EQ(index.streams.locations().size(), 3U);
    // "junk stream" ends at byte 11 and CR LF takes two bytes, so the data starts at 13 and
    // endstream stands at 17. The line feed at 16 belongs to the ending, which makes the range 13
    // to 16.
    EXPECT_EQ(index.streams.locations()[0], (RawStreamLocation{13, std::nullopt, 17}));
    EXPECT_EQ(raw_stream_range(pdf, index.streams.locations()[0]), (ByteRange{13, 16}));
    EXPECT_EQ(index.streams.locations()[1].data_start, 36U);
    EXPECT_EQ(raw_stream_range(pdf, index.streams.locations()[1]), (ByteRange{36, 38}));
    // The last one has no endstream and no range.
    EXPECT_EQ(index.streams.locations()[2], (RawStreamLocation{pdf.size(), std::nullopt, std::nullopt}));
    EXPECT_EQ(raw_stream_range(pdf, index.streams.locations()[2]), std::nullopt);
}

// A failed search must not settle the answer for good: the body pushed afterwards has to be found,
// and so must an earlier one that the first search already passed. The locations have no
// endstream, so their declared length of 3 alone gives the bytes to compare.
TEST(RawScanTest, SearchFindsBodiesPushedAfterAnEarlierSearch)
{
    const std::string input = "abc xyz";
    RawStreamIndex streams;
    streams.push(RawStreamLocation{0, 3, std::nullopt});
    UsedStreamStarts used;
    EXPECT_EQ(streams.locate(input, "xyz", used), nullptr);
    streams.push(RawStreamLocation{4, 3, std::nullopt});
    EXPECT_EQ(streams.locate(input, "xyz", used), &streams.locations()[1]);
    EXPECT_EQ(streams.locate(input, "abc", used), &streams.locations()[0]);
}

// Equal contents are told apart by position. locate returns the first body with the wanted bytes
// whose start is not in the used set, and each match has to be added by the caller; without that
// the same body would be returned again.
TEST(RawScanTest, MatchesEqualStreamsToTheirOwnBodies)
{
    PdfBuilder builder;
    builder.header().stream(1, 0, "", "same").stream(2, 0, "", "other").stream(3, 0, "", "same");
    const std::string pdf = builder.build();
    const RawScanIndex index = scan(pdf);
    const auto& streams = index.streams;
    ASSERT_EQ(streams.locations().size(), 3U);

    UsedStreamStarts used;
    const RawStreamLocation* first = streams.locate(pdf, "same", used);
    ASSERT_EQ(first, &streams.locations()[0]);
    used.insert(first->data_start);
    const RawStreamLocation* second = streams.locate(pdf, "same", used);
    ASSERT_EQ(second, &streams.locations()[2]);
    used.insert(second->data_start);
    // Both copies are now marked, so the content counts as absent even though its bytes are in the
    // document.
    EXPECT_EQ(streams.locate(pdf, "same", used), nullptr);
    UsedStreamStarts none;
    EXPECT_EQ(streams.locate(pdf, "absent", none), nullptr);
    EXPECT_EQ(streams.locate(pdf, "other", none), &streams.locations()[1]);
}

TEST(RawScanTest, MatchesManyEqualStreamsInOrder)
{
    PdfBuilder builder;
    builder.header();
    for (std::uint32_t number = 1; number <= 3000; ++number) {
        // Numbers 1000, 2000 and 3000 get the other content, which puts it at positions 999, 1999
        // and 2999, since positions count from zero.
        builder.stream(number, 0, "", number % 1000 == 0 ? "odd one" : "q Q");
    }
    const std::string pdf = builder.build();
    const RawScanIndex index = scan(pdf);
    const auto& locations = index.streams.locations();
    ASSERT_EQ(locations.size(), 3000U);

    UsedStreamStarts used;
    used.insert(locations[1].data_start);  // taken by another path
    std::vector<std::size_t> matched;
    // The loop ends only because each match is marked as used before the next search. It should
    // run 2996 times: 3000 bodies less the three odd ones and the one marked beforehand.
    while (const RawStreamLocation* found = index.streams.locate(pdf, "q Q", used)) {
        matched.push_back(static_cast<std::size_t>(found - locations.data()));
        used.insert(found->data_start);
    }
    std::vector<std::size_t> expected;
    for (std::size_t position = 0; position < 3000; ++position) {
        if (position != 1 && (position + 1) % 1000 != 0) {
            expected.push_back(position);
        }
    }
    EXPECT_EQ(matched, expected);
    EXPECT_EQ(index.streams.locate(pdf, "odd one", used), &locations[999]);

    // The same set used with another index starts over there.
    const RawScanIndex again = scan(pdf);
    EXPECT_EQ(again.streams.locate(pdf, "odd one", used), &again.streams.locations()[999]);
    // Both scans read the same text, so their bodies have the same starts. The marks made with the
    // first index therefore cover each "q Q" body here too, and none is left to find.
    EXPECT_EQ(again.streams.locate(pdf, "q Q", used), nullptr);
}

// Stored starts must rise strictly. A second location at 2 and a later one at 1 are both dropped,
// and the first entry keeps its declared length of 3.
TEST(RawScanTest, PushIgnoresALocationNotAfterTheLast)
{
    const std::string input = "0123456789";
    RawStreamIndex streams;
    streams.push({2, 3, std::nullopt});
    streams.push({2, 5, std::nullopt});
    streams.push({1, 5, std::nullopt});
    streams.push({8, 5, std::nullopt});  // runs past the input: kept, never matched
    ASSERT_EQ(streams.locations().size(), 2U);
    EXPECT_EQ(streams.location_at(2)->declared_length, 3U);
    EXPECT_EQ(streams.location_at(8), &streams.locations()[1]);
    EXPECT_EQ(streams.location_at(1), nullptr);
    // Only an exact start matches. Position 5 is where the first body ends, and it is not taken as
    // a part of that body.
    EXPECT_EQ(streams.location_at(5), nullptr);
    UsedStreamStarts none;
    EXPECT_EQ(streams.locate(input, "234", none), &streams.locations()[0]);
    EXPECT_EQ(streams.locate(input, "", none), nullptr);
}

// The limit is tested on a finished index and not by the scan itself, so a single index, built
// under the default limits, can be checked against two different values.
TEST(RawScanTest, EnforcesTheObjectLimit)
{
    PdfBuilder builder = two_objects();
    builder.xref_table("<< /Size 3 >>");
    builder.object(2, 0, "<< >>").xref_table(fmt::format("<< /Size 3 /Prev {} >>", builder.last_xref_offset()));
    const std::string pdf = builder.build();
    auto limits = limits::SafetyLimits::defaults();
    const RawScanIndex index = scan(pdf, limits);
    EXPECT_EQ(index.object_header_count, 3U);  // objects 1, 2 and the second 2

    // Declared: 2 + 1 in use; found: 3.
    limits.max_object_count = 3;
    EXPECT_TRUE(index.enforce_object_limit(limits).has_value());
    limits.max_object_count = 2;
    // The error carries the number of objects first and the limit second. The same three objects
    // pass at a limit of 3, so reaching the limit is allowed and passing it is not.
    EXPECT_EQ(index.enforce_object_limit(limits).error(), PdfError(error::TooManyObjects{3, 2}));
}

// Ten objects under a limit of four give a count of five. One object too many is enough for
// enforce_object_limit to report the excess, so the remaining headers need not be indexed.
TEST(RawScanTest, StopsIndexingOneObjectPastTheLimit)
{
    std::string pdf;
    for (int number = 1; number <= 10; ++number) {
        pdf += fmt::format("{} 0 obj\nnull\nendobj\n", number);
    }
    auto limits = limits::SafetyLimits::defaults();
    limits.max_object_count = 4;
    const RawScanIndex index = scan(pdf, limits);
    EXPECT_EQ(index.object_header_count, 5U);
    EXPECT_EQ(index.enforce_object_limit(limits).error(), PdfError(error::TooManyObjects{5, 4}));
}

// Object headers nested inside each other make every object re-read the bytes of all the
// objects inside it. The index keeps only counts, so its size stays with the number of objects.
TEST(RawScanTest, NestedObjectsKeepCountsNotValues)
{
    constexpr int levels = 100;
    constexpr int values = 2000;
    std::string pdf;
    for (int level = 1; level <= levels; ++level) {
        // Each header opens an array that stays open, so the next object starts inside it. The
        // brackets are closed together after the numbers.
        pdf += fmt::format("{} 0 obj\n[\n", level);
    }
    for (int value = 0; value < values; ++value) {
        pdf += "4294967296 ";
    }
    pdf += "\n" + std::string(levels, ']') + "\n";
    const RawScanIndex index = scan(pdf);
    ASSERT_EQ(index.object_offsets.size(), static_cast<std::size_t>(levels));
    for (const RawObjectLocation& object : objects_of(pdf, index)) {
        ASSERT_TRUE(object.value.has_value());
        // Each number is above the integer range and lies within all hundred arrays, so the
        // innermost object and the outermost one both count the same 2000.
        EXPECT_EQ(object.value->count(ValueFinding::OutOfRangeInteger), static_cast<std::size_t>(values));
    }
}

// Headers nested in each other's arrays make every object read the values after it again. The
// scan's reading work stays linear in the input: the deepest objects are left unread instead.
TEST(RawScanTest, NestedHeadersOverAWideArrayStayLinear)
{
    constexpr int levels = 255;
    std::string pdf;
    for (int level = 1; level <= levels; ++level) {
        pdf += fmt::format("{} 0 obj\n[\n", level);
    }
    for (int value = 0; value < 100000; ++value) {
        pdf += "1 ";
    }
    pdf += "\n" + std::string(levels, ']') + "\n";
    const RawScanIndex index = scan(pdf);
    ASSERT_EQ(index.object_offsets.size(), static_cast<std::size_t>(levels));
    // The allowance (2^22 units plus four per byte) and at most one value's overshoot (two units
    // per byte it spans).
    const std::size_t ceiling = (std::size_t{1} << 22) + 6 * pdf.size() + 1;
    // Reading every object in full would cost about 255 times 300000 units, fourteen times that.
    EXPECT_LE(index.value_work, ceiling);
    // Read again, the objects past the allowance still have no value.
    EXPECT_LT(index.objects_with_values, index.object_offsets.size());
    // The last object is the innermost one. The outer objects come first in the text and use up
    // the allowance, so the missing values are at the end of the list.
    EXPECT_FALSE(objects_of(pdf, index).back().value.has_value());
}

// An ordinary document reads each byte of its values once: at most two units of work per byte,
// far from the allowance.
TEST(RawScanTest, OrdinaryDocumentReadsEachValueOnce)
{
    PdfBuilder builder = two_objects();
    // Numbers 3 to 1999 add 1997 objects to the first two, which gives the 1999 checked below.
    for (std::uint32_t number = 3; number < 2000; ++number) {
        builder.object(number, 0, fmt::format("<< /Type /Annot /Rect [0 0 {} 20.5] /A << /URI (x{}) >> /K [1 2 3] >>",
                                              number, number));
    }
    builder.xref_table("<< /Size 2000 /Root 1 0 R >>");
    const std::string pdf = builder.build();
    const RawScanIndex index = scan(pdf);
    EXPECT_EQ(index.object_offsets.size(), 1999U);
    // Without this lower bound a work counter that stayed at zero would pass the upper one.
    EXPECT_GT(index.value_work, 0U);
    EXPECT_LE(index.value_work, 2 * pdf.size());
}

// Objects whose values cost the scan much work are kept as it read them, so that the syntax
// inspection does not read a long page tree again; each lookup, kept or not, gives what a fresh
// reading gives, and none is left once the tables are released.
TEST(RawScanTest, CostlyObjectsAreKeptAsRead)
{
    // Gives object 2 and the dictionary of stream object 4 an array of 20000 references each,
    // which makes them the two costly objects, while objects 1 and 3 stay small.
    std::string kids;
    for (int entry = 0; entry < 20000; ++entry) {
        kids += "3 0 R ";
    }
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [" + kids + "] /Count 20000 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>")
        .stream(4, 0, "/Lengths [" + kids + "]", "q Q", stream_options("3"))
        .xref_table("<< /Size 5 /Root 1 0 R >>");
    const std::string pdf = builder.build();
    // Not const, unlike the index in the other tests, because the tables are released at the end.
    RawScanIndex index = scan(pdf);
    ASSERT_EQ(index.object_offsets.size(), 4U);

    std::vector<std::size_t> kept;
    for (const RawObjectLocation& object : index.costly_objects) {
        kept.push_back(object.offset);
    }
    EXPECT_EQ(kept, (std::vector<std::size_t>{pdf.find("2 0 obj"), pdf.find("4 0 obj")}));

    const auto limits = limits::SafetyLimits::defaults();
    for (const std::size_t offset : index.object_offsets) {
        SCOPED_TRACE(offset);
        // Reads the object straight from the text with no use of the kept copies. Comparing it
        // field by field shows that a kept object and one read on demand cannot be told apart by
        // the caller.
        const RawObjectLocation fresh = read_indirect_object(pdf, offset, limits, index.keyword_positions);
        const auto looked_up = index.object_at(pdf, offset, limits);
        ASSERT_TRUE(looked_up.has_value());
        EXPECT_EQ(looked_up->offset, fresh.offset);
        EXPECT_EQ(looked_up->value, fresh.value);
        EXPECT_EQ(looked_up->header_valid, fresh.header_valid);
        EXPECT_EQ(looked_up->stream, fresh.stream);
        EXPECT_EQ(looked_up->endobj, fresh.endobj);
    }
    EXPECT_EQ(object_at(pdf, index, "2 0 obj")->value->count(ValueFinding::OversizedArray), 1U);
    EXPECT_TRUE(object_at(pdf, index, "4 0 obj")->stream.has_value());

    index.release_object_tables();
    EXPECT_EQ(object_at(pdf, index, "2 0 obj"), std::nullopt);
}

// Damaged copies of a small document (every truncation, and bytes replaced by the characters the
// scan reacts to) must each give an index whose lookups agree with it.
TEST(RawScanTest, ToleratesDamagedCopies)
{
    PdfBuilder builder = two_objects();
    // The content is exactly 18 bytes long, so the undamaged document has a correct declared
    // length and any disagreement comes from the damage.
    builder.stream(3, 0, "/Type /XObject", "q 1 0 0 1 0 0 cm Q", stream_options("18"));
    builder.xref_table("<< /Size 4 /Root 1 0 R /ID [<01> <02>] >>");
    // The update gives object 3 a new value with a non-hexadecimal digit and an integer above the
    // range, so the damaged copies also reach the code that records findings. It ends in a
    // cross-reference stream whose /Prev leads to the classic table, which puts both kinds of
    // section in one chain.
    builder.object(3, 0, "[(a) <4G> 2147483648]")
        .xref_stream(4, fmt::format("/Prev {}", builder.last_xref_offset()));
    const std::string pdf = builder.build();

    // An ASSERT leaves only the function it stands in, here the lambda. One bad copy is reported
    // and the loops go on to the next.
    const auto check = [](std::string_view damaged) {
        const auto index = scan_raw_index(damaged, limits::SafetyLimits::defaults());
        ASSERT_TRUE(index.has_value());
        for (const std::size_t offset : index->object_offsets) {
            const auto object = index->object_at(damaged, offset, limits::SafetyLimits::defaults());
            ASSERT_TRUE(object.has_value());
            ASSERT_EQ(object->offset, offset);
            if (object->stream) {
                ASSERT_NE(index->streams.location_at(object->stream->data_start), nullptr);
            }
        }
        for (const RawStreamLocation& location : index->streams.locations()) {
            const auto range = raw_stream_range(damaged, location);
            // A missing range is accepted, as for a body with neither a length nor an endstream. A
            // range that exists must not run backwards, but its end may lie past the input when
            // the declared length says so.
            ASSERT_TRUE(!range || range->start <= range->end);
        }
    };
    // Runs from the empty input up to the whole document, both included.
    for (std::size_t length = 0; length <= pdf.size(); ++length) {
        check(std::string_view(pdf).substr(0, length));
    }
    const std::string_view replacements = "\n\r 0/<>[]()%es";
    // The fixed start value makes each run damage the same bytes, so a failing round can be
    // repeated. The unsigned arithmetic wraps at 32 bits, and the offset is taken from the higher
    // bits because the lowest bits of such a generator repeat after few steps.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        // Each round starts from the undamaged document, so a copy differs from it in at most four
        // bytes.
        std::string damaged = pdf;
        for (int change = 0; change < 4; ++change) {
            seed = seed * 1664525U + 1013904223U;
            const std::size_t offset = (seed >> 8) % damaged.size();
            damaged[offset] = replacements[(seed >> 4) % replacements.size()];
        }
        check(damaged);
    }
}

TEST(RawScanTest, TrailerIdJoinsTheStrings)
{
    const auto id_of = [](std::string_view text) {
        RawParser parser(text, 0, 8, 100);
        // The parse result is dereferenced unchecked, so each text given to this helper has to be
        // a complete value.
        return trailer_id(*parser.parse_value(0));
    };
    // <62> is the byte for b, and the number 1 is skipped because it is no string, which leaves
    // "abc".
    EXPECT_EQ(id_of("<< /ID [(a) <62> 1 (c)] >>"), "abc");
    // The last of two equal keys decides. Its empty array gives an empty identifier, which differs
    // from the absent one that a string or a missing key gives.
    EXPECT_EQ(id_of("<< /ID [(a)] /ID [] >>"), "");
    EXPECT_EQ(id_of("<< /ID (a) >>"), std::nullopt);
    EXPECT_EQ(id_of("<< >>"), std::nullopt);
    EXPECT_EQ(id_of("[(a)]"), std::nullopt);
}

// ---- Value findings ---------------------------------------------------------------------------

RawValueFindings findings_of(std::string_view text)
{
    RawParser parser(text, 0, 8, 100000);
    const auto value = parser.parse_value(0);
    // Only the first 40 characters are shown because some inputs are over a hundred thousand
    // characters long.
    EXPECT_TRUE(value.has_value()) << text.substr(0, 40);
    return value ? find_value_findings(*value) : RawValueFindings{};
}

// States the complete findings of a value. They are compared as a whole, so a finding that is not
// listed fails the case just as a wrong count does.
RawValueFindings only(std::vector<std::pair<ValueFinding, std::size_t>> counts)
{
    return RawValueFindings{std::move(counts)};
}

// Gives each entry its own key, from /K0 upwards, so the number of entries is also the number of
// distinct keys. The text starts with exactly "<<", which lets the cases insert one more entry at
// position 2.
std::string entries(std::size_t count, std::string_view value)
{
    std::string text = "<<";
    for (std::size_t entry = 0; entry < count; ++entry) {
        text += fmt::format(" /K{} {}", entry, value);
    }
    return text + " >>";
}

TEST(ValueFindingsTest, MeasuresAgainstTheImplementationLimits)
{
    using enum ValueFinding;
    // Tiny but not zero. The case 0.0 beside it has no finding, so underflow is reported only for
    // a number that differs from zero.
    const std::string tiny = "0." + std::string(38, '0') + "1";  // 1e-39
    struct Case {
        std::string text;
        RawValueFindings expected;
    };
    // Most limits are tested from both sides. Names are measured after decoding: 126 letters and
    // #41 make 127, which is allowed. The hexadecimal string of 131072 digits holds 65536 bytes
    // and breaks both string limits, while 32768 bytes break one. A dictionary of 4096 entries is
    // too large, but 4095 with an added null entry or a repeated key stays within the limit. In
    // the nested case the findings of the inner array and dictionary are added to those of the
    // outer array.
    const std::vector<Case> cases = {
        {"2147483647", {}},
        {"-2147483648", {}},
        {"2147483648", only({{OutOfRangeInteger, 1}})},
        {"-2147483649", only({{OutOfRangeInteger, 1}})},
        {"32767.0", {}},
        {"-32767.5", only({{OutOfRangeReal, 1}})},
        {"4" + std::string(38, '0') + ".0", only({{OutOfRangeReal, 1}, {OutOfRangeRealPdfa2, 1}})},
        {"1" + std::string(400, '0') + ".0", only({{OutOfRangeReal, 1}, {OutOfRangeRealPdfa2, 1}})},
        {tiny, only({{UnderflowRealPdfa2, 1}})},
        {"0.0", {}},
        {"(" + std::string(32767, 'a') + ")", {}},
        {"(" + std::string(32768, 'a') + ")", only({{OverlongStringPdfa2, 1}})},
        {"<" + std::string(131072, 'a') + ">", only({{OverlongString, 1}, {OverlongStringPdfa2, 1}})},
        {"<414>", only({{OddHexString, 1}})},
        {"<4G>", only({{NonHexCharacter, 1}})},
        {"(4G1)", {}},
        {"/" + std::string(127, 'n'), {}},
        {"/" + std::string(128, 'n'), only({{OverlongName, 1}})},
        {"/" + std::string(126, 'n') + "#41", {}},
        {entries(4096, "1"), only({{OversizedDictionary, 1}})},
        {entries(4095, "1").insert(2, " /Z null"), {}},
        {entries(4095, "1").insert(2, " /K0 5"), {}},  // the same key twice counts once
        {"<< /A 2147483648 /A 1 >>", {}},              // an earlier duplicate is not measured
        {"[2147483648 [<1> 9999999999] << /A 40000.0 >>]", only({{OutOfRangeInteger, 2}, {OutOfRangeReal, 1},
                                                                {OddHexString, 1}})},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(findings_of(test.text), test.expected) << test.text.substr(0, 60);
    }

    std::string big_array = "[";
    for (int element = 0; element < 8192; ++element) {
        big_array += "0 ";
    }
    EXPECT_EQ(findings_of(big_array + "]"), only({{OversizedArray, 1}}));
    // Removes the last "0 ", two characters, and so leaves 8191 elements, the largest count
    // without a finding.
    big_array.resize(big_array.size() - 2);
    EXPECT_EQ(findings_of(big_array + "]"), RawValueFindings{});
}

}  // namespace
}  // namespace tessik::syntax
