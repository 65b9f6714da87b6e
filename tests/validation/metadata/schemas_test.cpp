/*
 * Checks how XMP metadata is judged against the predefined property tables and against the
 * extension schemas that a packet declares for itself. Small string builders assemble schema,
 * property, value type and field descriptions, packet() wraps them in a complete XMP document, and
 * parsed() runs parse_xmp() on it. The tests then compare sets in the resulting XmpMetadata with
 * expected entries: numbers of failed form tests, undefined names, and names with a type that
 * their value does not meet. Lower-level tests call the type key, scalar value, XPath and
 * declaration-collecting functions directly. The tests share no mutable state, and the last two
 * read packets from fixture files.
 */
#include <tessik/metadata/schemas.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tessik/metadata/metadata.hpp>
#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/packet.hpp>
#include <tessik/metadata/schema_tables.hpp>

#include "test_support.hpp"

namespace tessik::metadata {
namespace {

using namespace std::string_literals;
using Entries = std::set<std::string>;
using Tests = std::set<std::uint8_t>;

// Must stay equal to the URI that packet() binds to the prefix ex, because schema() declares
// properties for this constant while the test bodies write their values as ex: elements. If the
// two differed, the values would no longer match their declarations.
constexpr std::string_view example_namespace = "http://example.com/ns/ex/";

// A packet with the usual prefixes declared and one rdf:Description holding `body`, identified
// as PDF/A part `part`.
std::string packet(std::string_view part, std::string_view body)
{
    // The s suffix on the last piece makes the whole run of adjacent literals one std::string,
    // which is what lets operator+ append the part. Both arguments go in unescaped, so a body has
    // to be well-formed XML that uses the prefixes bound here or binds its own, and a part must
    // not contain a single quote.
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'"
           " xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
           " xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' xmlns:xmpRights='http://ns.adobe.com/xap/1.0/rights/'"
           " xmlns:xmpMM='http://ns.adobe.com/xap/1.0/mm/' xmlns:stRef='http://ns.adobe.com/xap/1.0/sType/ResourceRef#'"
           " xmlns:exif='http://ns.adobe.com/exif/1.0/' xmlns:xmpDM='http://ns.adobe.com/xmp/1.0/DynamicMedia/'"
           " xmlns:pdfaExtension='http://www.aiim.org/pdfa/ns/extension/'"
           " xmlns:pdfaSchema='http://www.aiim.org/pdfa/ns/schema#'"
           " xmlns:pdfaProperty='http://www.aiim.org/pdfa/ns/property#'"
           " xmlns:pdfaType='http://www.aiim.org/pdfa/ns/type#' xmlns:pdfaField='http://www.aiim.org/pdfa/ns/field#'"
           " xmlns:stEvt='http://ns.adobe.com/xap/1.0/sType/ResourceEvent#'"
           " xmlns:stVer='http://ns.adobe.com/xap/1.0/sType/Version#' xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'"
           " xmlns:ex='http://example.com/ns/ex/' xmlns:exf='http://example.com/ns/exf/'>"
           "<rdf:Description rdf:about='' pdfaid:part='"s +
           std::string(part) + "'>" + std::string(body) + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// Parses a packet that the caller expects to be accepted. A refusal is recorded as a non-fatal
// failure showing the refusal text and the whole packet, so cases that expect a refusal must call
// parse_xmp() themselves.
XmpMetadata parsed(std::string_view part, std::string_view body)
{
    const std::string bytes = packet(part, body);
    PdfResult<XmpMetadata> result = parse_xmp(bytes);
    EXPECT_TRUE(result.has_value()) << (result ? "" : xml::refusal_text(result.error())) << "\n" << bytes;
    // After a refusal the default value lets the calling test go on to its remaining cases instead
    // of reading a result that holds an error.
    return result.value_or(XmpMetadata{});
}

// Builds the text form in which the result sets name a property. The doubled braces in the format
// string are literal ones, so a namespace N and the rest "size (undefined)" give "{N}size
// (undefined)". Sets of property names use the bare name as the rest, and sets of value types add
// the type in parentheses.
std::string entry(std::string_view namespace_uri, std::string_view rest)
{
    return fmt::format("{{{}}}{}", namespace_uri, rest);
}

// The tables written as "{namespace}name=type" lines: their sizes pin every namespace URI and
// every line.
TEST(XmpSchemaTablesTest, TablesHaveTheirLinesAndSizes)
{
    // Returns the total text size of a table and its number of distinct properties. Comparing the
    // second number with the length of the table shows that no property is listed twice.
    const auto measure = [](std::span<const PredefinedProperty> table) {
        std::size_t bytes = 0;
        std::set<std::string> keys;
        for (const PredefinedProperty& line : table) {
            // A line with a namespace of 32 characters, the name "title" and the type "lang alt"
            // counts 32 + 5 + 8 + 4 = 49.
            bytes += line.namespace_uri.size() + line.name.size() + line.type.size() + 4;  // { } = and line feed
            // The type is left out of the key, so one property listed twice with different types
            // collapses to one key and lowers the count.
            keys.insert(entry(line.namespace_uri, line.name));
        }
        return std::pair{bytes, keys.size()};
    };
    // These are exact figures: adding or removing a line, or changing the length of a name, type
    // or namespace URI, means updating the numbers here as well.
    EXPECT_EQ(predefined_xmp2004_properties().size(), 172u);
    EXPECT_EQ(measure(predefined_xmp2004_properties()), (std::pair<std::size_t, std::size_t>{9126, 172}));
    EXPECT_EQ(predefined_pdfa_2_or_3_properties().size(), 110u);
    EXPECT_EQ(measure(predefined_pdfa_2_or_3_properties()), (std::pair<std::size_t, std::size_t>{6849, 110}));

    // The PDF/A-2 and PDF/A-3 table decides where both list a property.
    EXPECT_EQ(predefined_xmp2004_type(exif_namespace, "GPSMeasureMode", false), "integer");
    // The last argument selects the rules of PDF/A-2 and PDF/A-3. GPSMeasureMode is an integer
    // without it and text with it, which is why the value "x" is an error under part 1 and passes
    // under part 2 in the test of predefined properties.
    EXPECT_EQ(predefined_xmp2004_type(exif_namespace, "GPSMeasureMode", true), "text");
    EXPECT_EQ(predefined_xmp2004_type(photoshop_namespace, "SupplementalCategories", true), "bag text");
    // Dynamic media counts as predefined only when the flag is set. Under PDF/A-1 its properties
    // therefore need an extension schema, and an undeclared one is reported among the extension
    // results.
    EXPECT_FALSE(predefined_xmp2004_namespace(xmp_dynamic_media_namespace, false));
    EXPECT_TRUE(predefined_xmp2004_namespace(xmp_dynamic_media_namespace, true));
    EXPECT_EQ(base_xmp_types().size(), 28u);
}

// Type texts are compared through a normal form: surrounding white space goes, letters become
// lower case, and the words "open choice of" or "closed choice of" drop out, so "seq Closed Choice
// of Integer" becomes "seq integer". Where no item type is left, text takes its place: "Seq"
// becomes "seq text", and both "Closed Choice" and the empty string become "text".
TEST(XmpTypeKeyTest, KeysOfTypeTexts)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Closed Choice of Text", "text"},
        {"closed choice of text", "text"},
        {"Open Choice of Text", "text"},
        {"Text", "text"},
        {"Bag ProperName", "bag propername"},
        {"seq Closed Choice of Integer", "seq integer"},
        {"Open Choice", "text"},
        {"Closed Choice", "text"},
        {"Seq", "seq text"},
        {"Bag", "bag text"},
        {"Lang Alt", "lang alt"},
        {" \tMIMEType \n", "mimetype"},
        {"", "text"},
        {"Salt", "salt text"},
        {"\xC4\xB0nteger", "i\xCC\x87nteger"},  // the full lower-case mapping may lengthen a text
    };
    for (const auto& [type, key] : cases) {
        EXPECT_EQ(xmp_type_key(type), key) << type;
    }
    // The known types are given as lower-case keys, the form that xmp_type_key() yields. Array
    // words in front of the item type are peeled off repeatedly, so "Bag Seq MyStruct" comes down
    // to "mystruct" and is known. "Set" is no array word, so "Set Integer" stays unknown although
    // its last word is known.
    const TypeKeys known = {"integer", "mystruct"};
    EXPECT_TRUE(xmp_type_is_known("Integer", known));
    EXPECT_TRUE(xmp_type_is_known("Bag Seq MyStruct", known));
    EXPECT_TRUE(xmp_type_is_known("Closed Choice of Integer", known));
    EXPECT_FALSE(xmp_type_is_known("Bag Other", known));
    EXPECT_FALSE(xmp_type_is_known("Set Integer", known));
}

// Covers the value forms of single types, addressed by normalised key rather than by the type text
// of a description. Arrays, structures and language alternatives are exercised through whole
// packets in the tests further down.
TEST(XmpValueTypeTest, ScalarValues)
{
    struct Case {
        std::string key;
        std::string value;
        bool passes;
    };
    // Numbers take no surrounding space and no exponent, and a real with a point needs a digit
    // after it: ".5" passes and "1." does not. Booleans are capitalised. In a coordinate,
    // "12,34,56N" and "12,34.56W" pass, while one-digit seconds, a lower-case direction and the
    // three-digit degrees of "123,45,67N" fail. A MIME type has one slash with text on both sides
    // and no parameters. An empty value fails as an integer but passes as a uri.
    const std::vector<Case> cases = {
        {"boolean", "True", true},         {"boolean", "False", true},       {"boolean", "true", false},
        {"integer", "+7", true},           {"integer", "-12", true},         {"integer", "7.0", false},
        {"integer", "", false},            {"integer", " 7", false},         {"real", "1.5", true},
        {"real", ".5", true},              {"real", "-0.25", true},          {"real", "1.", false},
        {"real", "1e3", false},            {"real", "1.2.3", false},         {"real", ".", false},
        {"date", "2020-06-01T12:00+02:00", true},                            {"date", "yesterday", false},
        {"gpscoordinate", "12,34,56N", true},                                {"gpscoordinate", "12,34.56W", true},
        {"gpscoordinate", "123,45,67N", false},                              {"gpscoordinate", "12,34,56n", false},
        {"gpscoordinate", "12,34,5N", false},                                {"mimetype", "application/pdf", true},
        {"mimetype", "image/svg+xml", true},                                 {"mimetype", "application/", false},
        {"mimetype", "/pdf", false},       {"mimetype", "application/pdf; x", false},
        {"mimetype", "a/b/c", false},      {"text", "anything at all", true}, {"uri", "", true},
        {"xpath", "//x[@y='1']", true},    {"xpath", "a[", false},
    };
    for (const Case& test : cases) {
        // The value comes first and the key second. Both are strings here, so the compiler would
        // not notice if they were swapped.
        EXPECT_EQ(scalar_xmp_value_matches(test.value, test.key), test.passes) << test.key << " " << test.value;
    }
}

// Syntax is what counts, not evaluation: a division by zero, an unbound variable such as $v and an
// undeclared prefix as in a:b/c are all accepted. Function names are the exception, since a call
// to an unknown function is refused although it is well formed.
TEST(XmpValueTypeTest, XPathExpressions)
{
    const std::vector<std::string> accepted = {
        "/a/b", "count(/a)", "a:b/c", "//x[@y='1']", "..", "a | b", "child::node()", "@*", "1 div 0", "-1", "/",
        "text()", "$v", "$p:v + 1", "concat('a', $w)", "- - 1", "(1)"};
    // The explicit length 3 keeps the NUL inside the string; built from the bare literal it would
    // stop at "a", which is a valid expression. The last text has balanced parentheses and differs
    // from the accepted "(1)" only in being nested 5000 deep, so it pins a limit on nesting, which
    // keeps hostile depth from exhausting a recursive parser's stack.
    const std::vector<std::string> refused = {
        "", "  ", "foo(", "1 +", "'unterminated", "a[", "//", "a b", "a::b", "@", "a/", "unknownfn(1)",
        std::string("a\0b", 3), std::string(5000, '(') + "1" + std::string(5000, ')')};
    for (const std::string& text : accepted) {
        EXPECT_TRUE(is_xpath_expression(text)) << text;
    }
    for (const std::string& text : refused) {
        // Cuts the message to 20 characters because the nested case is 10001 characters long.
        // Taking a substring from position 0 is also valid for the empty text.
        EXPECT_FALSE(is_xpath_expression(text)) << text.substr(0, 20);
    }
}

// One property per packet against the predefined tables: the entries of the two sets.
TEST(XmpPredefinedSchemasTest, PropertiesAgainstTheirTypes)
{
    struct Case {
        std::string name;
        std::string part;
        std::string body;
        // Expected names together with the type their value fails to meet. A name that the tables
        // do not list appears here too, with "undefined" in place of a type.
        Entries value_types;
        // Expected bare names that a predefined namespace does not list. A listed name with a bad
        // value belongs in value_types only, so most cases leave this set empty.
        Entries properties = {};
    };
    const std::string dc = std::string(dublin_core_namespace);
    // Types from the predefined tables appear in entries as lower-case keys, hence "resourceref".
    // Types from an extension schema keep the spelling of their description, as in "size
    // (Integer)" in the extension tests.
    const std::string derived_from = entry(xmp_media_management_namespace, "DerivedFrom (resourceref)");
    const std::string title = entry(dublin_core_namespace, "title (lang alt)");
    // A language alternative must be an Alt in which at least one item carries xml:lang, though an
    // empty Alt passes. An ordered array fails as a whole when one item is wrong: "2020-01-01"
    // followed by "soon" gives one entry for dc:date. A structure may be empty, but a field it
    // does have must be listed, in the right namespace and of the right form, and a fault inside
    // is reported under the outer property. The dynamic media case under part 1 is empty only
    // because these two sets do not cover undeclared extension properties.
    const std::vector<Case> cases = {
        {"identification alone", "1", "", {}},
        {"dynamic media is no predefined schema under PDF/A-1", "1", "<xmpDM:duration>abc</xmpDM:duration>", {}},
        {"dynamic media under PDF/A-2", "2", "<xmpDM:duration>abc</xmpDM:duration>",
         {entry(xmp_dynamic_media_namespace, "duration (time)")}},
        {"dynamic media time structure", "3",
         "<xmpDM:duration rdf:parseType='Resource'><xmpDM:value>5</xmpDM:value><xmpDM:scale>1/25</xmpDM:scale>"
         "</xmpDM:duration>",
         {}},
        {"unlisted property of a predefined namespace", "1", "<dc:foo>x</dc:foo>",
         {entry(dublin_core_namespace, "foo (undefined)")}, {entry(dublin_core_namespace, "foo")}},
        {"legacy Dublin Core namespace reads as the elements namespace", "1",
         "<dc11:foo xmlns:dc11='http://purl.org/dc/1.1/'>x</dc11:foo>",
         {entry(dublin_core_namespace, "foo (undefined)")}, {entry(dublin_core_namespace, "foo")}},
        {"date", "1", "<xmp:CreateDate>yesterday</xmp:CreateDate>", {entry(xmp_basic_namespace, "CreateDate (date)")}},
        {"integer under PDF/A-1", "1", "<exif:GPSMeasureMode>2</exif:GPSMeasureMode>", {}},
        {"not an integer under PDF/A-1", "1", "<exif:GPSMeasureMode>x</exif:GPSMeasureMode>",
         {entry(exif_namespace, "GPSMeasureMode (integer)")}},
        {"text under PDF/A-2", "2", "<exif:GPSMeasureMode>x</exif:GPSMeasureMode>", {}},
        {"GPS coordinate", "1", "<exif:GPSLatitude>123,45,67N</exif:GPSLatitude>",
         {entry(exif_namespace, "GPSLatitude (gpscoordinate)")}},
        {"boolean", "1", "<xmpRights:Marked>true</xmpRights:Marked>", {entry(xmp_rights_namespace, "Marked (boolean)")}},
        {"MIME type", "1", "<dc:format>application/</dc:format>", {entry(dublin_core_namespace, "format (mimetype)")}},
        {"real under PDF/A-2", "2", "<xmp:Rating>1.</xmp:Rating>", {entry(xmp_basic_namespace, "Rating (real)")}},
        {"Alt without languages", "1", "<dc:title><rdf:Alt><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Alt></dc:title>",
         {title}},
        {"Alt with one language", "1",
         "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>a</rdf:li><rdf:li>b</rdf:li></rdf:Alt></dc:title>", {}},
        {"empty Alt", "1", "<dc:title><rdf:Alt/></dc:title>", {}},
        {"Bag for a language alternative", "1",
         "<dc:title><rdf:Bag><rdf:li xml:lang='x-default'>a</rdf:li></rdf:Bag></dc:title>", {title}},
        {"simple text for an ordered array", "1", "<dc:creator>Ada</dc:creator>",
         {entry(dublin_core_namespace, "creator (seq propername)")}},
        {"ordered array items", "1", "<dc:creator><rdf:Seq><rdf:li>Ada</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>",
         {}},
        {"array item of the wrong form", "1",
         "<dc:date><rdf:Seq><rdf:li>2020-01-01</rdf:li><rdf:li>soon</rdf:li></rdf:Seq></dc:date>",
         {entry(dublin_core_namespace, "date (seq date)")}},
        {"structure", "1",
         "<xmpMM:DerivedFrom rdf:parseType='Resource'><stRef:documentID>uuid:1</stRef:documentID></xmpMM:DerivedFrom>",
         {}},
        {"structure field of another namespace", "1",
         "<xmpMM:DerivedFrom rdf:parseType='Resource'><dc:source>x</dc:source></xmpMM:DerivedFrom>", {derived_from}},
        {"unlisted structure field", "1",
         "<xmpMM:DerivedFrom rdf:parseType='Resource'><stRef:bogus>x</stRef:bogus></xmpMM:DerivedFrom>", {derived_from}},
        {"structure field of the wrong form", "1",
         "<xmpMM:DerivedFrom rdf:parseType='Resource'><stRef:manageUI><rdf:Bag/></stRef:manageUI>"
         "</xmpMM:DerivedFrom>",
         {derived_from}},
        {"empty structure", "1", "<xmpMM:DerivedFrom rdf:parseType='Resource'/>", {}},
        {"structure in one rdf:Description", "1",
         "<xmpMM:DerivedFrom><rdf:Description stRef:documentID='uuid:1'/></xmpMM:DerivedFrom>", {}},
        {"array for a structure", "1", "<xmpMM:DerivedFrom><rdf:Bag/></xmpMM:DerivedFrom>", {derived_from}},
        {"structure written as simple text", "1", "<xmpMM:DerivedFrom>x</xmpMM:DerivedFrom>", {derived_from}},
        {"a field of type any takes any form", "2",
         "<xmpDM:markers><rdf:Seq><rdf:li rdf:parseType='Resource'><xmpDM:startTime><rdf:Bag><rdf:li>x</rdf:li>"
         "</rdf:Bag></xmpDM:startTime><xmpDM:name>m</xmpDM:name></rdf:li></rdf:Seq></xmpDM:markers>",
         {}},
        {"qualified value", "1",
         "<xmpMM:SaveID><rdf:Description><rdf:value>3</rdf:value><ex:q>x</ex:q></rdf:Description></xmpMM:SaveID>", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const XmpMetadata xmp = parsed(test.part, test.body);
        // The sets are compared whole, so an unexpected extra entry fails a case just as a lacking
        // one does.
        EXPECT_EQ(xmp.invalid_predefined_xmp_value_types, test.value_types);
        EXPECT_EQ(xmp.invalid_predefined_xmp_properties, test.properties);
    }
}

// The two spellings of a structure that RDF/XML gives one meaning: the abbreviation
// rdf:parseType="Resource" and a sole rdf:Description node element.
enum class Spelling { ParseTypeResource, NestedDescription };

// A structure holding `fields` as the value of the property element `tag`.
std::string structure(std::string_view tag, std::string_view fields, Spelling spelling = Spelling::ParseTypeResource)
{
    if (spelling == Spelling::ParseTypeResource) {
        // The numbered placeholder {0} writes the tag twice, which keeps the start and end tags
        // matched. An attribute therefore cannot be passed along with the tag, since it would be
        // repeated in the end tag.
        return fmt::format("<{0} rdf:parseType='Resource'>{1}</{0}>", tag, fields);
    }
    // For the tag rdf:li and the fields F this gives an rdf:li element around one rdf:Description
    // around F. White space or a second node next to that rdf:Description is not added, because
    // the structure reading depends on it being the sole node.
    return fmt::format("<{0}><rdf:Description>{1}</rdf:Description></{0}>", tag, fields);
}

// The pieces of an extension-schema container, valid unless a case changes them.
std::string li(std::string_view fields, Spelling spelling = Spelling::ParseTypeResource)
{
    return structure("rdf:li", fields, spelling);
}

// Builds one item of a property array. The default category is valid; the value is compared
// case-sensitively, so passing "External" makes form test 10 fail. The spelling comes last, which
// means that a caller choosing it has to give the category as well.
std::string property(std::string_view name, std::string_view type, std::string_view category = "internal",
                     Spelling spelling = Spelling::ParseTypeResource)
{
    return li("<pdfaProperty:name>" + std::string(name) + "</pdfaProperty:name><pdfaProperty:valueType>" +
                  std::string(type) + "</pdfaProperty:valueType><pdfaProperty:category>" + std::string(category) +
                  "</pdfaProperty:category><pdfaProperty:description>d</pdfaProperty:description>",
              spelling);
}

// Builds one field description of a structured value type. It has no category, unlike a property
// description, and its name is looked up in the namespace of the value type that holds it.
std::string field(std::string_view name, std::string_view type, Spelling spelling = Spelling::ParseTypeResource)
{
    return li("<pdfaField:name>" + std::string(name) + "</pdfaField:name><pdfaField:valueType>" + std::string(type) +
                  "</pdfaField:valueType><pdfaField:description>d</pdfaField:description>",
              spelling);
}

// Builds one value type description. The namespace for its fields is fixed to the one packet()
// binds to exf, so a value of the type has to write its fields as exf: elements; the same names
// under ex: are a fault. With no fields the array is still written, but empty, which declares a
// simple type.
std::string value_type(std::string_view type, std::string_view fields, Spelling spelling = Spelling::ParseTypeResource)
{
    return li("<pdfaType:type>" + std::string(type) +
                  "</pdfaType:type><pdfaType:namespaceURI>http://example.com/ns/exf/</pdfaType:namespaceURI>"
                  "<pdfaType:prefix>exf</pdfaType:prefix><pdfaType:description>d</pdfaType:description>"
                  "<pdfaType:field><rdf:Seq>" +
                  std::string(fields) + "</rdf:Seq></pdfaType:field>",
              spelling);
}

// A schema description for a namespace; `extra` goes in after the property array.
std::string schema_for(std::string_view namespace_uri, std::string_view prefix, std::string_view properties,
                       std::string_view value_types = "", std::string_view extra = "",
                       Spelling spelling = Spelling::ParseTypeResource)
{
    std::string fields = fmt::format("<pdfaSchema:schema>Example</pdfaSchema:schema>"
                                     "<pdfaSchema:namespaceURI>{}</pdfaSchema:namespaceURI>"
                                     "<pdfaSchema:prefix>{}</pdfaSchema:prefix>",
                                     namespace_uri, prefix);
    // Without properties the whole element is left out instead of being written with an empty
    // array. That allows a description that declares nothing, and lets a caller supply a property
    // array of its own through extra without having two of them.
    if (!properties.empty()) {
        fields += "<pdfaSchema:property><rdf:Seq>" + std::string(properties) + "</rdf:Seq></pdfaSchema:property>";
    }
    fields += std::string(extra);
    // Left out when empty for the same reason, so a description without value types is the plain
    // default.
    if (!value_types.empty()) {
        fields += "<pdfaSchema:valueType><rdf:Seq>" + std::string(value_types) + "</rdf:Seq></pdfaSchema:valueType>";
    }
    return li(fields, spelling);
}

// A schema description for the example namespace.
std::string schema(std::string_view properties, std::string_view value_types = "", std::string_view extra = "",
                   Spelling spelling = Spelling::ParseTypeResource)
{
    // The prefix given here is the one packet() binds to the namespace, so a description and the
    // values it declares agree.
    return schema_for(example_namespace, "ex", properties, value_types, extra, spelling);
}

// Wraps one or more schema descriptions, simply concatenated by the caller. Bag is the required
// array kind; passing Seq makes form test 2 fail, yet the declarations inside are still read.
std::string container(std::string_view schemas, std::string_view kind = "Bag")
{
    return "<pdfaExtension:schemas><rdf:" + std::string(kind) + ">" + std::string(schemas) + "</rdf:" +
           std::string(kind) + "></pdfaExtension:schemas>";
}

// Two separate outcomes are checked for each packet: which form tests the descriptions fail, and
// how the values fare against whatever could be read from them. A form fault does not by itself
// cancel a declaration, so a property array written as a Bag fails test 6 while ex:size still
// counts as declared.
TEST(XmpExtensionSchemasTest, FormTestsAndDeclarations)
{
    struct Case {
        std::string name;
        std::string body;
        // Numbers of the form tests expected to fail. In the case with descriptions missing every
        // field, 2 is absent because the container itself is a correct Bag, and 16 to 18 are
        // absent because there is no field description to judge.
        Tests failed;
        // Expected bare names of properties for which no usable declaration was found.
        Entries undefined;
        // Expected names with the declared type that the value does not meet. Each undefined name
        // comes back here with "undefined" as its type, so the two sets grow together in those
        // cases.
        Entries invalid;
        // Placed last with a default so that the many PDF/A-1 cases can leave it out.
        std::string part = "1";
    };
    const std::string size = entry(example_namespace, "size");
    const std::string size_undefined = entry(example_namespace, "size (undefined)");
    const std::string size_integer = entry(example_namespace, "size (Integer)");
    // A valid description followed by a good or a bad value forms the first two cases, so the
    // difference between their results comes from the value alone.
    const std::string declared_size = container(schema(property("size", "Integer")));
    const std::string my_struct = value_type("MyStruct", field("w", "Integer"));
    // Types are looked up within their own description: "Bag MyStruct" fails test 9 when MyStruct
    // is declared only elsewhere, and the property then counts as undefined. A later description
    // for a namespace replaces the earlier one entirely, but inside one description the first
    // declaration of a name wins, so "x" is judged as Integer and not as Text. A type may contain
    // itself: in ex:tree the bad value sits two levels down and is still reported as "tree
    // (Node)".
    const std::vector<Case> cases = {
        {"declared and valid", declared_size + "<ex:size>5</ex:size>", {}, {}, {}},
        {"declared, value of the wrong form", declared_size + "<ex:size>x</ex:size>", {}, {}, {size_integer}},
        {"no container", "<ex:size>5</ex:size>", {}, {size}, {size_undefined}},
        {"container written as a Seq", container(schema(property("size", "Integer")), "Seq") + "<ex:size>5</ex:size>",
         {2}, {}, {}},
        {"container under another prefix",
         "<ext:schemas xmlns:ext='http://www.aiim.org/pdfa/ns/extension/'><rdf:Bag>" +
             schema(property("size", "Integer")) + "</rdf:Bag></ext:schemas><ex:size>5</ex:size>",
         {2}, {}, {}},
        {"schema description inside an rdf:Description, fields as attributes, no property array",
         "<pdfaExtension:schemas><rdf:Bag><rdf:li><rdf:Description pdfaSchema:schema='E'"
         " pdfaSchema:namespaceURI='http://example.com/ns/ex/' pdfaSchema:prefix='ex'/></rdf:li></rdf:Bag>"
         "</pdfaExtension:schemas><ex:size>5</ex:size>",
         {}, {size}, {size_undefined}},
        {"property array written as a Bag is still read",
         container(schema("", "", "<pdfaSchema:property><rdf:Bag>" + property("size", "Integer") +
                                      "</rdf:Bag></pdfaSchema:property>")) +
             "<ex:size>5</ex:size>",
         {6}, {}, {}},
        {"no property array declares nothing", container(schema("", my_struct)) + "<ex:size>5</ex:size>", {}, {size},
         {size_undefined}},
        {"category compared case-sensitively", container(schema(property("size", "Integer", "External"))), {10}, {},
         {}},
        {"array of a type declared in the same description",
         container(schema(property("list", "Bag MyStruct"), my_struct)) +
             "<ex:list><rdf:Bag><rdf:li rdf:parseType='Resource'><exf:w>3</exf:w></rdf:li></rdf:Bag></ex:list>",
         {}, {}, {}},
        {"type declared only in another description",
         container(schema(property("list", "Bag MyStruct")) +
                   li("<pdfaSchema:schema>Other</pdfaSchema:schema>"
                      "<pdfaSchema:namespaceURI>http://example.com/ns/other/</pdfaSchema:namespaceURI>"
                      "<pdfaSchema:prefix>o</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq/></pdfaSchema:property>"
                      "<pdfaSchema:valueType><rdf:Seq>" +
                      my_struct + "</rdf:Seq></pdfaSchema:valueType>")) +
             "<ex:list><rdf:Bag/></ex:list>",
         {9}, {entry(example_namespace, "list")}, {entry(example_namespace, "list (undefined)")}},
        {"choice of a base type", container(schema(property("size", "Closed Choice of Text"))) + "<ex:size>x</ex:size>",
         {}, {}, {}},
        {"field descriptions without names and types make a simple type",
         container(schema(property("dims", "Loose"),
                          value_type("Loose", li("<pdfaField:description>d</pdfaField:description>")))) +
             "<ex:dims>x</ex:dims>",
         {16, 17, 18}, {}, {}},
        {"structure fields in another namespace than declared",
         container(schema(property("dims", "MyStruct"), my_struct)) +
             "<ex:dims rdf:parseType='Resource'><ex:w>3</ex:w></ex:dims>",
         {}, {}, {entry(example_namespace, "dims (MyStruct)")}},
        {"a later description for a namespace replaces an earlier one",
         container(schema(property("size", "Integer")) + schema(property("other", "Text"))) + "<ex:size>5</ex:size>",
         {}, {size}, {size_undefined}},
        {"the first declaration of a name wins",
         container(schema(property("size", "Integer") + property("size", "Text"))) + "<ex:size>x</ex:size>", {}, {},
         {size_integer}},
        {"a structure whose field has its own type",
         container(schema(property("tree", "Node"), value_type("Node", field("child", "Node") + field("v", "Integer")))) +
             "<ex:tree rdf:parseType='Resource'><exf:child rdf:parseType='Resource'><exf:child rdf:parseType='Resource'>"
             "<exf:v>x</exf:v></exf:child></exf:child></ex:tree>",
         {}, {}, {entry(example_namespace, "tree (Node)")}},
        {"XPath values", container(schema(property("path", "XPath"))) + "<ex:path>a[</ex:path>", {}, {},
         {entry(example_namespace, "path (XPath)")}},
        {"dynamic media needs a declaration under PDF/A-1", "<xmpDM:duration>x</xmpDM:duration>", {},
         {entry(xmp_dynamic_media_namespace, "duration")}, {entry(xmp_dynamic_media_namespace, "duration (undefined)")}},
        {"dynamic media is predefined under PDF/A-2", "<xmpDM:tapeName>x</xmpDM:tapeName>", {}, {}, {}, "2"},
        {"descriptions missing every field",
         container(li("<pdfaSchema:property><rdf:Seq>" + li("<pdfaProperty:bogus>x</pdfaProperty:bogus>") +
                      "</rdf:Seq></pdfaSchema:property><pdfaSchema:valueType><rdf:Seq>" + li("") +
                      "</rdf:Seq></pdfaSchema:valueType>")),
         {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}, {}},
        {"fields under wrong prefixes",
         "<pdfaExtension:schemas xmlns:s='http://www.aiim.org/pdfa/ns/schema#'><rdf:Bag><rdf:li rdf:parseType='Resource'>"
         "<s:schema>E</s:schema><s:namespaceURI>http://example.com/ns/ex/</s:namespaceURI><s:prefix>ex</s:prefix>"
         "<s:property><rdf:Seq>" +
             property("size", "Integer") + "</rdf:Seq></s:property></rdf:li></rdf:Bag></pdfaExtension:schemas>" +
             "<ex:size>5</ex:size>",
         {3, 4, 5, 6}, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const XmpMetadata xmp = parsed(test.part, test.body);
        EXPECT_EQ(xmp.extension_schema_failed_tests, test.failed);
        EXPECT_EQ(xmp.undefined_extension_xmp_properties, test.undefined);
        EXPECT_EQ(xmp.invalid_extension_xmp_value_types, test.invalid);
        // The values under test belong to the extension side, so the predefined sets stay empty in
        // every case. This includes dynamic media, whose undeclared property appears among the
        // extension results under part 1 and in no set under part 2.
        EXPECT_TRUE(xmp.invalid_predefined_xmp_properties.empty());
        EXPECT_TRUE(xmp.invalid_predefined_xmp_value_types.empty());
    }
}

// Every place that holds a structure (a schema, property, value type or field description, the
// value of a declared or predefined structure, an array item, a field) is read alike in both
// spellings: the same tests fail and the same entries are made, whether the structure is valid
// or not.
TEST(XmpStructureSpellingTest, BothSpellingsAreJudgedAlike)
{
    using S = Spelling;
    // The defaults describe a valid packet, so a case that names only its body expects every set
    // to be empty. The body is a function because each case is built twice, once per spelling.
    struct Case {
        std::string name;
        std::function<std::string(Spelling)> body;  // the spelling of the structure the case is about
        Tests failed = {};
        Entries invalid_declared = {};
        Entries invalid_predefined = {};
        Entries undefined = {};
    };
    const std::string size = "<ex:size>5</ex:size>";
    // Fixed in one spelling, so that in the cases on descriptions the value stays the same and
    // only the description changes.
    const std::string dims = "<ex:dims rdf:parseType='Resource'><exf:w>3</exf:w></ex:dims>";
    const std::string my_struct = value_type("MyStruct", field("w", "Integer"));
    const std::string derived_from = entry(xmp_media_management_namespace, "DerivedFrom (resourceref)");
    const std::string dims_invalid = entry(example_namespace, "dims (MyStruct)");
    const std::string dims_undefined = entry(example_namespace, "dims (undefined)");
    const std::string size_property = property("size", "Integer");
    // The functions capture the strings above by reference and are called inside this test while
    // those strings are alive; the table must not outlive it. In the faulty cases a lacking prefix
    // or category fails form tests but leaves the property declared. A value type without its
    // namespace cannot be used at all, which makes ex:dims undefined, while a field of unknown
    // type leaves MyStruct declared and makes its value invalid.
    const std::vector<Case> cases = {
        {"schema description", [&](S s) { return container(schema(size_property, "", "", s)) + size; }},
        {"property description",
         [&](S s) { return container(schema(property("size", "Integer", "internal", s))) + size; }},
        {"value type description",
         [&](S s) {
             // The spelling goes to value_type(), not to the field inside it, so one structure
             // varies at a time.
             return container(schema(property("dims", "MyStruct"), value_type("MyStruct", field("w", "Integer"), s))) +
                    dims;
         }},
        {"field description",
         [&](S s) {
             // Here the spelling goes to the field description, one level further in, while the
             // value type around it keeps the default.
             return container(schema(property("dims", "MyStruct"), value_type("MyStruct", field("w", "Integer", s)))) +
                    dims;
         }},
        {"value of a declared structure",
         [&](S s) {
             return container(schema(property("dims", "MyStruct"), my_struct)) +
                    structure("ex:dims", "<exf:w>3</exf:w>", s);
         }},
        {"value of a predefined structure",
         [&](S s) { return structure("xmpMM:DerivedFrom", "<stRef:documentID>uuid:1</stRef:documentID>", s); }},
        {"items of an array of predefined structures",
         [&](S s) {
             // Both items take the spelling under test, and each has a different listed field, so
             // the array is read item by item.
             return "<xmpMM:History><rdf:Seq>" + structure("rdf:li", "<stEvt:action>saved</stEvt:action>", s) +
                    structure("rdf:li", "<stEvt:when>2020-01-01</stEvt:when>", s) + "</rdf:Seq></xmpMM:History>";
         }},
        {"a structure as the field of a structure",
         [&](S s) {
             // The outer item stays in the abbreviated spelling and only stVer:event varies, which
             // tests a structure reached through the field of another structure.
             return "<xmpMM:Versions><rdf:Seq>" +
                    li("<stVer:version>1</stVer:version>" +
                       structure("stVer:event", "<stEvt:action>saved</stEvt:action>", s)) +
                    "</rdf:Seq></xmpMM:Versions>";
         }},
        // Faults that each spelling shows alike.
        {"schema description with a field of another namespace",
         [&](S s) { return container(schema(size_property, "", "<dc:source>x</dc:source>", s)) + size; }, {1}},
        {"schema description without its prefix",
         [&](S s) {
             // Written out by hand because schema_for() always writes a prefix. Only test 5 fails:
             // the namespace and the property array are enough for ex:size to count as declared.
             return container(li("<pdfaSchema:schema>E</pdfaSchema:schema>"
                                 "<pdfaSchema:namespaceURI>http://example.com/ns/ex/</pdfaSchema:namespaceURI>"
                                 "<pdfaSchema:property><rdf:Seq>" +
                                     size_property + "</rdf:Seq></pdfaSchema:property>",
                                 s)) +
                    size;
         },
         {5}},
        {"property description without a category",
         [&](S s) {
             // Written out by hand because property() always writes a category. Test 10 reports
             // the category itself and test 6 the property array that holds the incomplete
             // description.
             return container(schema(li("<pdfaProperty:name>size</pdfaProperty:name>"
                                        "<pdfaProperty:valueType>Integer</pdfaProperty:valueType>"
                                        "<pdfaProperty:description>d</pdfaProperty:description>",
                                        s))) +
                    size;
         },
         {6, 10}},
        {"value type description without a namespace",
         [&](S s) {
             // Written out by hand because value_type() always writes the namespace. Besides 13
             // for the namespace, 7 fails for the value type array that holds the description.
             return container(schema(property("dims", "MyStruct"),
                                     li("<pdfaType:type>MyStruct</pdfaType:type><pdfaType:prefix>exf</pdfaType:prefix>"
                                        "<pdfaType:description>d</pdfaType:description><pdfaType:field><rdf:Seq>" +
                                            field("w", "Integer") + "</rdf:Seq></pdfaType:field>",
                                        s))) +
                    dims;
         },
         {7, 13}, {dims_undefined}, {}, {entry(example_namespace, "dims")}},
        {"field description of an unknown type",
         [&](S s) {
             return container(schema(property("dims", "MyStruct"), value_type("MyStruct", field("w", "Unknown", s)))) +
                    dims;
         },
         {18}, {dims_invalid}},
        {"declared structure with a field of another namespace",
         [&](S s) {
             // The type declares w in the exf namespace, so ex:w is a field the structure does not
             // know, even though the local name and the value would fit.
             return container(schema(property("dims", "MyStruct"), my_struct)) +
                    structure("ex:dims", "<ex:w>3</ex:w>", s);
         },
         {}, {dims_invalid}},
        {"predefined structure with an unlisted field",
         [&](S s) { return structure("xmpMM:DerivedFrom", "<stRef:bogus>x</stRef:bogus>", s); }, {}, {},
         {derived_from}},
    };
    for (const Case& test : cases) {
        // Both spellings are compared with the same expectations, which is the point of the test:
        // a reader that understands only one of them fails in the other pass.
        for (const Spelling spelling : {Spelling::ParseTypeResource, Spelling::NestedDescription}) {
            SCOPED_TRACE(test.name + (spelling == Spelling::ParseTypeResource ? " (parseType)" : " (rdf:Description)"));
            const XmpMetadata xmp = parsed("1", test.body(spelling));
            EXPECT_EQ(xmp.extension_schema_failed_tests, test.failed);
            EXPECT_EQ(xmp.invalid_extension_xmp_value_types, test.invalid_declared);
            EXPECT_EQ(xmp.undefined_extension_xmp_properties, test.undefined);
            EXPECT_EQ(xmp.invalid_predefined_xmp_value_types, test.invalid_predefined);
            EXPECT_EQ(xmp.invalid_predefined_xmp_properties, Entries{});
        }
    }
}

// Schema descriptions written as rdf:Description node elements with their simple fields as
// attributes, and property descriptions as empty elements with attribute fields: a common shape
// of PDF/A output, declaring the PDF/UA identification schema.
TEST(XmpStructureSpellingTest, DescriptionsWithAttributeFieldsDeclare)
{
    // Gives the four fields as attributes of an empty rdf:li, the third way to write a structure
    // besides the two spellings above. RDF/XML reads such attributes as properties of an unnamed
    // node.
    const auto property_li = [](std::string_view name, std::string_view type) {
        return fmt::format("<rdf:li pdfaProperty:category='internal' pdfaProperty:description='d'"
                           " pdfaProperty:name='{}' pdfaProperty:valueType='{}'/>",
                           name, type);
    };
    // The schema fields are split: the simple ones are attributes of the rdf:Description, while
    // the property array has to be an element inside it. Line breaks and indentation surround the
    // elements, so white space between them must not count as text content.
    const std::string body =
        "<pdfaExtension:schemas><rdf:Bag><rdf:li>\n"
        "  <rdf:Description pdfaSchema:namespaceURI='http://www.aiim.org/pdfua/ns/id/' pdfaSchema:prefix='pdfuaid'"
        " pdfaSchema:schema='PDF/UA identification schema'>\n"
        "    <pdfaSchema:property><rdf:Seq>" +
        property_li("part", "Integer") + property_li("amd", "Text") + property_li("corr", "Text") +
        "</rdf:Seq></pdfaSchema:property>\n  </rdf:Description>\n</rdf:li></rdf:Bag></pdfaExtension:schemas>"
        "<pdfuaid:part>1</pdfuaid:part>";
    for (const std::string part : {"1", "2", "3"}) {
        SCOPED_TRACE(part);
        const XmpMetadata xmp = parsed(part, body);
        EXPECT_EQ(xmp.extension_schema_failed_tests, Tests{});
        EXPECT_EQ(xmp.undefined_extension_xmp_properties, Entries{});
        EXPECT_EQ(xmp.invalid_extension_xmp_value_types, Entries{});
    }
    std::string wrong_type = body;
    // The search text occurs once in the body, in the value of pdfuaid:part, because the
    // descriptions hold their values in attributes. The failing value shows that the property is
    // really judged by its declaration: "one" is no Integer, whereas an ignored description would
    // have left it undefined.
    wrong_type.replace(wrong_type.find(">1<"), 3, ">one<");
    EXPECT_EQ(parsed("2", wrong_type).invalid_extension_xmp_value_types,
              Entries{entry("http://www.aiim.org/pdfua/ns/id/", "part (Integer)")});
}

// Only a sole rdf:Description is a structure: other node elements are read as they are, and the
// grammar keeps refusing everything else that holds an rdf:Description.
TEST(XmpStructureSpellingTest, OtherContentStaysStrict)
{
    // The same valid fields are used in every wrapper below that needs them, so a refusal or a
    // failed form test comes from the wrapper and not from the fields.
    const std::string declared = "<pdfaSchema:schema>E</pdfaSchema:schema>"
                                 "<pdfaSchema:namespaceURI>http://example.com/ns/ex/</pdfaSchema:namespaceURI>"
                                 "<pdfaSchema:prefix>ex</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>" +
                                 property("size", "Integer") + "</rdf:Seq></pdfaSchema:property>";
    const std::string description = "<rdf:Description>" + declared + "</rdf:Description>";
    // Puts one item into an otherwise valid container and adds a value for ex:size, which shows
    // whether the item managed to declare that property.
    const auto schemas = [](std::string_view item) {
        return "<pdfaExtension:schemas><rdf:Bag>" + std::string(item) +
               "</rdf:Bag></pdfaExtension:schemas><ex:size>5</ex:size>";
    };
    const std::string exactly_one = "resource property must contain exactly one RDF node element";
    // The first three items break the rule of one node per property element: a second
    // rdf:Description, another element, or loose text. With parseType the rdf:li is already the
    // structure, so an rdf:Description inside it stands where a property is expected and is
    // refused as a property name, as is one directly inside another. A property attribute on the
    // rdf:li makes it an empty property, which may hold no content.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"<rdf:li>" + description + description + "</rdf:li>", exactly_one},
        {"<rdf:li>" + description + "<dc:source>x</dc:source></rdf:li>", exactly_one},
        {"<rdf:li>" + description + "text</rdf:li>", exactly_one},
        {"<rdf:li rdf:parseType='Resource'>" + description + "</rdf:li>", "invalid RDF property-element name"},
        {"<rdf:li pdfaSchema:schema='E'>" + description + "</rdf:li>",
         "nested content is not allowed on an empty RDF property"},
        {"<rdf:li><rdf:Description rdf:about='' rdf:ID='d'>" + declared + "</rdf:Description></rdf:li>",
         "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"},
        {"<rdf:li><rdf:Description><rdf:Description/></rdf:Description></rdf:li>", "invalid RDF property-element name"},
    };
    for (const auto& [item, error] : refused) {
        SCOPED_TRACE(item);
        // Calls parse_xmp() directly because parsed() would record the expected refusal as a
        // failure.
        const PdfResult<XmpMetadata> result = parse_xmp(packet("1", schemas(item)));
        // Has to stop the test on an accepted packet, since the next line reads the error, which
        // exists only in a refused result.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(xml::refusal_text(result.error()), error);
    }

    // A typed node in place of rdf:Description is still the one field of the item.
    const XmpMetadata typed = parsed("1", schemas("<rdf:li><ex:Schema>" + declared + "</ex:Schema></rdf:li>"));
    // The item is taken to hold one field named ex:Schema. That is no field of a schema
    // description, so test 1 fails, and schema, namespaceURI and prefix count as lacking, which
    // fails 3, 4 and 5. The array nested inside is never read, so it fails nothing.
    EXPECT_EQ(typed.extension_schema_failed_tests, (Tests{1, 3, 4, 5}));
    // With no readable description nothing is declared, so the value for ex:size is undefined.
    EXPECT_EQ(typed.undefined_extension_xmp_properties, Entries{entry(example_namespace, "size")});
    // The same rule holds for predefined structures: stRef:Ref is read as a field that the type
    // does not list, although the documentID it carries would be fine in an rdf:Description.
    EXPECT_EQ(parsed("1", "<xmpMM:DerivedFrom><stRef:Ref stRef:documentID='uuid:1'/></xmpMM:DerivedFrom>")
                  .invalid_predefined_xmp_value_types,
              Entries{entry(xmp_media_management_namespace, "DerivedFrom (resourceref)")});
}

// An extension schema for a predefined namespace adds the properties that the tables do not list,
// under every PDF/A part, and they are judged as declared; the tables' lines keep their types.
TEST(XmpExtensionSchemasTest, DeclarationsAddPropertiesToPredefinedNamespaces)
{
    struct Case {
        std::string name;
        std::string part;
        std::string body;
        // Expected names in a predefined namespace that neither the tables nor a description for
        // that namespace covers; predefined_value_types repeats them as "undefined".
        Entries predefined_properties;
        Entries predefined_value_types;
        // Expected names whose value fails the type given by the extension schema. These are kept
        // apart from faults against the tables, even though the namespace is a predefined one.
        Entries invalid_declared;
    };
    const std::string pdfaid(pdfa_identification_namespace);
    const std::string pdf(pdf_schema_namespace);
    const std::string year = container(schema_for(pdfaid, "pdfaid", property("year", "Integer")));
    const std::string trapped = container(schema_for(pdf, "pdf", property("Trapped", "Text")));
    // packet() does not bind the prefix pdf, so the cases that use it bind it on the property
    // element itself.
    const std::string pdf_prefix = "xmlns:pdf='" + pdf + "'";
    // A declaration applies to one namespace and one exact name: ex:year does not cover
    // pdfaid:year, and "year" does not cover "Year". Where the tables already list a property,
    // their type wins over the declaration: CreateDate declared as Text would accept "yesterday",
    // but it is still judged as a date and reported there.
    const std::vector<Case> cases = {
        {"declared under PDF/A-1", "1", year + "<pdfaid:year>2005</pdfaid:year>", {}, {}, {}},
        {"declared under PDF/A-2", "2", year + "<pdfaid:year>2011</pdfaid:year>", {}, {}, {}},
        {"declared under PDF/A-3", "3", trapped + "<pdf:Trapped " + pdf_prefix + ">False</pdf:Trapped>", {}, {}, {}},
        {"declared, value of the wrong form", "2", year + "<pdfaid:year>soon</pdfaid:year>", {}, {},
         {entry(pdfaid, "year (Integer)")}},
        {"declared for another namespace only", "2",
         container(schema(property("year", "Integer"))) + "<pdfaid:year>2011</pdfaid:year>",
         {entry(pdfaid, "year")}, {entry(pdfaid, "year (undefined)")}, {}},
        {"another name of the namespace", "1", year + "<pdfaid:Year>2005</pdfaid:Year>", {entry(pdfaid, "Year")},
         {entry(pdfaid, "Year (undefined)")}, {}},
        {"a listed property keeps the type of its line", "1",
         container(schema_for(xmp_basic_namespace, "xmp", property("CreateDate", "Text"))) +
             "<xmp:CreateDate>yesterday</xmp:CreateDate>",
         {}, {entry(xmp_basic_namespace, "CreateDate (date)")}, {}},
        {"value types that the description declares", "1",
         container(schema_for(pdf, "pdf", property("Parts", "Bag MyStruct"),
                              value_type("MyStruct", field("w", "Integer")))) +
             "<pdf:Parts " + pdf_prefix +
             "><rdf:Bag><rdf:li rdf:parseType='Resource'><exf:w>3</exf:w></rdf:li></rdf:Bag></pdf:Parts>",
         {}, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const XmpMetadata xmp = parsed(test.part, test.body);
        // The descriptions are well formed in every case, including those that declare a property
        // the tables already list; such a declaration has no effect on the type but is no form
        // fault.
        EXPECT_EQ(xmp.extension_schema_failed_tests, Tests{});
        EXPECT_EQ(xmp.invalid_predefined_xmp_properties, test.predefined_properties);
        EXPECT_EQ(xmp.invalid_predefined_xmp_value_types, test.predefined_value_types);
        // Stays empty throughout because an undeclared name in a predefined namespace is reported
        // in the predefined sets, not as an undefined extension property.
        EXPECT_EQ(xmp.undefined_extension_xmp_properties, Entries{});
        EXPECT_EQ(xmp.invalid_extension_xmp_value_types, test.invalid_declared);
    }
}

// Looks at the collected declarations themselves instead of their effect on values, by taking the
// steps of parsing, root selection and collection one at a time.
TEST(XmpExtensionSchemasTest, DeclarationsAreCollectedPerNamespace)
{
    // The property "bad" names a type that is neither a base type nor declared in the description,
    // so it has to be absent from the result. "Plain" has an empty field array.
    const std::string bytes =
        packet("2", container(schema(property("size", "Integer") + property("dims", "MyStruct") +
                                         property("bad", "Unknown"),
                                     value_type("MyStruct", field("w", "Real") + field("h", "Real")) +
                                         value_type("Plain", ""))));
    PdfResult<XmpPacket> loaded = load_xmp_packet(bytes);
    ASSERT_TRUE(loaded.has_value());
    const std::optional<XmpRoot> root = select_xmp_root(loaded->tree);
    ASSERT_TRUE(root.has_value());
    const ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(root->rdf);
    const std::string ns(example_namespace);
    // Properties are keyed by namespace and name, and the type text keeps the spelling of its
    // description, so "MyStruct" is not lower-cased here.
    EXPECT_EQ(definitions.properties, (std::map<std::pair<std::string, std::string>, std::string>{
                                          {{ns, "dims"}, "MyStruct"}, {{ns, "size"}, "Integer"}}));
    // The namespace in the definition is the one for the fields of the type, which differs from
    // the namespace of the schema description that declares it.
    ExtensionTypeDefinition structure{ExtensionTypeDefinition::Kind::Structured,
                                      "http://example.com/ns/exf/",
                                      {{"h", "Real"}, {"w", "Real"}}};
    // The outer key is the namespace of the schema description, which keeps the types of one
    // description out of reach of another. Type names are stored as lower-case keys, while field
    // types keep their spelling. A type without field descriptions equals a default-constructed
    // definition.
    EXPECT_EQ(definitions.types, (std::map<std::string, ExtensionTypes, std::less<>>{
                                     {ns, ExtensionTypes{{"mystruct", structure}, {"plain", ExtensionTypeDefinition{}}}}}));
}

// The LaTeX and ConTeXt packets are written by hand in the shapes those producers give PDF/A
// files: each declares a property of a predefined namespace (pdfaid:year, pdf:Trapped) in an
// extension schema for that namespace.
TEST(XmpSchemasTest, PacketsWrittenForPdfAOutputPass)
{
    for (const char* name :
         {"xmp/ghostscript-pdfa1.xmp", "xmp/ghostscript-pdfa2.xmp", "xmp/ghostscript-pdfa2-discarded-docinfo.xmp",
          "xmp/latex-pdfa2-pdfaid-year.xmp", "xmp/context-pdfa1-pdf-trapped.xmp"}) {
        SCOPED_TRACE(name);
        const PdfResult<XmpMetadata> xmp = parse_xmp(test::read_fixture(name));
        // The checks below read the parsed value, so a refused packet ends the test here and the
        // fixtures after it are not tried.
        ASSERT_TRUE(xmp.has_value());
        // A passing packet leaves all five sets empty: no form test fails, and no property is
        // undefined or invalid on either the predefined or the extension side.
        EXPECT_EQ(xmp->extension_schema_failed_tests, Tests{});
        EXPECT_EQ(xmp->invalid_predefined_xmp_properties, Entries{});
        EXPECT_EQ(xmp->invalid_predefined_xmp_value_types, Entries{});
        EXPECT_EQ(xmp->undefined_extension_xmp_properties, Entries{});
        EXPECT_EQ(xmp->invalid_extension_xmp_value_types, Entries{});
    }
}

// The property that the LaTeX or ConTeXt packet declares, renamed so that no description matches,
// is undefined again.
TEST(XmpSchemasTest, UndeclaredPropertiesOfPredefinedSchemasFail)
{
    struct Case {
        const char* fixture;
        std::string_view namespace_uri;
        std::string name;
        std::string renamed;
    };
    // The new names differ from the declared ones only in the case of the first letter, so the
    // test also shows that names are matched case-sensitively.
    for (const Case& test : {Case{"xmp/latex-pdfa2-pdfaid-year.xmp", pdfa_identification_namespace, "year", "Year"},
                             Case{"xmp/context-pdfa1-pdf-trapped.xmp", pdf_schema_namespace, "Trapped", "trapped"}}) {
        SCOPED_TRACE(test.fixture);
        // Only the property's own tags end in ":name>"; the description names it as element text.
        std::string renamed = test::read_fixture(test.fixture);
        // Looks for the name with its colon and closing bracket, as in ":year>", which matches
        // both the start tag and the end tag. Renaming only one of them would leave the packet
        // malformed. The loop ends because the renamed text no longer matches, even though the
        // search resumes at the same position.
        for (std::size_t at = renamed.find(":" + test.name + ">"); at != std::string::npos;
             at = renamed.find(":" + test.name + ">", at)) {
            // Starting at at + 1 keeps the colon, so the prefix stays attached and the property
            // remains in its predefined namespace.
            renamed.replace(at + 1, test.name.size(), test.renamed);
        }
        const PdfResult<XmpMetadata> undefined = parse_xmp(renamed);
        ASSERT_TRUE(undefined.has_value());
        // The description still declares the old name, so the renamed property is covered neither
        // by it nor by the tables, and the fault falls to the predefined side because of the
        // namespace.
        EXPECT_EQ(undefined->invalid_predefined_xmp_properties, Entries{entry(test.namespace_uri, test.renamed)});
        EXPECT_EQ(undefined->invalid_predefined_xmp_value_types,
                  Entries{entry(test.namespace_uri, test.renamed + " (undefined)")});
        EXPECT_EQ(undefined->undefined_extension_xmp_properties, Entries{});
        EXPECT_EQ(undefined->invalid_extension_xmp_value_types, Entries{});
    }
}

}  // namespace
}  // namespace tessik::metadata
