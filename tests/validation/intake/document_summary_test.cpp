/*
 * Builds small PDFs in memory, or reads encrypted fixtures, runs them through the reader and then
 * PdfDocument::normalize, and compares the resulting summary field by field. The builders place a
 * fixed catalog, page tree and page at objects 1 to 3, so a test supplies just the trailer
 * entries, extra objects or streams it is about. Most tests go through normalized, which expects
 * success; those that expect an error or need their own limits, ledger or arguments call
 * normalize_bytes or normalize itself. A recurring question is whether damage is recorded in the
 * summary, drops one value, or ends normalization with an error.
 */
#include <tessik/intake/document_summary.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"
#include "test_support.hpp"

namespace tessik::model {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using test::PdfBuilder;

// The three bodies refer to one another by fixed numbers, so a builder must store them as objects
// 1, 2 and 3 of generation 0. Moving one means changing the references in the others and /Root in
// the trailers.
constexpr std::string_view catalog_object = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr std::string_view pages_object = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
constexpr std::string_view page_object = "<< /Type /Page /Parent 2 0 R >>";

// A one-page document with the given trailer entries (besides /Size and /Root) and extra
// objects numbered from 10 on.
std::string document_with(std::string_view trailer_entries, const std::vector<std::string>& extra_objects = {},
                          std::string_view catalog = catalog_object)
{
    PdfBuilder builder;
    builder.header().object(1, 0, catalog).object(2, 0, pages_object).object(3, 0, page_object);
    // Starting at 10 leaves 4 to 9 unused, so tests can write "10 0 R" for the first extra object,
    // "11 0 R" for the second and so on, whatever the fixed part holds.
    std::uint32_t number = 10;
    for (const std::string& body : extra_objects) {
        builder.object(number++, 0, body);
    }
    // After the loop number is one past the last object written, which is what /Size needs: two
    // extra objects take 10 and 11 and give /Size 12. Without extras it is 10.
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R {} >>", number, trailer_entries));
    return builder.build();
}

pdf::Document load(std::string bytes)
{
    auto document = pdf::load_document(std::make_shared<const std::string>(std::move(bytes)), pdf::LoadOptions{});
    EXPECT_TRUE(document) << document.error().message;
    return std::move(*document);
}

// Loads the bytes and normalizes them with a new ledger, so work charged in one call cannot use up
// the limits of the next. The nullopt leaves the page count to be taken from the document, and
// true asks for the font counts; FontCountsCoverIndirectFontDictionariesOnly passes the other
// choices. The reader's document is gone on return, so the result has to stand without it.
PdfResult<PdfDocument> normalize_bytes(std::string bytes, limits::SafetyLimits limits = limits::SafetyLimits::defaults())
{
    const pdf::Document document = load(std::move(bytes));
    work_ledger::WorkLedger work(limits);
    return PdfDocument::normalize(document, work, std::nullopt, true);
}

// For documents that must normalize. A failure is reported with its message and a default
// PdfDocument is returned, so the caller's remaining expectations still run and may fail as a
// consequence; look at the first failure.
PdfDocument normalized(std::string bytes)
{
    auto result = normalize_bytes(std::move(bytes));
    EXPECT_TRUE(result) << result.error().message();
    return result ? std::move(*result) : PdfDocument{};
}

TEST(NormalizeTest, SoundDocument)
{
    const PdfDocument document = normalized(document_with(""));
    EXPECT_EQ(document.version, "1.7");
    EXPECT_FALSE(document.encrypted);
    EXPECT_EQ(document.catalog_reference, (PdfObjectId{1, 0}));
    EXPECT_TRUE(document.catalog_present);
    EXPECT_EQ(document.page_count, 1u);
    // Counts the objects present, not /Size, which is 10 here because of the numbering gap.
    EXPECT_EQ(document.object_count, 3u);
    EXPECT_EQ(document.trailer_keys, (std::vector<std::string>{"Root", "Size"}));
    EXPECT_FALSE(document.catalog_metadata.present);
    EXPECT_FALSE(document.output_intents_summary.present);
    EXPECT_EQ(document.xmp, std::nullopt);
    EXPECT_EQ(document.xmp_parse_error, std::nullopt);
}

// Covers how each kind of value becomes text. A number and an array are written out, the UTF-16
// string <FEFF0041> becomes "A", and a dangling reference, a null and a /CreationDate that is not
// a string leave no entry. /Trapped and /Custom do not appear either.
TEST(NormalizeTest, InfoValues)
{
    const PdfDocument document = normalized(document_with(
        "/Info 10 0 R",
        {"<< /Title (Hello\\000) /Author 5 /Subject 99 0 R /Keywords [1 /A null] /Creator null"
         " /Producer <FEFF0041> /CreationDate 5 /ModDate (D:2020\\000) /Trapped /True /Custom (x) >>"}));
    // The doubled backslash puts the PDF escape \000 into the string, a zero byte. /Title loses it
    // at the end while /ModDate keeps it, so the expected date needs the s suffix: a plain literal
    // would end at the zero byte and compare as "D:2020".
    const std::map<std::string, std::string> expected = {
        {"Title", "Hello"},
        {"Author", "5"},
        {"Keywords", "[1, /A, null]"},
        {"Producer", "A"},
        {"ModDate", "D:2020\0"s},
    };
    EXPECT_EQ(document.info.values, expected);
    EXPECT_EQ(document.info_object, (PdfObjectId{10, 0}));
}

// Object 11 consists of a reference to itself. Reached from /Title it costs that one key and
// /Author survives; when /Info itself is such a loop, the whole normalization fails with
// ReferenceDepth.
TEST(NormalizeTest, InfoValueCycleSkipsTheKeyButInfoCycleFails)
{
    const PdfDocument document =
        normalized(document_with("/Info 10 0 R", {"<< /Title 11 0 R /Author (A) >>", "11 0 R"}));
    EXPECT_EQ(document.info.values, (std::map<std::string, std::string>{{"Author", "A"}}));

    const auto cyclic = normalize_bytes(document_with("/Info 10 0 R", {"10 0 R"}));
    ASSERT_FALSE(cyclic);
    EXPECT_TRUE(cyclic.error().is<error::ReferenceDepth>());
}

// The identifier is kept only as an array of exactly two direct strings. Other shapes give
// nullopt, not an error.
TEST(NormalizeTest, TrailerIdentifier)
{
    struct Case {
        std::string_view label;
        std::string_view entries;
        std::optional<std::vector<std::string>> id;
    };
    const std::vector<Case> cases = {
        {"two strings", "/ID [<01> (b)]", std::vector<std::string>{"\x01", "b"}},
        {"one string", "/ID [<01>]", std::nullopt},
        {"three strings", "/ID [<01> <02> <03>]", std::nullopt},
        {"a reference element", "/ID [<01> 10 0 R]", std::nullopt},
        {"not an array", "/ID (ab)", std::nullopt},
        {"missing", "", std::nullopt},
    };
    // Object 10 is the string (x) in each document, so the reference case points at a real string
    // and is still refused: it is the reference that disqualifies the element, not a missing
    // target.
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        EXPECT_EQ(normalized(document_with(item.entries, {"(x)"})).trailer_id, item.id);
    }
}

