#include <tessik/fonts/cff_program.hpp>

#include "font_program_builders.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessik::font_embedding {
namespace {

using namespace font_fixtures;

CffBytes view(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

constexpr std::uint8_t rmoveto = 21;
constexpr std::uint8_t hmoveto = 22;
constexpr std::uint8_t vmoveto = 4;
constexpr std::uint8_t endchar = 14;
constexpr std::uint8_t hstem = 1;
constexpr std::uint8_t callgsubr = 29;

// Charstrings that end at once, for fonts whose glyph programs do not matter.
std::vector<Bytes> empty_glyphs(std::size_t count) { return std::vector<Bytes>(count, Bytes{endchar}); }

CffPrivate private_widths(std::int32_t default_width, std::int32_t nominal_width)
{
    Bytes dict = dict_entry({default_width}, 20);
    append(dict, dict_entry({nominal_width}, 21));
    return {dict, {}};
}

// Charset format 0: the SIDs (or CIDs) of glyphs 1 upward.
Bytes charset_format0(const std::vector<std::uint16_t>& values)
{
    Bytes out{0};
    for (const auto value : values) {
        put_u16(out, value);
    }
    return out;
}

// A parsed program keeps views into its bytes, so a fixture holds both.
struct ParsedFixture {
    Bytes bytes;
    std::optional<ParsedCffProgram> program;
};

std::unique_ptr<const ParsedFixture> parse_fixture(const CffLayout& layout)
{
    auto fixture = std::make_unique<ParsedFixture>();
    fixture->bytes = build_cff(layout);
    fixture->program = ParsedCffProgram::parse(view(fixture->bytes));
    return fixture;
}

TEST(CffStructureTest, ReadsEveryNumberForm)
{
    struct Case {
        Bytes bytes;
        std::optional<double> value;
        std::size_t length;
    };
    const std::vector<Case> cases = {
        {{139}, 0, 1},
        {{32}, -107, 1},
        {{246}, 107, 1},
        {{247, 0}, 108, 2},
        {{250, 255}, 1131, 2},
        {{251, 0}, -108, 2},
        {{254, 255}, -1131, 2},
        {{28, 0x80, 0x00}, -32768, 3},
        {{29, 0xff, 0xff, 0xff, 0xff}, -1, 5},
        {{29, 0x00, 0x01, 0x00, 0x00}, 65536, 5},
        {{255, 0x00, 0x01, 0x80, 0x00}, 1.5, 5},  // 16.16 fixed
        {{28, 0x01}, std::nullopt, 0},             // cut short
        {{247}, std::nullopt, 0},
        {{31}, std::nullopt, 0},                   // an operator
        {{}, std::nullopt, 0},
    };
    for (const auto& test : cases) {
        const auto number = cff_number(view(test.bytes));
        ASSERT_EQ(number.has_value(), test.value.has_value()) << int(test.bytes.empty() ? -1 : test.bytes[0]);
        if (number) {
            EXPECT_DOUBLE_EQ(number->value, *test.value);
            EXPECT_EQ(number->length, test.length);
        }
    }
}

TEST(CffStructureTest, ReadsIndexesAndRejectsBrokenOnes)
{
    Bytes prefixed{0xAA, 0xBB};
    append(prefixed, cff_index({bytes_of("ab"), bytes_of("c")}, 1));
    prefixed.push_back(0xCC);
    const auto index = cff_index(view(prefixed), 2);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->entries.size(), 2U);
    EXPECT_EQ(std::string(index->entries[0].begin(), index->entries[0].end()), "ab");
    EXPECT_EQ(std::string(index->entries[1].begin(), index->entries[1].end()), "c");
    EXPECT_EQ(index->next_offset, prefixed.size() - 1);

    const Bytes empty{0, 0, 7};
    const auto empty_index = cff_index(view(empty), 0);
    ASSERT_TRUE(empty_index);
    EXPECT_TRUE(empty_index->entries.empty());
    EXPECT_EQ(empty_index->next_offset, 2U);

    const std::vector<Bytes> unreadable = {
        {0, 1, 0, 1, 2, 'x'},              // offSize 0
        {0, 1, 5, 0, 0, 0, 0, 1, 0, 0},    // offSize 5
        {0, 1, 1, 0, 2, 'x', 'y'},         // a zero offset
        {0, 2, 1, 1, 3, 2, 'x', 'y'},      // offsets decrease
        {0, 1, 1, 1, 4, 'x', 'y'},         // the entry ends past the data
        {0xff, 0xff, 4, 0, 0, 0, 1},       // 65535 entries announced in seven bytes
        {0},                               // no count
    };
    for (const auto& bytes : unreadable) {
        EXPECT_FALSE(cff_index(view(bytes), 0)) << testing::PrintToString(bytes);
    }
    EXPECT_FALSE(cff_index(view(empty), 3));
}

TEST(CffStructureTest, ReadsDictOperatorsAndRealNumbers)
{
    // 0.001 written as a real number (nibbles 0 . 0 0 1 end) for FontMatrix.
    const Bytes matrix{30, 0x0A, 0x00, 0x1F, 12, 7};
    const auto dict = cff_dict(view(matrix));
    ASSERT_TRUE(dict.contains(1207));
    ASSERT_EQ(dict.at(1207).size(), 1U);
    EXPECT_DOUBLE_EQ(dict.at(1207)[0], 0.001);

    // -2.5E-3 with a negative exponent.
    const Bytes negative{30, 0xE2, 0xA5, 0xC3, 0xFF, 21};
    EXPECT_DOUBLE_EQ(cff_dict(view(negative)).at(21)[0], -0.0025);

    const Bytes replaced{140, 17, 141, 17};
    EXPECT_EQ(cff_dict(view(replaced)).at(17), std::vector<double>{2});

    const Bytes escape_at_end{139, 12};
    EXPECT_TRUE(cff_dict(view(escape_at_end)).empty());

    const Bytes unterminated_real{140, 17, 30, 0x12};
    const auto cut = cff_dict(view(unterminated_real));
    EXPECT_EQ(cut.size(), 1U);
    EXPECT_EQ(cut.at(17), std::vector<double>{1});

    const Bytes bare_operator{14};
    EXPECT_TRUE(cff_dict(view(bare_operator)).at(14).empty());
}

TEST(CffStructureTest, ConvertsDictOffsets)
{
    const CffDict dict = {{15, {12.9}}, {16, {-1}}, {17, {4294967296.0}}, {18, {}}, {19, {4294967295.0}}};
    EXPECT_EQ(cff_dict_offset(dict, 15), 12U);
    EXPECT_FALSE(cff_dict_offset(dict, 16));
    EXPECT_FALSE(cff_dict_offset(dict, 17));
    EXPECT_FALSE(cff_dict_offset(dict, 18));
    EXPECT_EQ(cff_dict_offset(dict, 19), 4294967295U);
    EXPECT_FALSE(cff_dict_offset(dict, 20));
}

// Each FDSelect with the FD expected for some glyphs; the one-pass table must agree with the
// lookup of single glyphs for every glyph.
TEST(CffStructureTest, SelectsFontDicts)
{
    struct Case {
        Bytes fd_select;
        std::vector<std::pair<std::uint16_t, std::optional<std::uint8_t>>> expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1, 2}, {{0, 0}, {1, 1}, {2, 2}, {3, std::nullopt}}},
        {{3, 0, 1, 0, 0, 0, 0, 5}, {{0, 0}, {4, 0}, {9, 0}}},                  // one range, sentinel
        {{3, 0, 2, 0, 0, 0, 0, 10, 1, 0, 20}, {{9, 0}, {10, 1}, {25, 1}}},     // two ranges
        {{3, 0, 1, 0, 2, 3, 0, 9}, {{1, std::nullopt}, {2, 3}}},                // below the first range
        {{3, 0, 3, 0, 0, 0, 0, 10, 1}, {{5, 0}, {15, std::nullopt}}},          // third record missing
        {{2, 0, 0}, {{0, std::nullopt}}},
        {{}, {{0, std::nullopt}}},
    };
    for (const auto& test : cases) {
        const auto table = cff_fd_select_table(view(test.fd_select), 0, 30);
        for (std::uint16_t glyph = 0; glyph < 30; ++glyph) {
            EXPECT_EQ(table[glyph], cff_fd_select(view(test.fd_select), 0, glyph)) << glyph;
        }
        for (const auto& [glyph, fd] : test.expected) {
            EXPECT_EQ(cff_fd_select(view(test.fd_select), 0, glyph), fd) << glyph;
        }
    }
}

