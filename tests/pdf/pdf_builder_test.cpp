/*
 * Checks the bytes a PdfBuilder writes by reading them back with small hand-written readers, so an
 * error in the builder cannot hide behind a matching one in a parser. Each test chains calls that
 * append to one document, takes the built string, and compares offsets found in its text with
 * those the builder reports. The readers share a byte position that number_at moves forward, and
 * both the classic table and the xref stream end up as the same map of entries, so one check of
 * in-use offsets serves both. The last test covers faults that are requested on purpose.
 */
#include "pdf_builder.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <string>

namespace tessik::test {
namespace {

using Entry = PdfBuilder::XrefEntry;

// Leaves `position` just after the last digit, so calls can be chained across a line. If there is
// no digit, the expectation fails, the result is 0 and `position` stays at the character that
// stopped it.
std::uint64_t number_at(std::string_view text, std::size_t& position)
{
    while (position < text.size() && (text[position] == ' ' || text[position] == '\n' || text[position] == '\r')) {
        ++position;
    }
    std::uint64_t value = 0;
    const auto result = std::from_chars(text.data() + position, text.data() + text.size(), value);
    EXPECT_EQ(result.ec, std::errc{}) << "no number at " << position;
    position = static_cast<std::size_t>(result.ptr - text.data());
    return value;
}

// The offset after the last "startxref".
std::uint64_t startxref_of(std::string_view pdf)
{
    // The last match belongs to the newest revision, because every revision is appended with its
    // own startxref. 9 is the length of the keyword.
    std::size_t position = pdf.rfind("startxref") + 9;
    return number_at(pdf, position);
}

// Reads a classic table at an offset by hand: object number -> (field2, generation, kind).
std::map<std::uint32_t, Entry> read_table(std::string_view pdf, std::uint64_t offset)
{
    std::map<std::uint32_t, Entry> entries;
    EXPECT_EQ(pdf.substr(offset, 5), "xref\n");
    std::size_t position = offset + 5;
    // One round per subsection: a header "first count", then `count` rows. Object numbers with
    // gaps need several subsections.
    while (pdf.substr(position, 7) != "trailer") {
        const auto first = static_cast<std::uint32_t>(number_at(pdf, position));
        const auto count = static_cast<std::uint32_t>(number_at(pdf, position));
        // The rows are cut by position, not by searching, so being one byte off here would shift
        // every field after it.
        ++position;  // the end of line of the subsection header
        for (std::uint32_t number = first; number < first + count; ++number) {
            // A row is exactly 20 bytes: ten digits, a space, five digits, a space, the kind
            // letter at index 17 (10 + 1 + 5 + 1) and a two-byte line end at 18.
            const std::string_view line = pdf.substr(position, 20);
            EXPECT_EQ(line.substr(18), "\r\n");
            // A separate cursor, so that `position` moves on by the fixed row width and not by
            // where the numbers happened to end.
            std::size_t field = position;
            const std::uint64_t field2 = number_at(pdf, field);
            const auto generation = static_cast<std::uint32_t>(number_at(pdf, field));
            const Entry::Kind kind = line[17] == 'n' ? Entry::Kind::InUse : Entry::Kind::Free;
            entries[number] = Entry{kind, field2, generation};
            position += 20;
        }
    }
    return entries;
}

// Every in-use entry points at "N G obj" of its own object.
void expect_entries_point_at_objects(std::string_view pdf, const std::map<std::uint32_t, Entry>& entries)
{
    for (const auto& [number, entry] : entries) {
        // Only in-use entries hold a byte offset in field2. In a compressed entry it is the number
        // of the containing object stream, so that must not be used as a position.
        if (entry.kind == Entry::Kind::InUse) {
            const std::string expected = std::to_string(number) + " " + std::to_string(entry.field3) + " obj";
            EXPECT_EQ(pdf.substr(entry.field2, expected.size()), expected) << "object " << number;
        }
    }
}

std::string inflate(std::string_view compressed)
{
    // 64 KiB is the most this can return; larger output makes uncompress fail and so the
    // expectation too. `size` goes in as the capacity and comes back as the length produced.
    std::string out(1 << 16, '\0');
    uLongf size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                         static_cast<uLong>(compressed.size())),
              Z_OK);
    out.resize(size);
    return out;
}

