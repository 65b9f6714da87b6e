#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/predefined_cmaps.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../../fuzz/cmap_fuzz_body.hpp"
#include "pdf_builder.hpp"
#include "test_support.hpp"

namespace tessik::font_embedding {
namespace {

using Cids = std::optional<std::vector<std::uint16_t>>;
using Codes = std::optional<std::vector<std::string_view>>;

std::string bytes(std::initializer_list<unsigned> values)
{
    std::string result;
    for (const auto value : values) {
        result.push_back(static_cast<char>(value));
    }
    return result;
}

ParsedCmap parsed(std::string_view text)
{
    auto cmap = parse_cmap(text);
    EXPECT_TRUE(cmap.has_value()) << text;
    return cmap.value_or(ParsedCmap{});
}

TEST(CmapTokensTest, CutsAtWhiteSpaceAndDelimitersAndDropsComments)
{
    const auto tokens = cmap_tokens("1 begincidchar % a <comment>\r<0001>/A<0002>\t(a b)\f/N\nend%x");
    EXPECT_EQ(tokens, (std::vector<std::string_view>{"1", "begincidchar", "<0001>", "/A", "<0002>", "(a b)", "/N",
                                                      "end"}));
    // Fields written one right after another are separate tokens, also inside arrays.
    EXPECT_EQ(cmap_tokens("<20><7e>231 [<0041><0042>]>><<"),
              (std::vector<std::string_view>{"<20>", "<7e>", "231", "[", "<0041>", "<0042>", "]", ">>", "<<"}));
    EXPECT_TRUE(cmap_tokens("").empty());
    // NUL is no white space here.
    EXPECT_EQ(cmap_tokens(std::string_view("a\0b", 3)).size(), 1U);
}

TEST(CmapTokensTest, StringsAreOneTokenEach)
{
    const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
        // White space may break a hexadecimal string anywhere.
        {"<0066 0066> <00\n41>x", {"<0066 0066>", "<00\n41>", "x"}},
        // Balanced parentheses and escapes stay inside a literal string, and so does a '%'.
        {"(a % (b) \\) c)d", {"(a % (b) \\) c)", "d"}},
        // Names end at the next delimiter; procedures and arrays open and close on their own.
        {"/Ordering(Japan1)/Supplement 6{1 index}[/A]", {"/Ordering", "(Japan1)", "/Supplement", "6", "{", "1", "index",
                                                         "}", "[", "/A", "]"}},
        {"beginbfrange<00><01>[<0041>]", {"beginbfrange", "<00>", "<01>", "[", "<0041>", "]"}},
        // A string that never closes runs to the end.
        {"<0041 endbfchar", {"<0041 endbfchar"}},
        {"(a (b) endbfchar", {"(a (b) endbfchar"}},
        {") > <>", {")", ">", "<>"}},
    };
    for (const auto& [text, tokens] : cases) {
        EXPECT_EQ(cmap_tokens(text), tokens) << text;
    }
}

TEST(CmapTokenParsersTest, ReadCodesNumbersAndByteStrings)
{
    struct Case {
        std::string_view token;
        std::optional<CmapCode> code;
    };
    const Case cases[] = {
        {"<41>", CmapCode{1, 0x41}},       {"<8140>", CmapCode{2, 0x8140}}, {"<00ABCD>", CmapCode{3, 0xABCD}},
        {"<FFFFFFFF>", CmapCode{4, 0xFFFFFFFF}}, {"<abc>", std::nullopt},  {"<0102030405>", std::nullopt},
        {"<4G>", std::nullopt},            {"41", std::nullopt},           {"<+1>", CmapCode{1, 1}},
        {"<-1>", std::nullopt},            {"<00 41>", CmapCode{2, 0x41}},  {"<8\r1 4\t0>", CmapCode{2, 0x8140}},
        {"< >", std::nullopt},             {"<0 0 0 0 0 0 0 0 0 0>", std::nullopt},
    };
    for (const auto& [token, code] : cases) {
        EXPECT_EQ(parse_cmap_code(token), code) << token;
    }
    EXPECT_EQ(parse_cmap_integer("+65535"), 65535U);
    EXPECT_EQ(parse_cmap_integer("4294967295"), 4294967295U);
    EXPECT_EQ(parse_cmap_integer("4294967296"), std::nullopt);
    EXPECT_EQ(parse_cmap_integer("-1"), std::nullopt);
    EXPECT_EQ(parse_cmap_integer("1 "), std::nullopt);
    EXPECT_EQ(parse_cmap_bytes("<00410042>"), (std::vector<std::uint8_t>{0x00, 0x41, 0x00, 0x42}));
    EXPECT_EQ(parse_cmap_bytes("<0066 0066>"), (std::vector<std::uint8_t>{0x00, 0x66, 0x00, 0x66}));
    EXPECT_EQ(parse_cmap_bytes("<006 60066>"), (std::vector<std::uint8_t>{0x00, 0x66, 0x00, 0x66}));
    EXPECT_EQ(parse_cmap_bytes("<0066 006>"), std::nullopt);
    EXPECT_EQ(parse_cmap_bytes("<0G>"), std::nullopt);
    EXPECT_EQ(parse_cmap_bytes("<>"), std::nullopt);
}

TEST(ParseCmapTest, OneByteRangesDecode)
{
    const auto cmap = parsed("1 begincodespacerange <00> <FF> endcodespacerange\n"
                             "2 begincidrange <00> <7F> 1 <80> <FF> 200 endcidrange");
    EXPECT_EQ(cmap.decode(bytes({0x41, 0x80})), (Cids{{66, 200}}));
    EXPECT_EQ(cmap.decode(""), (Cids{std::vector<std::uint16_t>{}}));
}

TEST(ParseCmapTest, CodesWrittenWithoutSpacesBetweenThemAreRead)
{
    // As some writers embed CMaps: no white space between the codes of an entry.
    const std::string_view compact = "2 begincodespacerange\n<00><80>\n<8ea0><8edf>\nendcodespacerange\n"
                                     "2 begincidrange\n<00><7f>1\n<8ea0><8edf>300\nendcidrange";
    EXPECT_EQ(parsed(compact).decode(bytes({0x41, 0x8E, 0xA1})), (Cids{{66, 301}}));
    EXPECT_EQ(cmap_maximal_cid(compact), 363U);
}

TEST(ParseCmapTest, BlocksInAnyOrderAmongCommentsWithCodesBrokenByWhiteSpace)
{
    const auto cmap = parsed("%!PS-Adobe-3.0 Resource-CMap\n"
                             "1 begincidchar <00 05> 500 endcidchar % 1 begincidchar <0006> 600 endcidchar\n"
                             "1 begincodespacerange <00 00> <FF\nFF> endcodespacerange\n"
                             "1 beginnotdefrange <0100><01FF>1 endnotdefrange\n"
                             "1 begincidrange <0000> <00 0F> 10 endcidrange");
    EXPECT_EQ(cmap.code_spaces, (std::vector<CmapCodeSpace>{{2, 0x0000, 0xFFFF}}));
    EXPECT_EQ(cmap.decode(bytes({0, 5, 0, 6, 1, 1})), (Cids{{500, 16, 1}}));
}

TEST(ParseCmapTest, SkipsBrokenEntriesAndKeepsTheRest)
{
    // A range past CID 65535 is dropped though the probe of the largest CID still sees it; a
    // range of mixed lengths, a reversed range and a CID above 65535 are dropped too.
    const auto text = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                      "4 begincidrange <0000> <FFFF> 1 <00> <0010> 5 <0020> <0010> 5 <0100> <0101> 10 endcidrange\n"
                      "2 begincidchar <0005> 70000 <0006> 6 endcidchar";
    const auto cmap = parsed(text);
    EXPECT_EQ(cmap.ranges, (std::vector<CmapCidRange>{{2, 0x0100, 0x0101, 10}}));
    EXPECT_EQ(cmap.chars, (std::map<CmapCode, std::uint16_t>{{{2, 6}, 6}}));
    EXPECT_EQ(cmap_maximal_cid(text), 70000U);
    EXPECT_EQ(cmap_maximal_cid("1 begincidrange <0000> <FFFF> 1 endcidrange"), 65536U);
    EXPECT_EQ(parse_cmap("nothing here"), std::nullopt);
}

TEST(ParseCmapTest, DeclaredCountsLargerThanTheEntriesSwallowTheFollowingTokens)
{
    // The cidchar block claims three entries: it reads its one entry, then "endcidchar 1" and
    // "begincidrange <0010>" as entries, so the range block is lost; the notdef block after the
    // swallowed tokens is found again.
    const auto cmap = parsed("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                             "3 begincidchar <0001> 7 endcidchar 1 begincidrange <0010> <0020> 100 endcidrange\n"
                             "1 beginnotdefrange <0000> <00FF> 1 endnotdefrange");
    EXPECT_EQ(cmap.chars.size(), 1U);
    EXPECT_TRUE(cmap.ranges.empty());
    EXPECT_EQ(cmap.notdef_ranges.size(), 1U);
    // At the end of the text a block reads only the entries that fit.
    std::vector<std::string_view> tokens{"9", "begincidchar", "<01>", "1", "<02>"};
    EXPECT_EQ(bounded_cmap_entry_count(9, tokens, 2, 2), 1U);
    EXPECT_EQ(bounded_cmap_entry_count(9, tokens, 7, 2), 0U);
}

TEST(ParseCmapTest, CodeSpacesOfMixedLengthsTryTheShorterFirst)
{
    const auto cmap = parsed("2 begincodespacerange <8140> <9FFC> <00> <80> endcodespacerange\n"
                             "1 begincidrange <00> <80> 1 endcidrange\n"
                             "1 begincidrange <8140> <9FFC> 1000 endcidrange");
    EXPECT_EQ(cmap.code_spaces.front().bytes, 1U);
    const auto shown = bytes({0x41, 0x81, 0x40, 0x80});
    EXPECT_EQ(cmap.decode(shown), (Cids{{66, 1000, 129}}));
    EXPECT_EQ(cmap.codes(shown), (Codes{{shown.substr(0, 1), shown.substr(1, 2), shown.substr(3, 1)}}));
    // 0x81 0x20: no two-byte space holds it, and 0xA0 starts nothing.
    EXPECT_EQ(cmap.decode(bytes({0x81, 0x20})), std::nullopt);
    EXPECT_EQ(cmap.codes(bytes({0xA0})), std::nullopt);
}

TEST(ParseCmapTest, CidLookupOrderIsCharsRangesNotdefCharsNotdefRanges)
{
    const auto cmap = parsed("1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                             "1 begincidchar <0005> 500 endcidchar\n"
                             "2 begincidrange <0000> <000F> 10 <0000> <00FF> 1000 endcidrange\n"
                             "1 beginnotdefchar <0100> 3 endnotdefchar\n"
                             "2 beginnotdefrange <0100> <01FF> 1 <0100> <02FF> 2 endnotdefrange");
    // 0005 by its cidchar, 0004 by the first range, 0010 by the second, 0100 by the notdef
    // char, 0101 by the first notdef range, 0201 by the second; 0300 by nothing.
    EXPECT_EQ(cmap.decode(bytes({0, 5, 0, 4, 0, 0x10, 1, 0, 1, 1, 2, 1})), (Cids{{500, 14, 1016, 3, 1, 2}}));
    EXPECT_EQ(cmap.decode(bytes({3, 0})), std::nullopt);
    // A one-byte key is another code than the two-byte key of the same value.
    EXPECT_EQ(cmap.decode(bytes({5})), std::nullopt);
}

TEST(CmapLookupTest, AgreesWithALinearFirstMatchSearch)
{
    // Overlapping ranges in random order, with code spaces of every length: the index must give
    // exactly what a search through the lists in order gives.
    std::mt19937 random(7);
    ParsedCmap cmap;
    cmap.code_spaces = {{1, 0x80, 0xFF}, {2, 0x4000, 0x7FFF}, {3, 0x200000, 0x3FFFFF}, {4, 0x10000000, 0x1FFFFFFF}};
    std::uniform_int_distribution<std::uint32_t> small(0, 600);
    for (int index = 0; index < 400; ++index) {
        const auto length = static_cast<std::size_t>(index % 2 + 1);
        const auto start = small(random);
        const auto end = std::min<std::uint32_t>(start + small(random) / 8, length == 1 ? 255 : 600);
        if (start <= end) {
            cmap.ranges.push_back({length, start, end, static_cast<std::uint16_t>(small(random))});
            cmap.notdef_ranges.push_back({length, start + 1, end + 2, static_cast<std::uint16_t>(index)});
        }
        cmap.chars[{length, small(random)}] = static_cast<std::uint16_t>(index);
        cmap.notdef_chars[{length, small(random)}] = static_cast<std::uint16_t>(index);
    }
    const auto linear_cid = [&](CmapCode code) { return fuzz::linear_cmap_cid(cmap, code); };
    const CmapLookup lookup(cmap);
    for (std::uint32_t value = 0; value < 700; ++value) {
        for (std::size_t length = 1; length <= 2; ++length) {
            ASSERT_EQ(lookup.cid({length, value}), linear_cid({length, value})) << length << " " << value;
        }
    }
    // Code spaces: the first that fits decides.
    EXPECT_EQ(lookup.code_length(bytes({0x90, 0x00})), 1U);
    EXPECT_EQ(lookup.code_length(bytes({0x40, 0x00})), 2U);
    EXPECT_EQ(lookup.code_length(bytes({0x20, 0x00, 0x00})), 3U);
    EXPECT_EQ(lookup.code_length(bytes({0x10, 0xFF, 0xFF, 0xFF})), 4U);
    EXPECT_EQ(lookup.code_length(bytes({0x10, 0xFF, 0xFF})), 0U);
    EXPECT_EQ(lookup.code_length(bytes({0x05, 0, 0, 0})), 0U);
}

TEST(CmapLookupTest, UnsortedCodeSpacesKeepListOrder)
{
    // Built by hand, not by the parser: the two-byte space comes first and so wins.
    ParsedCmap cmap;
    cmap.code_spaces = {{2, 0x4100, 0x41FF}, {1, 0x00, 0xFF}};
    cmap.ranges = {{2, 0x4100, 0x41FF, 0}, {1, 0x00, 0xFF, 0}};
    EXPECT_EQ(cmap.decode(bytes({0x41, 0x05, 0x41})), (Cids{{5, 0x41}}));
}

TEST(CmapDecoderTest, IdentityBytesAndUnavailable)
{
    const CmapDecoder identity{CmapDecoder::IdentityBytes{}};
    const auto shown = bytes({0x00, 0x41, 0x42});
    EXPECT_EQ(identity.decode(shown), (Cids{{0x0041, 0x42}}));
    EXPECT_EQ(identity.codes(shown), (Codes{{shown.substr(0, 2)}}));
    EXPECT_EQ(identity.codes(bytes({0x41})), std::nullopt);
    EXPECT_EQ(identity.decode(""), (Cids{std::vector<std::uint16_t>{}}));
    const CmapDecoder unavailable{CmapDecoder::Unavailable{}};
    EXPECT_EQ(unavailable.decode(shown), std::nullopt);
    EXPECT_EQ(unavailable.codes(shown), std::nullopt);
}

TEST(CmapProbesTest, WritingMode)
{
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"/WMode 1 def", 1},
        {"/WMode\n-1", -1},
        {"/WMode +0", 0},
        {"% /WMode 1\n/WMode 0", 0},  // a comment is no entry
        {"/WMode(1)/WMode 1", std::nullopt},
        {"/WMode /One /WMode 1", std::nullopt},
        {"/WMode", std::nullopt},
        {"/WMode 9223372036854775808", std::nullopt},
        {"/WMode -9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"", std::nullopt},
    };
    for (const auto& [text, wmode] : cases) {
        EXPECT_EQ(cmap_content_wmode(text), wmode) << text;
    }
}

