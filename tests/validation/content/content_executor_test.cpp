#include <tessik/content/content_lexer.hpp>
#include <tessik/content/content_summary.hpp>
#include <tessik/content/shown_text.hpp>

#include "content_walk_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::content_support {
namespace {

using test_support::descriptions;
using test_support::limits_with;
using test_support::repeated;
using test_support::walk_page;

TEST(ContentExecutorTest, GraphicsStateNestingIsReportedPast28AndBoundedByTheDepthLimit)
{
    const auto nested = walk_page("<< >>", repeated("q ", 30) + repeated("Q ", 31) + "q 1 Q Q");
    EXPECT_EQ(descriptions(nested->ok().excessive_graphics_state_nesting),
              (std::vector<std::string>{"page 1 reaches graphics-state nesting depth 29",
                                        "page 1 reaches graphics-state nesting depth 30"}));

    const auto limited = walk_page("<< >>", "q q q q", {}, limits_with(3));
    ASSERT_FALSE(limited->summary.has_value());
    EXPECT_EQ(limited->summary.error(), PdfError(error::ReferenceDepth{3}));
    EXPECT_TRUE(walk_page("<< >>", "q q q Q q", {}, limits_with(3))->summary.has_value());
}

// The limit findings of every operand of the content, looked at one by one.
ContentExecutionSummary limit_findings_by_operand(std::string_view content)
{
    ContentExecutionSummary expected;
    pdf::ContentDecoder decoder;
    const auto operations = decoder.decode(content);
    EXPECT_TRUE(operations.has_value());
    for (const pdf::ContentOperation& operation : operations.value_or(std::vector<pdf::ContentOperation>{})) {
        for (const pdf::Object& operand : operation.operands) {
            collect_content_object_limit_findings(operand, PdfObjectId{4, 0},
                                                  "page 1/" + std::string(operation.operator_text), expected);
        }
    }
    return expected;
}

// Operands past the limits are found wherever they stand: after operands within them, inside an
// array or a dictionary, and under operators the executor acts on or passes over alike.
TEST(ContentExecutorTest, OperandsPastTheLimitsAreFoundUnderEveryOperator)
{
    const std::string content = "1 2 -4294967296 4294967296 re f 0 0 40000.5 RG q /P <</MCID 0 /X 3000000000>> BDC EMC Q "
                                "[1 (x) 5000000000] 0 d (x) Tj /F 99999 Tf 1 2 -2147483649 sh";
    const auto walked = walk_page("<< >>", content);
    const auto& summary = walked->ok();

    const ContentExecutionSummary expected = limit_findings_by_operand(content);
    EXPECT_EQ(summary.out_of_range_integers.size(), 5u);
    EXPECT_EQ(summary.out_of_range_integers, expected.out_of_range_integers);
    EXPECT_EQ(summary.out_of_range_reals.size(), 1u);
    EXPECT_EQ(summary.out_of_range_reals, expected.out_of_range_reals);
}

// A property list written in place again and again has its findings every time it is written,
// under each operator, and one within the limits never hides another spelled otherwise, within a
// batch of decoded operations or at the start of the next, where the decoder's storage is reused.
TEST(ContentExecutorTest, RepeatedPropertyListsAreFoundEveryTimeTheyAreWritten)
{
    const std::size_t batch_units = pdf::ContentDecoder::batch_operations / 2;  // two operations a unit
    const struct {
        std::string content;
        std::size_t integers;
    } cases[] = {
        {repeated("/P <</A 3000000000>> BDC EMC ", 3) + "/P <</A 3000000000>> DP", 4},
        {repeated("/P <</A [1 3000000000]>> BDC EMC ", 3), 3},
        {repeated("/P <</MCID 0>> BDC EMC ", 3) + "/P <</MCID 3000000000>> BDC EMC /P <</MCID 0>> BDC EMC "
                                                   "/P <</MCID 3000000000>> BDC EMC",
         2},
        {repeated("/P <</A 1>> BDC EMC ", batch_units) + repeated("/P <</A 3000000000>> BDC EMC ", 2), 2},
        {repeated("/P <</A 1>> BDC EMC ", batch_units - 1) + repeated("/P <</A 3000000000>> BDC EMC ", 2), 2},
    };
    for (const auto& c : cases) {
        const auto walked = walk_page("<< >>", c.content);
        const auto& summary = walked->ok();
        const ContentExecutionSummary expected = limit_findings_by_operand(c.content);
        EXPECT_EQ(summary.out_of_range_integers.size(), c.integers) << c.content.substr(0, 80);
        EXPECT_EQ(summary.out_of_range_integers, expected.out_of_range_integers) << c.content.substr(0, 80);
    }
}

// The byte values a set holds, in order.
std::string bytes_in(const std::bitset<256>& bytes)
{
    std::string held;
    for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
        if (bytes.test(byte)) {
            held += static_cast<char>(byte);
        }
    }
    return held;
}

