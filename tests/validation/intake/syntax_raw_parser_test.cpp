/*
 * Checks a parser that reads one PDF value at a time from raw bytes: where it stops, what it keeps
 * as written and when it gives up. The tests build a RawParser over a text, call parse_value(0)
 * and compare the optional result with values made by the small helpers; an empty optional means
 * the value failed. The parser carries state from call to call: its position, and nodes, the count
 * of values started, which a new call does not reset. Later tests reuse one parser over several
 * values, spend its budgets, and nest input deeply enough to threaten the call stack.
 */
#include <tessik/intake/syntax_raw_parser.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessik::syntax {

// A rough text form, so that a failed comparison shows the values.
void PrintTo(const RawValue& value, std::ostream* out)
{
    // GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
    // RawValue; in the unnamed namespace below it would not be found.
    const auto text = [](std::string_view bytes) {
        std::string shown;
        for (const char byte : bytes) {
            // Plain char may be signed, and byte 0xFF would then be -1; the range test and the
            // printed number need the unsigned value.
            const auto code = static_cast<unsigned char>(byte);
            shown += code >= 0x20 && code < 0x7F ? std::string(1, byte) : "\\x" + std::to_string(code);
        }
        return shown;
    };
    // The case numbers follow the order of the alternatives in the variant. Reordering those needs
    // the same change here, or a get_if below asks for a type the value does not hold.
    switch (value.value.index()) {
    case 0: *out << "null"; break;
    case 1: *out << "boolean"; break;
    // Standard streams have no portable operator for __int128. At the default precision of six
    // digits 2^127 - 1 shows as 1.70141e+38, so two large integers that differ can look alike in a
    // failure message.
    case 2: *out << static_cast<long double>(value.get_if<RawValue::Integer>()->value); break;
    // The suffix tells the real 1.0, which the stream prints as 1, from the integer 1.
    case 3: *out << value.get_if<RawValue::Real>()->value << "(real)"; break;
    case 4: *out << "/" << text(value.get_if<RawValue::Name>()->bytes); break;
    case 5: {
        // The bytes alone do not identify a string: <4G> and <40> both decode to the byte 0x40,
        // and the foreign mark is what separates them in the output.
        const RawString& string = *value.get_if<RawString>();
        *out << (string.is_hex ? "<" : "(") << text(string.bytes) << (string.is_hex ? ">" : ")") << " count "
             << string.hex_count << (string.contains_only_hex ? "" : " foreign");
        break;
    }
    case 6:
        *out << "[";
        for (const RawValue& element : *value.get_if<RawValue::Array>()) {
            PrintTo(element, out);
            *out << " ";
        }
        *out << "]";
        break;
    case 7:
        *out << "<<";
        // Entries are shown in stored order with duplicates kept, since both matter to the
        // expected values: << /A 1 /A 2 >> yields two entries, not one.
        for (const RawDictionaryEntry& entry : *value.get_if<RawValue::Dictionary>()) {
            *out << "/" << text(entry.key) << " ";
            PrintTo(entry.value, out);
            *out << " ";
        }
        *out << ">>";
        break;
    case 8: *out << "reference"; break;
    default: *out << "other"; break;
    }
}