TEST(CmapProbesTest, SystemInfoUsecmapAndIdentityBase)
{
    const auto text = "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def % /Ordering (Korea1) def\n"
                      "/Ordering (Japan1) def /Supplement x /Supplement 6 def end def /Foo usecmap /Bar usecmap";
    EXPECT_EQ(cmap_bytes_system_info(text), (CidSystemInfo{"Adobe", "Japan1", 6}));
    // A string is one token whatever it holds, and needs no white space around it.
    EXPECT_EQ(cmap_bytes_system_info("/Registry(Adobe)/Ordering (Japan 1)/Supplement 2"),
              (CidSystemInfo{"Adobe", "Japan 1", 2}));
    EXPECT_EQ(cmap_bytes_system_info("/Registry (Adobe) /Ordering (X)"), std::nullopt);
    EXPECT_EQ(cmap_usecmap_name(text), "Foo");
    EXPECT_EQ(cmap_usecmap_name("Foo usecmap"), std::nullopt);
    EXPECT_TRUE(cmap_uses_identity_base("/Identity-V usecmap"));
    EXPECT_FALSE(cmap_uses_identity_base("/Identity usecmap"));
    EXPECT_TRUE(cmap_has_explicit_mappings("x beginnotdefchar"));
    EXPECT_FALSE(cmap_has_explicit_mappings("begincodespacerange begincidrange2"));
}

