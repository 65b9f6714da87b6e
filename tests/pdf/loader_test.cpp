/*
 * Builds small PDF files in memory, loads them and checks what the loaded document reports:
 * objects, cross-reference entries, trailer, stream data and errors. The files come from
 * PdfBuilder, whose running size and recorded offsets let a test point cross-reference data at the
 * right place or at a chosen wrong one. Damaged files are mostly loaded twice: strict loading must
 * refuse them with a given error kind, and lenient loading must recover what it can and name what
 * it repaired or left out. Decode limits, a shared decode total and a work meter bound loading,
 * and they hold in lenient loading too.
 */
#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/document.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "generated_document.hpp"
#include "pdf_builder.hpp"

namespace tessik::pdf {
namespace {

using test::PdfBuilder;

// Copies the bytes into a shared string, which is the form load_document takes, so a test may pass
// a temporary. The default cap of 2^30 bytes is far above what these files decode to; tests of the
// limit pass a small one.
std::expected<Document, Error> load(const std::string& bytes, bool strict = true, std::size_t cap = std::size_t{1} << 30)
{
    return load_document(std::make_shared<const std::string>(bytes), LoadOptions{.strict = strict, .max_decoded_size = cap});
}

// Thirteen bytes of page content. Tests that misstate /Length depend on that size: a length of 5
// stops after "0 0 m", where no endstream keyword follows.
constexpr std::string_view content = "0 0 m 1 1 l S";

// For decoding where the size itself is wanted and no cap may interfere.
constexpr std::size_t no_limit() { return std::numeric_limits<std::size_t>::max(); }

// Option records built field by field (designated initializers that skip fields trip -Wextra).
PdfBuilder::ObjectStreamOptions object_stream_options(bool flate)
{
    PdfBuilder::ObjectStreamOptions options;
    options.flate = flate;
    return options;
}

// With end_of_file false the file can go on after the stream, which a hybrid file needs: its table
// comes later and has to be the section that startxref names.
PdfBuilder::XrefStreamOptions xref_stream_options(bool flate, bool end_of_file = true)
{
    PdfBuilder::XrefStreamOptions options;
    options.flate = flate;
    options.end.end_of_file = end_of_file;
    return options;
}

// A value for startxref is written even when it is wrong, which is how the tests misdirect the
// loader. With nullopt the file still gets a working offset, as the hybrid file shows by loading
// strictly.
PdfBuilder::XrefOptions xref_options(std::optional<std::uint64_t> startxref, bool free_head = true)
{
    PdfBuilder::XrefOptions options;
    options.startxref = startxref;
    options.free_head = free_head;
    return options;
}

// The length is text, not a number, so that a test can write a wrong value such as "5" or a
// reference such as "7 0 R" or, for a stream that names itself, "4 0 R".
PdfBuilder::StreamOptions length_written_as(std::string length)
{
    PdfBuilder::StreamOptions options;
    options.length = std::move(length);
    return options;
}

// Writes objects 1 to 4 and no cross-reference data, so each caller can add its own, sound or
// damaged. It returns the caller's builder, not a copy, so the chain goes on in the same file and
// offsets asked of the builder afterwards are valid. Tables that follow say /Size 5 because object
// 0 counts as well.
PdfBuilder& minimal_objects(PdfBuilder& builder)
{
    return builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>")
        .stream(4, 0, "", content);
}

std::string minimal_file()
{
    PdfBuilder builder;
    return minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>").build();
}

// Reads a file with nothing wrong in it, as the baseline for the damaged variants below.
TEST(LoaderTest, ClassicTable)
{
    const std::string file = minimal_file();
    auto document = load(file);
    // An ASSERT, not an EXPECT: the lines below dereference the result, which is undefined when
    // the load has failed.
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->version(), "1.7");
    // Four objects but five entries further down: entry 0 is the head of the free list and stands
    // for no object.
    EXPECT_EQ(document->object_count(), 4u);
    EXPECT_EQ(document->xref_form(), XrefForm::Table);
    EXPECT_FALSE(document->has_xref_stream());
    EXPECT_FALSE(document->is_encrypted());
    EXPECT_EQ(*document->trailer().find("Root"), Object(ObjectId{1, 0}));

    const auto stream = document->find(ObjectId{4, 0})->as_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->data(), content);
    // data_offset() counts in the file's own bytes, so cutting 13 bytes there must give the
    // content again.
    EXPECT_EQ(file.substr(stream->data_offset(), content.size()), content);
    // The stream has no filter, so decoding returns the 13 bytes as they are, well under the cap
    // of 100.
    EXPECT_EQ(document->decode_stream(*stream, 100).value(), content);

