/*
 * Checks how an input PDF becomes a document ready for validation: which load attempts are made,
 * what they cost, which limits stop them, and what the prepared result holds. PdfBuilder writes
 * small files, sound or damaged on purpose. The load tests take a raw scan, open a ledger and call
 * load_document with a loader of their own, so that they can script failures and record each
 * attempt. The preparation tests go through PdfDocument::prepare_for_validation with the real
 * reader, and look at the pages, the summary and the bytes the document holds.
 */
#include <tessik/intake/validation_preparation.hpp>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pdf_builder.hpp"

namespace tessik::model {
namespace {

using namespace std::string_view_literals;
using test::PdfBuilder;

// Three objects and one page: the counts in the tests below (three objects, three offsets, one
// page) and the object limit of 2 that must fail all rest on this. The junk is written ahead of
// the header, so any non-empty value gives a file that needs repair.
std::string sound_document(std::string_view junk = "")
{
    return PdfBuilder()
        .raw(junk)
        .header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R >>")
        .xref_table("<< /Size 4 /Root 1 0 R >>")
        .build();
}

// A sound file with a stray character in a hexadecimal string: repair changes it, but no
// bytes precede the header.
std::string document_with_bad_hex()
{
    return PdfBuilder()
        .header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /X <4G> >>")
        .object(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>")
        .xref_table("<< /Size 3 /Root 1 0 R >>")
        .build();
}

// The binary comment after the header lost a byte after the file was written: every offset the
// file gives, startxref's included, is one byte past what it names.
std::string document_with_offsets_one_byte_off()
{
    std::string bytes = sound_document();
    // find gives the end of the header line, so +1 is the first character of the comment line and
    // +2 the one after it. Erasing the latter keeps the line a comment while everything behind it
    // moves down by one.
    bytes.erase(bytes.find('\n') + 2, 1);
    return bytes;
}

// The head of the free list written with a generation one past the largest.
std::string document_with_free_head_generation_65536()
{
    std::string bytes = sound_document();
    // The search runs from the end, so it meets the table's entry before anything earlier in the
    // file. Seven characters replace seven, which keeps the length of the entry and the position
    // of all that follows.
    bytes.replace(bytes.rfind("65535 f"), 7, "65536 f");
    return bytes;
}

// One call of the reader, as the order test sees it: on which bytes, and in which mode. The
// defaulted comparison lets whole lists of attempts be compared, so a surplus attempt fails a test
// just as a wrong one does.
struct Attempt {
    bool repaired_copy;
    bool strict;
    bool operator==(const Attempt&) const = default;
};

// A loader that records every attempt and answers from a script: the n-th attempt fails with the
// n-th error, or loads a sound document when the script holds nothing (or runs out).
struct ScriptedLoader {
    // Must be the same buffer that is handed to load_document, since an attempt is recognised as
    // reading the input by its address.
    std::shared_ptr<const std::string> input;
    std::vector<std::optional<pdf::Error>> script;
    std::vector<Attempt> attempts;

    // The returned function keeps a pointer to this object, which must therefore stay alive and in
    // place until the load is over. Its attempts add up over all functions taken from it.
    DocumentLoader loader()
    {
        return [this](pdf::InputBytes bytes, const pdf::LoadOptions& options)
                   -> std::expected<pdf::Document, pdf::Error> {
            // Read before the attempt is recorded, so that the first attempt answers with script
            // entry 0.
            const std::size_t index = attempts.size();
            // Equal contents would not tell the input from a copy of it, but the start address
            // does: whatever lies elsewhere counts as the repaired copy.
            attempts.push_back(Attempt{bytes.view().data() != input->data(), options.strict});
            if (index < script.size() && script[index]) {
                return std::unexpected(*script[index]);
            }
            // The bytes passed in are not parsed at all. A successful attempt yields the same
            // sound document whatever the case's input was, so the script alone decides which
            // attempts fail.
            return pdf::load_document(std::make_shared<const std::string>(sound_document()), options);
        };
    }
};

// In the strict reading of the input, invalid_object and unusable_xref call for a lenient attempt,
// while syntax_error ends the load. other_error is scripted just for the copy and for lenient
// attempts, whose errors must not be reported. It shares its kind with unusable_xref and differs
// in the message.
const pdf::Error invalid_object{pdf::ErrorKind::InvalidIndirectObject, "no object at offset"};
const pdf::Error syntax_error{pdf::ErrorKind::Syntax, "strict input"};
const pdf::Error other_error{pdf::ErrorKind::BrokenXref, "some other attempt"};
const pdf::Error unusable_xref{pdf::ErrorKind::BrokenXref, "no cross-reference data at offset"};

TEST(LoadDocumentTest, OrderOfAttempts)
{
    constexpr Attempt input_strict{false, true};
    constexpr Attempt input_lenient{false, false};
    constexpr Attempt copy_strict{true, true};
    constexpr Attempt copy_lenient{true, false};
    struct Case {
        std::string_view label;
        std::string bytes;
        std::vector<std::optional<pdf::Error>> script;
        std::vector<Attempt> attempts;
        std::optional<pdf::Error> reported;  // nothing when a load succeeds
    };
    // Sound input is read strictly, then leniently if the error allows. With junk in front, the
    // strict copy comes first, then the lenient input, and the strict input last. For other
    // repairs the order is strict copy, strict input, lenient input, lenient copy. When all fail,
    // the error of the strict input is reported: in the last case the script's second entry,
    // invalid_object, although two attempts failed after it.
    const std::vector<Case> cases = {
        {"sound file loads once", sound_document(), {}, {input_strict}, std::nullopt},
        {"sound file retried leniently after a missing object", sound_document(), {invalid_object},
         {input_strict, input_lenient}, std::nullopt},
        {"sound file, both attempts fail", sound_document(), {invalid_object, other_error},
         {input_strict, input_lenient}, invalid_object},
        {"sound file, other strict error", sound_document(), {syntax_error}, {input_strict}, syntax_error},
        {"unusable cross-reference data: rebuilt leniently", sound_document(), {unusable_xref},
         {input_strict, input_lenient}, std::nullopt},
        {"unusable cross-reference data, nothing recovered", sound_document(), {unusable_xref, other_error},
         {input_strict, input_lenient}, unusable_xref},
        {"junk: copy first", sound_document("junk"), {}, {copy_strict}, std::nullopt},
        {"junk: then the input leniently", sound_document("junk"), {other_error}, {copy_strict, input_lenient},
         std::nullopt},
        {"junk: the strict input's error is reported", sound_document("junk"),
         {other_error, other_error, syntax_error}, {copy_strict, input_lenient, input_strict}, syntax_error},
        {"repaired: input strictly after the copy", document_with_bad_hex(), {other_error},
         {copy_strict, input_strict}, std::nullopt},
        {"repaired: other strict error ends at once", document_with_bad_hex(), {other_error, syntax_error},
         {copy_strict, input_strict}, syntax_error},
        {"repaired: lenient input, then lenient copy", document_with_bad_hex(),
         {other_error, invalid_object, other_error}, {copy_strict, input_strict, input_lenient, copy_lenient},
         std::nullopt},
        {"repaired: unusable cross-reference data, lenient input", document_with_bad_hex(),
         {other_error, unusable_xref}, {copy_strict, input_strict, input_lenient}, std::nullopt},
        {"repaired: everything fails", document_with_bad_hex(),
         {other_error, invalid_object, other_error, other_error},
         {copy_strict, input_strict, input_lenient, copy_lenient}, invalid_object},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        // A new loader for each case, so that the script starts at its first entry and the list of
        // attempts is empty.
        ScriptedLoader loader{std::make_shared<const std::string>(item.bytes), item.script, {}};
        const auto raw_scan = syntax::scan_raw_index(*loader.input, limits::SafetyLimits::defaults());
        ASSERT_TRUE(raw_scan);
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const auto result = load_document(loader.input, work, *raw_scan, loader.loader());
        // Checked before the result, and without stopping, so that a wrong order is shown even
        // when the outcome is wrong too.
        EXPECT_EQ(loader.attempts, item.attempts);
        if (item.reported) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), PdfError::parse(*item.reported));
        } else {
            EXPECT_TRUE(result);
        }
    }
}