// Base texts for chain tests: name -> text, served in place of the built-in table.
std::map<std::string, std::string, std::less<>>& test_texts()
{
    static std::map<std::string, std::string, std::less<>> texts;
    return texts;
}

std::optional<std::string_view> test_text(std::string_view name)
{
    const auto found = test_texts().find(name);
    return found == test_texts().end() ? std::nullopt : std::optional<std::string_view>(found->second);
}

// A CMap mapping the one-byte code `code` to `cid`, optionally based on `base`.
std::string link(unsigned code, unsigned cid, std::string_view base)
{
    auto text = fmt::format("1 begincodespacerange <00> <FF> endcodespacerange 1 begincidchar <{:02X}> {} endcidchar",
                            code, cid);
    if (!base.empty()) {
        text += fmt::format(" /{} usecmap", base);
    }
    return text;
}

TEST(CmapChainTest, SixteenLinksAreFollowedAndTheSeventeenthIsCut)
{
    // C0 uses C1, ..., C16 uses C17; C17 maps code 17 and has no base.
    test_texts().clear();
    for (unsigned index = 0; index <= 17; ++index) {
        test_texts()[fmt::format("C{}", index)] = link(index, 100 + index, index < 17 ? fmt::format("C{}", index + 1) : "");
    }
    for (const bool memoised : {false, true}) {
        PredefinedCmapCache cache(test_text);
        // From C1: sixteen links reach C17.
        auto from_c1 = parse_cmap_with_predefined_bases(test_texts()["C1"], &cache);
        ASSERT_TRUE(from_c1);
        EXPECT_EQ(from_c1->decode(bytes({17})), (Cids{{117}}));
        // From C0: C17 would be the seventeenth link; the chain stops at C16.
        if (!memoised) {
            cache = PredefinedCmapCache(test_text);
        }
        auto from_c0 = parse_cmap_with_predefined_bases(test_texts()["C0"], &cache);
        ASSERT_TRUE(from_c0);
        EXPECT_EQ(from_c0->decode(bytes({16})), (Cids{{116}}));
        EXPECT_EQ(from_c0->decode(bytes({17})), std::nullopt) << "memoised " << memoised;
    }
}

