/*
 * Checks a reader of ToUnicode CMaps that maps character codes to UTF-16BE text. Test text goes
 * through a wrapper that adds the CMap header and trailer, is parsed under a set of limits, and
 * the resulting map is then asked for values, counts and flags. Parsing has three outcomes that
 * the tests keep apart: an error when a limit is exceeded, an empty optional when the map is
 * malformed or maps nothing, and a map otherwise. Codes, values and expected bytes are written as
 * hexadecimal text and turned into bytes just before they are compared.
 */
#include <tessik/fonts/unicode_cmap.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tessik::font_embedding {
namespace {

// Serves as the default argument of the parse helper. Tests that need a tighter limit copy it and
// lower one field, so a lowered limit stays within its own test.
const limits::SafetyLimits default_limits = limits::SafetyLimits::defaults();

// Bytes from hexadecimal digits.
std::string hex(std::string_view digits)
{
    // An empty string gives empty bytes. The loop takes whole pairs, so a trailing odd digit is
    // dropped without notice: expected values need an even number of digits.
    std::string bytes;
    for (std::size_t index = 0; index + 1 < digits.size(); index += 2) {
        // std::stoi throws when a pair does not start with a number, but stops quietly at a bad
        // second digit, so "0G" would become 00. A typing error in an expected value may thus show
        // up as a wrong byte.
        bytes.push_back(static_cast<char>(std::stoi(std::string(digits.substr(index, 2)), nullptr, 16)));
    }
    return bytes;
}

// A three-byte code in hexadecimal.
std::string hex_code(unsigned value)
{
    // Six digits, highest first, from the low 24 bits; higher bits are lost. For 0x4E00 the result
    // is "004E00", and callers that want a two-byte value cut off the first two characters to get
    // "4E00".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 20; shift >= 0; shift -= 4) {
        text.push_back(digits[(value >> shift) & 0xF]);
    }
    return text;
}

// Wraps mapping blocks in the frame of a complete CMap. The codespace range declares two-byte
// codes only, yet the tests look up codes of one, three and nine bytes too and expect them to be
// found, so they rely on the declared range not restricting the mappings.
std::string cmap_text(std::string_view blocks)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
           std::string(blocks) + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// For maps expected to stay within the limits. A parse error fails the test here with its message,
// while a malformed map comes back as nullopt without a failure, so callers can assert either
// outcome. A false result from has_value() therefore counts as malformed only because the error
// case has already been reported.
std::optional<UnicodeCmap> parse(std::string_view blocks, const limits::SafetyLimits& limits = default_limits)
{
    auto parsed = UnicodeCmap::parse(cmap_text(blocks), limits);
    // The condition inside the message matters: error() may be read only when parsing failed, and
    // the streamed expression must also be valid for a parsed result.
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
    return parsed ? std::move(*parsed) : std::nullopt;
}

// One CMap with the lookups to make in it. Codes are compared by length as well as by number, so
// "41" and "0041" are different codes here.
struct ValueCase {
    const char* name;
    std::string blocks;
    // (code, value) in hexadecimal; an empty value: the code has no mapping.
    std::vector<std::pair<std::string, std::string>> values;
};