    ASSERT_EQ(document->xref_entries().size(), 5u);
    EXPECT_EQ(document->xref_entries()[0].kind, XrefEntry::Kind::Free);
    // Indexing by object number works only because this file lists 0 to 4 without a gap. Other
    // tests search the entries by number.
    EXPECT_EQ(document->xref_entries()[3].offset, file.find("3 0 obj"));
    std::vector<ObjectId> order;
    for (const IndirectObject& object : document->objects()) {
        order.push_back(object.id);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Every large dictionary a loaded document holds is ordered by key, however the file wrote it: an
// object of its own, a value inside another, a stream's dictionary, a member of an object stream.
// Without the order, a page dictionary of many keys listed many times costs their product.
TEST(LoaderTest, LargeDictionariesAreOrderedByKeyWhereverTheyLie)
{
    // The keys are written in falling order, so a dictionary left as the file wrote it could not
    // pass for an ordered one. Index 0 gives "/K2000 0" and index 1999 gives "/K1 1999"; the
    // lookups below check these two ends and K0, which is not written.
    std::string keys;
    for (int index = 0; index < 2'000; ++index) {
        keys += fmt::format("/K{} {} ", 2'000 - index, index);
    }
    PdfBuilder builder;
    const std::string file =
        builder.header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /Nested << " + keys + ">> >>")
            .object(3, 0, "<< /Type /Page /Parent 2 0 R " + keys + ">>")
            .stream(4, 0, keys, "")
            .object_stream(5, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + keys + ">>"}}, object_stream_options(true))
            .xref_stream(6, "/Root 1 0 R", xref_stream_options(true))
            .build();
    auto document = load(file);
    ASSERT_TRUE(document) << document.error().message;
    // Fetched once and kept, because it serves twice: its nested dictionary is one of the large
    // ones, and the catalog itself is the small one checked at the end.
    const auto catalog = document->find(ObjectId{1, 0})->as_dictionary();
    const std::vector<std::pair<std::string, std::optional<Dictionary>>> large = {
        {"nested", catalog->find("Nested")->as_dictionary()},
        {"page", document->find(ObjectId{3, 0})->as_dictionary()},
        {"stream", document->find(ObjectId{4, 0})->as_stream()->dictionary()},
        {"in an object stream", document->find(ObjectId{2, 0})->as_dictionary()},
    };
    for (const auto& [where, dictionary] : large) {
        ASSERT_TRUE(dictionary) << where;
        EXPECT_TRUE(dictionary->keyed()) << where;
        EXPECT_EQ(*dictionary->find("K1"), Object(1'999)) << where;
        EXPECT_EQ(*dictionary->find("K2000"), Object(0)) << where;
        // An absent key must give a null pointer after ordering too; K0 would sort ahead of the
        // other K keys, so the search runs off the front of them.
        EXPECT_EQ(dictionary->find("K0"), nullptr) << where;
    }
    // The catalog has only /Type, /Pages and /Nested. A dictionary that small is not put in key
    // order, even though a value inside it is.
    EXPECT_FALSE(catalog->keyed());
}

// Keeps two answers apart. Object 5 is written as null, so find() gives a pointer to a null
// object; object 9 is referred to and lies below /Size but is not written, so find() gives a null
// pointer. Asking for object 5 with generation 1 also finds nothing, since the generation is part
// of the identity.
TEST(LoaderTest, MissingObjectIsNotNull)
{
    PdfBuilder builder;
    const std::string file = builder.header()
                                 .object(1, 0, "<< /Type /Catalog /Extra 5 0 R /Gone 9 0 R >>")
                                 .object(5, 0, "null")
                                 .xref_table("<< /Size 10 /Root 1 0 R >>")
                                 .build();
    auto document = load(file);
    ASSERT_TRUE(document) << document.error().message;
    ASSERT_NE(document->find(ObjectId{5, 0}), nullptr);
    EXPECT_TRUE(document->find(ObjectId{5, 0})->is_null());
    EXPECT_EQ(document->find(ObjectId{9, 0}), nullptr);
    EXPECT_EQ(document->find(ObjectId{5, 1}), nullptr);
}

// The update replaces object 2, frees object 3 and leaves 4 alone, so the loader must take each
// number from the newest section that lists it. Objects 1, 2 and 4 remain, hence a count of 3.
// /Info is written only in the newer trailer, which shows which of the two trailers the document
// reports.
TEST(LoaderTest, IncrementalUpdateNewestRevisionWins)
{
    PdfBuilder builder;
    minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>");
    // Taken before the second table is written, because last_xref_offset() then moves on to the
    // new one and /Prev would point at its own section.
    const std::uint64_t first = builder.last_xref_offset();
    builder.object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
        .entry(3, PdfBuilder::XrefEntry{PdfBuilder::XrefEntry::Kind::Free, 0, 1})
        .xref_table("<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " /Info 6 0 R >>");
    auto document = load(builder.build());
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(*document->find(ObjectId{2, 0})->as_dictionary()->find("Count"), Object(0));
    EXPECT_EQ(document->find(ObjectId{3, 0}), nullptr);  // deleted in the update
    ASSERT_NE(document->find(ObjectId{4, 0}), nullptr);  // only in the first revision
    EXPECT_TRUE(document->trailer().contains("Info"));
    EXPECT_EQ(document->object_count(), 3u);
}

TEST(LoaderTest, PrevChainThatLoopsEnds)
{
    PdfBuilder builder;
    minimal_objects(builder);
    // The size before the table is written is the offset at which the table will start, so /Prev
    // names the very section that holds it. A loader that followed /Prev without remembering where
    // it had been would not return.
    const std::uint64_t self = builder.size();
    builder.xref_table("<< /Size 5 /Root 1 0 R /Prev " + std::to_string(self) + " >>");
    auto document = load(builder.build());
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->object_count(), 4u);
}

// A file whose only cross-reference data is stream 6. Objects 2 and 3 exist only as members of
// object stream 5, at index 0 and 1, so they can be read only after both streams are found and,
// with flate set, decompressed. Tests of limits and rebuilding use the same file.
std::string object_stream_file(bool flate)
{
    PdfBuilder builder;
    return builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object_stream(5, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, "(in a stream)"}},
                       object_stream_options(flate))
        .xref_stream(6, "/Root 1 0 R", xref_stream_options(flate))
        .build();
}

TEST(LoaderTest, CrossReferenceStreamAndObjectStream)
{
    for (const bool flate : {false, true}) {
        auto document = load(object_stream_file(flate));
        ASSERT_TRUE(document) << document.error().message;
        EXPECT_EQ(document->xref_form(), XrefForm::Stream);
        EXPECT_TRUE(document->has_xref_stream());
        // Such a file has no separate trailer: the dictionary of the cross-reference stream serves
        // as one, and so its /Type shows up here.
        EXPECT_TRUE(document->trailer().find("Type")->is_name("XRef"));
        EXPECT_EQ(*document->find(ObjectId{3, 0}), Object(String{"in a stream"}));
        EXPECT_TRUE(document->find(ObjectId{2, 0})->as_dictionary());
        EXPECT_TRUE(document->find(ObjectId{5, 0})->as_stream());
        EXPECT_TRUE(document->find(ObjectId{6, 0})->as_stream());
        const auto entries = document->xref_entries();
        // Searched by number, since a position in the list equals the object number only when no
        // number is missing.
        const auto third = std::find_if(entries.begin(), entries.end(), [](const XrefEntry& entry) { return entry.number == 3; });
        ASSERT_NE(third, entries.end());
        EXPECT_EQ(third->kind, XrefEntry::Kind::Compressed);
        EXPECT_EQ(third->stream, 5u);
        // The index is the member's place within its stream, counted from 0: object 3 is the
        // second member of stream 5. It is not an object number.
        EXPECT_EQ(third->index, 1u);
    }
}

// Members are read out of their object stream's decoded bytes, which are released once every
// member is loaded; the members' strings and names must not point into them. Streams listed out
// of number order, members ahead of their holders and references between members of different
// streams all load, and the document's tables come out ascending.
TEST(LoaderTest, ObjectStreamMembersOutliveTheirDecodedStreams)
{
    PdfBuilder builder;
    const std::string file =
        builder.header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
            .object_stream(20, {{7, "<< /Next 3 0 R /Text (seven \\(escaped\\)) /Name /N#41me >>"}, {3, "[1 2.5 /Three (three) <0A0B>]"}},
                           object_stream_options(true))
            .object_stream(10, {{9, "(nine)"}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {8, "8 0 R"}},
                           object_stream_options(false))
            .xref_stream(30, "/Root 1 0 R", xref_stream_options(true))
            .build();
    auto document = load(file);
    ASSERT_TRUE(document) << document.error().message;

    // The expected value of the hexadecimal string <0A0B>: two bytes, with the second field set,
    // unlike the literal string (three), which leaves that field at its default.
    const Object hex(String{"\x0A\x0B", true});
    const std::array<Object, 5> third{Object(1), Object(2.5), Object(Name{"Three"}), Object(String{"three"}), hex};
    EXPECT_EQ(*document->find(ObjectId{3, 0}), Object(Array(third)));
    const auto seventh = document->find(ObjectId{7, 0})->as_dictionary();
    ASSERT_TRUE(seventh);
    EXPECT_EQ(*seventh->find("Next"), Object(ObjectId{3, 0}));
    EXPECT_EQ(*seventh->find("Text"), Object(String{"seven (escaped)"}));
    // In a name, #41 stands for the byte 0x41, the letter A, so /N#41me reads as NAme. The
    // unescaped text differs from the bytes in the stream, as does the string with escaped
    // parentheses.
    EXPECT_EQ(*seventh->find("Name"), Object(Name{"NAme"}));
    EXPECT_EQ(*document->find(ObjectId{9, 0}), Object(String{"nine"}));
    EXPECT_EQ(*document->find(ObjectId{8, 0}), Object(ObjectId{8, 0}));
    // Object 8 is a reference to object 8. find() returns it as written, without following it;
    // resolve() follows it and must end, with null, instead of going round.
    EXPECT_TRUE(document->resolve(*document->find(ObjectId{8, 0})).is_null());
    EXPECT_TRUE(document->find(ObjectId{2, 0})->as_dictionary()->find("Type")->is_name("Pages"));

    std::vector<std::uint32_t> numbers;
    for (const IndirectObject& object : document->objects()) {
        numbers.push_back(object.id.number);
    }
    // Object streams 20 and 10 and cross-reference stream 30 are objects too, so they are listed
    // among their members. The file holds 20 ahead of 10 and member 7 ahead of 3, so the ascending
    // order comes from the loader.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 7, 8, 9, 10, 20, 30}));
    const auto entries = document->xref_entries();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const XrefEntry& left, const XrefEntry& right) { return left.number < right.number; }));
    EXPECT_EQ(entries.size(), 10u);  // the nine objects and the head of the free list
}