TEST(CmapChainTest, ACycleDropsTheCmapThatClosesIt)
{
    // Top uses A, A uses B, B uses A: B closes the cycle and gives nothing, A keeps its own part.
    test_texts().clear();
    test_texts()["A"] = link(1, 11, "B");
    test_texts()["B"] = link(2, 12, "A");
    PredefinedCmapCache cache(test_text);
    for (int round = 0; round < 2; ++round) {
        const auto top = parse_cmap_with_predefined_bases(link(0, 10, "A"), &cache);
        ASSERT_TRUE(top);
        EXPECT_EQ(top->decode(bytes({0, 1})), (Cids{{10, 11}}));
        EXPECT_EQ(top->decode(bytes({2})), std::nullopt);
    }
    // A CMap based on itself closes a cycle at once and is dropped whole; the CMap above it stays.
    test_texts()["Self"] = link(3, 13, "Self");
    const auto top = parse_cmap_with_predefined_bases(link(0, 10, "Self"), &cache);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->decode(bytes({0})), (Cids{{10}}));
    EXPECT_EQ(top->decode(bytes({3})), std::nullopt);
}

TEST(CmapChainTest, OwnEntriesWinAndIdentityBasesAreBuiltIn)
{
    test_texts().clear();
    test_texts()["Base"] = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                           "1 begincidchar <0001> 9 endcidchar 1 begincidrange <0000> <00FF> 1000 endcidrange";
    const auto own = "1 begincodespacerange <0000> <00FF> endcodespacerange 1 begincidchar <0001> 7 endcidchar\n"
                     "1 begincidrange <0002> <0002> 50 endcidrange /Base usecmap";
    PredefinedCmapCache cache(test_text);
    const auto merged = parse_cmap_with_predefined_bases(own, &cache);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->code_spaces, (std::vector<CmapCodeSpace>{{2, 0x0000, 0x00FF}, {2, 0x0000, 0xFFFF}}));
    EXPECT_EQ(merged->decode(bytes({0, 1, 0, 2, 0, 3})), (Cids{{7, 50, 1003}}));

    const auto on_identity = parse_cmap_with_predefined_bases("1 begincidchar <0001> 7 endcidchar /Identity-H usecmap");
    ASSERT_TRUE(on_identity);
    EXPECT_EQ(on_identity->decode(bytes({0, 1, 0x12, 0x34})), (Cids{{7, 0x1234}}));
    EXPECT_EQ(*parse_cmap_with_predefined_bases("/Identity-V usecmap"), identity_parsed_cmap());
    // A base without a text leaves the CMap as it is.
    EXPECT_EQ(parse_cmap_with_predefined_bases(link(1, 2, "NotBuiltIn"), &cache), parse_cmap(link(1, 2, "")));
}

