// Text shown with Type 3 fonts runs their glyph procedures.
#include <tessik/content/content_lexer.hpp>
#include <tessik/content/content_summary.hpp>
#include <tessik/engine/validation.hpp>

#include "content_walk_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::content_support {
namespace {

using test_support::limits_with;
using test_support::TestObject;
using test_support::walk_page;

// A Type 3 font whose codes 97, 98, ... are the glyphs /a, /b, ...
TestObject type3_font(std::uint32_t number, const std::string& char_procs, const std::string& resources = "<< >>")
{
    return {number,
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << " +
                char_procs + " >> /Encoding << /Differences [97 /a /b /c] >> /Resources " + resources + " >>",
            std::nullopt};
}

std::vector<std::string> selection_contexts(const ContentExecutionSummary& summary)
{
    std::vector<std::string> contexts;
    for (const auto& entry : summary.selected_color_spaces) {
        contexts.insert(contexts.end(), entry.count, *entry.record.context);
    }
    return contexts;
}

TEST(ContentType3Test, UncolouredGlyphIsSixNumbersThenD1)
{
    const struct {
        std::string_view bytes;
        bool uncolored;
    } cases[] = {
        {"1000 0 0 0 750 750 d1 0 0 1 1 re f", true},
        {"% metrics\n 1000 0 -.5 +2 7.5e1 750 d1", true},
        {"1000 0 d0 1 0 0 rg", false},
        {"1000 0 0 0 750 d1", false},      // five numbers
        {"1000 0 0 0 750 750 1 d1", false},  // seven
        {"1000 0 0 0 750 /x d1", false},
        {"1000 0 0 0 750 750 d1x", false},
        {"1000 0 0 0 750 750", false},
        {"[1000 0 0 0 750 750] d1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_uncolored_type3_glyph(c.bytes), c.uncolored) << c.bytes;
    }
}

// An uncoloured glyph's colour operators are ignored, a coloured glyph's are recorded; glyphs run
// in ascending name order with their own resources, else the font's; their paths are not page
// content for the tagging checks.
TEST(ContentType3Test, UncolouredAndColouredGlyphs)
{
    const std::vector<TestObject> objects = {
        type3_font(5, "/a 6 0 R /b 7 0 R /c 8 0 R",
                   "<< /ColorSpace << /CS0 [/CalRGB << >>] >> /Shading << /Sh << /ShadingType 1 /ColorSpace "
                   "/DeviceRGB >> >> >>"),
        {6, "", "1000 0 0 0 750 750 d1 1 0 0 rg /CS0 cs /Sh sh BI /CS /RGB ID x EI 0 0 1 1 re f"},
        {7, "/Resources << /ColorSpace << /CS1 /DeviceGray >> >>", "1000 0 d0 /CS1 cs 0 0 0 1 k 0 0 1 1 re f"},
        {8, "", "1000 0 0 0 750 d1 0.5 g /CS0 cs f"},
    };
    const auto walked = walk_page("<< /Font << /F 5 0 R >> >>", "BT /F 12 Tf (cbaz) Tj ET", objects);
    const auto& summary = walked->ok();
    ASSERT_EQ(selection_contexts(summary),
              (std::vector<std::string>{"font object 5 0/CharProc /b/cs", "font object 5 0/CharProc /b/DefaultCMYK",
                                        "font object 5 0/CharProc /c/DefaultGray", "font object 5 0/CharProc /c/cs"}));
    EXPECT_TRUE(summary.selected_color_spaces.front().value.is_name("DeviceGray"));
    EXPECT_EQ(summary.untagged_content.size(), 1u);  // the page's text only
    ASSERT_EQ(summary.fonts.size(), 1u);
}

// A glyph that shows text in its own font does not run itself again; a glyph shown twice by one
// operator runs once; ordinary Type 3 text is not counted as form invocations; each procedure is
// decoded once however often it runs.
TEST(ContentType3Test, GlyphShowingItsOwnFontRunsOncePerTextOperator)
{
    const std::string glyph = "0 0 d0 0 g BT /Self 1 Tf (aa) Tj ET";
    const std::string page = "BT /F 1 Tf (aa) Tj (a) Tj [(a) 5 (a)] TJ ET";
    const std::vector<TestObject> objects = {
        type3_font(5, "/a 6 0 R", "<< /Font << /Self 5 0 R >> >>"),
        {6, "", glyph},
    };
    const auto walked = walk_page("<< /Font << /F 5 0 R >> >>", page, objects, limits_with(256, 0));
    const auto& summary = walked->ok();
    EXPECT_EQ(selection_contexts(summary),
              std::vector<std::string>(3, "font object 5 0/CharProc /a/DefaultGray"));
    ASSERT_EQ(summary.fonts.size(), 1u);
    EXPECT_EQ(summary.fonts.front().shown_text.runs(), 6u);  // three on the page, one inside each glyph run
    EXPECT_EQ(summary.decoded_content_bytes, page.size() + glyph.size());
}

// Glyph procedures run inside another glyph procedure or a pattern count against
// max_form_invocations, and so do patterns run inside a glyph procedure; a replayed one is no run.
TEST(ContentType3Test, NestedGlyphExecutionsAreCounted)
{
    constexpr std::uint32_t levels = 40;
    std::vector<TestObject> chain;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t font = 10 + 2 * level;
        const std::string next = std::to_string(font + 2);
        chain.push_back(type3_font(font, "/a " + std::to_string(font + 1) + " 0 R",
                                   "<< /Font << /N " + next + " 0 R >> >>"));
        chain.push_back({font + 1, "", "0 0 d0 BT /N 1 Tf (a) Tj (a) Tj ET"});
    }
    chain.push_back(type3_font(10 + 2 * levels, "/a " + std::to_string(11 + 2 * levels) + " 0 R"));
    chain.push_back({11 + 2 * levels, "", "0 0 d0 0 0 1 1 re f"});
    const auto start = std::chrono::steady_clock::now();
    // Each glyph shows the next twice: the second showing, under the same state, replays the
    // first's run and executes nothing, so the chain runs once per level.
    const auto fan_out = walk_page("<< /Font << /F 10 0 R >> >>", "BT /F 1 Tf (a) Tj ET", chain);
    ASSERT_TRUE(fan_out->summary.has_value());
    EXPECT_LE(fan_out->counts.executed_content_operators, 20 * levels);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    const std::vector<TestObject> glyph_in_pattern = {
        type3_font(5, "/a 6 0 R"),
        {6, "", "0 0 d0 0 0 1 1 re f"},
        {7, "/PatternType 1 /Resources << /Font << /T 5 0 R >> >>", "BT /T 1 Tf (a) Tj ET"},
    };
    const auto in_pattern =
        walk_page("<< /Pattern << /P 7 0 R >> >>", "/Pattern cs /P scn 0 0 1 1 re f", glyph_in_pattern,
                  limits_with(256, 0));
    ASSERT_FALSE(in_pattern->summary.has_value());
    EXPECT_EQ(in_pattern->summary.error(), PdfError(error::FormInvocationLimit{0}));

    const std::vector<TestObject> pattern_in_glyph = {
        type3_font(5, "/a 6 0 R", "<< /Pattern << /P 7 0 R >> >>"),
        {6, "", "0 0 d0 /Pattern cs /P scn 0 0 1 1 re f"},
        {7, "/PatternType 1", "0 0 1 1 re f"},
    };
    const auto in_glyph =
        walk_page("<< /Font << /F 5 0 R >> >>", "BT /F 1 Tf (a) Tj ET", pattern_in_glyph, limits_with(256, 0));
    ASSERT_FALSE(in_glyph->summary.has_value());
    EXPECT_EQ(in_glyph->summary.error(), PdfError(error::FormInvocationLimit{0}));
    EXPECT_TRUE(walk_page("<< /Font << /F 5 0 R >> >>", "BT /F 1 Tf (a) Tj ET", pattern_in_glyph,
                          limits_with(256, 1))
                    ->summary.has_value());
}

// Ghostscript's conversion of a PostScript Type 3 font (tests/fixtures/real/make_ghostscript_type3.sh):
// the coloured glyph "disc" selects DeviceCMYK, which the page itself never does, so the failure
// that names it can only come from running the glyph procedure.
TEST(ContentType3Test, GhostscriptType3FontHasItsGlyphProceduresInspected)
{
    const auto report = validation::validate_pdf_bytes(test::read_fixture("real/ghostscript_type3.pdf"),
                                                       {.limits = limits::SafetyLimits::defaults(),
                                                        .profile = report::ValidationProfile::PdfA1b});
    ASSERT_TRUE(report.has_value()) << report.error().message();
    std::vector<std::string> device_colour_messages;
    for (const auto& failure : report->failures) {
        if (failure.rule_id.starts_with("PDFA1B-DEVICE-")) {
            device_colour_messages.push_back(failure.rule_id + ": " + failure.message);
        }
    }
    EXPECT_EQ(device_colour_messages,
              (std::vector<std::string>{
                  "PDFA1B-DEVICE-CMYK-001: DeviceCMYK is selected in font object 10 0/CharProc /disc/DefaultCMYK, "
                  "but the PDF/A-1 output colour space is None",
                  "PDFA1B-DEVICE-GRAY-001: DeviceGray is selected in page 1/DefaultGray, but no PDF/A-1 output "
                  "colour space is defined",
                  "PDFA1B-DEVICE-RGB-001: DeviceRGB is selected in page 1/DefaultRGB, but the PDF/A-1 output colour "
                  "space is None"}));
}

// A glyph procedure of nothing but glyph-metric operators, shown once: the lexer's work grows with
// the procedure's size, not with its size times its operator count.
TEST(ContentType3Test, ManyGlyphMetricOperatorsCostWorkInProportionToTheirBytes)
{
    for (const std::string_view metrics : {"800 0 d0 ", "1000 0 0 0 750 750 d1 "}) {
        std::vector<std::size_t> work;
        for (const std::size_t repeats : {1000, 10000, 40000}) {
            std::string procedure;
            procedure.reserve(metrics.size() * repeats);
            for (std::size_t repeat = 0; repeat < repeats; ++repeat) {
                procedure += metrics;
            }
            const auto walked = walk_page("<< /Font << /F 5 0 R >> >>", "BT /F 12 Tf (a) Tj ET",
                                          {type3_font(5, "/a 6 0 R"), {6, "", procedure}});
            walked->ok();
            work.push_back(walked->counts.content_blocks_classified);
        }
        EXPECT_GT(work[0], 0U) << metrics;
        // Ten and forty times the operators: at most a little over ten and forty times the work.
        EXPECT_LE(work[1], 11 * work[0]) << metrics;
        EXPECT_LE(work[2], 41 * work[0]) << metrics;
    }
}

}  // namespace
}  // namespace tessik::content_support
