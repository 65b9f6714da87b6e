/*
 * Tests the checks made around XML parsing: a scan of the raw text that refuses declarations,
 * unfinished constructs and deep nesting, and a depth check on the tree that the parser has built.
 * A local helper turns the result of the scan into a string, empty on acceptance, so inputs can be
 * compared directly with the expected message. Other helpers generate inputs that sit exactly on a
 * limit, one past it, or that would expand enormously.
 */
#include <tessik/metadata/xml_safety.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessik::xml_safety {
namespace {

// Writes all opening strings first, then all closing ones, so a depth of 2 gives two start tags
// followed by two end tags. An empty close string leaves the elements open, or lays self-closing
// tags side by side.
std::string nested(std::size_t depth, std::string_view open = "<e>", std::string_view close = "</e>") {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) {
        text += open;
    }
    for (std::size_t level = 0; level < depth; ++level) {
        text += close;
    }
    return text;
}

constexpr std::string_view depth_message = "XML nesting depth exceeds 128";
constexpr std::string_view declaration_message =
    "DTD and XML declarations other than comments or CDATA are disabled";

std::string preflight(std::string_view text) {
    auto result = preflight_xml_depth(text, max_xml_depth);
    return result ? std::string() : xml::refusal_text(result.error());
}

TEST(XmlPreflightTest, RefusesDeclarationsUnterminatedConstructsAndDeepNesting)
{
    struct Case {
        std::string text;
        std::string_view error;  // empty: accepted
    };
    // A DOCTYPE inside CDATA or a > inside a quoted value has no effect on the scan. In the last
    // row the slash belongs to an attribute value, so 128 elements stay open and one more makes
    // 129.
    const std::vector<Case> cases = {
        {"<?xml version='1.0'?><!-- c --><a><![CDATA[<<!DOCTYPE]]></a>", ""},
        {"<!DOCTYPE a><a/>", declaration_message},
        {"<a><!ENTITY x 'y'></a>", declaration_message},
        {"<a><!-x></a>", declaration_message},
        {"<a><!-- never closed</a>", "unterminated XML construct"},
        {"<a><![CDATA[ never closed</a>", "unterminated XML construct"},
        {"<?xml version='1.0'", "unterminated XML construct"},
        {"<a b='1'", "unterminated XML tag"},
        {"<a>text<", "unterminated XML tag"},
        {"<a b='>'><c d=\"x>y\"/></a>", ""},
        {"<a b='never closed>", "unterminated XML tag"},
        {nested(max_xml_depth), ""},
        {nested(max_xml_depth + 1), depth_message},
        // Empty-element tags add no level, with or without white space around the "/".
        {nested(max_xml_depth) + nested(1000, "<e/>", "") + nested(1000, "<e />", "") + nested(1000, "<e/ >", ""), ""},
        {"<a>" + nested(max_xml_depth, "<e/\n>", "") + "</a>", ""},
        {nested(max_xml_depth, "<e a='/'>", ""), ""},
        {nested(max_xml_depth, "<e a='/'>", "") + "<f>", depth_message},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(preflight(test.text), test.error) << test.text.substr(0, 80);
    }
}

TEST(XmlPreflightTest, StrayEndTagsNeverMakeTheDepthNegative)
{
    // Two end tags and one start tag leave one open level: 127 more fit, 128 more do not.
    const std::string prefix = "</a></b><c>";
    EXPECT_EQ(preflight(prefix + nested(max_xml_depth - 1, "<e>", "")), "");
    EXPECT_EQ(preflight(prefix + nested(max_xml_depth, "<e>", "")), depth_message);
    // The message carries the limit passed in, not the constant: the second open element is one
    // over 1.
    EXPECT_EQ(xml::refusal_text(preflight_xml_depth("<a><b>", 1).error()), "XML nesting depth exceeds 1");
}

TEST(XmlPreflightTest, TagEndHonoursQuotesAndTrailingSlash)
{
    // The > at offsets 6 and 13 are inside quotes, and a quote of the other kind does not end a
    // value. The result counts from the start of the text, not from the search offset 1.
    EXPECT_EQ(find_xml_tag_end("<a b='>' c=\"'>\">", 1)->position, 15u);
    EXPECT_TRUE(find_xml_tag_end("<a b='x' / >", 1)->self_closing);
    EXPECT_FALSE(find_xml_tag_end("<a b='/'>", 1)->self_closing);
    EXPECT_FALSE(find_xml_tag_end("<", 1).has_value());
    // The unclosed quote takes in the >, so no tag end is found.
    EXPECT_FALSE(find_xml_tag_end("<a '>", 1).has_value());
}

TEST(XmlDepthTest, TreeDepthBoundIsExact)
{
    const xml::ParseOptions options = bounded_parsing_options(max_xml_nodes);
    EXPECT_EQ(options.max_nodes, max_xml_nodes);

    // The deepest of the 128 elements still holds a text and a comment, which must not count as a
    // 129th level.
    auto at_bound = xml::parse(nested(max_xml_depth, "<e>t<!--c-->", "</e>"), options);
    ASSERT_TRUE(at_bound.has_value());
    EXPECT_TRUE(validate_xml_depth(*at_bound, max_xml_depth).has_value());

    // Parsing accepts 129 levels under these options, so the depth bound rests on the separate
    // check of the tree.
    auto past_bound = xml::parse(nested(max_xml_depth + 1), options);
    ASSERT_TRUE(past_bound.has_value());
    EXPECT_EQ(xml::refusal_text(validate_xml_depth(*past_bound, max_xml_depth).error()), depth_message);
    EXPECT_TRUE(validate_xml_depth(*past_bound, max_xml_depth + 1).has_value());
}

// Nested entity definitions that would expand to about 10^9 copies of one word.
std::string billion_laughs() {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy) {
            // Each level refers ten times to the one below: lol1 stands for 10 words, lol2 for 100
            // and lol9 for 10^9. Level 1 refers to the base entity, whose name has no number.
            text += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
        }
        text += "\">\n";
    }
    return text + "]>\n<lolz>&lol9;</lolz>";
}

TEST(XmlSafetyTest, EntityExpansionBombsAreRefusedBeforeAnyExpansion)
{
    const std::string bomb = billion_laughs();
    EXPECT_EQ(preflight(bomb), declaration_message);
    // The reader refuses it on its own too, when handed the text directly.
    auto parsed = xml::parse(bomb, bounded_parsing_options(max_xml_nodes));
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(xml::refusal_text(parsed.error()), xml::document_type_message);
}

}  // namespace
}  // namespace tessik::xml_safety