TEST(UnicodeCmap, ValuesOfCharsAndRanges)
{
    // A range's value is its destination plus the code's offset from the first code. Adding to
    // 0041FFFF carries into the unit before it and gives 00420000, but FFFF alone has no unit to
    // carry into and wraps to 0000. Where entries overlap, the last one written that covers the
    // code decides: code 12 lies in <10> <1F> and in the later <00> <3F>, so its value is 0030 +
    // 12 = 0042. In the nine-byte case the offset from first to second code is 1 although the low
    // eight bytes go from all FF to zero.
    const std::vector<ValueCase> cases = {
        {"a range counts up from its destination",
         "1 beginbfrange <0000> <0002> <0041> endbfrange",
         {{"0000", "0041"}, {"0001", "0042"}, {"0002", "0043"}, {"0003", ""}}},
        {"a six-byte destination grows in its last unit",
         "1 beginbfrange <0001> <0003> <004100420043> endbfrange",
         {{"0002", "004100420044"}, {"0003", "004100420045"}}},
        {"codes of different lengths differ",
         "2 beginbfchar <41> <0061> <0041> <0062> endbfchar",
         {{"41", "0061"}, {"0041", "0062"}, {"000041", ""}}},
        {"a later char replaces an earlier one",
         "2 beginbfchar <05> <0041> <05> <0042> endbfchar",
         {{"05", "0042"}}},
        {"a later char wins inside an earlier range, the range keeps the rest",
         "1 beginbfrange <00> <0F> <0041> endbfrange 1 beginbfchar <05> <0058> endbfchar",
         {{"04", "0045"}, {"05", "0058"}, {"06", "0047"}}},
        {"a later range wins over an earlier char",
         "1 beginbfchar <05> <0058> endbfchar 1 beginbfrange <00> <0F> <0041> endbfrange",
         {{"05", "0046"}}},
        {"overlapping ranges: the latest covering entry wins",
         "3 beginbfrange <10> <1F> <0061> <00> <3F> <0030> <18> <19> <0100> endbfrange",
         {{"05", "0035"}, {"12", "0042"}, {"18", "0100"}, {"19", "0101"}, {"1A", "004A"}}},
        {"the last unit carries into the head",
         "1 beginbfrange <00> <02> <0041FFFF> endbfrange",
         {{"00", "0041FFFF"}, {"01", "00420000"}, {"02", "00420001"}}},
        {"a two-byte value wraps around",
         "1 beginbfrange <00> <01> <FFFF> endbfrange",
         {{"01", "0000"}}},
        {"a surrogate pair destination",
         "1 beginbfrange <01> <02> <D83DDE00> endbfrange",
         {{"02", "D83DDE01"}}},
        {"codes longer than eight bytes, carried across the eighth byte",
         "1 beginbfrange <00FFFFFFFFFFFFFFFF> <010000000000000001> <0041> endbfrange",
         {{"00FFFFFFFFFFFFFFFF", "0041"}, {"010000000000000000", "0042"}, {"010000000000000001", "0043"},
          {"010000000000000002", ""}}},
        {"a plus sign before the count",
         "+1 beginbfchar <01> <0041> endbfchar",
         {{"01", "0041"}}},
        {"an array destination gives each code its own value",
         "1 beginbfrange <0000> <0002> [<0041> <0066 0066> <00430044>] endbfrange",
         {{"0000", "0041"}, {"0001", "00660066"}, {"0002", "00430044"}, {"0003", ""}}},
        {"an array written without white space between its tokens",
         "1 beginbfrange<0000><0001>[<0041><0066\n0069>]endbfrange",
         {{"0000", "0041"}, {"0001", "00660069"}}},
        {"an array's codes count up across bytes",
         "1 beginbfrange <00FF> <0101> [<0041> <0042> <0043>] endbfrange",
         {{"00FF", "0041"}, {"0100", "0042"}, {"0101", "0043"}}},
        {"an array shorter than its range leaves the last codes unmapped",
         "1 beginbfrange <00> <03> [<0041> <0042>] endbfrange",
         {{"01", "0042"}, {"02", ""}, {"03", ""}}},
        {"values past the range's last code map nothing",
         "1 beginbfrange <00> <01> [<0041> <0042> <0043>] endbfrange",
         {{"01", "0042"}, {"02", ""}}},
        {"an empty array next to a mapping",
         "2 beginbfrange <00> <01> [] <02> <02> <0041> endbfrange",
         {{"00", ""}, {"02", "0041"}}},
        {"a later char wins over an array's value, the array keeps the rest",
         "1 beginbfrange <00> <02> [<0041> <0042> <0043>] endbfrange 1 beginbfchar <01> <0058> endbfchar",
         {{"00", "0041"}, {"01", "0058"}, {"02", "0043"}}},
        {"blocks among comments and other blocks, in any order",
         "1 beginbfchar <01> <0041> endbfchar % 1 beginbfchar <02> <0042> endbfchar\n"
         "1 begincidrange <00> <FF> 1 endcidrange 1 beginbfrange <03> <04> <0043> endbfrange "
         "1 beginnotdefchar <05> 0 endnotdefchar 1 beginbfchar <05> <0045> endbfchar",
         {{"01", "0041"}, {"02", ""}, {"04", "0044"}, {"05", "0045"}}},
    };
    for (const ValueCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto cmap = parse(test.blocks);
        // A failed ASSERT leaves the whole test function, so the cases after it do not run; the
        // EXPECT checks below let the loop go on.
        ASSERT_TRUE(cmap.has_value());
        for (const auto& [code, value] : test.values) {
            SCOPED_TRACE(code);
            const auto found = cmap->value(hex(code));
            // The empty string stands for "no mapping" and must become nullopt, since an optional
            // holding empty bytes would not compare equal to it.
            EXPECT_EQ(found, value.empty() ? std::nullopt : std::optional(hex(value)));
            // The yes-or-no query has to agree with the lookup for each listed code, mapped or
            // not.
            EXPECT_EQ(cmap->maps_usable(hex(code)), !value.empty());
        }
    }
}

