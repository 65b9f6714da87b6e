/*
 * Feeds short PDF texts to the object parser and its lexer and compares what comes back with
 * expected objects, errors or token kinds. Most tests go through one helper that returns the
 * result together with the arena it was parsed into, because parsed objects may point into that
 * arena and, by default, into the source text. Tests about parser options, shared storage or
 * successive reads build their own parser and keep the arena and text as locals.
 */
#include <tessik/pdf/parser.hpp>

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace tessik::pdf {
namespace {

// The object is declared after the arena, so it is destroyed first, while the storage it may refer
// to still exists.
struct Parsed {
    Arena arena;
    std::expected<Object, Error> object;
};

// Heap allocation keeps the arena at one address while the result is handed back. The parser is
// gone by then, and names may still borrow from the text, so the caller's text has to outlive any
// use of them.
std::unique_ptr<Parsed> parse(std::string_view text)
{
    auto result = std::make_unique<Parsed>();
    Parser parser(text, result->arena);
    // Reads one object and ignores what follows, which is why "12 0 obj" can succeed as plain 12.
    result->object = parser.read_object();
    return result;
}

TEST(ParserTest, Scalars)
{
    struct Case {
        std::string_view text;
        Object expected;
    };
    // Integers out of range clamp to the 64-bit limits. Octal escapes take at most three digits
    // and keep the low eight bits: \1012 is 'A' then '2', and \777 (511) becomes 0xFF. An odd
    // final hex digit is padded with 0, so <414> is 41 40, "A@". An incomplete or invalid # escape
    // stays as written. Raw line ends in strings become \n, while a backslash before one removes
    // both. Numbers that do not form a valid reference fall back to the first integer.
    const Case cases[] = {
        {"null", Object()},
        {"true", Object(true)},
        {"false", Object(false)},
        {"42", Object(42)},
        {"+17", Object(17)},
        {"-0", Object(0)},
        {"99999999999999999999", Object(std::numeric_limits<std::int64_t>::max())},
        {"-99999999999999999999", Object(std::numeric_limits<std::int64_t>::min())},
        {"-9223372036854775808", Object(std::numeric_limits<std::int64_t>::min())},
        {"1.5", Object(1.5f)},
        {".5", Object(0.5f)},
        {"-.5", Object(-0.5f)},
        {"5.", Object(5.0f)},
        {"0.1", Object(0.1f)},
        {"/Name", Object(Name{"Name"})},
        {"/", Object(Name{""})},
        {"/A#20B", Object(Name{"A B"})},
        {"/A#2", Object(Name{"A#2"})},
        {"/A#G1", Object(Name{"A#G1"})},
        {"(abc)", Object(String{"abc", false})},
        {"(a(b)c)", Object(String{"a(b)c", false})},
        {"(a\\)b)", Object(String{"a)b", false})},
        {"(\\n\\r\\t\\b\\f\\\\\\q)", Object(String{"\n\r\t\b\f\\q", false})},
        {"(\\101\\1012\\777)", Object(String{"AA2\xFF", false})},
        {"(a\r\nb\rc)", Object(String{"a\nb\nc", false})},
        {"(a\\\r\nb\\\nc)", Object(String{"abc", false})},
        {"<41 42>", Object(String{"AB", true})},
        {"<414>", Object(String{"A@", true})},
        {"<>", Object(String{"", true})},
        {"12 0 R", Object(ObjectId{12, 0})},
        {"12 % comment\n 3 R", Object(ObjectId{12, 3})},
        {"12 0 obj", Object(12)},
        {"12 70000 R", Object(12)},
        {"-1 0 R", Object(-1)},
    };
    for (const Case& item : cases) {
        const auto parsed = parse(item.text);
        // Stops the test on a failed parse, since the next line dereferences the object.
        ASSERT_TRUE(parsed->object) << item.text << ": " << parsed->object.error().message;
        EXPECT_EQ(*parsed->object, item.expected) << item.text;
    }
}

TEST(ParserTest, RealsBeyondSinglePrecisionBecomeInfinite)
{
    // Appended, not a literal + std::string: GCC 12 at -O3 wrongly warns (-Wrestrict) about that sum.
    const std::string huge = std::string("1").append(400, '0').append(".0");
    // The last value is just above the largest float, about 3.4e38, yet fits a double, so it
    // exercises the narrowing step as well as huge inputs.
    for (const std::string& text : {huge, std::string("-") + huge, std::string("400000000000000000000000000000000000000.0")}) {
        const auto parsed = parse(text);
        ASSERT_TRUE(parsed->object);
        ASSERT_TRUE(parsed->object->as_real());
        EXPECT_TRUE(std::isinf(*parsed->object->as_real())) << text;
    }
    // This is 1e-401, too small even for a double, and must come out as zero, not as an error. The
    // temporary text dies with this statement, which is fine for a number.
    const auto tiny = parse("0." + std::string(400, '0') + "1");
    ASSERT_TRUE(tiny->object);
    EXPECT_EQ(*tiny->object->as_real(), 0.0f);
}

TEST(ParserTest, Containers)
{
    // Integers need lookahead here: 1 is followed by 2 and 0 but no R at that point, so it stands
    // alone, and 2 0 R then forms the second element.
    const auto parsed = parse("[1 2 0 R /N (s) [ ] << /K [true] >>]");
    ASSERT_TRUE(parsed->object);
    const Array array = *parsed->object->as_array();
    ASSERT_EQ(array.size(), 6u);
    EXPECT_EQ(array[1], Object(ObjectId{2, 0}));
    EXPECT_TRUE(array[4].as_array()->empty());
    const Object expected[] = {Object(true)};
    EXPECT_EQ(*array[5].as_dictionary()->find("K"), Object(Array(expected)));
}

TEST(ParserTest, DictionaryKeepsOrderNullsAndMergesRepeatedKeys)
{
    const auto parsed = parse("<< /S null /B 1 /A null /B 2 /C /X >>");
    ASSERT_TRUE(parsed->object);
    const Dictionary dictionary = *parsed->object->as_dictionary();
    ASSERT_EQ(dictionary.size(), 4u);
    const std::string_view keys[] = {"S", "B", "A", "C"};
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(dictionary.entries()[index].key, keys[index]);
    }
    // The value written last wins, at the place of the first occurrence.
    EXPECT_EQ(*dictionary.find("B"), Object(2));
    // A key written with null stays findable, so callers can tell it from an absent key, which
    // yields a null pointer.
    ASSERT_NE(dictionary.find("S"), nullptr);
    EXPECT_TRUE(dictionary.find("S")->is_null());
    EXPECT_EQ(dictionary.find("Missing"), nullptr);
}

TEST(ParserTest, LargeDictionaryWithRepeatedKeys)
{
    std::string text = "<<";
    // Each key is written twice, 500 entries apart: K7 gets 7, then 507, and must keep slot 7 with
    // the later value.
    for (int key = 0; key < 1000; ++key) {
        text += " /K" + std::to_string(key % 500) + " " + std::to_string(key);
    }
    text += " >>";
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed->object);
    const Dictionary dictionary = *parsed->object->as_dictionary();
    ASSERT_EQ(dictionary.size(), 500u);
    EXPECT_EQ(dictionary.entries()[7].key, "K7");
    EXPECT_EQ(*dictionary.find("K7"), Object(507));
}

