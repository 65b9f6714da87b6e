/*
 * Builds small PDF files in memory, takes them through the raw scan, the loader, the syntax
 * summary and the stream inspection, and compares the object ids the summary lists under each kind
 * of finding. The steps run in that order because each needs the results of the ones before it.
 * Other tests call the stream measurement and the PKCS#7 parser directly on hand-made bytes. One
 * group signs files with the openssl command and is skipped where that command does not work. The
 * last test damages one file in many repeatable ways and requires a result or an error value from
 * the inspection.
 */
#include <tessik/intake/stream_safety.hpp>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tessik/intake/validation_preparation.hpp>
#include <tessik/pdf/document.hpp>

#include "filter_encoders.hpp"
#include "pdf_builder.hpp"
#include "test_support.hpp"

namespace tessik::stream_safety {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using test::PdfBuilder;
using Ids = std::vector<PdfObjectId>;

// Keeps the input and all intermediate results together, so a test can also look at the document
// or the scan behind a summary. The shared pointer keeps the input string at one address when this
// struct is moved. The aggregate initialisation in inspect_bytes relies on the member order, and
// the document is destroyed before the input.
struct Inspected {
    std::shared_ptr<const std::string> input;
    syntax::RawScanIndex scan;
    std::optional<pdf::Document> document;
    syntax::SyntaxSummary syntax;
    PdfResult<StreamSafetySummary> summary;
};

// Loads the input as a validation does (repaired copy first where repair changes anything) and
// runs the syntax summary and the stream inspection over it.
Inspected inspect_bytes(const std::string& bytes)
{
    const auto limits = limits::SafetyLimits::defaults();
    // The document stays empty until the loader has run.
    Inspected result{std::make_shared<const std::string>(bytes), {}, std::nullopt, {}, StreamSafetySummary{}};
    auto scan = syntax::scan_raw_index(*result.input, limits);
    // Fatal ASSERT macros return without a value, so a function with a result has to use EXPECT.
    // Callers must pass bytes that can be scanned and loaded.
    EXPECT_TRUE(scan.has_value());
    result.scan = std::move(*scan);
    work_ledger::WorkLedger work(limits);
    auto document = model::load_document(result.input, work, result.scan);
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
    result.document.emplace(std::move(*document));
    auto syntax = syntax::inspect(*result.input, *result.document, limits, result.scan);
    EXPECT_TRUE(syntax.has_value());
    result.syntax = std::move(*syntax);
    // The result is stored unchecked, so a test can examine an error from the inspection itself,
    // as the /Length cycle test does.
    result.summary = inspect(*result.document, limits, *result.input, result.syntax, result.scan);
    return result;
}

// For inputs whose inspection must succeed. An error is recorded as a test failure, and the
// default summary returned then lets the caller's comparisons go on. Tests that expect an error
// call inspect_bytes instead.
StreamSafetySummary summary_of(const std::string& bytes)
{
    auto inspected = inspect_bytes(bytes);
    EXPECT_TRUE(inspected.summary.has_value());
    return inspected.summary.value_or(StreamSafetySummary{});
}

// A catalog and one stream object 2 with the given dictionary entries and options.
std::string document_with_stream(std::string_view entries, std::string_view data = "abc",
                                 const PdfBuilder::StreamOptions& options = {}, std::string_view junk = "")
{
    // The junk comes first, so any text in it moves the header away from byte 0. /Size 3 covers
    // object numbers 0 to 2.
    return PdfBuilder()
        .raw(junk)
        .header()
        .object(1, 0, "<< /Type /Catalog >>")
        .stream(2, 0, entries, data, options)
        .xref_table("<< /Size 3 /Root 1 0 R >>")
        .build();
}

TEST(StreamMeasurement, KeywordEndOfLineAndDeclaredLength)
{
    // The first four strings and the data are joined in file order. A declared value of nullopt
    // means that no length was given; eol and length are the expected findings.
    struct Case {
        std::string_view name;
        std::string_view after_stream;
        std::string data;
        std::string_view before_endstream;
        std::optional<std::size_t> declared;
        bool eol;
        bool length;
    };
    // The two findings are independent. In "stream\nabc\nendstream" the data is 3 bytes: a length
    // of 4 takes in the LF and leaves no marker, which is a length finding, yet the marker itself
    // is present, so there is no marker finding. Without a declared length, the length is reported
    // only where a marker precedes endstream. In the last row the length 4 counts a, b, NUL and
    // CR, and the LF alone is the marker.
    const Case cases[] = {
        {"CR LF, data, LF", "\r\n", "abc", "\n", 3, false, false},
        {"LF, data, CR LF", "\n", "abc", "\r\n", 3, false, false},
        {"lone CR after stream", "\r", "abc", "\n", 3, true, false},
        {"space before the line break", " \n", "abc", "\n", 3, true, false},
        {"length one byte too long", "\n", "abc", "\n", 4, false, true},
        {"length one byte too short", "\n", "abc", "\n", 2, false, true},
        {"no marker before endstream, no length", "\n", "abc", "", std::nullopt, true, false},
        {"no marker before endstream, a length", "\n", "abc", "", 3, true, true},
        {"a marker before endstream, no length", "\n", "abc", "\n", std::nullopt, false, true},
        {"length counts the CR of 0x00 CR LF", "\n", "ab\0\r"s, "\n", 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = "stream" + std::string(c.after_stream) + c.data + std::string(c.before_endstream) +
                                  "endstream\nendobj\n";
        // The 6 is the size of "stream". The start lies after the whole separator even when that
        // separator is malformed, so " \n" gives 8.
        const std::size_t data_start = 6 + c.after_stream.size();
        const std::size_t endstream = input.find("endstream");
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(measure_raw_stream(input, data_start, endstream, c.declared),
                  (StreamMeasurement{.invalid_eol_marker = c.eol, .invalid_length = c.length}));
    }
    // Without a known endstream nothing ends the data.
    EXPECT_EQ(measure_raw_stream("stream\nabc", 7, std::nullopt, std::nullopt),
              (StreamMeasurement{.invalid_eol_marker = true, .invalid_length = false}));
    // The same bytes now have a declared length, and with no endstream to confirm it the length is
    // reported too.
    EXPECT_EQ(measure_raw_stream("stream\nabc", 7, std::nullopt, 3),
              (StreamMeasurement{.invalid_eol_marker = true, .invalid_length = true}));
}

// Data that ends with CR, before each end-of-line marker. The declared length counting the CR
// is right whatever the marker. Off by one it fails, except where the shorter or longer length
// ends the data at a marker too: data CR then LF also reads as data then CR LF, and data CR then
// CR LF also reads as data CR CR then LF; the bytes cannot tell these apart.
TEST(StreamMeasurement, DataEndingWithCarriageReturn)
{
    // The length error is added to the true data size; the marker finding is expected to be absent
    // in all rows.
    struct Case {
        std::string_view marker;
        std::ptrdiff_t length_error;
        bool length_finding;
    };
    // The data is 4 bytes. With LF as the marker, an error of -1 declares 3 and leaves CR LF,
    // which is a valid marker; -2 declares 2 and leaves 01 CR LF, which is not. With a lone CR as
    // the marker, +1 declares 5 and leaves nothing before endstream, so it is a finding.
    const Case cases[] = {
        {"\r\n", 0, false}, {"\r\n", -1, true}, {"\r\n", +1, false}, {"\r\n", +2, true},
        {"\n", 0, false},   {"\n", -1, false},  {"\n", +1, true},    {"\n", -2, true},
        {"\r", 0, false},   {"\r", -1, true},   {"\r", +1, true},
    };
    const std::string data = "x\x9c\x01\r";
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("marker {:?}, length off by {}", c.marker, c.length_error));
        const std::string input = "stream\n" + data + std::string(c.marker) + "endstream\n";
        // The negative error is converted to an unsigned value, and the addition wraps back to the
        // intended size: 4 + (-1) gives 3.
        const std::size_t declared = data.size() + c.length_error;
        EXPECT_EQ(measure_raw_stream(input, 7, input.find("endstream"), declared),
                  (StreamMeasurement{.invalid_eol_marker = false, .invalid_length = c.length_finding}));
    }
}