TEST(CffStructureTest, ReadsWidthFromLeadingOperands)
{
    struct Case {
        Bytes charstring;
        std::optional<double> width;
    };
    const double nominal = 100;
    const double fallback = 500;
    const std::vector<Case> cases = {
        {charstring({n(10), n(20), n(30), op(rmoveto)}), 110},
        {charstring({n(20), n(30), op(rmoveto)}), fallback},
        {charstring({n(7), op(endchar)}), 107},
        {charstring({op(endchar)}), fallback},
        {charstring({n(10), n(20), op(hmoveto)}), 110},
        {charstring({n(20), op(vmoveto)}), fallback},
        {charstring({n(5), n(1), n(2), op(hstem)}), 105},
        {charstring({n(9), op(callgsubr)}), 109},  // 29 is callgsubr here, not a number
        {Bytes{144, 28, 1}, 105},                   // a number cut short ends the operands
        {charstring({n(1), n(2)}), std::nullopt},
        {Bytes{}, std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(cff_charstring_width(view(test.charstring), nominal, fallback), test.width)
            << testing::PrintToString(test.charstring);
    }
}

TEST(CffFontTest, RefusesDataThatIsNotCff)
{
    CffLayout layout;
    layout.charstrings = empty_glyphs(2);
    Bytes good = build_cff(layout);
    ASSERT_TRUE(CffFont::open(view(good)));

    Bytes wrong_version = good;
    wrong_version[0] = 2;
    EXPECT_FALSE(CffFont::open(view(wrong_version)));
    Bytes short_header = good;
    short_header[2] = 3;
    EXPECT_FALSE(CffFont::open(view(short_header)));
    EXPECT_FALSE(CffFont::open(view(Bytes(good.begin(), good.begin() + 20))));
    EXPECT_FALSE(CffFont::open(CffBytes{}));
}

TEST(CffProgramTest, NamesGlyphsAndKeepsTheLaterOfTwoNames)
{
    CffLayout layout;
    layout.strings = {"alpha", "beta", "\xff"};
    layout.charstrings = empty_glyphs(6);
    // Glyphs 1 to 5: A (SID 34), alpha, A again, beta, a name that is not UTF-8.
    layout.charset = charset_format0({34, 391, 34, 392, 393});
    const auto program_fixture = parse_fixture(layout);
    const auto& program = program_fixture->program;
    ASSERT_TRUE(program);
    ASSERT_EQ(program->glyph_names.size(), 6U);
    EXPECT_EQ(program->glyph_names[0], ".notdef");
    EXPECT_EQ(program->glyph_names[1], "A");
    EXPECT_EQ(program->glyph_names[2], "alpha");
    EXPECT_EQ(program->glyph_names[5], std::nullopt);
    EXPECT_EQ(program->glyph_by_name.at("A"), 3U);
    EXPECT_EQ(program->glyph_by_name.at("beta"), 4U);
    EXPECT_TRUE(program->glyph_by_cid.empty());
    // Standard encoding: code 65 is SID 34, whose first glyph is 1; B (SID 35) is absent;
    // codes without a character (SID 0) reach .notdef like any other glyph.
    EXPECT_EQ(program->glyph_by_byte[65], 1U);
    EXPECT_EQ(program->glyph_by_byte[66], std::nullopt);
    EXPECT_EQ(program->glyph_by_byte[0], 0U);
}

// Every glyph naming one long string: the name is shared, not copied per glyph (a copy each
// would take gigabytes here), and the last glyph still wins.
TEST(CffProgramTest, SharesANameThatManyGlyphsRepeat)
{
    constexpr std::size_t glyphs = 3000;
    CffLayout layout;
    layout.strings = {std::string(1 << 20, 'x')};
    layout.charstrings = empty_glyphs(glyphs);
    layout.charset = charset_format0(std::vector<std::uint16_t>(glyphs - 1, 391));
    const auto bytes = build_cff(layout);
    const auto program = ParsedCffProgram::parse(view(bytes));
    ASSERT_TRUE(program);
    ASSERT_EQ(program->glyph_by_name.size(), 2U);
    EXPECT_EQ(program->glyph_by_name.at(std::string(1 << 20, 'x')), glyphs - 1);
    EXPECT_EQ(program->glyph_names[1]->data(), program->glyph_names[glyphs - 1]->data());
}

TEST(CffProgramTest, MapsCidsAndKeepsTheEarlierOfTwoGlyphs)
{
    CffLayout layout;
    layout.cid_keyed = true;
    layout.charstrings = empty_glyphs(8);
    layout.charset = charset_format0({1, 2, 5, 4, 6, 7, 5});  // CID 5 for glyphs 3 and 7
    layout.font_dicts = {private_widths(0, 0)};
    const auto program_fixture = parse_fixture(layout);
    const auto& program = program_fixture->program;
    ASSERT_TRUE(program);
    EXPECT_EQ(program->glyph_by_cid.at(5), 3U);
    EXPECT_EQ(program->glyph_by_cid.at(7), 6U);
    EXPECT_EQ(program->glyph_by_cid.at(0), 0U);
    EXPECT_EQ(program->glyph_by_cid.size(), 7U);
    for (const auto& name : program->glyph_names) {
        EXPECT_FALSE(name);
    }
    EXPECT_TRUE(program->glyph_by_name.empty());
}

TEST(CffProgramTest, ReadsCharsetFormatsAndPredefinedCharsets)
{
    CffLayout ranges;
    ranges.charstrings = empty_glyphs(4);
    ranges.charset = Bytes{1, 0, 34, 1, 0, 68, 0};  // format 1: A B, then c
    const auto from_ranges_fixture = parse_fixture(ranges);
    const auto& from_ranges = from_ranges_fixture->program;
    ASSERT_TRUE(from_ranges);
    EXPECT_EQ(from_ranges->glyph_names[2], "B");
    EXPECT_EQ(from_ranges->glyph_names[3], "c");

    CffLayout wide_ranges = ranges;
    wide_ranges.charset = Bytes{2, 0, 34, 0, 2};  // format 2: A B C
    EXPECT_EQ(parse_fixture(wide_ranges)->program->glyph_names[3], "C");

    CffLayout iso_adobe;
    iso_adobe.charstrings = empty_glyphs(40);
    const auto standard_fixture = parse_fixture(iso_adobe);
    const auto& standard = standard_fixture->program;
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->glyph_by_name.at("A"), 34U);

    CffLayout expert = iso_adobe;
    expert.charset_operand = 1;
    EXPECT_EQ(parse_fixture(expert)->program->glyph_names[2], "exclamsmall");
}