TEST(UnicodeCmap, MalformedMapsAreNone)
{
    // Several cases sit just past a boundary. D7FE + 2 is D800, a surrogate, so the range fails at
    // code 02 of 05. DDFF-style low halves are not the issue in the pair case: DFFF + 1 is E000,
    // which no longer completes the pair. Codes 000000 to 010000 number 65,537, one more than a
    // range may have.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no mappings", "1 begincidchar <01> 1 endcidchar"},
        {"an array that does not close", "1 beginbfrange <00> <01> [<0041> <0042> endbfrange"},
        {"an array value that is no hexadecimal string", "1 beginbfrange <00> <01> [<0041> /A] endbfrange"},
        {"an array value past the range that is no hexadecimal string",
         "1 beginbfrange <00> <00> [<0041> (x)] endbfrange"},
        {"an array value that is no valid text", "1 beginbfrange <00> <01> [<0041> <D800>] endbfrange"},
        {"an array of arrays", "1 beginbfrange <00> <01> [[<0041>] <0042>] endbfrange"},
        {"an array in a bfchar", "1 beginbfchar <01> [<0041>] endbfchar"},
        {"a hexadecimal string that never closes", "1 beginbfchar <01> <0041 endbfchar"},
        {"a lone high surrogate", "1 beginbfchar <01> <D800> endbfchar"},
        {"a lone low surrogate", "1 beginbfchar <01> <DC00> endbfchar"},
        {"a high surrogate before a non-surrogate", "1 beginbfchar <01> <D8000041> endbfchar"},
        {"a range that reaches a surrogate", "1 beginbfrange <00> <05> <D7FE> endbfrange"},
        {"a pair whose low half runs out of the low surrogates",
         "1 beginbfrange <00> <01> <D83DDFFF> endbfrange"},
        {"an odd-length value", "1 beginbfchar <01> <004100> endbfchar"},
        {"a one-byte value", "1 beginbfchar <01> <41> endbfchar"},
        {"range ends of different lengths", "1 beginbfrange <00> <0001> <0041> endbfrange"},
        {"a range that runs backwards", "1 beginbfrange <02> <01> <0041> endbfrange"},
        {"a range of more than 65536 codes", "1 beginbfrange <000000> <010000> <0041> endbfrange"},
        {"a count whose entries run past the end", "3 beginbfchar <01> <0041> endbfchar"},
        {"an odd number of digits", "1 beginbfchar <012> <0041> endbfchar"},
        {"a code that is not hexadecimal", "1 beginbfchar <0G> <0041> endbfchar"},
    };
    for (const auto& [name, blocks] : cases) {
        SCOPED_TRACE(name);
        // Parses directly because both layers of the result are checked: the outer one must hold a
        // value, since malformed input is no error, and the inner optional must be empty.
        const auto parsed = UnicodeCmap::parse(cmap_text(blocks), default_limits);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_FALSE(parsed->has_value());
    }
}