// Byte order puts capitals before small letters, so "b" (0x62) comes after "Z" (0x5A). The name
// escape #FF yields a byte that is not valid UTF-8 and shows up as U+FFFD, the bytes EF BF BD.
TEST(NormalizeTest, TrailerKeysSortedByBytes)
{
    EXPECT_EQ(normalized(document_with("/b 1 /A 2 /Z#FF 3")).trailer_keys,
              (std::vector<std::string>{"A", "Root", "Size", "Z\xEF\xBF\xBD", "b"}));
}

// The summary of a document whose encryption was not opened. The extra objects are 10, a complete
// encryption dictionary, 11, one whose /P is a reference, and 12, the info dictionary that also
// serves as the target of that /P.
TEST(NormalizeTest, EncryptionLeftInPlace)
{
    struct Case {
        std::string_view label;
        std::string_view entries;
        std::optional<std::uint64_t> permissions;
        std::optional<PdfObjectId> dictionary;
    };
    // /P -4 is reported sign-extended to 64 bits, hence FF...FC. A direct dictionary has no object
    // number to report, and its permissions stay empty too although /P is there. An indirect /P is
    // not followed, but the dictionary's own number is still recorded.
    const std::vector<Case> cases = {
        {"indirect dictionary", "/Encrypt 10 0 R", 0xFFFFFFFFFFFFFFFCull, PdfObjectId{10, 0}},
        {"direct dictionary", "/Encrypt << /Filter /Standard /P -4 >>", std::nullopt, std::nullopt},
        {"indirect /P", "/Encrypt 11 0 R", std::nullopt, PdfObjectId{11, 0}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        const PdfDocument document = normalized(document_with(
            fmt::format("{} /Info 12 0 R /ID [<01> <02>]", item.entries),
            {"<< /Filter /Standard /V 1 /R 2 /P -4 /O <00> /U <00> >>", "<< /Filter /Standard /P 12 0 R >>",
             "<< /Title (T) >>"}));
        EXPECT_TRUE(document.encrypted);
        EXPECT_TRUE(document.encrypted_content_unavailable);
        EXPECT_EQ(document.encryption_permissions, item.permissions);
        EXPECT_EQ(document.encryption_dictionary_object, item.dictionary);
        // Only the trailer facts remain; nothing behind the catalog is read.
        EXPECT_EQ(document.catalog_reference, (PdfObjectId{1, 0}));
        EXPECT_EQ(document.trailer_id, (std::vector<std::string>{"\x01", "\x02"}));
        EXPECT_FALSE(document.catalog_present);
        EXPECT_EQ(document.page_count, 0u);
        EXPECT_TRUE(document.info.values.empty());
        EXPECT_EQ(document.info_object, std::nullopt);
    }
    // A null value counts as an absent key, so such a document is not encrypted.
    EXPECT_FALSE(normalized(document_with("/Encrypt null")).encrypted);
}

TEST(NormalizeTest, EncryptionOpenedOnLoad)
{
    // Opened with the empty password: the facts come from the reader's records and the rest of
    // the document is read as usual.
    const PdfDocument opened = normalized(test::read_fixture("encrypted/r4-aes-128.pdf"));
    EXPECT_TRUE(opened.encrypted);
    EXPECT_FALSE(opened.encrypted_content_unavailable);
    EXPECT_EQ(opened.encryption_permissions, 0xFFFFFFFFFFFFFFFCull);
    EXPECT_TRUE(opened.encryption_dictionary_object);
    EXPECT_TRUE(opened.catalog_present);
    EXPECT_TRUE(opened.info.values.contains("Title"));

    // Failing to open the file is not an error of load or normalize: the summary comes back with
    // the encryption flagged and the content left out.
    const PdfDocument locked = normalized(test::read_fixture("encrypted/r6-aes-256-user-password.pdf"));
    EXPECT_TRUE(locked.encrypted);
    EXPECT_TRUE(locked.encrypted_content_unavailable);
    EXPECT_FALSE(locked.catalog_present);
    EXPECT_TRUE(locked.info.values.empty());
}

// An ICC header of 20 bytes and a little more.
std::string icc_profile(std::string_view device_class, std::string_view color_space)
{
    // The bytes not set below stay zero, and the 24 bytes leave four behind the 20 of the header.
    std::string bytes(24, '\0');
    // Byte 8 is the major version and the high half of byte 9 the minor one, so 2 and 0x10 are
    // read back as version 2.1.
    bytes[8] = 2;
    bytes[9] = 0x10;
    // Both signatures must be four characters long, padded with spaces as in "RGB ". A shorter one
    // would shrink the string and move the bytes behind it.
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, color_space);
    return bytes;
}