TEST(CffProgramTest, RefusesAnUnreadableCharset)
{
    CffLayout bad_format;
    bad_format.charstrings = empty_glyphs(3);
    bad_format.charset = Bytes{3, 0, 34};
    EXPECT_FALSE(parse_fixture(bad_format)->program);

    CffLayout outside;
    outside.charstrings = empty_glyphs(3);
    outside.charset_operand = 100000;
    EXPECT_FALSE(parse_fixture(outside)->program);
}

TEST(CffProgramTest, FallsBackToStandardSidsForUnassignedCodes)
{
    CffLayout layout;
    layout.strings = {"extra"};
    layout.charstrings = empty_glyphs(5);
    layout.charset = charset_format0({35, 36, 34, 391});  // B C A extra
    // Format 0 with supplements: B is code 66, C code 67; code 200 names SID 391.
    layout.encoding = Bytes{0x80, 2, 66, 67, 1, 200, 0x01, 0x87};
    const auto program_fixture = parse_fixture(layout);
    const auto& program = program_fixture->program;
    ASSERT_TRUE(program);
    EXPECT_EQ(program->glyph_by_byte[66], 1U);
    EXPECT_EQ(program->glyph_by_byte[67], 2U);
    EXPECT_EQ(program->glyph_by_byte[65], 3U);  // unassigned: the glyph of the Standard SID 34
    EXPECT_EQ(program->glyph_by_byte[200], 4U);
    EXPECT_EQ(program->glyph_by_byte[68], std::nullopt);

    // A supplement may name a charset value past the strings; repeated values take their first
    // glyph, below the strings' SIDs and past them alike.
    CffLayout past_strings = layout;
    past_strings.charstrings = empty_glyphs(6);
    past_strings.charset = charset_format0({35, 500, 34, 500, 34});
    past_strings.encoding = Bytes{0x80, 0, 1, 201, 0x01, 0xF4};
    const auto past_fixture = parse_fixture(past_strings);
    ASSERT_TRUE(past_fixture->program);
    EXPECT_EQ(past_fixture->program->glyph_by_byte[201], 2U);
    EXPECT_EQ(past_fixture->program->glyph_by_byte[65], 3U);
    EXPECT_EQ(past_fixture->program->glyph_by_byte[66], 1U);
    EXPECT_EQ(past_fixture->program->glyph_names[2], std::nullopt);

    CffLayout ranges = layout;
    ranges.encoding = Bytes{1, 1, 97, 2};  // format 1: codes 97 to 99 for glyphs 1 to 3
    const auto ranged_fixture = parse_fixture(ranges);
    const auto& ranged = ranged_fixture->program;
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->glyph_by_byte[97], 1U);
    EXPECT_EQ(ranged->glyph_by_byte[99], 3U);
    EXPECT_EQ(ranged->glyph_by_byte[65], 3U);

    CffLayout expert = layout;
    expert.encoding.reset();
    expert.encoding_operand = 1;
    expert.charset = charset_format0({1, 253, 34});  // space, asuperior, A
    const auto expert_program_fixture = parse_fixture(expert);
    const auto& expert_program = expert_program_fixture->program;
    ASSERT_TRUE(expert_program);
    EXPECT_EQ(expert_program->glyph_by_byte[0x41], 2U);  // Expert code 0x41 is asuperior
    EXPECT_EQ(expert_program->glyph_by_byte[0x20], 1U);
}

