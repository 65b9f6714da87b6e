/*
 * Runs RDF bodies through the two checks that follow loading, validate_cdata_usage and
 * validate_rdf_package, and compares the first refusal text with the expected one. rdf_packet and
 * description build the envelope, rdf_element finds the RDF node in it, and rdf_error joins these
 * steps in their fixed order. Smaller tests call the helpers behind the walk directly: node state,
 * CDATA positions, white space and source names. The last two tests hand the walk trees that are
 * too deep or damaged, where it has to stop with an error text.
 */
#include <tessik/metadata/rdf.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/packet.hpp>
#include <tessik/metadata/xml_safety.hpp>

namespace tessik::metadata {
namespace {

// Both ex and other are bound to urn:ex, and dc11 is the legacy Dublin Core URI, so rows can show
// that names are compared by namespace and not by prefix. The body follows the rdf:RDF tag with
// nothing in between, so text or white space there comes from the row alone.
std::string rdf_packet(std::string_view body) {
    return std::string(R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">)"
                       R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")"
                       R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dc11="http://purl.org/dc/1.1/")"
                       R"( xmlns:iX="http://ns.adobe.com/iX/1.0/" xmlns:ex="urn:ex" xmlns:other="urn:ex">)") +
           std::string(body) + "</rdf:RDF></x:xmpmeta>";
}

// The empty rdf:about lets several of these descriptions stand side by side without a mismatch
// between their about values.
std::string description(std::string_view properties) {
    return "<rdf:Description rdf:about=\"\">" + std::string(properties) + "</rdf:Description>";
}

// Relies on rdf_packet writing rdf:RDF directly after the x:xmpmeta tag. White space between the
// two would make the first child a text node.
xml::Node rdf_element(const xml::Document& tree) { return *tree.document_element()->first_child(); }

// The first error of the CDATA check and the grammar walk, in that order; empty when both pass.
std::string rdf_error(std::string_view body) {
    auto packet = load_xmp_packet(rdf_packet(body));
    if (!packet) {
        // The prefix keeps a loading failure from being taken for a grammar error, as no expected
        // text in the tables begins with it.
        return "load: " + xml::refusal_text(packet.error());
    }
    const xml::Node rdf = rdf_element(packet->tree);
    // Runs before the grammar walk, so a packet with both kinds of error is reported for its
    // CDATA.
    if (auto cdata = validate_cdata_usage(rdf, packet->text); !cdata) {
        return xml::refusal_text(cdata.error());
    }
    auto grammar = validate_rdf_package(rdf, packet->text);
    return grammar ? std::string() : xml::refusal_text(grammar.error());
}

// One row for both grammar tables. The name is printed on failure, as the bodies are long and look
// alike.
struct GrammarCase {
    std::string name;
    std::string body;
    std::string error;  // empty: valid
};

TEST(RdfSyntaxTest, ValidPacketsPass)
{
    // These rows mark the edge of what is accepted. An unprefixed about counts as rdf:about and
    // agrees with the "a" before it, a struct may be written in three forms, and a top-level
    // iX:changes is skipped whole, so even a stray rdf:li or CDATA in it passes.
    const std::vector<GrammarCase> cases = {
        {"common properties",
         description(R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li><rdf:li xml:lang="fr">T</rdf:li>)"
                     R"(</rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq>)"
                     R"(</dc:creator><!-- comment --><ex:empty/><ex:uri rdf:resource="urn:x"/>)"),
         ""},
        {"attribute properties and a second description",
         R"(<rdf:Description rdf:about="a" ex:a="1" dc:format="f"/>)"
         R"(<rdf:Description about="a" ex:b="2"/><rdf:Description rdf:about=""/>)",
         ""},
        {"structs", description(R"(<ex:s1 rdf:parseType="Resource"><ex:f>1</ex:f><ex:g>2</ex:g></ex:s1>)"
                                R"(<ex:s2><rdf:Description ex:f="1"><ex:g>2</ex:g></rdf:Description></ex:s2>)"
                                R"(<ex:s3 ex:f="1" ex:g="2" xml:lang="en"/>)"),
         ""},
        {"typed node as a value", description("<ex:s><ex:Thing ex:f=\"1\"/></ex:s>"), ""},
        {"qualified values",
         description(R"(<ex:q rdf:parseType="Resource"><rdf:value>v</rdf:value><ex:qual>1</ex:qual></ex:q>)"
                     R"(<ex:r rdf:value="v" ex:qual="1" xml:lang="en"/>)"),
         ""},
        {"literal with datatype", description(R"(<ex:n rdf:datatype="urn:int" rdf:ID="i" xml:lang="en">1</ex:n>)"), ""},
        {"white space and comments between elements", "\n <!--c-->\n" + description("\n\t<ex:a>1</ex:a>\n"), ""},
        {"cdata inside iX:changes",
         description(R"(<iX:changes xml:lang="en"><![CDATA[<x>]]></iX:changes><ex:a>1</ex:a>)"), ""},
        {"iX:changes is not examined", description("<iX:changes><rdf:li>1</rdf:li><rdf:Bag/></iX:changes>"), ""},
    };
    for (const GrammarCase& test : cases) {
        EXPECT_EQ(rdf_error(test.body), test.error) << test.name;
    }
}

TEST(RdfSyntaxTest, EachGrammarErrorIsNamed)
{
    // A row holds the first error the walk meets, so the order of attributes can decide the text:
    // rdf:value before rdf:resource and the reverse give different messages. The number of
    // attributes matters as well. With four of them, rdf:parseType="Resource" no longer makes a
    // struct; the element is read as an empty property and its child is refused. Duplicates are
    // found by namespace and local name, with the legacy Dublin Core URI mapped to the current
    // one, so dc11:title and dc:title collide.
    const std::vector<GrammarCase> cases = {
        {"cdata in a property", description("<dc:format><![CDATA[x]]></dc:format>"),
         "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
        {"cdata in iX:changes with another attribute",
         description(R"(<iX:changes ex:a="1"><![CDATA[x]]></iX:changes>)"),
         "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
        {"cdata in a nested iX:changes",
         description(R"(<ex:s rdf:parseType="Resource"><iX:changes><![CDATA[x]]></iX:changes></ex:s>)"),
         "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
        {"text under rdf:RDF", "text" + description(""), "expected RDF element"},
        {"processing instruction in a description", description("<?pi x?>"), "expected RDF element"},
        {"non-breaking space is not white space", description("\xC2\xA0"), "expected RDF element"},
        {"rdf:li as a node", "<rdf:li/>", "node element must be rdf:Description or a typed node"},
        {"typed node at the top", "<ex:Thing/>", "top-level typed RDF node is not allowed"},
        {"resource on a node", R"(<rdf:Description rdf:resource="x"/>)", "invalid RDF node-element attribute"},
        {"old term on a node", R"(<rdf:Description rdf:bagID="x"/>)", "invalid RDF node-element attribute"},
        {"about and ID", R"(<rdf:Description rdf:about="" rdf:ID="a"/>)",
         "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"},
        {"about written twice", R"(<rdf:Description about="a" rdf:about="b"/>)",
         "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"},
        {"different abouts", R"(<rdf:Description rdf:about="a"/><rdf:Description rdf:about="b"/>)",
         "mismatched top-level rdf:about values"},
        {"rdf term as property", description("<rdf:about>x</rdf:about>"), "invalid RDF property-element name"},
        {"parseType Literal", description(R"(<ex:a rdf:parseType="Literal">x</ex:a>)"),
         "rdf:parseType Literal is not allowed in XMP"},
        {"parseType Collection", description(R"(<ex:a rdf:parseType="Collection"/>)"),
         "rdf:parseType Collection is not allowed in XMP"},
        {"parseType other", description(R"(<ex:a rdf:parseType="resource"/>)"), "unsupported rdf:parseType value"},
        {"white space in an empty property", description(R"(<ex:a rdf:resource="r"> </ex:a>)"),
         "nested content is not allowed on an empty RDF property"},
        {"rdf:ID then content", description(R"(<ex:a rdf:ID="i">text</ex:a>)"),
         "nested content is not allowed on an empty RDF property"},
        {"more than three attributes make an empty property",
         description(R"(<ex:a rdf:parseType="Resource" ex:b="1" ex:c="2" ex:d="3"><ex:e/></ex:a>)"),
         "nested content is not allowed on an empty RDF property"},
        {"about on a property", description(R"(<ex:a rdf:about="x"/>)"), "unrecognized empty-property attribute"},
        {"value then resource", description(R"(<ex:a rdf:value="v" rdf:resource="r"/>)"),
         "conflicting rdf:resource, rdf:nodeID, or rdf:value"},
        {"nodeID then resource", description(R"(<ex:a rdf:nodeID="n" rdf:resource="r"/>)"),
         "conflicting rdf:resource, rdf:nodeID, or rdf:value"},
        {"resource then nodeID", description(R"(<ex:a rdf:resource="r" rdf:nodeID="n"/>)"),
         "conflicting rdf:resource and rdf:nodeID"},
        {"resource then value", description(R"(<ex:a rdf:resource="r" rdf:value="v"/>)"),
         "conflicting rdf:value and rdf:resource"},
        {"qualifier without namespace", description(R"(<ex:a rdf:value="v" plain="q"/>)"),
         "qualifier has no XML namespace"},
        {"foreign attribute on a literal", description(R"(<ex:a rdf:datatype="d" ex:q="x">t</ex:a>)"),
         "invalid literal-property attribute"},
        {"element in a literal", description(R"(<ex:a rdf:datatype="d"><ex:b/></ex:a>)"),
         "invalid child of literal RDF property"},
        {"two nodes in a resource property", description("<ex:a><ex:B/><ex:C/></ex:a>"),
         "resource property must contain exactly one RDF node element"},
        {"text beside the node", description("<ex:a>t<ex:B/></ex:a>"),
         "resource property must contain exactly one RDF node element"},
        {"foreign attribute on a parseType struct", description(R"(<ex:a rdf:parseType="Resource" ex:q="x"/>)"),
         "invalid rdf:parseType Resource attribute"},
        {"rdf:li in a description", description("<rdf:li>x</rdf:li>"), "misplaced rdf:li element"},
        {"rdf:li in a struct", description(R"(<ex:s rdf:parseType="Resource"><rdf:li>x</rdf:li></ex:s>)"),
         "misplaced rdf:li element"},
        {"rdf:value at the top", description("<rdf:value>x</rdf:value>"), "misplaced rdf:value element"},
        {"rdf:value in an array", description("<ex:a><rdf:Bag><rdf:value>x</rdf:value></rdf:Bag></ex:a>"),
         "misplaced rdf:value element"},
        {"attribute without namespace", R"(<rdf:Description plain="x"/>)", "property \"plain\" has no XML namespace"},
        {"field without namespace", description(R"(<ex:s rdf:parseType="Resource"><plain/></ex:s>)"),
         "property \"plain\" has no XML namespace"},
        {"property in two descriptions", description("<dc:title>a</dc:title>") + description("<dc:title>b</dc:title>"),
         "XMP property {http://purl.org/dc/elements/1.1/}title is declared more than once"},
        {"legacy and current Dublin Core", description("<dc11:title>a</dc11:title><dc:title>b</dc:title>"),
         "XMP property {http://purl.org/dc/elements/1.1/}title is declared more than once"},
        {"two prefixes of one namespace", description(R"(<ex:a>1</ex:a><other:a>2</other:a>)"),
         "XMP property {urn:ex}a is declared more than once"},
        {"attribute and element of one name", R"(<rdf:Description rdf:about="" ex:a="1"><ex:a>2</ex:a></rdf:Description>)",
         "XMP property {urn:ex}a is declared more than once"},
        {"language on rdf:value and on its struct",
         description(R"(<ex:s rdf:parseType="Resource" xml:lang="en"><rdf:value xml:lang="de">v</rdf:value></ex:s>)"),
         "duplicate qualifier on rdf:value property"},
        {"typed node adds rdf:type",
         description(R"(<ex:s><ex:Thing><rdf:value rdf:value="v" rdf:type="t"/></ex:Thing></ex:s>)"),
         "duplicate qualifier on rdf:value property"},
        {"field that is also a value qualifier",
         description(R"(<ex:s rdf:parseType="Resource"><rdf:value rdf:value="v" ex:q="1"/><ex:q>x</ex:q></ex:s>)"),
         "duplicate field and qualifier on rdf:value property"},
    };
    for (const GrammarCase& test : cases) {
        EXPECT_EQ(rdf_error(test.body), test.error) << test.name;
    }
    // The same value qualifier on an untyped description is no duplicate.
    EXPECT_EQ(rdf_error(description(
                  R"(<ex:s><rdf:Description><rdf:value rdf:value="v" rdf:type="t"/></rdf:Description></ex:s>)")),
              "");
    // An empty rdf:about fits beside a named one; a mismatch needs two different non-empty values,
    // such as a and b in the table.
    EXPECT_EQ(rdf_error(R"(<rdf:Description rdf:about="a"/><rdf:Description rdf:about=""/>)"), "");
}

// Uses the bookkeeping of the walk on its own: which child and qualifier names a compound has
// seen, and what each call reports back.
TEST(RdfSyntaxTest, NodeStateRecordsEachNameOnce)
{
    RdfNodeState state(RdfCompoundKind::Struct);
    // The returned flag is true for rdf:value and false for an ordinary field. It lets the caller
    // tell that the struct is really a value with qualifiers.
    EXPECT_EQ(state.add_child(std::string_view(rdf_namespace), "value"), true);
    EXPECT_EQ(state.add_child(std::string_view("urn:ex"), "f"), false);
    EXPECT_TRUE(state.add_qualifier("urn:ex", "q").has_value());
    // The call on the line before recorded this name, so the same qualifier is now refused. These
    // two lines depend on their order.
    EXPECT_EQ(xml::refusal_text(state.add_qualifier("urn:ex", "q").error()), "duplicate qualifier {urn:ex}q");
    // nullopt stands for a name without a namespace. The quote, the backslash and the line feed
    // are escaped in the message, which keeps the refusal text on one line.
    EXPECT_EQ(xml::refusal_text(state.add_child(std::nullopt, "a\"b\\c\n").error()),
              R"(property "a\"b\\c\n" has no XML namespace)");

    // Items of an array all have the name rdf:li, so unlike the fields of a struct they may
    // repeat.
    RdfNodeState array(RdfCompoundKind::Array);
    EXPECT_EQ(array.add_child(std::string_view(rdf_namespace), "li"), false);
    EXPECT_EQ(array.add_child(std::string_view(rdf_namespace), "li"), false);
}

TEST(RdfSyntaxTest, CdataPositionsSkipCommentsAndQuotedTags)
{
    // Holds four CDATA openings, but the first stands inside an attribute value and the second
    // inside a comment. A plain search for the opening mark would report those two as well.
    const std::string text = R"(<a b="<![CDATA["><!-- <![CDATA[ --><![CDATA[x]]><c/><![CDATA[y]]></a>)";
    // The letter after each mark makes find() skip the two openings that must not be reported.
    const std::vector<std::size_t> expected = {text.find("<![CDATA[x"), text.find("<![CDATA[y")};
    EXPECT_EQ(cdata_positions(text, {0, text.size()}), expected);
    // An empty range gives no positions, and neither does the reversed one on the next line, whose
    // end lies before its begin.
    EXPECT_TRUE(cdata_positions(text, {10, 10}).empty());
    EXPECT_TRUE(cdata_positions(text, {20, 10}).empty());
}

TEST(RdfSyntaxTest, WhiteSpaceIsTheFixedList)
{
    // Empty text counts as white space, so an empty text node cannot by itself break the grammar.
    EXPECT_TRUE(text_is_whitespace(""));
    EXPECT_TRUE(text_is_whitespace(" \t\n\r\x0B\x0C\x1C\x1F"));
    // In order these are U+1680, U+2000, U+200A, U+2028, U+205F and U+3000. The three characters
    // refused below are the no-break spaces, which is why a description that holds U+00A0 fails in
    // the grammar table.
    EXPECT_TRUE(text_is_whitespace("\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x81\x9F\xE3\x80\x80"));
    EXPECT_FALSE(text_is_whitespace("\xC2\xA0"));      // U+00A0
    EXPECT_FALSE(text_is_whitespace("\xE2\x80\x87"));  // U+2007
    EXPECT_FALSE(text_is_whitespace("\xE2\x80\xAF"));  // U+202F
    EXPECT_FALSE(text_is_whitespace(" x "));
}

// The name with its prefix is taken from the packet text at the position of the node, so the text
// passed in must be the one the tree was parsed from.
TEST(RdfSyntaxTest, QualifiedNameIsReadFromTheSource)
{
    // The line feed directly after the name checks that any white space ends it, not just a blank,
    // a slash or a closing bracket.
    auto packet = load_xmp_packet(rdf_packet(description("<iX:changes\n/><ex:a>1</ex:a>")));
    ASSERT_TRUE(packet.has_value());
    const std::vector<xml::Node> descriptions = top_level_descriptions(rdf_element(packet->tree));
    // Checked with ASSERT because the next line indexes the first description.
    ASSERT_EQ(descriptions.size(), 1u);
    const xml::Node first = *descriptions[0].first_child();
    EXPECT_EQ(source_element_qname(first, packet->text), "iX:changes");
    EXPECT_EQ(source_element_qname(*first.next_sibling(), packet->text), "ex:a");
    // Empty and without CDATA: not an ignored property.
    EXPECT_FALSE(is_ignored_ix_changes_property(first, packet->text));
}

// The walk descends by nesting, so it needs a depth bound of its own and cannot rely on the one
// that loading applies.
TEST(RdfSyntaxTest, WalkOverAnUncheckedDeepTreeStopsAtTheBound)
{
    std::string body;
    for (int level = 0; level < 300; ++level) {
        body += R"(<ex:s rdf:parseType="Resource">)";
    }
    for (int level = 0; level < 300; ++level) {
        body += "</ex:s>";
    }
    const std::string text = rdf_packet(description(body));
    // Parsed directly, because load_xmp_packet would refuse this depth before the walk could see
    // it. The options passed here limit the number of nodes, and the ASSERT below shows that 300
    // levels get through.
    auto tree = xml::parse(text, xml_safety::bounded_parsing_options(xml_safety::max_xml_nodes));
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(xml::refusal_text(validate_rdf_package(rdf_element(*tree), text).error()),
              "XML nesting depth exceeds 128");
}

// Damaged packets of every kind must give a tree or an error text, never a crash or a hang.
TEST(RdfSyntaxTest, MutatedPacketsNeverCrash)
{
    // Covers several branches at once: a language alternative, a qualified rdf:value beside a
    // field, permitted CDATA, a comment and an rdf:resource property. Small edits can then turn
    // each of them into a near miss.
    const std::string seed = rdf_packet(
        description(R"(<dc:title><rdf:Alt><rdf:li xml:lang="x-default">T</rdf:li></rdf:Alt></dc:title>)"
                    R"(<ex:s rdf:parseType="Resource"><rdf:value xml:lang="en">v</rdf:value><ex:f>1</ex:f></ex:s>)"
                    R"(<iX:changes><![CDATA[c]]></iX:changes><!-- c --><ex:r rdf:resource="u"/>)"));
    // Mixes markup characters with a control and with bytes that can break UTF-8. The r after \xFF
    // ends the escape; a hexadecimal digit in its place would be read as part of it.
    constexpr std::string_view alphabet = "<>/!?-[]\"'=:& \x01\x80\xC3\xFFrdf";
    // Fixed, so that each run edits the packets in the same way and a failing round comes back.
    std::uint32_t random = 12345;
    // Returns a number below bound, which must not be zero. The multiplication wraps at 32 bits,
    // and the shift drops the low bits, which have short periods in this kind of generator.
    const auto next = [&random](std::uint32_t bound) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % bound;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string packet = seed;
        const std::uint32_t edits = 1 + next(4);
        for (std::uint32_t edit = 0; edit < edits; ++edit) {
            // The size is read again for each edit. At most 32 bytes can go in one round, so the
            // packet cannot become empty.
            const std::size_t position = next(static_cast<std::uint32_t>(packet.size()));
            const char byte = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
            switch (next(3)) {
            case 0: packet[position] = byte; break;
            case 1: packet.insert(position, 1, byte); break;
            // Removes 1 to 8 bytes, or fewer at the end of the packet, where erase stops by
            // itself.
            default: packet.erase(position, 1 + next(8)); break;
            }
        }
        auto loaded = load_xmp_packet(packet);
        if (!loaded) {
            // Damage that already stops the loading must still be explained, and there is no tree
            // left to walk.
            EXPECT_FALSE(xml::refusal_text(loaded.error()).empty());
            continue;
        }
        const std::optional<xml::Node> root = loaded->tree.document_element();
        // The root is dereferenced only after it is known to exist, and without children there is
        // nothing to check.
        if (!root || !root->first_child()) {
            continue;
        }
        // Each child element is treated as if it were rdf:RDF, since an edit may have renamed that
        // element or placed others beside it. rdf_element would look at the first child alone.
        for (const xml::Node candidate : root->children()) {
            if (!candidate.is_element()) {
                continue;
            }
            // A refusal always says why.
            for (const auto& checked :
                 {validate_cdata_usage(candidate, loaded->text), validate_rdf_package(candidate, loaded->text)}) {
                // Both checks ran when the list was built, so the grammar walk also sees trees
                // that the CDATA check refused. In rdf_error the second check is skipped in that
                // case.
                if (!checked) {
                    EXPECT_FALSE(xml::refusal_text(checked.error()).empty()) << packet;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessik::metadata
