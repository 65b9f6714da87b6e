/*
 * Turns PDF objects and PDF string bytes into UTF-8 text. Objects go through one recursive printer
 * that appends to a single output string: simple values and arrays are written out, while
 * dictionaries and streams are reduced to their size. String bytes are decoded according to the
 * mark they start with, or byte by byte through the two code tables if there is none. The printer
 * and the memoised lookup at the end share that decoder, so a string reads the same either way.
 */
#include <tessik/intake/object_text.hpp>

#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

#include <tessik/metadata/packet.hpp>
#include <tessik/utf8.hpp>

namespace tessik::model {

namespace {

// PDFDocEncoding 0x18-0x1F: the spacing accents.
constexpr std::array<char16_t, 8> accent_codes = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// PDFDocEncoding 0x80-0x9E: punctuation, ligatures and the letters Latin-1 lacks.
constexpr std::array<char16_t, 31> high_codes = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};

constexpr std::string_view utf16_be_mark = "\xFE\xFF";
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";

// The float's exact value rounded to six decimals, then trailing zeros dropped while more
// than one digit follows the point. to_chars never looks at the process locale.
std::string real_text(float value)
{
    // The longest finite float has 39 digits before the point; with a sign, the point and six
    // decimals that makes 47 characters. The conversion therefore fits, and its error code is not
    // tested.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 6);
    std::string text(buffer.data(), result.ptr);
    const std::size_t point = text.find('.');
    if (point == std::string::npos) {
        return text;  // inf or nan
    }
    // 0.5 arrives as "0.500000" and leaves as "0.5"; 2 arrives as "2.000000" and stops at "2.0",
    // because one digit after the point must stay.
    while (text.size() > point + 2 && text.back() == '0') {
        text.pop_back();
    }
    return text;
}

// Array elements recurse; the reader caps object nesting, so the depth is bounded.
void append_object_string(std::string& out, const pdf::Object& object)
{
    switch (object.type()) {
    case pdf::Object::Type::Null:
        out += "null";
        return;
    case pdf::Object::Type::Boolean:
        // Both values print alike: the form names the boolean object, not its value.
        out += "org.corvane.cos.COSBoolean@<identity>";
        return;
    case pdf::Object::Type::Integer:
        out += fmt::format("{}", *object.as_integer());
        return;
    case pdf::Object::Type::Real:
        out += real_text(*object.as_real());
        return;
    case pdf::Object::Type::Name:
        out += '/';
        // Name bytes need not be valid UTF-8, so they are converted before they join the output.
        out += utf8::to_valid_utf8(std::string(*object.as_name()));
        return;
    case pdf::Object::Type::String:
        out += decode_corvane_pdf_string(object.as_string()->bytes);
        return;
    case pdf::Object::Type::Array: {
        out += '[';
        bool first = true;
        const pdf::Array elements = *object.as_array();
        // The separator goes before each element but the first: the integers 1 and 2 give "[1,
        // 2]", an empty array "[]".
        for (const pdf::Object& element : elements) {
            if (!first) {
                out += ", ";
            }
            first = false;
            append_object_string(out, element);
        }
        out += ']';
        return;
    }
    case pdf::Object::Type::Dictionary:
        out += fmt::format("dictionary(size = {})", object.as_dictionary()->size());
        return;
    case pdf::Object::Type::Stream:
        out += fmt::format("stream(size = {})", object.as_stream()->data().size());
        return;
    case pdf::Object::Type::Reference: {
        // The reference is printed, as in "12 0 R", and not followed, so an array that refers to
        // itself cannot send the printer round in a loop.
        const pdf::ObjectId id = *object.as_reference();
        out += fmt::format("{} {} R", id.number, id.generation);
        return;
    }
    }
}

}  // namespace

std::string corvane_object_string(const pdf::Object& object)
{
    std::string out;
    append_object_string(out, object);
    return out;
}

char32_t corvane_pdfdoc_codepoint(unsigned char byte)
{
    if (byte == 0x7F || byte == 0x9F) {
        return utf8::replacement_character;
    }
    if (byte >= 0x18 && byte <= 0x1F) {
        return accent_codes[byte - 0x18];
    }
    if (byte >= 0x80 && byte <= 0x9E) {
        // 0x9E gives index 30, the last of the 31 entries; 0x9F would run past the table and has
        // already been answered above.
        return high_codes[byte - 0x80];
    }
    // This must come before the fallback, which would turn 0xA0 into a no-break space and not the
    // euro sign.
    if (byte == 0xA0) {
        return 0x20AC;
    }
    return byte;
}

std::string decode_corvane_pdf_string(std::string_view bytes)
{
    // Marks are tested before the byte table, which would otherwise show FE FF as two letters. The
    // mark itself is not part of the text.
    if (bytes.starts_with(utf16_be_mark)) {
        return metadata::decode_utf16_lossy(bytes.substr(utf16_be_mark.size()), true);
    }
    if (bytes.starts_with(utf8_mark)) {
        return utf8::to_valid_utf8(std::string(bytes.substr(utf8_mark.size())));
    }
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        utf8::append(out, corvane_pdfdoc_codepoint(static_cast<unsigned char>(byte)));
    }
    return out;
}

// Maps each byte to the code point of the same number, so different byte strings stay different
// and the result is still valid UTF-8: byte 0xE9 becomes C3 A9.
std::string signature(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        // Where char is signed, 0xE9 is negative and would widen to a huge code point without this
        // cast.
        utf8::append(out, static_cast<unsigned char>(byte));
    }
    return out;
}

// The object must be a string, since the result of as_string() is used untested. Callers share
// ownership of the text with the memo's pointer type and must not change it.
std::shared_ptr<const std::string> decoded_text_string(const pdf::Object& string, work_ledger::WorkLedger& work)
{
    auto decoded = work.memo().derived<object_memo::Derived::TextString>(string, [&]() -> PdfResult<std::string> {
        return decode_corvane_pdf_string(string.as_string()->bytes);
    });
    // Decoding never fails.
    return std::move(*decoded);
}

}  // namespace tessik::model
