#include <tessik/structure/forms.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "structure_fixtures.hpp"

namespace tessik::forms {
namespace {

using test::TestObject;

// "context @depth #object" for every field the walk visits, in visiting order.
PdfResult<std::vector<std::string>> walk_fields(const std::vector<TestObject>& objects,
                                                const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    const pdf::Document document = test::load_test_objects(objects);
    std::vector<std::string> visited;
    const auto walked = for_each_form_field(
        document, test::dictionary_of(document, 1), limits,
        [&](const pdf::Dictionary&, std::optional<PdfObjectId> id, std::string_view context,
            std::size_t depth) -> PdfResult<void> {
            visited.push_back(fmt::format("{} @{} #{}", context, depth, id ? std::to_string(id->object_number) : "-"));
            return {};
        });
    if (!walked) {
        return std::unexpected(walked.error());
    }
    return visited;
}

struct FieldTreeCase {
    std::string name;
    std::vector<TestObject> objects;  // object 1 is the AcroForm dictionary
    std::vector<std::string> visited;
};

TEST(FormFieldWalkTest, VisitsFieldsDepthFirstInDocumentOrder)
{
    const std::vector<FieldTreeCase> cases = {
        {"no /Fields", {{1, "<< >>"}}, {}},
        {"/Fields not an array", {{1, "<< /Fields 2 0 R >>"}, {2, "<< /T (a) >>"}}, {}},
        {"top-level fields need no /T, direct ones carry no identifier",
         {{1, "<< /Fields [2 0 R << /FT /Tx >> 9 0 R 3 0 R] >>"}, {2, "<< >>"}, {3, "(not a field)"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 1 @0 #-"}},
        {"a kid without /T is a widget: neither visited nor descended into",
         {{1, "<< /Fields [2 0 R] >>"},
          {2, "<< /T (a) /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /Subtype /Widget /Kids [4 0 R] >>"},
          {4, "<< /T (b) >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 1 @1 #4"}},
        {"each subtree before the next sibling",
         {{1, "<< /Fields [2 0 R 5 0 R] >>"},
          {2, "<< /T (a) /Kids [3 0 R 4 0 R] >>"},
          {3, "<< /T (a1) /Kids [<< /T (a1x) >>] >>"},
          {4, "<< /T (a2) >>"},
          {5, "<< /T (b) >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 0 @1 #3", "AcroForm field 0 child 0 child 0 @2 #-",
          "AcroForm field 0 child 1 @1 #4", "AcroForm field 1 @0 #5"}},
        {"a kid referring back to an ancestor is visited once",
         {{1, "<< /Fields [2 0 R] >>"}, {2, "<< /T (a) /Kids [3 0 R] >>"}, {3, "<< /T (b) /Kids [2 0 R 3 0 R] >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 0 @1 #3"}},
        {"a field shared by two parents counts under its first path",
         {{1, "<< /Fields [2 0 R 3 0 R 4 0 R] >>"},
          {2, "<< /T (a) /Kids [4 0 R] >>"},
          {3, "<< /T (b) /Kids [4 0 R] >>"},
          {4, "<< /T (c) >>"}},
         {"AcroForm field 0 @0 #2", "AcroForm field 0 child 0 @1 #4", "AcroForm field 1 @0 #3"}},
    };
    for (const FieldTreeCase& c : cases) {
        const auto visited = walk_fields(c.objects);
        ASSERT_TRUE(visited.has_value()) << c.name << ": " << visited.error().message();
        EXPECT_EQ(*visited, c.visited) << c.name;
    }
}

TEST(FormFieldWalkTest, DepthBeyondTheLimitFails)
{
    // A chain of fields, each the only kid of the one before: depth 3 at object 5.
    const std::vector<TestObject> chain = {{1, "<< /Fields [2 0 R] >>"},
                                           {2, "<< /T (a) /Kids [3 0 R] >>"},
                                           {3, "<< /T (b) /Kids [4 0 R] >>"},
                                           {4, "<< /T (c) /Kids [5 0 R] >>"},
                                           {5, "<< /T (d) >>"}};
    auto limits = limits::SafetyLimits::defaults();
    limits.max_reference_depth = 3;
    EXPECT_EQ(walk_fields(chain, limits).value_or(std::vector<std::string>{}).size(), 4U);
    limits.max_reference_depth = 2;
    const auto failed = walk_fields(chain, limits);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), PdfError(error::ReferenceDepth{2}));
}

TEST(FormFieldWalkTest, DeepChainsNeedNoNativeRecursion)
{
    // Fields 2, 3, ... each the only kid of the one before.
    constexpr std::uint32_t levels = 10000;
    std::vector<TestObject> objects = {{1, "<< /Fields [2 0 R] >>"}};
    for (std::uint32_t number = 2; number < levels + 2; ++number) {
        objects.push_back({number, fmt::format("<< /T (x) /Kids [{} 0 R] >>", number + 1)});
    }
    const pdf::Document document = test::load_test_objects(objects);
    std::size_t deepest = 0;
    const auto walked = for_each_form_field(
        document, test::dictionary_of(document, 1), limits::SafetyLimits::unlimited(),
        [&](const pdf::Dictionary&, std::optional<PdfObjectId>, std::string_view, std::size_t depth) -> PdfResult<void> {
            deepest = depth;
            return {};
        });
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(deepest, levels - 1);
}

TEST(FormFieldWalkTest, AnErrorOfTheVisitEndsTheWalk)
{
    const pdf::Document document = test::load_test_objects(
        {{1, "<< /Fields [2 0 R 3 0 R] >>"}, {2, "<< /T (a) >>"}, {3, "<< /T (b) >>"}});
    int calls = 0;
    const auto walked = for_each_form_field(document, test::dictionary_of(document, 1),
                                            limits::SafetyLimits::defaults(),
                                            [&](const pdf::Dictionary&, std::optional<PdfObjectId>, std::string_view,
                                                std::size_t) -> PdfResult<void> {
                                                ++calls;
                                                return std::unexpected(PdfError(error::TooManyObjects{1, 0}));
                                            });
    EXPECT_FALSE(walked.has_value());
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tessik::forms