TEST(ParserTest, Failures)
{
    // Empty input is an error and not a null object. A bad element fails the whole container, as
    // in "[1 foo]", and dictionaries need name keys, each with a value.
    const std::string_view cases[] = {
        "(unterminated", "<41", "<4G>", ")", ">", "]", "[1 2", "<< /A 1", "<< 1 2 >>", "<< /A >>", "foo", "[1 foo]", "", "{",
    };
    for (const std::string_view text : cases) {
        const auto parsed = parse(text);
        EXPECT_FALSE(parsed->object) << text;
    }
}

TEST(ParserTest, NestingHasAFixedCeiling)
{
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse(nested(max_object_nesting))->object);
    const auto too_deep = parse(nested(max_object_nesting + 1));
    ASSERT_FALSE(too_deep->object);
    EXPECT_EQ(too_deep->object.error().kind, ErrorKind::LimitExceeded);
    // Extreme depth must return an error instead of exhausting the stack. Only failure is checked,
    // because the run of '<' reads as dictionary openings where a name key is required, so it may
    // fail for that reason first.
    EXPECT_FALSE(parse(std::string(1'000'000, '['))->object);
    EXPECT_FALSE(parse(std::string(500'000, '<'))->object);
}

TEST(ParserTest, BorrowedAndCopiedBytes)
{
    const std::string text = "[/Plain (plain) /Esc#41 (e\\n)]";
    Arena arena;
    Parser borrowing(text, arena);
    const auto borrowed = borrowing.read_object();
    ASSERT_TRUE(borrowed);
    const Array items = *borrowed->as_array();
    // Comparing addresses proves borrowing: the name starts two bytes in, after "[" and "/". The
    // escaped name below cannot be borrowed, since #41 has to be decoded to 'A'.
    EXPECT_EQ(items[0].as_name()->data(), text.data() + 2);
    EXPECT_EQ(items[2].as_name(), "EscA");

    Parser copying(text, arena, Parser::Options{.borrow_source = false});
    const auto copied = copying.read_object();
    ASSERT_TRUE(copied);
    const std::string_view name = *copied->as_array()->front().as_name();
    EXPECT_EQ(name, "Plain");
    EXPECT_FALSE(name.data() >= text.data() && name.data() < text.data() + text.size());
}

TEST(ParserTest, KeysAreSharedWhereverTheyComeFrom)
{
    // Keys borrowed from the source, copied out of it and decoded from #-escapes all end up in
    // the arena's key table, once per distinct key.
    const std::string text = "[<< /Type /A /#54ype#20x 1 / 2 >> << /Type /B /Type#20x 3 >>]";
    Arena arena;
    // Both passes use the same arena, so the copying pass meets keys that the borrowing pass
    // already stored.
    for (const bool borrow : {true, false}) {
        Parser parser(text, arena, Parser::Options{.borrow_source = borrow});
        const auto parsed = parser.read_object();
        ASSERT_TRUE(parsed);
        const Dictionary first = *parsed->as_array()->front().as_dictionary();
        const Dictionary second = *parsed->as_array()->back().as_dictionary();
        ASSERT_EQ(first.size(), 3u);
        ASSERT_EQ(second.size(), 2u);
        EXPECT_EQ(first.entries()[1].key, "Type x");
        EXPECT_EQ(first.entries()[2].key, "");
        EXPECT_EQ(*first.find(""), Object(2));
        // Equal text would not prove sharing, so the addresses are compared. "Type x" is spelled
        // with different escapes in the two dictionaries and must still resolve to one stored key.
        EXPECT_EQ(first.entries()[0].key.view().data(), second.entries()[0].key.view().data());
        EXPECT_EQ(first.entries()[1].key.view().data(), second.entries()[1].key.view().data());
        // Unlike name values, keys must lie outside the source text even when borrowing is on.
        EXPECT_FALSE(first.entries()[0].key.view().data() >= text.data() &&
                     first.entries()[0].key.view().data() < text.data() + text.size());
    }
}

TEST(ParserTest, ContentModeHasNoReferences)
{
    const std::string_view text = "1 0 R";
    Arena arena;
    // With references off, the two integers are separate objects, and each call continues where
    // the previous one stopped.
    Parser parser(text, arena, Parser::Options{.borrow_source = true, .references = false});
    EXPECT_EQ(parser.read_object().value(), Object(1));
    EXPECT_EQ(parser.read_object().value(), Object(0));
    EXPECT_FALSE(parser.read_object());  // the operator is the caller's to read
}

TEST(LexerTest, TokensOfContent)
{
    const std::string_view text = "/Span <</MCID 0>> BDC 1.5 -2 Tj [(a) <41>] { } % note\n1.2.3 ET";
    Lexer lexer(text);
    // "<<" wins over the start of a hex string, the comment yields no token, and the malformed
    // number 1.2.3 comes out as a single keyword.
    const TokenKind expected[] = {
        TokenKind::Name,    TokenKind::DictionaryOpen, TokenKind::Name,      TokenKind::Integer,       TokenKind::DictionaryClose,
        TokenKind::Keyword, TokenKind::Real,           TokenKind::Integer,   TokenKind::Keyword,       TokenKind::ArrayOpen,
        TokenKind::LiteralString, TokenKind::HexString, TokenKind::ArrayClose, TokenKind::BraceOpen,   TokenKind::BraceClose,
        TokenKind::Keyword, TokenKind::Keyword,        TokenKind::End,
    };
    for (const TokenKind kind : expected) {
        const Token token = lexer.next();
        EXPECT_EQ(token.kind, kind) << lexer.text(token);
    }
}

}  // namespace
}  // namespace tessik::pdf