TEST(UnicodeCmap, OnlyTheValuesThatWinAreJudged)
{
    // An invalid value that a later entry replaces for every code is never mapped; one that
    // survives for a single code spoils the map.
    EXPECT_TRUE(parse("2 beginbfchar <01> <D800> <01> <0041> endbfchar").has_value());
    // D7FF + 1 is D800, so codes 01 to 0F of the first range are invalid. The second range starts
    // at 01 and covers them all, leaving just the valid 00.
    EXPECT_TRUE(parse("1 beginbfrange <00> <0F> <D7FF> endbfrange 1 beginbfrange <01> <0F> <0041> endbfrange")
                    .has_value());
    // Here the second range starts at 02, so code 01 keeps D800 and the whole map is rejected.
    EXPECT_FALSE(parse("1 beginbfrange <00> <0F> <D7FF> endbfrange 1 beginbfrange <02> <0F> <0041> endbfrange")
                     .has_value());
}

TEST(UnicodeCmap, WideRangesAndTheLargestCode)
{
    // A range of all 65,536 codes gives its last unit every value, surrogates included.
    EXPECT_FALSE(parse("1 beginbfrange <0000> <FFFF> <00010000> endbfrange").has_value());
    // The first range ends at value D7FF, the last one before the surrogates. The second ends at
    // the largest eight-byte code, where computing "last code + 1" in 64 bits would overflow to
    // zero.
    const auto cmap = parse("1 beginbfrange <0000> <D7FF> <0000> endbfrange "
                            "1 beginbfrange <FFFFFFFFFFFFFFF0> <FFFFFFFFFFFFFFFF> <0041> endbfrange");
    ASSERT_TRUE(cmap.has_value());
    EXPECT_EQ(cmap->mapping_count(), 0xD800u + 16u);
    EXPECT_EQ(cmap->value(hex("D7FF")), hex("D7FF"));
    EXPECT_FALSE(cmap->maps_usable(hex("D800")));
    // The offset is 0F, and 0041 + 0F is 0050.
    EXPECT_EQ(cmap->value(hex("FFFFFFFFFFFFFFFF")), hex("0050"));
}

// One CMap with the flags expected of it. The reserved flag belongs to the map as a whole, while
// private use is asked code by code; an empty list leaves private use unchecked.
struct FlagCase {
    const char* name;
    std::string blocks;
    bool reserved;
    std::vector<std::pair<std::string, bool>> private_use;  // code, maps to a private-use character
};

