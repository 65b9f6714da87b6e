/*
 * Checks the passes that read PDF content streams as bytes: splitting into tokens, cutting out
 * inline images, turning d0 and d1 into n, testing bracket balance and reporting values beyond
 * PDF/A limits. The first tests run tables of short inputs with written-out results, through small
 * helpers that gather tokens, images or findings into comparable lists. The last test builds
 * random mixes of syntax pieces and compares the passes with slow, plain readers in the reference
 * namespace. There the image cut comes first, because the later checks in a round run on the
 * content it leaves.
 */
#include <tessik/content/content_lexer.hpp>
#include <tessik/pdf/content.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/pdf/object.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "piece_mix.hpp"

namespace tessik::report {
// Findings print as their object and description in failed expectations.
void PrintTo(const RuleFailure& failure, std::ostream* out)
{
    // A finding may carry no object, as in the tests that pass std::nullopt; it then prints as the
    // bare description instead of reading an empty optional.
    if (failure.object_id) {
        *out << failure.object_id->object_number << " " << failure.object_id->generation << ": ";
    }
    *out << failure.description;
}
}  // namespace tessik::report

namespace tessik::content_support {
namespace {

using Kind = ContentTokenKind;

// Reads the whole input by handing the end of one token back as the start of the next search. The
// lexer keeps no position of its own here, so the loop finishes because a token's end lies past
// the cursor it was searched from.
std::vector<ContentToken> tokens(std::string_view bytes)
{
    std::vector<ContentToken> out;
    std::size_t cursor = 0;
    while (auto token = next_content_token(bytes, cursor)) {
        cursor = token->end;
        out.push_back(std::move(*token));
    }
    return out;
}

TEST(ContentLexerTest, TokensWithRangesAndDecodedNames)
{
    // Ranges are half-open and count the slash, while the decoded bytes leave it out: "/Span"
    // covers 0 to 5 but yields "Span". The opening << is one token at 6 to 8, whereas >> comes
    // back as two one-byte tokens, 15 to 16 and 16 to 17.
    const std::vector<ContentToken> expected = {
        {Kind::Name, "Span", 0, 5},  {Kind::Other, "", 6, 8},  {Kind::Name, "MCID", 8, 13}, {Kind::Bare, "0", 14, 15},
        {Kind::Other, "", 15, 16},   {Kind::Other, "", 16, 17}, {Kind::Bare, "BDC", 18, 21},
    };
    EXPECT_EQ(tokens("/Span <</MCID 0>> BDC"), expected);

    struct Case {
        std::string_view bytes;
        std::vector<std::pair<Kind, std::string>> tokens;
    };
    // A # in a name is decoded when two hexadecimal digits follow, so A#20B becomes "A B", while
    // A#2 and A#G1 stay as written. A lone slash is an empty name. Strings and braces yield Other
    // without bytes; white-space and comments yield no token at all, so ET after the comment and
    // its line break is simply the next token.
    const std::vector<Case> cases = {
        {"/A#20B /A#2 /A#G1 /#+A / /", {{Kind::Name, "A B"}, {Kind::Name, "A#2"}, {Kind::Name, "A#G1"},
                                       {Kind::Name, "#+A"}, {Kind::Name, ""}, {Kind::Name, ""}}},
        {"(a(b)c\\)d) [1]{x}", {{Kind::Other, ""}, {Kind::OpenArray, ""}, {Kind::Bare, "1"}, {Kind::CloseArray, ""},
                                {Kind::Other, ""}, {Kind::Bare, "x"}, {Kind::Other, ""}}},
        {"<41 42>Tj % comment\rET", {{Kind::Other, ""}, {Kind::Bare, "Tj"}, {Kind::Bare, "ET"}}},
        {"1 0 0 1 0 0 cm%x", {{Kind::Bare, "1"}, {Kind::Bare, "0"}, {Kind::Bare, "0"}, {Kind::Bare, "1"},
                              {Kind::Bare, "0"}, {Kind::Bare, "0"}, {Kind::Bare, "cm"}}},
        {"(unterminated", {{Kind::Other, ""}}},
        {"<4142", {{Kind::Other, ""}}},
        {std::string_view("\0\t\n\f\r \0", 7), {}},
        {"% only a comment", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<Kind, std::string>> got;
        // The reference is not const so the token's bytes can be moved out; the temporary vector
        // lives until the loop ends.
        for (ContentToken& token : tokens(c.bytes)) {
            got.emplace_back(token.kind, std::move(token.bytes));
        }
        EXPECT_EQ(got, c.tokens) << c.bytes;
    }
    // An unclosed string reaches to the end of the data: one parenthesis and twelve letters give
    // 13. The table above compares kinds and bytes, so the range needs this separate check.
    EXPECT_EQ(tokens("(unterminated")[0].end, 13u);
}

// A stream cut as the executor cuts it, with the facts of every image gathered in order.
struct GatheredCut {
    // May be borrowed from the input instead of owning a copy, so the bytes handed to the cut have
    // to outlive this struct.
    ContentBytes ordinary_content;
    std::vector<InlineImage> images;
};

GatheredCut cut_gathering_images(std::string_view bytes)
{
    std::vector<InlineImage> images;
    // The callback's result decides whether cutting goes on. Returning true throughout visits the
    // images until the input runs out; the image arrives as a const reference and is copied into
    // the list.
    ContentBytes ordinary = cut_inline_images(bytes, [&](const InlineImage& image) {
        images.push_back(image);
        return true;
    });
    return GatheredCut{std::move(ordinary), std::move(images)};
}

// What the executor sees of each inline image, and the ordinary content left around them.
TEST(ContentLexerTest, InlineImagesAreCutOut)
{
    struct Case {
        std::string_view bytes;
        std::string_view ordinary;
        std::vector<InlineImage> images;
    };
    // Takes the intent last, unlike InlineImage where it is the second member, so that rows
    // without an intent can leave it out.
    const auto image = [](std::optional<std::string> space, bool lzw, bool invalid, bool interpolate,
                          std::optional<std::string> intent = std::nullopt) {
        return InlineImage{std::move(space), std::move(intent), lzw, invalid, interpolate};
    };
    // An image shrinks to " BI " and the bytes after EI stay, so "EI Q" leaves two spaces before
    // Q. LZW sets both the LZW flag and the invalid-filter flag, JPXDecode the second alone. Of
    // two colour spaces the later wins, and one given as an array leaves the value unset. The key
    // CS#20X decodes to "CS X", which is no colour space key, so that row reports none.
    const std::vector<Case> cases = {
        {"BI /CS /RGB /F [/AHx /LZW] ID xyz EI Q", " BI  Q", {image("RGB", true, true, false)}},
        {"q BI /W 1 ID xEIy EI Q", "q BI  Q", {image(std::nullopt, false, false, false)}},  // xEIy is data
        {"[ BI ] 0 0 m", "[ BI ] 0 0 m", {}},                                          // inside an array
        {"BI /W 1 /H 1", "BI /W 1 /H 1", {}},                                          // never reaches ID
        {"BI /I true ID x EI", " BI ", {image(std::nullopt, false, false, true)}},
        {"BI /Interpolate false ID x EI", " BI ", {image(std::nullopt, false, false, false)}},
        {"BI /ColorSpace [/Indexed /DeviceRGB 1 <00>] /Filter /Fl ID x EI", " BI ",
         {image(std::nullopt, false, false, false)}},
        {"BI /CS /G /CS /RGB /Intent /Perceptual /F /DCT ID \xff\xd8 EI",
         " BI ", {image("RGB", false, false, false, "Perceptual")}},
        {"BI /F /JPXDecode ID x EI 1 g BI /F /LZWDecode ID y EI", " BI  1 g BI ",
         {image(std::nullopt, false, true, false), image(std::nullopt, true, true, false)}},
        {"BI /CS#20X /G ID x", " BI ", {image(std::nullopt, false, false, false)}},  // data runs to the end
        {"0 0 m % BI in a comment\nBI", "0 0 m % BI in a comment\nBI", {}},
        // BI glued to other bytes is no token; inside a string it is passed over.
        {"/BIG xBI BIx (BI)", "/BIG xBI BIx (BI)", {}},
        {"/BIG (BI) BI /W 1 ID x EI", "/BIG (BI) BI ", {image(std::nullopt, false, false, false)}},
        // A comment and an escaped name in the dictionary: the facts read before and after agree.
        {"BI /CS % note\n/RGB /F /A#48x /I true ID x EI", " BI ", {image("RGB", false, false, true)}},
        {"BI /F [/Fl (x) /LZW] /Intent /A#20B ID x EI", " BI ", {image(std::nullopt, true, true, false, "A B")}},
    };
    for (const Case& c : cases) {
        const GatheredCut cut = cut_gathering_images(c.bytes);
        EXPECT_EQ(cut.ordinary_content.view(), c.ordinary) << c.bytes;
        EXPECT_EQ(cut.images, c.images) << c.bytes;
        // Content without a cut image has to come back borrowed, without a copy; one cut is enough
        // to make it owned.
        EXPECT_EQ(cut.ordinary_content.is_borrowed(), c.images.empty()) << c.bytes;
    }
    // Filter names are asked for without the slash, and the abbreviation AHx counts as well as a
    // full name.
    EXPECT_TRUE(is_pdfa2_inline_filter("AHx"));
    EXPECT_FALSE(is_pdfa2_inline_filter("JBIG2Decode"));
    EXPECT_FALSE(is_pdfa2_inline_filter("Crypt"));
}

// Images are read one at a time as the cut reaches them: a reader that stops at one leaves every
// later image unread, and the bytes from the image it stopped at on as written.
TEST(ContentLexerTest, InlineImagesAreReadAsTheyCome)
{
    const std::string bytes = "q BI /CS /G ID a EI 1 g BI /CS /RGB ID b EI 2 g BI /CS /CMYK ID c EI Q";
    struct Case {
        std::size_t stop_at;  // the image whose reading returns false
        std::vector<std::string> read;
        std::string_view ordinary;
    };
    const std::vector<Case> cases = {
        {0, {"G"}, "q BI /CS /G ID a EI 1 g BI /CS /RGB ID b EI 2 g BI /CS /CMYK ID c EI Q"},
        {1, {"G", "RGB"}, "q BI  1 g BI /CS /RGB ID b EI 2 g BI /CS /CMYK ID c EI Q"},
        {3, {"G", "RGB", "CMYK"}, "q BI  1 g BI  2 g BI  Q"},  // never stops
    };
    for (const Case& c : cases) {
        std::vector<std::string> read;
        const ContentBytes ordinary = cut_inline_images(bytes, [&](const InlineImage& image) {
            read.push_back(image.color_space.value_or(""));
            // The list already holds the current image when this is evaluated. With stop_at 1 the
            // second image makes the size 2, which equals 1 + 1, and the reader stops. With
            // stop_at 3 the size would have to reach 4, but there are three images.
            return read.size() != c.stop_at + 1;
        });
        EXPECT_EQ(read, c.read) << c.stop_at;
        EXPECT_EQ(ordinary.view(), c.ordinary) << c.stop_at;
    }
}

TEST(ContentLexerTest, BalanceGate)
{
    // Brackets inside strings and comments do not count: in "[(])] TJ" the first ] belongs to the
    // string and the second closes the array. A single > is passed over, so it can neither
    // unbalance the content nor close a <<, which is why "<< /A [1 2] >" fails. An unclosed
    // literal or hexadecimal string fails too.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"", true},
        {"<</MCID 0>> BDC [(a) 1] TJ", true},
        {"> lone closer", true},
        {"(a(b)c) (\\)) % [ in a comment", true},
        {"[ % unclosed in a comment", false},
        {">>", false},
        {"]", false},
        {"(unterminated", false},
        {"<4142", false},
        {"1 0 0 RG <", false},
        {"<< /A [1 2] >", false},
        {"[(])] TJ", true},
    };
    for (const auto& [bytes, balanced] : cases) {
        EXPECT_EQ(content_syntax_is_balanced(bytes), balanced) << bytes;
    }
}

// Holds the results of one syntax pass as plain lists. The lists come from expanded(), which gives
// one entry per occurrence, repeats included, so tables can compare them with vectors written out
// in order.
struct SyntaxFindings {
    std::vector<RuleFailure> overlong_strings;
    std::vector<RuleFailure> overlong_strings_pdfa_2;
    std::vector<RuleFailure> overlong_names;
    std::vector<RuleFailure> underflow_reals;
    std::vector<RuleFailure> out_of_range_reals;
    bool odd_hex = false;
    bool non_hex = false;
    bool operator==(const SyntaxFindings&) const = default;
};

// A fresh summary per call keeps findings from adding up between rows. The object 4 0 and the
// context "page 1" are fixed here, and the expected findings in the tests have to repeat both.
SyntaxFindings syntax_findings(std::string_view bytes)
{
    ContentExecutionSummary summary;
    inspect_content_syntax_limits(bytes, PdfObjectId{4, 0}, "page 1", summary);
    return SyntaxFindings{summary.overlong_strings.expanded(), summary.overlong_strings_pdfa_2.expanded(),
                          summary.overlong_names.expanded(), summary.underflow_reals_pdfa_2.expanded(),
                          summary.out_of_range_reals_pdfa_2.expanded(), summary.has_odd_hex_string,
                          summary.has_non_hex_character};
}

TEST(ContentLexerTest, LiteralStringLengthsAsWritten)
{
    const RuleFailure over_pdfa_2{PdfObjectId{4, 0}, "page 1 contains a literal string longer than 32767 bytes"};
    const RuleFailure over_pdfa_1{PdfObjectId{4, 0}, "page 1 contains a literal string longer than 65535 bytes"};
    struct Case {
        std::string bytes;
        std::size_t pdfa_1;
        std::size_t pdfa_2;
    };
    // Both limits are strict. 32767 bytes pass and 32768 are reported for PDF/A-2 alone; 65535
    // still pass for PDF/A-1, and 65536 land in both lists. The outer parentheses are not counted:
    // 32765 letters plus a backslash and n make exactly 32767. A string that is never closed, or
    // that stands in a comment, gives no finding.
    const std::vector<Case> cases = {
        {"(" + std::string(32767, 'a') + ") Tj", 0, 0},
        {"(" + std::string(32768, 'a') + ") Tj", 0, 1},
        {"(" + std::string(65535, 'a') + ") Tj", 0, 1},
        {"(" + std::string(65536, 'a') + ") Tj", 1, 1},
        // A backslash and the byte after it count 2; nested parentheses count too.
        {"(" + std::string(32765, 'a') + "\\n) Tj", 0, 0},
        {"(" + std::string(32766, 'a') + "\\n) Tj", 0, 1},
        {"(" + std::string(32765, 'a') + "()) Tj", 0, 0},
        {"(" + std::string(32766, 'a') + "()) Tj", 0, 1},
        {"(" + std::string(70000, 'a'), 0, 0},  // never closed
        {"%(" + std::string(40000, 'a') + ")", 0, 0},
    };
    for (const Case& c : cases) {
        const SyntaxFindings found = syntax_findings(c.bytes);
        // The count and value constructor repeats the same finding c.pdfa_1 times, and a count of
        // zero gives the empty list.
        EXPECT_EQ(found.overlong_strings, std::vector<RuleFailure>(c.pdfa_1, over_pdfa_1)) << c.bytes.size();
        EXPECT_EQ(found.overlong_strings_pdfa_2, std::vector<RuleFailure>(c.pdfa_2, over_pdfa_2)) << c.bytes.size();
    }
}

TEST(ContentLexerTest, HexStringFlagsNumbersAndNames)
{
    struct Case {
        std::string bytes;
        bool odd = false;
        bool non_hex = false;
        std::vector<std::string> underflow;  // descriptions after "page 1 contains nonzero real value "
        std::vector<std::size_t> names;      // decoded lengths over the limit
    };
    // Two, a point, 39 zeros and a 1 would be a different number; here a leading 0 makes it 1e-40,
    // whose digit stands in the fortieth decimal place, below the minimum.
    const std::string forty_places = "0." + std::string(39, '0') + "1";
    // White-space is left out of the digit count, while a wrong character is counted: <4 1 4> has
    // three and is odd, <4G> has two and is even but not hexadecimal. The row with a NUL passes
    // its length, since the NUL would end a plain C string, and splits the literal so that \0 and
    // 42 do not merge into one octal escape. A name of 125 letters plus #41#42#4 decodes to 125 +
    // 1 + 1 + 2 = 129 bytes, the incomplete escape keeping its two.
    const std::vector<Case> cases = {
        {"<4 1 4> Tj", true, false, {}, {}},
        {"<4G> Tj", false, true, {}, {}},
        {"<4G1> Tj", true, true, {}, {}},
        {"<> Tj <<>>", false, false, {}, {}},
        {std::string("<41\0" "42> Tj", 9), true, true, {}, {}},  // NUL is not white-space here
        {"<41", false, false, {}, {}},
        {"<414", true, false, {}, {}},
        {forty_places + " 0 Td", false, false, {forty_places}, {}},
        {"-" + forty_places + " 0 Td", false, false, {"-" + forty_places}, {}},
        // Values beyond double range read as zero or infinity; subnormal values are kept.
        {"0.0 0 Td 1e-38 2E-40 1.2e-38 1e-400 1e400 1e-310", false, false,
         {"0." + std::string(37, '0') + "1", "0." + std::string(39, '0') + "2", "0." + std::string(309, '0') + "1"}, {}},
        {"1e-40x 0x1p-200 inf nan .", false, false, {}, {}},
        // Around the limit, however the digits and the exponent share the value.
        {"1.17e-38 11.7e-39 117e-40 0.00117e-35 +1E-38 0.1e-37 1e-37 1.175e-38 1.18e-38 0.0e-50 00.000 "
         "1e-99999999999999 1e99999999999999 -0.0000000000000000000000000000000000001", false, false,
         {"0." + std::string(37, '0') + "117", "0." + std::string(37, '0') + "117", "0." + std::string(37, '0') + "117",
          "0." + std::string(37, '0') + "117", "0." + std::string(37, '0') + "1", "0." + std::string(37, '0') + "1"},
         {}},
        {"/" + std::string(127, 'n') + " /" + std::string(128, 'n') + " /" + std::string(125, 'n') + "#41#42#4", false,
         false, {}, {128, 129}},
        // Inside a dictionary operand too: << opens no hexadecimal string.
        {"/P <</" + std::string(128, 'n') + " 1>> BDC", false, false, {}, {128}},
        {"/P <</V 1e-40>> BDC", false, false, {"0." + std::string(39, '0') + "1"}, {}},
        // An exponent letter is looked for right after a digit or a point, across the blocks the
        // search reads: the letter first in a block, its mantissa last in the one before.
        {std::string(63, ' ') + "1e-40 " + std::string(62, ' ') + "5.E-39 re", false, false,
         {"0." + std::string(39, '0') + "1", "0." + std::string(38, '0') + "5"}, {}},
    };
    for (const Case& c : cases) {
        const SyntaxFindings found = syntax_findings(c.bytes);
        EXPECT_EQ(found.odd_hex, c.odd) << c.bytes;
        EXPECT_EQ(found.non_hex, c.non_hex) << c.bytes;
        std::vector<RuleFailure> underflow;
        for (const std::string& value : c.underflow) {
            // The value is printed as a plain decimal whatever its written form, so 2E-40 appears
            // as 0. followed by 39 zeros and a 2. A minus sign is kept and a plus sign is dropped.
            underflow.push_back({PdfObjectId{4, 0}, "page 1 contains nonzero real value " + value +
                                                        " below the PDF/A-2/3 minimum"});
        }
        EXPECT_EQ(found.underflow_reals, underflow) << c.bytes;
        std::vector<RuleFailure> names;
        for (const std::size_t length : c.names) {
            names.push_back({PdfObjectId{4, 0}, "page 1 contains a name of " + std::to_string(length) +
                                                    " bytes, exceeding the 127-byte limit"});
        }
        EXPECT_EQ(found.overlong_names, names) << c.bytes;
    }
}

// Reals past 3.403e38 are read from the written token in double precision: in single precision,
// as operands are held, everything above 3.4028235e38 is infinity.
TEST(ContentLexerTest, RealsBeyondThePdfa2MaximumReadInDoublePrecision)
{
    // Four digits followed by 35 zeros have 39 digits, so "3403" with these zeros is 3.403e38.
    // Five leading digits need substr(1), which drops one zero to keep the same magnitude.
    const std::string zeros(35, '0');
    struct Case {
        std::string bytes;
        std::vector<std::string> values;  // after "page 1 contains real value "
    };
    // The limit itself passes and the comparison uses the absolute value, so -3.404e38 is reported
    // with its sign. A point or an exponent makes a number a real; 1e400 exceeds even double
    // precision and prints as inf.
    const std::vector<Case> cases = {
        {"34029" + zeros.substr(1) + ".0 0 Td", {}},  // above the single-precision maximum only
        {"3403" + zeros + ".0 0 Td", {}},             // the limit itself
        {"3404" + zeros + ".0 0 Td", {"3404" + zeros}},
        {"-3404" + zeros + ". 0 Td", {"-3404" + zeros}},
        {"3404" + zeros + " 0 Td", {}},  // an integer: the integer range judges it
        {"[(a) 3.5e38 (b)] TJ 1e400 0 Td", {"35" + zeros + "00", "inf"}},
        {"1E38 3.403e38 3.4031e38 +3.4031e38", {"34031" + zeros.substr(1), "34031" + zeros.substr(1)}},
        {"/P <</V 3.5e38>> BDC", {"35" + zeros + "00"}},
    };
    for (const Case& c : cases) {
        std::vector<RuleFailure> expected;
        for (const std::string& value : c.values) {
            expected.push_back({PdfObjectId{4, 0}, "page 1 contains real value " + value + " outside the PDF/A-2/3 range"});
        }
        const SyntaxFindings found = syntax_findings(c.bytes);
        EXPECT_EQ(found.out_of_range_reals, expected) << c.bytes;
        EXPECT_TRUE(found.underflow_reals.empty()) << c.bytes;
    }
    // Repeated and interleaved with reals too close to zero, each lands in its own list.
    const SyntaxFindings mixed = syntax_findings("3.5e38 1e-40 3.5e38 3.5e38 1e-40 0 Td");
    // Three copies of 3.5e38 and two of 1e-40 are counted one by one, so equal neighbours must not
    // collapse into a single finding.
    EXPECT_EQ(mixed.out_of_range_reals.size(), 3U);
    EXPECT_EQ(mixed.underflow_reals.size(), 2U);
}

// Long hexadecimal strings are read in blocks: one odd byte anywhere in them, near the block
// edges, before or after the closing >, and with or without bytes after the string.
TEST(ContentLexerTest, HexStringFlagsAcrossBlocks)
{
    struct Insert {
        std::string byte;
        bool odd = false;
        bool non_hex = false;
    };
    // The string has 40 digits, an even number, so one more counted byte makes it odd. A space is
    // skipped and leaves it even; vertical tab, NUL and the byte 80 are not white-space here, so
    // they count and are also flagged as non-hexadecimal. "f " adds one digit and a space that
    // does not count.
    const std::vector<Insert> inserts = {
        {"7", true, false}, {"G", true, true}, {" ", false, false}, {"\v", true, true},
        {std::string(1, '\0'), true, true}, {"\x80", true, true}, {"f ", true, false},
    };
    const std::string digits(40, 'a');
    for (const Insert& insert : inserts) {
        // Runs to digits.size() inclusive, so the byte is also placed right before the closing >,
        // besides right after the opening <.
        for (std::size_t at = 0; at <= digits.size(); ++at) {
            // Different amounts of data after the string change how far its end lies from the end
            // of the input, where a reader working in blocks has to finish with fewer bytes.
            for (const std::string_view after : {"", " Tj", " Tj 0 0 m 1 1 l 2 2 l S Q"}) {
                const std::string bytes = "<" + digits.substr(0, at) + insert.byte + digits.substr(at) + ">" + std::string(after);
                const SyntaxFindings found = syntax_findings(bytes);
                EXPECT_EQ(found.odd_hex, insert.odd) << bytes;
                EXPECT_EQ(found.non_hex, insert.non_hex) << bytes;
                // Past the closing > nothing counts.
                EXPECT_FALSE(syntax_findings(digits.substr(at) + "<" + digits.substr(0, at) + ">" + insert.byte + std::string(after)).non_hex);
            }
            // Unterminated: read to the end of the data.
            const SyntaxFindings open = syntax_findings("<" + digits.substr(0, at) + insert.byte + digits.substr(at));
            EXPECT_EQ(open.odd_hex, insert.odd) << at;
            EXPECT_EQ(open.non_hex, insert.non_hex) << at;
        }
    }
}

TEST(ContentLexerTest, DigitSuffixedOperatorsBecomeN)
{
    // The operator has to be a whole token: d01, d1x and xd0 merely contain the letters, /d0 is a
    // name and (d0) a string, and these stay as they are. A replacement is one byte shorter than
    // the operator, so offsets after it shift.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"0 0 d0 1 0 0 1 0 0 d1", "0 0 n 1 0 0 1 0 0 n"},
        {"d01 /d0 (d0) d1x", "d01 /d0 (d0) d1x"},
        {"750 0 d0\nBT", "750 0 n\nBT"},
        {"q Q", "q Q"},
        {"(d0) xd0 d0", "(d0) xd0 n"},
    };
    for (const auto& [bytes, normalized] : cases) {
        const ContentBytes result = normalize_digit_suffixed_operators(bytes);
        EXPECT_EQ(result.view(), normalized);
        // Borrowed exactly when nothing was replaced, which also shows that an unchanged stream is
        // not copied.
        EXPECT_EQ(result.is_borrowed(), bytes == normalized) << bytes;
    }
}

// Operand limits on what the reader's content decoder makes of the operands, pinned for numbers
// past the 64-bit range, malformed numbers and infinite reals.
TEST(ContentLexerTest, OperandLimitsOnDecodedOperands)
{
    struct Case {
        std::string content;
        std::vector<std::string> integers;  // the values in the descriptions
        std::vector<std::string> reals;
        std::vector<std::string> strings;   // PDF/A-2 list: lengths
        std::size_t pdfa_1_strings = 0;
    };
    // The literal string has 40000 bytes, over the 32767 limit alone. The 131072 hexadecimal
    // digits decode to 65536 bytes, two digits per byte, which is over 65535 as well. That gives
    // two PDF/A-2 findings and one for PDF/A-1.
    const std::string long_string = "(" + std::string(40000, 'a') + ") Tj <" + std::string(131072, 'A') + "> Tj";
    // Integers may run from -2147483648 to 2147483647, both ends included, and values inside
    // arrays and dictionaries are checked too. The real 32767.0001 is not reported because
    // operands are held in single precision, where neighbouring values near 32767 are about 0.002
    // apart, so it rounds to 32767. The integer -32768 is judged by the integer range and not by
    // the real one.
    const std::vector<Case> cases = {
        {"2147483648 -2147483648 2147483647 -2147483649 Td", {"2147483648", "-2147483649"}, {}, {}},
        {"[1 2147483648] TJ", {"2147483648"}, {}, {}},
        {"<< /A 3000000000 /B [32768.5] >> BDC", {"3000000000"}, {"32768.5"}, {}},
        // Integers past 64 bits saturate in the decoder and print saturated.
        {"99999999999999999999 -99999999999999999999 Td", {"9223372036854775807", "-9223372036854775808"}, {}, {}},
        {"32767.5 32767.0 32767.0001 -32768 Td", {}, {"32767.5"}, {}},
        // A real past the single-precision range is infinite.
        {"400000000000000000000000000000000000000.0 -1" + std::string(40, '0') + ".5 0 Td", {}, {"inf", "-inf"}, {}},
        // Malformed numbers are no operands: they decode as operators.
        {"1.2.3 --5 1e5 +.5 Td", {}, {}, {}},
        {long_string, {}, {}, {"40000", "65536"}, 1},
    };
    for (const Case& c : cases) {
        pdf::ContentDecoder decoder;
        const auto operations = decoder.decode(c.content);
        // Has to stop the test on failure, since the loop below dereferences the result.
        ASSERT_TRUE(operations.has_value()) << c.content << ": " << operations.error().message;
        ContentExecutionSummary summary;
        for (const pdf::ContentOperation& operation : *operations) {
            for (const pdf::Object& operand : operation.operands) {
                collect_content_object_limit_findings(operand, std::nullopt, "page 1/op", summary);
            }
        }
        std::vector<RuleFailure> integers;
        for (const std::string& value : c.integers) {
            integers.push_back({std::nullopt, "page 1/op contains integer value " + value + " outside the PDF/A range"});
        }
        std::vector<RuleFailure> reals;
        for (const std::string& value : c.reals) {
            reals.push_back({std::nullopt, "page 1/op contains real value " + value + " outside the PDF/A-1 range"});
        }
        std::vector<RuleFailure> strings;
        for (const std::string& length : c.strings) {
            strings.push_back({std::nullopt, "page 1/op contains a string of " + length + " bytes"});
        }
        EXPECT_EQ(summary.out_of_range_integers.expanded(), integers) << c.content;
        EXPECT_EQ(summary.out_of_range_reals.expanded(), reals) << c.content;
        EXPECT_EQ(summary.overlong_strings_pdfa_2.expanded(), strings) << c.content;
        // PDF/A-1 strings are compared by count alone; the lengths are already checked through the
        // PDF/A-2 list above.
        EXPECT_EQ(summary.overlong_strings.size(), c.pdfa_1_strings) << c.content;
    }
}

// Operations settle their in-range scalars without the general path; held against the general
// path, operand by operand, on random mixes of operands at and past every limit, nested ones too.
TEST(ContentLexerTest, OperationLimitsAgreeWithOperandLimits)
{
    const std::vector<std::string> pieces = {
        "0", "-1", "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999", "32767",
        "32767.0", "32767.5", "-32767.0001", "32768", "-32768.5", "0.5", "1" + std::string(40, '0') + ".5",
        "(a)", "(" + std::string(32767, 'a') + ")", "(" + std::string(32768, 'b') + ")",
        "<" + std::string(131072, 'A') + ">", "/Name", "true", "null", "[", "]", "<<", ">>", "/K",
        "Td", "TJ", "BDC", "re", "cm", "Tj", "xyz",
    };
    test::PieceMix mix(2024);
    for (int round = 0; round < 600; ++round) {
        // Operands belong to the operator that follows them, so the closing Tj makes sure that
        // trailing operands end up in an operation and get checked.
        const std::string content = mix.next(pieces, 12) + " Tj";
        pdf::ContentDecoder decoder;
        const auto operations = decoder.decode(content);
        if (!operations) {
            continue;  // unbalanced brackets: no operations to check
        }
        // Alternates between a finding with an object and one without, so both forms go through
        // both paths.
        const std::optional<PdfObjectId> id = round % 2 == 0 ? std::optional(PdfObjectId{4, 0}) : std::nullopt;
        ContentExecutionSummary by_operation;
        ContentExecutionSummary by_operand;
        for (const pdf::ContentOperation& operation : *operations) {
            // Receives the bare context "page 1", while the operand path below is given the
            // operator text already joined on. The lists can match only if the operation path adds
            // "/" and the operator itself.
            collect_operation_limit_findings(operation, id, "page 1", by_operation);
            const std::string context = "page 1/" + std::string(operation.operator_text);
            for (const pdf::Object& operand : operation.operands) {
                collect_content_object_limit_findings(operand, id, context, by_operand);
            }
        }
        EXPECT_EQ(by_operation.out_of_range_integers, by_operand.out_of_range_integers) << content;
        EXPECT_EQ(by_operation.out_of_range_reals, by_operand.out_of_range_reals) << content;
        EXPECT_EQ(by_operation.overlong_strings, by_operand.overlong_strings) << content;
        EXPECT_EQ(by_operation.overlong_strings_pdfa_2, by_operand.overlong_strings_pdfa_2) << content;
    }
}

// The passes step from one syntax byte to the next and skip whole stretches of bytes; here they
// are held against token-by-token readings of random mixes of the bytes that matter to them.
namespace reference {

// Compares the bytes as written, cut from the input by the token's range. The kind is checked
// first, so a name or string containing the same letters does not match.
bool is_two_byte_bare(std::string_view bytes, const ContentTokenSpan& token, std::string_view text)
{
    return token.kind == Kind::Bare && bytes.substr(token.start, token.end - token.start) == text;
}

// The facts of the image whose dictionary starts at `at`, read token by token: the position
// past its ID, or npos when the tokens run out first.
std::size_t read_image(std::string_view bytes, std::size_t at, InlineImage& image)
{
    // These flags remember that the token just read was such a key, and at most one is set at a
    // time. The next token either uses the flag as its value or clears it, so a value counts only
    // directly after its key.
    bool filter = false;
    bool space = false;
    bool interpolate = false;
    bool intent = false;
    // Counts the nesting of arrays below a filter key; while it is above zero, names are taken as
    // filters and not as keys. In "/F [[/Fl] /JBIG2Decode]" it goes 1, 2, 1, 0, and both names are
    // judged.
    std::size_t filter_depth = 0;
    const auto clear = [&] { filter = space = interpolate = intent = false; };
    const std::vector<std::string> allowed = {"FlateDecode",    "Fl",  "RunLengthDecode", "RL",  "DCTDecode",      "DCT",
                                              "CCITTFaxDecode", "CCF", "ASCII85Decode",   "A85", "ASCIIHexDecode", "AHx"};
    // Uses the call that decodes names, so that /A#48x is compared as AHx, the allowed filter.
    while (const auto token = next_content_token(bytes, at)) {
        at = token->end;
        const std::string& text = token->bytes;
        switch (token->kind) {
        case Kind::Name:
            if (space) {
                // Overwrites an earlier value, so the last colour space wins. The filter and
                // interpolate flags are instead joined with or, and once set they stay set.
                image.color_space = text;
            } else if (intent) {
                image.rendering_intent = text;
            } else if (filter || filter_depth > 0) {
                image.has_lzw = image.has_lzw || text == "LZW" || text == "LZWDecode";
                // One name outside the allowed list is enough to mark the image, wherever it
                // stands in the filter array.
                image.has_invalid_pdfa2_filter = image.has_invalid_pdfa2_filter || std::ranges::count(allowed, text) == 0;
            } else {
                // Assigning the four flags together also drops an interpolate key still waiting
                // for a value: in "/I /CS /RGB" the name CS is taken as a key and RGB becomes the
                // colour space.
                filter = text == "F" || text == "Filter";
                space = text == "CS" || text == "ColorSpace";
                interpolate = text == "I" || text == "Interpolate";
                intent = text == "Intent";
                // Leaves the switch before clear(), since the flag set here has to survive until
                // the next token.
                break;
            }
            clear();
            break;
        case Kind::OpenArray:
            // An array counts if it directly follows the filter key or lies inside such an array.
            // One after /CS gives depth 0 and clears the flag, so an Indexed colour space is not
            // recorded.
            filter_depth = filter ? 1 : filter_depth > 0 ? filter_depth + 1 : 0;
            clear();
            break;
        case Kind::CloseArray:
            // The guard keeps a stray ] from wrapping the unsigned depth around.
            filter_depth -= filter_depth > 0 ? 1 : 0;
            clear();
            break;
        case Kind::Bare:
            // Ends the dictionary at any array depth. The position returned is right behind ID,
            // still before the white-space that leads into the data.
            if (text == "ID") {
                return at;
            }
            image.has_interpolate = image.has_interpolate || (interpolate && text == "true");
            clear();
            break;
        // Clears the key flags but not filter_depth, so in "[/Fl (x) /LZW]" the name after the
        // string is still read as a filter.
        case Kind::Other: clear(); break;
        }
    }
    return std::string_view::npos;
}

// Each image's bytes from the end of the token before BI to the end of its data become " BI ".
struct Cut {
    std::string ordinary;
    std::vector<InlineImage> images;
};

Cut cut_images(std::string_view bytes)
{
    Cut cut;
    std::string& ordinary = cut.ordinary;
    // Start of the input not yet written to the result. Bytes are copied in stretches when an
    // image is found, and the rest after the loop.
    std::size_t copied = 0;
    std::size_t cursor = 0;
    std::size_t depth = 0;
    while (const auto token = scan_content_token(bytes, cursor)) {
        // Kept from before the cursor moves, because the bytes between the previous token and BI
        // are replaced too. In "q BI /W 1 ID xEIy EI Q" it is 1, so the result is "q", then " BI
        // ", then " Q".
        const std::size_t before = cursor;
        cursor = token->end;
        // Tracks square brackets alone, so a BI inside an array is not taken for an image. A ]
        // without an opening bracket leaves the depth at zero.
        depth = token->kind == Kind::OpenArray ? depth + 1 : token->kind == Kind::CloseArray && depth > 0 ? depth - 1 : depth;
        if (depth != 0 || !is_two_byte_bare(bytes, *token, "BI")) {
            continue;
        }
        InlineImage image;
        const std::size_t data = read_image(bytes, token->end, image);
        // Without an ID the tokens have run out, so no later image can exist either. This BI stays
        // in the content, and the facts read so far are dropped because the image is added only
        // after this check.
        if (data == std::string_view::npos) {
            break;
        }
        cut.images.push_back(std::move(image));
        // Stands when no valid EI is found: the data then takes up the rest of the input.
        std::size_t end = bytes.size();
        for (std::size_t at = bytes.find("EI", data); at != std::string_view::npos; at = bytes.find("EI", at + 1)) {
            // EI needs a boundary on both sides. In "EIEI EI" the first is followed by E and the
            // second preceded by I, so the third ends the data. A rejected match resumes one byte
            // further on.
            if (at > 0 && pdf::is_pdf_boundary(static_cast<unsigned char>(bytes[at - 1])) && pdf::is_pdf_boundary_at(bytes, at + 2)) {
                end = at + 2;
                break;
            }
        }
        ordinary.append(bytes.substr(copied, before - copied)).append(" BI ");
        // Moving the cursor along with copied keeps image data away from the tokenizer, where a
        // stray ( or % in it would swallow the content that follows.
        copied = cursor = end;
        depth = 0;
    }
    ordinary.append(bytes.substr(copied));
    return cut;
}

std::string normalized(std::string_view bytes)
{
    std::string out;
    std::size_t copied = 0;
    std::size_t cursor = 0;
    while (const auto token = scan_content_token(bytes, cursor)) {
        cursor = token->end;
        if (is_two_byte_bare(bytes, *token, "d0") || is_two_byte_bare(bytes, *token, "d1")) {
            // Copies the input up to the operator and writes n for its two bytes. With no match,
            // copied stays 0 and the last line returns the input unchanged.
            out.append(bytes.substr(copied, token->start - copied)).push_back('n');
            copied = token->end;
        }
    }
    return out.append(bytes.substr(copied));
}

struct TokenLimits {
    std::vector<std::string> names;       // decoded lengths
    std::vector<std::string> underflows;  // values
    std::vector<std::string> overflows;   // values
};

// Overlong names and reals outside the PDF/A-2 range from every token, as the syntax limits
// report them.
TokenLimits token_limits(std::string_view bytes)
{
    std::vector<std::string> names;
    std::vector<std::string> underflows;
    std::vector<std::string> overflows;
    std::size_t cursor = 0;
    while (const auto token = scan_content_token(bytes, cursor)) {
        cursor = token->end;
        const std::string_view text = bytes.substr(token->start, token->end - token->start);
        // The slash is removed before decoding, and the limit applies to the decoded length: 126
        // letters plus #41#42 give 128 and are reported, although 132 bytes are written.
        if (token->kind == Kind::Name && decode_pdf_name(text.substr(1)).size() > 127) {
            names.push_back(std::to_string(decode_pdf_name(text.substr(1)).size()));
        }
        if (token->kind != Kind::Bare) {
            continue;
        }
        const bool negative = text.front() == '-';
        // One leading sign is taken off because std::from_chars does not accept a plus. A second
        // sign remains in front and fails the digit test below, so --5 is no number.
        const std::string_view digits = text.substr(text.front() == '-' || text.front() == '+' ? 1 : 0);
        // The character set keeps out inf and nan, which std::from_chars would otherwise read as
        // numbers, and the first character rules out tokens such as e5.
        const bool number = !digits.empty() && digits.find_first_not_of("0123456789.eE+-") == std::string_view::npos &&
                            (pdf::is_decimal_digit(static_cast<unsigned char>(digits.front())) || digits.front() == '.');
        // Has to start at zero. For a value out of range std::from_chars leaves it untouched but
        // still reports the end of the number, so 1e-400 and 1e400 pass the check below as 0 and
        // are not taken for values that are too small.
        double value = 0;
        // The number has to use up the whole token: reading 1.2.3 stops at the second point, and a
        // lone point reads nothing, so both are skipped.
        if (!number || std::from_chars(digits.data(), digits.data() + digits.size(), value).ptr != digits.data() + digits.size()) {
            continue;
        }
        // The sign was removed above, so a plain less-than is enough for negative numbers too. The
        // limit itself is not reported.
        if (value != 0 && std::isfinite(value) && value < 1.175e-38) {
            underflows.push_back(shortest_decimal(negative ? -value : value));
        }
        // strtod reads past the double range as infinity; integers are not reals.
        const double large = std::strtod(std::string(digits).c_str(), nullptr);
        // Infinity passes this comparison, so 1e400 is reported as inf. Digits without a point or
        // exponent form an integer and are left out, however large.
        if (digits.find_first_of(".eE") != std::string_view::npos && large > 3.403e38) {
            overflows.push_back(shortest_decimal(negative ? -large : large));
        }
    }
    return {names, underflows, overflows};
}

// One past the ) that closes the literal string opened at `open`, or npos.
std::size_t literal_end(std::string_view bytes, std::size_t open)
{
    // Starts at zero because the loop begins on the opening parenthesis, which raises it to 1. The
    // caller must therefore pass the position of a (; a ) met first would wrap the counter.
    std::size_t depth = 0;
    for (std::size_t at = open; at < bytes.size(); ++at) {
        if (bytes[at] == '\\') {
            // Steps over the escaped byte, with the loop's own step passing it. For the bytes (\))
            // the escaped parenthesis does not close the string and the result is 4. A backslash
            // at the very end moves past the data and gives npos.
            ++at;
        } else if (bytes[at] == '(') {
            ++depth;
        } else if (bytes[at] == ')' && --depth == 0) {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// The balance gate, byte by byte.
bool balanced(std::string_view bytes)
{
    // Dictionaries and arrays are counted apart, without checking that they nest properly, so "<<
    // [ >> ]" is balanced.
    std::size_t dictionaries = 0;
    std::size_t arrays = 0;
    // The loop header has no step, so each branch has to move forward itself, by one byte, two
    // bytes or a whole string.
    for (std::size_t at = 0; at < bytes.size();) {
        const bool doubled = at + 1 < bytes.size() && bytes[at + 1] == bytes[at];
        switch (bytes[at]) {
        case '%':
            // Stops on the line break and not behind it; the default branch then steps over that
            // byte. A comment running to the end leaves the answer to the open counts.
            at = bytes.find_first_of("\r\n", at);
            if (at == std::string_view::npos) {
                return dictionaries == 0 && arrays == 0;
            }
            break;
        case '(':
            at = literal_end(bytes, at);
            if (at == std::string_view::npos) {
                return false;
            }
            break;
        case '<':
            if (doubled) {
                ++dictionaries;
                at += 2;
            } else {
                // A < as the last byte finds no closing > and fails, as does any hexadecimal
                // string left open.
                at = bytes.find('>', at + 1);
                if (at == std::string_view::npos) {
                    return false;
                }
                ++at;
            }
            break;
        case '>':
            // Checked before the subtraction below, which would otherwise wrap the unsigned count.
            // A single > is stepped over without effect.
            if (doubled && dictionaries == 0) {
                return false;
            }
            dictionaries -= doubled ? 1 : 0;
            at += doubled ? 2 : 1;
            break;
        case '[': ++arrays, ++at; break;
        case ']':
            if (arrays == 0) {
                return false;
            }
            --arrays, ++at;
            break;
        default: ++at;
        }
    }
    return dictionaries == 0 && arrays == 0;
}

// The lengths of the closed literal strings and the hexadecimal-string flags, byte by byte.
struct StringFacts {
    std::vector<std::size_t> literal_lengths;
    bool odd_hex = false;
    bool non_hex = false;
};

StringFacts string_facts(std::string_view bytes)
{
    StringFacts facts;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes[at] == '(') {
            const std::size_t end = literal_end(bytes, at);
            if (end == std::string_view::npos) {
                break;
            }
            // The end lies one past the closing parenthesis, so two bytes come off for the outer
            // pair: "(ab)" ends at 4 and gives 4 - 0 - 2 = 2. Escapes and inner parentheses count
            // as written.
            facts.literal_lengths.push_back(end - at - 2);
            at = end;
        } else if (bytes[at] == '%') {
            at = bytes.find_first_of("\r\n", at);
            if (at == std::string_view::npos) {
                break;
            }
        } else if (bytes[at] == '<' && at + 1 < bytes.size() && bytes[at + 1] != '<') {
            std::size_t counted = 0;
            for (++at; at < bytes.size() && bytes[at] != '>'; ++at) {
                // NUL and vertical tab are not in this set, so they are counted and flagged as
                // non-hexadecimal.
                if (std::string_view("\t\n\f\r ").find(bytes[at]) == std::string_view::npos) {
                    ++counted;
                    facts.non_hex = facts.non_hex || !std::isxdigit(static_cast<unsigned char>(bytes[at]));
                }
            }
            // Also reached when the string runs to the end of the data, so an unclosed <414 counts
            // as odd. An empty <> has zero digits and is even.
            facts.odd_hex = facts.odd_hex || counted % 2 != 0;
            ++at;
        } else {
            // Takes both bytes of << together, or the second would be read as the start of a
            // hexadecimal string. A < at the very end also lands here, and the step of 2 merely
            // ends the loop.
            at += bytes[at] == '<' ? 2 : 1;
        }
    }
    return facts;
}

}  // namespace reference

TEST(ContentLexerTest, PassesAgreeWithTokenByTokenReadings)
{
    using namespace std::string_literals;
    // Brackets, escapes and comment signs are separate pieces, so the mixes contain unclosed and
    // crossed constructs as well as whole ones. The pieces with the s suffix hold NUL bytes that
    // would end a plain C string, and "\xff" is split from "EI" because E would be read as another
    // hexadecimal digit of the escape.
    const std::vector<std::string> pieces = {
        "BI", "ID", "EI", "d0", "d1", "/BI", "/d0", "(", ")", "\\", "<", ">", "<<", ">>", "[", "]", "%", "\n", "\r",
        " ", " ", " ", "{", "}", "x", "e", "E", "1e-40", "-2.5E-39", "1.5e-3", "0." + std::string(39, '0') + "7",
        "/" + std::string(130, 'n'), "/" + std::string(126, 'n') + "#41#42", std::string(45, 'a'), "q", "0 0 m", "41",
        "3.5e38", "-3403" + std::string(35, '0') + ".1", "34029" + std::string(34, '0') + ".", "1e400", "0000",
        "#", "/F [/AHx]", "/CS /RGB", "/I true", "EIx", "xBI", "e5", "-.e", "/", "/1e-40", "+1E-45", ".5e-40",
        "0." + std::string(37, '0') + "1", "0." + std::string(37, '0') + "12", "<0012003400560078>", "<4G", "a>",
        "<00 12\n00\t3>", "<" + std::string(40, 'f') + ">", "\t", "\f", std::string(1, '\0'), "\v",
        "(" + std::string(32765, 'a'), std::string(32766, 'a'), "\\)",
        // Inline images: whole ones, and the keys, values and data bytes their dictionaries are
        // mixed from (abbreviated and full, arrays, escapes, odd white-space, EI inside data).
        "BI /W 4 /H 4 /BPC 8 /CS /G ID \x01\xff" "EI\x80 EI", "BI /F [/AHx /LZW] /I true ID 00ff> EI Q",
        "BI /Filter /LZWDecode /ColorSpace /DeviceRGB /Interpolate true ID xEIy\nEI",
        "BI\t/CS\f/RGB\r\n/Intent\0/Perceptual ID EIEI EI"s, "BI /CS [/Indexed /RGB 1 <00ff00>] ID \0EI\0"s,
        "BI /F [[/Fl] /JBIG2Decode] /DP << /Predictor 15 >> ID x EI", "BI /CS /A#20B /Intent /Re#6cative ID x EI",
        "/F", "/Filter", "/CS", "/ColorSpace", "/I", "/Interpolate", "/Intent", "/AHx", "/LZW", "/LZWDecode", "/Fl",
        "/JBIG2Decode", "/A#48x", "/RGB", "/Perceptual", "true", "false", "[/DCT", "/F [/LZW /CCF]", "ID", "ID x",
        "ID EI", "/" + std::string(60, 'R'),
        // Exponents whose mantissa ends in another piece, and letters after other bytes.
        "7", "5.", "e-41", "E-39", "e39", "re", "EMC", "-e5", "1xe-40",
    };
    test::PieceMix mix(12345);
    const auto random = [&](std::uint32_t below) { return mix.below(below); };
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = mix.next(pieces, 40);
        if (random(4) == 0) {
            bytes = std::string(random(70), ' ') + bytes;  // moves everything across the block edges
        }
        const GatheredCut cut = cut_gathering_images(bytes);
        const reference::Cut expected_cut = reference::cut_images(bytes);
        // Asserts rather than expectations: the later checks build on this cut, and one bad mix
        // ends the test with its bytes in the message.
        ASSERT_EQ(cut.ordinary_content.view(), expected_cut.ordinary) << bytes;
        ASSERT_EQ(cut.images, expected_cut.images) << bytes;
        // A view into cut, which has to stay alive for the rest of the round. From here on image
        // data is gone from the input, as the passes below would read it as syntax.
        const std::string_view ordinary = cut.ordinary_content.view();
        ASSERT_EQ(normalize_digit_suffixed_operators(ordinary).view(), reference::normalized(ordinary)) << bytes;

        // Filled once and used twice: compared with the reference readers first, then serving as
        // the expected result of the combined pass.
        ContentExecutionSummary summary;
        inspect_content_syntax_limits(ordinary, std::nullopt, "c", summary);
        const auto [names, underflows, overflows] = reference::token_limits(ordinary);
        std::vector<std::string> found_names;
        for (const RuleFailure& failure : summary.overlong_names.expanded()) {
            // The second argument is a count, and 21 is the length of the text before the number.
            // For 128, " bytes" is found at 24, leaving three digits. A different context than "c"
            // would change both.
            found_names.push_back(failure.description.substr(std::string_view("c contains a name of ").size(),
                                                             failure.description.find(" bytes") - 21));
        }
        std::vector<std::string> found_underflows;
        for (const RuleFailure& failure : summary.underflow_reals_pdfa_2.expanded()) {
            const std::size_t from = std::string_view("c contains nonzero real value ").size();
            // Keeps just the number between the fixed text and " below", so it can be compared
            // with the strings of the reference reader.
            found_underflows.push_back(failure.description.substr(from, failure.description.find(" below") - from));
        }
        std::vector<std::string> found_overflows;
        for (const RuleFailure& failure : summary.out_of_range_reals_pdfa_2.expanded()) {
            const std::size_t from = std::string_view("c contains real value ").size();
            found_overflows.push_back(failure.description.substr(from, failure.description.find(" outside") - from));
        }
        ASSERT_EQ(found_names, names) << ordinary;
        ASSERT_EQ(found_underflows, underflows) << ordinary;
        ASSERT_EQ(found_overflows, overflows) << ordinary;

        const reference::StringFacts facts = reference::string_facts(ordinary);
        // Strictly longer, so a string of exactly 32767 bytes is not counted; one pass over the
        // lengths serves either limit.
        const auto longer_than = [&](std::size_t limit) {
            return static_cast<std::size_t>(std::ranges::count_if(facts.literal_lengths, [&](std::size_t length) { return length > limit; }));
        };
        ASSERT_EQ(summary.overlong_strings.size(), longer_than(65535)) << ordinary;
        ASSERT_EQ(summary.overlong_strings_pdfa_2.size(), longer_than(32767)) << ordinary;
        ASSERT_EQ(summary.has_odd_hex_string, facts.odd_hex) << ordinary;
        ASSERT_EQ(summary.has_non_hex_character, facts.non_hex) << ordinary;

        // The gate and the limits in one pass: the gate's answer, and the limits' findings only
        // for what the gate lets through.
        const bool balanced = reference::balanced(ordinary);
        ASSERT_EQ(content_syntax_is_balanced(ordinary), balanced) << ordinary;
        // Needs its own empty summary, since findings are added to what a summary already holds
        // and the one above is full.
        ContentExecutionSummary fused;
        ASSERT_EQ(inspect_balanced_content_syntax(ordinary, std::nullopt, "c", fused), balanced) << ordinary;
        // Stays empty as the expected result for unbalanced content: the combined pass has to
        // discard or hold back findings made before it reached the imbalance.
        const ContentExecutionSummary nothing;
        const ContentExecutionSummary& expected = balanced ? summary : nothing;
        ASSERT_EQ(fused.overlong_names, expected.overlong_names) << ordinary;
        ASSERT_EQ(fused.underflow_reals_pdfa_2, expected.underflow_reals_pdfa_2) << ordinary;
        ASSERT_EQ(fused.out_of_range_reals_pdfa_2, expected.out_of_range_reals_pdfa_2) << ordinary;
        ASSERT_EQ(fused.overlong_strings, expected.overlong_strings) << ordinary;
        ASSERT_EQ(fused.overlong_strings_pdfa_2, expected.overlong_strings_pdfa_2) << ordinary;
        ASSERT_EQ(fused.has_odd_hex_string, expected.has_odd_hex_string) << ordinary;
        ASSERT_EQ(fused.has_non_hex_character, expected.has_non_hex_character) << ordinary;
    }
}

}  // namespace
}  // namespace tessik::content_support
