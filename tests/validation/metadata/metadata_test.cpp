/*
 * Feeds whole XMP packets, built as strings or read from fixtures, to parse_xmp and compares the
 * XmpMetadata record or the refusal text that comes back. packet() wraps descriptions in a
 * standard envelope, and parsed() turns an unexpected refusal into a test failure plus an empty
 * record, so most tests go straight to comparing fields. Tests that expect a refusal call
 * parse_xmp themselves, because they need the error. The mutation test also takes the route
 * through load_xmp_packet, select_xmp_root and top_level_properties, which reaches the property
 * functions without the RDF check in between.
 */
#include <tessik/metadata/metadata.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessik/metadata/packet.hpp>
#include <tessik/metadata/xmp.hpp>

#include "test_support.hpp"

namespace tessik::metadata {
namespace {

using namespace std::string_literals;

// The begin value holds the three bytes of the UTF-8 byte order mark, so a packet with this header
// is not pure ASCII. A test that needs ASCII bytes has to pass a header of its own.
constexpr std::string_view standard_header = "begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'";

// A packet whose rdf:RDF declares the usual prefixes and holds `descriptions`.
std::string packet(std::string_view descriptions, std::string_view header = standard_header)
{
    // The header is placed between the opening and the closing mark of the processing instruction
    // exactly as given. It must bring its own quotes, and a quote left open in it stays open up to
    // the closing mark.
    return "<?xpacket "s + std::string(header) +
           "?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'"
           " xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'"
           " xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/'"
           " xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'>\n" +
           std::string(descriptions) + "\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

// Parses a packet that is expected to be accepted. A refusal is recorded together with its text
// and the packet, and the caller then goes on with an empty record, so its field comparisons still
// run without reading a missing value.
XmpMetadata parsed(const std::string& bytes)
{
    PdfResult<XmpMetadata> result = parse_xmp(bytes);
    // The conditional keeps error() from being read on a result that holds a value.
    EXPECT_TRUE(result.has_value()) << (result ? "" : xml::refusal_text(result.error())) << "\n" << bytes;
    return result.value_or(XmpMetadata{});
}

// Each row states the outcome for both identification schemas, so it also checks that one leaves
// the other alone. The row with only a PDF/UA part, for example, expects no PDF/A parts, no PDF/A
// presence and no failed PDF/A prefix tests.
TEST(XmpIdentificationTest, PartsConformancesAndPrefixes)
{
    // The prefix sets hold test numbers, one for each property found under a wrong prefix. In the
    // rows below a PDF/A part gives 4 and corr gives 7, while conformance and amd together add 5
    // and 6. For PDF/UA, part and corr together give 3 and 5. An empty set means that no prefix
    // was objected to.
    struct Case {
        std::string name;
        std::string descriptions;
        std::vector<std::string> parts;
        std::vector<std::string> conformances;
        bool present;
        std::set<std::uint8_t> prefix_tests;
        std::vector<std::string> ua_parts;
        bool ua_present;
        std::set<std::uint8_t> ua_prefix_tests;
    };
    // This is the URI that packet() binds to pdfaid, so pdfa:part and pdfaid:part are the same
    // property and differ only in the prefix test. The look-alike row drops the final slash, which
    // makes it a different namespace and leaves the identification absent.
    const std::string pdfa_as = "xmlns:pdfa='http://www.aiim.org/pdfa/ns/id/'";
    // name, descriptions; PDF/A parts, conformances, presence, failed prefix tests; PDF/UA parts,
    // presence, failed prefix tests.
    const std::vector<Case> cases = {
        {"missing", "<rdf:Description rdf:about='' pdf:Producer='x'/>", {}, {}, false, {}, {}, false, {}},
        {"attributes", "<rdf:Description rdf:about='' pdfaid:part='2' pdfaid:conformance='B'/>",
         {"2"}, {"B"}, true, {}, {}, false, {}},
        {"elements spread over two descriptions",
         "<rdf:Description rdf:about='' pdfaid:part='3'/>"
         "<rdf:Description rdf:about=''><pdfaid:conformance>U</pdfaid:conformance></rdf:Description>",
         {"3"}, {"U"}, true, {}, {}, false, {}},
        {"values are kept as written", "<rdf:Description rdf:about='' pdfaid:part='02' pdfaid:conformance='z'/>",
         {"02"}, {"z"}, true, {}, {}, false, {}},
        {"amendment alone declares the schema", "<rdf:Description rdf:about='' pdfaid:amd='2005'/>",
         {}, {}, true, {}, {}, false, {}},
        {"another prefix bound to the namespace",
         "<rdf:Description rdf:about='' " + pdfa_as + " pdfa:part='1' pdfaid:conformance='A'/>",
         {"1"}, {"A"}, true, {4}, {}, false, {}},
        {"part and corr under a wrong prefix",
         "<rdf:Description rdf:about='' " + pdfa_as + "><pdfa:part>2</pdfa:part>"
         "<pdfaid:conformance>B</pdfaid:conformance><pdfa:corr>1</pdfa:corr></rdf:Description>",
         {"2"}, {"B"}, true, {4, 7}, {}, false, {}},
        {"prefixes compare byte for byte",
         "<rdf:Description rdf:about='' xmlns:PDFAID='http://www.aiim.org/pdfa/ns/id/'"
         " PDFAID:part='2' PDFAID:conformance='B' PDFAID:amd='1'/>",
         {"2"}, {"B"}, true, {4, 5, 6}, {}, false, {}},
        {"default namespace has no prefix to judge",
         "<rdf:Description rdf:about=''><part xmlns='http://www.aiim.org/pdfa/ns/id/'>2</part></rdf:Description>",
         {"2"}, {}, true, {}, {}, false, {}},
        {"a look-alike namespace is not the identification",
         "<rdf:Description rdf:about='' xmlns:pdfa='http://www.aiim.org/pdfa/ns/id' pdfa:part='2'/>",
         {}, {}, false, {}, {}, false, {}},
        {"PDF/UA part", "<rdf:Description rdf:about='' pdfuaid:part='1'/>", {}, {}, false, {}, {"1"}, true, {}},
        {"PDF/UA part under a wrong prefix",
         "<rdf:Description rdf:about='' xmlns:ua='http://www.aiim.org/pdfua/ns/id/' ua:part='1' ua:corr='2'/>",
         {}, {}, false, {}, {"1"}, true, {3, 5}},
        {"both identifications",
         "<rdf:Description rdf:about='' pdfaid:part='2' pdfaid:conformance='A' pdfuaid:part='1'/>",
         {"2"}, {"A"}, true, {}, {"1"}, true, {}},
    };
    for (const Case& test : cases) {
        // The row name is added to failures raised inside parsed() as well, where the row itself
        // is not known.
        SCOPED_TRACE(test.name);
        const XmpMetadata xmp = parsed(packet(test.descriptions));
        EXPECT_EQ(xmp.pdfa_parts, test.parts);
        EXPECT_EQ(xmp.pdfa_conformances, test.conformances);
        // The single value is the first entry of the list, or nullopt when the list is empty. For
        // "02" both forms keep the leading zero, since nothing is converted to a number.
        EXPECT_EQ(xmp.pdfa_part, test.parts.empty() ? std::nullopt : std::optional(test.parts.front()));
        EXPECT_EQ(xmp.pdfa_conformance,
                  test.conformances.empty() ? std::nullopt : std::optional(test.conformances.front()));
        // Presence does not follow from having a part: the amendment row has no part and no
        // conformance but still counts as present.
        EXPECT_EQ(xmp.pdfa_identification_present, test.present);
        EXPECT_EQ(xmp.identification_prefix_failed_tests, test.prefix_tests);
        EXPECT_EQ(xmp.pdfua_parts, test.ua_parts);
        EXPECT_EQ(xmp.pdfua_identification_present, test.ua_present);
        EXPECT_EQ(xmp.pdfua_identification_prefix_failed_tests, test.ua_prefix_tests);
    }
}

// A property may occur once in the whole packet, whether the second one stands in the same
// description or in another, and whether or not the two values agree.
TEST(XmpIdentificationTest, RepeatedPropertiesAreSyntaxErrors)
{
    struct Case {
        std::string descriptions;
        std::string error;
    };
    // The message names the property by namespace URI and local name. That is why the row that
    // repeats the part under the pdfa prefix gets the same text as the row that uses pdfaid twice.
    const std::string part_twice = "XMP property {http://www.aiim.org/pdfa/ns/id/}part is declared more than once";
    const std::vector<Case> cases = {
        {"<rdf:Description rdf:about='' pdfaid:part='2'/><rdf:Description rdf:about='' pdfaid:part='3'/>",
         part_twice},
        // The second one under a wrong prefix never reaches the prefix check.
        {"<rdf:Description rdf:about='' pdfaid:part='2'/>"
         "<rdf:Description rdf:about='' xmlns:pdfa='http://www.aiim.org/pdfa/ns/id/'><pdfa:part>2</pdfa:part>"
         "</rdf:Description>",
         part_twice},
        {"<rdf:Description rdf:about=''><pdfuaid:part>1</pdfuaid:part><pdfuaid:part>1</pdfuaid:part>"
         "</rdf:Description>",
         "XMP property {http://www.aiim.org/pdfua/ns/id/}part is declared more than once"},
    };
    for (const Case& test : cases) {
        const PdfResult<XmpMetadata> result = parse_xmp(packet(test.descriptions));
        // Stops the test if the packet was accepted, as the next line reads error() and that needs
        // a refusal.
        ASSERT_FALSE(result.has_value()) << test.descriptions;
        EXPECT_EQ(xml::refusal_text(result.error()), test.error);
    }
}

// Covers how language alternatives and arrays are reduced to plain values, and which flags are
// left behind when the reduction finds no x-default entry.
TEST(XmpFactsTest, DublinCoreTitlesCreatorsAndDescriptions)
{
    const XmpMetadata xmp = parsed(packet(
        "<rdf:Description rdf:about=''>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='fr'>Titre</rdf:li><rdf:li xml:lang='X-Default'>Title</rdf:li>"
        "</rdf:Alt></dc:title>"
        "<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>"
        "<dc:description><rdf:Alt><rdf:li xml:lang='fr'>Un</rdf:li><rdf:li xml:lang='de'>Ein</rdf:li></rdf:Alt>"
        "</dc:description></rdf:Description>"));
    EXPECT_TRUE(xmp.dc_title_present);
    // The label is written X-Default and stands second, so the match ignores case and does not
    // depend on position. The French entry is passed over.
    EXPECT_EQ(xmp.title_x_default, std::vector<std::string>{"Title"});
    EXPECT_EQ(xmp.creators, (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(xmp.creator_container_count, 1U);
    // With no x-default entry the first item is taken, here the French one, and the flag checked
    // below records that this happened.
    EXPECT_EQ(xmp.description_x_default, std::vector<std::string>{"Un"});
    // fr and de, neither x-default.
    EXPECT_TRUE(xmp.lang_alt_without_x_default);

    // The legacy Dublin Core URI names the same schema; a Bag is counted but gives no creators.
    const XmpMetadata bag = parsed(packet(
        "<rdf:Description rdf:about='' xmlns:dc11='http://purl.org/dc/1.1/'>"
        "<dc11:creator><rdf:Bag><rdf:li>Cy</rdf:li></rdf:Bag></dc11:creator></rdf:Description>"));
    EXPECT_TRUE(bag.creators.empty());
    // The container is counted whatever its kind, so a count of 1 with no creators tells a wrong
    // container apart from a missing property, which would give 0.
    EXPECT_EQ(bag.creator_container_count, 1U);
}

TEST(XmpFactsTest, TitleAsAttributeOrWithoutLanguagesGivesNoTitleText)
{
    const XmpMetadata attribute = parsed(packet("<rdf:Description rdf:about='' dc:title='Plain'/>"));
    // A title written as an attribute is not a language alternative, so it does not even count as
    // present. Other properties, such as pdf:Producer in the next test, are accepted as
    // attributes.
    EXPECT_FALSE(attribute.dc_title_present);
    EXPECT_TRUE(attribute.title_x_default.empty());

    const XmpMetadata unlabelled = parsed(packet(
        "<rdf:Description rdf:about=''><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>A</rdf:li>"
        "<rdf:li>B</rdf:li></rdf:Alt></dc:title></rdf:Description>"));
    EXPECT_TRUE(unlabelled.dc_title_present);
    // One item without xml:lang is enough to withhold the title text, although the other item is a
    // proper x-default with the value A.
    EXPECT_TRUE(unlabelled.title_x_default.empty());
    // The flag stays false even though no text was returned, so it must not be worked out from an
    // empty title list.
    EXPECT_FALSE(unlabelled.lang_alt_without_x_default);
}

// The same kind of value is written in three ways here: as an attribute, as element text and as
// rdf:resource. All of them have to arrive in the lists as plain strings.
TEST(XmpFactsTest, PdfAndBasicSchemaValuesInDocumentOrder)
{
    const XmpMetadata xmp = parsed(packet(
        "<rdf:Description rdf:about='' pdf:Producer='P1' xmp:CreateDate='2020-01-02'>"
        "<pdf:Keywords>a, b</pdf:Keywords><xmp:CreatorTool><!-- none -->Tool</xmp:CreatorTool>"
        "<xmp:ModifyDate rdf:resource='2021-03-04T05:06:07Z'/></rdf:Description>"));
    EXPECT_EQ(xmp.producers, std::vector<std::string>{"P1"});
    // The comma does not split the text: keywords are one value per property, not one per word.
    EXPECT_EQ(xmp.keywords, std::vector<std::string>{"a, b"});
    // A comment before the text leaves the value empty.
    EXPECT_EQ(xmp.creator_tools, std::vector<std::string>{""});
    EXPECT_EQ(xmp.create_dates, std::vector<std::string>{"2020-01-02"});
    // The element has no text, so the value comes from its rdf:resource attribute.
    EXPECT_EQ(xmp.modify_dates, std::vector<std::string>{"2021-03-04T05:06:07Z"});
}

// The header is searched for a name, an equals sign and a quoted value. White space around the
// sign and either kind of quote are accepted, while bare values such as bytes=1234 do not count.
TEST(XmpFactsTest, PacketHeaderAndStoredEncoding)
{
    struct Case {
        std::string header;
        bool has_bytes;
        bool has_encoding;
    };
    const std::vector<Case> cases = {
        {"begin='' id='W5M0MpCehiHzreSzNTczkc9d'", false, false},
        {"begin='' bytes=\"1234\" encoding='UTF-8'", true, true},
        {"begin='' bytes = '1234'", true, false},
        {"begin='' bytes=1234 encoding=UTF-8", false, false},
        // The name may sit inside a longer word; the closing mark may be anywhere later.
        {"begin='' xencoding='UTF-8", false, false},
        {"begin='' mybytes='1'", true, false},
    };
    for (const Case& test : cases) {
        // Only the header changes from row to row, so a difference in the two flags can come from
        // nothing else.
        const XmpMetadata xmp = parsed(packet("<rdf:Description rdf:about='' pdf:Producer='x'/>", test.header));
        EXPECT_EQ(xmp.packet_header_has_bytes, test.has_bytes) << test.header;
        // The search must end with the header. In the row whose encoding value lacks its closing
        // quote, later quotes exist in the xmlns declarations of the packet, yet the result is
        // false.
        EXPECT_EQ(xmp.packet_header_has_encoding, test.has_encoding) << test.header;
        // This flag describes the stored bytes, so it is true with or without an encoding entry in
        // the header.
        EXPECT_TRUE(xmp.actual_encoding_is_utf8);
    }
}

// Three xpacket instructions are present and only the middle one has no bytes entry. A false
// result therefore shows that neither the first one nor the trailer after the RDF was used.
TEST(XmpFactsTest, TheLastHeaderBeforeTheRdfCounts)
{
    const std::string bytes =
        "<?xpacket begin='' bytes='1'?><?xpacket begin=''?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/>"
        "</x:xmpmeta><?xpacket end='w' bytes='1'?>";
    EXPECT_FALSE(parsed(bytes).packet_header_has_bytes);
}

// Decoding and the stored-encoding flag are separate: the text is converted for parsing, and the
// flag still reports what the bytes were.
TEST(XmpFactsTest, Utf16PacketParsesButIsNotStoredAsUtf8)
{
    // An ASCII packet, so widening byte by byte makes it UTF-16.
    const std::string plain = packet("<rdf:Description rdf:about='' pdfaid:part='2'/>", "begin=''");
    // Big-endian mark, so each character below is written with its zero high byte first; '<'
    // becomes 00 3C.
    std::string utf16 = "\xFE\xFF"s;
    for (const char c : plain) {
        utf16.push_back('\0');
        utf16.push_back(c);
    }
    const XmpMetadata xmp = parsed(utf16);
    EXPECT_EQ(xmp.pdfa_parts, std::vector<std::string>{"2"});
    EXPECT_FALSE(xmp.actual_encoding_is_utf8);
}

// A well-formed packet without usable RDF is no error. The whole record is compared with a default
// one, so the bytes entry in the header of the first packet must leave no trace either.
TEST(XmpFactsTest, PacketWithoutRdfGivesTheEmptyRecord)
{
    const std::vector<std::string> packets = {
        "<?xpacket begin='' bytes='1'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>",
        // The search ends inside x:xmpmeta even when a later sibling holds rdf:RDF.
        "<root><x:xmpmeta xmlns:x='adobe:ns:meta/'><other/></x:xmpmeta>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
        " xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2'/></rdf:RDF></root>",
    };
    for (const std::string& bytes : packets) {
        EXPECT_EQ(parsed(bytes), XmpMetadata{}) << bytes;
    }
    // Without any wrapper the RDF is found wherever it is nested.
    const XmpMetadata nested = parsed(
        "<a><b><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description"
        " xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2'/></rdf:RDF></b></a>");
    EXPECT_EQ(nested.pdfa_parts, std::vector<std::string>{"2"});
}

// The rows fail at different stages: the first while the packet is loaded, the others in the RDF
// checks that follow. In each case parse_xmp must hand on the text of the stage that refused.
TEST(XmpFactsTest, XmlAndRdfErrorsArePassedOnUnchanged)
{
    // Unlike the tables above, bytes is the complete input, because the document type row must not
    // be wrapped by packet().
    struct Case {
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"<!DOCTYPE x><x/>", "DTD and XML declarations other than comments or CDATA are disabled"},
        {packet("<rdf:li>x</rdf:li>"), "node element must be rdf:Description or a typed node"},
        {packet("<rdf:Description rdf:about=''><rdf:li>x</rdf:li></rdf:Description>"), "misplaced rdf:li element"},
        {packet("<rdf:Description rdf:about=''><dc:title><![CDATA[x]]></dc:title></rdf:Description>"),
         "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
    };
    for (const Case& test : cases) {
        const PdfResult<XmpMetadata> result = parse_xmp(test.bytes);
        ASSERT_FALSE(result.has_value()) << test.bytes;
        EXPECT_EQ(xml::refusal_text(result.error()), test.error);
    }
}

// Damaged packets give facts or an error text, never a crash or a hang; the property model is
// also exercised on trees that the RDF check would refuse.
TEST(XmpFactsTest, MutatedPacketsNeverCrash)
{
    // The property model, and an extension-schema container with the schema checks behind it.
    const std::vector<std::string> seeds = {packet(
        "<rdf:Description rdf:about='' pdfaid:part='2' xml:lang='en'><pdfaid:conformance>B</pdfaid:conformance>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>T</rdf:li><rdf:li xml:lang='de_at'>U</rdf:li></rdf:Alt>"
        "</dc:title><dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>"
        "<dc:source rdf:parseType='Resource'><rdf:value>v</rdf:value><xmp:Label>q</xmp:Label></dc:source>"
        "<xmp:Thumb><rdf:Description><rdf:value><rdf:Bag><rdf:li>b</rdf:li></rdf:Bag></rdf:value>"
        "</rdf:Description></xmp:Thumb></rdf:Description>",
        "begin='' bytes='12' encoding='UTF-8'"),
        packet("<rdf:Description rdf:about='' pdfaid:part='1' xmlns:pdfaExtension='http://www.aiim.org/pdfa/ns/extension/'"
               " xmlns:pdfaSchema='http://www.aiim.org/pdfa/ns/schema#'"
               " xmlns:pdfaProperty='http://www.aiim.org/pdfa/ns/property#'"
               " xmlns:pdfaType='http://www.aiim.org/pdfa/ns/type#' xmlns:pdfaField='http://www.aiim.org/pdfa/ns/field#'"
               " xmlns:ex='urn:ex/' xmlns:exf='urn:exf/'><pdfaExtension:schemas><rdf:Bag>"
               "<rdf:li rdf:parseType='Resource'><pdfaSchema:namespaceURI>urn:ex/</pdfaSchema:namespaceURI>"
               "<pdfaSchema:property><rdf:Seq><rdf:li pdfaProperty:name='t' pdfaProperty:valueType='Seq N'/>"
               "</rdf:Seq></pdfaSchema:property><pdfaSchema:valueType><rdf:Seq><rdf:li rdf:parseType='Resource'>"
               "<pdfaType:type>N</pdfaType:type><pdfaType:namespaceURI>urn:exf/</pdfaType:namespaceURI>"
               "<pdfaType:field><rdf:Seq><rdf:li pdfaField:name='c' pdfaField:valueType='N'/>"
               "<rdf:li pdfaField:name='p' pdfaField:valueType='XPath'/></rdf:Seq></pdfaType:field></rdf:li>"
               "</rdf:Seq></pdfaSchema:valueType></rdf:li></rdf:Bag></pdfaExtension:schemas>"
               "<ex:t><rdf:Seq><rdf:li rdf:parseType='Resource'><exf:c rdf:parseType='Resource'><exf:p>a[b]</exf:p>"
               "</exf:c></rdf:li></rdf:Seq></ex:t></rdf:Description>")};
    // Both seeds have to be accepted as they stand. If one were refused from the start, its
    // mutations would mostly be refused too and would test little beyond the error path.
    for (const std::string& seed : seeds) {
        ASSERT_TRUE(parse_xmp(seed).has_value()) << seed;
    }
    // Markup characters break the structure, \x01 calls for control repair, and \x80, \xC3 and
    // \xFF can make the UTF-8 invalid. The letter after \xFF must not be a hexadecimal digit, or
    // it would become part of the escape.
    constexpr std::string_view alphabet = "<>/!?-_[]\"'=:& \x01\x80\xC3\xFFrdfli";
    // A fixed start value makes each run produce the same packets, so a failure can be repeated.
    std::uint32_t random = 4711;
    // Linear congruential generator that relies on unsigned arithmetic wrapping at 32 bits. The
    // low eight bits are dropped because they repeat after short periods. The result lies in 0 to
    // bound - 1, and bound must not be zero.
    const auto next = [&random](std::uint32_t bound) {
        random = random * 1664525U + 1013904223U;
        return (random >> 8) % bound;
    };
    std::size_t parsed_packets = 0;
    for (int round = 0; round < 4000; ++round) {
        // Even rounds take the first seed and odd rounds the second, each as a fresh copy, so
        // edits do not pile up between rounds.
        std::string bytes = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const std::uint32_t edits = 1 + next(4);
        for (std::uint32_t edit = 0; edit < edits; ++edit) {
            // Drawn against the current size, since earlier edits change it. Four edits remove at
            // most 32 bytes, far less than a seed holds, so the size cannot reach zero.
            const std::size_t position = next(static_cast<std::uint32_t>(bytes.size()));
            const char byte = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
            // Overwrites, inserts or erases. An erase asks for 1 to 8 bytes, and std::string
            // shortens a count that runs past the end; the position itself is below the size, so
            // no call throws.
            switch (next(3)) {
            case 0: bytes[position] = byte; break;
            case 1: bytes.insert(position, 1, byte); break;
            default: bytes.erase(position, 1 + next(8)); break;
            }
        }
        const PdfResult<XmpMetadata> facts = parse_xmp(bytes);
        if (facts) {
            ++parsed_packets;
        } else {
            EXPECT_FALSE(xml::refusal_text(facts.error()).empty());
        }
        // Loaded a second time, without the RDF check of parse_xmp, so trees refused above can
        // still reach the loop below.
        const PdfResult<XmpPacket> loaded = load_xmp_packet(bytes);
        const std::optional<XmpRoot> root = loaded ? select_xmp_root(loaded->tree) : std::nullopt;
        if (!root) {
            continue;
        }
        // The results are thrown away: the calls only have to return for whatever shape the
        // damaged tree has.
        for (const XmpProperty& property : top_level_properties(root->rdf, loaded->text)) {
            (void)property.value();
            (void)property.prefix(loaded->text);
            (void)property.is_simple();
            (void)lang_alt_without_x_default(property);
            // The functions in this block work on an element node, which an attribute property
            // does not offer.
            if (!property.is_attribute()) {
                (void)localized_text_value(property.node());
                (void)ordered_array_values(property.node());
                (void)child_properties(property.node());
            }
        }
    }
    // The mutations must leave enough packets intact to reach the property model.
    EXPECT_GT(parsed_packets, 100U);
}

// Packets as a common PostScript and PDF interpreter writes them for PDF/A output.
TEST(XmpFactsTest, PacketsWrittenForPdfaOutput)
{
    // The expected record is filled in by hand and compared as a whole, so a fact that is not set
    // here, such as a PDF/UA part, must keep its default value in the parsed packet.
    XmpMetadata pdfa2;
    pdfa2.pdfa_part = "2";
    pdfa2.pdfa_conformance = "B";
    pdfa2.pdfa_identification_present = true;
    // The list and the single value above are separate fields and both have to be set, with the
    // single value equal to the first entry.
    pdfa2.pdfa_parts = {"2"};
    pdfa2.pdfa_conformances = {"B"};
    pdfa2.dc_title_present = true;
    pdfa2.title_x_default = {"Quarterly report"};
    pdfa2.creators = {"Ada Lovelace"};
    pdfa2.creator_container_count = 1;
    pdfa2.description_x_default = {"Figures"};
    pdfa2.keywords = {"tessik, fixtures"};
    pdfa2.creator_tools = {"UnknownApplication"};
    pdfa2.producers = {"GPL Ghostscript 10.00.0"};
    pdfa2.create_dates = {"2026-12-14T14:53:02Z"};
    pdfa2.modify_dates = {"2026-12-14T14:53:02Z"};
    pdfa2.actual_encoding_is_utf8 = true;
    EXPECT_EQ(parsed(test::read_fixture("xmp/ghostscript-pdfa2.xmp")), pdfa2);

    // Starts from the PDF/A-2 record and changes just the part, in both of its fields.
    // Conformance, dates and texts have to be the same in the two fixtures.
    XmpMetadata pdfa1 = pdfa2;
    pdfa1.pdfa_part = "1";
    pdfa1.pdfa_parts = {"1"};
    EXPECT_EQ(parsed(test::read_fixture("xmp/ghostscript-pdfa1.xmp")), pdfa1);

    // Info texts that PDF/A-1 XMP cannot hold are dropped; the producer is then an attribute.
    XmpMetadata discarded = pdfa2;
    // The title is replaced by a placeholder text instead of being left out, so dc_title_present
    // keeps the true value copied from pdfa2.
    discarded.title_x_default = {"Untitled"};
    discarded.creators = {};
    // Zero means that no creator container exists at all, as opposed to one that gives no
    // creators.
    discarded.creator_container_count = 0;
    discarded.description_x_default = {};
    discarded.keywords = {};
    discarded.create_dates = {"2026-12-14T14:53:16Z"};
    discarded.modify_dates = {"2026-12-14T14:53:16Z"};
    EXPECT_EQ(parsed(test::read_fixture("xmp/ghostscript-pdfa2-discarded-docinfo.xmp")), discarded);
}

}  // namespace
}  // namespace tessik::metadata