// Every attempt decodes the object streams afresh, and each is charged, whether it loads or not:
// two attempts charge twice what one does. The attempts share the room the ledger has left, so
// that when it cannot take the second attempt, the load ends with the total's limit.
TEST(LoadDocumentTest, EveryAttemptIsCharged)
{
    // The page tree and the page go into a compressed object stream, so that no load can succeed
    // without decoding something to charge.
    PdfBuilder::ObjectStreamOptions packed;
    packed.flate = true;
    const auto file = std::make_shared<const std::string>(
        PdfBuilder()
            .header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
            .object_stream(4, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, "<< /Type /Page /Parent 2 0 R >>"}},
                           packed)
            .xref_stream(5, "/Root 1 0 R")
            .build());
    // The yardstick: a single strict load outside the ledger, with no limit in its way, tells how
    // many bytes one attempt decodes.
    pdf::LoadDecodeTotal one_load;
    ASSERT_TRUE(pdf::load_document(file, pdf::LoadOptions{.strict = true,
                                                         .max_decoded_size = std::numeric_limits<std::size_t>::max(),
                                                         .decode_total = &one_load}));
    // With a count of zero the doubled figure below would match without any charge, and the limit
    // computed as twice the count less one would wrap around.
    ASSERT_GT(one_load.decoded, 0u);
    // The strict attempt decodes everything and is then refused; the lenient one loads.
    const auto loader = [&](pdf::InputBytes, const pdf::LoadOptions& options) -> std::expected<pdf::Document, pdf::Error> {
        auto loaded = pdf::load_document(file, options);
        if (options.strict) {
            return std::unexpected(pdf::Error{pdf::ErrorKind::InvalidIndirectObject, "refused after loading"});
        }
        return loaded;
    };
    const auto raw_scan = syntax::scan_raw_index(*file, limits::SafetyLimits::defaults());
    ASSERT_TRUE(raw_scan);

    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    ASSERT_TRUE(load_document(file, work, *raw_scan, loader));
    EXPECT_EQ(work.counts().decoded_other_bytes, 2 * one_load.decoded);

    auto room_for_one = limits::SafetyLimits::defaults();
    // One byte short of two loads. If one load decodes 100 bytes, the limit is 199: the first
    // attempt leaves 99, and the second needs 100.
    room_for_one.max_total_decoded_content_size = 2 * one_load.decoded - 1;
    work_ledger::WorkLedger tight(room_for_one);
    const auto refused = load_document(file, tight, *raw_scan, loader);
    ASSERT_FALSE(refused);
    // The error names the limit of the whole ledger, not the smaller room that was left for the
    // second attempt.
    EXPECT_EQ(refused.error(), PdfError(error::TotalDecodedStreamLimit{2 * one_load.decoded - 1}));
    // Even after the refusal, the ledger must not show more decoded bytes than its limit.
    EXPECT_LE(tight.decoded_bytes(), 2 * one_load.decoded - 1);
}