std::string hex_of(std::string_view bytes)
{
    std::string hex;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte such as 0xFF would otherwise be formatted
        // as a negative number. Two digits with a leading zero keep the bytes aligned, so 2
        // becomes "02".
        hex += fmt::format("{:02X}", static_cast<unsigned char>(byte));
    }
    return hex;
}

// A document whose catalog names /OutputIntents and holds a profile stream as object 20.
std::string document_with_intents(std::string_view intents, std::string_view profile_entries, std::string_view data,
                                  std::vector<std::string> extra = {})
{
    PdfBuilder builder;
    builder.header()
        .object(1, 0, fmt::format("<< /Type /Catalog /Pages 2 0 R /OutputIntents {} >>", intents))
        .object(2, 0, pages_object)
        .object(3, 0, page_object);
    // Extra objects run from 10 up to 19 at most; an eleventh would take number 20, which belongs
    // to the profile stream.
    std::uint32_t number = 10;
    for (const std::string& body : extra) {
        builder.object(number++, 0, body);
    }
    // /Size is fixed at 21, one past the profile stream, because that stream is the highest object
    // however many extras there are.
    builder.stream(20, 0, profile_entries, data).xref_table("<< /Size 21 /Root 1 0 R >>");
    return builder.build();
}

// Compares the whole summary, so a field a case does not name must keep its default. Each case
// varies the value of /OutputIntents, the profile stream's entries and data, or the extra objects
// that the intents point to.
TEST(NormalizeTest, OutputIntents)
{
    const std::string profile = icc_profile("prtr", "CMYK");
    // What icc_profile writes, as the parser should return it: class, colour space, then major and
    // minor version.
    const IccHeader header{"prtr", "CMYK", 2, 1};
    const std::string reader_refusal = "could not decode ICC output profile stream: ";

    struct Case {
        std::string_view label;
        std::string intents;
        std::string profile_entries;
        std::string data;
        std::vector<std::string> extra;
        OutputIntentsSummary expected;
    };
    // Each array element yields an entry, even a dangling reference, which keeps its object
    // number, or the number 7, which gives an all-default entry. A null /DestOutputProfileRef
    // counts as absent, while an /S that is not a name is present without a value. The short
    // profile has 19 bytes, one less than the header needs, and yields neither header nor error.
    // In "4G>" the G is no hexadecimal digit, so the decode error is recorded in the entry and
    // normalization still succeeds.
    const std::vector<Case> cases = {
        {"not an array", "5", "", profile, {}, {true, false, {}}},
        {"missing element target and a number", "[99 0 R 7]", "", profile, {},
         {true, true, {OutputIntentSummary{.object_id = PdfObjectId{99, 0}}, OutputIntentSummary{}}}},
        {"indirect intent with a profile", "[10 0 R]", "", profile,
         {"<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 20 0 R /DestOutputProfileRef null >>"},
         {true, true,
          {OutputIntentSummary{.object_id = PdfObjectId{10, 0},
                               .is_dictionary_based = true,
                               .subtype_present = true,
                               .subtype = "GTS_PDFA1",
                               .dest_output_profile_present = true,
                               .dest_output_profile_id = PdfObjectId{20, 0},
                               .dest_output_profile_is_stream = true,
                               .dest_output_profile_header = header}}}},
        {"subtype through a reference, profile reference, profile not a stream", "[<< /S 10 0 R"
         " /DestOutputProfileRef << >> /DestOutputProfile 11 0 R >>]", "", profile, {"/GTS_PDFA1", "<< >>"},
         {true, true,
          {OutputIntentSummary{.is_dictionary_based = true,
                               .subtype_present = true,
                               .subtype = "GTS_PDFA1",
                               .dest_output_profile_present = true,
                               .dest_output_profile_ref_present = true,
                               .dest_output_profile_id = PdfObjectId{11, 0}}}}},
        {"subtype not a name", "[<< /S (x) >>]", "", profile, {},
         {true, true, {OutputIntentSummary{.is_dictionary_based = true, .subtype_present = true}}}},
        {"hexadecimal profile", "[<< /DestOutputProfile 20 0 R >>]", "/Filter /ASCIIHexDecode",
         hex_of(profile) + ">", {},
         {true, true,
          {OutputIntentSummary{.is_dictionary_based = true,
                               .dest_output_profile_present = true,
                               .dest_output_profile_id = PdfObjectId{20, 0},
                               .dest_output_profile_is_stream = true,
                               .dest_output_profile_header = header}}}},
        {"short profile", "[<< /DestOutputProfile 20 0 R >>]", "", "0123456789012345678", {},
         {true, true,
          {OutputIntentSummary{.is_dictionary_based = true,
                               .dest_output_profile_present = true,
                               .dest_output_profile_id = PdfObjectId{20, 0},
                               .dest_output_profile_is_stream = true}}}},
        {"broken hexadecimal profile, fallback's own error", "[<< /DestOutputProfile 20 0 R >>]",
         "/Filter /ASCIIHexDecode", "4G>", {},
         {true, true,
          {OutputIntentSummary{.is_dictionary_based = true,
                               .dest_output_profile_present = true,
                               .dest_output_profile_id = PdfObjectId{20, 0},
                               .dest_output_profile_is_stream = true,
                               .dest_output_profile_decode_error = reader_refusal + "invalid ASCII hexadecimal stream"}}}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        const PdfDocument document =
            normalized(document_with_intents(item.intents, item.profile_entries, item.data, item.extra));
        EXPECT_EQ(document.output_intents_summary, item.expected);
    }
}

// Two ways a profile can fail to decode: bad data is noted in its intent entry, while reaching a
// limit ends the normalization.
TEST(NormalizeTest, OutputProfileDecodeFailures)
{
    // A filter array is no case for the fallback: the reader's refusal is recorded.
    const PdfDocument document =
        normalized(document_with_intents("[<< /DestOutputProfile 20 0 R >>]", "/Filter [/ASCIIHexDecode]", "4G>"));
    ASSERT_EQ(document.output_intents_summary.entries.size(), 1u);
    const auto& error = document.output_intents_summary.entries[0].dest_output_profile_decode_error;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("could not decode ICC output profile stream: ")) << *error;
    // The data and filter are those of the broken hexadecimal case in OutputIntents; only the
    // array around the filter name differs. The text must therefore not be the fallback's message.
    EXPECT_NE(*error, "could not decode ICC output profile stream: invalid ASCII hexadecimal stream");

    // Past the decode cap the validation ends.
    auto limits = limits::SafetyLimits::defaults();
    // Ten bytes are fewer than the 20 of the header, so the cap is hit even though only the header
    // is wanted.
    limits.max_decoded_stream_size = 10;
    const auto limited =
        normalize_bytes(document_with_intents("[<< /DestOutputProfile 20 0 R >>]", "", icc_profile("prtr", "RGB ")),
                        limits);
    ASSERT_FALSE(limited);
    EXPECT_TRUE(limited.error().is<error::IccDecodeLimit>());
}