// Flate data ending with CR in a loaded document, written with each end-of-line marker.
TEST(StreamSafety, FlateDataEndingWithCarriageReturn)
{
    // zlib data ends with the checksum, whose last byte grows by one with the last data byte.
    std::string compressed;
    // Trying all 256 values of the last byte moves the low checksum byte through all its values,
    // so one of them gives CR. The empty check protects back() on the first pass.
    for (int last = 0; last < 256 && (compressed.empty() || compressed.back() != '\r'); ++last) {
        compressed = test::flate_encode("BT /F1 12 Tf (sample) Tj ET %" + std::string(1, static_cast<char>(last)));
    }
    // If no input gave a final CR, the cases below would not test what they are meant to, so the
    // test stops here.
    ASSERT_EQ(compressed.back(), '\r');
    for (const std::string_view marker : {"\r\n"sv, "\n"sv, "\r"sv}) {
        // An error of -1 is left out because with LF it would also read as valid. An error of -2
        // leaves two data bytes in front of the marker, which is longer than any marker, so it is
        // a finding for all three.
        for (const std::ptrdiff_t length_error : {0, -2}) {
            SCOPED_TRACE(fmt::format("marker {:?}, length off by {}", marker, length_error));
            PdfBuilder::StreamOptions options;
            options.eol_before_endstream = std::string(marker);
            options.length = std::to_string(static_cast<std::ptrdiff_t>(compressed.size()) + length_error);
            const StreamSafetySummary summary =
                summary_of(document_with_stream("/Filter /FlateDecode", compressed, options));
            EXPECT_EQ(summary.invalid_eol_markers, Ids{});
            // Only the length finding depends on the error; the marker finding stays absent for a
            // lone CR as well.
            EXPECT_EQ(summary.invalid_lengths, length_error == 0 ? Ids{} : (Ids{{2, 0}}));
        }
    }
}