namespace {

// As an expected end position it means "do not check"; no test input is long enough to reach it.
constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
// The same number as kAny with another role: a depth or node budget that input cannot use up.
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// Takes __int128 so that the two ends of the integer range can be written as expected values.
RawValue integer(__int128 value) { return RawValue{RawValue::Integer{value}}; }
RawValue real(double value) { return RawValue{RawValue::Real{value}}; }
RawValue name(std::string bytes) { return RawValue{RawValue::Name{std::move(bytes)}}; }
// Sets the bytes alone; the hexadecimal fields keep the defaults of RawString.
RawValue literal(std::string bytes) { return RawValue{RawString{.bytes = std::move(bytes)}}; }
// The count covers the characters between the brackets that are not white-space, foreign ones
// included: 3 for <4 1 4>, 2 for <4G>. It has to be given separately because the bytes do not
// determine it: an odd last digit is padded with 0, so <4> and <40> decode alike.
RawValue hex(std::string bytes, std::size_t count, bool only_hex)
{
    return RawValue{RawString{.bytes = std::move(bytes), .hex_count = count, .is_hex = true, .contains_only_hex = only_hex}};
}
RawValue array(std::vector<RawValue> elements) { return RawValue{std::move(elements)}; }
RawValue dictionary(std::vector<RawDictionaryEntry> entries) { return RawValue{std::move(entries)}; }
const RawValue kNull{RawValue::Null{}};
const RawValue kBoolean{RawValue::Boolean{}};
// Holds no object or generation number: 12 0 R, -1 0 R and 3 0 R are all compared with this one
// constant.
const RawValue kReference{RawValue::Reference{}};
// The expected result for words that are no known keyword, such as nullx or obj, for a stray
// parenthesis or brace, and for integers that do not fit __int128.
const RawValue kOther{RawValue::Other{}};

// Starts at position 0 with budgets given directly rather than taken from SafetyLimits. Callers
// pass a literal or a named string that outlives the parser.
RawParser parser_for(std::string_view input, std::size_t depth = 8, std::size_t nodes = 1000)
{
    return RawParser(input, 0, depth, nodes);
}

// Filled by position, so a case that sets a depth must also write out an end, and one that sets a
// node budget must write out both; that is why kAny and 8 appear in such rows.
struct ParseCase {
    const char* label;
    // A std::string because one input holds a NUL byte, which needs an explicit length: the text
    // from < to > there is 8 bytes, and a C string would stop after the first.
    std::string input;
    std::optional<RawValue> expected;  // nothing: the value fails
    // Shows what lookahead gave back: "12 0 obj" is tried as a reference, fails at obj and ends at
    // 2, just after the 12. A stray ")" ends at 0, as nothing is consumed. That is why "[)]" has
    // to fail: an element that never advances would keep the array loop from making progress.
    std::size_t end = kAny;            // position after the value, when it matters
    // Compared with the depth of the innermost value, counting the top one as 0. In "[[1]]" the 1
    // sits at depth 2 and passes with a limit of 2; in "[[[1]]]" it sits at 3 and fails. "[[]]"
    // passes with 1 because nothing lies inside the inner array. Parentheses in a string count the
    // outer pair too, so "(((x)))" needs 3.
    std::size_t maximum_depth = 8;
    // Counts containers as well as their contents: "[1 2 3]" is four values and fails with a
    // budget of 3.
    std::size_t maximum_nodes = 1000;
};

// Every case reads one top-level value at depth 0.
TEST(RawParserTest, ParsesValuesAsWritten)
{
    // About 2e400, beyond the largest double of about 1.8e308. The ".5" makes it a real; without
    // it the digits would be an integer out of range and give kOther instead of infinity.
    const std::string too_big_real = "1" + std::string(400, '9') + ".5";
    // 1e-401, smaller than the smallest positive double, so it reads as zero and does not fail.
    const std::string too_small_real = "0." + std::string(400, '0') + "1";
    // Escapes with their arithmetic: octal 777 is 511, of which the low eight bits, 255, are kept;
    // in \1234 three digits at most are taken, octal 123 is 83 or 'S', and the 4 stays text. A
    // name escape needs two hexadecimal digits, so /A#41 is AA while /A#4 and /A#4G stay as
    // written. A sign is accepted before the object number of a reference but not before its
    // generation: "1 -0 R" is the integer 1.
    const std::vector<ParseCase> cases = {
        // Names
        {"empty name", "/ x", name(""), 1},
        {"name at a delimiter", "/Type/Page", name("Type"), 5},
        {"short escape at the end", "/A#4", name("A#4"), 4},
        {"escape", "/A#41", name("AA"), 5},
        {"escape of a space", "/a#20b", name("a b")},
        {"escape with a foreign digit", "/A#4G", name("A#4G")},
        // Numbers and references
        {"reference", "12 0 R", kReference, 6},
        {"object header", "12 0 obj", integer(12), 2},
        {"comment between tokens", "12 %c\n 0 %d\r R", kReference},
        {"signed object number", "-1 0 R", kReference},
        {"signed generation", "1 -0 R", integer(1), 1},
        {"R glued to a word", "1 0 Rx", integer(1), 1},
        {"real first number", "1.0 0 R", real(1.0), 3},
        {"lone plus", "+ 1", std::nullopt},
        {"lone minus", "-]", std::nullopt},
        {"lone point", ".)", std::nullopt},
        {"sign and point", "-.", std::nullopt},
        {"plus sign", "+5", integer(5), 2},
        {"largest integer", "170141183460469231731687303715884105727", integer(std::numeric_limits<__int128>::max())},
        {"2^127", "170141183460469231731687303715884105728", kOther, 39},
        {"smallest integer", "-170141183460469231731687303715884105728", integer(std::numeric_limits<__int128>::min())},
        {"below the smallest", "-170141183460469231731687303715884105729", kOther},
        {"second point ends", "1.2.3", real(1.2), 3},
        {"trailing point", "5.", real(5.0)},
        {"leading point", ".5", real(0.5)},
        {"signed leading point", "-.5", real(-0.5)},
        {"plus real", "+1.25", real(1.25)},
        {"real beyond double", too_big_real, real(std::numeric_limits<double>::infinity())},
        {"real below double", "-" + too_small_real, real(-0.0)},
        // Keywords and other tokens
        {"true", "true", kBoolean, 4},
        {"false at a delimiter", "false]", kBoolean, 5},
        {"null", "null", kNull, 4},
        {"nullx", "nullx", kOther, 5},
        {"truex", "truex", kOther, 5},
        {"operator", "obj\n", kOther, 3},
        {"closing parenthesis", ")", kOther, 0},
        {"brace", "{1}", kOther, 0},
        {"leading space and comment", " %x\r\n\ttrue", kBoolean},
        {"nothing but space", "  % comment", std::nullopt},
        // Literal strings
        {"escaped parenthesis", "(a\\)b)", literal("a)b"), 6},
        {"nested parentheses", "(a(b)c)", literal("a(b)c"), 7},
        {"nested parentheses past the depth", "(a(b)c)", std::nullopt, kAny, 1},
        {"parentheses at the depth", "(((x)))", literal("((x))"), kAny, 3},
        {"parentheses one past the depth", "(((x)))", std::nullopt, kAny, 2},
        {"octal overflow", "(\\777)", literal("\xFF")},
        {"four octal digits", "(\\1234)", literal("S4")},
        {"short octal", "(\\0a\\12)", literal(std::string("\0a\n", 3))},
        {"unknown escape", "(\\q\\\\)", literal("q\\")},
        {"named escapes", "(\\b\\f\\n\\r\\t)", literal("\b\f\n\r\t")},
        {"line ends", "(a\r\nb\rc\nd)", literal("a\nb\nc\nd")},
        {"line continuations", "(a\\\r\nb\\\rc\\\nd)", literal("abcd")},
        {"backslash at the end", "(a\\", std::nullopt},
        {"unterminated", "(a(b)", std::nullopt},
        {"opening parenthesis only", "(", std::nullopt},
        // Hexadecimal strings
        {"odd digits", "<4 1 4>", hex("\x41\x40", 3, true), 7},
        {"foreign character", "<4G>", hex("\x40", 2, false)},
        {"empty", "<>", hex("", 0, true)},
        {"white-space including NUL", std::string("<\0 4\n1\f>", 8), hex("\x41", 2, true)},
        {"unterminated hex", "<41", std::nullopt},
        {"angle bracket only", "<", std::nullopt},
        // Arrays
        {"mixed array", "[1 /A (s) <41> [true] << /K null >> 3 0 R 2.5]",
         array({integer(1), name("A"), literal("s"), hex("A", 2, true), array({kBoolean}),
                dictionary({{"K", kNull}}), kReference, real(2.5)})},
        {"comments in an array", "[1 %c]\n 2]", array({integer(1), integer(2)})},
        {"unterminated array", "[1 2", std::nullopt},
        {"element that reads nothing", "[)]", std::nullopt},
        {"failed element", "[1 (x]", std::nullopt},
        // Dictionaries
        {"duplicate keys", "<< /A 1 /A 2 >>", dictionary({{"A", integer(1)}, {"A", integer(2)}})},
        {"tight dictionary", "<</A/B/C[1]>>", dictionary({{"A", name("B")}, {"C", array({integer(1)})}})},
        {"key that is not a name", "<< 1 2 >>", std::nullopt},
        {"unterminated dictionary", "<< /A 1", std::nullopt},
        {"failed value", "<< /A (x >>", std::nullopt},
        {"single closing bracket", "<< /A 1 > >>", std::nullopt},
        // Depth: containers at maximum_depth succeed, one more fails
        {"arrays at the depth", "[[1]]", array({array({integer(1)})}), kAny, 2},
        {"arrays past the depth", "[[[1]]]", std::nullopt, kAny, 2},
        {"dictionaries at the depth", "<</A<</B 1>>>>", dictionary({{"A", dictionary({{"B", integer(1)}})}}), kAny,
         2},
        {"dictionaries past the depth", "<</A<</B<</C 1>>>>>>", std::nullopt, kAny, 2},
        {"scalar at depth 0", "1", integer(1), kAny, 0},
        {"empty container one past the depth", "[[]]", array({array({})}), kAny, 1},
        // Nodes: the array and its two elements are three values
        {"nodes within the budget", "[1 2]", array({integer(1), integer(2)}), kAny, 8, 3},
        {"nodes past the budget", "[1 2 3]", std::nullopt, kAny, 8, 3},
    };
    for (const ParseCase& test : cases) {
        // A new parser for each case, since position and nodes would otherwise carry over from the
        // case before.
        RawParser parser = parser_for(test.input, test.maximum_depth, test.maximum_nodes);
        const auto value = parser.parse_value(0);
        EXPECT_EQ(value, test.expected) << test.label;
        if (test.end != kAny) {
            EXPECT_EQ(parser.position, test.end) << test.label;
        }
    }
}

TEST(RawParserTest, StartsOnlyInsideTheInput)
{
    // RawParser::at checks the start offset and takes its budgets from the limits. An offset equal
    // to the length, 3 for "abc", is accepted; 4 is an error.
    const auto limits = limits::SafetyLimits::defaults();
    const auto outside = RawParser::at("abc", 4, limits);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error(), PdfError::parse_detail("raw object offset is outside the input"));

