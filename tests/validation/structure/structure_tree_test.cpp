#include <tessik/fixed_ceilings.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/structure/structure_tree.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <random>
#include <ranges>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "object_document.hpp"

namespace tessik::document_features {
namespace {

using test::ObjectBodies;

const FeatureDemand pdfua1_demand = FeatureDemand::for_profile(report::ValidationProfile::PdfUa1);
// Walks only for the UTF-8 test of /S names.
const FeatureDemand pdfa2b_demand = FeatureDemand::for_profile(report::ValidationProfile::PdfA2b);
constexpr FeatureDemand utf8_only_demand{FeatureDemand::unicode_structure_types};

limits::SafetyLimits defaults() { return limits::SafetyLimits::defaults(); }

// Object 1 is the catalog; `catalog_entries` is the rest of its dictionary.
ObjectBodies with_catalog(std::string_view catalog_entries, ObjectBodies objects)
{
    objects.insert(objects.begin(), {1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_entries)});
    objects.emplace_back(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    return objects;
}

// The walk's summary; what it cost goes to `counts` when given.
PdfResult<StructureTreeSummary> walk(const ObjectBodies& objects, FeatureDemand demand = pdfua1_demand,
                                     const limits::SafetyLimits& limits = defaults(),
                                     work_ledger::WorkCounts* counts = nullptr)
{
    const pdf::Document document = test::load_objects(objects);
    const auto found = catalog::resolve_catalog(document, limits);
    EXPECT_TRUE(found && *found);
    work_ledger::WorkLedger work(limits);
    auto summary = inspect_structure_tree(document, (*found)->dictionary, work, demand);
    if (counts != nullptr) {
        *counts = work.counts();
    }
    return summary;
}

// A tree whose root is object 4 with the given root entries.
PdfResult<StructureTreeSummary> walk_root(std::string_view root_entries, ObjectBodies more = {},
                                          FeatureDemand demand = pdfua1_demand,
                                          const limits::SafetyLimits& limits = defaults(),
                                          work_ledger::WorkCounts* counts = nullptr)
{
    more.emplace_back(4, fmt::format("<< /Type /StructTreeRoot {} >>", root_entries));
    return walk(with_catalog("/StructTreeRoot 4 0 R", std::move(more)), demand, limits, counts);
}

using Pair = std::pair<PdfObjectId, std::int64_t>;
constexpr PdfObjectId page_3{3, 0};

TEST(StructureTreeRootTest, PresenceAndValidityFollowTheEntryAsWrittenAndResolved)
{
    struct Case {
        std::string_view entry;
        bool present;
        bool valid;
        std::optional<PdfObjectId> root_id;
    };
    const Case cases[] = {
        {"", false, false, std::nullopt},
        {"/StructTreeRoot null", false, false, std::nullopt},
        {"/StructTreeRoot 9 0 R", true, false, PdfObjectId{9, 0}},  // missing object
        {"/StructTreeRoot [1 2]", true, false, std::nullopt},
        {"/StructTreeRoot 5 0 R", true, false, PdfObjectId{5, 0}},  // a stream is not accepted
        {"/StructTreeRoot << /Type /StructTreeRoot >>", true, true, std::nullopt},
        {"/StructTreeRoot 4 0 R", true, true, PdfObjectId{4, 0}},
    };
    for (const Case& c : cases) {
        const auto summary = walk(with_catalog(c.entry, {{4, "<< /Type /StructTreeRoot /K [] >>"},
                                                         {5, "<< /Length 1 >>\nstream\nx\nendstream"}}));
        ASSERT_TRUE(summary.has_value()) << c.entry;
        EXPECT_EQ(summary->present, c.present) << c.entry;
        EXPECT_EQ(summary->valid, c.valid) << c.entry;
        EXPECT_EQ(summary->root_object_id, c.root_id) << c.entry;
    }
}

TEST(StructureTreeWalkTest, ElementsAmongTheirOwnAncestorsAreCycles)
{
    // A /K leading back to the root, an element holding itself, and a cycle two elements long.
    const std::pair<std::string_view, ObjectBodies> cycles[] = {
        {"/K 4 0 R", {}},
        {"/K [5 0 R]", {{5, "<< /S /P /K [4 0 R] >>"}}},
        {"/K 5 0 R", {{5, "<< /S /P /K [0 5 0 R] >>"}}},
        {"/K 5 0 R", {{5, "<< /S /Div /K 6 0 R >>"}, {6, "<< /S /P /K 5 0 R >>"}}},
    };
    for (const auto& [root, objects] : cycles) {
        const auto summary = walk_root(root, objects);
        ASSERT_FALSE(summary.has_value()) << root;
        EXPECT_EQ(summary.error(), PdfError(error::ReferenceDepth{256}));
    }
}

TEST(StructureTreeWalkTest, AnElementSharedBySiblingsIsWalkedOnce)
{
    // Kid values: the root's array, element 6 and its /K, then element 6 met again: four steps.
    const ObjectBodies shared = {{6, "<< /S /P /K 7 >>"}};
    auto limits = defaults();
    limits.max_object_count = 4;
    EXPECT_TRUE(walk_root("/K [6 0 R 6 0 R]", shared, pdfua1_demand, limits).has_value());
    limits.max_object_count = 3;
    EXPECT_EQ(walk_root("/K [6 0 R 6 0 R]", shared, pdfua1_demand, limits).error(),
              PdfError(error::TooManyObjects{4, 3}));
}

TEST(StructureTreeWalkTest, StepsAreCountedAgainstTheObjectCountExactlyAtTheBound)
{
    // The array and its three kids, of which the null still counts: four steps.
    const std::string_view root = "/K [<< /S /P >> null << /S /Span >>]";
    for (const auto& [limit, fails] : {std::pair{std::size_t{4}, false}, std::pair{std::size_t{3}, true}}) {
        auto limits = defaults();
        limits.max_object_count = limit;
        const auto summary = walk_root(root, {}, pdfua1_demand, limits);
        EXPECT_EQ(!summary.has_value(), fails) << limit;
        if (fails) {
            EXPECT_EQ(summary.error(), PdfError(error::TooManyObjects{4, 3}));
        }
    }
    auto none = defaults();
    none.max_object_count = 0;
    EXPECT_EQ(walk_root("/K << /S /P >>", {}, pdfua1_demand, none).error(), PdfError(error::TooManyObjects{1, 0}));
    // Without /K nothing is walked, so even a zero budget passes.
    EXPECT_TRUE(walk_root("", {}, pdfua1_demand, none).has_value());
}

// `levels` elements nested through /K, each `arrays` arrays deep inside its parent's /K.
std::string nested_elements(std::size_t levels, std::size_t arrays)
{
    std::string element = "<< /S /Span >>";
    for (std::size_t level = 1; level < levels; ++level) {
        element = fmt::format("<< /S /Div /K {}{}{} >>", std::string(arrays, '['), element, std::string(arrays, ']'));
    }
    return fmt::format("/K {}", element);
}

TEST(StructureTreeWalkTest, DepthCountsStructureLevelsAndArraysExactlyAtTheBound)
{
    // The root's /K is at depth 0; each element and each array adds a level.
    struct Case {
        std::size_t levels;
        std::size_t arrays;
        std::size_t deepest;
    };
    for (const Case& c : {Case{5, 0, 4}, Case{4, 1, 6}, Case{3, 2, 6}}) {
        const std::string root = nested_elements(c.levels, c.arrays);
        auto limits = defaults();
        limits.max_reference_depth = c.deepest;
        EXPECT_TRUE(walk_root(root, {}, pdfua1_demand, limits).has_value()) << root;
        limits.max_reference_depth = c.deepest - 1;
        EXPECT_EQ(walk_root(root, {}, pdfua1_demand, limits).error(),
                  PdfError(error::ReferenceDepth{c.deepest - 1}))
            << root;
    }
}

// Under unlimited limits a tree as deep as the walk's fixed ceiling is walked without native
// stack; one level more is refused, naming the ceiling.
TEST(StructureTreeWalkTest, AVeryDeepTreeNeedsNoNativeStack)
{
    // Each element a level below its parent: the last one stands at the ceiling.
    constexpr auto levels = static_cast<std::uint32_t>(fixed_ceilings::tree_walk_levels);
    const auto tree_of = [](std::uint32_t depth) {
        ObjectBodies objects;
        for (std::uint32_t number = 10; number < 10 + depth; ++number) {
            objects.emplace_back(number, fmt::format("<< /S /Div /P 4 0 R /K {} 0 R >>", number + 1));
        }
        objects.emplace_back(10 + depth, "<< /S /Custom >>");
        return objects;
    };
    const auto summary = walk_root("/K 10 0 R", tree_of(levels), pdfua1_demand, limits::SafetyLimits::unlimited());
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    EXPECT_EQ(summary->structure_types, (std::set<std::string, std::less<>>{"Custom", "Div"}));
    EXPECT_TRUE(summary->has_unmapped_type);

    const auto deeper = walk_root("/K 10 0 R", tree_of(levels + 1), pdfua1_demand, limits::SafetyLimits::unlimited());
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error(), PdfError(error::ReferenceDepth{fixed_ceilings::tree_walk_levels, "tree walk levels"}));
}

// ---- Elements reached on many paths ----------------------------------------------------------

// Levels 10 .. 10 + depth - 1, each an element with `entries` naming the next level twice in its
// /K; the last names object 10 + depth (added by the caller) twice. Level i is reached on 2^i
// paths, the object after the last level on 2^depth.
ObjectBodies levels_naming_the_next_twice(std::uint32_t depth, std::string_view entries)
{
    ObjectBodies objects;
    for (std::uint32_t level = 0; level < depth; ++level) {
        const std::uint32_t next = 10 + level + 1;
        objects.emplace_back(10 + level, fmt::format("<< /S /Div {} /K [{} 0 R {} 0 R] >>", entries, next, next));
    }
    return objects;
}

TEST(StructureTreeSharedElementTest, ADagIsWalkedAndReportedOncePerElement)
{
    // Every level and the table name one invalid /Lang and have no /P; the table's two rows
    // span different numbers of columns.
    for (const std::uint32_t depth : {1U, 4U, 9U, 20U}) {
        ObjectBodies objects = levels_naming_the_next_twice(depth, "/Lang 9 0 R");
        const std::uint32_t table = 10 + depth;
        objects.emplace_back(table, fmt::format("<< /S /Table /Lang 9 0 R /K [{0} 0 R {1} 0 R] >>", table + 1,
                                                table + 2));
        objects.emplace_back(table + 1, fmt::format("<< /S /TR /P {} 0 R /K [<< /S /TD /P {} 0 R >> "
                                                    "<< /S /TD /P {} 0 R >>] >>", table, table + 1, table + 1));
        objects.emplace_back(table + 2, fmt::format("<< /S /TR /P {} 0 R /K << /S /TD /P {} 0 R >> >>", table,
                                                    table + 2));
        objects.emplace_back(9, "(en_GB)");
        work_ledger::WorkCounts counts;
        const auto summary = walk_root("/K 10 0 R", objects, pdfua1_demand, defaults(), &counts);
        ASSERT_TRUE(summary.has_value()) << depth;

        // The levels, the table, two rows and three direct cells, each once however many paths
        // reach it; every level's /K names the next twice, and each row's /K once.
        EXPECT_EQ(counts.structure_element_visits, depth + 6) << depth;
        EXPECT_EQ(counts.structure_elements_judged, depth + 6) << depth;
        EXPECT_LE(counts.walk_visits, 3 * depth + 10) << depth;
        EXPECT_EQ(counts.structure_languages_judged, 1U) << depth;
        EXPECT_EQ(counts.table_layouts, 1U) << depth;
        EXPECT_EQ(summary->language_failures_pdfua1.size(), depth + 1) << depth;
        EXPECT_EQ(summary->structure_elements_missing_parent.size(), depth + 1) << depth;
        EXPECT_EQ(summary->table_elements_with_unequal_row_column_spans.size(), 1U) << depth;
        EXPECT_EQ(summary->structure_elements_missing_parent.front().object_id, (PdfObjectId{10, 0}));
    }
}

// Kid dictionaries of one indirect array that several parents name are walked once, under the
// first parent, with what that path hands them; written out in full (a copy of the array in every
// parent) each copy is walked under its own parent.
TEST(StructureTreeSharedElementTest, ASharedArrayIsWalkedOnceUnderItsFirstParent)
{
    const std::string_view kids =
        "[<< /S /P /Lang (x_y) >> << /S /Figure /Alt (a) /ActualText (t) >> << /S /Note /ID (n) /P 4 0 R >> "
        "<< /S /H3 >> << /S /H1 >> << /S /TOCI >> << /S /TD >> << /S /Bad#FF /Lang 7 0 R >> << /S /P /K 3 >> "
        "<< /S /Table /K [<< /S /TR /K [<< /S /TD /A << /O /Table /ColSpan 2 >> >>] >> "
        "<< /S /TR /K [<< /S /TD >> << /S /TD /A << /O /Table /RowSpan 9 >> >>] >>] >> "
        "<< /S /L /K [<< /S /LI /K [<< /S /P >>] >> << /S /Caption >>] >> << /S /Form >>]";
    // Parents of every kind the kids' checks depend on: none, a language and a page, a TOC.
    const std::string_view parents = "<< /S /Div /K {0} >> << /S /Div /Lang (en) /Pg 3 0 R /K {0} >> "
                                     "<< /S /TOC /K {0} >> << /S /Sect /K {0} >>";
    const std::string shared = fmt::format(fmt::runtime(fmt::format("/K [{}]", parents)), "9 0 R");
    const std::string written_out = fmt::format(fmt::runtime(fmt::format("/K [{}]", parents)), kids);
    const ObjectBodies objects = {{9, std::string(kids)}, {7, "(en-GB)"}};
    using enum report::ValidationProfile;
    for (const auto& [name, profile] : {std::pair{"ua1", PdfUa1}, std::pair{"2a", PdfA2a}, std::pair{"1a", PdfA1a},
                                        std::pair{"2b", PdfA2b}}) {
        SCOPED_TRACE(name);
        work_ledger::WorkCounts shared_counts;
        work_ledger::WorkCounts written_out_counts;
        const auto demand = FeatureDemand::for_profile(profile);
        const auto met_again = walk_root(shared, objects, demand, defaults(), &shared_counts);
        const auto in_full = walk_root(written_out, objects, demand, defaults(), &written_out_counts);
        ASSERT_TRUE(met_again.has_value());
        ASSERT_TRUE(in_full.has_value());
        // The four parents, and the twenty kid dictionaries (nested ones included) once when
        // shared, once per parent when written out.
        EXPECT_EQ(shared_counts.structure_element_visits, 4 + 20U);
        EXPECT_EQ(written_out_counts.structure_element_visits, 4 + 4 * 20U);
        EXPECT_LE(shared_counts.structure_elements_judged, 4 + 20U);
    }
    // The findings that depend on the path are those of the first parent, which has no language
    // and is no TOC: TOCI outside a TOC once, the texts without a language once, no MCID with a
    // language; written out, each parent gives its own.
    const auto summary = walk_root(shared, objects);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->toci_elements_not_contained_in_toc.size(), 1U);
    EXPECT_EQ(summary->alt_text_language_failures.size(), 1U);
    EXPECT_EQ(summary->tagged_text_language, TaggedTextLanguage{});
    EXPECT_EQ(summary->note_elements_with_duplicate_id.size(), 0U);
    const auto in_full = walk_root(written_out, objects);
    ASSERT_TRUE(in_full.has_value());
    EXPECT_EQ(in_full->toci_elements_not_contained_in_toc.size(), 3U);
    EXPECT_EQ(in_full->alt_text_language_failures.size(), 3U);
    EXPECT_EQ(in_full->tagged_text_language, (TaggedTextLanguage{{page_3, 3}}));
    EXPECT_EQ(in_full->note_elements_with_duplicate_id.size(), 4U);  // the first holder, then three more
}