TEST(CmapChainTest, BuiltInBasesAreParsedOncePerCache)
{
    PredefinedCmapCache cache;
    const auto vertical = cache.named_decoder("UniJIS-UCS2-HW-V");
    const auto again = cache.named_decoder("UniJIS-UCS2-HW-V");
    ASSERT_TRUE(std::holds_alternative<CmapDecoder::Parsed>(vertical.value()));
    EXPECT_EQ(std::get<CmapDecoder::Parsed>(vertical.value()).cmap, std::get<CmapDecoder::Parsed>(again.value()).cmap);
    const auto parses = cache.parses();
    // Its base UniJIS-UCS2-H is memoised too: an embedded CMap based on it parses nothing more.
    const auto embedded = parse_cmap_with_predefined_bases("/UniJIS-UCS2-H usecmap", &cache);
    EXPECT_EQ(cache.parses(), parses);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded, parse_cmap_with_predefined_bases("/UniJIS-UCS2-H usecmap"));
    // U+3042 (hiragana a) is CID 843 in Japan1.
    EXPECT_EQ(vertical.decode(bytes({0x30, 0x42})), (Cids{{843}}));
    EXPECT_TRUE(std::holds_alternative<CmapDecoder::Unavailable>(cache.named_decoder("NoSuchCMap").value()));
}

