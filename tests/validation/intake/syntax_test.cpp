/*
 * Checks the syntax inspection by building small PDF files in memory and comparing the findings
 * with exact expected values. Most tests pass their bytes through summarize, which scans the raw
 * index, loads the document with that scan and then inspects bytes, document and scan together.
 * The header and linearisation checks also call their functions directly on bytes, so those inputs
 * need not be loadable files. Findings about limits are lists of object identifiers, and whole
 * lists are compared, so an extra, missing, repeated or reordered entry fails the test.
 */
#include <tessik/intake/syntax.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tessik/intake/validation_preparation.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

namespace tessik::syntax {
namespace {

using namespace std::string_view_literals;
using test::PdfBuilder;

// The summary of an input loaded the way a validation loads it (repaired copy first where repair
// changes anything).
SyntaxSummary summarize(const std::string& bytes, const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    // One shared buffer serves the scan, the load and the inspection, so the positions found by
    // the scan refer to the same bytes in the later steps.
    const auto input = std::make_shared<const std::string>(bytes);
    auto scan = scan_raw_index(*input, limits);
    EXPECT_TRUE(scan.has_value());
    // A new ledger for each call keeps the work counted for one case from adding to that of the
    // next.
    work_ledger::WorkLedger work(limits);
    auto document = model::load_document(input, work, *scan);
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
    auto summary = inspect(*input, *document, limits, *scan);
    EXPECT_TRUE(summary.has_value());
    return *summary;
}

// A file whose object 1 has the given body, plus a catalog, ending in a classic section.
std::string document_with(std::string_view body)
{
    // The catalog is object 2, which leaves object 1 free to hold any kind of value, even a bare
    // integer. /Size is 3 because it is the highest object number plus one.
    return PdfBuilder()
        .header()
        .object(1, 0, body)
        .object(2, 0, "<< /Type /Catalog >>")
        .xref_table("<< /Size 3 /Root 2 0 R >>")
        .build();
}

TEST(SyntaxHeader, HeaderLineBinaryCommentAndDataAfterEof)
{
    // The marker is a percent sign followed by four bytes above 127. Cases below break it with a
    // plain "z" as the fourth byte, or by ending the input after three.
    const std::string binary = "%\xE2\xE3\xCF\xD3\n";
    struct Case {
        std::string input;
        bool valid;
        bool pdfa23;
        bool binary_comment;
        bool post_eof;
        std::size_t offset;
    };
    // The version decides two flags separately: 1.8 and 2.0 are valid headers but not PDF/A-2 or
    // PDF/A-3 ones. A space after the version, a byte before the header or a missing line end
    // makes the header invalid. One line end may follow %%EOF; a second one, or a single space,
    // counts as data after it, and so does a missing %%EOF. The last row has no header at all, and
    // there the junk after %%EOF is not reported.
    const Case cases[] = {
        {"%PDF-1.4\n" + binary + "%%EOF", true, true, true, false, 0},
        {"%PDF-1.7\r\n" + binary + "%%EOF\r\n", true, true, true, false, 0},
        {"%PDF-1.8\n" + binary + "%%EOF\n", true, false, true, false, 0},
        {"%PDF-2.0\n" + binary + "%%EOF\n", true, false, true, false, 0},
        {"%PDF-1.4 \n" + binary + "%%EOF\n\n", false, false, true, true, 0},
        {"x%PDF-1.4\n" + binary + "%%EOF ", false, false, true, true, 1},
        {"%PDF-1.4\n%\xE2\xE3\xCFz\n%%EOF", true, true, false, false, 0},
        {"%PDF-1.4\n%\xE2\xE3\xCF", true, true, false, true, 0},
        {"%PDF-1.4", false, false, false, true, 0},
        {"no header %%EOF junk", false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const HeaderSummary header = inspect_header(c.input);
        EXPECT_EQ(header.has_valid_header, c.valid);
        EXPECT_EQ(header.has_valid_pdfa23_header, c.pdfa23);
        EXPECT_EQ(header.has_binary_comment, c.binary_comment);
        EXPECT_EQ(header.has_post_eof_data, c.post_eof);
        EXPECT_EQ(header.offset, c.offset);
    }
}

// A linearised file: the dictionary comes first and its /L is the file length, which the text
// holds in ten digits so that the length does not change with the number written.
std::string linearized_file(std::int64_t length_delta, std::size_t padding)
{
    // The padding goes in ahead of the first object, so it is part of the measured size and also
    // moves the linearisation dictionary further into the file.
    auto build = [&](std::size_t length) {
        return PdfBuilder()
            .header()
            .raw(std::string(padding, ' '))
            .object(1, 0, fmt::format("<< /Linearized 1 /L {:010} >>", length))
            .object(2, 0, "<< /Type /Catalog >>")
            .xref_table("<< /Size 3 /Root 2 0 R /ID [<0A0B> <0C0D>] >>")
            .build();
    };
    // The first build serves only to measure. Its ten zeros take the same room as the real number,
    // so the second build has the same size and a delta of 0 makes /L exact.
    const std::size_t size = build(0).size();
    // The sum is done in signed arithmetic so that a delta of -1 gives a length one byte short.
    return build(static_cast<std::size_t>(static_cast<std::int64_t>(size) + length_delta));
}

TEST(SyntaxHeader, LinearisationNeedsTheFileLengthWithinTheFirstKilobyte)
{
    // The header and binary comment take 15 bytes; padding moves the object header.
    constexpr std::size_t header_bytes = 15;
    // /L must match exactly, as one byte either way is refused. With 1023 - 15 spaces the object
    // header starts at offset 1023, the last position accepted; one more space puts it at 1024,
    // which is too late. The final check shows that /L without /Linearized is not enough.
    EXPECT_TRUE(is_linearized(linearized_file(0, 0)));
    EXPECT_FALSE(is_linearized(linearized_file(1, 0)));
    EXPECT_FALSE(is_linearized(linearized_file(-1, 0)));
    EXPECT_TRUE(is_linearized(linearized_file(0, 1023 - header_bytes)));
    EXPECT_FALSE(is_linearized(linearized_file(0, 1024 - header_bytes)));
    EXPECT_FALSE(is_linearized(document_with("<< /L 10 >>")));

    // The two hexadecimal strings of /ID are expected decoded and joined, so <0A0B> and <0C0D>
    // give four bytes. The file has a single trailer, which therefore answers for both the first
    // and the last identifier. A trailer without /ID leaves the identifier unset rather than
    // empty.
    const SyntaxSummary summary = summarize(linearized_file(0, 0));
    EXPECT_TRUE(summary.header.is_linearized);
    EXPECT_TRUE(summary.header.has_first_linearized_trailer_id);
    EXPECT_EQ(summary.header.first_linearized_trailer_id, "\x0A\x0B\x0C\x0D");
    EXPECT_EQ(summary.header.last_trailer_id, "\x0A\x0B\x0C\x0D");
    EXPECT_FALSE(summarize(document_with("1")).header.last_trailer_id.has_value());
}

std::string repeated(std::string_view text, std::size_t count)
{
    std::string out;
    for (std::size_t index = 0; index < count; ++index) {
        out.append(text);
    }
    return out;
}

// Writes entries - 1 numbered keys and then /Last, so dictionary_of(4096, "2") holds K1 to K4095
// plus /Last, 4096 in all. /Last is written even when entries is 0.
std::string dictionary_of(std::size_t entries, std::string_view last_value)
{
    std::string out = "<<";
    for (std::size_t index = 1; index < entries; ++index) {
        out.append(fmt::format(" /K{} 1", index));
    }
    return out + fmt::format(" /Last {} >>", last_value);
}

// Each limit at its threshold (no finding) and one past it, read from the raw bytes.
TEST(SyntaxObjectLimits, RawValuesAtAndPastEveryLimit)
{
    using Limits = object_limits::ObjectLimitsSummary;
    struct Case {
        std::string body;
        // A pointer to member picks the one list a row checks, so the same body can appear twice
        // with different results: 32768 characters are too long for the PDF/A-2 string list but
        // not for the general one.
        std::vector<PdfObjectId> Limits::*list;
        // Counts findings, not objects: an array with two integers out of range names object 1
        // twice.
        std::size_t expected;
    };
    const std::string string_32767(32767, 'a');
    // Sizes are those of the decoded value. 131070 hexadecimal digits make 65535 bytes, which
    // pass, while 131072 make 65536, which do not; 126 letters plus "#41" make a name of 127
    // bytes, the longest allowed. The reals written with long runs of zeros are 3.403e38 against
    // 3.404e38, and 1.175e-38 against 1.174e-38; zero itself is no underflow. A null value does
    // not count as an entry, so 4096 written keys with a null /Last are only 4095.
    const Case cases[] = {
        {"2147483647", &Limits::out_of_range_integers, 0},
        {"2147483648", &Limits::out_of_range_integers, 1},
        {"-2147483648", &Limits::out_of_range_integers, 0},
        {"[-2147483649 4294967296]", &Limits::out_of_range_integers, 2},
        {"32767.0", &Limits::out_of_range_reals, 0},
        {"32767.5", &Limits::out_of_range_reals, 1},
        {"-32767.5", &Limits::out_of_range_reals_pdfa_2, 0},
        {"3403" + std::string(35, '0') + ".0", &Limits::out_of_range_reals_pdfa_2, 0},
        {"3404" + std::string(35, '0') + ".0", &Limits::out_of_range_reals_pdfa_2, 1},
        {"0.0", &Limits::underflow_reals_pdfa_2, 0},
        {"0." + std::string(37, '0') + "1175", &Limits::underflow_reals_pdfa_2, 0},
        {"-0." + std::string(37, '0') + "1174", &Limits::underflow_reals_pdfa_2, 1},
        {"(" + string_32767 + ")", &Limits::overlong_strings_pdfa_2, 0},
        {"(" + string_32767 + "a)", &Limits::overlong_strings_pdfa_2, 1},
        {"(" + string_32767 + "a)", &Limits::overlong_strings, 0},
        {"<" + std::string(131070, '4') + ">", &Limits::overlong_strings, 0},
        {"<" + std::string(131072, '4') + ">", &Limits::overlong_strings, 1},
        {"<" + std::string(131072, '4') + ">", &Limits::overlong_strings_pdfa_2, 1},
        {"/" + std::string(127, 'n'), &Limits::overlong_names, 0},
        {"/" + std::string(126, 'n') + "#41", &Limits::overlong_names, 0},
        {"/" + std::string(128, 'n'), &Limits::overlong_names, 1},
        {"[" + repeated("0 ", 8191) + "]", &Limits::oversized_arrays, 0},
        {"[" + repeated("0 ", 8192) + "]", &Limits::oversized_arrays, 1},
        {dictionary_of(4096, "null"), &Limits::oversized_dictionaries, 0},
        {dictionary_of(4096, "2"), &Limits::oversized_dictionaries, 1},
        // The same key twice counts once.
        {dictionary_of(4095, "2").substr(0, dictionary_of(4095, "2").size() - 2) + "/K1 3 >>",
         &Limits::oversized_dictionaries, 0},
    };
    for (const Case& c : cases) {
        // Bodies can exceed 130000 characters, so the trace shows just the beginning.
        SCOPED_TRACE(c.body.substr(0, 60));
        const SyntaxSummary summary = summarize(document_with(c.body));
        // The expected list is object 1 repeated as often as the row says, or empty for 0. The
        // catalog and the trailer must therefore add nothing to it.
        EXPECT_EQ(summary.object_limits.*c.list, std::vector<PdfObjectId>(c.expected, PdfObjectId{1, 0}));
    }
}

// Objects inside an object stream have no raw bytes of their own: the loaded values are measured.
TEST(SyntaxObjectLimits, ObjectsInObjectStreamsAreMeasuredFromTheLoadedValues)
{
    // 70000 bytes is past both string limits, 32767 and 65535, so object 3 must appear in both
    // lists.
    const std::string long_string = "(" + std::string(70000, 'a') + ")";
    // Object 4 breaks three limits at once and must appear in three lists. Objects 5 and 6 are
    // each one entry past their limit. A cross-reference stream closes the file because a classic
    // table cannot point into an object stream.
    const std::string bytes = PdfBuilder()
                                  .header()
                                  .object(1, 0, "<< /Type /Catalog >>")
                                  .object_stream(2, {{3, long_string}, {4, "[2147483648 32767.5 /" + std::string(128, 'n') + "]"},
                                                     {5, dictionary_of(4096, "2")}, {6, "[" + repeated("0 ", 8192) + "]"}})
                                  .xref_stream(7, "/Root 1 0 R")
                                  .build();
    const SyntaxSummary summary = summarize(bytes);
    const auto& limits = summary.object_limits;
    EXPECT_EQ(limits.overlong_strings, (std::vector<PdfObjectId>{{3, 0}}));
    EXPECT_EQ(limits.overlong_strings_pdfa_2, (std::vector<PdfObjectId>{{3, 0}}));
    EXPECT_EQ(limits.out_of_range_integers, (std::vector<PdfObjectId>{{4, 0}}));
    EXPECT_EQ(limits.out_of_range_reals, (std::vector<PdfObjectId>{{4, 0}}));
    EXPECT_EQ(limits.overlong_names, (std::vector<PdfObjectId>{{4, 0}}));
    EXPECT_EQ(limits.oversized_dictionaries, (std::vector<PdfObjectId>{{5, 0}}));
    EXPECT_EQ(limits.oversized_arrays, (std::vector<PdfObjectId>{{6, 0}}));
    EXPECT_FALSE(limits.too_many_indirect_objects);
}

// Objects that the scan does not index (their header is not at the start of a line) are read
// again where the table puts them: once per offset when several entries name it, and each entry
// judged, in table order.
TEST(SyntaxObjectLimits, ObjectsReadAgainAtTheirOffsets)
{
    std::string bytes = "%PDF-1.7\n";
    // The 2 skips the leading spaces, so the table points at the object number itself although the
    // header does not begin its line.
    const std::size_t shared = bytes.size() + 2;
    bytes += "  1 0 obj\n[2147483648 2147483649]\nendobj\n";
    const std::size_t alone = bytes.size() + 2;
    bytes += "  4 0 obj\n2147483650\nendobj\n";
    const std::size_t catalog = bytes.size();
    bytes += "2 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const std::size_t xref = bytes.size();
    bytes += "xref\n0 5\n0000000000 65535 f\r\n";
    // The order fixes the object numbers: entries 1 and 3 share an offset, 2 is the catalog and 4
    // stands alone. Each entry must be exactly 20 bytes, line end included.
    for (const std::size_t offset : {shared, catalog, shared, alone}) {
        bytes += fmt::format("{:010} 00000 n\r\n", offset);
    }
    bytes += fmt::format("trailer\n<< /Size 5 /Root 2 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
    const SyntaxSummary summary = summarize(bytes);
    // The shared array has two integers out of range and two entries lead to it, giving 1, 1, 3,
    // 3. Object 3 is named after its table entry, although the header at that offset says 1.
    EXPECT_EQ(summary.object_limits.out_of_range_integers,
              (std::vector<PdfObjectId>{{1, 0}, {1, 0}, {3, 0}, {3, 0}, {4, 0}}));
    EXPECT_TRUE(summary.has_invalid_indirect_object_syntax);
}

// One trailer, one finding, however it is written: a classic trailer stands as the trailer
// dictionary (no object), a cross-reference stream as its own object, judged once; the trailer
// an update repeats counts once.
TEST(SyntaxObjectLimits, TrailerFindingsCountOnceWhateverTheWriting)
{
    const std::string entries = "/Root 1 0 R /Big 2147483648";
    PdfBuilder classic;
    classic.header().object(1, 0, "<< /Type /Catalog >>").xref_table("<< /Size 2 " + entries + " >>");
    PdfBuilder updated;
    updated.header().object(1, 0, "<< /Type /Catalog >>").xref_table("<< /Size 2 " + entries + " >>");
    // The offset is taken before the second table is written, so /Prev leads back to the first
    // one.
    updated.object(2, 0, "(added)")
        .xref_table(fmt::format("<< /Size 3 {} /Prev {} >>", entries, updated.last_xref_offset()));
    PdfBuilder stream;
    stream.header().object(1, 0, "<< /Type /Catalog >>").xref_stream(2, entries);
    struct Case {
        const char* name;
        std::string bytes;
        PdfObjectId named;
    };
    // 2147483648 is one past the largest integer allowed, so each file has exactly one value to
    // report and only the object named differs.
    const Case cases[] = {
        {"classic trailer", classic.build(), object_limits::trailer_dictionary},
        {"trailer repeated by an update", updated.build(), object_limits::trailer_dictionary},
        {"cross-reference stream", stream.build(), PdfObjectId{2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summarize(c.bytes).object_limits.out_of_range_integers, (std::vector<PdfObjectId>{c.named}));
    }
}

TEST(SyntaxFlags, HexadecimalStrings)
{
    struct Case {
        std::string_view body;
        bool odd;
        bool non_hex;
    };
    // The flags are independent: <4G> raises only the second. Inside a literal string the same
    // characters are plain text and raise neither. Spaces between digits are not counted, so <4 1
    // 4> has three digits and is odd, also when nested in an array.
    const Case cases[] = {
        {"<4142>", false, false}, {"<414>", true, false}, {"<4G>", false, true},
        {"(<414> <4G>)", false, false}, {"[<4 1 4>]", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const SyntaxSummary summary = summarize(document_with(c.body));
        EXPECT_EQ(summary.has_odd_hex_string, c.odd);
        EXPECT_EQ(summary.has_non_hex_character, c.non_hex);
    }
}

// Replaces the first occurrence of from, which must exist.
std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    const auto at = text.find(from);
    // If the text is missing, this reports it and the replace below then throws std::out_of_range,
    // so no case goes on with unedited input.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(SyntaxFlags, IndirectObjectFramingAndCrossReferenceSpacing)
{
    // The unedited file must raise no flag, which ties each flag seen below to its one edit.
    const std::string sound = document_with("<< /A 1 >>");
    struct Case {
        std::string name;
        std::string input;
        bool object_syntax;
        bool spacing;
        bool eol;
    };
    // The edits after the objects leave every offset in place; "1 0 obj" edits keep the length.
    const Case cases[] = {
        {"sound", sound, false, false, false},
        {"two spaces in the header", replaced(sound, "1 0 obj\n", "1  0 obj"), true, false, false},
        {"value on the header line", replaced(sound, "1 0 obj\n<<", "1 0 obj <<"), true, false, false},
        {"endobj not on its own line", replaced(sound, ">>\nendobj", ">> endobj"), true, false, false},
        {"endobj followed by a space", replaced(sound, "endobj\n2 0", "endobj 2 0"), true, false, false},
        {"subsection numbers two spaces apart", replaced(sound, "\n0 3\n", "\n0  3\n"), false, true, false},
        {"two line breaks after xref", replaced(sound, "xref\n", "xref\n\n"), false, false, true},
        {"space after xref", replaced(sound, "xref\n", "xref \n"), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyntaxSummary summary = summarize(c.input);
        // All three flags are checked for every row, so an edit that sets a neighbouring flag as
        // well also fails.
        EXPECT_EQ(summary.has_invalid_indirect_object_syntax, c.object_syntax);
        EXPECT_EQ(summary.has_invalid_xref_subsection_spacing, c.spacing);
        EXPECT_EQ(summary.has_invalid_xref_eol, c.eol);
    }
}

// Bytes before the header shift every offset the table gives; the objects are still found.
TEST(SyntaxFlags, JunkBeforeTheHeaderShiftsOffsets)
{
    const std::string bytes = PdfBuilder()
                                  .raw("junk\n")
                                  .header()
                                  .object(1, 0, "<< /Type /Catalog /Big 2147483648 >>")
                                  .stream(2, 0, "", "data")
                                  .xref_table("<< /Size 3 /Root 1 0 R >>")
                                  .build();
    const SyntaxSummary summary = summarize(bytes);
    // "junk" and its line break are the 5 bytes before the header.
    EXPECT_EQ(summary.header.offset, 5u);
    EXPECT_FALSE(summary.has_invalid_indirect_object_syntax);
    EXPECT_EQ(summary.object_limits.out_of_range_integers, (std::vector<PdfObjectId>{{1, 0}}));
    const RawStreamLocation* location = raw_stream_location(summary, PdfObjectId{2, 0});
    // A null result ends the test here, before the location is read. The expected length is that
    // of "data", 4 bytes.
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->declared_length, 4u);
}

}  // namespace
}  // namespace tessik::syntax
