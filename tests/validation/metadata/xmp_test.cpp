/*
 * Parses small XMP packets and checks how their properties are listed, classified and read back.
 * Most tests wrap a description in an rdf:RDF element, load it, select the RDF node and pass it to
 * the property functions, with the packet text where these need it. The packet stays in a named
 * variable meanwhile, as both the node and the text are taken from it. Two more tables feed plain
 * strings to the language tag normaliser and to the search for quoted assignments, with no packet
 * involved.
 */
#include <tessik/metadata/xmp.hpp>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessik/metadata/packet.hpp>

namespace tessik::metadata {
namespace {

using namespace std::string_literals;

// rdf:RDF with the usual prefixes around `descriptions`.
std::string rdf_packet(std::string_view descriptions)
{
    // The prefixes are declared here so that a description can use them without xmlns attributes
    // of its own. Adjacent literals are joined before the s suffix applies, so the whole opening
    // tag is one std::string to append to.
    return "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'"
           " xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'"
           " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:iX='http://ns.adobe.com/iX/1.0/'"
           " xmlns:pdfaExtension='http://www.aiim.org/pdfa/ns/extension/'"
           " xmlns:stRef='http://ns.adobe.com/xap/1.0/sType/ResourceRef#'>"s +
           std::string(descriptions) + "</rdf:RDF>";
}

// A refused packet is recorded as a failure that does not stop the test, and an empty packet is
// returned in its place.
XmpPacket load(const std::string& bytes)
{
    PdfResult<XmpPacket> packet = load_xmp_packet(bytes);
    EXPECT_TRUE(packet.has_value()) << (packet ? "" : xml::refusal_text(packet.error()));
    return packet ? std::move(*packet) : XmpPacket{};
}

// Falls back to the root of the tree when no RDF root is selected, so callers get a node either
// way and the expectation reports the failure.
xml::Node rdf_of(const XmpPacket& packet)
{
    const std::optional<XmpRoot> root = select_xmp_root(packet.tree);
    EXPECT_TRUE(root.has_value());
    return root ? root->rdf : packet.tree.root();
}

// Keeps the order and any duplicates, so comparing the result with a list checks the order of the
// properties as well as their presence.
std::vector<std::string> names(const std::vector<XmpProperty>& properties)
{
    std::vector<std::string> result;
    for (const XmpProperty& property : properties) {
        result.emplace_back(property.name());
    }
    return result;
}

TEST(XmpPropertyTest, ValuesArraysAndQualifiedValues)
{
    // An empty optional in value means that there is no text value, which differs from the empty
    // string an empty element gives. The item count is 0 both for an empty array and for a
    // property that is no array, so array_kind has to tell them apart.
    struct Case {
        std::string description;
        std::optional<std::string> value;
        bool simple;
        std::optional<ArrayKind> array_kind;
        std::size_t items;
    };
    // Text that follows a comment is not read: the row with a comment before T expects an empty
    // value, though still a simple one. An empty parseType Resource has an empty value too but is
    // not simple, so the value alone does not tell a structure from a simple property.
    const std::vector<Case> cases = {
        {"<rdf:Description pdf:Producer='P'/>", "P", true, std::nullopt, 0},
        {"<rdf:Description><pdf:Producer>T</pdf:Producer></rdf:Description>", "T", true, std::nullopt, 0},
        {"<rdf:Description><pdf:Producer/></rdf:Description>", "", true, std::nullopt, 0},
        {"<rdf:Description><pdf:Producer><!-- c -->T</pdf:Producer></rdf:Description>", "", true, std::nullopt, 0},
        {"<rdf:Description><dc:source rdf:resource='http://a/'/></rdf:Description>", "http://a/", true,
         std::nullopt, 0},
        {"<rdf:Description><dc:source rdf:value='V' xml:lang='en'/></rdf:Description>", "V", true, std::nullopt,
         0},
        // A value with qualifiers, written as a nested description or as parseType Resource.
        {"<rdf:Description><dc:source><rdf:Description><rdf:value>V</rdf:value><xmp:Label>q</xmp:Label>"
         "</rdf:Description></dc:source></rdf:Description>",
         "V", true, std::nullopt, 0},
        {"<rdf:Description><dc:source rdf:parseType='Resource'><xmp:Label>q</xmp:Label><rdf:value>V</rdf:value>"
         "</dc:source></rdf:Description>",
         "V", true, std::nullopt, 0},
        {"<rdf:Description><dc:subject><rdf:Description><rdf:value><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag>"
         "</rdf:value><xmp:Label>q</xmp:Label></rdf:Description></dc:subject></rdf:Description>",
         std::nullopt, false, ArrayKind::Bag, 1},
        // Structures.
        {"<rdf:Description><xmp:Thumb rdf:parseType='Resource'><xmp:Label>q</xmp:Label></xmp:Thumb>"
         "</rdf:Description>",
         std::nullopt, false, std::nullopt, 0},
        {"<rdf:Description><xmp:Thumb rdf:parseType='Resource'/></rdf:Description>", "", false, std::nullopt, 0},
        // Arrays: only rdf:li children of the first container are items.
        {"<rdf:Description><dc:creator><rdf:Seq><rdf:li>a</rdf:li><!-- c --><rdf:li>b</rdf:li>"
         "<dc:x>c</dc:x></rdf:Seq><rdf:Bag><rdf:li>d</rdf:li></rdf:Bag></dc:creator></rdf:Description>",
         std::nullopt, false, ArrayKind::Seq, 2},
        {"<rdf:Description><dc:title><rdf:Alt/></dc:title></rdf:Description>", std::nullopt, false, ArrayKind::Alt,
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.description);
        const XmpPacket packet = load(rdf_packet(test.description));
        const std::vector<XmpProperty> properties = top_level_properties(rdf_of(packet), packet.text);
        // Has to end the test on a mismatch, since front() on an empty vector is undefined.
        ASSERT_EQ(properties.size(), 1U);
        const XmpProperty& property = properties.front();
        EXPECT_EQ(property.value(), test.value);
        EXPECT_EQ(property.is_simple(), test.simple);
        EXPECT_EQ(property.array_kind(), test.array_kind);
        EXPECT_EQ(property.array_items().size(), test.items);
    }
}

TEST(XmpPropertyTest, TopLevelPropertiesInDocumentOrder)
{
    // rdf:about, rdf:ID and iX:changes are written here but expected in neither list below, while
    // xml:lang counts as a property at this level.
    const XmpPacket packet = load(rdf_packet(
        "<rdf:Description rdf:about='' xml:lang='en' pdf:Producer='P'>"
        "<dc:format>application/pdf</dc:format><iX:changes><rdf:Bag/></iX:changes>"
        "<pdfaExtension:schemas><rdf:Bag/></pdfaExtension:schemas></rdf:Description>"
        "<rdf:Description rdf:ID='x' xmlns:dc11='http://purl.org/dc/1.1/'><dc11:title>t</dc11:title>"
        "</rdf:Description>"
        // Only rdf:Description children of rdf:RDF hold top-level properties.
        "<xmp:Other><xmp:Label>no</xmp:Label></xmp:Other>"));
    const xml::Node rdf = rdf_of(packet);
    const std::vector<XmpProperty> all = top_level_properties(rdf, packet.text);
    // Attributes come before child elements, and the second description follows the first. The
    // extension schemas are in this list and drop out of the narrower one.
    EXPECT_EQ(names(all), (std::vector<std::string>{"lang", "Producer", "format", "schemas", "title"}));
    EXPECT_EQ(names(xmp_properties(rdf, packet.text)),
              (std::vector<std::string>{"lang", "Producer", "format", "title"}));
    // The legacy Dublin Core URI reads as the elements URI.
    EXPECT_EQ(all.back().namespace_uri(), "http://purl.org/dc/elements/1.1/");
    // The lookup is given the elements URI and still has to find dc11:title, which was written
    // with the legacy one.
    EXPECT_EQ(property_nodes(rdf, "http://purl.org/dc/elements/1.1/", "title").size(), 1U);
    EXPECT_TRUE(all.front().is_attribute());
}

TEST(XmpPropertyTest, PrefixesAsWritten)
{
    // The prefixes a and pdf and a default namespace are all bound to one URI, so a prefix cannot
    // be worked out from the URI and has to come from the packet text. The line break in the
    // pdf:PDFVersion tag checks that a name may end at whitespace.
    const XmpPacket packet = load(rdf_packet(
        "<rdf:Description xmlns:a='http://ns.adobe.com/pdf/1.3/' a:Producer='P'><pdf:Keywords>k</pdf:Keywords>"
        "<Trapped xmlns='http://ns.adobe.com/pdf/1.3/'>False</Trapped><pdf:PDFVersion\n>1.7</pdf:PDFVersion>"
        "</rdf:Description>"));
    // String views own no characters, so the packet has to outlive the comparison at the end.
    std::vector<std::optional<std::string_view>> prefixes;
    for (const XmpProperty& property : top_level_properties(rdf_of(packet), packet.text)) {
        EXPECT_EQ(property.namespace_uri(), "http://ns.adobe.com/pdf/1.3/");
        prefixes.push_back(property.prefix(packet.text));
    }
    EXPECT_EQ(prefixes, (std::vector<std::optional<std::string_view>>{"a", "pdf", std::nullopt, "pdf"}));
}

TEST(XmpPropertyTest, ChildPropertiesOfAStructure)
{
    // Within a structure rdf:about, xml:lang and the attribute without a prefix are left out,
    // which leaves the two stRef names. At the top level xml:lang would be listed.
    const XmpPacket packet = load(rdf_packet(
        "<rdf:Description><xmp:Ref><rdf:Description rdf:about='' xml:lang='en' stRef:documentID='d'"
        " plain='p'><stRef:instanceID>i</stRef:instanceID></rdf:Description></xmp:Ref></rdf:Description>"));
    const std::vector<XmpProperty> top = top_level_properties(rdf_of(packet), packet.text);
    ASSERT_EQ(top.size(), 1U);
    // The literals put no whitespace between the tags, so the first child of xmp:Ref is the nested
    // rdf:Description itself.
    const std::optional<xml::Node> structure = top.front().node().first_child();
    ASSERT_TRUE(structure.has_value());
    EXPECT_EQ(names(child_properties(*structure)), (std::vector<std::string>{"documentID", "instanceID"}));
}

TEST(XmpPropertyTest, LanguageAlternativesAndOrderedArrays)
{
    // For ordered, an empty optional means that the element does not read as an ordered list of
    // texts, as with a Bag or an item that is a structure. An empty Alt gives an empty list
    // instead.
    struct Case {
        std::string items;  // inside the array element
        std::string array;  // Alt, Seq or Bag
        std::optional<std::string> localized;
        std::optional<std::vector<std::string>> ordered;
        bool lang_alt_without_x_default;
    };
    // X-Default still selects D as the localized text, but the flag wants the exact spelling
    // x-default and is set. Without a default the first item wins, so fr before de gives F. One
    // item without a language is enough to leave no localized text, even beside an x-default. A
    // lone en item does not set the flag.
    const std::vector<Case> cases = {
        {"<rdf:li xml:lang='fr'>F</rdf:li><rdf:li xml:lang='x-default'>D</rdf:li>", "Alt", "D",
         std::vector<std::string>{"F", "D"}, false},
        {"<rdf:li xml:lang='fr'>F</rdf:li><rdf:li xml:lang='X-Default'>D</rdf:li>", "Alt", "D",
         std::vector<std::string>{"F", "D"}, true},
        {"<rdf:li xml:lang='fr'>F</rdf:li><rdf:li xml:lang='de'>G</rdf:li>", "Alt", "F",
         std::vector<std::string>{"F", "G"}, true},
        {"<rdf:li xml:lang='en'>E</rdf:li>", "Alt", "E", std::vector<std::string>{"E"}, false},
        {"<rdf:li xml:lang='x-default'>D</rdf:li><rdf:li>N</rdf:li>", "Alt", std::nullopt,
         std::vector<std::string>{"D", "N"}, false},
        {"<rdf:li xml:lang='en'>E</rdf:li><rdf:li xml:lang='de' rdf:parseType='Resource'/>", "Alt", std::nullopt,
         std::nullopt, true},
        {"", "Alt", std::nullopt, std::vector<std::string>{}, false},
        {"<rdf:li>a</rdf:li><rdf:li>b</rdf:li>", "Seq", std::nullopt, std::vector<std::string>{"a", "b"}, false},
        // The array kind is not examined by the flag.
        {"<rdf:li xml:lang='en'>a</rdf:li><rdf:li xml:lang='de'>b</rdf:li>", "Bag", std::nullopt, std::nullopt,
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.array + ": " + test.items);
        const XmpPacket packet = load(rdf_packet("<rdf:Description><dc:title><rdf:" + test.array + ">" + test.items +
                                                 "</rdf:" + test.array + "></dc:title></rdf:Description>"));
        const xml::Node rdf = rdf_of(packet);
        const std::vector<xml::Node> nodes = property_nodes(rdf, "http://purl.org/dc/elements/1.1/", "title");
        ASSERT_EQ(nodes.size(), 1U);
        const std::optional<std::string_view> localized = localized_text_value(nodes.front());
        EXPECT_EQ(localized ? std::optional<std::string>(*localized) : std::nullopt, test.localized);
        EXPECT_EQ(ordered_array_values(nodes.front()), test.ordered);
        EXPECT_EQ(lang_alt_without_x_default(XmpProperty::element(nodes.front())), test.lang_alt_without_x_default);
    }
}

TEST(XmpPropertyTest, LanguageTagsAreNormalised)
{
    struct Case {
        std::string value;
        std::string normalized;
    };
    // The first subtag is lowered, the second raised and a third lowered, as EN-us-POSIX shows.
    // Underscores become hyphens and spaces go. Only the exact x-default is exempt, so X-Default
    // ends as x-DEFAULT. The last row raises C3 A9 to C3 89, so case mapping is not limited to
    // ASCII.
    const std::vector<Case> cases = {
        {"EN_us", "en-US"},
        {"X-Default", "x-DEFAULT"},
        {"x-default", "x-default"},
        {"de - ch", "de-CH"},
        {"EN-us-POSIX", "en-US-posix"},
        {"", ""},
        // U+00DF upper-cases to two letters and stays; U+0130 lower-cases to i and a combining dot.
        {"de-\xC3\x9F", "de-\xC3\x9F"},
        {"\xC4\xB0T-\xC3\xA9", "it-\xC3\x89"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(normalize_xmp_language(test.value), test.normalized) << test.value;
    }
}

TEST(XmpPropertyTest, QuotedAssignmentsInPacketHeaders)
{
    struct Case {
        std::string header;
        bool bytes;
    };
    // Whitespace may surround the equals sign, and the closing quote must match the opening one. A
    // failed match does not end the search: the unquoted bytes=1 is passed over and bytes='2'
    // found. The name may also be the tail of a longer word, as in nobytes.
    const std::vector<Case> cases = {
        {"bytes='1'", true},
        {"bytes\t=\n\"1\"", true},
        {"bytes=\"1'", false},
        {"bytes='", false},
        {"bytes=", false},
        {"bytes", false},
        {"bytes=1 bytes='2'", true},
        {"nobytes='x' end", true},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(has_quoted_assignment(test.header, "bytes"), test.bytes) << test.header;
    }
}

}  // namespace
}  // namespace tessik::metadata