TEST(StructureTreeSharedElementTest, DistinctElementsShareTheirLanguageVerdictAndTableLayout)
{
    // Twenty elements naming one /Lang string, and twenty tables naming one /K whose rows span
    // different numbers of columns.
    constexpr std::uint32_t count = 20;
    ObjectBodies objects = {{9, "(en_GB)"},
                            {7, "[<< /S /TR /K [<< /S /TD >> << /S /TD >>] >> << /S /TR /K << /S /TD >> >>]"}};
    std::string kids;
    for (std::uint32_t element = 0; element < count; ++element) {
        objects.emplace_back(100 + element, "<< /S /P /Lang 9 0 R >>");
        objects.emplace_back(200 + element, "<< /S /Table /K 7 0 R >>");
        kids += fmt::format(" {} 0 R {} 0 R", 100 + element, 200 + element);
    }
    work_ledger::WorkCounts counts;
    const auto summary = walk_root(fmt::format("/K [{}]", kids), objects, pdfua1_demand, defaults(), &counts);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(counts.structure_languages_judged, 1U);
    EXPECT_EQ(counts.table_layouts, 1U);
    EXPECT_EQ(summary->language_failures_pdfua1.size(), count);
    EXPECT_EQ(summary->table_elements_with_unequal_row_column_spans.size(), count);
    EXPECT_EQ(summary->table_elements_with_unequal_row_column_spans.front().object_id, (PdfObjectId{200, 0}));
}