// A hybrid file has a classic table whose trailer names a cross-reference stream through /XRefStm.
// The table calls object 2 free while the hidden stream places it in object stream 5, so the
// loader must let the hidden entry win over the free one; taking the table alone would lose the
// page tree.
TEST(LoaderTest, HybridFileReadsTheHiddenStream)
{
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object_stream(5, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}})
        .xref_stream(6, "/Size 7", xref_stream_options(false, false));
    // Must be read before xref_table() below, which makes the table the last cross-reference
    // section.
    const std::uint64_t hidden = builder.last_xref_offset();
    // The table lists the plain objects and marks the compressed one free, as hybrid files do.
    builder.entry(1, {PdfBuilder::XrefEntry::Kind::InUse, builder.offset_of(1), 0})
        .entry(2, {PdfBuilder::XrefEntry::Kind::Free, 0, 0})
        .entry(5, {PdfBuilder::XrefEntry::Kind::InUse, builder.offset_of(5), 0})
        .xref_table("<< /Size 7 /Root 1 0 R /XRefStm " + std::to_string(hidden) + " >>",
                    xref_options(std::nullopt, false));
    auto document = load(builder.build());
    ASSERT_TRUE(document) << document.error().message;
    // The form follows the section that startxref leads to, here the table, while
    // has_xref_stream() also tells of the stream reached through it.
    EXPECT_EQ(document->xref_form(), XrefForm::Table);
    EXPECT_TRUE(document->has_xref_stream());
    ASSERT_NE(document->find(ObjectId{2, 0}), nullptr);
    EXPECT_TRUE(document->find(ObjectId{2, 0})->as_dictionary()->find("Type")->is_name("Pages"));
}

// A cap of 20 bytes is too small for the compressed streams the load has to decode. Lenient
// loading must report the limit as well: it is not damage to repair, and leaving the stream out or
// rebuilding the file would hide the reason.
TEST(LoaderTest, DecodeLimitAppliesWhileLoading)
{
    const std::string file = object_stream_file(true);
    for (const bool strict : {true, false}) {
        auto document = load(file, strict, 20);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().kind, ErrorKind::DecodeLimit) << document.error().message;
    }
}

TEST(LoaderTest, DecodeLimitAppliesToObjectStreams)
{
    PdfBuilder builder;
    const std::string file = builder.header()
                                 .object(1, 0, "<< /Type /Catalog >>")
                                 .object_stream(5, {{2, "(" + std::string(5000, 'x') + ")"}}, object_stream_options(true))
                                 .xref_stream(6, "/Root 1 0 R")
                                 .build();
    // The one member is 5,002 bytes long, 5,000 letters and two parentheses, and the stream adds a
    // short index of numbers and offsets. That is above the 4,000 allowed here and below the 6,000
    // allowed after the loop, so only the cap decides the outcome.
    for (const bool strict : {true, false}) {
        auto document = load(file, strict, 4000);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().kind, ErrorKind::DecodeLimit) << document.error().message;
    }
    EXPECT_TRUE(load(file, true, 6000));
}

// Every stream decoded while loading counts toward a total that several loads may share: what a
// load decodes, it adds, whether it succeeds or not, and a load that would take the total past
// its limit stops with DecodeLimit, having counted no more than the limit.
TEST(LoaderTest, StreamsDecodedWhileLoadingCountTowardASharedTotal)
{
    const std::string file = object_stream_file(true);
    const auto bytes = std::make_shared<const std::string>(file);
    const auto plain = load(file);
    ASSERT_TRUE(plain) << plain.error().message;
    // The expected total is worked out from the document itself, by decoding its two streams again
    // without a cap, so the test depends on no fixed size from the builder or the compressor.
    std::size_t expected = 0;
    for (const std::uint32_t number : {5u, 6u}) {  // the object stream and the cross-reference stream
        expected += plain->decode_stream(*plain->find(ObjectId{number, 0})->as_stream(), no_limit())->size();
    }

    for (const bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        LoadDecodeTotal total;
        // Both loads below share one total through this pointer, and the first leaves its count in
        // place, so the second brings it to twice the expected size.
        const LoadOptions options{.strict = strict, .decode_total = &total};
        ASSERT_TRUE(load_document(bytes, options));
        EXPECT_EQ(total.decoded, expected);
        ASSERT_TRUE(load_document(bytes, options));
        EXPECT_EQ(total.decoded, 2 * expected);
        EXPECT_FALSE(total.exhausted);

        // One byte short of what a single load needs. The last stream to be decoded cannot fit, so
        // the load must be refused although every stream is far below the cap for one stream.
        LoadDecodeTotal short_total{.limit = expected - 1};
        const auto refused = load_document(bytes, LoadOptions{.strict = strict, .decode_total = &short_total});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::DecodeLimit);
        EXPECT_TRUE(short_total.exhausted);
        // At most, not exactly: the load may stop before the total reaches its limit, for instance
        // when a stream that would pass it is not counted at all.
        EXPECT_LE(short_total.decoded, expected - 1);
    }
}

