/*
 * Tests the XML reader by parsing short texts and walking the resulting tree: names and
 * namespaces, byte ranges, node kinds, refusals and the node cap. Most tests go through a helper
 * that reports a failed parse and then hands back an empty document, while those about refusals
 * call the parser directly and compare the refusal text. Byte ranges are checked by cutting them
 * out of the source text again, which ties each node to the exact bytes it came from. The last
 * tests cover a document without content and a very deep one.
 */
#include <tessik/metadata/xml.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessik::xml {
namespace {

constexpr std::string_view rdf_uri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view xml_uri = "http://www.w3.org/XML/1998/namespace";

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A failed
// parse is therefore recorded, and the caller goes on with a document that has no document
// element.
Document parse_ok(std::string_view text, std::uint32_t max_nodes = 1000) {
    auto document = parse(text, ParseOptions{.max_nodes = max_nodes});
    EXPECT_TRUE(document.has_value()) << (document ? "" : xml::refusal_text(document.error()));
    return document ? std::move(*document) : Document{};
}

// Collects direct children only, in sibling order, so that tests can count and index them.
std::vector<Node> children_of(Node node) {
    std::vector<Node> children;
    for (Node child : node.children()) {
        children.push_back(child);
    }
    return children;
}

// The range is half-open: end is the offset just past the last byte. The result is a view into
// text, which must outlive it.
std::string_view slice(std::string_view text, ByteRange range) { return text.substr(range.begin, range.end - range.begin); }

TEST(XmlTreeTest, NamesKeepUriLocalNameAndWrittenPrefix)
{
    const std::string text =
        R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns="urn:default">)"
        R"(<Plain a="1" rdf:about="x" xml:lang="en" xmlns:p="urn:p" p:q="2"/></rdf:RDF>)";
    const Document document = parse_ok(text);
    const Node rdf = *document.document_element();
    EXPECT_TRUE(rdf.is_element(rdf_uri, "RDF"));
    EXPECT_EQ(rdf.name().prefix, "rdf");
    EXPECT_TRUE(rdf.attributes().empty()) << "namespace declarations are not attributes";

    const Node plain = *rdf.first_child();
    EXPECT_EQ(plain.name().namespace_uri, "urn:default");
    EXPECT_EQ(plain.name().local_name, "Plain");
    EXPECT_EQ(plain.name().prefix, std::nullopt);

    const AttributeRange attributes = plain.attributes();
    // Of the five written attributes xmlns:p is a declaration and is dropped, leaving four. The
    // size is asserted because the lines below index up to 3.
    ASSERT_EQ(attributes.size(), 4u);
    // Document order; an unprefixed attribute is in no namespace even under a default namespace.
    EXPECT_EQ(attributes[0].name.namespace_uri, std::nullopt);
    EXPECT_EQ(attributes[0].name.local_name, "a");
    EXPECT_EQ(attributes[0].value, "1");
    EXPECT_TRUE(attributes[1].name.is(rdf_uri, "about"));
    EXPECT_EQ(attributes[1].name.prefix, "rdf");
    // The xml prefix is bound without any declaration in the text.
    EXPECT_TRUE(attributes[2].name.is(xml_uri, "lang"));
    EXPECT_EQ(attributes[2].name.prefix, "xml");
    EXPECT_TRUE(attributes[3].name.is("urn:p", "q"));
    // Lookup goes by namespace URI and local name, not by the written prefix, and a miss gives
    // nullopt.
    EXPECT_EQ(plain.attribute("urn:p", "q"), "2");
    EXPECT_EQ(plain.attribute("urn:p", "missing"), std::nullopt);
}

TEST(XmlTreeTest, ByteRangesCoverWholeElementsAndTexts)
{
    const std::string text = "<?xml version=\"1.0\"?>\n<a><b x='>'/><c >t&amp;u<![CDATA[<v>]]>w</c ><d /></a>";
    const Document document = parse_ok(text);
    EXPECT_EQ(children_of(document.root()).size(), 1u) << "the XML declaration is no node";
    const Node a = *document.document_element();
    // The range runs from the start tag through the end tag, here to the end of the text.
    EXPECT_EQ(slice(text, a.range()), text.substr(text.find("<a>")));
    const std::vector<Node> children = children_of(a);
    ASSERT_EQ(children.size(), 3u);
    // The > in the attribute value must not end the range early.
    EXPECT_EQ(slice(text, children[0].range()), "<b x='>'/>");
    EXPECT_EQ(slice(text, children[1].range()), "<c >t&amp;u<![CDATA[<v>]]>w</c >");
    EXPECT_EQ(slice(text, children[2].range()), "<d />");

    // Character data, references and CDATA in a row are one text node.
    const std::vector<Node> texts = children_of(children[1]);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].is_text());
    // The text is decoded while the range covers the source as written: 7 characters here come
    // from 23 bytes.
    EXPECT_EQ(texts[0].text(), "t&u<v>w");
    EXPECT_EQ(slice(text, texts[0].range()), "t&amp;u<![CDATA[<v>]]>w");
}

