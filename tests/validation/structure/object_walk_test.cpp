// The walks through the document's trees and chains, counted: whatever the shape, a walk reads
// each array of children once and visits each node once, so its visits grow with the distinct
// objects and the entries they hold, never with the number of paths.

#include <tessik/content/content_summary.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/structure/actions.hpp>
#include <tessik/structure/annotations.hpp>
#include <tessik/structure/embedded_files.hpp>
#include <tessik/structure/forms.hpp>
#include <tessik/structure/structure_tree.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "structure_fixtures.hpp"

namespace tessik::object_walk {
namespace {

using test::TestObject;

// What one tree calls its kids, its inner nodes and its leaves. Object 1 is the catalog (or the
// dictionary that holds the tree), object 2 the tree's root.
struct TreeKind {
    std::string name;
    std::string holder;                           // object 1
    std::function<std::string(std::string)> node;  // a node whose children are the given value
    std::string leaf;
    // Walks the tree with `work`; the walk's own outcome.
    std::function<PdfResult<void>(const pdf::Document&, work_ledger::WorkLedger&)> walk;
    // For a tree without arrays of children (an outline): an item whose first child and next
    // sibling are the given objects.
    std::function<std::string(std::uint32_t first, std::uint32_t next)> item = nullptr;
    // A node among its own descendants ends the walk with ReferenceDepth.
    bool cycle_is_error = false;
    // Objects every shape holds besides its own (numbered from ancestors_from on).
    std::vector<TestObject> ancestors = {};
};

// Above the numbers any shape gives its objects.
constexpr std::uint32_t ancestors_from = 110'000;

// 20 ancestors above a page, the last of them holding /Resources.
std::vector<TestObject> chain_of_ancestors()
{
    constexpr std::uint32_t levels = 20;
    std::vector<TestObject> chain;
    for (std::uint32_t level = 0; level + 1 < levels; ++level) {
        chain.push_back({ancestors_from + level, fmt::format("<< /Parent {} 0 R >>", ancestors_from + level + 1)});
    }
    chain.push_back({ancestors_from + levels - 1, "<< /Resources << /Font << >> >> >>"});
    return chain;
}

// The page tree, and the resources and box of each page it lists, as the content walk and the
// annotation walks ask for them.
PdfResult<void> climb_from_listed_pages(const pdf::Document& document, work_ledger::WorkLedger& work)
{
    const auto pages = page_tree::collect_pages(document, test::dictionary_of(document, 1), work);
    if (!pages) {
        return std::unexpected(pages.error());
    }
    for (const PageEntry& entry : *pages) {
        const auto page = entry.resolve(document);
        if (!page) {
            continue;
        }
        const auto resources = content_support::inherited_page_resources(document, work, *page, entry.object_id());
        if (!resources) {
            return std::unexpected(resources.error());
        }
        if (!*resources) {
            return std::unexpected(PdfError(error::UnexpectedObject{"the climb did not reach the resources"}));
        }
        if (auto box = annotations::page_box(document, *page, work); !box) {
            return std::unexpected(box.error());
        }
    }
    return {};
}

// The action inspection, which walks the action chains and the outline.
PdfResult<void> inspect_actions(const pdf::Document& document, work_ledger::WorkLedger& work)
{
    const auto summary = actions::inspect(document, {}, work, model::InspectionNeed::Required);
    return summary ? PdfResult<void>{} : std::unexpected(summary.error());
}

std::vector<TreeKind> tree_kinds()
{
    return {
        {"page tree", "<< /Type /Catalog /Pages 2 0 R >>",
         [](std::string kids) { return fmt::format("<< /Type /Pages /Kids {} >>", kids); }, "<< /Type /Page >>",
         [](const pdf::Document& document, work_ledger::WorkLedger& work) -> PdfResult<void> {
             const auto pages = page_tree::collect_pages(document, test::dictionary_of(document, 1), work);
             return pages ? PdfResult<void>{} : std::unexpected(pages.error());
         }},
        {"page tree and the /Parent climbs of its pages", "<< /Type /Catalog /Pages 2 0 R >>",
         [](std::string kids) { return fmt::format("<< /Type /Pages /Kids {} >>", kids); },
         fmt::format("<< /Type /Page /Parent {} 0 R >>", ancestors_from), climb_from_listed_pages, nullptr, false,
         chain_of_ancestors()},
        {"EmbeddedFiles name tree", "<< /EmbeddedFiles 2 0 R >>",
         [](std::string kids) { return fmt::format("<< /Kids {} >>", kids); },
         "<< /Names [(a) << /Type /Filespec /F (a) /UF (a) >>] >>",
         [](const pdf::Document& document, work_ledger::WorkLedger& work) -> PdfResult<void> {
             std::vector<RuleFailure> failures;
             std::vector<RuleFailure> missing;
             return document_features::inspect_name_tree(
                 document, *test::dictionary_of(document, 1).find("EmbeddedFiles"), work, true, true, failures,
                 missing);
         }},
        {"number tree", "<< /ParentTree 2 0 R >>", [](std::string kids) { return fmt::format("<< /Kids {} >>", kids); },
         "<< /Nums [0 << /S /P >>] >>",
         [](const pdf::Document& document, work_ledger::WorkLedger& work) -> PdfResult<void> {
             const auto found =
                 annotations::find_number_tree_entry(document, test::dictionary_of(document, 2), -1, work);
             return found ? PdfResult<void>{} : std::unexpected(found.error());
         }},
        {"field tree", "<< /Fields [2 0 R] >>",
         [](std::string kids) { return fmt::format("<< /T (n) /Kids {} >>", kids); }, "<< /T (leaf) >>",
         [](const pdf::Document& document, work_ledger::WorkLedger& work) -> PdfResult<void> {
             return forms::for_each_form_field(
                 document, test::dictionary_of(document, 1), work,
                 [](const pdf::Dictionary&, std::optional<PdfObjectId>, std::string_view, std::size_t)
                     -> PdfResult<void> { return {}; });
         }},
        {"action chain", "<< /Type /Catalog /OpenAction 2 0 R >>",
         [](std::string next) { return fmt::format("<< /S /GoTo /D [] /Next {} >>", next); },
         "<< /S /Launch >>",
         inspect_actions},
        {"structure tree", "<< /StructTreeRoot 2 0 R >>",
         [](std::string kids) { return fmt::format("<< /S /Div /K {} >>", kids); }, "<< /S /P /Lang (en) >>",
         [](const pdf::Document& document, work_ledger::WorkLedger& work) -> PdfResult<void> {
             const auto summary = document_features::inspect_structure_tree(
                 document, test::dictionary_of(document, 1), work,
                 document_features::FeatureDemand::for_profile(report::ValidationProfile::PdfUa1));
             return summary ? PdfResult<void>{} : std::unexpected(summary.error());
         },
         nullptr, true},
        {"outline", "<< /Type /Catalog /Outlines << /First 2 0 R >> >>", nullptr, "<< /Title (leaf) >>",
         inspect_actions,
         [](std::uint32_t first, std::uint32_t next) {
             return fmt::format("<< /Title (n) /First {} 0 R /Next {} 0 R >>", first, next);
         }},
    };
}

std::string references(std::uint32_t number, std::size_t times)
{
    std::string text = "[";
    for (std::size_t written = 0; written < times; ++written) {
        text += fmt::format("{} 0 R ", number);
    }
    return text + "]";
}

// A shape: its objects from 2 on, and how many distinct objects and entries of distinct arrays it
// holds (what a walk may visit).
struct Shape {
    std::string name;
    std::vector<TestObject> objects;
    std::size_t distinct = 0;
    bool cyclic = false;  // a node is among its own kids
};

constexpr std::size_t padded_entries = 100'000;
constexpr std::size_t sharing_nodes = 300;

// Each of 20 nodes names the next one twice: 2^20 paths to the leaf.
Shape dag_of_depth_20(const TreeKind& kind)
{
    Shape shape{"DAG of depth 20", {}, 0};
    constexpr std::uint32_t levels = 20;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t next = 3 + level;
        shape.objects.push_back(
            {2 + level, kind.item ? kind.item(next, next) : kind.node(fmt::format("[{0} 0 R {0} 0 R]", next))});
    }
    shape.objects.push_back({2 + levels, kind.leaf});
    shape.distinct = 3 * levels + 1;
    return shape;
}

// 300 nodes below the root share one /Kids (or /Next) array that names the leaf 10^5 times.
Shape shared_padded_children(const TreeKind& kind)
{
    Shape shape{"shared array padded to 10^5 entries", {}, 0};
    const auto shared = static_cast<std::uint32_t>(3 + sharing_nodes);
    std::string nodes = "[";
    for (std::uint32_t node = 3; node < shared; ++node) {
        nodes += fmt::format("{} 0 R ", node);
        shape.objects.push_back({node, kind.node(fmt::format("{} 0 R", shared))});
    }
    shape.objects.push_back({2, kind.node(nodes + "]")});
    shape.objects.push_back({shared, references(shared + 1, padded_entries)});
    shape.objects.push_back({shared + 1, kind.leaf});
    shape.distinct = 2 * sharing_nodes + padded_entries + 3;
    return shape;
}

// 300 nodes chained through one array they all name as their children: the array lists every node
// after the root, then the leaf until it holds 10^5 entries.
Shape chain_through_shared_array(const TreeKind& kind)
{
    Shape shape{"chain through one shared array", {}, 0};
    const auto shared = static_cast<std::uint32_t>(2 + sharing_nodes);
    std::string entries = "[";
    for (std::uint32_t node = 2; node < shared; ++node) {
        if (node > 2) {
            entries += fmt::format("{} 0 R ", node);
        }
        shape.objects.push_back({node, kind.node(fmt::format("{} 0 R", shared))});
    }
    for (std::size_t written = sharing_nodes - 1; written < padded_entries; ++written) {
        entries += fmt::format("{} 0 R ", shared + 1);
    }
    shape.objects.push_back({shared, entries + "]"});
    shape.objects.push_back({shared + 1, kind.leaf});
    shape.distinct = sharing_nodes + padded_entries + 2;
    shape.cyclic = true;
    return shape;
}

// 10^5 items chained as siblings, each naming one shared item as its first child, which names the
// chain's start as its child and sibling: the items and their two links are what a walk may visit.
Shape siblings_sharing_one_child(const TreeKind& kind)
{
    Shape shape{"siblings sharing one child", {}, 0};
    const auto shared = static_cast<std::uint32_t>(2 + padded_entries);
    for (std::uint32_t node = 2; node < shared; ++node) {
        shape.objects.push_back({node, kind.item(shared, node + 1 < shared ? node + 1 : shared)});
    }
    shape.objects.push_back({shared, kind.item(2, 2)});
    shape.distinct = 2 * padded_entries + 3;
    return shape;
}

TEST(ObjectWalkTest, VisitsGrowWithDistinctObjectsNotWithPaths)
{
    using MakeShape = Shape (*)(const TreeKind&);
    const std::vector<MakeShape> array_shapes = {dag_of_depth_20, shared_padded_children, chain_through_shared_array};
    const std::vector<MakeShape> item_shapes = {dag_of_depth_20, siblings_sharing_one_child};
    for (const TreeKind& kind : tree_kinds()) {
        for (const MakeShape make : kind.item ? item_shapes : array_shapes) {
            Shape shape = make(kind);
            SCOPED_TRACE(fmt::format("{}: {}", kind.name, shape.name));
            shape.objects.push_back({1, kind.holder});
            shape.objects.insert(shape.objects.end(), kind.ancestors.begin(), kind.ancestors.end());
            shape.distinct += kind.ancestors.size();
            const pdf::Document document = test::load_test_objects(shape.objects);
            work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
            const auto walked = kind.walk(document, work);
            if (kind.cycle_is_error && shape.cyclic) {
                ASSERT_FALSE(walked);
                EXPECT_EQ(walked.error(), PdfError(error::ReferenceDepth{256}));
            } else {
                ASSERT_TRUE(walked) << walked.error().message();
            }
            EXPECT_GT(work.counts().walk_visits, 0U);
            EXPECT_LE(work.counts().walk_visits, shape.distinct + 1);
            EXPECT_LE(work.counts().walk_leaf_entries, 2U);
            // A page listed again is not climbed from again: three climbs (resources, crop box and
            // media box) from each distinct page.
            EXPECT_LE(work.counts().parent_climb_steps, 3 * (kind.ancestors.size() + 1));
        }
    }
}

// A visitor's `again` is optional, but one the walk would not call is a compile error, so that a
// repeat is never dropped unnoticed.
struct FirstOnly {
    PdfResult<Visit<NoState>> first(const Step<NoState>&);
};
struct HearsAgain : FirstOnly {
    void again(const Step<NoState>&);
};
struct AgainThatFails : FirstOnly {
    PdfResult<void> again(const Step<NoState>&);
};
struct AgainWithAnotherParameter : FirstOnly {
    void again(const Step<NoState>&, bool);
};
static_assert(WalkVisitor<FirstOnly, NoState> && WalkVisitor<HearsAgain, NoState>);
static_assert(!WalkVisitor<AgainThatFails, NoState> && !WalkVisitor<AgainWithAnotherParameter, NoState>);

// A node among its own kids, beside a leaf: 2 names 3, which names 2 again and then the leaf.
std::vector<TestObject> cycle_beside_a_leaf(const TreeKind& kind)
{
    if (kind.item) {
        return {{2, kind.item(3, 3)}, {3, kind.item(2, 4)}, {4, kind.leaf}};
    }
    return {{2, kind.node("[3 0 R]")}, {3, kind.node("[2 0 R 4 0 R]")}, {4, kind.leaf}};
}

// The trees in which a loop is an error fail on it with one error, the same in every such walk and
// under any limits; the walks that take a loop as the end of a chain go past it.
TEST(ObjectWalkTest, ACycleFailsTheTreesThatRefuseItWithOneErrorUnderAnyLimits)
{
    const std::set<std::string> refusing = {"page tree", "page tree and the /Parent climbs of its pages",
                                            "EmbeddedFiles name tree", "number tree", "structure tree"};
    const std::vector<std::pair<limits::SafetyLimits, std::string>> limit_sets = {
        {limits::SafetyLimits::defaults(), "reference chain exceeds the configured depth of 256"},
        {limits::SafetyLimits::unlimited(), "reference chain refers back to an object already on it"},
    };
    for (const TreeKind& kind : tree_kinds()) {
        std::vector<TestObject> objects = cycle_beside_a_leaf(kind);
        objects.push_back({1, kind.holder});
        objects.insert(objects.end(), kind.ancestors.begin(), kind.ancestors.end());
        const pdf::Document document = test::load_test_objects(objects);
        for (const auto& [limits, message] : limit_sets) {
            SCOPED_TRACE(fmt::format("{}: {}", kind.name, message));
            work_ledger::WorkLedger work(limits);
            const auto walked = kind.walk(document, work);
            if (!refusing.contains(kind.name)) {
                EXPECT_TRUE(walked) << walked.error().message();
                continue;
            }
            ASSERT_FALSE(walked);
            EXPECT_EQ(walked.error(), PdfError(error::ReferenceDepth{limits.max_reference_depth}));
            EXPECT_EQ(walked.error().message(), message);
        }
    }
}

// The page tree still lists a page object each time a /Kids array names it, and a /Pages node that
// two paths reach once; a cycle is an error.
TEST(ObjectWalkTest, PageTreeListsRepeatedPagesAndSharedNodesOnce)
{
    const std::vector<TestObject> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R 5 0 R 5 0 R] >>"},
        {3, "<< /Type /Page >>"},
        {4, "<< /Type /Page >>"},
        {5, "<< /Type /Pages /Kids [6 0 R 3 0 R] >>"},
        {6, "<< /Type /Page >>"},
    };
    const pdf::Document document = test::load_test_objects(objects);
    const auto pages = page_tree::collect_pages_outside_validation(document, test::dictionary_of(document, 1),
                                                limits::SafetyLimits::defaults());
    ASSERT_TRUE(pages);
    std::vector<std::uint32_t> numbers;
    for (const PageEntry& page : *pages) {
        numbers.push_back(page.object_id()->object_number);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 4, 3, 6, 3}));

    const pdf::Document cyclic = test::load_test_objects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                          {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                                          {3, "<< /Type /Pages /Kids [2 0 R] >>"}});
    const auto walked =
        page_tree::collect_pages_outside_validation(cyclic, test::dictionary_of(cyclic, 1), limits::SafetyLimits::defaults());
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), PdfError(error::ReferenceDepth{limits::SafetyLimits::defaults().max_reference_depth}));
}

// Under unlimited limits the depth still has a ceiling, and the error names it.
TEST(ObjectWalkTest, DepthCeilingHoldsUnderUnlimitedLimits)
{
    const pdf::Document document = test::load_test_objects({{1, "<< >>"}});
    work_ledger::WorkLedger work(limits::SafetyLimits::unlimited());
    ObjectWalk walk(document, work);
    EXPECT_TRUE(walk.check_depth(fixed_ceilings::tree_walk_levels));
    const auto deep = walk.check_depth(fixed_ceilings::tree_walk_levels + 1);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), PdfError(error::ReferenceDepth{fixed_ceilings::tree_walk_levels, "tree walk levels"}));
}

}  // namespace
}  // namespace tessik::object_walk