// The members of several object streams interleave in the object order, and each stream is padded
// far beyond its members: every member still loads, from streams parsed as soon as they are
// decoded (whose bytes then go), in strict and lenient loading and in a rebuilt file alike.
TEST(LoaderTest, InterleavedMembersOfPaddedObjectStreamsLoad)
{
    PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    // A hundred thousand spaces after the last member make each decoded stream far larger than
    // what is kept from it, yet compress to very little in the file.
    const std::string padding(100000, ' ');
    builder.object_stream(10, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {4, "(four)"}, {6, "[6 0 R]" + padding}},
                          object_stream_options(true));
    builder.object_stream(11, {{3, "(three)"}, {5, "<< /Five 5 >>"}, {7, "7" + padding}}, object_stream_options(true));
    std::string file = builder.xref_stream(12, "/Root 1 0 R", xref_stream_options(true)).build();
    // Shared by the strict, the lenient and the rebuilt load, so all three are held to the same
    // members, taken from both streams. Stream 10 holds the even numbers and stream 11 the odd
    // ones, so going through objects in number order switches streams at each step.
    const auto expect_members = [](const Document& document) {
        EXPECT_EQ(*document.find(ObjectId{3, 0}), Object(String{"three"}));
        EXPECT_EQ(*document.find(ObjectId{4, 0}), Object(String{"four"}));
        EXPECT_TRUE(document.find(ObjectId{5, 0})->as_dictionary()->find("Five"));
        EXPECT_EQ(*document.find(ObjectId{7, 0}), Object(7));
        EXPECT_TRUE(document.find(ObjectId{2, 0})->as_dictionary());
    };
    for (const bool strict : {true, false}) {
        const auto document = load(file, strict);
        ASSERT_TRUE(document) << document.error().message;
        expect_members(*document);
    }
    // "startxref" and its line break are 10 characters, so the replaced character is the first
    // digit of the offset. One digit takes the place of another, so nothing else in the file
    // moves.
    file.replace(file.rfind("startxref\n") + 10, 1, "9");  // rebuilt by scanning: every stream read first
    const auto rebuilt = load(file, false);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message;
    EXPECT_EQ(rebuilt->xref_form(), XrefForm::Reconstructed);
    expect_members(*rebuilt);
}

// The same file loads without trouble when startxref is right, so the error comes from that one
// digit. Strict loading stops there. Lenient loading scans for objects instead, and must also open
// the object stream it finds, since object 3 appears nowhere else in the file.
TEST(LoaderTest, ReconstructionFindsObjectsInObjectStreams)
{
    std::string file = object_stream_file(true);
    file.replace(file.rfind("startxref\n") + 10, 1, "9");  // the offset now points nowhere useful
    EXPECT_EQ(load(file, true).error().kind, ErrorKind::BrokenXref);
    auto lenient = load(file, false);
    ASSERT_TRUE(lenient) << lenient.error().message;
    EXPECT_EQ(lenient->xref_form(), XrefForm::Reconstructed);
    EXPECT_EQ(*lenient->find(ObjectId{3, 0}), Object(String{"in a stream"}));
    // A file with only a cross-reference stream has no trailer keyword to scan for, so the rebuilt
    // trailer has to get /Root from an object found by the scan.
    EXPECT_TRUE(lenient->trailer().find("Root"));
}

// Each case does one kind of damage to the same four objects. Strict loading must name the kind of
// failure, and lenient loading must bring back all four, with the stream data whole.
TEST(LoaderTest, StrictFailsAndLenientRecovers)
{
    struct Case {
        std::string name;
        std::string file;
        ErrorKind strict_error;
    };
    std::vector<Case> cases;
    {
        PdfBuilder builder;
        minimal_objects(builder);
        // Three bytes into "3 0 obj" is the space before obj, so the entry leads to text without
        // an object number. The offset can be asked for only because the objects have already been
        // written.
        builder.wrong_offset(3, builder.offset_of(3) + 3).xref_table("<< /Size 5 /Root 1 0 R >>");
        cases.push_back({"wrong offset", builder.build(), ErrorKind::InvalidIndirectObject});
    }
    {
        PdfBuilder builder;
        builder.header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
            .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .object(3, 0, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>")
            .stream(4, 0, "", content, length_written_as("5"))
            .xref_table("<< /Size 5 /Root 1 0 R >>");
        // The written length of 5 ends inside the 13 bytes of data. Lenient loading must find the
        // real end by the endstream keyword; the check of the data below would otherwise see only
        // "0 0 m".
        cases.push_back({"wrong length", builder.build(), ErrorKind::InvalidIndirectObject});
    }
    {
        PdfBuilder builder;
        // Offset 7 lies in the header line, on the last character of "%PDF-1.7", where no
        // cross-reference section can begin. The table itself is sound.
        minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>", xref_options(7));
        cases.push_back({"wrong startxref", builder.build(), ErrorKind::BrokenXref});
    }
    {
        PdfBuilder builder;
        minimal_objects(builder).raw("xref\n0 5\ngarbage\ntrailer\n<< /Size 5 /Root 1 0 R >>\n").end_of_file(builder.size());
        cases.push_back({"garbled table", builder.build(), ErrorKind::BrokenXref});
    }
    for (const Case& item : cases) {
        auto strict = load(item.file, true);
        ASSERT_FALSE(strict) << item.name;
        EXPECT_EQ(strict.error().kind, item.strict_error) << item.name << ": " << strict.error().message;
        EXPECT_FALSE(strict.error().message.empty());

        auto lenient = load(item.file, false);
        ASSERT_TRUE(lenient) << item.name << ": " << lenient.error().message;
        EXPECT_EQ(lenient->object_count(), 4u) << item.name;
        const auto stream = lenient->find(ObjectId{4, 0})->as_stream();
        ASSERT_TRUE(stream) << item.name;
        EXPECT_EQ(stream->data(), content) << item.name;
        EXPECT_EQ(*lenient->trailer().find("Root"), Object(ObjectId{1, 0})) << item.name;
        // The repairs find the document's own objects: nothing is left out.
        EXPECT_TRUE(lenient->unread_objects().empty()) << item.name;
    }
}

// Hand-written tables often give the head of the free list a generation past the largest one; a
// free entry's generation names no object, so the table is read as it stands. An object's own
// generation must fit: such a table is refused strictly and rebuilt leniently.
TEST(LoaderTest, FreeEntryGenerationsPastTheLargestAreRead)
{
    // One row for each edit of the table. A row that keeps "65535 f" or "00000 n" writes the same
    // text back, so just one of the two entries differs from a normal table.
    struct Case {
        std::string_view name;
        std::string_view written;                      // replaces "65535 f" of the free head
        std::string_view object_entry;                 // replaces "00000 n" of object 4's entry
        std::optional<std::uint16_t> free_generation;  // object 0's generation read strictly; none: refused
    };
    const std::vector<Case> cases = {
        {"largest generation", "65535 f", "00000 n", 65535},
        {"one past the largest", "65536 f", "00000 n", 65535},
        {"far past the largest", "99999999 f", "00000 n", 65535},
        {"an object's generation past the largest", "65535 f", "65536 n", std::nullopt},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.name));
        PdfBuilder builder;
        std::string file = minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>").build();
        // The table follows the objects, so no offset moves.
        const std::size_t table = builder.last_xref_offset();
        // The search begins at the table. "99999999 f" is three characters longer than what it
        // replaces, so the entries after it no longer sit at multiples of 20 bytes; the reader
        // must still find them. The startxref offset stays right, because the table's start does
        // not move.
        file.replace(file.find("65535 f", table), 7, item.written);
        // Ten digits and a space come before the generation, hence the 11. The entry is found by
        // object 4's own offset, because "00000 n" alone would match the entry of object 1 first.
        file.replace(file.find(fmt::format("{:010} 00000 n", builder.offset_of(4)), table) + 11, 7, item.object_entry);

        auto strict = load(file, true);
        // No expected generation means that the table must be refused: an object cannot be called
        // by a generation that does not fit, so the lenient load sets the table aside and rebuilds
        // it from the objects.
        if (!item.free_generation) {
            ASSERT_FALSE(strict);
            EXPECT_EQ(strict.error().kind, ErrorKind::BrokenXref) << strict.error().message;
            auto lenient = load(file, false);
            ASSERT_TRUE(lenient) << lenient.error().message;
            EXPECT_EQ(lenient->xref_form(), XrefForm::Reconstructed);
            EXPECT_EQ(lenient->object_count(), 4u);
            continue;
        }
        ASSERT_TRUE(strict) << strict.error().message;
        EXPECT_EQ(strict->xref_form(), XrefForm::Table);
        EXPECT_EQ(strict->object_count(), 4u);
        const auto head = std::ranges::find(strict->xref_entries(), 0u, &XrefEntry::number);
        ASSERT_NE(head, strict->xref_entries().end());
        EXPECT_EQ(head->kind, XrefEntry::Kind::Free);
        // The field has 16 bits. Values past the largest are held at 65535; cutting 65536 down to
        // 16 bits would give 0 instead.
        EXPECT_EQ(head->generation, *item.free_generation);
    }
}