    const auto at_end = RawParser::at("abc", 3, limits);
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(at_end->position, 3u);
    EXPECT_EQ(at_end->maximum_depth, limits.max_reference_depth);
    EXPECT_EQ(at_end->maximum_nodes, limits.max_object_count);
    EXPECT_EQ(at_end->nodes, 0u);
    // parse_value changes position and nodes, so it needs a copy that is not const.
    RawParser parser = *at_end;
    EXPECT_EQ(parser.parse_value(0), std::nullopt);
    EXPECT_EQ(parser.nodes, 1u);  // a value was started even at the end
}

TEST(RawParserTest, LookupsOnValues)
{
    // The parser stores both entries for /A; the lookup decides between them, and the last one
    // wins.
    RawParser parser = parser_for("<< /A 1 /B /X /A 2 >>");
    const auto value = parser.parse_value(0);
    ASSERT_TRUE(value.has_value());
    ASSERT_NE(value->dictionary_value("A"), nullptr);
    EXPECT_EQ(value->dictionary_value("A")->integer(), 2);
    // The key exists but holds a name, so the key lookup succeeds and the integer accessor is the
    // one that comes back empty. A missing key, or a value that is no dictionary, gives a null
    // pointer instead.
    EXPECT_EQ(value->dictionary_value("B")->integer(), std::nullopt);
    EXPECT_EQ(value->dictionary_value("C"), nullptr);
    EXPECT_EQ(integer(7).dictionary_value("A"), nullptr);
}