// Widths of name-keyed glyphs come from evaluating their charstrings; the 16.16 sum is truncated.
TEST(CffWidthTest, EvaluatesNameKeyedWidths)
{
    CffLayout layout;
    layout.top_private = private_widths(500, 100);
    layout.global_subrs = {charstring({n(50), n(0), n(0), op(rmoveto), op(11)})};
    layout.charstrings = {
        charstring({op(endchar)}),
        charstring({n(50), op(endchar)}),
        charstring({n(10), n(20), n(30), op(rmoveto), op(endchar)}),
        Bytes{255, 0x00, 0x0A, 0xC0, 0x00, endchar},  // 10.75
        charstring({n(-200), op(endchar)}),
        charstring({op(2)}),
        charstring({n(-107), op(callgsubr), op(endchar)}),
    };
    const auto bytes = build_cff(layout);
    const auto font = CffFont::open(view(bytes));
    ASSERT_TRUE(font);
    const std::vector<std::optional<std::uint16_t>> expected = {500, 150, 110, 110, std::nullopt, std::nullopt, 150};
    for (GlyphId glyph = 0; glyph < expected.size(); ++glyph) {
        EXPECT_EQ(cff_type1_glyph_width(*font, glyph), expected[glyph]) << glyph;
    }
    EXPECT_FALSE(cff_type1_glyph_width(*font, 7));

    // Real-number widths: nominal 0.5 plus 10.75 gives 11, default 250.9 gives 250.
    CffLayout reals = layout;
    reals.top_private.dict = Bytes{30, 0x25, 0x0A, 0x9F, 20, 30, 0x0A, 0x5F, 21};
    const auto real_bytes = build_cff(reals);
    const auto real_font = CffFont::open(view(real_bytes));
    ASSERT_TRUE(real_font);
    EXPECT_EQ(cff_type1_glyph_width(*real_font, 0), 250);
    EXPECT_EQ(cff_type1_glyph_width(*real_font, 3), 11);
}