// The array in object 2 is not closed before the dictionary ends. The damage must stay within that
// object: object 3, which comes after it, still loads, and object 2 is reported with its error
// instead of vanishing silently.
TEST(LoaderTest, LenientKeepsGoingPastDamagedObjects)
{
    PdfBuilder builder;
    const std::string file = builder.header()
                                 .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
                                 .object(2, 0, "<< /Broken [1 2 >>")
                                 .object(3, 0, "(fine)")
                                 .xref_table("<< /Size 4 /Root 1 0 R >>")
                                 .build();
    auto strict = load(file, true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, ErrorKind::InvalidIndirectObject);
    auto lenient = load(file, false);
    ASSERT_TRUE(lenient) << lenient.error().message;
    EXPECT_EQ(lenient->find(ObjectId{2, 0}), nullptr);
    EXPECT_EQ(*lenient->find(ObjectId{3, 0}), Object(String{"fine"}));
    ASSERT_EQ(lenient->unread_objects().size(), 1u);
    EXPECT_EQ(lenient->unread_objects().front().id, (ObjectId{2, 0}));
    EXPECT_EQ(lenient->unread_objects().front().error.kind, ErrorKind::InvalidIndirectObject);
}

// The first revision defines object 4 as a valid stream; the update redefines it with a token
// that is not PDF. Written with `update` the cross-reference data points at the redefinition.
PdfBuilder& stale_object_revisions(PdfBuilder& builder)
{
    minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>");
    const std::uint64_t first = builder.last_xref_offset();
    // "True" is not the PDF keyword, which is written in lower case. The length of 3 does match
    // the data, so the dictionary value is the only thing wrong with this definition.
    builder.object(4, 0, "<< /Foo True /Length 3 >>\nstream\nnew\nendstream")
        .xref_table("<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    return builder;
}

// A definition that cannot be read is the object's own: no older definition of its number takes
// its place, whether the cross-reference data points at it, points nowhere near it or is not
// there at all, or the object sits in an object stream. The object is left out and listed.
TEST(LoaderTest, LenientNeverTakesAnOlderDefinitionForOneThatDoesNotParse)
{
    struct Case {
        std::string name;
        std::string file;
        ObjectId unread;
    };
    std::vector<Case> cases;
    {
        PdfBuilder builder;
        cases.push_back({"update pointing at the redefinition", stale_object_revisions(builder).build(), {4, 0}});
    }
    {
        PdfBuilder builder;
        std::string file = stale_object_revisions(builder).build();
        // Searching from the end hits the startxref of the update, the one a reader begins with;
        // the first revision has its own further up. The scan then meets both definitions of
        // object 4 and must stay with the later one.
        file.replace(file.rfind("startxref\n") + 10, 1, "9");  // rebuilt by scanning
        cases.push_back({"rebuilt by scanning", file, {4, 0}});
    }
    {
        PdfBuilder builder;
        minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>");
        const std::uint64_t first = builder.last_xref_offset();
        // The entry is set to offset 5, inside the header line. Now nothing points at the broken
        // redefinition, yet it is still the latest one in the file, and the sound first revision
        // must not be used in its place.
        builder.object(4, 0, "<< /Foo True /Length 3 >>\nstream\nnew\nendstream")
            .wrong_offset(4, 5)
            .xref_table("<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
        cases.push_back({"update pointing nowhere", builder.build(), {4, 0}});
    }
    {
        PdfBuilder builder;
        const std::string file = builder.header()
                                     .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
                                     .object(3, 0, "(older, standing alone)")
                                     .object_stream(5, {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, "<< /Foo True >>"}})
                                     .xref_stream(6, "/Root 1 0 R")
                                     .build();
        // Object 3 stands alone as a readable string and is also a member of stream 5, the version
        // that the cross-reference data lists. That member does not parse, and the string must not
        // replace it.
        cases.push_back({"member of an object stream", file, {3, 0}});
    }
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The broken definition is enough for a strict load to fail in each case; only whether it
        // fails matters here, as the error kinds may differ.
        ASSERT_FALSE(load(item.file, true));
        auto lenient = load(item.file, false);
        ASSERT_TRUE(lenient) << lenient.error().message;
        EXPECT_EQ(lenient->find(item.unread), nullptr);
        ASSERT_EQ(lenient->unread_objects().size(), 1u);
        EXPECT_EQ(lenient->unread_objects().front().id, item.unread);
        EXPECT_FALSE(lenient->unread_objects().front().error.message.empty());
        // One unreadable object must not cost the rest of the document, here the catalog.
        EXPECT_NE(lenient->find(ObjectId{1, 0}), nullptr);
    }
}