// Only the bytes of the header are decoded, and charged: a profile that decodes to megabytes costs
// what a small one does, and damage behind the header goes unread.
TEST(NormalizeTest, OutputProfileIsDecodedOnlyAsFarAsItsHeader)
{
    const std::string large = icc_profile("prtr", "CMYK") + std::string(std::size_t{4} << 20, '\0');
    // Compressed Flate data ends with a checksum of the plain data. Flipping one bit of its last
    // byte leaves the compressed content intact, so only a decoder that reads to the end would
    // notice.
    std::string wrong_check = test::flate_compress(large);
    wrong_check.back() = static_cast<char>(wrong_check.back() ^ 1);
    // Under Flate twice the inner data passes between the steps before the header is out, and is
    // charged: a few kilobytes for megabytes of zeros.
    const std::string inner = test::flate_compress(large);
    // The last member is the number of bytes expected to pass between two filters. With two Flate
    // steps that is all of inner, the output of the first step; a single filter has nothing in
    // between, so it is 0.
    const std::vector<std::tuple<std::string, std::string, std::size_t>> profiles = {
        {"/Filter [/FlateDecode /FlateDecode]", test::flate_compress(inner), inner.size()},
        {"/Filter /FlateDecode", wrong_check, 0},
    };
    for (const auto& [entries, data, passed] : profiles) {
        SCOPED_TRACE(entries);
        const pdf::Document document = load(document_with_intents("[<< /DestOutputProfile 20 0 R >>]", entries, data));
        // The ledger is created here instead of through normalize_bytes because its counters are
        // read after the call.
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const auto normalized = PdfDocument::normalize(document, work, std::nullopt, true);
        ASSERT_TRUE(normalized) << normalized.error().message();
        ASSERT_EQ(normalized->output_intents_summary.entries.size(), 1u);
        const OutputIntentSummary& intent = normalized->output_intents_summary.entries[0];
        EXPECT_EQ(intent.dest_output_profile_header, (IccHeader{"prtr", "CMYK", 2, 1}));
        EXPECT_EQ(intent.dest_output_profile_decode_error, std::nullopt);
        // The charge is the header bytes handed out plus what passed between the filters. Decoding
        // the whole profile would add more than four million bytes.
        EXPECT_EQ(work.counts().decoded_other_bytes, IccHeader::read_length + passed);
    }
}

