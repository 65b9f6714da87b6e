/*
 * Checks how a validation profile is turned into the work a document inspection must do. A profile
 * first maps to a bit set of document features and to a plan whose needs are mostly Unknown. Facts
 * found in the content then settle those needs one by one, and a settled need stays as it is. The
 * tests follow that order: the bit table, the mask query, the fresh plan, the single-need rule and
 * the refinement of a whole plan.
 */
#include <tessik/engine/model_plan.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace tessik::model {
namespace {

using document_features::FeatureDemand;
using report::ValidationProfile;

TEST(FeatureDemandTest, ProfileTable)
{
    struct Case {
        ValidationProfile profile;
        std::uint16_t bits;
    };
    // Each "a" profile has the bits of its "b" profile plus 0x000B, e.g. 0x2E64 | 0x000B = 0x2E6F,
    // and each "u" profile equals its "b" one. A change to one row usually has to be carried to
    // its relatives.
    const Case cases[] = {
        {ValidationProfile::PdfA1b, 0x0080}, {ValidationProfile::PdfA1a, 0x008B}, {ValidationProfile::PdfA2b, 0x2E64},
        {ValidationProfile::PdfA2a, 0x2E6F}, {ValidationProfile::PdfA2u, 0x2E64}, {ValidationProfile::PdfA3b, 0x3664},
        {ValidationProfile::PdfA3a, 0x366F}, {ValidationProfile::PdfA3u, 0x3664}, {ValidationProfile::PdfUa1, 0x0333},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeatureDemand::for_profile(c.profile).bits, c.bits) << report::as_str(c.profile);
    }
}

TEST(FeatureDemandTest, ContainsMeansAnyTestedBit)
{
    const FeatureDemand pdfa1b = FeatureDemand::for_profile(ValidationProfile::PdfA1b);
    EXPECT_FALSE(pdfa1b.contains(0x0007));  // the structure tree is never read for 1b
    EXPECT_TRUE(pdfa1b.contains(0x0180));   // the name tree is walked through bit 0x0080
    EXPECT_TRUE(pdfa1b.contains(0x0080));
    EXPECT_FALSE(pdfa1b.contains(0x0100));

    const FeatureDemand pdfua1 = FeatureDemand::for_profile(ValidationProfile::PdfUa1);
    EXPECT_TRUE(pdfua1.contains(0x0180));  // through bit 0x0100 alone
    EXPECT_TRUE(pdfua1.contains(0x0007));
    // PDF/UA-1 has 0x0333, so the mask 0x0007 above matches through 0x0003 while 0x0004 alone
    // matches nothing.
    EXPECT_FALSE(pdfua1.contains(0x0004));
    EXPECT_FALSE(FeatureDemand{}.contains(0xFFFF));
}

TEST(InspectionPlanTest, ForProfileLeavesEveryRefinableNeedUnknown)
{
    for (const auto profile : report::all_validation_profiles) {
        const InspectionPlan plan = InspectionPlan::for_profile(profile);
        EXPECT_EQ(plan.document_features, FeatureDemand::for_profile(profile));
        EXPECT_EQ(plan.font_details, InspectionNeed::Unknown);
        EXPECT_EQ(plan.xobjects, InspectionNeed::Unknown);
        EXPECT_EQ(plan.annotations, InspectionNeed::Unknown);
        EXPECT_EQ(plan.forms, InspectionNeed::Unknown);
        EXPECT_EQ(plan.actions, InspectionNeed::Unknown);
        // This need follows from the profile alone, so parts 2 and 3 start out Required before
        // anything is known about the content.
        const auto unicode = report::is_pdfa_2_or_3(profile) ? InspectionNeed::Required : InspectionNeed::Unknown;
        EXPECT_EQ(plan.unicode_names, unicode) << report::as_str(profile);
    }
}

TEST(InspectionPlanTest, AfterFactDecidesOnlyUnknownNeeds)
{
    struct Case {
        InspectionNeed need;
        std::optional<bool> present;
        InspectionNeed expected;
    };
    // An empty optional means the fact is not known yet and leaves the need as it was. A known
    // fact moves only Unknown, so a later false cannot cancel a Required need.
    const Case cases[] = {
        {InspectionNeed::Unknown, std::nullopt, InspectionNeed::Unknown},
        {InspectionNeed::Unknown, true, InspectionNeed::Required},
        {InspectionNeed::Unknown, false, InspectionNeed::NotApplicable},
        {InspectionNeed::Required, false, InspectionNeed::Required},
        {InspectionNeed::Required, std::nullopt, InspectionNeed::Required},
        {InspectionNeed::NotApplicable, true, InspectionNeed::NotApplicable},
        {InspectionNeed::NotApplicable, std::nullopt, InspectionNeed::NotApplicable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InspectionPlan::after_fact(c.need, c.present), c.expected);
    }
}

TEST(InspectionPlanTest, AfterContentDiscoveryRefinesEachNeedFromItsOwnFact)
{
    const InspectionPlan start = InspectionPlan::for_profile(ValidationProfile::PdfA2b);
    // The arguments go to fonts, XObjects, annotations, forms and actions in that order.
    // Neighbouring values differ, so swapping two adjacent ones would fail the checks below.
    const InspectionPlan refined = start.after_content_discovery(true, false, std::nullopt, true, false);
    EXPECT_EQ(refined.font_details, InspectionNeed::Required);
    EXPECT_EQ(refined.xobjects, InspectionNeed::NotApplicable);
    EXPECT_EQ(refined.annotations, InspectionNeed::Unknown);
    EXPECT_EQ(refined.forms, InspectionNeed::Required);
    EXPECT_EQ(refined.actions, InspectionNeed::NotApplicable);
    EXPECT_EQ(refined.unicode_names, start.unicode_names);
    EXPECT_EQ(refined.document_features, start.document_features);

    // A second refinement changes nothing that the first decided.
    EXPECT_EQ(refined.after_content_discovery(false, true, false, false, true).font_details, InspectionNeed::Required);
}

}  // namespace
}  // namespace tessik::model