// A trailer is there, but neither a table nor a startxref line, so strict loading has nowhere to
// begin. The scan recovers all four objects and takes the trailer as written.
TEST(LoaderTest, ReconstructionWithoutAnyCrossReference)
{
    PdfBuilder builder;
    minimal_objects(builder).raw("trailer\n<< /Size 5 /Root 1 0 R >>\n%%EOF\n");
    auto strict = load(builder.build(), true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, ErrorKind::BrokenXref);
    auto lenient = load(builder.build(), false);
    ASSERT_TRUE(lenient) << lenient.error().message;
    EXPECT_EQ(lenient->xref_form(), XrefForm::Reconstructed);
    EXPECT_EQ(lenient->object_count(), 4u);

    // There is a header but no object to find, so rebuilding has nothing to work with and the
    // lenient load fails too, with the same error kind as a strict one.
    auto nothing = load("%PDF-1.4\njust text\n", false);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().kind, ErrorKind::BrokenXref);
}

// The 23 bytes in front move every object, while the offsets in the file still count from "%PDF-".
// The load is strict, so it must add the header's position to each offset and not fall back on
// scanning. What data_offset() gives back counts from the very first byte, junk included.
TEST(LoaderTest, OffsetsCountFromTheHeader)
{
    const std::string junk = "junk before the header\n";
    const std::string file = junk + minimal_file();
    auto document = load(file);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->header_offset(), junk.size());
    const auto stream = document->find(ObjectId{4, 0})->as_stream();
    EXPECT_EQ(file.substr(stream->data_offset(), content.size()), content);
}

TEST(LoaderTest, VersionAsWritten)
{
    PdfBuilder builder;
    const std::string file = builder.header("%PDF-2.0")
                                 .object(1, 0, "<< /Type /Catalog >>")
                                 .xref_table("<< /Size 2 /Root 1 0 R >>")
                                 .build();
    EXPECT_EQ(load(file)->version(), "2.0");
    // Cuts off exactly the 8 characters of "%PDF-2.0". Without a header the load fails before any
    // cross-reference data matters, hence a syntax error and not BrokenXref.
    auto headless = load(file.substr(8));
    ASSERT_FALSE(headless);
    EXPECT_EQ(headless.error().kind, ErrorKind::Syntax);
}

TEST(LoaderTest, CyclesWhileLoading)
{
    // A stream whose /Length is itself, and an object stream said to contain itself.
    PdfBuilder builder;
    // To know the length of stream 4 the loader must read object 4, and to read object 5 it must
    // first have object 5. Both loops have to be noticed. Strict loading reports them as a bad
    // object; lenient loading finds the end of stream 4 by its keyword and leaves object 5 out,
    // since no bytes define it.
    builder.header()
        .object(1, 0, "<< /Type /Catalog >>")
        .stream(4, 0, "", content, length_written_as("4 0 R"))
        .entry(5, {PdfBuilder::XrefEntry::Kind::Compressed, 5, 0})
        .xref_stream(6, "/Root 1 0 R");
    const std::string file = builder.build();
    auto strict = load(file, true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().kind, ErrorKind::InvalidIndirectObject);
    auto lenient = load(file, false);
    ASSERT_TRUE(lenient) << lenient.error().message;
    EXPECT_EQ(lenient->find(ObjectId{4, 0})->as_stream()->data(), content);
    EXPECT_EQ(lenient->find(ObjectId{5, 0}), nullptr);
}

// Object 7, which holds the length, comes after the stream in the file and has a higher number.
// The loader must therefore look it up through the table while it is still reading object 4,
// whichever of the two it would load first.
TEST(LoaderTest, IndirectLength)
{
    PdfBuilder builder;
    const std::string file = builder.header()
                                 .object(1, 0, "<< /Type /Catalog >>")
                                 .stream(4, 0, "", content, length_written_as("7 0 R"))
                                 .object(7, 0, std::to_string(content.size()))
                                 .xref_table("<< /Size 8 /Root 1 0 R >>")
                                 .build();
    auto document = load(file);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->find(ObjectId{4, 0})->as_stream()->data(), content);
}

