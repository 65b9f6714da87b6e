/*
 * Checks three conversions to UTF-8 text against fixed expected bytes: the one-line form of a PDF
 * object, the decoding of a PDF string and the text of a signature. The two larger tests walk a
 * table, and the trace label names the row that failed while the remaining rows still run. The
 * locale test changes state shared by the whole process, so it puts the old setting back before it
 * compares.
 */
#include <tessik/intake/object_text.hpp>

#include <clocale>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::model {
namespace {

using namespace std::string_view_literals;

struct ObjectCase {
    std::string_view label;
    pdf::Object object;
    std::string_view text;
};

TEST(ObjectStringTest, OneLineFormOfEveryKind)
{
    // Declared before the table so that it is destroyed after it: the arrays, dictionary and
    // stream in the rows are built from this arena.
    pdf::Arena arena;
    const std::vector<pdf::Object> one_name_null = {1, pdf::Name{"A"}, pdf::Object()};
    const pdf::Object empty_array = arena.array({});
    const std::vector<pdf::DictionaryEntry> entries = {{arena.key("A"), 1}, {arena.key("B"), pdf::Object()}};
    // The lowest 64-bit integer is written as a subtraction because its digits without the sign do
    // not fit long long. Reals keep one decimal even when whole, and 0.0000001 rounds to "0.0" at
    // six decimals. Both booleans give the same text.
    const std::vector<ObjectCase> cases = {
        {"null", pdf::Object(), "null"},
        {"true", true, "org.corvane.cos.COSBoolean@<identity>"},
        {"false", false, "org.corvane.cos.COSBoolean@<identity>"},
        {"integer", 42, "42"},
        {"negative integer", -9223372036854775807LL - 1, "-9223372036854775808"},
        {"real 1.5", 1.5f, "1.5"},
        {"real 2.0", 2.0f, "2.0"},
        {"real 3.0", 3.0f, "3.0"},
        {"real -0.25", -0.25f, "-0.25"},
        {"real 0.1", 0.1f, "0.1"},
        {"real below six decimals", 0.0000001f, "0.0"},
        {"real 123456.75", 123456.75f, "123456.75"},
        {"real negative zero", -0.0f, "-0.0"},
        // 0.0078125 is exact in binary: the tie at the sixth decimal rounds to even.
        {"real tie", 0.0078125f, "0.007812"},
        {"name", pdf::Name{"A#B"}, "/A#B"},
        {"name with invalid UTF-8", pdf::Name{"A\xFF"}, "/A\xEF\xBF\xBD"},
        {"literal string", pdf::String{"Hi", false}, "Hi"},
        {"hexadecimal string", pdf::String{"\xFE\xFF\x00\x41"sv, true}, "A"},
        {"array", arena.array(one_name_null), "[1, /A, null]"},
        {"empty array", empty_array, "[]"},
        {"nested empty array", arena.array(std::span(&empty_array, 1)), "[[]]"},
        {"dictionary", arena.dictionary(entries), "dictionary(size = 2)"},
        {"stream", arena.stream(pdf::Dictionary{}, "12345", 0), "stream(size = 5)"},
        {"reference", pdf::ObjectId{12, 3}, "12 3 R"},
    };
    for (const ObjectCase& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        EXPECT_EQ(corvane_object_string(item.object), item.text);
    }
}

TEST(ObjectStringTest, RealsIgnoreTheProcessLocale)
{
    // A host may switch the numeric locale; the form must still use a full stop.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the text behind the returned pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    // A failed setlocale returns null and leaves the locale unchanged, so the skip has nothing to
    // restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German locale installed";
    }
    const std::string text = corvane_object_string(1.5f);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "1.5");
}

struct DecodeCase {
    std::string_view label;
    std::string_view bytes;
    std::string_view text;
};

TEST(PdfStringDecodeTest, GoldenTable)
{
    // The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four bytes in UTF-8. Some
    // literals are split in two because a hexadecimal escape would otherwise take the following
    // letter as another digit.
    const std::vector<DecodeCase> cases = {
        {"empty", ""sv, ""sv},
        {"UTF-16 mark alone", "\xFE\xFF"sv, ""sv},
        {"UTF-16 odd last byte", "\xFE\xFF\x41"sv, "\xEF\xBF\xBD"sv},
        {"UTF-16 text", "\xFE\xFF\x00\x48\x00\x69"sv, "Hi"sv},
        {"UTF-16 surrogate pair", "\xFE\xFF\xD8\x3D\xDE\x00"sv, "\xF0\x9F\x98\x80"sv},
        {"UTF-16 lone high surrogate", "\xFE\xFF\xD8\x00"sv, "\xEF\xBF\xBD"sv},
        {"UTF-16 lone low surrogate", "\xFE\xFF\xDC\x00\x00\x41"sv, "\xEF\xBF\xBD" "A"sv},
        {"UTF-8 mark alone", "\xEF\xBB\xBF"sv, ""sv},
        {"UTF-8 text", "\xEF\xBB\xBF\xC3\xA9"sv, "\xC3\xA9"sv},
        {"UTF-8 invalid byte", "\xEF\xBB\xBF" "a\xFF"sv, "a\xEF\xBF\xBD"sv},
        {"incomplete UTF-8 mark is PDFDocEncoding", "\xEF\xBB"sv, "\xC3\xAF\xC2\xBB"sv},
        {"ASCII", "Title"sv, "Title"sv},
        {"control codes pass through", "a\tb\nc\rd\x01"sv, "a\tb\nc\rd\x01"sv},
        {"NUL passes through", "a\0"sv, "a\0"sv},
        {"breve", "\x18"sv, "\xCB\x98"sv},
        {"tilde accent", "\x1F"sv, "\xCB\x9C"sv},
        {"bullet", "\x80"sv, "\xE2\x80\xA2"sv},
        {"z caron", "\x9E"sv, "\xC5\xBE"sv},
        {"undefined 0x7F", "\x7F"sv, "\xEF\xBF\xBD"sv},
        {"undefined 0x9F", "\x9F"sv, "\xEF\xBF\xBD"sv},
        {"euro", "\xA0"sv, "\xE2\x82\xAC"sv},
        {"soft hyphen", "\xAD"sv, "\xC2\xAD"sv},
        {"Latin-1 letters", "\xE9\xFF"sv, "\xC3\xA9\xC3\xBF"sv},
    };
    for (const DecodeCase& item : cases) {
        SCOPED_TRACE(std::string(item.label));
        EXPECT_EQ(decode_corvane_pdf_string(item.bytes), item.text);
    }
}

TEST(SignatureTest, EveryByteIsOneLatin1Character)
{
    EXPECT_EQ(signature("RGB "), "RGB ");
    EXPECT_EQ(signature("\xE9\x00"sv), "\xC3\xA9\0"sv);
    // 0x80 becomes U+0080 here, while the PDF string table above turns the same byte into a
    // bullet.
    EXPECT_EQ(signature("\x80\xFF"sv), "\xC2\x80\xC3\xBF"sv);
}

}  // namespace
}  // namespace tessik::model