TEST(StructureTreeRoleMapTest, CyclesRemapsAndUnmappedTypes)
{
    struct Case {
        std::string_view role_map;
        std::string_view type;
        bool cycle;
        bool standard_remap;
        bool standard_remap_pdfua1;  // any entry for a standard type
        bool unmapped;
    };
    const Case cases[] = {
        {"<< /Foo /Bar /Bar /Foo >>", "Foo", true, false, false, false},  // a cycle is not "unmapped"
        {"<< /P /Span >>", "P", false, true, true, false},
        // A standard type mapped onto itself changes nothing: neither a remap nor a cycle, except
        // that PDF/UA-1 allows no entry for a standard type at all.
        {"<< /P /P >>", "P", false, false, true, false},
        {"<< /Document /Document /Span /Span /Link /Link /TD /TD >>", "Span", false, false, true, false},
        {"<< /Heading /Document /Document /Document >>", "Heading", false, false, true, false},
        // A custom type mapped onto itself never reaches a standard one; a chain that comes back
        // through another type is a cycle, standard types on it or not.
        {"<< /Foo /Foo >>", "Foo", true, false, false, false},
        {"<< /P /X /X /P >>", "P", true, true, true, false},
        {"<< /A /Span /Span /A >>", "A", true, true, true, false},
        {"<< /Heading1 /H1 >>", "Heading1", false, false, false, false},
        {"<< /Heading1 /H1 >>", "Custom", false, false, false, true},
        {"<< /A /B /B /C >>", "A", false, false, false, true},  // the chain ends at a name without mapping
        {"<< /A (H1) >>", "A", false, false, false, true},      // only names map
        {"<< /P (P) /Heading /H1 >>", "Heading", false, false, false, false},
        {"9 0 R", "Custom", false, false, false, true},  // unreadable: empty
        {"8 0 R", "Custom", false, false, false, true},  // a reference cycle: empty, no error
    };
    for (const Case& c : cases) {
        const auto summary = walk_root(fmt::format("/RoleMap {} /K << /S /{} >>", c.role_map, c.type),
                                       {{8, "8 0 R"}});
        ASSERT_TRUE(summary.has_value()) << c.role_map;
        EXPECT_EQ(summary->role_map_has_cycle, c.cycle) << c.role_map;
        EXPECT_EQ(summary->role_map_has_standard_remap, c.standard_remap) << c.role_map;
        EXPECT_EQ(summary->role_map_has_standard_remap_pdfua1, c.standard_remap_pdfua1) << c.role_map;
        EXPECT_EQ(summary->has_unmapped_type, c.unmapped) << c.role_map;
    }
}