// A hundred thousand open brackets and none closed. A parser that called itself once for each
// bracket could run out of stack; the nesting must end in an ordinary error, and in a lenient load
// cost only this object.
TEST(LoaderTest, DeepNestingInAnObject)
{
    PdfBuilder builder;
    const std::string file = builder.header()
                                 .object(1, 0, "<< /Type /Catalog >>")
                                 .object(2, 0, std::string(100'000, '['))
                                 .xref_table("<< /Size 3 /Root 1 0 R >>")
                                 .build();
    EXPECT_EQ(load(file, true).error().kind, ErrorKind::InvalidIndirectObject);
    auto lenient = load(file, false);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->find(ObjectId{2, 0}), nullptr);
}

// The load is given no key, so it must not try to read members out of object streams, whose bytes
// may be encrypted: object 2 is absent although it is listed. Object 7, the encryption dictionary,
// is an object of its own and has to stay readable, since it tells how to decrypt the rest.
TEST(LoaderTest, EncryptedDocumentKeepsEncryptAndSkipsObjectStreams)
{
    PdfBuilder builder;
    const std::string file = builder.header()
                                 .object(1, 0, "<< /Type /Catalog >>")
                                 .object(7, 0, "<< /Filter /Standard /V 2 /R 3 /P -4 >>")
                                 .object_stream(5, {{2, "<< /A 1 >>"}})
                                 .xref_stream(6, "/Root 1 0 R /Encrypt 7 0 R")
                                 .build();
    auto document = load(file);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_TRUE(document->is_encrypted());
    EXPECT_EQ(*document->trailer().find("Encrypt"), Object(ObjectId{7, 0}));
    EXPECT_EQ(document->find(ObjectId{2, 0}), nullptr);
    EXPECT_NE(document->find(ObjectId{7, 0}), nullptr);
}

TEST(LoaderTest, OverlappingObjectsCannotTakeQuadraticTime)
{
    // Every object's string holds all later objects, and the table lists each of them.
    constexpr std::uint32_t count = 100'000;
    PdfBuilder builder;
    builder.header();
    // The entry is added before the text, while the builder's size is still the place where this
    // object's header will start. Object 1 opens a string that contains "2 0 obj (", which opens
    // another, and so on.
    for (std::uint32_t number = 1; number <= count; ++number) {
        builder.entry(number, {PdfBuilder::XrefEntry::Kind::InUse, builder.size(), 0});
        builder.raw(fmt::format("{} 0 obj (", number));
    }
    // One closing parenthesis for each opening one, so every nested string is complete and each
    // listed object would parse. The file is about 1.4 million bytes and an object spans half of
    // it on average, so reading all 100,000 would go over some 70 billion bytes.
    builder.raw(std::string(count, ')')).raw("\nendobj\n").xref_table("<< /Size 100001 /Root 1 0 R >>");
    for (const bool strict : {true, false}) {
        auto document = load(builder.build(), strict);
        ASSERT_FALSE(document);
        // Lenient loading must give up as well. Rebuilding or skipping objects after the limit
        // would only add work to a load that has already done too much.
        EXPECT_EQ(document.error().kind, ErrorKind::LimitExceeded) << document.error().message;
    }
    // Without startxref the scan reads the outermost object once and skips what it holds.
    auto scanned = load(builder.build().substr(0, builder.build().rfind("startxref")), false);
    ASSERT_TRUE(scanned) << scanned.error().message;
    EXPECT_EQ(scanned->object_count(), 1u);
}

TEST(LoaderTest, DecodeStreamMapsFiltersToTheirParameters)
{
    const std::string text = "decoded text of the stream";
    std::string hex_of_flate;
    // Compressed first and then written as hexadecimal, so the filter list must name the
    // hexadecimal filter first: decoding undoes the outermost layer first.
    for (const unsigned char byte : test::flate_compress(text)) {
        hex_of_flate += fmt::format("{:02X}", byte);
    }
    struct Case {
        std::string entries;
        std::string data;
        std::size_t cap;
        std::optional<ErrorKind> error;
    };
    // Parameters match filters by position, so null belongs to the hexadecimal filter and the
    // dictionary to Flate; predictor 1 means no prediction. Short filter names, references to
    // objects 8 and 9, and a parameter array beside a single filter are accepted too. The text is
    // 26 bytes: a cap of 26 passes and 25 fails, also when there is no filter. Unknown filters and
    // filters that are not names are decode failures.
    const Case cases[] = {
        {"/Filter [/AHx /Fl] /DecodeParms [null << /Predictor 1 >>]", hex_of_flate + ">", 1000, std::nullopt},
        {"/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms 9 0 R", hex_of_flate + ">", 1000, std::nullopt},
        {"/Filter /FlateDecode /DecodeParms [<< /Predictor 1 >>]", test::flate_compress(text), 1000, std::nullopt},
        {"/Filter 8 0 R", test::flate_compress(text), 1000, std::nullopt},
        {"/Filter /FlateDecode", test::flate_compress(text), text.size(), std::nullopt},
        {"/Filter /FlateDecode", test::flate_compress(text), text.size() - 1, ErrorKind::DecodeLimit},
        {"", text, text.size() - 1, ErrorKind::DecodeLimit},
        {"/Filter /NoSuchDecode", text, 1000, ErrorKind::DecodeFailure},
        {"/Filter 5", text, 1000, ErrorKind::DecodeFailure},
        {"/Filter [/FlateDecode 5]", text, 1000, ErrorKind::DecodeFailure},
    };
    for (const Case& item : cases) {
        PdfBuilder builder;
        const std::string file = builder.header()
                                     .object(1, 0, "<< /Type /Catalog >>")
                                     .stream(4, 0, item.entries, item.data)
                                     .object(8, 0, "/FlateDecode")
                                     .object(9, 0, "[null null]")
                                     .xref_table("<< /Size 10 /Root 1 0 R >>")
                                     .build();
        auto document = load(file);
        // Even the cases with an unusable filter load strictly. A stream's filter is looked at
        // when the stream is decoded, not when its object is read.
        ASSERT_TRUE(document) << document.error().message;
        auto decoded = document->decode_stream(*document->find(ObjectId{4, 0})->as_stream(), item.cap);
        if (item.error) {
            ASSERT_FALSE(decoded) << item.entries;
            EXPECT_EQ(decoded.error().kind, *item.error) << item.entries;
        } else {
            ASSERT_TRUE(decoded) << item.entries << ": " << decoded.error().message;
            EXPECT_EQ(*decoded, text) << item.entries;
        }
    }
}

// Encrypted or compressed data may end in a regular byte right before the keyword.
TEST(LoaderTest, StreamDataMayRunIntoEndstream)
{
    // With nothing written before the keyword the file reads "data ends in xendstream". Only the
    // length of 14 shows where the data stops; a reader that insisted on a line break would refuse
    // the file, and one that looked for a separate keyword would miss it.
    PdfBuilder::StreamOptions glued;
    glued.eol_before_endstream = "";
    PdfBuilder builder;
    const std::string file = builder.header()
                                 .object(1, 0, "<< /Type /Catalog >>")
                                 .stream(2, 0, "", "data ends in x", glued)
                                 .xref_table("<< /Size 3 /Root 1 0 R >>")
                                 .build();
    auto document = load(file, true);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->find(ObjectId{2, 0})->as_stream()->data(), "data ends in x");
}

}  // namespace
}  // namespace tessik::pdf