TEST(UnicodeCmap, ReservedValuesAndPrivateUse)
{
    // Reserved values are U+0000, U+FEFF and U+FFFE in any unit of a value that is still mapped;
    // they set a flag but do not make the map malformed. FEFD over three codes reaches FEFF, over
    // two it stops at FEFE. Private use is judged per character: F8FE + 2 is F900, just outside
    // the block, and the pairs DB80 DC00 and DBFF DFFD are U+F0000 and U+10FFFD, the first of
    // plane 15 and the last of plane 16.
    const std::vector<FlagCase> cases = {
        {"plain text", "1 beginbfchar <01> <00410042> endbfchar", false, {{"01", false}}},
        {"U+0000", "1 beginbfchar <01> <0000> endbfchar", true, {}},
        {"U+FEFF in the head", "1 beginbfchar <01> <FEFF0041> endbfchar", true, {}},
        {"U+FFFE", "1 beginbfchar <01> <FFFE> endbfchar", true, {}},
        {"a range that reaches U+FEFF", "1 beginbfrange <00> <02> <FEFD> endbfrange", true, {}},
        {"a range that stops short of U+FEFF", "1 beginbfrange <00> <01> <FEFD> endbfrange", false, {}},
        {"a range whose carry brings U+0000", "1 beginbfrange <00> <01> <0041FFFF> endbfrange", true, {}},
        {"a reserved value that a later entry replaces",
         "2 beginbfchar <01> <FEFF> <01> <0041> endbfchar", false, {}},
        {"U+FEFF at an odd offset is no unit", "1 beginbfchar <01> <00FEFF00> endbfchar", false, {}},
        {"private use in the basic plane",
         "1 beginbfrange <00> <02> <F8FE> endbfrange", false, {{"00", true}, {"01", true}, {"02", false}}},
        {"private use after other text", "1 beginbfchar <01> <0041E001> endbfchar", false, {{"01", true}}},
        {"private use before other text", "1 beginbfchar <01> <E0010041> endbfchar", false, {{"01", true}}},
        {"plane 15 private use", "1 beginbfchar <01> <DB80DC00> endbfchar", false, {{"01", true}}},
        {"plane 16 private use", "1 beginbfchar <01> <DBFFDFFD> endbfchar", false, {{"01", true}}},
        {"a plane 16 noncharacter", "1 beginbfchar <01> <DBFFDFFE> endbfchar", false, {{"01", false}}},
        {"an unmapped code", "1 beginbfchar <01> <E001> endbfchar", false, {{"02", false}}},
    };
    for (const FlagCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto cmap = parse(test.blocks);
        ASSERT_TRUE(cmap.has_value());
        EXPECT_EQ(cmap->has_reserved_values(), test.reserved);
        for (const auto& [code, expected] : test.private_use) {
            SCOPED_TRACE(code);
            // An unmapped code must answer false, even if another code of the same map has a
            // private-use value.
            EXPECT_EQ(cmap->maps_pua(hex(code)), expected);
        }
    }
}

TEST(UnicodeCmap, MappingLimit)
{
    limits::SafetyLimits limits = default_limits;
    limits.max_unicode_cmap_mappings = 10;
    // Codes 00 to 0A are 11 mappings. The error carries the count reached and then the limit, and
    // the next check shows that a count equal to the limit is accepted.
    const auto range = UnicodeCmap::parse(cmap_text("1 beginbfrange <00> <0A> <0041> endbfrange"), limits);
    ASSERT_FALSE(range.has_value());
    EXPECT_EQ(range.error(), PdfError(error::UnicodeCmapMappingLimit{11, 10}));
    EXPECT_TRUE(UnicodeCmap::parse(cmap_text("1 beginbfrange <00> <09> <0041> endbfrange"), limits).has_value());

    limits.max_unicode_cmap_mappings = 1;
    // Both entries count although the second replaces the first, so the limit measures what is
    // read and not how many codes end up mapped.
    const auto repeated = UnicodeCmap::parse(cmap_text("2 beginbfchar <01> <0041> <01> <0042> endbfchar"), limits);
    ASSERT_FALSE(repeated.has_value());
    EXPECT_EQ(repeated.error(), PdfError(error::UnicodeCmapMappingLimit{2, 1}));

    // Each value of an array destination that maps a code is a mapping; values past the range
    // are not.
    limits.max_unicode_cmap_mappings = 2;
    const auto array = UnicodeCmap::parse(cmap_text("1 beginbfrange <00> <05> [<0041> <0042> <0043>] endbfrange"), limits);
    ASSERT_FALSE(array.has_value());
    EXPECT_EQ(array.error(), PdfError(error::UnicodeCmapMappingLimit{3, 2}));
    // Four values for two codes stay within a limit of 2, because the last two map no code.
    const auto surplus =
        UnicodeCmap::parse(cmap_text("1 beginbfrange <00> <01> [<0041> <0042> <0043> <0044>] endbfrange"), limits);
    ASSERT_TRUE(surplus.has_value() && surplus->has_value());
    EXPECT_EQ((*surplus)->mapping_count(), 2u);

    limits.max_unicode_cmap_mappings = 1;
    // The limit is reached before a later malformed entry is read.
    const auto before_malformed =
        UnicodeCmap::parse(cmap_text("3 beginbfchar <01> <0041> <02> <0042> <03> [<0043>] endbfchar"), limits);
    ASSERT_FALSE(before_malformed.has_value());

    // The total is updated in place and must stop at the largest size_t. Plain addition of 5 would
    // wrap round to 3 and let later additions pass a limit again.
    std::size_t total = std::numeric_limits<std::size_t>::max() - 1;
    EXPECT_TRUE(add_unicode_cmap_mappings(total, 5, limits::SafetyLimits::unlimited()).has_value());
    EXPECT_EQ(total, std::numeric_limits<std::size_t>::max());
}

