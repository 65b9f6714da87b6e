#include <tessik/content/content_summary.hpp>
#include <tessik/pdf/content.hpp>

#include "content_walk_support.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessik::content_support {
namespace {

using test_support::descriptions;
using test_support::limits_with;
using test_support::repeated;
using test_support::TestObject;
using test_support::walk;
using test_support::walk_page;

// A tagged page: artifacts, MCIDs, Span texts, property lists named in /Properties.
TEST(ContentMarkedContentTest, TaggedPageWithArtifactsAndMcids)
{
    const std::string resources = "<< /Properties << /P0 << /MCID 7 /Lang (en-US) >> /Bad << /Lang (1x) >> /S0 << /ActualText (x) /Alt 9 0 R /E (e) >> >> >>";
    const std::string content =
        "/Artifact BMC 0 0 1 1 re f EMC "
        "/P << /MCID 3 >> BDC (tagged) Tj /Artifact BMC EMC EMC "
        "/Artifact BMC /P << /MCID 4 >> BDC EMC EMC "
        "/P << /MCID 5 >> BDC (no language) Tj EMC "
        "/P /P0 BDC (own language) Tj EMC /P << /Lang (1x) >> BDC EMC "
        "/Span /S0 BDC EMC "
        "/Span << /ActualText (x) /Lang (de) >> BDC EMC "
        "/P << /MCID 3.0 >> BDC (real mcid) Tj EMC "
        "/X /Bad DP BDC EMC EMC EMC (untagged) Tj";
    const auto walked = walk_page(resources, content, {{9, "(alt)", std::nullopt}}, limits::SafetyLimits::defaults(),
                                  {{PdfObjectId{3, 0}, 3}});
    const auto& summary = walked->ok();
    const std::optional<PdfObjectId> page{PdfObjectId{4, 0}};
    EXPECT_EQ(descriptions(summary.artifacts_inside_tagged_content),
              (std::vector<std::string>{"page 1 contains /Artifact marked content inside tagged content"}));
    EXPECT_EQ(descriptions(summary.tagged_content_inside_artifacts),
              (std::vector<std::string>{"page 1 contains tagged content inside /Artifact marked content"}));
    EXPECT_EQ(summary.tagged_content_inside_artifacts.front().object_id, page);
    // MCID 3 has its language from the structure tree; MCID 5, the real 3.0 and the last text not.
    EXPECT_EQ(summary.text_language_failures.size(), 3u);
    EXPECT_EQ(descriptions(summary.untagged_content),
              (std::vector<std::string>{"page 1 contains text that is neither /Artifact nor tagged real content",
                                        "page 1 contains text that is neither /Artifact nor tagged real content"}));
    EXPECT_EQ(summary.span_actual_text_language_failures.size(), 1u);
    EXPECT_EQ(summary.span_alt_text_language_failures.size(), 1u);
    EXPECT_EQ(descriptions(summary.span_expansion_text_language_failures),
              (std::vector<std::string>{"page 1 Span marked content /E has no local, inherited, or catalog /Lang"}));
    // The named list and the one written in place, each where it is opened.
    EXPECT_EQ(descriptions(summary.language_failures),
              (std::vector<std::string>{"page 1 marked-content property list /Lang is not an RFC 1766 language identifier",
                                        "page 1 marked-content property list /Lang is not an RFC 1766 language identifier"}));
}

// A property list written in place again is the same list; one spelled otherwise is read for
// itself, within a batch of decoded operations or at the start of the next, where the decoder's
// storage is reused. The real MCID 3.0 tags nothing, so each text shown in it is untagged.
TEST(ContentMarkedContentTest, PropertyListsWrittenAgainAreReadForWhatTheySay)
{
    const std::size_t batch_units = pdf::ContentDecoder::batch_operations / 2;  // two operations a unit
    const std::string tagged = "/P <</MCID 3>> BDC EMC ";
    const std::string untagged = "/P <</MCID 3.0>> BDC (x) Tj EMC ";
    const struct {
        std::string content;
        std::size_t untagged;
    } cases[] = {
        {repeated(tagged, batch_units) + repeated(untagged, 2), 2},
        {repeated(tagged, batch_units - 1) + repeated(untagged, 2), 2},
        {repeated(untagged, 2) + repeated("/P <</MCID 3>> BDC (x) Tj EMC ", 3) + untagged, 3},
    };
    for (const auto& c : cases) {
        const auto walked = walk_page("<< >>", c.content, {}, limits::SafetyLimits::defaults(), {{PdfObjectId{3, 0}, 3}});
        EXPECT_EQ(walked->ok().untagged_content.size(), c.untagged) << c.content.substr(c.content.size() - 80);
    }
}

// An MCID opened again, named or written in place, takes the structure tree's answer for that
// MCID however MCIDs alternate; a form that opens an MCID between the page's own is marked as
// holding one, and a form that opens none is not, whatever it is painted in.
TEST(ContentMarkedContentTest, McidsOpenedAgainKeepTheirOwnLanguage)
{
    const std::string resources =
        "<< /Properties << /M3 << /MCID 3 >> /M5 << /MCID 5 >> >> /XObject << /F 5 0 R /G 6 0 R >> >>";
    const std::string content =
        "/P /M3 BDC (a) Tj EMC /P << /MCID 5 >> BDC (b) Tj EMC /P << /MCID 3 >> BDC (c) Tj EMC "
        "/P /M5 BDC (d) Tj /F Do EMC /P /M3 BDC (e) Tj /G Do EMC /P << /MCID 5 >> BDC (f) Tj EMC";
    const std::vector<TestObject> forms = {
        {5, "/Subtype /Form", "/P << /MCID 3 >> BDC (g) Tj EMC /P << /MCID 5 >> BDC (h) Tj EMC"},
        {6, "/Subtype /Form", "(i) Tj"},
    };
    const auto walked =
        walk_page(resources, content, forms, limits::SafetyLimits::defaults(), {{PdfObjectId{3, 0}, 3}});
    const auto& summary = walked->ok();
    // b, d, f and h are in MCID 5, which has no language; the others in MCID 3, which has.
    EXPECT_EQ(summary.text_language_failures.size(), 4u);
    EXPECT_TRUE(summary.form_xobjects.at(PdfObjectId{5, 0}).contains_mcid);
    EXPECT_FALSE(summary.form_xobjects.at(PdfObjectId{6, 0}).contains_mcid);
}

// Marked content left open nests like q without Q: as deep as max_reference_depth allows, each
// path painted in it one finding, and one sequence more fails with ReferenceDepth.
TEST(ContentMarkedContentTest, DeepUnbalancedMarkedContentStopsAtTheDepthLimit)
{
    const auto walked = walk_page("<< >>", repeated("/A BMC 0 0 m f ", 256));
    EXPECT_EQ(walked->ok().untagged_content.size(), 256u);
    const auto deeper = walk_page("<< >>", repeated("/A BMC 0 0 m f ", 200000));
    ASSERT_FALSE(deeper->summary.has_value());
    EXPECT_EQ(deeper->summary.error(), PdfError(error::ReferenceDepth{256}));
}

// A form painted twice runs twice; a form that paints itself runs once per entry; the limit on
// form executions counts every run, and a paint replayed in place of a run is none.
TEST(ContentWalkTest, FormsRunPerPaintAndSelfInvocationStops)
{
    const std::vector<TestObject> form = {
        {5, "/Subtype /Form /Resources << /XObject << /Self 5 0 R >> >>", "/P << /MCID 1 >> BDC EMC /Self Do"},
    };
    const auto walked = walk_page("<< /XObject << /F 5 0 R >> >>", "/F Do /F Do", form);
    const auto& summary = walked->ok();
    const FormXObjectUse& use = summary.form_xobjects.at(PdfObjectId{5, 0});
    EXPECT_EQ(use.references, 4u);  // two paints, two inner reaches of itself
    EXPECT_TRUE(use.contains_mcid);
    EXPECT_EQ(summary.xobjects.at(ResourceKey::indirect({5, 0})).occurrences, 4u);

    EXPECT_TRUE(walk_page("<< /XObject << /F 5 0 R >> >>", "/F Do /F Do /F Do", form, limits_with(256, 1))->summary);
    const auto over = walk_page("<< /XObject << /F 5 0 R >> >>", "/F Do /F Do /F Do", form, limits_with(256, 0));
    ASSERT_FALSE(over->summary.has_value());
    EXPECT_EQ(over->summary.error(), PdfError(error::FormInvocationLimit{0}));
}

// Page contents: 4 is page 3's only content and also a form that page 7 paints; 6 is listed
// twice by page 5 and once by page 7; 8 is page 7's own. Bytes of a page listing go after its
// last listing ran, so 4 is decoded again when page 7 paints it, yet every stream counts once
// against the total, which the limit shows exactly: running a stream again or replaying it is
// the work meter's to charge.
TEST(ContentWalkTest, PageContentsAreLetGoAfterTheirLastListingAndCountedOnce)
{
    const std::string form_content = "0 0 1 1 re f";  // 12 bytes
    const std::string shared_content = "q Q";         // 3 bytes
    const std::string painting_content = "/Fm Do";    // 6 bytes
    const std::vector<TestObject> objects = {
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>", std::nullopt},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", std::nullopt},
        {4, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", form_content},
        {5, "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 6 0 R] >>", std::nullopt},
        {6, "", shared_content},
        {7, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 4 0 R >> >> /Contents [6 0 R 8 0 R] >>",
         std::nullopt},
        {8, "", painting_content},
    };
    const std::size_t distinct_bytes = form_content.size() + shared_content.size() + painting_content.size();

    auto limits = limits::SafetyLimits::defaults();
    limits.max_total_decoded_content_size = distinct_bytes;
    const auto walked = walk(objects, limits);
    const auto& summary = walked->ok();
    EXPECT_EQ(summary.decoded_content_bytes, distinct_bytes);
    EXPECT_EQ(summary.form_xobjects.at(PdfObjectId{4, 0}).references, 1u);
    // The form painted after its page listing is kept from then on; the listings are gone.
    EXPECT_NE(walked->cache.kept({4, 0}), nullptr);
    EXPECT_EQ(walked->cache.kept({6, 0}), nullptr);
    EXPECT_EQ(walked->cache.kept({8, 0}), nullptr);
    for (const std::uint32_t number : {4u, 6u, 8u}) {
        EXPECT_TRUE(walked->cache.counted({number, 0})) << number;
    }

    limits.max_total_decoded_content_size = distinct_bytes - 1;
    const auto over = walk(objects, limits);
    ASSERT_FALSE(over->summary.has_value());
    EXPECT_EQ(over->summary.error(), PdfError(error::TotalContentDecodeLimit{distinct_bytes - 1}));
}

TEST(ContentWalkTest, AnnotationAppearancesAndTheirStates)
{
    const std::vector<TestObject> objects = {
        test_support::single_page_tree(),
        {3, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R (junk)] >>", std::nullopt},
        {5, "", "(text without tags) Tj"},  // no /Subtype: still a form
        {6, "<< /Subtype /Widget /AP << /N << /On 5 0 R /Off << /Deeper 5 0 R >> >> /D 5 0 R >> >>", std::nullopt},
        {7, "<< /Subtype /Link /A << /S /URI >> >>", std::nullopt},
    };
    const auto walked = walk(objects);
    const auto& summary = walked->ok();
    EXPECT_TRUE(summary.has_annotations);
    EXPECT_TRUE(summary.has_widget_annotations);
    EXPECT_TRUE(summary.has_page_or_annotation_actions);
    EXPECT_EQ(summary.form_xobjects.at(PdfObjectId{5, 0}).references, 2u);
    const XObjectUse& use = summary.xobjects.at(ResourceKey::indirect({5, 0}));
    EXPECT_TRUE(use.appearance);
    EXPECT_FALSE(use.has_declared_xobject_role());
    EXPECT_TRUE(summary.untagged_content.empty());
    EXPECT_TRUE(summary.text_language_failures.empty());
}

TEST(ContentWalkTest, TilingPatternSeesPageFontsButNotPageColourSpaces)
{
    const std::vector<TestObject> objects = {
        {5, "/PatternType 1 /PaintType 1", "/F1 1 Tf (p) Tj /CS9 cs"},
        {6, "<< /PatternType 2 /Shading << /ColorSpace /DeviceRGB >> >>", std::nullopt},
    };
    const auto walked = walk_page(
        "<< /Font << /F1 << >> >> /ColorSpace << /CS9 [/CalGray << >>] >> /Pattern << /P 5 0 R /S 6 0 R >> >>",
        "/Pattern cs /P scn 0 0 1 1 re f /S scn f", objects);
    const auto& summary = walked->ok();
    ASSERT_EQ(summary.fonts.size(), 1u);
    std::vector<std::string> contexts;
    for (const auto& entry : summary.selected_color_spaces) {
        contexts.push_back(*entry.record.context);
    }
    EXPECT_EQ(contexts, (std::vector<std::string>{"page 1/cs", "page 1/Pattern /P/cs", "page 1/Pattern /S/Shading"}));
    // The pattern's /CS9 is not the page's CalGray: it stays the bare name.
    EXPECT_TRUE(summary.selected_color_spaces.entries()[1].record.value.is_name("CS9"));
}

TEST(ContentWalkTest, ImagesWithSoftMaskAndColourKeyMask)
{
    const std::vector<TestObject> objects = {
        {5, "/Subtype /Image /ColorSpace /DeviceRGB /SMask 6 0 R /Mask [0 1 0 1 0 1]", "img"},
        {6, "/Subtype /Image /ColorSpace /DeviceGray", "mask"},
    };
    const auto walked = walk_page("<< /XObject << /Im 5 0 R >> >>", "/Im Do /Im Do", objects);
    const auto& summary = walked->ok();
    EXPECT_EQ(summary.pages_with_transparency, (std::set<std::uint32_t>{1}));
    EXPECT_EQ(summary.xobjects.at(ResourceKey::indirect({5, 0})).occurrences, 2u);
    EXPECT_TRUE(summary.xobjects.at(ResourceKey::indirect({6, 0})).soft_mask);
    EXPECT_EQ(summary.xobjects.at(ResourceKey::indirect({6, 0})).occurrences, 1u);  // masks followed once per page
    // The colour-key mask, written in place, is the first place the walk met.
    EXPECT_TRUE(summary.xobjects.at(ResourceKey::direct(0)).explicit_mask);
    EXPECT_EQ(descriptions(summary.untagged_content),
              (std::vector<std::string>{"page 1/XObject /Im contains image XObject that is neither /Artifact nor "
                                        "tagged real content",
                                        "page 1/XObject /Im contains image XObject that is neither /Artifact nor "
                                        "tagged real content"}));
    EXPECT_EQ(summary.untagged_content.front().object_id, (PdfObjectId{5, 0}));
}

// Alternates are followed once per image and page, like masks: painting an image again, itself
// or through a form, adds occurrences but follows none of them again; another page follows them
// anew, and so does the first paint of an image first met as an alternate.
TEST(ContentWalkTest, AlternatesAreFollowedOncePerImageAndPage)
{
    const std::vector<TestObject> images = {
        {5, "/Subtype /Image /ColorSpace /DeviceRGB /Alternates [<< /Image 6 0 R >> << /Image 7 0 R >>]", "img"},
        {6, "/Subtype /Image /ColorSpace /DeviceGray /Alternates [<< /Image 7 0 R >>]", "alt"},
        {7, "/Subtype /Image /ColorSpace /DeviceCMYK", "alt"},
        {8, "/Subtype /Form /Resources << /XObject << /Im 5 0 R >> >>", "/Im Do"},
    };
    struct Case {
        std::string name;
        std::vector<std::string> contents;  // one page each
        std::uint64_t followed;
        std::vector<std::string> alternate_contexts;  // of the alternates' colour spaces
    };
    const Case cases[] = {
        {"painted a hundred times", {repeated("/Im Do ", 100)}, 2,
         {"page 1/XObject /Im/Alternate 0", "page 1/XObject /Im/Alternate 1"}},
        {"painted through a form painted again", {"/Fm Do /Fm Do /Fm Do"}, 2,
         {"page 1/XObject /Fm/XObject /Im/Alternate 0", "page 1/XObject /Fm/XObject /Im/Alternate 1"}},
        {"on two pages", {"/Im Do /Im Do", "/Fm Do /Im Do"}, 4,
         {"page 1/XObject /Im/Alternate 0", "page 1/XObject /Im/Alternate 1",
          "page 2/XObject /Fm/XObject /Im/Alternate 0", "page 2/XObject /Fm/XObject /Im/Alternate 1"}},
        {"an alternate painted after", {"/Im Do /Alt Do /Alt Do"}, 3,
         {"page 1/XObject /Im/Alternate 0", "page 1/XObject /Im/Alternate 1", "page 1/XObject /Alt/Alternate 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestObject> objects = images;
        std::string kids;
        for (std::uint32_t page = 0; page < c.contents.size(); ++page) {
            const std::uint32_t number = 20 + 2 * page;
            objects.push_back({number,
                               fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R /Resources << /XObject "
                                           "<< /Im 5 0 R /Alt 6 0 R /Fm 8 0 R >> >> >>",
                                           number + 1),
                               std::nullopt});
            objects.push_back({number + 1, "", c.contents[page]});
            kids += fmt::format(" {} 0 R", number);
        }
        objects.push_back(
            {2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, c.contents.size()), std::nullopt});
        const auto walked = walk(objects);
        const auto& summary = walked->ok();
        EXPECT_EQ(walked->counts.image_alternates_followed, c.followed);
        std::vector<std::string> contexts;
        for (const auto& entry : summary.selected_color_spaces) {
            const std::string context = *entry.record.context;
            if (context.find("/Alternate ") != std::string::npos) {
                contexts.push_back(context);
            }
        }
        EXPECT_EQ(contexts, c.alternate_contexts);
        EXPECT_TRUE(summary.xobjects.at(ResourceKey::indirect({7, 0})).alternate);
    }
}

// Chains that would fan out exponentially within the depth bound end quickly: a pattern painted
// again under the same state replays its first run.
TEST(ContentWalkTest, FanOutIsBounded)
{
    constexpr std::uint32_t levels = 40;
    std::vector<TestObject> patterns;
    std::vector<TestObject> images;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::string next = std::to_string(10 + level + 1);
        patterns.push_back({10 + level, "/PatternType 1 /Resources << /Pattern << /N " + next + " 0 R >> >>",
                            "/Pattern cs /N scn f /N scn f"});
        images.push_back({10 + level, "/Subtype /Image /Mask " + next + " 0 R /SMask " + next + " 0 R", "x"});
    }
    patterns.push_back({10 + levels, "/PatternType 1", "f"});
    images.push_back({10 + levels, "/Subtype /Image", "x"});