TEST(RawParserTest, TokenHelpers)
{
    // Offsets used below: the first word starts at 6, "true" at 12, the space after it is at 16
    // and the digits start at 17. The text is 22 bytes long.
    RawParser parser = parser_for(" %c\r\n truex true 0042x");
    parser.skip_space_and_comments();
    EXPECT_EQ(parser.peek(), 't');
    // A keyword counts only when a delimiter or white-space follows it. The x after "true" makes
    // the match fail, and the position stays at 6 so another reading can be tried.
    EXPECT_FALSE(parser.consume_keyword("true"));
    EXPECT_EQ(parser.position, 6u);
    parser.position = 12;
    EXPECT_TRUE(parser.consume_keyword("true"));
    // The token helpers do not skip white-space themselves; at the space the call fails and leaves
    // the position alone.
    EXPECT_EQ(parser.take_unsigned_integer_token(), std::nullopt);
    EXPECT_EQ(parser.position, 16u);
    parser.skip_space_and_comments();
    // Returns the digits as written, leading zeros included, and does not mind the letter that
    // follows them.
    EXPECT_EQ(parser.take_unsigned_integer_token(), "0042");
    EXPECT_EQ(parser.peek(), 'x');
    parser.position = 100;  // a position past the data is the end, never a read
    EXPECT_EQ(parser.peek(), std::nullopt);
    EXPECT_EQ(parser.take_unsigned_integer_token(), std::nullopt);
    EXPECT_FALSE(parser.consume_keyword("x"));
    EXPECT_EQ(parser.parse_value(0), std::nullopt);
}

