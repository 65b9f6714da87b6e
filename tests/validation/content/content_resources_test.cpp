#include <tessik/content/content_summary.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessik::content_support {
namespace {

using Objects = std::vector<std::pair<std::uint32_t, std::string>>;

pdf::Document load(const Objects& objects)
{
    auto document =
        pdf::load_document(std::make_shared<const std::string>(test::file_of_objects(objects)), pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

pdf::Dictionary dictionary(const pdf::Document& document, std::uint32_t number)
{
    return *document.find({number, 0})->as_dictionary();
}

limits::SafetyLimits with_depth(std::size_t depth)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_reference_depth = depth;
    return limits;
}

// Which node's resources a page ends up with: the object number of the resource dictionary, or
// nothing, or the error.
TEST(ContentResourcesTest, PageResourcesComeFromTheNearestNodeWithTheKey)
{
    const pdf::Document document = load({
        {1, "<< /Resources 2 0 R >>"}, {2, "<< /Font << >> >>"},
        {3, "<< /Parent 1 0 R >>"},                             // inherits 2
        {4, "<< /Parent 1 0 R /Resources 5 >>"},               // not a dictionary: none, whatever the parent has
        {5, "<< /Parent 1 0 R /Resources null >>"},            // null counts as absent: inherits 2
        {6, "<< /Parent 7 0 R >>"}, {7, "<< /Parent 6 0 R >>"},  // a loop ends the climb: none
        {8, "<< /Parent 3 0 R >>"},                             // two parent steps up to 1
        {9, "<< /Parent 99 0 R >>"}, {10, "<< >>"}, {11, "<< /Resources 12 0 R >>"}, {12, "[1]"},
    });
    struct Case {
        std::uint32_t page;
        std::size_t depth;
        std::optional<std::uint32_t> resources;  // 0: none
        bool fails = false;
    };
    const Case cases[] = {
        {1, 256, 2}, {3, 256, 2}, {4, 256, 0}, {5, 256, 2}, {6, 256, 0}, {9, 256, 0}, {10, 256, 0},
        {11, 256, 0},
        // Parent steps are counted: two are allowed at depth 2, not at depth 1.
        {8, 2, 2}, {8, 1, std::nullopt, true}, {3, 0, std::nullopt, true}, {1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " depth " << c.depth);
        work_ledger::WorkLedger work(with_depth(c.depth));
        const auto found = inherited_page_resources(document, work, dictionary(document, c.page));
        if (c.fails) {
            ASSERT_FALSE(found.has_value());
            EXPECT_EQ(found.error(), PdfError(error::ReferenceDepth{c.depth}));
            continue;
        }
        ASSERT_TRUE(found.has_value());
        if (*c.resources == 0) {
            EXPECT_FALSE(found->has_value());
        } else {
            ASSERT_TRUE(found->has_value());
            EXPECT_EQ((*found)->entries().data(), dictionary(document, *c.resources).entries().data());
        }
    }
}

// A name looked up in the stream's resources, then in the page's; names taken from the page, or
// from resources that are themselves inherited, are recorded.
TEST(ContentResourcesTest, LookupFallsBackToThePageAndRecordsInheritedNames)
{
    const pdf::Document document = load({
        {1, "<< /Font << /F1 5 0 R /F2 6 0 R >> /XObject 3 0 R /Pattern [1] >>"},  // page resources
        {2, "<< /Font << /F1 7 0 R >> >>"},                                       // a form's own
        {3, "<< /Im1 8 0 R >>"},
    });
    const std::optional<pdf::Dictionary> page = dictionary(document, 1);
    const std::optional<pdf::Dictionary> form = dictionary(document, 2);
    const auto defaults = limits::SafetyLimits::defaults();
    struct Case {
        std::optional<pdf::Dictionary> resources;
        bool inherited;
        std::string_view category;
        std::string_view name;
        std::optional<std::uint32_t> found;  // the object number the entry refers to
        std::vector<std::string> recorded;
    };
    const std::vector<Case> cases = {
        {form, false, "Font", "F1", 7, {}},
        {form, false, "Font", "F2", 6, {"F2"}},        // only on the page
        {page, true, "Font", "F1", 5, {"F1"}},         // the page's inherited resources
        {page, false, "Font", "F1", 5, {}},
        {form, false, "Font", "F9", std::nullopt, {}},
        {form, false, "XObject", "Im1", 8, {"Im1"}},   // a category written as a reference
        {page, false, "Pattern", "P1", std::nullopt, {}},  // a category that is no dictionary
        {std::nullopt, false, "Font", "F1", 5, {"F1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + std::string(c.name));
        InheritedNames names;
        const auto entry = resource(document, defaults, c.resources, page, c.inherited, c.category, c.name, &names);
        ASSERT_TRUE(entry.has_value());
        if (c.found) {
            ASSERT_NE(*entry, nullptr);
            EXPECT_EQ((*entry)->as_reference(), (pdf::ObjectId{*c.found, 0}));
        } else {
            EXPECT_EQ(*entry, nullptr);
        }
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), c.recorded);
    }
    EXPECT_EQ(*resource_once(document, defaults, std::nullopt, "Font", "F1"), nullptr);
}

// Direct fonts are told apart by the entry that holds them, whatever context selects them, direct
// graphics states by their dictionary; indirect ones by their identifier. Two direct fonts written
// alike under two names (which the loaded document may store once) keep two keys. Direct keys are
// numbered in the order their places are first met. The descriptions that findings show are unchanged.
TEST(ContentResourcesTest, DirectResourceKeysNameThePlaceThatHoldsTheResource)
{
    const pdf::Document document = load({{1, "<< /F2 << /Subtype /Type1 >> /F1 << /Subtype /Type1 >> "
                                              "/G1 << /CA 0.5 >> /G2 << /ca 0.5 >> /F3 4 0 R >>"}});
    const pdf::Dictionary entries = dictionary(document, 1);
    SummaryStore store;
    const SelectedFont first = select_font(*entries.find("F1"), "page 1", "F1", store);
    const SelectedFont second = select_font(*entries.find("F2"), "page 1", "F2", store);
    const SelectedFont indirect = select_font(*entries.find("F3"), "page 1", "F3", store);
    const SelectedFont again = select_font(*entries.find("F1"), "page 2/XObject /Fm0", "F1", store);
    EXPECT_EQ(first.key, ResourceKey::direct(0));
    EXPECT_EQ(second.key, ResourceKey::direct(1));
    EXPECT_LT(first.key, second.key);
    EXPECT_EQ(again.key, first.key);
    EXPECT_EQ(first.key.object_id(), std::nullopt);
    EXPECT_EQ(*first.description, "direct font /F1 in page 1");
    EXPECT_EQ(*second.description, "direct font /F2 in page 1");
    EXPECT_EQ(*again.description, "direct font /F1 in page 2/XObject /Fm0");
    EXPECT_EQ(indirect.key, ResourceKey::indirect({4, 0}));
    EXPECT_EQ(*indirect.description, "font object 4 0");

    // Graphics states: a direct one is its dictionary written in place, whatever context reached it;
    // both uses are kept, so the second dictionary is inspected too.
    EXPECT_EQ(resource_object_id(*entries.find("G1")), std::nullopt);
    EXPECT_EQ(resource_object_id(*entries.find("F3")), PdfObjectId(4, 0));
    Tally<ExtGStateUse> uses;
    uses.add({resource_object_id(*entries.find("G1")), *entries.find("G1")});
    uses.add({resource_object_id(*entries.find("G2")), *entries.find("G2")});
    uses.add({resource_object_id(*entries.find("G1")), *entries.find("G1")});
    EXPECT_EQ(uses.distinct(), 2u);

    EXPECT_EQ(resource_key(pdf::Object(pdf::ObjectId{9, 2}), store.places()), ResourceKey::indirect({9, 2}));
    EXPECT_EQ(resource_key(*entries.find("G1"), store.places()), ResourceKey::direct(2));
}

TEST(ContentResourcesTest, DeviceSpacesAndRenderingIntents)
{
    const pdf::Document document = load({{1, "/DeviceRGB"}, {2, "[/DeviceRGB]"}, {3, "/CalRGB"}});
    const auto defaults = limits::SafetyLimits::defaults();
    const std::vector<std::pair<pdf::Object, bool>> spaces = {
        {pdf::Object(pdf::Name{"G"}), true},          {pdf::Object(pdf::Name{"DeviceCMYK"}), true},
        {pdf::Object(pdf::ObjectId{1, 0}), true},     {pdf::Object(pdf::ObjectId{2, 0}), false},
        {pdf::Object(pdf::ObjectId{3, 0}), false},    {pdf::Object(pdf::ObjectId{99, 0}), false},
        {pdf::Object(pdf::Name{"devicegray"}), false},
    };
    for (const auto& [space, device] : spaces) {
        EXPECT_EQ(resolves_to_device_color_space(document, space, defaults), device);
    }
    for (const std::string_view intent : {"RelativeColorimetric", "AbsoluteColorimetric", "Perceptual", "Saturation"}) {
        EXPECT_TRUE(is_standard_rendering_intent(intent)) << intent;
    }
    for (const std::string_view intent : {"perceptual", "", "Colorimetric", "Saturation "}) {
        EXPECT_FALSE(is_standard_rendering_intent(intent)) << intent;
    }
}

}  // namespace
}  // namespace tessik::content_support