TEST(XmlTreeTest, CommentsAndProcessingInstructionsAreNodesThatSplitText)
{
    const std::string text = "<?xpacket begin='' id='W'?><a> x<!--c--><?pi?>y </a><?xpacket end='w'?>";
    const Document document = parse_ok(text);
    const std::vector<Node> top = children_of(document.root());
    ASSERT_EQ(top.size(), 3u);
    EXPECT_TRUE(top[0].is_processing_instruction());
    EXPECT_EQ(top[0].target(), "xpacket");
    // The white space between target and data belongs to neither of them.
    EXPECT_EQ(top[0].value(), "begin='' id='W'");
    EXPECT_EQ(slice(text, top[0].range()), "<?xpacket begin='' id='W'?>");
    EXPECT_TRUE(top[1].is_element());
    EXPECT_EQ(top[2].value(), "end='w'");

    const std::vector<Node> inner = children_of(top[1]);
    ASSERT_EQ(inner.size(), 4u);
    EXPECT_EQ(inner[0].text(), " x");
    EXPECT_TRUE(inner[1].is_comment());
    EXPECT_EQ(inner[1].text(), "c");
    EXPECT_EQ(inner[2].target(), "pi");
    // An instruction with a target alone has no value, which differs from an empty one.
    EXPECT_EQ(inner[2].value(), std::nullopt);
    EXPECT_EQ(inner[3].text(), "y ");
    // The document root, three top-level nodes and four children of the element make 8.
    EXPECT_EQ(document.node_count(), 8u);
    EXPECT_EQ(inner[3].parent()->index(), top[1].index());
    EXPECT_EQ(inner[0].next_sibling()->index(), inner[1].index());
}

TEST(XmlTreeTest, TextIsReadAsUtf8WhateverTheDeclarationSays)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>";
    const Document document = parse_ok(text);
    // These two bytes are one character in UTF-8. Following the declared UTF-16 would read them
    // differently, so getting them back unchanged shows that the declaration is overridden.
    EXPECT_EQ(document.document_element()->first_child()->text(), "\xC3\xA9");
}

TEST(XmlTreeTest, RefusalsAndSyntaxErrors)
{
    struct Case {
        std::string text;
        std::string expected_start;
    };
    // The row with a NUL byte passes its length, 3 + 1 + 4 = 8, because a string built from a
    // plain literal would stop at the NUL and lose the end tag. Empty input is a refusal too, not
    // an empty document.
    const std::vector<Case> cases = {
        {"<!DOCTYPE a><a/>", "XML with DTD detected"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>", "XML with DTD detected"},
        {"<a>&undeclared;</a>", "undefined entity"},
        {"<a></b>", "mismatched tag"},
        {std::string("<a>\0</a>", 8), "not well-formed"},
        {"<a xmlns:p='urn:p'><p:b xmlns:p=''/></a>", "must not undeclare prefix"},
        {"", "no element found"},
    };
    for (const Case& test : cases) {
        auto document = parse(test.text, ParseOptions{.max_nodes = 100});
        ASSERT_FALSE(document.has_value()) << test.text;
        const std::string refusal = refusal_text(document.error());
        // Only the start is compared, so a refusal may carry further detail after it.
        EXPECT_TRUE(refusal.starts_with(test.expected_start)) << test.text << " gave " << refusal;
    }
}

std::string flat_elements(std::size_t count) {
    std::string text = "<r>";
    // Starts at 1 because the outer element is part of count: a count of 3 gives it two children.
    for (std::size_t index = 1; index < count; ++index) {
        text += "<e/>";
    }
    return text + "</r>";
}

TEST(XmlTreeTest, NodeCapCountsRootElementsTextCommentsAndInstructions)
{
    // The document root and one element of each kind of node: five nodes.
    const std::string mixed = "<r>t<!--c--><?p?></r>";
    EXPECT_TRUE(parse(mixed, ParseOptions{.max_nodes = 5}).has_value());
    EXPECT_EQ(xml::refusal_text(parse(mixed, ParseOptions{.max_nodes = 4}).error()), nodes_limit_message);

    // Elements: the root plus `count` elements.
    const std::string text = flat_elements(99999);
    // 99999 elements and the document root make exactly 100000 nodes; one more element goes over
    // the cap.
    auto at_cap = parse(text, ParseOptions{.max_nodes = 100000});
    ASSERT_TRUE(at_cap.has_value());
    EXPECT_EQ(at_cap->node_count(), 100000u);
    EXPECT_EQ(xml::refusal_text(parse(flat_elements(100000), ParseOptions{.max_nodes = 100000}).error()),
              nodes_limit_message);
}

TEST(XmlTreeTest, StopInsideAnEmptyElementLeavesNoBrokenTree)
{
    // The cap trips on the empty element, whose end event still arrives after the stop.
    EXPECT_EQ(xml::refusal_text(parse("<r><e/></r>", ParseOptions{.max_nodes = 2}).error()), nodes_limit_message);
    // The document root already uses up a cap of 1, so the first element is refused.
    EXPECT_EQ(xml::refusal_text(parse("<e/>", ParseOptions{.max_nodes = 1}).error()), nodes_limit_message);
    EXPECT_EQ(xml::refusal_text(parse("<e/>", ParseOptions{.max_nodes = 0}).error()), nodes_limit_message);
}

TEST(XmlTreeTest, EmptyDocumentHoldsOnlyItsRoot)
{
    // A default-constructed document already has its root node, so root() can be called without a
    // parse.
    const Document document;
    EXPECT_EQ(document.node_count(), 1u);
    EXPECT_EQ(document.root().kind(), NodeKind::Document);
    EXPECT_TRUE(document.root().children().empty());
    EXPECT_EQ(document.document_element(), std::nullopt);
}

TEST(XmlTreeTest, DeepTreesAreBuiltAndDestroyedWithoutRecursion)
{
    // Building or freeing the tree with one call per level would need 50000 nested stack frames.
    // The cap of 100000 nodes leaves room, so depth alone is tested, and the tree is destroyed
    // when the test returns.
    constexpr std::size_t depth = 50000;
    std::string text;
    for (std::size_t index = 0; index < depth; ++index) {
        text += "<e>";
    }
    for (std::size_t index = 0; index < depth; ++index) {
        text += "</e>";
    }
    auto document = parse(text, ParseOptions{.max_nodes = 100000});
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->node_count(), depth + 1);
}

}  // namespace
}  // namespace tessik::xml