// The parsed CMap behind a decoder; nullptr when it has none.
const IndexedCmap* indexed(const CmapDecoder& decoder)
{
    const auto* parsed = std::get_if<CmapDecoder::Parsed>(&decoder.value());
    return parsed == nullptr ? nullptr : parsed->cmap.get();
}

TEST(CmapChainTest, BuiltInCmapsAreParsedOncePerProcess)
{
    // Two validations each hold their own cache: both get the process's one parse, and neither
    // parses the text itself, nor the base that an embedded CMap names.
    PredefinedCmapCache first;
    PredefinedCmapCache second;
    const auto* shared = indexed(first.named_decoder("UniGB-UCS2-H"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(indexed(second.named_decoder("UniGB-UCS2-H")), shared);
    const auto embedded = parse_cmap_with_predefined_bases("1 begincidchar <0001> 7 endcidchar /UniGB-UCS2-H usecmap",
                                                           &second);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->decode(bytes({0, 1, 0x4E, 0x00})), (Cids{{7, shared->lookup.cid({2, 0x4E00}).value()}}));
    EXPECT_EQ(first.parses() + second.parses(), 0U);
    // The process's parse is the one a cache of its own would make.
    PredefinedCmapCache own(predefined_cmaps::get);
    EXPECT_EQ(indexed(own.named_decoder("UniGB-UCS2-H"))->cmap, shared->cmap);
    EXPECT_EQ(own.parses(), 1U);
}

TEST(CmapChainTest, ConcurrentFirstUsesShareOneParse)
{
    // No other check of this process names these CMaps: every thread asks first, at once, for the
    // parse and for the system info.
    constexpr std::size_t threads = 8;
    const std::array<std::string_view, 2> names{"KSCms-UHC-HW-V", "UniCNS-UTF16-V"};
    std::array<std::array<const IndexedCmap*, 2>, threads> seen{};
    std::array<std::array<const std::optional<CidSystemInfo>*, 2>, threads> infos{};
    std::vector<std::jthread> workers;
    for (std::size_t thread = 0; thread < threads; ++thread) {
        workers.emplace_back([&, thread] {
            PredefinedCmapCache cache;
            for (std::size_t index = 0; index < names.size(); ++index) {
                // Half the threads take the names in the other order, and the system info first.
                const std::size_t named = (index + thread) % names.size();
                if (thread % 2 == 1) {
                    infos[thread][named] = built_in_cmap_system_info(names[named]);
                }
                seen[thread][named] = indexed(cache.named_decoder(names[named]));
                if (thread % 2 == 0) {
                    infos[thread][named] = built_in_cmap_system_info(names[named]);
                }
            }
        });
    }
    workers.clear();
    for (std::size_t index = 0; index < names.size(); ++index) {
        PredefinedCmapCache own(predefined_cmaps::get);
        const auto* fresh = indexed(own.named_decoder(names[index]));
        ASSERT_NE(fresh, nullptr) << names[index];
        for (std::size_t thread = 0; thread < threads; ++thread) {
            ASSERT_NE(seen[thread][index], nullptr) << names[index];
            EXPECT_EQ(seen[thread][index], seen[0][index]) << names[index];
            ASSERT_NE(infos[thread][index], nullptr) << names[index];
            EXPECT_EQ(infos[thread][index], infos[0][index]) << names[index];
        }
        EXPECT_EQ(seen[0][index]->cmap, fresh->cmap) << names[index];
        EXPECT_EQ(*infos[0][index], cmap_bytes_system_info(*predefined_cmaps::get(names[index]))) << names[index];
        ASSERT_TRUE(infos[0][index]->has_value()) << names[index];
    }
    EXPECT_EQ(built_in_cmap_system_info("NoSuchCMap"), nullptr);
}

// Loads a document of numbered object bodies and streams.
pdf::Document load(test::PdfBuilder& builder)
{
    builder.xref_table("<< /Size 20 >>");
    auto document = pdf::load_document(std::make_shared<const std::string>(builder.build()), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

pdf::Object reference(std::uint32_t number) { return pdf::Object(pdf::ObjectId{number, 0}); }

TEST(ResolveCmapDecoderTest, NamesStreamsAndOtherObjects)
{
    test::PdfBuilder builder;
    builder.header();
    builder.object(1, 0, "/Identity-V");
    builder.stream(2, 0, "/CMapName /X", "1 begincodespacerange <0000> <FFFF> endcodespacerange /Identity-H usecmap");
    builder.stream(3, 0, "/CMapName /Y",
                   "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidchar <0001> 7 endcidchar\n"
                   "/Identity-H usecmap");
    builder.object(4, 0, "/UniKS-UCS2-H");
    builder.object(5, 0, "42");
    builder.object(6, 0, "6 0 R");
    builder.stream(7, 0, "", "no cmap at all");
    const auto document = load(builder);
    const auto limits = limits::SafetyLimits::defaults();
    work_ledger::WorkLedger work(limits);
    PredefinedCmapCache cache;
    const auto kind = [&](std::uint32_t number) {
        const auto decoder = resolve_cmap_decoder(document, reference(number), work, cache);
        return decoder ? static_cast<int>(decoder->value().index()) : -1;
    };
    constexpr int identity = 0, parsed_kind = 1, unavailable = 2;
    EXPECT_EQ(kind(1), identity);
    EXPECT_EQ(kind(2), identity);
    EXPECT_EQ(kind(3), parsed_kind);
    EXPECT_EQ(kind(4), parsed_kind);
    EXPECT_EQ(kind(5), unavailable);
    EXPECT_EQ(kind(7), unavailable);
    EXPECT_EQ(kind(9), unavailable);  // missing object
    EXPECT_EQ(resolve_cmap_decoder(document, reference(6), work, cache).error(),
              PdfError(error::ReferenceDepth{limits.max_reference_depth}));

    const auto with_char = resolve_cmap_decoder(document, reference(3), work, cache);
    EXPECT_EQ(with_char->decode(bytes({0, 1, 0, 2})), (Cids{{7, 2}}));

    auto small = limits;
    small.max_decoded_stream_size = 20;
    work_ledger::WorkLedger small_work(small);
    EXPECT_EQ(resolve_cmap_decoder(document, reference(2), small_work, cache).error(),
              PdfError(error::FontDecodeLimit{20}));
}

TEST(ResolveCmapDecoderTest, ReadsTheEucCmapGhostscriptEmbeds)
{
    // pdfwrite writes the fields of its embedded CMaps without spaces ("<a1a1><a1fe>633").
    const auto document = pdf::load_document(
        std::make_shared<const std::string>(test::read_fixture("real/ghostscript_japanese_pdfa2b.pdf")), pdf::LoadOptions{});
    ASSERT_TRUE(document.has_value());
    PredefinedCmapCache cache;
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto decoder = resolve_cmap_decoder(*document, reference(10), work, cache);
    ASSERT_TRUE(decoder.has_value());
    ASSERT_TRUE(std::holds_alternative<CmapDecoder::Parsed>(decoder->value()));
    // 'A' (one byte, from 231 at <20>) and the ideographic full stop <a1a3> (from 633 at <a1a1>).
    EXPECT_EQ(decoder->decode(bytes({0x41, 0xA1, 0xA3})), (Cids{{264, 635}}));
}

TEST(EmbeddedCmapScanTest, FindsLargeCidsAndCountsEveryDecode)
{
    test::PdfBuilder builder;
    builder.header();
    const std::string_view big = "1 begincidchar <0001> 65536 endcidchar";
    const std::string_view small = "1 begincidrange <0000> <00FF> 65280 endcidrange";
    const std::string_view notdef = "1 beginnotdefrange <00> <01> 99999 endnotdefrange";
    builder.stream(3, 0, "/CMapName /Big", big);
    builder.stream(4, 0, "/CMapName /Small", small);
    builder.stream(5, 0, "/Other /Big", big);  // not a CMap stream: no /CMapName
    builder.stream(6, 0, "/CMapName 7", notdef);
    builder.stream(7, 0, "/CMapName null", notdef);
    const auto document = load(builder);
    auto limits = limits::SafetyLimits::defaults();
    // A ledger that holds 10 bytes the content decoded.
    const auto scan = [&](const limits::SafetyLimits& scan_limits, std::size_t& total) {
        work_ledger::WorkLedger work(scan_limits);
        EXPECT_TRUE(work.charge_decoded_content(10).has_value());
        auto found = inspect_all_embedded_cmap_cids(document, work);
        total = work.decoded_bytes();
        return found;
    };
    std::size_t total = 0;
    const auto failures = scan(limits, total);
    ASSERT_TRUE(failures);
    EXPECT_EQ(*failures, (std::vector<report::RuleFailure>{
                             {model::PdfObjectId{3, 0}, "embedded CMap stream 3 0 contains a CID greater than 65,535"},
                             {model::PdfObjectId{6, 0}, "embedded CMap stream 6 0 contains a CID greater than 65,535"}}));
    EXPECT_EQ(total, 10 + big.size() + small.size() + notdef.size());

    // The scan's decodes join the ledger's total and may end the validation.
    limits.max_total_decoded_content_size = 10 + big.size() + small.size();
    EXPECT_EQ(scan(limits, total).error(), PdfError(error::TotalDecodedStreamLimit{limits.max_total_decoded_content_size}));
    limits = limits::SafetyLimits::defaults();
    limits.max_decoded_stream_size = 40;
    EXPECT_EQ(scan(limits, total).error(), PdfError(error::FontDecodeLimit{40}));
}

}  // namespace
}  // namespace tessik::font_embedding