// The first intent is a direct dictionary and the second is object 10, but both name stream 20.
// The two rounds give them a readable profile and then one with broken hexadecimal data.
TEST(NormalizeTest, SharedProfileGivesEveryIntentTheSameFacts)
{
    // The profile is read once and its outcome, header or decode error, repeated.
    for (const auto& [entries, data] : {std::pair{""sv, icc_profile("mntr", "RGB ")}, {"/Filter /ASCIIHexDecode"sv, "4G>"s}}) {
        const PdfDocument document = normalized(document_with_intents(
            "[<< /DestOutputProfile 20 0 R >> 10 0 R]", entries, data, {"<< /DestOutputProfile 20 0 R >>"}));
        const auto& intents = document.output_intents_summary.entries;
        ASSERT_EQ(intents.size(), 2u);
        // Makes sure there is an outcome to share; without it the comparisons below would also
        // hold if both intents had neither header nor error.
        EXPECT_TRUE(intents[0].dest_output_profile_header || intents[0].dest_output_profile_decode_error);
        EXPECT_EQ(intents[1].dest_output_profile_header, intents[0].dest_output_profile_header);
        EXPECT_EQ(intents[1].dest_output_profile_decode_error, intents[0].dest_output_profile_decode_error);
        EXPECT_TRUE(intents[1].dest_output_profile_is_stream);
    }
}