TEST(RawParserTest, NodeBudgetSpansCalls)
{
    RawParser parser = parser_for("1 2 3", 8, 2);
    EXPECT_EQ(parser.parse_value(0), integer(1));
    EXPECT_EQ(parser.parse_value(0), integer(2));
    // The spent budget is noticed before anything is read, so even the space before the 3 is not
    // skipped, and nodes stays at 2 instead of counting the refused value.
    const std::size_t before = parser.position;
    EXPECT_EQ(parser.parse_value(0), std::nullopt);
    EXPECT_EQ(parser.position, before);
    EXPECT_EQ(parser.nodes, 2u);

    // A huge container stops being read once the budget is spent.
    std::string wide = "[";
    for (int i = 0; i < 100000; ++i) {
        wide += "1 ";
    }
    wide += "]";
    RawParser budgeted = parser_for(wide, 8, 10);
    EXPECT_EQ(budgeted.parse_value(0), std::nullopt);
    // The array itself and nine elements. They lie within the first 19 bytes, so a position below
    // 30 shows that the remaining 200,000 or so bytes were not scanned.
    EXPECT_EQ(budgeted.nodes, 10u);
    EXPECT_LT(budgeted.position, 30u);
}

// Long containers may take the parser's scratch space for themselves; whatever a container's
// place (alone, inside a dictionary or an array, after a long one or a failed one), one parser
// reading a run of values gives each exactly its own elements.
TEST(RawParserTest, LongContainersKeepExactlyTheirElements)
{
    // Builds a text and the value it must parse to from the same numbers: integers(7, 2) gives "[7
    // 8 ]" and an array of 7 and 8.
    const auto integers = [](int first, int count) {
        std::string text = "[";
        std::vector<RawValue> values;
        for (int i = 0; i < count; ++i) {
            text += std::to_string(first + i) + " ";
            values.push_back(integer(first + i));
        }
        return std::pair{text + "]", array(std::move(values))};
    };
    // The two long arrays hold 0 to 2999 and 5000 to 6499. They share no number, so an element
    // that slips from one into the other shows up.
    const auto [long_text, long_value] = integers(0, 3000);
    const auto [other_text, other_value] = integers(5000, 1500);
    const auto [short_text, short_value] = integers(7, 2);
    const auto nested_entries = [&](const RawValue& inner) {
        return dictionary({{"A", integer(1)}, {"Kids", inner}, {"Z", short_value}});
    };

    struct Run {
        const char* label;
        std::string input;
        std::vector<std::optional<RawValue>> expected;  // one per value read, in order
    };
    const std::vector<Run> runs = {
        {"long, short, long again", long_text + short_text + other_text, {long_value, short_value, other_value}},
        {"long inside a dictionary",
         "<< /A 1 /Kids " + long_text + " /Z " + short_text + " >>" + short_text,
         {nested_entries(long_value), short_value}},
        {"long inside an array, after an element",
         "[ 9 " + long_text + " " + short_text + " ] " + other_text,
         {array({integer(9), long_value, short_value}), other_value}},
        {"long first inside an array", "[ " + long_text + " 9 ]", {array({long_value, integer(9)})}},
        {"two long ones in one array", "[ " + long_text + other_text + " ]", {array({long_value, other_value})}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.label);
        // One parser for the whole run, because leftovers in its scratch space could only show in
        // a later value. The node budget must be lifted: 3000 elements exceed the default of 1000.
        RawParser parser = parser_for(run.input, 8, kUnlimited);
        for (const auto& expected : run.expected) {
            EXPECT_EQ(parser.parse_value(0), expected);
        }
    }

    // Containers that fail after long ones leave none of their elements to the next value.
    const std::string failing = "[ " + long_text + " [ " + other_text + " }";
    // The brace is no element and stops the inner array after both long arrays have been read in
    // full, so there are many finished elements to discard.
    const std::string then_short = failing + short_text;
    RawParser parser = parser_for(then_short, 8, kUnlimited);
    EXPECT_EQ(parser.parse_value(0), std::nullopt);
    // Where a failed parse leaves the position is not relied on; the test moves it to the first
    // byte of the short array.
    parser.position = failing.size();
    EXPECT_EQ(parser.parse_value(0), short_value);
}