// PDF/A-1 reads the role map with PDF 1.4's standard types, which lack Ruby, RB, RT, RP,
// Warichu, WT, WP, THead, TBody, TFoot and Annot: mapping them is no remap, leaving them unmapped
// is. The other readings keep ISO 32000-1's.
TEST(StructureTreeRoleMapTest, PdfA1ReadsPdf14StandardTypes)
{
    struct Reading {
        bool cycle;
        bool standard_remap;
        bool unmapped;
    };
    struct Case {
        std::string_view role_map;
        std::string_view types;  // the /S of the root's kids
        Reading iso32000;
        Reading pdf14;
    };
    const Case cases[] = {
        {"<< /Ruby /Span /RB /Span /RT /Span >>", "Ruby RB RT", {false, true, false}, {false, false, false}},
        {"<< >>", "THead", {false, false, false}, {false, false, true}},
        {"<< >>", "Annot", {false, false, false}, {false, false, true}},
        {"<< /THead /Sect /TBody /Sect /TFoot /Sect >>", "THead TBody TFoot", {false, true, false},
         {false, false, false}},
        {"<< /Note /Warichu >>", "Note", {false, true, false}, {false, true, false}},  // Note is standard in both
        {"<< /Aside /WT >>", "Aside", {false, false, false}, {false, false, true}},      // WT maps nowhere
        // A standard type mapped to itself keeps its type; a custom one never reaches a standard one.
        {"<< /TFoot /TFoot >>", "TFoot", {false, false, false}, {true, false, false}},
        {"<< /P /Span >>", "P", {false, true, false}, {false, true, false}},
        {"<< /Heading1 /H1 >>", "Heading1 Table TR TD", {false, false, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        std::string kids;
        for (const auto type : std::views::split(c.types, ' ')) {
            kids += fmt::format(" << /S /{} >>", std::string_view(type.begin(), type.end()));
        }
        const auto summary = walk_root(fmt::format("/RoleMap {} /K [{}]", c.role_map, kids));
        ASSERT_TRUE(summary.has_value()) << c.role_map;
        EXPECT_EQ(summary->role_map_has_cycle, c.iso32000.cycle) << c.role_map;
        EXPECT_EQ(summary->role_map_has_standard_remap, c.iso32000.standard_remap) << c.role_map;
        EXPECT_EQ(summary->has_unmapped_type, c.iso32000.unmapped) << c.role_map;
        EXPECT_EQ(summary->role_map_has_cycle_pdfa1, c.pdf14.cycle) << c.role_map;
        EXPECT_EQ(summary->role_map_has_standard_remap_pdfa1, c.pdf14.standard_remap) << c.role_map;
        EXPECT_EQ(summary->has_unmapped_type_pdfa1, c.pdf14.unmapped) << c.role_map;
    }
    for (const std::string_view later : {"Annot", "RB", "RP", "RT", "Ruby", "TBody", "TFoot", "THead", "WP", "WT",
                                         "Warichu"}) {
        EXPECT_TRUE(is_standard_structure_type(later)) << later;
        EXPECT_FALSE(is_standard_structure_type(later, StandardTypes::Pdf14)) << later;
    }
    EXPECT_TRUE(is_standard_structure_type("Form", StandardTypes::Pdf14));
    EXPECT_TRUE(is_standard_structure_type("Link", StandardTypes::Pdf14));
}

TEST(StructureTreeRoleMapTest, TheRoleMapIsReadOnlyWhenTheDemandAsksForIt)
{
    const auto summary = walk_root("/RoleMap << /Foo /Bar /Bar /Foo /P /Span >> /K << /S /Custom >>", {},
                                   utf8_only_demand);
    ASSERT_TRUE(summary.has_value());
    EXPECT_FALSE(summary->role_map_has_cycle);
    EXPECT_FALSE(summary->role_map_has_standard_remap);
    EXPECT_FALSE(summary->role_map_has_standard_remap_pdfua1);
    EXPECT_FALSE(summary->has_unmapped_type);
    EXPECT_EQ(summary->structure_types.count("Custom"), 1U);
}

TEST(StructureTreeRoleMapTest, AMapOfMoreEntriesThanTheObjectCountIsAnError)
{
    const pdf::Document document = test::load_objects({{1, "<< /A /B /B /A /C /P >>"}, {2, "5 0 R"}});
    auto limits = defaults();
    limits.max_object_count = 3;
    const auto whole = inspect_role_map(document, pdf::Object(pdf::ObjectId{1, 0}), limits);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->mappings, (RoleMappings{{"A", "B"}, {"B", "A"}, {"C", "P"}}));
    EXPECT_TRUE(whole->has_cycle);
    limits.max_object_count = 2;
    EXPECT_EQ(inspect_role_map(document, pdf::Object(pdf::ObjectId{1, 0}), limits).error(),
              PdfError(error::TooManyObjects{3, 2}));
    // A map that cannot be read is an empty one, whatever the object count.
    const auto missing = inspect_role_map(document, pdf::Object(pdf::ObjectId{2, 0}), limits);
    ASSERT_TRUE(missing.has_value());
    EXPECT_TRUE(missing->mappings.empty());
    // The walk ends with the error rather than judging types through part of the map.
    EXPECT_EQ(walk_root("/RoleMap << /A /B /B /A /C /P >>", {}, pdfua1_demand, limits).error(),
              PdfError(error::TooManyObjects{3, 2}));
}

TEST(StructureTreeRoleMapTest, StandardTypesResolveThroughChainsOfAnyLength)
{
    const RoleMappings mappings = {{"A", "B"}, {"B", "H1"}, {"P", "Span"}, {"X", "Y"}, {"Y", "X"}, {"Z", "Z"}};
    EXPECT_EQ(resolved_standard_type("A", mappings), "H1");
    EXPECT_EQ(resolved_standard_type("P", mappings), "P");  // a standard name is never looked up
    EXPECT_EQ(resolved_standard_type("P", {}), "P");
    EXPECT_EQ(resolved_standard_type("X", mappings), std::nullopt);
    EXPECT_EQ(resolved_standard_type("Z", mappings), std::nullopt);
    EXPECT_TRUE(resolves_to_standard_type("X", mappings));
    EXPECT_TRUE(resolves_to_standard_type("Z", mappings));
    EXPECT_FALSE(resolves_to_standard_type("Nothing", mappings));
    EXPECT_TRUE(is_standard_structure_type("Warichu"));
    EXPECT_FALSE(is_standard_structure_type("p"));
    EXPECT_FALSE(is_standard_structure_type("Artifact"));
    // A chain through every key of the map still reaches its end: N1 -> N2 -> ... -> N50 -> Sect.
    RoleMappings chain;
    for (int link = 1; link < 50; ++link) {
        chain.emplace(fmt::format("N{}", link), fmt::format("N{}", link + 1));
    }
    chain.emplace("N50", "Sect");
    EXPECT_EQ(resolved_standard_type("N1", chain), "Sect");
    RoleMapResolver resolver(chain);
    EXPECT_EQ(resolver.standard_type("N1"), "Sect");
    chain["N50"] = "N1";
    EXPECT_EQ(resolved_standard_type("N1", chain), std::nullopt);
    EXPECT_TRUE(resolves_to_standard_type("N1", chain));
}

// The step-by-step reading of cycle detection: from every key, follow the chain and stop at a
// repeated name, a name without mapping or a standard name mapped to itself.
bool cycle_by_following_every_key(const RoleMappings& mappings)
{
    bool cycle = false;
    for (const auto& [key, ignored] : mappings) {
        std::set<std::string> seen;
        std::string current = key;
        while (true) {
            if (!seen.insert(current).second) {
                cycle = true;
                break;
            }
            const auto mapped = mappings.find(current);
            if (mapped == mappings.end() || (mapped->second == current && is_standard_structure_type(current))) {
                break;
            }
            current = mapped->second;
        }
    }
    return cycle;
}

TEST(StructureTreeRoleMapTest, LinearAnswersAgreeWithFollowingEveryChain)
{
    // Random mapping graphs over a few custom and standard names.
    const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F", "P", "Span", "H1", "Table"};
    std::mt19937 random(12345);
    for (int round = 0; round < 400; ++round) {
        RoleMappings mappings;
        for (const std::string& name : names) {
            if (random() % 3 != 0) {
                mappings.emplace(name, names[random() % names.size()]);
            }
        }
        std::string text = "<<";
        for (const auto& [key, value] : mappings) {
            text += fmt::format(" /{} /{}", key, value);
        }
        const pdf::Document document = test::load_objects({{1, text + " >>"}});
        const auto read = inspect_role_map(document, pdf::Object(pdf::ObjectId{1, 0}), defaults());
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->mappings, mappings);
        ASSERT_EQ(read->has_cycle, cycle_by_following_every_key(mappings));

        RoleMapResolver resolver(mappings);
        for (const std::string& name : names) {
            ASSERT_EQ(resolver.standard_type(name), resolved_standard_type(name, mappings));
            ASSERT_EQ(resolver.resolves_to_standard(name), resolves_to_standard_type(name, mappings));
        }
    }
}