// A minimal packet whose part element holds 1, the value CatalogMetadata expects back in
// pdfa_part.
constexpr std::string_view xmp_packet =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
    "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Object 10 is a plain dictionary and object 20 the stream, and both are present in each document.
// The metadata_value then chooses what the catalog points to: "20 0 R" the stream, "10 0 R" the
// dictionary, "99 0 R" nothing.
std::string document_with_metadata(std::string_view metadata_value, std::string_view stream_entries,
                                   const PdfBuilder::StreamOptions& options = {}, std::string_view data = xmp_packet)
{
    return PdfBuilder()
        .header()
        .object(1, 0, fmt::format("<< /Type /Catalog /Pages 2 0 R /Metadata {} >>", metadata_value))
        .object(2, 0, pages_object)
        .object(3, 0, page_object)
        .object(10, 0, "<< /Type /Metadata >>")
        .stream(20, 0, stream_entries, data, options)
        .xref_table("<< /Size 21 /Root 1 0 R >>")
        .build();
}

// Takes /Metadata from a sound stream to a decode limit. A wrong target or undecodable data leaves
// its message in xmp_parse_error and the call succeeds; only the limit makes it fail.
TEST(NormalizeTest, CatalogMetadata)
{
    const PdfDocument good = normalized(document_with_metadata("20 0 R", "/Type /Metadata /Subtype /XML"));
    EXPECT_EQ(good.catalog_metadata, (CatalogMetadataStream{true, true, true, true, false}));
    EXPECT_EQ(good.xmp_object, (PdfObjectId{20, 0}));
    ASSERT_TRUE(good.xmp) << good.xmp_parse_error.value_or("");
    EXPECT_EQ(good.xmp->pdfa_part, "1");
    EXPECT_EQ(good.xmp_parse_error, std::nullopt);

    // Compared with the first document this one drops /Subtype /XML, which clears the fourth flag,
    // and compresses the data, which sets the fifth. Neither keeps the packet from being parsed.
    PdfBuilder::StreamOptions flate;
    flate.flate = true;
    const PdfDocument compressed = normalized(document_with_metadata("20 0 R", "/Type /Metadata", flate));
    EXPECT_EQ(compressed.catalog_metadata, (CatalogMetadataStream{true, true, true, false, true}));
    EXPECT_TRUE(compressed.xmp);

    // Object 10 does carry /Type /Metadata, yet every flag after the first is false, because the
    // target is not a stream.
    const PdfDocument dictionary = normalized(document_with_metadata("10 0 R", ""));
    EXPECT_EQ(dictionary.catalog_metadata, (CatalogMetadataStream{true, false, false, false, false}));
    EXPECT_EQ(dictionary.xmp, std::nullopt);
    EXPECT_EQ(dictionary.xmp_parse_error, PdfError(error::UnexpectedObject{"Metadata is not a stream"}).message());

    // The reference is recorded even though it leads nowhere, so the message can be tied to an
    // object number.
    const PdfDocument missing = normalized(document_with_metadata("99 0 R", ""));
    EXPECT_EQ(missing.xmp_object, (PdfObjectId{99, 0}));
    EXPECT_EQ(missing.xmp_parse_error,
              PdfError(error::UnexpectedObject{"Metadata reference does not resolve to an object"}).message());

    // The entry claims Flate, but the default options store the packet as plain text, so decoding
    // fails. Just the start of the message is compared, leaving the decoder's own wording free to
    // change.
    const PdfDocument corrupt = normalized(document_with_metadata("20 0 R", "/Filter /FlateDecode"));
    ASSERT_TRUE(corrupt.xmp_parse_error);
    EXPECT_TRUE(corrupt.xmp_parse_error->starts_with("could not decode XMP stream: ")) << *corrupt.xmp_parse_error;

    auto limits = limits::SafetyLimits::defaults();
    // The packet is far longer than 16 bytes, so the cap is reached while decoding it.
    limits.max_decoded_stream_size = 16;
    const auto limited = normalize_bytes(document_with_metadata("20 0 R", ""), limits);
    ASSERT_FALSE(limited);
    EXPECT_TRUE(limited.error().is<error::XmpDecodeLimit>());
}