TEST(LoadDocumentTest, LimitsCheckedBeforeTheReaderRuns)
{
    const auto bytes = std::make_shared<const std::string>(sound_document());
    auto limits = limits::SafetyLimits::defaults();
    // Scanned under the default limits, so that the refusals below come from load_document and not
    // from the scan.
    const auto raw_scan = syntax::scan_raw_index(*bytes, limits);
    ASSERT_TRUE(raw_scan);
    ScriptedLoader loader{bytes, {}, {}};

    // One less than the three objects of the sound document.
    limits.max_object_count = 2;
    work_ledger::WorkLedger few_objects(limits);
    const auto too_many = load_document(bytes, few_objects, *raw_scan, loader.loader());
    ASSERT_FALSE(too_many);
    EXPECT_TRUE(too_many.error().is<error::TooManyObjects>());

    // Back to the defaults first: otherwise the object limit would still be exceeded and could
    // hide the size check.
    limits = limits::SafetyLimits::defaults();
    limits.max_input_size = bytes->size() - 1;
    work_ledger::WorkLedger small_input(limits);
    const auto too_large = load_document(bytes, small_input, *raw_scan, loader.loader());
    ASSERT_FALSE(too_large);
    // The error carries the actual size first and the limit second.
    EXPECT_EQ(too_large.error(), PdfError(error::InputTooLarge{bytes->size(), bytes->size() - 1}));
    // Both calls used this loader, so an empty list shows that neither refusal came after a
    // reading.
    EXPECT_TRUE(loader.attempts.empty());
}

// Prepares the bytes with a ledger opened for this call alone, so that one case's charges do not
// eat into the limits of the next. The bytes move into shared ownership, which lets the result
// outlive the caller's string.
PdfResult<ValidationPreparation> prepare(std::string bytes,
                                         const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    work_ledger::WorkLedger work(limits);
    auto preparation = PdfDocument::prepare_for_validation(std::make_shared<const std::string>(std::move(bytes)), work);
    // The document goes on charging this ledger's meter, which it shares: reading it past the
    // ledger is safe.
    return preparation;
}