TEST(UnicodeCmap, AHostileRangeIsKeptAsOneEntry)
{
    // Ranges whose destination is 16 MiB long: written out code by code the first would need a
    // tebibyte; kept as written each costs its own bytes. With all 65,536 codes the last unit
    // meets the surrogates and the map is none; up to code D8FF the values carry into the head
    // once (0041 ... 0041 FF00, then 0041 ... 0042 0000) and stay clear of them.
    constexpr std::size_t value_length = std::size_t{16} << 20;
    // The string holds two digits per byte plus the angle brackets, which is the size reserved.
    // The loop writes all units but one, and the last unit is FF00.
    std::string destination = "<";
    destination.reserve(2 * value_length + 2);
    for (std::size_t unit = 0; unit + 1 < value_length / 2; ++unit) {
        destination += "0041";
    }
    destination += "FF00>";
    // FF00 plus offset D900 is 1D800, so the last unit becomes D800 at code D900, one past the
    // range used below.
    EXPECT_FALSE(parse("1 beginbfrange <0000> <FFFF> " + destination + " endbfrange").has_value());

    const auto cmap = parse("1 beginbfrange <0000> <D8FF> " + destination + " endbfrange");
    ASSERT_TRUE(cmap.has_value());
    // One entry stands for 0xD900 mappings: the entry count follows what was written, the mapping
    // count the codes covered.
    EXPECT_EQ(cmap->entry_count(), 1u);
    EXPECT_EQ(cmap->mapping_count(), 0xD900u);
    EXPECT_TRUE(cmap->maps_usable(hex("0000")));
    EXPECT_TRUE(cmap->maps_usable(hex("D8FF")));
    EXPECT_TRUE(cmap->has_reserved_values());  // 0042 0000
    const auto last = cmap->value(hex("D8FF"));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->size(), value_length);
    // FF00 + D8FF is 1D7FF: the last unit keeps D7FF and the carry raises the unit before it from
    // 0041 to 0042. The unit before that is untouched.
    EXPECT_EQ(last->substr(last->size() - 6), hex("00410042D7FF"));
}

TEST(UnicodeCmap, AnArrayOfMoreValuesThanCodesKeepsOneEntryPerCode)
{
    // 70,000 values for a range of 65,536 codes: each code gets its value, the rest is read and
    // dropped, so the map holds no more than the codes.
    std::string blocks = "1 beginbfrange <0000> <FFFF> [";
    for (unsigned value = 0; value < 70000; ++value) {
        // The remainder keeps the values between 4E00 and 5DFF, clear of the surrogates, so that
        // none of them can spoil the map.
        blocks += fmt::format("<{:04X}>", 0x4E00 + value % 0x1000);
    }
    blocks += "] endbfrange";
    const auto cmap = parse(blocks);
    ASSERT_TRUE(cmap.has_value());
    // Unlike a range with a single destination, an array needs an entry for each code, so both
    // counts are equal.
    EXPECT_EQ(cmap->entry_count(), 65536u);
    EXPECT_EQ(cmap->mapping_count(), 65536u);
    // 1234 modulo 1000 in hexadecimal is 234, and 4E00 + 234 is 5034.
    EXPECT_EQ(cmap->value(hex("1234")), hex("5034"));
    EXPECT_EQ(cmap->value(hex("FFFF")), hex("5DFF"));
}