TEST(ContentExecutorTest, FontsRecordShownTextAndTheirFirstRenderingMode)
{
    const auto walked = walk_page("<< /Font << /F1 5 0 R /F2 << /Type /Font >> >> >>",
                                  "BT /F1 12 Tf 3 Tr (AB) Tj 0 Tr [(C) -250 (D)] TJ /Missing 12 Tf (x) Tj "
                                  "/F2 9 Tf () Tj (E) ' ET",
                                  {{5, "<< /Type /Font >>", std::nullopt}});
    const auto& summary = walked->ok();
    ASSERT_EQ(summary.fonts.size(), 2u);
    EXPECT_EQ(summary.fonts[0].key, ResourceKey::indirect({5, 0}));
    EXPECT_EQ(*summary.fonts[0].description, "font object 5 0");
    EXPECT_EQ(summary.fonts[0].rendering_mode, 3);
    const content_support::ShownText& first = summary.fonts[0].shown_text;
    EXPECT_FALSE(first.is_type0());
    EXPECT_EQ(bytes_in(first.drawn_bytes()), "CD");  // mode 3 draws nothing
    EXPECT_EQ(bytes_in(first.run_bytes()), "ABCD");
    EXPECT_EQ(first.runs(), 2u);
    EXPECT_EQ(*summary.fonts[1].description, "direct font /F2 in page 1");
    EXPECT_EQ(summary.fonts[1].key, ResourceKey::direct(0));
    EXPECT_EQ(bytes_in(summary.fonts[1].shown_text.drawn_bytes()), "E");
    EXPECT_EQ(summary.fonts[1].shown_text.runs(), 1u);  // the empty string shows nothing
    EXPECT_TRUE(summary.uses_default_gray);

    std::vector<pdf::Object> operands{pdf::Object(pdf::String{"AB"})};
    EXPECT_EQ(content_support::shown_text_bytes(operands), "AB");
}

// Tf naming the font the stream selected last selects it again after Q restored another one, and
// a name missing from the resources selects no font again and again.
TEST(ContentExecutorTest, FontSelectedAgainByNameFollowsTheRestoredState)
{
    const auto walked = walk_page("<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
                                  "BT /F1 1 Tf q /F2 1 Tf (A) Tj Q (B) Tj /F2 1 Tf (C) Tj q /F1 1 Tf Q /F1 1 Tf (D) Tj "
                                  "/Missing 1 Tf (E) Tj /Missing 1 Tf (F) Tj /F1 1 Tf (G) Tj ET",
                                  {{5, "<< /Type /Font >>", std::nullopt}, {6, "<< /Type /Font >>", std::nullopt}});
    const auto& summary = walked->ok();
    ASSERT_EQ(summary.fonts.size(), 2u);
    EXPECT_EQ(summary.fonts[0].key, ResourceKey::indirect({6, 0}));
    EXPECT_EQ(bytes_in(summary.fonts[0].shown_text.run_bytes()), "AC");
    EXPECT_EQ(summary.fonts[1].key, ResourceKey::indirect({5, 0}));
    EXPECT_EQ(bytes_in(summary.fonts[1].shown_text.run_bytes()), "BDG");
    EXPECT_EQ(summary.fonts[1].shown_text.runs(), 3u);
}