CffLayout two_font_dict_spec()
{
    CffLayout layout;
    layout.cid_keyed = true;
    layout.charstrings = {charstring({op(endchar)}), charstring({n(10), op(endchar)}),
                        charstring({n(10), op(endchar)}), charstring({n(1), n(2), op(rmoveto), op(endchar)}),
                        charstring({n(4), op(8)})};
    layout.charset = charset_format0({1, 2, 3, 4});
    layout.fd_select = Bytes{3, 0, 2, 0, 0, 0, 0, 2, 1, 0, 5};  // glyphs 0-1 FD 0, 2-4 FD 1
    layout.font_dicts = {private_widths(500, 100), private_widths(600, 200)};
    return layout;
}

TEST(CffWidthTest, SelectsTheSubfontOfEachGlyph)
{
    const auto bytes = build_cff(two_font_dict_spec());
    const auto font = CffFont::open(view(bytes));
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->is_cid_keyed());
    EXPECT_EQ(cff_type1_glyph_width(*font, 0), 500);
    EXPECT_EQ(cff_type1_glyph_width(*font, 1), 110);
    EXPECT_EQ(cff_type1_glyph_width(*font, 2), 210);
    EXPECT_EQ(cff_type1_glyph_width(*font, 3), 600);

    CffLayout missing_fd = two_font_dict_spec();
    missing_fd.fd_select = Bytes{0, 0, 0, 7, 0, 0};  // glyph 2 names FD 7
    const auto missing_bytes = build_cff(missing_fd);
    const auto missing_font = CffFont::open(view(missing_bytes));
    ASSERT_TRUE(missing_font);
    EXPECT_EQ(cff_type1_glyph_width(*missing_font, 1), 110);
    EXPECT_FALSE(cff_type1_glyph_width(*missing_font, 2));
}