TEST(UnicodeCmap, AMillionMappingsFromRanges)
{
    // 244 ranges of 4,096 three-byte codes and one of 576: 1,000,000 mappings.
    std::string blocks = "245 beginbfrange\n";
    for (unsigned block = 0; block < 245; ++block) {
        // Block 244 is the short one; its last code is F4000 + 575, or 0F423F, which is 999,999 in
        // decimal.
        const unsigned last = block == 244 ? 575 : 4095;
        blocks += fmt::format("<{}> <{}> <4E00>\n", hex_code(block << 12), hex_code((block << 12) + last));
    }
    blocks += "endbfrange";
    const auto cmap = parse(blocks);
    ASSERT_TRUE(cmap.has_value());
    EXPECT_EQ(cmap->mapping_count(), 1000000u);
    EXPECT_EQ(cmap->entry_count(), 245u);
    // Checks the last code of a full block, then the last code of the short block, then the first
    // code after it. Each block starts again at 4E00, so 0F3FFF gives 4E00 + FFF = 5DFF.
    EXPECT_EQ(cmap->value(hex("0F3FFF")), hex("5DFF"));
    EXPECT_EQ(cmap->value(hex("0F423F")), hex("503F"));
    EXPECT_FALSE(cmap->maps_usable(hex("0F4240")));

    limits::SafetyLimits limits = default_limits;
    // One below the total, so the limit is passed only by the very last code. The error must
    // report the exact sum over the ranges.
    limits.max_unicode_cmap_mappings = 999999;
    const auto over = UnicodeCmap::parse(cmap_text(blocks), limits);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), PdfError(error::UnicodeCmapMappingLimit{1000000, 999999}));
}

TEST(UnicodeCmap, ManySingleCodesAreFound)
{
    // Every third three-byte code of 5,000 bfchar entries, written in blocks of 100 from the top.
    std::string blocks;
    // The test and decrement in one step runs the unsigned counter from 49 down to 0 without
    // wrapping. Codes rise within a block while the blocks fall, so a lookup that relied on the
    // written order would miss codes.
    for (unsigned block = 50; block-- > 0;) {
        blocks += "100 beginbfchar\n";
        for (unsigned entry = 0; entry < 100; ++entry) {
            const unsigned code = 3 * (block * 100 + entry);
            // The largest value is 4E00 + 14,997, or 8895, so it fits in two bytes, cutting the
            // top byte loses nothing, and no surrogate is reached.
            blocks += fmt::format("<{}> <{}>\n", hex_code(code), hex_code(0x4E00 + code).substr(2));
        }
        blocks += "endbfchar\n";
    }
    const auto cmap = parse(blocks);
    ASSERT_TRUE(cmap.has_value());
    for (unsigned code = 0; code < 15010; ++code) {
        const auto value = cmap->value(hex(hex_code(code)));
        // The largest mapped code is 14,997. The loop runs on to 15,009, so the second condition
        // is needed for the multiples of three from 15,000 up, which have no mapping.
        if (code % 3 == 0 && code < 15000) {
            EXPECT_EQ(value, hex(hex_code(0x4E00 + code).substr(2))) << code;
        } else {
            EXPECT_EQ(value, std::nullopt) << code;
        }
    }
    EXPECT_FALSE(cmap->maps_usable(hex("FFFFFF")));
}

TEST(UnicodeCmap, BigEndianHelpers)
{
    EXPECT_EQ(bytes_value(hex("0102")), 0x0102u);
    // Nine bytes do not fit in 64 bits: the last eight count and the leading FF is dropped.
    EXPECT_EQ(bytes_value(hex("FF0102030405060708")), 0x0102030405060708u);
    EXPECT_EQ(value_bytes(0x0102, 4), hex("00000102"));
    // The second argument is the length in bytes. A length beyond eight is filled with zeros at
    // the front, here two of them.
    EXPECT_EQ(value_bytes(0x0102030405060708, 10), hex("00000102030405060708"));
}

}  // namespace
}  // namespace tessik::font_embedding