// The codes of each operator are kept by where it ran: inside /ActualText they are left out, in
// marked content with an MCID on a page they are kept by (page, MCID), and elsewhere together;
// two fonts showing the same bytes keep codes of their own.
TEST(ContentExecutorTest, ShownCodesFollowTheirMarkedContentContext)
{
    const auto walked = walk_page("<< /Font << /F1 5 0 R /F2 << /Type /Font >> >> >>",
                                  "BT /F1 12 Tf (A) Tj (A) Tj /P << /MCID 2 >> BDC (A) Tj (B) Tj "
                                  "/Span << /ActualText (x) >> BDC (D) Tj EMC (A) Tj EMC (A) Tj "
                                  "/F2 9 Tf (A) Tj /F1 9 Tf 7 Tr (C) Tj ET",
                                  {{5, "<< /Type /Font >>", std::nullopt}});
    const auto& summary = walked->ok();
    ASSERT_EQ(summary.fonts.size(), 2u);
    const content_support::ShownText& first = summary.fonts[0].shown_text;
    EXPECT_EQ(first.runs(), 8u);
    EXPECT_EQ(bytes_in(first.drawn_bytes()), "ABCD");
    EXPECT_EQ(bytes_in(first.unreplaced_codes().single_bytes()), "AC");
    ASSERT_EQ(first.marked_codes().size(), 1u);
    EXPECT_EQ(first.marked_codes().begin()->first, (std::pair{PdfObjectId{3, 0}, std::int64_t{2}}));
    EXPECT_EQ(bytes_in(first.marked_codes().begin()->second.single_bytes()), "AB");
    EXPECT_EQ(bytes_in(summary.fonts[1].shown_text.unreplaced_codes().single_bytes()), "A");
}

