/*
 * Puts a single stream object into a small PDF, states by hand the roles in which content reached
 * it, and compares the findings of inspect with lists keyed by name. The role matters as much as
 * the dictionary: the same entries can be judged as an image, a mask or a form, or in two roles at
 * once. JPEG 2000 data is followed from the filter chain to the failed checks. Data that is over
 * the decode cap or cannot be decoded makes inspect return an error in place of a summary.
 */
#include <tessik/content/xobject.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"
#include "test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessik::xobject {
namespace {

using content_support::ContentExecutionSummary;
using content_support::ResourceKey;
using content_support::XObjectUse;
using content_support::XObjectUseKind;
using Kinds = std::initializer_list<XObjectUseKind>;
using Lists = std::map<std::string, std::vector<std::string>>;

constexpr auto painted = XObjectUseKind::Painted;
constexpr auto appearance = XObjectUseKind::Appearance;
constexpr auto explicit_mask = XObjectUseKind::ExplicitMask;
constexpr auto soft_mask = XObjectUseKind::SoftMask;
constexpr auto alternate = XObjectUseKind::Alternate;

std::string stream_object(std::string_view entries, std::string_view data)
{
    // /Length counts the data alone, not the line break before endstream. The data is appended by
    // its size, so zero bytes in JPEG 2000 input survive.
    return fmt::format("<< /Type /XObject {} /Length {} >>\nstream\n", entries, data.size()) + std::string(data) +
           "\nendstream";
}

// The non-empty lists of a summary by field name, with their descriptions.
Lists lists_of(const XObjectSummary& summary)
{
    Lists lists;
    const auto add = [&](const char* name, const std::vector<RuleFailure>& list) {
        for (const RuleFailure& failure : list) {
            // A name enters the map with its first failure, so a summary without findings equals
            // an empty Lists, and comparing whole maps also catches a finding in a list the test
            // did not expect.
            lists[name].push_back(failure.description);
        }
    };
    add("image_alternates", summary.image_alternates);
    add("image_opi", summary.image_opi);
    add("image_interpolate", summary.image_interpolate);
    add("image_bits_per_component", summary.image_bits_per_component);
    add("image_bits_per_component_pdfa2", summary.image_bits_per_component_pdfa2);
    for (std::size_t check = 0; check < jpeg2000_check_count; ++check) {
        add(check == 0 ? "jpeg2000_0" : check == 1 ? "jpeg2000_1" : check == 2 ? "jpeg2000_2" : check == 3 ? "jpeg2000_3" : "jpeg2000_4",
            summary.jpeg2000_failures[check]);
    }
    add("mask_bits_per_component", summary.mask_bits_per_component);
    add("form_opi", summary.form_opi);
    add("form_postscript", summary.form_postscript);
    add("form_reference", summary.form_reference);
    add("postscript_xobject", summary.postscript_xobject);
    return lists;
}

// Inspects one XObject (object 1, holding `entries` and `data`) reached in the given roles.
PdfResult<XObjectSummary> inspect_one(std::string_view entries, std::string_view data, Kinds kinds,
                                      limits::SafetyLimits limits = limits::SafetyLimits::defaults(),
                                      model::InspectionNeed need = model::InspectionNeed::Required)
{
    auto document = pdf::load_document(
        std::make_shared<const std::string>(test::file_of_objects({{1, stream_object(entries, data)}})), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value());
    // Filled by hand in place of running page content, so a test can pick any role, even one that
    // does not suit the dictionary.
    ContentExecutionSummary content;
    const ResourceKey key = ResourceKey::indirect({1, 0});
    XObjectUse use{.key = key, .object = *document->find({1, 0})};
    for (const XObjectUseKind kind : kinds) {
        // Roles add up on one use: recorded as both explicit mask and painted, the same XObject is
        // judged both ways.
        use.record(kind);
    }
    content.xobjects.emplace(key, use);
    // The decode cap reaches inspect through this ledger, not as a parameter of its own.
    work_ledger::WorkLedger work(limits);
    return inspect(*document, content, work, need);
}

Lists lists_of_one(std::string_view entries, Kinds kinds, std::string_view data = "x")
{
    const auto summary = inspect_one(entries, data, kinds);
    // An ASSERT macro returns without a value, so it cannot stand in a function with a result. The
    // EXPECT records the failure, so the empty lists returned then do not pass for a result
    // without findings.
    EXPECT_TRUE(summary.has_value());
    return summary ? lists_of(*summary) : Lists{};
}

TEST(XObjectTest, ImageAndMaskBitsPerComponent)
{
    // A depth of 16 is reported in one image list, 12 and -1 in both. The real 16.0 is not taken
    // for the integer 16, and 2 bits pass on a painted image with /ImageMask true. In the explicit
    // mask role 1 passes and 8 does not.
    const struct {
        const char* entries;
        // An initializer_list does not own its elements; here they live as long as `cases`, so a
        // row's list must not be kept beyond it.
        Kinds kinds;
        Lists expected;
    } cases[] = {
        {"/Subtype /Image /BitsPerComponent 16", {painted},
         {{"image_bits_per_component", {"image dictionary has /BitsPerComponent 16"}}}},
        {"/Subtype /Image /BitsPerComponent 12", {soft_mask},
         {{"image_bits_per_component", {"image dictionary has /BitsPerComponent 12"}},
          {"image_bits_per_component_pdfa2", {"image dictionary has /BitsPerComponent 12"}}}},
        {"/Subtype /Image /BitsPerComponent 8", {painted}, {}},
        {"/Subtype /Image /BitsPerComponent -1", {alternate},
         {{"image_bits_per_component", {"image dictionary has /BitsPerComponent -1"}},
          {"image_bits_per_component_pdfa2", {"image dictionary has /BitsPerComponent -1"}}}},
        {"/Subtype /Image /ImageMask true /BitsPerComponent 2", {painted}, {}},
        {"/Subtype /Image /BitsPerComponent 8", {explicit_mask},
         {{"mask_bits_per_component", {"image mask dictionary has /BitsPerComponent 8"}}}},
        {"/Subtype /Image /BitsPerComponent 1", {explicit_mask}, {}},
        {"/Subtype /Image /BitsPerComponent 16", {explicit_mask, painted},
         {{"mask_bits_per_component", {"image mask dictionary has /BitsPerComponent 16"}},
          {"image_bits_per_component", {"image dictionary has /BitsPerComponent 16"}}}},
        {"/Subtype /Image /BitsPerComponent 16.0", {painted}, {}},
        // Reached only as an appearance, an image is examined as a form, not as an image.
        {"/Subtype /Image /BitsPerComponent 16 /OPI << >>", {appearance},
         {{"form_opi", {"Form dictionary contains /OPI"}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists_of_one(c.entries, c.kinds), c.expected) << c.entries;
    }
}

TEST(XObjectTest, ImageEntries)
{
    // The number 0 is reported too: it is not the boolean false.
    const Lists interpolate = {{"image_interpolate", {"image dictionary /Interpolate is not false"}}};
    // For /OPI and /Alternates presence is what counts: an empty array is reported, and so is a
    // dictionary whose reference points to object 2, which the file lacks. A null value is the
    // same as no entry in PDF.
    const struct {
        const char* entries;
        Lists expected;
    } cases[] = {
        {"/Subtype /Image /Interpolate false", {}},
        {"/Subtype /Image /Interpolate true", interpolate},
        {"/Subtype /Image /Interpolate 0", interpolate},
        {"/Subtype /Image /Interpolate null", {}},
        {"/Subtype /Image /OPI << /1.3 2 0 R >>", {{"image_opi", {"image dictionary contains /OPI"}}}},
        {"/Subtype /Image /Alternates []", {{"image_alternates", {"image dictionary contains /Alternates"}}}},
        {"/Subtype /Image /Alternates null /OPI null", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists_of_one(c.entries, {painted}), c.expected) << c.entries;
    }
}

TEST(XObjectTest, FormAndPostScriptXObjects)
{
    const Lists postscript = {{"form_postscript", {"Form dictionary contains /PS or /Subtype2 /PS"}}};
    // The role decides before the subtype does: /Subtype /PS is reported when painted, but as an
    // appearance the object is examined as a form, where /PS or /Subtype2 /PS is what counts.
    const struct {
        const char* entries;
        Kinds kinds;
        Lists expected;
    } cases[] = {
        {"/Subtype /Form /Subtype2 /PS", {painted}, postscript},
        {"/Subtype /Form /PS null", {painted}, {}},
        {"/Subtype /Form /PS 9 0 R", {painted}, {}},  // leads nowhere: no PostScript
        {"/Subtype /Form /PS << >>", {appearance}, postscript},
        {"/Subtype /Form /OPI << >> /Ref << >>", {painted},
         {{"form_opi", {"Form dictionary contains /OPI"}}, {"form_reference", {"Form dictionary contains /Ref"}}}},
        {"/Subtype /PS", {painted}, {{"postscript_xobject", {"XObject has /Subtype /PS"}}}},
        {"/Subtype /PS /PS << >>", {appearance}, postscript},
        {"/Subtype /Form /BitsPerComponent 16", {painted}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists_of_one(c.entries, c.kinds), c.expected) << c.entries;
    }
}

TEST(XObjectTest, FindingsNameIndirectXObjectsOnlyAndNotApplicableReadsNothing)
{
    auto document = pdf::load_document(
        std::make_shared<const std::string>(
            test::file_of_objects({{1, stream_object("/Subtype /Image /OPI << >>", "x")}})),
        pdf::LoadOptions{});
    ASSERT_TRUE(document.has_value());
    ContentExecutionSummary content;
    // One object goes in under two keys, so both findings come from the same dictionary and only
    // the key can account for the difference in object_id.
    for (const ResourceKey& key : {ResourceKey::indirect({1, 0}), ResourceKey::direct(0)}) {
        XObjectUse use{.key = key, .object = *document->find({1, 0})};
        use.record(painted);
        content.xobjects.emplace(key, use);
    }
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto summary = inspect(*document, content, work, model::InspectionNeed::Unknown);
    ASSERT_TRUE(summary.has_value());
    ASSERT_EQ(summary->image_opi.size(), 2u);
    EXPECT_EQ(summary->image_opi[0].object_id, (PdfObjectId{1, 0}));
    EXPECT_EQ(summary->image_opi[1].object_id, std::nullopt);

    // The same content just gave two findings under Unknown, so the empty result comes from the
    // need alone.
    const auto skipped = inspect(*document, content, work, model::InspectionNeed::NotApplicable);
    ASSERT_TRUE(skipped.has_value());
    EXPECT_TRUE(lists_of(*skipped).empty());
}

// With no colr box present, the channel count is the one check that fails. A hex escape runs on
// through any hex digits after it, so a box type such as colr would need its literal split after
// the length.
std::string two_channel_jp2()
{
    // ihdr with NC 2 and BPC 7 inside jp2h.
    const std::string ihdr("\x00\x00\x00\x16ihdr\x00\x00\x00\x08\x00\x00\x00\x08\x00\x02\x07\x07\x00\x00", 22);
    // The lengths are 8 + 14 = 22 (0x16) for ihdr and 8 + 22 = 30 (0x1E) for jp2h. The explicit
    // count keeps the leading zero bytes, at which the literal would otherwise end.
    return std::string("\x00\x00\x00\x1Ejp2h", 8) + ihdr;
}

TEST(XObjectTest, Jpeg2000DataBehindItsFilters)
{
    const std::string jp2 = two_channel_jp2();
    const Lists two_channels = {{"jpeg2000_0", {"has 2 colour channels"}}};
    const std::string flate = test::flate_compress(jp2);
    // The last row inflates to the same bytes but names no JPXDecode, so they are not judged as
    // JPEG 2000.
    const struct {
        const char* entries;
        std::string data;
        Lists expected;
    } cases[] = {
        {"/Filter /JPXDecode", jp2, two_channels},
        {"/Filter [/JPXDecode]", jp2, two_channels},
        {"/Filter [/FlateDecode /JPXDecode]", flate, two_channels},
        // Filters after JPXDecode apply to the decoded image: the JPEG 2000 data stops there.
        {"/Filter [/FlateDecode /JPXDecode /DCTDecode]", flate, two_channels},
        {"/Filter [/JPXDecode /FlateDecode]", jp2, two_channels},
        {"/Filter [/FlateDecode /JPXDecode] /DecodeParms [null null]", flate, two_channels},
        {"/Filter /FlateDecode", flate, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lists_of_one(fmt::format("/Subtype /Image {}", c.entries), {painted}, c.data), c.expected) << c.entries;
    }
    // Only an ordinary image's data is read.
    EXPECT_EQ(lists_of_one("/Subtype /Image /Filter /JPXDecode", {explicit_mask}, jp2), Lists{});
}

TEST(XObjectTest, Jpeg2000DataOverTheDecodeCapEndsTheInspection)
{
    auto limits = limits::SafetyLimits::defaults();
    // The JP2 data is 30 bytes, over 16 both as stored and once inflated. The first case shows
    // that the cap holds even when no filter has to be undone.
    limits.max_decoded_stream_size = 16;
    const std::string jp2 = two_channel_jp2();
    for (const auto& [entries, data] : {std::pair<std::string, std::string>{"/Filter /JPXDecode", jp2},
                                        {"/Filter [/FlateDecode /JPXDecode]", test::flate_compress(jp2)}}) {
        const auto summary = inspect_one("/Subtype /Image " + entries, data, {painted}, limits);
        ASSERT_FALSE(summary.has_value()) << entries;
        // The error carries the cap, not the size of the data, so both cases give an equal one.
        EXPECT_EQ(summary.error(), PdfError(error::ContentDecodeLimit{16})) << entries;
    }
}

TEST(XObjectTest, Jpeg2000DataTheFiltersBeforeItCannotDecodeEndsTheInspection)
{
    // The text is no zlib stream, so decoding fails in the filter before JPXDecode and surfaces as
    // a parse error, not as a finding.
    const auto summary = inspect_one("/Subtype /Image /Filter [/FlateDecode /JPXDecode]", "not compressed", {painted});
    ASSERT_FALSE(summary.has_value());
    EXPECT_TRUE(summary.error().is<error::Parse>());
    // Not read at all when the image is only a mask.
    EXPECT_TRUE(inspect_one("/Subtype /Image /Filter [/FlateDecode /JPXDecode]", "not compressed", {explicit_mask}));
}

TEST(XObjectTest, RealJpeg2000ImagePasses)
{
    // The dictionary has no /BitsPerComponent, which is not a finding by itself, so the empty
    // result covers the entries and the data together.
    EXPECT_EQ(lists_of_one("/Subtype /Image /Filter /JPXDecode", {painted}, test::read_fixture("jpeg2000/rgb8.jp2")),
              Lists{});
}

}  // namespace
}  // namespace tessik::xobject