TEST(PrepareTest, SoundDocument)
{
    const auto prepared = prepare(sound_document());
    ASSERT_TRUE(prepared) << prepared.error().message();
    // The page list is optional and must be present before it is read. It is absent for a document
    // whose encryption cannot be undone.
    ASSERT_TRUE(prepared->pages);
    EXPECT_EQ(prepared->pages->size(), 1u);
    EXPECT_EQ(prepared->normalized.page_count, 1u);
    EXPECT_EQ(prepared->normalized.object_count, 3u);
    EXPECT_EQ(prepared->raw_scan.object_offsets.size(), 3u);
}

TEST(PrepareTest, LentBytesAreReadInPlace)
{
    // A caller's bytes (a Python bytes object) are never copied: the document reads them where
    // they are. Only a repair makes a copy of its own.
    const std::string bytes = sound_document();
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto prepared = PdfDocument::prepare_for_validation(pdf::InputBytes::lent(bytes), work);
    ASSERT_TRUE(prepared) << prepared.error().message();
    // Compares addresses, not contents: a copy with the same text would fail here. The lent string
    // is declared before the result and so outlives it.
    EXPECT_EQ(prepared->document.bytes().data(), bytes.data());
    EXPECT_EQ(prepared->document.bytes().size(), bytes.size());

    const std::string damaged = sound_document("GARBAGE\r\n");
    const auto repaired = PdfDocument::prepare_for_validation(pdf::InputBytes::lent(damaged), work);
    ASSERT_TRUE(repaired) << repaired.error().message();
    // The junk before the header forces a repair, so the document must not be reading the lent
    // buffer.
    EXPECT_NE(repaired->document.bytes().data(), damaged.data());
}

// Each file carries one kind of damage, and each must still give its single page and its catalog.
TEST(PrepareTest, DamagedFilesLoadFromTheRepairedCopy)
{
    struct Case {
        std::string_view label;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"junk before the header", sound_document("GARBAGE\r\n")},
        {"letter version", [] {
             std::string bytes = sound_document();
             // Eight characters replace eight, so nothing behind the header moves and the version
             // is the only damage. The check for "%PDF-1." further down shows that the document
             // holds a header with a digit again.
             bytes.replace(0, 8, "%PDF-A.4");
             return bytes;
         }()},
        {"offset that misses its object", PdfBuilder()
                                              .header()
                                              .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
                                              .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                                              .object(3, 0, "<< /Type /Page /Parent 2 0 R >>")
                                              .wrong_offset(2, 3)
                                              .xref_table("<< /Size 4 /Root 1 0 R >>")
                                              .build()},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        auto prepared = prepare(item.bytes);
        ASSERT_TRUE(prepared) << prepared.error().message();
        EXPECT_EQ(prepared->normalized.page_count, 1u);
        EXPECT_TRUE(prepared->normalized.catalog_present);
        // The document holds the repaired copy, which must outlive this scope's buffers.
        const ValidationPreparation kept = std::move(*prepared);
        EXPECT_TRUE(kept.document.bytes().starts_with("%PDF-1."));
        EXPECT_TRUE(kept.document.trailer().contains("Root"));
    }
}

// A table with a fault of one entry is read as it stands; data that cannot be used at all is
// rebuilt by scanning the file, never refused while the objects are there to be found.
TEST(PrepareTest, CrossReferenceDataEveryReaderReads)
{
    struct Case {
        std::string_view label;
        std::string bytes;
        pdf::XrefForm form;
    };
    const std::vector<Case> cases = {
        {"sound table", sound_document(), pdf::XrefForm::Table},
        {"free head with generation 65536", document_with_free_head_generation_65536(), pdf::XrefForm::Table},
        {"offsets one byte off", document_with_offsets_one_byte_off(), pdf::XrefForm::Reconstructed},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        auto prepared = prepare(item.bytes);
        ASSERT_TRUE(prepared) << prepared.error().message();
        // The page count is the same in all three cases, so only the form tells whether the table
        // was used or the file was scanned.
        EXPECT_EQ(prepared->document.xref_form(), item.form);
        EXPECT_EQ(prepared->normalized.page_count, 1u);
        // A rebuilt index must lead to readable objects too, not just to a page count that happens
        // to fit.
        EXPECT_TRUE(prepared->document.unread_objects().empty());
    }
}