// A Type 0 font's drawn strings are read each alone: a code left incomplete at the end of one
// is an invalid code of that string (an odd last byte is a CID of its own, and a string of one
// byte holds no two-byte code), never joined to the next string's bytes.
TEST(ContentExecutorTest, Type0TextIsDecodedStringByString)
{
    const auto walked = walk_page("<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf <004100> Tj <42> Tj ET",
                                  {{5, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>", std::nullopt}});
    const content_support::ShownText& shown = walked->ok().fonts.at(0).shown_text;
    ASSERT_TRUE(shown.is_type0());
    EXPECT_EQ(shown.drawn_cids(), (std::set<std::uint16_t>{0, 0x41, 0x42})) << "never 0x0042 across the strings";
    EXPECT_FALSE(shown.each_drawn_code([](std::string_view) {}));
    EXPECT_TRUE(shown.some_run_shows_cid_zero());
    const auto whole = walk_page("<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf <00410042> Tj ET",
                                 {{5, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>", std::nullopt}});
    const content_support::ShownText& one = whole->ok().fonts.at(0).shown_text;
    EXPECT_EQ(one.drawn_cids(), (std::set<std::uint16_t>{0x41, 0x42}));
    std::vector<std::string> codes;
    EXPECT_TRUE(one.each_drawn_code([&](std::string_view code) { codes.emplace_back(code); }));
    std::ranges::sort(codes);
    EXPECT_EQ(codes, (std::vector<std::string>{std::string("\0A", 2), std::string("\0B", 2)}));
}

TEST(ContentExecutorTest, UndefinedOperatorsRenderingIntentsAndInlineImages)
{
    const auto walked = walk_page("<< >>",
                                  "BX foo EX foo 0 0 d0 /Bogus ri /Perceptual ri "
                                  "BI /W 1 /H 1 /CS /G /BPC 8 /F /LZW /I true /Intent /Odd ID x EI");
    const auto& summary = walked->ok();
    EXPECT_EQ(summary.undefined_operators, (std::map<std::string, std::string>{{"foo", "page 1"}}));
    EXPECT_EQ(summary.invalid_rendering_intents,
              (std::map<std::string, std::string>{{"Bogus", "page 1"}, {"Odd", "page 1/inline image"}}));
    EXPECT_EQ(summary.inline_image_lzw_context, "page 1/inline image");
    EXPECT_EQ(summary.inline_image_interpolate_context, "page 1/inline image");
    ASSERT_EQ(summary.selected_color_spaces.distinct(), 1u);
    EXPECT_TRUE(summary.selected_color_spaces.front().value.is_name("DeviceGray"));
}

TEST(ContentExecutorTest, ResourcesTakenFromThePageAreReportedPerStream)
{
    const std::vector<test_support::TestObject> objects = {
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << >> >> "
            "/ColorSpace << /CS1 /DeviceRGB >> /XObject << /X 5 0 R >> >> >>",
         std::nullopt},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", std::nullopt},
        {4, "", "/F1 1 Tf (a) Tj /CS1 cs /X Do"},
        {5, "/Subtype /Form", "/F1 1 Tf (b) Tj"},
    };
    const auto walked = test_support::walk(objects);
    EXPECT_EQ(descriptions(walked->ok().inherited_resources),
              (std::vector<std::string>{"page 1/XObject /X refers to resources inherited from its page: /F1",
                                        "page 1 refers to resources inherited from its page: /F1, /X"}));
}

// The ICC-CMYK flag follows the space in use: after k, DeviceCMYK paints and no overprint
// finding is made.
TEST(ContentExecutorTest, IccCmykOverprintFollowsTheColourSpaceInUse)
{
    const std::string resources =
        "<< /ColorSpace << /CS0 [/ICCBased 5 0 R] >> /ExtGState << /GS0 << /op true /OPM 1 >> /GS1 << /OP true >> >> >>";
    const std::vector<test_support::TestObject> profile = {{5, "/N 4", "profile"}};
    struct Case {
        const char* content;
        std::size_t findings;
    };
    const Case cases[] = {
        {"/GS0 gs /CS0 cs 0 0 0 1 scn 0 0 1 1 re f", 1},
        {"/GS0 gs /CS0 cs 0 0 0 1 k 0 0 1 1 re f", 0},
        {"/GS0 gs /CS0 CS 0 0 1 1 re S", 0},  // /op only: strokes do not overprint
        {"/GS1 gs /CS0 cs f", 0},             // an absent /op does not copy /OP
        {"/GS0 gs /CS0 cs q 0 g Q f", 1},     // Q restores the ICC selection
    };
    for (const Case& c : cases) {
        const auto walked = walk_page(resources, c.content, profile);
        EXPECT_EQ(walked->ok().icc_cmyk_overprint.size(), c.findings) << c.content;
    }
    const auto walked = walk_page(resources, cases[0].content, profile);
    EXPECT_EQ(walked->ok().icc_cmyk_overprint.front().description,
              "page 1 paints ICCBased CMYK with overprint mode 1 and enabled overprinting");
}

TEST(ContentExecutorTest, GraphicsStatesAreRecordedAndTransparencyMarksThePage)
{
    const auto walked =
        walk_page("<< /ExtGState << /A << /CA 0.5 >> /B << /BM /Normal /SMask /None >> /C 5 0 R >> >>",
                  "/A gs /B gs /C gs /C gs /Missing gs", {{5, "<< /BM /Multiply >>", std::nullopt}});
    const auto& summary = walked->ok();
    EXPECT_EQ(summary.extgstates.distinct(), 3u);
    EXPECT_EQ(summary.extgstates.total(), 4u);
    EXPECT_EQ(summary.pages_with_transparency, (std::set<std::uint32_t>{1}));
    EXPECT_FALSE(walk_page("<< /ExtGState << /B << /BM /Compatible /CA 1 >> >> >>", "/B gs")
                     ->ok()
                     .pages_with_transparency.size());
}

// Which colour space each selection records, and with which context.
TEST(ContentColorSpaceTest, SelectionsResolveThroughResourcesAndDefaultSpaces)
{
    struct Case {
        const char* resources;
        const char* content;
        const char* context;
        const char* recorded;  // the name recorded, or the first element of the array recorded
        const char* second;    // the name at the replaced position of an array, if any
    };
    const Case cases[] = {
        {"<< >>", "0 g", "page 1/DefaultGray", "DeviceGray", nullptr},
        {"<< /ColorSpace << /DefaultGray [/CalGray << >>] >> >>", "0 g", "page 1/DefaultGray", "CalGray", nullptr},
        // A Default space naming its own family is that device space, not an endless lookup.
        {"<< /ColorSpace << /DefaultGray /DeviceGray >> >>", "0 G", "page 1/DefaultGray", "DeviceGray", nullptr},
        {"<< /ColorSpace << /DefaultCMYK [/Indexed /DeviceCMYK 1 (ab)] >> >>", "/CMYK cs", "page 1/cs", "Indexed",
         "DeviceCMYK"},
        {"<< /ColorSpace << /CS1 /DeviceRGB /DefaultRGB [/CalRGB << >>] >> >>", "/CS1 cs", "page 1/cs", "CalRGB",
         nullptr},
        {"<< /ColorSpace << /CS1 [/Indexed /RGB 1 (abcdef)] /DefaultRGB [/CalRGB << >>] >> >>", "/CS1 CS",
         "page 1/CS", "Indexed", nullptr},
        {"<< /ColorSpace << /CS1 [/Separation /Spot /CS2 1 0 R] /CS2 /DeviceCMYK >> >>", "/CS1 cs", "page 1/cs",
         "Separation", "DeviceCMYK"},
        {"<< >>", "/Nowhere cs", "page 1/cs", "Nowhere", nullptr},
        {"<< /Shading << /Sh << /ColorSpace /DeviceRGB >> >> >>", "/Sh sh", "page 1/Shading /Sh", "DeviceRGB",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto walked = walk_page(c.resources, c.content);
        const auto& selections = walked->ok().selected_color_spaces;
        ASSERT_EQ(selections.distinct(), 1u);
        const SelectedColorSpace& selected = selections.front();
        EXPECT_EQ(*selected.context, c.context);
        if (const auto array = selected.value.as_array()) {
            EXPECT_TRUE((*array)[0].is_name(c.recorded));
            if (c.second != nullptr) {
                const std::size_t replaced = (*array)[0].is_name("Indexed") ? 1 : 2;
                EXPECT_TRUE((*array)[replaced].is_name(c.second));
            }
        } else {
            EXPECT_TRUE(selected.value.is_name(c.recorded));
        }
    }
    // The Indexed base takes the DefaultRGB space.
    const auto indexed =
        walk_page("<< /ColorSpace << /CS1 [/Indexed /RGB 1 (abcdef)] /DefaultRGB [/CalRGB << >>] >> >>", "/CS1 cs");
    const auto base = (*indexed->ok().selected_color_spaces.front().value.as_array())[1].as_array();
    ASSERT_TRUE(base.has_value());
    EXPECT_TRUE((*base)[0].is_name("CalRGB"));
}

TEST(ContentColorSpaceTest, RepeatedSelectionsAreCountedPerNameSideAndContext)
{
    // Names taken from the page, selected again and again on both sides: each distinct selection
    // is held once in order of first use, with its uses counted, and only the name that does not
    // rename a device space is reported as inherited.
    const std::vector<test_support::TestObject> objects = {
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ColorSpace << /CS1 /DeviceRGB /CS2 [/CalRGB << >>] >> >> >>",
         std::nullopt},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", std::nullopt},
        {4, "", "/CS1 cs /CS2 CS /CS1 cs /CS1 CS /CS2 CS /CS1 cs /Missing cs /CS1 cs"},
    };
    const auto walked = test_support::walk(objects);
    const auto& selections = walked->ok().selected_color_spaces;
    struct Expected {
        const char* context;
        const char* recorded;  // the name, or the first element of the array
        std::size_t count;
    };
    const Expected expected[] = {
        {"page 1/cs", "DeviceRGB", 4}, {"page 1/CS", "CalRGB", 2}, {"page 1/CS", "DeviceRGB", 1}, {"page 1/cs", "Missing", 1}};
    ASSERT_EQ(selections.distinct(), std::size(expected));
    EXPECT_EQ(selections.total(), 8u);
    for (std::size_t index = 0; index < std::size(expected); ++index) {
        SCOPED_TRACE(index);
        const auto& entry = selections.entries()[index];
        EXPECT_EQ(*entry.record.context, expected[index].context);
        const auto array = entry.record.value.as_array();
        EXPECT_TRUE(array ? (*array)[0].is_name(expected[index].recorded) : entry.record.value.is_name(expected[index].recorded));
        EXPECT_EQ(entry.count, expected[index].count);
    }
    EXPECT_EQ(descriptions(walked->ok().inherited_resources),
              (std::vector<std::string>{"page 1 refers to resources inherited from its page: /CS2"}));
}

TEST(ContentColorSpaceTest, ResourceCyclesEndWithTheDepthError)
{
    const auto walked = walk_page("<< /ColorSpace << /CS0 /CS0 >> >>", "/CS0 cs", {}, limits_with(8));
    ASSERT_FALSE(walked->summary.has_value());
    EXPECT_EQ(walked->summary.error(), PdfError(error::ReferenceDepth{8}));
    // Even without a depth limit the chain ends, at the fixed nesting ceiling.
    const auto unlimited =
        walk_page("<< /ColorSpace << /CS0 /CS0 >> >>", "/CS0 cs", {}, limits::SafetyLimits::unlimited());
    EXPECT_FALSE(unlimited->summary.has_value());
}

TEST(ContentColorSpaceTest, RenamedDeviceSpacesAreNotReportedAsInherited)
{
    const std::vector<test_support::TestObject> objects = {
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ColorSpace << /CS1 /DeviceRGB /CS2 [/CalRGB << >>] >> >> >>",
         std::nullopt},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", std::nullopt},
        {4, "", "/CS1 cs /CS2 CS"},
    };
    EXPECT_EQ(descriptions(test_support::walk(objects)->ok().inherited_resources),
              (std::vector<std::string>{"page 1 refers to resources inherited from its page: /CS2"}));
}

}  // namespace
}  // namespace tessik::content_support