// CID widths are read from the structures once per program; single lookups give the same values.
TEST(CffWidthTest, ReadsCidWidthsScaledByTheFontMatrix)
{
    struct Case {
        Bytes extra_top;
        double scale;
    };
    const std::vector<Case> cases = {
        {{}, 1.0},
        {{30, 0x0A, 0x00, 0x1F, 12, 7}, 1.0},  // 0.001 as a real number
        {{30, 0x0A, 0x00, 0x2F, 12, 7}, 2.0},  // 0.002
    };
    for (const auto& test : cases) {
        CffLayout layout = two_font_dict_spec();
        layout.extra_top = test.extra_top;
        const auto bytes = build_cff(layout);
        const auto widths = CffCidWidths::read(view(bytes));
        // Glyph 4 starts with one operand before rrcurveto: an odd count, so a width.
        const std::vector<std::optional<double>> expected = {500, 110, 210, 600, 204};
        for (std::uint16_t glyph = 0; glyph < 6; ++glyph) {
            const auto width = widths.width(glyph);
            EXPECT_EQ(width, cff_cid_glyph_width(view(bytes), glyph));
            if (glyph < expected.size()) {
                ASSERT_TRUE(width) << glyph;
                EXPECT_NEAR(*width, *expected[glyph] * test.scale, 1e-9) << glyph;
            } else {
                EXPECT_FALSE(width);
            }
        }
    }
}

TEST(CffWidthTest, HasNoCidWidthsWithoutTheirStructures)
{
    CffLayout no_fd_select = two_font_dict_spec();
    no_fd_select.fd_select.reset();
    const auto bytes = build_cff(no_fd_select);
    EXPECT_FALSE(cff_cid_glyph_width(view(bytes), 1));
    // The opened font still measures the glyph with the first Font DICT.
    EXPECT_EQ(cff_type1_glyph_width(*CffFont::open(view(bytes)), 1), 110);

    // The CID width reader takes the Name INDEX at offset 4 whatever the header size says.
    CffLayout long_header = two_font_dict_spec();
    long_header.header_size = 5;
    const auto long_bytes = build_cff(long_header);
    EXPECT_TRUE(CffFont::open(view(long_bytes)));
    EXPECT_FALSE(cff_cid_glyph_width(view(long_bytes), 1));
}

// The CID widths taken from an opened font's structures equal those read afresh from its bytes,
// also where the two readings differ (a longer header, no FDSelect) and the opened font
// leaves the reading to the bytes.
TEST(CffWidthTest, CidWidthsOfAnOpenedFontAreThoseReadFromItsBytes)
{
    struct Case {
        std::string name;
        CffLayout layout;
    };
    std::vector<Case> cases = {{"two Font DICTs", two_font_dict_spec()}};
    cases.push_back({"FontMatrix", two_font_dict_spec()});
    cases.back().layout.extra_top = {30, 0x0A, 0x00, 0x2F, 12, 7};
    cases.push_back({"longer header", two_font_dict_spec()});
    cases.back().layout.header_size = 5;
    cases.push_back({"no FDSelect", two_font_dict_spec()});
    cases.back().layout.fd_select.reset();
    cases.push_back({"FDSelect cut short", two_font_dict_spec()});
    cases.back().layout.fd_select = Bytes{3, 0, 1, 0, 0, 0, 0, 2};
    for (const auto& test : cases) {
        const auto bytes = build_cff(test.layout);
        const auto font = CffFont::open(view(bytes));
        ASSERT_TRUE(font) << test.name;
        const auto opened = CffCidWidths::of(*font);
        const auto read = CffCidWidths::read(view(bytes));
        for (std::uint16_t glyph = 0; glyph < 6; ++glyph) {
            EXPECT_EQ(opened.width(glyph), read.width(glyph)) << test.name << " glyph " << glyph;
        }
    }
    EXPECT_EQ(CffCidWidths::of(*CffFont::open(view(build_cff(two_font_dict_spec())))).width(3), 600);
}

}  // namespace
}  // namespace tessik::font_embedding