namespace tessik::pdf {
namespace {

// The first revision of the minimal document, then an update whose table lists object 4 again:
// at `redefinition` written after it, or at `offset` when no redefinition is written.
std::string minimal_update(std::string_view redefinition, std::uint64_t offset = 0)
{
    PdfBuilder builder;
    minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>");
    const std::uint64_t first = builder.last_xref_offset();
    // An empty redefinition keeps the caller's offset, which may lead nowhere. Otherwise the
    // offset is taken just before the text is added, so the entry points at its first byte,
    // however malformed that text is.
    if (!redefinition.empty()) {
        offset = builder.size();
        builder.raw(redefinition);
    }
    // The entry is given by hand because the redefinition was written as raw text. It always lists
    // object 4 with generation 0, so a header that says otherwise disagrees with the table.
    builder.entry(4, PdfBuilder::XrefEntry{PdfBuilder::XrefEntry::Kind::InUse, offset, 0})
        .xref_table("<< /Size 5 /Root 1 0 R /Prev " + std::to_string(first) + " >>");
    return builder.build();
}

// The account of a lenient load: each listed object is read where its entry points with the
// number and generation listed, or placed by a repair where the table is wrong there (and then
// named as placed), or left out and named as unread. A definition the entry points at, however
// broken, is the object's own; an older revision's copy or one of another generation never
// stands in.
TEST(LoaderTest, TheLoadAccountsForEveryListedObject)
{
    // Both lists are compared whole and in order, so an object missing from them fails a case just
    // as one too many does.
    struct Case {
        std::string name;
        std::string file;
        std::vector<ObjectId> placed;
        std::vector<ObjectId> unread;
    };
    std::vector<Case> cases;
    {
        PdfBuilder builder;
        minimal_objects(builder).wrong_offset(3, builder.offset_of(3) + 3).xref_table("<< /Size 5 /Root 1 0 R >>");
        // Only the entry of object 3 was wrong, so only object 3 is named as placed; the others
        // were read where the table said.
        cases.push_back({"shifted offset", builder.build(), {{3, 0}}, {}});
    }
    {
        PdfBuilder builder;
        minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>", xref_options(7));
        // When the table is rebuilt, no object is read through an entry of the file, so all four
        // count as placed.
        cases.push_back({"rebuilt table", builder.build(), {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {}});
    }
    {
        PdfBuilder builder;
        minimal_objects(builder).xref_table("<< /Size 5 /Root 1 0 R >>");
        std::string file = builder.build();
        // Both texts are 18 characters, so the table keeps its layout. Object 0 now claims to be
        // in use at offset 0 but can never be an object, so it is neither loaded nor reported as
        // placed or unread.
        file.replace(file.find("0000000000 65535 f"), 18, "0000000000 00000 n");
        cases.push_back({"object 0 listed in use", file, {}, {}});
    }
    const std::string stream = "<< /Length 3 >>\nstream\nnew\nendstream\nendobj\n";
    // Here "objx" runs straight into the dictionary, so the keyword is not obj. The entry does
    // point at this text, which makes it object 4's own definition, and the readable stream of the
    // first revision must not be used.
    cases.push_back({"update header objx", minimal_update("4 0 objx" + stream), {}, {{4, 0}}});
    cases.push_back({"update header without generation", minimal_update("4 obj\n" + stream), {}, {{4, 0}}});
    cases.push_back({"update header of another generation", minimal_update("4 1 obj\n" + stream), {}, {{4, 0}}});
    // Offset 999999 lies beyond the end of this small file. The only copy of object 4 belongs to
    // the older revision, so it is reported as unread; a shifted offset differs in that the object
    // it meant can still be found.
    cases.push_back({"update entry past the end", minimal_update("", 999999), {}, {{4, 0}}});
    {
        std::string file = minimal_file();
        // The table still lists generation 0 while the header now says 1. The loader takes it
        // neither as 4 0, which the header denies, nor as 4 1, which no entry lists.
        file.replace(file.find("4 0 obj"), 7, "4 1 obj");
        cases.push_back({"header of another generation", file, {}, {{4, 0}}});
    }
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        auto lenient = load(item.file, false);
        ASSERT_TRUE(lenient) << lenient.error().message;
        EXPECT_EQ(std::vector(lenient->placed_objects().begin(), lenient->placed_objects().end()), item.placed);
        std::vector<ObjectId> unread;
        for (const UnreadObject& object : lenient->unread_objects()) {
            unread.push_back(object.id);
        }
        EXPECT_EQ(unread, item.unread);
        for (const ObjectId id : item.unread) {
            EXPECT_EQ(lenient->find(id), nullptr);
        }
        // Every object loaded is the one its entry lists.
        for (const IndirectObject& object : lenient->objects()) {
            // Compares what was loaded with the entries the document reports, so a copy of another
            // generation would be caught even if find() were never asked for it.
            const auto entry = std::ranges::find(lenient->xref_entries(), object.id.number, &XrefEntry::number);
            ASSERT_NE(entry, lenient->xref_entries().end());
            EXPECT_EQ(entry->generation, object.id.generation);
        }
        EXPECT_EQ(lenient->find(ObjectId{0, 0}), nullptr);
    }
}

// A load told which entries a repair of the bytes pointed at the objects it found names the
// objects read through them, and only those.
TEST(LoaderTest, ObjectsReadThroughRepairedEntriesAreNamedPlaced)
{
    const std::string file = minimal_file();
    // Matches what the table of this sound file says about object 3, so the object is read through
    // the entry the repair claims to have set.
    const XrefEntry repaired{.number = 3, .generation = 0, .kind = XrefEntry::Kind::InUse, .offset = file.find("3 0 obj")};
    // Object 4 is really read at its own offset, not at 1, so this entry played no part in the
    // load and the object must not be named as placed.
    const XrefEntry elsewhere{.number = 4, .generation = 0, .kind = XrefEntry::Kind::InUse, .offset = 1};
    const std::array entries{repaired, elsewhere};
    LoadOptions options;
    options.placed_by_repair = entries;
    auto document = load_document(std::make_shared<const std::string>(file), options);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(std::vector(document->placed_objects().begin(), document->placed_objects().end()),
              (std::vector<ObjectId>{{3, 0}}));
}

}  // namespace
}  // namespace tessik::pdf

namespace tessik::pdf {
namespace {

// A load charges its work to the meter it is given, whatever form the cross-reference data takes:
// the same each time, adding up over loads that share the meter (a retry, a file loaded again);
// a meter that cannot pay for the whole load stops it with LimitExceeded and is then exhausted.
TEST(LoaderTest, TheLoadChargesItsWorkToTheMeter)
{
    // Objects and a trailer without any cross-reference data, which forces the scan. It is
    // therefore the one case loaded leniently; the other two must load strictly.
    PdfBuilder damaged;
    minimal_objects(damaged).raw("trailer\n<< /Size 5 /Root 1 0 R >>\n%%EOF\n");
    const struct {
        const char* name;
        std::string bytes;
        bool strict;
    } cases[] = {
        {"classic table", minimal_file(), true},
        {"object streams", object_stream_file(true), true},
        {"rebuilt by scanning", damaged.build(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = std::make_shared<const std::string>(c.bytes);
        // A budget of 2^40 units is never reached here, so the meter only measures what one load
        // costs.
        ReadMeter meter(std::uint64_t{1} << 40);
        ASSERT_TRUE(load_document(bytes, LoadOptions{.strict = c.strict, .meter = &meter}));
        const std::uint64_t once = meter.charged();
        EXPECT_GT(once, 0U);
        ASSERT_TRUE(load_document(bytes, LoadOptions{.strict = c.strict, .meter = &meter}));
        // Exactly double: a load must cost the same each time, and the meter must not start over
        // between loads. The exact budgets below rest on that.
        EXPECT_EQ(meter.charged(), 2 * once);

        // The boundary from both sides: a budget of exactly the measured cost is enough, and one
        // unit less is refused. Charging the last unit must not itself count as running out.
        ReadMeter enough(once);
        EXPECT_TRUE(load_document(bytes, LoadOptions{.strict = c.strict, .meter = &enough}));
        ReadMeter short_of_it(once - 1);
        // For the scanned file this load is lenient, so running out of budget must not be treated
        // as damage and answered with yet another repair.
        const auto refused = load_document(bytes, LoadOptions{.strict = c.strict, .meter = &short_of_it});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::LimitExceeded) << refused.error().message;
        EXPECT_TRUE(short_of_it.exhausted());
    }
}

// Cross-reference sections that each name one hidden stream read it again, and every entry read
// is charged, kept or not: a chain of them costs what it reads.
TEST(LoaderTest, EveryCrossReferenceEntryReadIsCharged)
{
    const auto chain = [](std::size_t sections) {
        return std::make_shared<const std::string>(test::sections_rereading_one_stream(sections, 1000));
    };
    // Measures the cost of one load with a fresh meter. It uses EXPECT because the ASSERT macros
    // return without a value, which a lambda that returns the charge cannot do.
    const auto charged = [](const std::shared_ptr<const std::string>& bytes) {
        ReadMeter meter(std::uint64_t{1} << 40);
        EXPECT_TRUE(load_document(bytes, LoadOptions{.meter = &meter}));
        return meter.charged();
    };
    const std::uint64_t one = charged(chain(1));
    const std::uint64_t hundred = charged(chain(100));
    EXPECT_GE(one, 1000 * fixed_ceilings::work_units_per_object_read);
    // A hundred sections read the 1,000 entries 99 times more than one section does, so the
    // difference must pay for at least 99,000 entries. Taking the difference removes the cost of
    // everything else that both files share.
    EXPECT_GE(hundred - one, 99 * 1000 * fixed_ceilings::work_units_per_object_read);
}

}  // namespace
}  // namespace tessik::pdf