TEST(StructureTreeLanguageTest, MarkedContentReferencesTakeTheLanguageOfTheirAncestors)
{
    struct Case {
        std::string_view root;
        FeatureDemand demand;
        std::set<Pair> expected;
    };
    const Case cases[] = {
        // The element's page serves an MCR without its own /Pg.
        {"/K << /S /P /Lang (en) /Pg 3 0 R /K << /Type /MCR /MCID 3 >> >>", pdfua1_demand, {{page_3, 3}}},
        {"/K << /S /P /Lang (en) /Pg 3 0 R /K << /Type /MCR /Pg 8 0 R /MCID 3 >> >>", pdfua1_demand,
         {{PdfObjectId{8, 0}, 3}}},
        // A language anywhere above counts; none on the path gives nothing.
        {"/K << /S /Sect /Lang (en) /K << /S /P /Pg 3 0 R /K [<< /Type /MCR /MCID 1 >>] >> >>", pdfua1_demand,
         {{page_3, 1}}},
        {"/K << /S /P /Pg 3 0 R /K << /Type /MCR /MCID 3 >> >>", pdfua1_demand, {}},
        {"/K << /S /P /Lang null /Pg 3 0 R /K << /Type /MCR /MCID 3 >> >>", pdfua1_demand, {}},
        // MCRs enter whatever the demand; integer MCIDs only with the role-map bit.
        {"/K << /S /P /Lang (en) /Pg 3 0 R /K << /Type /MCR /MCID 3 >> >>", pdfa2b_demand, {{page_3, 3}}},
        {"/K << /S /P /Lang (en) /Pg 3 0 R /K [0 1 << /Type /MCR /MCID 2 >> 9 0 R] >>", pdfua1_demand,
         {{page_3, 0}, {page_3, 1}, {page_3, 2}}},
        {"/K << /S /P /Lang (en) /Pg 3 0 R /K [0 1 << /Type /MCR /MCID 2 >>] >>", utf8_only_demand, {{page_3, 2}}},
        {"/K << /S /P /Lang (en) /Pg 3 0 R /K 5 >>", pdfua1_demand, {{page_3, 5}}},
        // No page on the path: nothing to pair with.
        {"/K << /S /P /Lang (en) /K [0 << /Type /MCR /MCID 2 >>] >>", pdfua1_demand, {}},
    };
    for (const Case& c : cases) {
        const auto summary = walk_root(c.root, {{9, "7"}}, c.demand);
        ASSERT_TRUE(summary.has_value()) << c.root;
        EXPECT_EQ(summary->tagged_text_language, c.expected) << c.root;
    }
}

TEST(StructureTreeLanguageTest, TextAlternativesNeedALanguageOnThePath)
{
    const auto summary = walk_root(
        "/K [<< /S /Figure /Alt (a) /ActualText 9 0 R /E (e) >> << /S /Div /Lang (en) /K << /S /Figure /Alt (b) >> >>]",
        {{9, "(t)"}});
    ASSERT_TRUE(summary.has_value());
    ASSERT_EQ(summary->alt_text_language_failures.size(), 1U);
    EXPECT_EQ(summary->alt_text_language_failures.expanded()[0].description,
              "a structure element /Alt string has no local, inherited, or catalog /Lang");
    EXPECT_EQ(summary->actual_text_language_failures.size(), 1U);
    EXPECT_EQ(summary->expansion_text_language_failures.size(), 1U);
    // Without the element rules nothing is checked.
    const auto without = walk_root("/K << /S /Figure /Alt (a) >>", {}, utf8_only_demand);
    EXPECT_TRUE(without->alt_text_language_failures.empty());
}

}  // namespace
}  // namespace tessik::document_features