// The data between "stream\n" and "\nendstream" of the object at an offset.
std::string_view stream_data_at(std::string_view pdf, std::uint64_t offset)
{
    // The search starts at the object's offset, so it finds that object's own keyword, which is 7
    // bytes long with its newline. The result is a view into `pdf` and lives no longer than it.
    // Streams written without a newline before endstream cannot be read this way.
    const std::size_t begin = pdf.find("stream\n", offset) + 7;
    return pdf.substr(begin, pdf.find("\nendstream", begin) - begin);
}

TEST(PdfBuilderTest, TableOffsetsPointAtObjectsAcrossRevisions)
{
    // Object 3 is left out, so the first table has to be split into the runs 0-2 and 4. The second
    // revision replaces only object 2, with generation 1.
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
        .stream(4, 0, "", "BT ET")
        .xref_table("<< /Size 5 /Root 1 0 R >>");
    // Must be taken before the second xref_table call, after which the builder reports the newer
    // table.
    const std::uint64_t first_xref = builder.last_xref_offset();
    builder.object(2, 1, "<< /Type /Pages /Kids [] /Count 0 /Changed true >>")
        .xref_table("<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first_xref) + " >>");
    const std::string& pdf = builder.build();

    EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"));
    EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
    EXPECT_EQ(startxref_of(pdf), builder.last_xref_offset());

    const auto first = read_table(pdf, first_xref);
    EXPECT_EQ(first.size(), 4u);  // 0 (the free head), 1, 2 and 4
    EXPECT_EQ(first.at(0).kind, Entry::Kind::Free);
    EXPECT_EQ(first.at(0).field3, 65535u);
    expect_entries_point_at_objects(pdf, first);

    const auto second = read_table(pdf, builder.last_xref_offset());
    // The second table lists just what was added since the first, without repeating the free head.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.at(2).field3, 1u);
    EXPECT_EQ(second.at(2).field2, builder.offset_of(2));
    expect_entries_point_at_objects(pdf, second);
    EXPECT_NE(pdf.find("/Prev " + std::to_string(first_xref) + " >>\nstartxref"), std::string::npos);
}

TEST(PdfBuilderTest, StreamsCarryTheirLengthAndFaults)
{
    PdfBuilder::StreamOptions compressed;
    compressed.flate = true;
    PdfBuilder::StreamOptions wrong;
    wrong.length = "99";
    // With no end of line, the data runs straight into the keyword, as "helloendstream" below.
    wrong.eol_before_endstream = "";

    PdfBuilder builder;
    builder.header("%PDF-1.4", false).stream(1, 0, "/Type /Test", "hello").stream(2, 0, "", "hello", compressed);
    builder.stream(3, 0, "", "hello", wrong);
    const std::string& pdf = builder.build();

    EXPECT_NE(pdf.find("1 0 obj\n<< /Type /Test /Length 5 >>\nstream\nhello\nendstream\nendobj\n"), std::string::npos);
    // The compressed size depends on zlib, so /Length is compared with the bytes actually found
    // between the keywords.
    const std::string_view deflated = stream_data_at(pdf, builder.offset_of(2));
    EXPECT_NE(pdf.find("/Filter /FlateDecode /Length " + std::to_string(deflated.size()) + " >>"), std::string::npos);
    EXPECT_EQ(inflate(deflated), "hello");
    EXPECT_NE(pdf.find("<< /Length 99 >>\nstream\nhelloendstream"), std::string::npos);
}

TEST(PdfBuilderTest, XrefStreamListsPlainAndCompressedObjects)
{
    PdfBuilder::XrefStreamOptions flate;
    flate.flate = true;
    PdfBuilder builder;
    builder.header()
        .raw("%" + std::string(300, 'x') + "\n")  // offsets past 255 need two bytes
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object_stream(5, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, "[1 2 3]"}})
        .xref_stream(6, "/Root 1 0 R", flate);
    const std::string& pdf = builder.build();

    EXPECT_EQ(startxref_of(pdf), builder.offset_of(6));
    const std::uint64_t xref = builder.offset_of(6);
    // Number 4 is never written, which splits /Index into 0-3 (four entries) and 5-6 (two).
    EXPECT_NE(pdf.find("/Type /XRef /W [1 2 2] /Index [0 4 5 2] /Size 7 /Root 1 0 R"), std::string::npos);

    // Decode the entries with the widths [1 2 2] and the runs 0-3 and 5-6.
    const std::string data = inflate(stream_data_at(pdf, xref));
    ASSERT_EQ(data.size(), 6u * 5u);
    std::map<std::uint32_t, Entry> entries;
    const std::uint32_t numbers[] = {0, 1, 2, 3, 5, 6};
    for (std::size_t row = 0; row < 6; ++row) {
        // The cast through unsigned char keeps bytes above 127 from being sign-extended, which
        // would spoil the shifts below.
        const auto byte = [&](std::size_t column) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(data[row * 5 + column]));
        };
        // Fields are big-endian: the bytes 1 and 128 give 256 + 128 = 384. The first byte is cast
        // directly, so the enumerators of Kind must equal the entry types of the format.
        entries[numbers[row]] = Entry{static_cast<Entry::Kind>(byte(0)), (byte(1) << 8u) | byte(2),
                                      (byte(3) << 8u) | byte(4)};
    }
    EXPECT_EQ(entries.at(0).kind, Entry::Kind::Free);
    EXPECT_EQ(entries.at(2).kind, Entry::Kind::Compressed);
    // For a compressed object, field2 is the object stream's number and field3 the index within
    // it: object 3 is second in stream 5, hence 1.
    EXPECT_EQ(entries.at(2).field2, 5u);
    EXPECT_EQ(entries.at(3).field3, 1u);
    // The xref stream lists itself as an ordinary in-use object.
    EXPECT_EQ(entries.at(6).field2, xref);
    expect_entries_point_at_objects(pdf, entries);

    // The object stream's pairs point at the bodies after /First.
    const std::string_view objects = stream_data_at(pdf, builder.offset_of(5));
    EXPECT_NE(pdf.find("/Type /ObjStm /N 2 /First 9"), std::string::npos);
    // The body of object 2 is 36 characters long and one separator follows, so object 3 starts at
    // 37. The pairs themselves take 9 bytes, which is the value of /First.
    EXPECT_EQ(objects.substr(0, 9), "2 0 3 37 ");
    EXPECT_EQ(objects.substr(9 + 37, 7), "[1 2 3]");
}

