/*
 * Opens encrypted PDF files with the empty user password and checks what the reader makes of them.
 * Where decryption works, the document and a reference copy are both reduced to a sorted list of
 * their strings and decoded streams, and the two lists must match. Other tests damage the
 * cross-reference offset, or append streams to an encrypted file as an incremental update, to
 * reach paths the plain fixtures do not. The last group builds small files whose encryption
 * dictionaries cannot be opened and expects the document back as it was read.
 */
#include <tessik/pdf/document.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "filter_encoders.hpp"
#include "pdf_builder.hpp"
#include "test_support.hpp"

namespace tessik::pdf {
namespace {

// Strict reading is the default; the test with a damaged cross-reference passes false to have the
// file rebuilt. The decoding cap of 1 << 24 is 16 MiB.
std::expected<Document, Error> load(std::string bytes, bool strict = true)
{
    return load_document(std::make_shared<const std::string>(std::move(bytes)),
                         LoadOptions{.strict = strict, .max_decoded_size = std::size_t{1} << 24});
}

// The cast to unsigned char keeps bytes from 0x80 up in the range 80 to ff, so each byte gives
// exactly two digits.
std::string hex(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        text += fmt::format("{:02x}", static_cast<unsigned char>(byte));
    }
    return text;
}

// Walks arrays and dictionary values depth first. Keys are not collected, and references are not
// resolved, so a string that is an object of its own is listed once, when the caller reaches that
// object, and a cycle of references cannot cause endless recursion.
void collect_strings(const Object& object, std::vector<std::string>& lines)
{
    if (const auto string = object.as_string()) {
        lines.push_back("S " + hex(string->bytes));
    } else if (const auto array = object.as_array()) {
        for (const Object& item : *array) {
            collect_strings(item, lines);
        }
    } else if (const auto dictionary = object.as_dictionary()) {
        for (const DictionaryEntry& entry : dictionary->entries()) {
            collect_strings(entry.value, lines);
        }
    }
}

// Every string and every decoded stream of the document's own objects, sorted: the structures that
// hold them (cross-reference and object streams, the encryption dictionary) are left out, since
// rewriting a file changes them.
std::vector<std::string> plaintext(const Document& document)
{
    std::vector<std::string> lines;
    for (const IndirectObject& indirect : document.objects()) {
        // For a document that was not decrypted the right side is an empty optional, which equals
        // no id, so nothing is skipped in the reference copy.
        if (indirect.id == document.encryption_dictionary()) {
            continue;
        }
        const std::optional<Stream> stream = indirect.object.as_stream();
        if (!stream) {
            collect_strings(indirect.object, lines);
            continue;
        }
        const Object* type = stream->dictionary().find("Type");
        if (type && (type->is_name("XRef") || type->is_name("ObjStm"))) {
            continue;
        }
        // A stream contributes twice: the strings in its dictionary, then its data. Both are
        // encrypted separately in a PDF file, so both need checking.
        collect_strings(Object(stream->dictionary()), lines);
        auto decoded = document.decode_stream(*stream, std::size_t{1} << 24);
        // A failed decode becomes a line with its message, so a comparison shows the reason
        // instead of a missing entry. The prefixes S and D keep a string and a stream with equal
        // bytes apart.
        lines.push_back(decoded ? "D " + hex(*decoded) : "decode failure: " + decoded.error().message);
    }
    // Sorting makes the comparison independent of object numbers and order, which may differ
    // between a file and its rewritten copy.
    std::sort(lines.begin(), lines.end());
    return lines;
}

constexpr std::string_view source_title = "A title with (parentheses) and \\ backslash";

// A missing /Info, a value that is not a dictionary and a missing or non-string /Title all end in
// the placeholder, so the caller's comparison fails with readable text and no null pointer is
// followed.
std::string info_title(const Document& document)
{
    const Object* info = document.trailer().find("Info");
    const auto dictionary = info ? document.resolve(*info).as_dictionary() : std::nullopt;
    const Object* title = dictionary ? dictionary->find("Title") : nullptr;
    return title && title->as_string() ? std::string(title->as_string()->bytes) : std::string("(no title)");
}

class DecryptionTest : public testing::TestWithParam<std::string_view> {};

// Each file was encrypted once by an independent tool, which also wrote the decrypted copy that the
// reader's own decryption must reproduce.
TEST_P(DecryptionTest, EmptyUserPasswordOpensTheFileLikeTheReferenceDecryption)
{
    const std::string name(GetParam());
    auto document = load(test::read_fixture("encrypted/" + name + ".pdf"));
    ASSERT_TRUE(document) << document.error().message;
    auto reference = load(test::read_fixture("encrypted/" + name + ".decrypted.pdf"));
    ASSERT_TRUE(reference) << reference.error().message;

    EXPECT_TRUE(document->was_decrypted());
    EXPECT_FALSE(document->is_encrypted());
    // Decryption takes /Encrypt out of the trailer, but the dictionary's id is still reported and
    // its object can still be found; plaintext() relies on that id to leave it out.
    EXPECT_FALSE(document->trailer().contains("Encrypt"));
    EXPECT_EQ(document->encryption_permissions(), -4);
    ASSERT_TRUE(document->encryption_dictionary().has_value());
    EXPECT_NE(document->find(*document->encryption_dictionary()), nullptr);

    EXPECT_EQ(info_title(*document), source_title);
    const auto lines = plaintext(*document);
    EXPECT_EQ(lines, plaintext(*reference));
    // Two empty lists would be equal too, so the count proves that something was compared.
    EXPECT_EQ(lines.size(), 11u);  // 7 strings and 4 streams

    EXPECT_FALSE(reference->was_decrypted());
    EXPECT_EQ(reference->encryption_permissions(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(EveryRevision, DecryptionTest,
                         testing::Values("r2-rc4-40", "r3-rc4-128", "r4-rc4-128", "r4-aes-128", "r4-aes-128-clear-metadata",
                                         "r5-aes-256", "r6-aes-256"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names: r4-aes-128 becomes r4_aes_128.
                             std::string name(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(DecryptionTest, UserPasswordKeepsTheDocumentEncrypted)
{
    auto document = load(test::read_fixture("encrypted/r6-aes-256-user-password.pdf"));
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_TRUE(document->is_encrypted());
    EXPECT_FALSE(document->was_decrypted());
    EXPECT_TRUE(document->trailer().contains("Encrypt"));
    EXPECT_EQ(document->encryption_permissions(), std::nullopt);
    EXPECT_EQ(document->encryption_dictionary(), std::nullopt);
    // Objects in object streams stay unreadable.
    std::size_t compressed = 0;
    // Objects inside object streams have generation 0, so the entry's number is enough to form the
    // id.
    for (const XrefEntry& entry : document->xref_entries()) {
        if (entry.kind == XrefEntry::Kind::Compressed) {
            ++compressed;
            EXPECT_EQ(document->find(ObjectId{entry.number, 0}), nullptr);
        }
    }
    // Without a compressed entry the loop above would have checked nothing.
    EXPECT_GT(compressed, 0u);
}

TEST(DecryptionTest, RebuiltCrossReferenceStillDecryptsObjectStreams)
{
    std::string bytes = test::read_fixture("encrypted/r4-aes-128.pdf");
    const std::size_t startxref = bytes.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    // The offset 10 skips the nine letters of startxref and one line-end byte. Four digits replace
    // four bytes, so no other offset in the file shifts.
    bytes.replace(startxref + 10, 4, "9999");  // past the end: the chain is unusable
    // The strict refusal shows that the damage took effect before the lenient load is tried on the
    // same bytes.
    EXPECT_FALSE(load(bytes, true));
    auto document = load(bytes, false);
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->xref_form(), XrefForm::Reconstructed);
    EXPECT_TRUE(document->was_decrypted());
    EXPECT_EQ(info_title(*document), source_title);
    EXPECT_EQ(plaintext(*document), plaintext(*load(test::read_fixture("encrypted/r4-aes-128.decrypted.pdf"))));
}

// The AES file with an update appended: the given stream objects (numbers from 20 on) and a trailer
// that repeats the file's /Encrypt and /ID entries as written.
std::string aes_file_with_streams(const std::vector<std::pair<std::string, std::string>>& streams)
{
    const std::string original = test::read_fixture("encrypted/r4-aes-128.pdf");
    // Copies from the last occurrence of the key through the end marker, so "/Encrypt " with " R"
    // yields the whole reference. Both must occur in the file.
    const auto entry_text = [&](std::string_view key, std::string_view end) {
        const std::size_t start = original.rfind(key);
        return original.substr(start, original.find(end, start) + end.size() - start);
    };
    const std::size_t previous = std::stoul(original.substr(original.rfind("startxref") + 10));
    test::PdfBuilder builder;
    // The original bytes come first and unchanged, so their offsets, including the one given as
    // /Prev, stay valid.
    builder.raw(original);
    std::uint32_t number = 20;
    for (const auto& [entries, data] : streams) {
        // The data is handed over unencrypted. After the loop, number is one past the last object,
        // as /Size requires: two streams take 20 and 21, and /Size is 22.
        builder.stream(number++, 0, entries, data);
    }
    return builder
        .xref_table(fmt::format("<< /Size {} /Root 1 0 R /Info 5 0 R /Prev {} {} {} >>", number, previous,
                                entry_text("/Encrypt ", " R"), entry_text("/ID [", "]")),
                    test::PdfBuilder::XrefOptions{.startxref = std::nullopt, .end_of_file = true, .free_head = false})
        .build();
}

// Streams that name the identity crypt filter are stored in plain text and come out unchanged,
// next to the file's encrypted strings.
TEST(DecryptionTest, IdentityCryptFilterLeavesStreamDataAsStored)
{
    // The second stream gives no /DecodeParms; the PDF standard makes Identity the default name
    // for a Crypt filter.
    auto document = load(aes_file_with_streams({{"/Filter [/Crypt] /DecodeParms [<< /Name /Identity >>]", "plain bytes"},
                                                {"/Filter /Crypt", "also plain"}}));
    ASSERT_TRUE(document) << document.error().message;
    ASSERT_TRUE(document->was_decrypted());
    EXPECT_EQ(document->find(ObjectId{20, 0})->as_stream()->data(), "plain bytes");
    EXPECT_EQ(document->find(ObjectId{21, 0})->as_stream()->data(), "also plain");
    EXPECT_EQ(*document->decode_stream(*document->find(ObjectId{20, 0})->as_stream(), 100), "plain bytes");
    EXPECT_EQ(info_title(*document), source_title);
}

// A gigabyte of zeros compressed to about a megabyte, behind the identity crypt filter of a
// decrypted document: decoding stops at the cap and the buffer never grows far past it.
TEST(DecryptionTest, DecompressionBombStopsAtTheCap)
{
    // Parameters match filters by position: the dictionary belongs to Crypt, the null to
    // FlateDecode.
    auto document = load(aes_file_with_streams({{"/Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null]",
                                                 test::flate_encode_repeated("", '\0', std::size_t{1} << 30)}}));
    ASSERT_TRUE(document) << document.error().message;
    constexpr std::size_t cap = std::size_t{1} << 20;
    std::string buffer;
    auto decoded = document->decode_stream(*document->find(ObjectId{20, 0})->as_stream(), cap, buffer);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, ErrorKind::DecodeLimit);
    // Capacity, not size, shows the memory reserved. Twice the cap, 2 MiB, leaves room for a
    // buffer that grows by doubling.
    EXPECT_LE(buffer.capacity(), 2 * cap);
}

// Whatever the empty user password cannot open is returned as read, still encrypted, never as an error.
TEST(DecryptionTest, UnopenableDictionariesLeaveTheDocumentEncrypted)
{
    // Each entry is 64 hex digits, that is 32 bytes, the length revisions 2 to 4 use.
    const std::string owner_user = "/O <" + std::string(64, 'A') + "> /U <" + std::string(64, 'B') + ">";
    // The cases in order: another security handler, /V 3, revision 7, no /O and /U, a key length
    // of 44 bits that is no multiple of 8, an unknown cipher method, a stream filter with no /CF
    // entry, a /U the empty password does not match, and revision 6 with a /UE of one byte.
    const std::vector<std::string> dictionaries{
        "<< /Filter /Adobe.PubSec /V 4 /R 4 /P -4 " + owner_user + " >>",
        "<< /Filter /Standard /V 3 /R 3 /P -4 " + owner_user + " >>",
        "<< /Filter /Standard /V 5 /R 7 /P -4 " + owner_user + " >>",
        "<< /Filter /Standard /V 2 /R 3 /P -4 >>",
        "<< /Filter /Standard /V 2 /R 3 /Length 44 /P -4 " + owner_user + " >>",
        "<< /Filter /Standard /V 4 /R 4 /P -4 /CF << /StdCF << /CFM /Rot13 >> >> /StmF /StdCF " + owner_user + " >>",
        "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /Missing " + owner_user + " >>",
        "<< /Filter /Standard /V 2 /R 3 /P -4 " + owner_user + " >>",  // a user password
        "<< /Filter /Standard /V 5 /R 6 /P -4 " + owner_user + " /UE <00> >>",
    };
    for (const std::string& dictionary : dictionaries) {
        test::PdfBuilder builder;
        const std::string file = builder.header()
                                     .object(1, 0, "<< /Type /Catalog /Title (secret) >>")
                                     .object(2, 0, dictionary)
                                     .xref_table("<< /Size 3 /Root 1 0 R /Encrypt 2 0 R /ID [<00112233> <00112233>] >>")
                                     .build();
        auto document = load(file);
        ASSERT_TRUE(document) << dictionary << ": " << document.error().message;
        EXPECT_TRUE(document->is_encrypted()) << dictionary;
        EXPECT_FALSE(document->was_decrypted()) << dictionary;
        // The title was written in plain text, so reading it back unchanged shows that no cipher
        // was applied to it.
        EXPECT_EQ(document->find(ObjectId{1, 0})->as_dictionary()->find("Title")->as_string()->bytes, "secret") << dictionary;
    }
}

}  // namespace
}  // namespace tessik::pdf