    const auto start = std::chrono::steady_clock::now();
    const auto pattern_walk = walk_page("<< /Pattern << /P 10 0 R >> >>", "/Pattern cs /P scn f", patterns);
    ASSERT_TRUE(pattern_walk->summary.has_value());
    EXPECT_LE(pattern_walk->counts.executed_content_operators, 10 * levels);
    const auto image_walk = walk_page("<< /XObject << /I 10 0 R >> >>", "/I Do", images);
    EXPECT_TRUE(image_walk->summary.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // An image that masks itself is a cycle, whatever the limits.
    const auto self = walk_page("<< /XObject << /I 5 0 R >> >>", "/I Do",
                                {{5, "/Subtype /Image /SMask 5 0 R", "x"}}, limits::SafetyLimits::unlimited());
    ASSERT_FALSE(self->summary.has_value());
    EXPECT_TRUE(std::holds_alternative<error::ReferenceDepth>(self->summary.error().value()));
}

TEST(ContentWalkTest, PageTransparencyGroupMarksThePage)
{
    const auto walked = walk({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", std::nullopt},
                              {3, "<< /Type /Page /Parent 2 0 R /Group << /S /Transparency /CS /DeviceRGB >> >>",
                               std::nullopt}});
    const auto& summary = walked->ok();
    EXPECT_EQ(summary.pages_with_transparency, (std::set<std::uint32_t>{1}));
    EXPECT_EQ(*summary.selected_color_spaces.front().context, "page 1/Group");
    EXPECT_EQ(summary.decoded_content_bytes, 0u);
}

}  // namespace
}  // namespace tessik::content_support