TEST(PdfBuilderTest, DeliberateFaultsLandWhereAsked)
{
    PdfBuilder::XrefOptions no_end;
    no_end.end_of_file = false;
    PdfBuilder::XrefOptions wrong_start;
    wrong_start.startxref = 3;

    // Held as a string of its own, because the temporary builder is gone at the end of the
    // statement.
    const std::string torn = PdfBuilder()
                                 .raw("junk\n")
                                 .header()
                                 .object(1, 0, "<< >>")
                                 .wrong_offset(1, 7)
                                 .xref_table("<< /Size 2 >>", wrong_start)
                                 .raw("trailing junk")
                                 .build();
    EXPECT_TRUE(torn.starts_with("junk\n%PDF-1.7"));
    // "startxref" also ends in "xref", but the first match is the table, which is written before
    // it.
    EXPECT_EQ(read_table(torn, torn.find("xref\n")).at(1).field2, 7u);
    EXPECT_EQ(startxref_of(torn), 3u);
    EXPECT_TRUE(torn.ends_with("%%EOF\ntrailing junk"));

    // Turning off end_of_file drops the startxref part as well, not just the closing marker.
    const std::string unfinished = PdfBuilder().header().object(1, 0, "null").xref_table("<< >>", no_end).build();
    EXPECT_EQ(unfinished.find("startxref"), std::string::npos);
}

}  // namespace
}  // namespace tessik::test