// Unlimited budgets must not turn hostile nesting into native stack exhaustion.
TEST(RawParserTest, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    // A fixed limit of the parser that holds even when maximum_depth is unlimited.
    const std::size_t ceiling = RawParser::native_depth_ceiling;
    const auto nested = [](std::size_t levels, const std::string& open, const std::string& inner,
                           const std::string& close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) {
            text += open;
        }
        text += inner;
        for (std::size_t i = 0; i < levels; ++i) {
            text += close;
        }
        return text;
    };

    // Never closed, so it could not succeed in any case; the point is that the failure comes
    // before 100,000 nested calls.
    const std::string hostile = nested(100000, "[", "", "");
    RawParser open_brackets = parser_for(hostile, kUnlimited, kUnlimited);
    EXPECT_EQ(open_brackets.parse_value(0), std::nullopt);

    // Complete and well formed, so with unlimited budgets nothing but the ceiling can make it
    // fail.
    const std::string hostile_dictionaries = nested(100000, "<</A ", "1", ">>");
    RawParser dictionaries = parser_for(hostile_dictionaries, kUnlimited, kUnlimited);
    EXPECT_EQ(dictionaries.parse_value(0), std::nullopt);

    // The 1 sits at a depth equal to the ceiling and is still read; one more level below is
    // refused. Together they fix the exact boundary.
    const std::string at_ceiling = nested(ceiling, "[", "1", "]");
    RawParser deep = parser_for(at_ceiling, kUnlimited, kUnlimited);
    EXPECT_TRUE(deep.parse_value(0).has_value());
    const std::string past_ceiling = nested(ceiling + 1, "[", "1", "]");
    RawParser too_deep = parser_for(past_ceiling, kUnlimited, kUnlimited);
    EXPECT_EQ(too_deep.parse_value(0), std::nullopt);

    // Parentheses in a string are counted, not recursed into: any depth is fine.
    const std::string parentheses = nested(100000, "(", "x", ")");
    RawParser string = parser_for(parentheses, kUnlimited, kUnlimited);
    const auto value = string.parse_value(0);
    ASSERT_TRUE(value.has_value());
    // Only the outer pair is dropped: the text has 200,001 bytes and the string decodes to
    // 199,999.
    EXPECT_EQ(value->get_if<RawString>()->decoded_length(), parentheses.size() - 2);
}

}  // namespace
}  // namespace tessik::syntax