// A PDF/A-2b file as Ghostscript writes it: its content stream's Flate data ends with CR, then LF
// and endstream, with /Length counting the CR.
TEST(StreamSafety, GhostscriptFileWithDataEndingInCarriageReturn)
{
    const std::string bytes = test::read_fixture("real/ghostscript-pdfa2b.pdf");
    // Guards the premise: a fixture without CR LF before endstream would let the test pass without
    // covering this case.
    ASSERT_NE(bytes.find("\r\nendstream"), std::string::npos);
    const auto inspected = inspect_bytes(bytes);
    ASSERT_TRUE(inspected.summary.has_value());
    EXPECT_EQ(inspected.summary->invalid_lengths, Ids{});
    EXPECT_EQ(inspected.summary->invalid_eol_markers, Ids{});
}

TEST(StreamSafety, FramingOfLoadedStreams)
{
    // These options repeat some rows of the measurement table, this time through a built and
    // loaded file, to show that the findings arrive under the id of the stream object.
    PdfBuilder::StreamOptions cr_only;
    cr_only.eol_after_stream = "\r";
    PdfBuilder::StreamOptions too_long;
    too_long.length = "4";
    PdfBuilder::StreamOptions glued;
    glued.length = "";
    glued.eol_before_endstream = "";
    // The eol and length lists hold the ids expected in the summary; an empty list means no
    // finding of that kind.
    struct Case {
        std::string_view name;
        PdfBuilder::StreamOptions options;
        Ids eol;
        Ids length;
    };
    const Case cases[] = {
        {"sound", {}, {}, {}},
        {"lone CR after stream", cr_only, {{2, 0}}, {}},
        {"length one byte too long", too_long, {}, {{2, 0}}},
        {"no length and no marker before endstream", glued, {{2, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamSafetySummary summary = summary_of(document_with_stream("", "abc", c.options));
        EXPECT_EQ(summary.invalid_eol_markers, c.eol);
        EXPECT_EQ(summary.invalid_lengths, c.length);
    }
}

// A raw stream the reader does not load (its dictionary has a key without a value) is
// measured after the loaded streams; its finding still takes its place in object order.
TEST(StreamSafety, UnloadedRawStreamFindingsKeepObjectOrder)
{
    const PdfBuilder::StreamOptions too_long{.length = "4"};
    // Object 2 declares 9 bytes and object 5 declares 4, while both hold the 3 bytes "abc", so
    // each has a wrong length. Object 2 is written as a plain object because its text must contain
    // the broken dictionary.
    const std::string bytes = PdfBuilder()
                                  .header()
                                  .object(1, 0, "<< /Type /Catalog >>")
                                  .object(2, 0, "<< /Length 9 /KeyWithoutValue >>\nstream\nabc\nendstream")
                                  .stream(5, 0, "", "abc", too_long)
                                  .xref_table("<< /Size 6 /Root 1 0 R >>")
                                  .build();
    const auto inspected = inspect_bytes(bytes);
    ASSERT_TRUE(inspected.summary.has_value());
    // Confirms that the reader did not load object 2. If it had, both streams would take the
    // ordinary path and the order would prove little.
    EXPECT_EQ(inspected.document->find(pdf::ObjectId{2, 0}), nullptr);
    // The comparison is by position, so a finding for object 2 appended after the one for object 5
    // would fail.
    EXPECT_EQ(inspected.summary->invalid_lengths, (Ids{{2, 0}, {5, 0}}));
}

// A file with bytes before its header loads from the repaired copy, whose stream positions are
// not those of the input. The input's own framing decides, so sound streams have no finding and
// a faulty one is still found.
TEST(StreamSafety, RepairedCopyNeitherCreatesNorHidesFramingFindings)
{
    const std::string junk = "junk before the header\n";
    {
        const auto inspected = inspect_bytes(document_with_stream("", "abc", {}, junk));
        ASSERT_TRUE(inspected.summary.has_value());
        // Without this check the test could pass on a document loaded straight from the input, and
        // the repaired copy would never come into play.
        ASSERT_FALSE(syntax::loaded_from_input(*inspected.document, *inspected.input));
        EXPECT_EQ(inspected.summary->invalid_eol_markers, Ids{});
        EXPECT_EQ(inspected.summary->invalid_lengths, Ids{});
    }
    {
        PdfBuilder::StreamOptions too_long;
        too_long.length = "4";
        const auto inspected = inspect_bytes(document_with_stream("", "abc", too_long, junk));
        ASSERT_TRUE(inspected.summary.has_value());
        // The declared 4 is wrong in the input itself, so the finding survives the repair.
        EXPECT_EQ(inspected.summary->invalid_lengths, (Ids{{2, 0}}));
    }
    // A stream the table does not reach at its offset is found by its content.
    {
        // The offset is altered before the table is written, since the table is where the wrong
        // value ends up. The stream's own framing is sound, so both lists must stay empty.
        const std::string bytes = PdfBuilder()
                                      .raw(junk)
                                      .header()
                                      .object(1, 0, "<< /Type /Catalog >>")
                                      .stream(2, 0, "", "abc")
                                      .wrong_offset(2, 3)
                                      .xref_table("<< /Size 3 /Root 1 0 R >>")
                                      .build();
        const auto inspected = inspect_bytes(bytes);
        ASSERT_TRUE(inspected.summary.has_value());
        EXPECT_EQ(inspected.summary->invalid_eol_markers, Ids{});
        EXPECT_EQ(inspected.summary->invalid_lengths, Ids{});
    }
}

TEST(StreamSafety, FiltersAndExternalData)
{
    struct Case {
        std::string_view entries;
        bool lzw;
        bool invalid;
    };
    // LZW is found inside nested arrays too, and counts as an invalid filter as well. Crypt passes
    // only with parameters that name Identity, and these are matched by position. A single
    // dictionary belongs to the first filter, so it serves [/Crypt /FlateDecode] but not
    // [/FlateDecode /Crypt]; there the array [null << ... >>] supplies it at index 1. A null
    // filter counts as none, while a reference to object 9, which the file does not have, and a
    // string in place of a name are invalid.
    const Case cases[] = {
        {"/Filter /FlateDecode", false, false},
        {"/Filter /LZWDecode", true, true},
        {"/Filter [/FlateDecode /LZWDecode]", true, true},
        {"/Filter [[/LZWDecode]]", true, true},
        {"/Filter /JBIG2Decode", false, false},
        {"/Filter /Crypt /DecodeParms << /Name /Identity >>", false, false},
        {"/Filter /Crypt", false, true},
        {"/Filter /Crypt /DecodeParms << /Name /Other >>", false, true},
        {"/Filter [/Crypt /FlateDecode] /DecodeParms << /Name /Identity >>", false, false},
        {"/Filter [/FlateDecode /Crypt] /DecodeParms << /Name /Identity >>", false, true},
        {"/Filter [/FlateDecode /Crypt] /DecodeParms [null << /Name /Identity >>]", false, false},
        {"/Filter []", false, false},
        {"/Filter 9 0 R", false, true},
        {"/Filter null", false, false},
        {"/Filter (FlateDecode)", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        const StreamSafetySummary summary = summary_of(document_with_stream(c.entries));
        // The two lists are checked separately because a filter such as an unsuitable Crypt
        // belongs only in the second.
        EXPECT_EQ(summary.lzw_filters, (c.lzw ? Ids{{2, 0}} : Ids{}));
        EXPECT_EQ(summary.invalid_filters_pdfa2, (c.invalid ? Ids{{2, 0}} : Ids{}));
    }

    // An entry whose value is null counts as absent, so /F null reports no external data.
    EXPECT_EQ(summary_of(document_with_stream("/F null")).external_stream_entries, std::vector<StreamFailure>{});
    // The dictionary has /FDecodeParms first, but the finding lists F first, so the reported order
    // does not follow the file.
    EXPECT_EQ(summary_of(document_with_stream("/FDecodeParms << >> /F (data.bin)")).external_stream_entries,
              (std::vector<StreamFailure>{{{2, 0}, {"F", "FDecodeParms"}}}));
}

TEST(StreamSafety, FilterArraysThatReferToThemselvesEnd)
{
    // Object 3 is an array whose second element is a reference to object 3. The walk has to stop
    // at that repeat, and the expected result is no finding rather than an error: the FlateDecode
    // name beside it is acceptable.
    const std::string bytes = PdfBuilder()
                                  .header()
                                  .object(1, 0, "<< /Type /Catalog >>")
                                  .stream(2, 0, "/Filter 3 0 R", "abc")
                                  .object(3, 0, "[/FlateDecode 3 0 R]")
                                  .xref_table("<< /Size 4 /Root 1 0 R >>")
                                  .build();
    const StreamSafetySummary summary = summary_of(bytes);
    EXPECT_EQ(summary.lzw_filters, Ids{});
    EXPECT_EQ(summary.invalid_filters_pdfa2, Ids{});
}

TEST(StreamSafety, CrossReferenceStreamsAndCopiedSyntaxFlags)
{
    // The string <414> has three digits, which sets the odd-digit flag in the syntax summary; the
    // stream summary must carry the same flag. The file has a cross-reference stream as object 2
    // instead of a classic table.
    const std::string bytes = PdfBuilder()
                                  .header()
                                  .object(1, 0, "<< /Type /Catalog /X <414> >>")
                                  .xref_stream(2, "/Root 1 0 R")
                                  .build();
    const auto inspected = inspect_bytes(bytes);
    ASSERT_TRUE(inspected.summary.has_value());
    EXPECT_TRUE(inspected.summary->has_xref_stream);
    EXPECT_EQ(inspected.summary->xref_streams, (Ids{{2, 0}}));
    EXPECT_TRUE(inspected.summary->has_odd_hex_string);
    // The cross-reference stream is itself a stream, and its declared length must not be reported.
    EXPECT_EQ(inspected.summary->invalid_lengths, Ids{});

    // The counterpart: a file with a classic table must leave the flag unset.
    EXPECT_FALSE(summary_of(document_with_stream("")).has_xref_stream);
}

TEST(StreamSafety, ReferenceCycleInLengthEndsTheInspection)
{
    // The length of object 2 leads to object 3, then 4, then back to 3, and never reaches a
    // number. Loading and the syntax summary still succeed, so the error comes from the stream
    // inspection.
    const std::string bytes = PdfBuilder()
                                  .header()
                                  .object(1, 0, "<< /Type /Catalog >>")
                                  .stream(2, 0, "", "abc", PdfBuilder::StreamOptions{.length = "3 0 R"})
                                  .object(3, 0, "4 0 R")
                                  .object(4, 0, "3 0 R")
                                  .xref_table("<< /Size 5 /Root 1 0 R >>")
                                  .build();
    const auto inspected = inspect_bytes(bytes);
    ASSERT_FALSE(inspected.summary.has_value());
    // Unlike the filter array that contains itself, an endless length ends in an error value, and
    // its kind must be the reference depth.
    EXPECT_TRUE(std::holds_alternative<error::ReferenceDepth>(inspected.summary.error().value()));
}

// DER-encoded PKCS#7 signed data built by hand: content type, then [0] holding the signed-data
// sequence with the given fields.
std::string der(unsigned char tag, std::string_view content)
{
    std::string out(1, static_cast<char>(tag));
    // Lengths below 0x80 take one byte. Longer ones are written as 0x82 and two bytes, high byte
    // first, so 300 becomes 82 01 2C. Two bytes hold at most 65535, which is the largest content
    // this helper can describe.
    if (content.size() < 0x80) {
        out.push_back(static_cast<char>(content.size()));
    } else {
        out.push_back(static_cast<char>(0x82));
        out.push_back(static_cast<char>(content.size() >> 8));
        out.push_back(static_cast<char>(content.size() & 0xFF));
    }
    return out.append(content);
}

// Wraps the fields from the inside out: a sequence, then the [0] element, then the outer sequence
// that starts with the content type. The caller supplies the fields already encoded and in the
// order they should appear.
std::string signed_data(std::string_view fields)
{
    // This is already a complete element with its own tag and length, so it is not passed through
    // der.
    const std::string oid = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02";
    return der(0x30, oid + der(0xA0, der(0x30, fields)));
}

TEST(StreamSafetySignature, Pkcs7Shape)
{
    const std::string version = der(0x02, "\x01");
    // A sequence with just a version is enough here, because the tests look at how many elements
    // the signer set has and not at what they contain.
    const std::string signer = der(0x30, version);
    const std::string certificates = der(0xA0, der(0x30, "cert"));
    EXPECT_EQ(parse_pkcs7_signed_data(signed_data(version + certificates + der(0x31, signer))),
              (Pkcs7SignedDataFacts{true, 1}));
    // Two signers and no certificates, followed by 40 zero bytes. Trailing zeros must be accepted,
    // because a signature usually does not fill the space reserved for it in /Contents.
    EXPECT_EQ(parse_pkcs7_signed_data(signed_data(version + der(0x31, signer + signer)) + std::string(40, '\0')),
              (Pkcs7SignedDataFacts{false, 2}));
    // A signer set that is present but has no signers still parses, with a count of 0. This
    // differs from a missing set, which gives no result.
    EXPECT_EQ(parse_pkcs7_signed_data(signed_data(version + certificates + der(0x31, ""))),
              (Pkcs7SignedDataFacts{true, 0}));
    // Not signed data, no signer set, truncated, indefinite length, all zero bytes.
    EXPECT_FALSE(parse_pkcs7_signed_data(der(0x30, der(0x06, "\x2A") + der(0xA0, der(0x30, version)))));
    EXPECT_FALSE(parse_pkcs7_signed_data(signed_data(version + certificates)));
    const std::string whole = signed_data(version + der(0x31, signer));
    // With the last byte gone, the stated lengths reach past the end of the input.
    EXPECT_FALSE(parse_pkcs7_signed_data(whole.substr(0, whole.size() - 1)));
    // The sv suffix is needed because the bytes contain NUL, where a plain literal would end.
    EXPECT_FALSE(parse_pkcs7_signed_data("\x30\x80\x00\x00"sv));
    EXPECT_FALSE(parse_pkcs7_signed_data(std::string(64, '\0')));
    EXPECT_FALSE(parse_pkcs7_signed_data(""));
}

// A signed file: the signature dictionary's /Contents placeholder is excluded from the byte
// range, and the signature is made by the openssl command over the rest of the file.
class SignedDocument : public ::testing::Test {
protected:
    // Runs once for the whole group, so the tests share one key and certificate.
    static void SetUpTestSuite()
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        directory_ = std::filesystem::temp_directory_path() / fmt::format("tessik-signature-{}", ::getpid());
        std::filesystem::create_directories(directory_);
        const std::string key = (directory_ / "key.pem").string();
        const std::string certificate = (directory_ / "cert.pem").string();
        // The -nodes option leaves the key without a passphrase, so the command cannot stop to ask
        // for one.
        const std::string command = fmt::format(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '{}' -out '{}' "
            "-subj /CN=tessik -days 1 >/dev/null 2>&1",
            key, certificate);
        // A missing or failing openssl only clears this flag; the tests then skip instead of
        // failing.
        openssl_works_ = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(directory_); }

    // The DER signature of data, made with the extra openssl options; empty on failure.
    static std::string sign(std::string_view data, std::string_view options)
    {
        // Both file names are fixed, so each call overwrites the files of the one before. Calls
        // must not overlap.
        const auto data_path = directory_ / "data.bin";
        const auto signature_path = directory_ / "signature.der";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before openssl reads it.
        std::ofstream(data_path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        const std::string key = (directory_ / "key.pem").string();
        const std::string certificate = (directory_ / "cert.pem").string();
        // The -binary option stops openssl from converting line ends, which would change the
        // signed bytes.
        const std::string command = fmt::format(
            "openssl cms -sign -binary -in '{}' -signer '{}' -inkey '{}' {} -outform DER -out '{}' >/dev/null 2>&1",
            data_path.string(), certificate, key, options, signature_path.string());
        if (std::system(command.c_str()) != 0) {
            return {};
        }
        std::ifstream in(signature_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The file signed with the options; byte_range_override, when given, replaces the true byte
    // range (written in the same fixed width).
    static std::string signed_file(std::string_view options, std::optional<std::array<std::size_t, 4>> byte_range_override)
    {
        // Room for 4096 signature bytes, at two digits each.
        constexpr std::size_t contents_digits = 8192;
        // Ten digits for each number, the same width as the final text, so filling in the range
        // moves no byte and the cross-reference offsets stay right.
        const std::string placeholder = "/ByteRange [0000000000 0000000000 0000000000 0000000000]";
        std::string bytes = PdfBuilder()
                                .header()
                                .object(1, 0, "<< /Type /Catalog >>")
                                .object(2, 0, "<< /Type /Sig /Filter /Adobe.PPKLite " + placeholder + " /Contents <" +
                                                  std::string(contents_digits, '0') + "> >>")
                                .xref_table("<< /Size 3 /Root 1 0 R >>")
                                .build();
        // "/Contents " has 10 characters, so this is the position of the opening angle bracket.
        const std::size_t contents_start = bytes.find("/Contents <") + 10;
        // The 2 counts both angle brackets. With a start of 100 the end is 100 + 8192 + 2 = 8294,
        // the first byte after the closing bracket.
        const std::size_t contents_end = contents_start + contents_digits + 2;
        std::array<std::size_t, 4> range{0, contents_start, contents_end, bytes.size() - contents_end};
        const auto written = byte_range_override.value_or(range);
        // The range text lies inside the signed bytes, so it must be in place before the signature
        // is made.
        bytes.replace(bytes.find(placeholder), placeholder.size(),
                      fmt::format("/ByteRange [{:010} {:010} {:010} {:010}]", written[0], written[1], written[2],
                                  written[3]));
        // Signs the true ranges even when an override is written to the file, so an override
        // changes only the declared numbers.
        const std::string signature =
            sign(bytes.substr(0, range[1]) + bytes.substr(range[2]), options);
        EXPECT_FALSE(signature.empty());
        // A longer signature would overwrite what follows the reserved digits.
        EXPECT_LE(signature.size() * 2, contents_digits);
        std::string hex;
        for (const unsigned char byte : signature) {
            hex.append(fmt::format("{:02X}", byte));
        }
        // Starts after the opening bracket. Digits that the signature does not need stay '0' and
        // read as trailing zero bytes.
        bytes.replace(contents_start + 1, hex.size(), hex);
        return bytes;
    }

    // Static because the setup and teardown of the group run without a test object; inline so that
    // the definition can stay in the class.
    static inline std::filesystem::path directory_;
    static inline bool openssl_works_ = false;
};

TEST_F(SignedDocument, ByteRangeCertificatesAndSigners)
{
    if (!openssl_works_) {
        GTEST_SKIP() << "the openssl command cannot make a certificate here";
    }
    const StreamSafetySummary correct = summary_of(signed_file("", std::nullopt));
    EXPECT_EQ(correct.invalid_signature_byte_ranges, Ids{});
    EXPECT_EQ(correct.invalid_signature_certificates, Ids{});
    EXPECT_EQ(correct.invalid_signature_signer_counts, Ids{});

    const std::string sound = signed_file("", std::nullopt);
    // Signatures can differ in length, but the reserved space is fixed, so this size also holds
    // for the files signed below.
    const std::size_t size = sound.size();
    // One byte short of the end of the file, and ranges out of order.
    const StreamSafetySummary short_range = summary_of(signed_file("", std::array<std::size_t, 4>{0, 100, 200, size - 201}));
    // The second part ends at 200 + size - 201, one byte before the end.
    EXPECT_EQ(short_range.invalid_signature_byte_ranges, (Ids{{2, 0}}));
    const StreamSafetySummary whole_range = summary_of(signed_file("", std::array<std::size_t, 4>{0, 100, 200, size - 200}));
    // Here 200 + size - 200 reaches the end exactly. It passes although the gap from 100 to 200 is
    // not where /Contents lies, so the check does not compare the gap with the signature's
    // position.
    EXPECT_EQ(whole_range.invalid_signature_byte_ranges, Ids{});
    const StreamSafetySummary backwards = summary_of(signed_file("", std::array<std::size_t, 4>{0, 300, 200, size}));
    // The first part ends at 300, after the second starts at 200. That the second also runs past
    // the end of the file is not what fails, since the ByteRangeShapes rows with 100000 do the
    // same and pass.
    EXPECT_EQ(backwards.invalid_signature_byte_ranges, (Ids{{2, 0}}));

    // With -nocerts the signature omits the certificate but still has its one signer, so only the
    // certificate list has an entry.
    const StreamSafetySummary without_certificates = summary_of(signed_file("-nocerts", std::nullopt));
    EXPECT_EQ(without_certificates.invalid_signature_certificates, (Ids{{2, 0}}));
    EXPECT_EQ(without_certificates.invalid_signature_signer_counts, Ids{});
}

TEST(StreamSafetySignature, ByteRangeShapes)
{
    struct Case {
        std::string_view byte_range;
        bool invalid;
    };
    // A valid range has four numbers, starts at 0 and has no negative value. It may also be a
    // reference, here to object 3, which holds the same numbers as the valid direct row.
    const Case cases[] = {
        {"", true},
        {"/ByteRange [0 10 20]", true},
        {"/ByteRange [0 10 20 -1]", true},
        {"/ByteRange [1 10 20 100000]", true},
        {"/ByteRange [0 10 20 (x)]", true},
        {"/ByteRange [0 10 20 100000]", false},
        {"/ByteRange 3 0 R", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte_range);
        const std::string bytes = PdfBuilder()
                                      .header()
                                      .object(1, 0, "<< /Type /Catalog >>")
                                      .object(2, 0, fmt::format("<< /Type /Sig {} /Contents <0000> >>", c.byte_range))
                                      .object(3, 0, "[0 10 20 100000]")
                                      .xref_table("<< /Size 4 /Root 1 0 R >>")
                                      .build();
        const StreamSafetySummary summary = summary_of(bytes);
        EXPECT_EQ(summary.invalid_signature_byte_ranges, (c.invalid ? Ids{{2, 0}} : Ids{}));
        // These contents are not signed data, and contents that do not parse give no certificate
        // finding.
        EXPECT_EQ(summary.invalid_signature_certificates, Ids{});
    }
}

// Damaged variants of a file with every kind of stream and signature the inspections read: each
// either fails to load or gives both summaries (or an error value), never a crash or a hang.
TEST(HostileInput, DamagedFilesGiveAResult)
{
    const std::string version = der(0x02, "\x01");
    std::string contents;
    for (const unsigned char byte : signed_data(version + der(0xA0, "c") + der(0x31, der(0x30, version)))) {
        contents.append(fmt::format("{:02X}", byte));
    }
    // Gathers the awkward inputs in one file: odd and invalid hexadecimal digits, a positional
    // Crypt filter, external data, data ending in CR, an array that contains itself, an indirect
    // length and a signature.
    const std::string base = PdfBuilder()
                                 .header()
                                 .object(1, 0, "<< /Type /Catalog /Lang (en) /X <41 4G 4> >>")
                                 .stream(2, 0, "/Filter [/FlateDecode /Crypt] /DecodeParms [null << /Name /Identity >>] /F (x)",
                                         "data\0\r"s, PdfBuilder::StreamOptions{.length = "6"})
                                 .object(3, 0, "<< /Type /Sig /ByteRange [0 10 20 30] /Contents <" + contents + "> >>")
                                 .object(4, 0, "[3 0 R 4 0 R [[[/LZWDecode]]] 2147483648 32768.5]")
                                 .stream(5, 0, "/Filter 4 0 R /Length 6 0 R", "abc", PdfBuilder::StreamOptions{.length = "6 0 R"})
                                 .object(6, 0, "3")
                                 .xref_table("<< /Size 7 /Root 1 0 R /ID [<01> <02>] >>")
                                 .build();
    const auto limits = limits::SafetyLimits::defaults();
    // A xorshift generator with a fixed seed gives the same damage on each run, so a failure can
    // be repeated. The seed must not be zero, because the shifts and XORs would then give zero for
    // ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::size_t inspected = 0;
    for (int round = 0; round < 400; ++round) {
        std::string bytes = base;
        // One to four byte changes, depending on the round.
        for (int edit = 0; edit < 1 + round % 4; ++edit) {
            // The right side of an assignment is evaluated first, so the new value is drawn before
            // the position. Swapping the draws would change all later rounds.
            bytes[next() % bytes.size()] = static_cast<char>(next() % 256);
        }
        // Every fifth round also cuts the file, to a length from 0 up to one byte less than
        // before.
        if (round % 5 == 0) {
            bytes.resize(next() % bytes.size());
        }
        const auto input = std::make_shared<const std::string>(bytes);
        const auto scan = syntax::scan_raw_index(*input, limits);
        if (!scan) {
            continue;
        }
        work_ledger::WorkLedger work(limits);
        const auto document = model::load_document(input, work, *scan);
        if (!document) {
            continue;
        }
        const auto syntax = syntax::inspect(*input, *document, limits, *scan);
        // Damage may stop the scan or the loader, but once a document has loaded the syntax
        // summary must succeed.
        ASSERT_TRUE(syntax.has_value());
        const auto summary = inspect(*document, limits, *input, *syntax, *scan);
        // Either summary, or an error value that ends the validation as a documented one.
        EXPECT_TRUE(summary.has_value() || !summary.error().message().empty());
        ++inspected;
    }
    // Rounds that stop early are not counted, so this shows that enough damaged files got as far
    // as the inspection for the test to mean something.
    EXPECT_GT(inspected, 100u);
    // Every cut of the signature's DER bytes: only the whole structure reads as signed data.
    const std::size_t whole = contents.size() / 2;
    // Includes both ends: no bytes at all, and the complete structure.
    for (std::size_t end = 0; end <= whole; ++end) {
        std::string der_bytes;
        // The index moves over pairs of digits and index / 2 is the byte number, so an end of 2
        // takes the pairs at 0 and 2.
        for (std::size_t index = 0; index + 1 < contents.size() && index / 2 < end; index += 2) {
            der_bytes.push_back(static_cast<char>(std::stoi(contents.substr(index, 2), nullptr, 16)));
        }
        // The cut position is added to the message because this loop has no trace label.
        EXPECT_EQ(parse_pkcs7_signed_data(der_bytes).has_value(), end == whole) << end;
    }
}

}  // namespace
}  // namespace tessik::stream_safety