// The file already needs repair before it is damaged further, with junk in front and a bad
// hexadecimal string, and it has metadata and an output intent, so that the damage also falls on
// those.
TEST(PrepareTest, DamagedBytesGiveADocumentOrAnError)
{
    // Whatever single byte is damaged, preparation returns: a document or one of its errors.
    const std::string pdf = PdfBuilder()
                                .raw("junk ")
                                .header()
                                .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R /OutputIntents [5 0 R] >>")
                                .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                                .object(3, 0, "<< /Type /Page /Parent 2 0 R /X <4G> >>")
                                .stream(4, 0, "/Type /Metadata /Subtype /XML", "<x/>")
                                .object(5, 0, "<< /S /GTS_PDFA1 /DestOutputProfile 4 0 R >>")
                                .xref_table("<< /Size 6 /Root 1 0 R /Info << /Title (t) >> >>")
                                .build();
    std::size_t prepared_documents = 0;
    // Every third position with six bytes each makes about two runs per byte of the file, which
    // still reaches all its regions.
    for (std::size_t position = 0; position < pdf.size(); position += 3) {
        for (const char byte : {'\n', ' ', '<', '(', '0', '/'}) {
            std::string damaged = pdf;
            // Overwrites and does not insert, so the length and all later positions stay as they
            // were.
            damaged[position] = byte;
            const auto prepared = prepare(std::move(damaged));
            if (prepared) {
                ++prepared_documents;
                // The summary counts the pages of the very list the inspections walk.
                EXPECT_EQ(prepared->normalized.page_count, prepared->pages ? prepared->pages->size() : 0u);
            } else {
                EXPECT_FALSE(prepared.error().message().empty());
            }
        }
    }
    // Most single-byte damage leaves a document the repairs can still load.
    EXPECT_GT(prepared_documents, pdf.size());
}

// Three ways to fail, each with its own error type: a limit, a file without any object to find,
// and a page tree of the wrong shape.
TEST(PrepareTest, Failures)
{
    auto tight = limits::SafetyLimits::defaults();
    tight.max_object_count = 2;
    const auto too_many = prepare(sound_document(), tight);
    ASSERT_FALSE(too_many);
    EXPECT_TRUE(too_many.error().is<error::TooManyObjects>());

    const auto unreadable = prepare("%PDF-1.7\nnothing here");
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().is<error::Parse>());

    const std::string bad_tree = PdfBuilder()
                                     .header()
                                     .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
                                     .object(2, 0, "<< /Type /Pages /Kids [<< /Kids [] >>] >>")
                                     .xref_table("<< /Size 3 /Root 1 0 R >>")
                                     .build();
    const auto bad_pages = prepare(bad_tree);
    ASSERT_FALSE(bad_pages);
    // The entry in /Kids is a dictionary written in place where a reference belongs. The file's
    // syntax is in order, so the error is not Parse.
    EXPECT_TRUE(bad_pages.error().is<error::UnexpectedObject>());
}

TEST(PrepareTest, WithoutCatalogThePageListIsEmpty)
{
    const auto prepared = prepare(PdfBuilder()
                                      .header()
                                      .object(1, 0, "<< /Type /NotCatalog >>")
                                      .xref_table("<< /Size 2 /Root 1 0 R >>")
                                      .build());
    ASSERT_TRUE(prepared) << prepared.error().message();
    // A list that is present but empty, not an absent one: comparing with std::nullopt would mean
    // the encrypted case below.
    EXPECT_EQ(prepared->pages, std::vector<page_tree::PageEntry>{});
    EXPECT_FALSE(prepared->normalized.catalog_present);
}

TEST(PrepareTest, EncryptedDocumentKeepsOnlyTrailerFacts)
{
    const auto prepared = prepare(PdfBuilder()
                                      .header()
                                      .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
                                      .object(2, 0, "<< /Type /Pages /Kids [7 7 R] >>")
                                      .object(3, 0, "<< /Filter /Unknown /V 9 /R 9 /P -4 >>")
                                      .xref_table("<< /Size 4 /Root 1 0 R /Encrypt 3 0 R /ID [<01> <02>] >>")
                                      .build());
    ASSERT_TRUE(prepared) << prepared.error().message();
    // The page tree points to object 7, which the file does not define, and still no error arises:
    // with an unknown security handler the pages are left out instead of being walked.
    EXPECT_EQ(prepared->pages, std::nullopt);
    EXPECT_TRUE(prepared->normalized.encrypted_content_unavailable);
    // The file does contain a catalog. It is reported as not present because its content cannot be
    // used.
    EXPECT_FALSE(prepared->normalized.catalog_present);
}

}  // namespace
}  // namespace tessik::model
