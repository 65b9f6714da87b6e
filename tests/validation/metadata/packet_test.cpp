/*
 * Checks the steps that turn stored packet bytes into a parsed tree. decode_xml finds the encoding
 * and produces UTF-8, repair_xml_controls replaces control characters in place, and
 * load_xmp_packet is tested as the whole route with its limits and refusals. The stored-encoding
 * test looks at the raw bytes instead of the decoded text. The last test ties the ends together:
 * node ranges are offsets into the repaired text that the packet carries, not into the input.
 */
#include <tessik/metadata/packet.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessik::metadata {
namespace {

using namespace std::string_literals;

TEST(XmpDecodingTest, EncodingsAreRecognisedByMarkOrZeroBytes)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The s suffix keeps the zero bytes, where a plain literal would end at the first one. The
    // order of the checks matters: FF FE 00 00 also begins with the UTF-16 mark FF FE, so the
    // four-byte form has to be tried first. As a worked pair, 3D D8 00 DE is D83D DE00, which
    // joins to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, or F0 9F 98 80. Literals are split before
    // an A because it would extend the hexadecimal escape.
    const std::vector<Case> cases = {
        {"\xFF\xFE\x3C\x00\x3F\x00"s, "<?"},
        {"\xFE\xFF\x00\x3C\x00\x3F"s, "<?"},
        {"\x00\x3C\x00\x3F"s, "<?"},
        {"\x3C\x00"s, "<"},
        {"\x3C\x00\x00\x00"s, "<"},
        {"\x00\x00\xFE\xFF\x00\x00\x00\x3C"s, "<"},
        {"\x00\x00\x00\x3C\x00\x01\xF6\x00"s, "<\xF0\x9F\x98\x80"},
        {"\xFF\xFE\x00\x00\x3C\x00\x00\x00"s, "<"},
        // UTF-16: surrogate pairs join, lone surrogates and an odd final byte become U+FFFD.
        {"\xFF\xFE\x3D\xD8\x00\xDE\x41\x00"s, "\xF0\x9F\x98\x80" "A"},
        {"\xFF\xFE\x00\xDE\x41\x00"s, "\xEF\xBF\xBD" "A"},
        {"\xFF\xFE\x3D\xD8\x41\x00"s, "\xEF\xBF\xBD" "A"},
        {"\xFF\xFE\x3C\x00\x3F"s, "<\xEF\xBF\xBD"},
        // UTF-32: surrogates and values past U+10FFFF, and a partial group, become one U+FFFD each.
        {"\x3C\x00\x00\x00\x00\xD8\x00\x00\x00\x00\x11\x00\x41\x00"s, "<\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // UTF-8: the mark is dropped, valid text is kept.
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>"s, "<a>\xC3\xA9</a>"},
        {"<", "<"},
        {"", ""},
        // Invalid UTF-8 is read as Windows-1252 or Latin-1 byte by byte.
        {"<a>\x93quoted\x94</a>"s, "<a>\xE2\x80\x9Cquoted\xE2\x80\x9D</a>"},
        {"<a>x\x81y</a>"s, "<a>x y</a>"},
        {"<a>\xC3" "A</a>"s, "<a>\xC3\x83" "A</a>"},
        {"\xE9t\xE9"s, "\xC3\xA9t\xC3\xA9"},
        // Well-formed-looking sequences are copied and then decoded with U+FFFD for what is invalid.
        {"\xC0\x80\xE9"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
        {"\xED\xA0\x80|\xE9"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xC3\xA9"},
        // After repair, control characters become spaces.
        {"\x01\x7F\xE9\t"s, "  \xC3\xA9\t"},
    };
    for (const Case& test : cases) {
        // PrintToString escapes the bytes, so a failing row can be read even when it holds zeros
        // or invalid UTF-8.
        EXPECT_EQ(decode_xml(test.bytes), test.text) << testing::PrintToString(test.bytes);
    }
}

TEST(XmpDecodingTest, ControlRepairReplacesRawAndReferencedControls)
{
    struct Case {
        std::string text;
        std::string repaired;
    };
    // Each control, raw or written as a reference, becomes one space, so six references give six
    // spaces. A reference matches with a lower-case x, a closing semicolon and at most four
    // hexadecimal or five decimal digits: &#x0001; is replaced, &#x00001; is kept. References to
    // tab, line feed and ordinary characters stay as they are.
    const std::vector<Case> cases = {
        {"a\x01" "b\x0B\x0C\x7F", "a b   "},
        {"\t\n\r", "\t\n\r"},
        {"&#x1;&#1;&#31;&#x7f;&#x7F;&#0;", "      "},
        {"&#x0001;&#00001;", "  "},
        {"&#9;&#x41;&#10;&#x1F600;", "&#9;&#x41;&#10;&#x1F600;"},
        {"&#X1;&#x00001;&#000001;", "&#X1;&#x00001;&#000001;"},
        {"&#x1&#1 &#;&#x;&amp;&", "&#x1&#1 &#;&#x;&amp;&"},
        {"\xC3\xA9&#x1;\xE2\x82\xAC", "\xC3\xA9 \xE2\x82\xAC"},
    };
    for (const Case& test : cases) {
        // The repair changes its argument, so it works on a copy and the row keeps the input for
        // the message.
        std::string text = test.text;
        repair_xml_controls(text);
        EXPECT_EQ(text, test.repaired) << testing::PrintToString(test.text);
    }
}

TEST(XmpDecodingTest, StoredEncodingIsUtf8)
{
    struct Case {
        std::string bytes;
        bool utf8;
    };
    // Being valid UTF-8 is not enough: C3 A9 on its own gives false, while '<' or the UTF-8 mark
    // at the start gives true. A zero byte after '<' points to UTF-16, and empty input counts as
    // UTF-8.
    const std::vector<Case> cases = {
        {"\xFE\xFF\x00<"s, false}, {"\xFF\xFE<\x00"s, false}, {"\x00<"s, false},   {"\xEF\xBB\xBF<"s, true},
        {"<?"s, true},             {"<"s, true},              {"<\x00"s, false},   {"\xC3\xA9"s, false},
        {""s, true},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(corvane_actual_encoding_is_utf8(test.bytes), test.utf8) << testing::PrintToString(test.bytes);
    }
}

// Widens ASCII to little-endian UTF-16 with its mark by adding a zero after each byte. Other
// characters would come out wrong, because their UTF-8 bytes would be widened one by one.
std::string utf16le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (char character : ascii) {
        bytes.push_back(character);
        bytes.push_back('\0');
    }
    return bytes;
}

// Gives the refusal text, or an empty string when the packet loads, which is the convention the
// table below uses for its valid rows.
std::string load_error(std::string_view bytes) {
    auto packet = load_xmp_packet(bytes);
    return packet ? std::string() : xml::refusal_text(packet.error());
}

TEST(XmpLoadingTest, PacketsLoadInEveryEncodingOrGiveTheirRefusal)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string error_start;  // empty: loads
    };
    std::string deep;
    // One level more than the 128 allowed. The tags are also left unclosed, so the row shows that
    // the depth is reported before the missing end tags.
    for (int level = 0; level < 129; ++level) {
        deep += "<e>";
    }
    std::string many = "<r>";
    // With the root this makes 100001 elements at a depth of only two, so the node limit is what
    // stops it and not the nesting limit.
    for (int node = 0; node < 100000; ++node) {
        many += "<e/>";
    }
    const std::vector<Case> cases = {
        {"utf-8", "<?xml version='1.0' encoding='UTF-8'?><!--c--><x:xmpmeta xmlns:x='adobe:ns:meta/'/>", ""},
        {"utf-16 declared", utf16le("<?xml version='1.0' encoding='UTF-16'?><a>t</a>"), ""},
        {"raw control", "<a>x\x01y</a>", ""},
        {"referenced control", "<a>x&#x1;y</a>", ""},
        {"upper-case X is not repaired", "<a>x&#X1;y</a>", "not well-formed"},
        {"document type", "<!DOCTYPE a><a/>", "DTD and XML declarations other than comments or CDATA are disabled"},
        {"utf-16 document type", utf16le("<!DOCTYPE a><a/>"),
         "DTD and XML declarations other than comments or CDATA are disabled"},
        {"unclosed comment", "<a><!--</a>", "unterminated XML construct"},
        {"unclosed tag", "<a", "unterminated XML tag"},
        {"deep", deep, "XML nesting depth exceeds 128"},
        {"many nodes", many + "</r>", "nodes limit reached"},
        {"syntax", "<a><b></a>", "mismatched tag at line 1"},
    };
    for (const Case& test : cases) {
        const std::string error = load_error(test.bytes);
        if (test.error_start.empty()) {
            EXPECT_EQ(error, "") << test.name;
        } else {
            // Compares only the start, so a row need not spell out any detail that follows in the
            // message.
            EXPECT_TRUE(error.starts_with(test.error_start)) << test.name << " gave " << error;
        }
    }
}

TEST(XmpLoadingTest, RangesReferToTheRepairedText)
{
    auto packet = load_xmp_packet("<a>\x01<b/></a>");
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(packet->text, "<a> <b/></a>");
    // The repaired space is a text node of its own and comes first, which makes b its next
    // sibling.
    const xml::Node b = *packet->tree.document_element()->first_child()->next_sibling();
    // Ranges are half-open byte offsets, here 4 to 8. A raw control is replaced byte for byte, but
    // a reference such as &#x1; shrinks from five bytes to one, so offsets must be applied to
    // packet->text and not to the input.
    EXPECT_EQ(packet->text.substr(b.range().begin, b.range().end - b.range().begin), "<b/>");
}

}  // namespace
}  // namespace tessik::metadata
