// An operator repeated within a stream costs its bytes: a name it uses again is not looked up in
// the resources again and no context text is written for it again, while the summary records
// exactly what the walk records when it resolves and records every use anew.
#include <tessik/content/content_summary.hpp>
#include <tessik/fonts/shown_text_reader.hpp>

#include "content_summary_comparison.hpp"
#include "content_walk_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::content_support {
namespace {

using test_support::expect_same_summary;
using test_support::repeated;
using test_support::TestObject;

constexpr std::uint32_t one_stream_page = 3;
constexpr std::uint32_t split_page = 5;
constexpr std::uint32_t first_split_stream = 40;

// Resources for every operator below, with images, forms, patterns and property lists that
// make their first use record several things (a colour space through a Default space, masks,
// language findings).
const std::string resources =
    "<< /XObject << /Im0 10 0 R /Im1 11 0 R /Fm0 12 0 R /Fm1 21 0 R >> /Shading << /Sh0 13 0 R >> "
    "/Pattern << /P0 14 0 R /P1 15 0 R >> /ColorSpace << /CS0 16 0 R /CS1 [/ICCBased 20 0 R] "
    "/DefaultGray [/CalGray << /WhitePoint [1 1 1] >>] >> "
    "/ExtGState << /GS0 << /CA 0.5 /OP true /OPM 1 >> >> /Font << /F1 17 0 R >> "
    "/Properties << /MC0 << /Lang (en-US) /MCID 3 >> /MC1 << /Lang (12) /Alt (a) /E (b) >> >> >>";

std::vector<TestObject> resource_objects()
{
    return {
        {10, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /CS0", "x"},
        {11, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray "
             "/SMask 18 0 R",
         "x"},
        {12, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceRGB >>",
         "0 0 1 1 re f /Im0 Do"},
        {13, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 19 0 R >>", std::nullopt},
        {14, "<< /PatternType 2 /Shading 13 0 R >>", std::nullopt},
        {15, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "0 0 1 1 re f"},
        {16, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]", std::nullopt},
        {17, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", std::nullopt},
        {18, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "x"},
        {19, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>", std::nullopt},
        {20, "/N 4", "x"},
        {21, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im9 10 0 R >> >>",
         "/Im9 Do"},
    };
}

// What each stream repeats; none shows text inside marked content with an MCID, which is filed by
// page object and so differs between the two pages compared.
const std::vector<std::string> units = {
    "/Im0 Do",
    "/Im1 Do",
    "/Artifact BMC /Im0 Do EMC /Im0 Do /P << /MCID 1 >> BDC /Im1 Do EMC",
    "/Fm0 Do",
    "/Fm1 Do",
    "/Fm1 Do /GS0 gs /Fm1 Do",
    "/Nothing Do",
    "/Sh0 sh",
    "/Pattern cs /P0 scn",
    "/Pattern CS /P1 SCN",
    "/CS0 cs 0 sc /CS0 CS",
    "/Missing cs",
    "0.5 g 1 0 0 RG",
    "/GS0 gs /CS0 cs 0 0 1 1 re f",
    "/GS0 gs /CS1 cs 0 0 0 1 sc 0 0 1 1 re f",
    "BT /F1 1 Tf (a) Tj ET",
    "/P /MC0 BDC EMC",
    "/Span /MC1 BDC EMC",
    "/Span << /Lang (en) /ActualText (a) >> BDC EMC",
    "/Span << /Alt (a) >> BDC EMC /Artifact BMC /P << /MCID 4 >> BDC EMC EMC",
    "/Span << /ActualText (a) >> BDC EMC /P << /MCID 2 >> BDC /Artifact BMC EMC EMC",
    "BI /W 1 /H 1 /CS /CS0 /BPC 8 ID x EI",
    "/Bogus ri /Perceptual ri",
    "q Q 0 0 1 1 re f",
    repeated("q ", 30) + repeated("Q ", 30),
};

// Two pages with the same resources: one runs the unit `times` times in one stream, the other
// once in each of `times` streams.
std::unique_ptr<test_support::Walked> two_pages(std::string_view unit, std::size_t times)
{
    std::vector<TestObject> objects = resource_objects();
    objects.push_back({2, fmt::format("<< /Type /Pages /Kids [{} 0 R {} 0 R] /Count 2 >>", one_stream_page, split_page),
                       std::nullopt});
    objects.push_back({one_stream_page, "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R >>",
                       std::nullopt});
    objects.push_back({4, "", repeated(std::string(unit) + "\n", times)});
    std::string split_contents;
    for (std::size_t stream = 0; stream < times; ++stream) {
        const auto number = static_cast<std::uint32_t>(first_split_stream + stream);
        split_contents += fmt::format("{} 0 R ", number);
        objects.push_back({number, "", std::string(unit) + "\n"});
    }
    objects.push_back({split_page,
                       "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents [" + split_contents + "] >>",
                       std::nullopt});
    return test_support::load(objects);
}

struct PageWalk {
    PdfResult<ContentExecutionSummary> summary;
    work_ledger::WorkCounts counts;
};

// One page of the document walked alone, as page 1; `remember` off resolves and records every
// use of a name anew.
PageWalk walk_alone(const test_support::Walked& loaded, std::size_t page, bool remember = true)
{
    const std::vector<page_tree::PageEntry> pages{loaded.pages.at(page)};
    DecodeCache cache;
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const work_ledger::DocumentMemo memo(work, remember);
    font_embedding::ShownTextReader fonts(*loaded.document, work);
    auto summary = execute_content(*loaded.document, pages, cache, {}, work, fonts);
    return PageWalk{std::move(summary), work.counts()};
}

TEST(ContentOperatorRepeatsTest, RepeatsRecordWhatResolvingEveryUseRecords)
{
    for (const std::string_view unit : units) {
        SCOPED_TRACE(unit);
        const auto loaded = two_pages(unit, 12);
        const PageWalk kept = walk_alone(*loaded, 0);
        const PageWalk anew = walk_alone(*loaded, 0, false);
        ASSERT_TRUE(kept.summary.has_value()) << kept.summary.error().message();
        ASSERT_TRUE(anew.summary.has_value()) << anew.summary.error().message();
        expect_same_summary(*kept.summary, *anew.summary);
    }
}

// Whatever a unit records, repeating it in its stream adds no resource look-up and no context
// text: those are made for its first uses alone (a form runs twice before its repeats replay it:
// its second paint finds its image walked on the page already).
TEST(ContentOperatorRepeatsTest, RepeatsLookUpNothingAndWriteNoContextAgain)
{
    for (const std::string_view unit : units) {
        SCOPED_TRACE(unit);
        const auto twice = two_pages(unit, 2);
        const auto often = two_pages(unit, 50);
        const PageWalk few = walk_alone(*twice, 0);
        const PageWalk many = walk_alone(*often, 0);
        ASSERT_TRUE(few.summary.has_value() && many.summary.has_value());
        EXPECT_EQ(many.counts.content_resource_lookups, few.counts.content_resource_lookups);
        EXPECT_EQ(many.counts.content_context_texts, few.counts.content_context_texts);
        // Spread over streams, each stream looks its names up for itself.
        const PageWalk apart = walk_alone(*often, 1);
        EXPECT_GE(apart.counts.content_resource_lookups,
                  50 * std::min<std::uint64_t>(few.counts.content_resource_lookups, 1));
    }
}

// A paint repeated on a page counts in the summary as often as it ran: the image once per paint,
// its colour space once per paint, its untagged-content finding once per paint outside marked
// content, its soft mask once per page.
TEST(ContentOperatorRepeatsTest, RepeatedPaintsKeepTheirCounts)
{
    const auto loaded = two_pages("/Im1 Do /Artifact BMC /Im1 Do EMC", 1000);
    const PageWalk walked = walk_alone(*loaded, 0);
    ASSERT_TRUE(walked.summary.has_value());
    const ContentExecutionSummary& summary = *walked.summary;
    EXPECT_EQ(summary.xobjects.at(ResourceKey::indirect({11, 0})).occurrences, 2000u);
    EXPECT_EQ(summary.xobjects.at(ResourceKey::indirect({18, 0})).occurrences, 1u);
    ASSERT_EQ(summary.selected_color_spaces.distinct(), 1u);
    EXPECT_EQ(summary.selected_color_spaces.entries()[0].count, 2000u);
    EXPECT_EQ(*summary.selected_color_spaces.front().context, "page 1/XObject /Im1");
    EXPECT_EQ(summary.untagged_content.size(), 1000u);
    EXPECT_EQ(summary.untagged_content.front().description,
              "page 1/XObject /Im1 contains image XObject that is neither /Artifact nor tagged real content");
    // Each paint's finding names the image: the first, which walks it, and those painted again.
    ASSERT_FALSE(summary.untagged_content.runs().empty());
    for (const auto& run : summary.untagged_content.runs()) {
        EXPECT_EQ(run.finding.object_id, (model::PdfObjectId{11, 0}));
    }
}

// The colour space that most inline images of a stream name is resolved once.
TEST(ContentOperatorRepeatsTest, InlineImagesResolveTheirColourSpaceOnce)
{
    const std::string image = "BI /W 1 /H 1 /CS /G /BPC 8 ID x EI\n";
    const auto once = test_support::walk_page("<< >>", image);
    const auto often = test_support::walk_page("<< >>", repeated(image, 3000) + "BI /CS /RGB ID y EI");
    ASSERT_TRUE(once->summary.has_value() && often->summary.has_value());
    EXPECT_EQ(often->counts.inline_images_read, 3001u);
    // DefaultGray, then DefaultRGB for the last image.
    EXPECT_EQ(once->counts.content_resource_lookups, 1u);
    EXPECT_EQ(often->counts.content_resource_lookups, 2u);
    const Tally<SelectedColorSpace>& spaces = often->ok().selected_color_spaces;
    ASSERT_EQ(spaces.distinct(), 2u);
    EXPECT_EQ(spaces.entries()[0].count, 3000u);
    EXPECT_TRUE(spaces.entries()[0].record.value.is_name("DeviceGray"));
    EXPECT_EQ(*spaces.entries()[0].record.context, "page 1/inline image");
    EXPECT_EQ(spaces.entries()[1].count, 1u);
}

}  // namespace
}  // namespace tessik::content_support