// The extra objects are numbered 10 to 14 in the order listed. Fonts are 10, 11 and 14; object 12
// lacks /Type /Font, and the descendant inside 14 is a direct dictionary, so neither is counted.
TEST(NormalizeTest, FontCountsCoverIndirectFontDictionariesOnly)
{
    const std::string pdf = document_with(
        "", {
                "<< /Type /Font /Subtype /TrueType /FontDescriptor 13 0 R >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                // Not a font: its descriptor must not count as an embedded font.
                "<< /Subtype /Type1 /FontDescriptor 13 0 R >>",
                "<< /Type /FontDescriptor /FontFile2 14 0 R >>",
                "<< /Type /Font /Subtype /Type0 /DescendantFonts [<< /Type /Font /FontDescriptor 13 0 R >>] >>",
            });
    // Three fonts, one of them embedded: object 10, through descriptor 13. The /FontFile2 there
    // points to object 14, which is a dictionary and not a stream, and it still counts as an
    // embedded font file.
    EXPECT_EQ(normalized(pdf).fonts, (FontSummary{3, 1}));

    const pdf::Document document = load(pdf);
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    // With the last argument false the fonts are not counted and both numbers stay 0. The given
    // page count of 7 is taken over as it is, although the page tree holds one page.
    const auto without = PdfDocument::normalize(document, work, 7, false);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->fonts, (FontSummary{0, 0}));
    EXPECT_EQ(without->page_count, 7u);
}

// Unlike a loop in an info value, which drops one key, a descriptor that refers to itself ends the
// normalization with ReferenceDepth.
TEST(NormalizeTest, FontDescriptorCycleFails)
{
    const auto result = normalize_bytes(document_with("", {"<< /Type /Font /FontDescriptor 11 0 R >>", "11 0 R"}));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<error::ReferenceDepth>());
}

}  // namespace
}  // namespace tessik::model
