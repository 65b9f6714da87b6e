/*
 * Checks how references are followed to objects, and the lookups built on that: typed dictionary
 * entries, attributes inherited through /Parent, the catalog and the list of pages. Each test
 * writes a small file from numbered object bodies, loads it and compares results with objects of
 * that same document. Cycles, missing objects and configured limits recur throughout, because each
 * lookup must end on them in its own defined way: with an error, with no value or by skipping the
 * object. The sets that remember visited identifiers are tested here too.
 */
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/intake/page_tree.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf_builder.hpp"

namespace tessik::object_resolution {
namespace {

using test::PdfBuilder;

// A loaded document built from numbered object bodies and a trailer text.
pdf::Document load(const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                   std::string_view trailer = "<< /Size 1 >>")
{
    // The default trailer has no /Root, which is enough for the tests that look objects up by
    // number. Tests of the catalog and the page tree pass their own.
    auto document =
        pdf::load_document(std::make_shared<const std::string>(test::file_of_objects(objects, trailer)), pdf::LoadOptions{});
    // The message is read only when the check fails, since a loaded document has no error to show.
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return std::move(*document);
}

pdf::Object reference(std::uint32_t number) { return pdf::Object(pdf::ObjectId{number, 0}); }

limits::SafetyLimits with_depth(std::size_t depth)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_reference_depth = depth;
    return limits;
}

// Expected results, spelled out so that comparisons pick one operator.
using NameResult = PdfResult<std::optional<std::string_view>>;
using BoolResult = PdfResult<std::optional<bool>>;
using IntegerResult = PdfResult<std::optional<std::int64_t>>;

const PdfError kMissing = PdfError(error::UnexpectedObject{"missing indirect object"});
// The error carries the configured limit, not the depth that was reached, so expected values are
// written with the limit of the call.
PdfError depth_error(std::size_t depth) { return PdfError(error::ReferenceDepth{depth}); }

// Objects 1-3 cycle, 4 -> 5 -> 6 is a chain of references to a dictionary, 8 is null.
pdf::Document chains()
{
    return load({{1, "1 0 R"}, {2, "3 0 R"}, {3, "2 0 R"}, {4, "5 0 R"}, {5, "6 0 R"}, {6, "<< /K /V >>"},
                 {8, "null"}});
}

TEST(ObjectResolutionTest, FollowsChainsWithinTheDepth)
{
    const pdf::Document document = chains();
    // These are pointers into the document, so the comparisons below demand the very object the
    // document holds and not an equal copy.
    const pdf::Object* dictionary = document.find({6, 0});
    const pdf::Object* null_object = document.find({8, 0});
    struct Case {
        const char* label;
        pdf::Object start;
        std::size_t depth;
        PdfResult<const pdf::Object*> expected;
    };
    // The starting reference counts as the first: from a reference to 5 there are two, the start
    // and object 5, before the dictionary in 6. From a reference to 4 there are three, so depth 2
    // fails and depth 3 succeeds. A missing object is reported as missing even at depth 0. The
    // cycle under SIZE_MAX has to be recognised as a cycle, since counting up to that limit would
    // not end in practice.
    const std::vector<Case> cases = {
        {"self reference", reference(1), 256, std::unexpected(depth_error(256))},
        {"two references to each other", reference(2), 256, std::unexpected(depth_error(256))},
        {"cycle with no depth limit", reference(2), SIZE_MAX, std::unexpected(depth_error(SIZE_MAX))},
        {"two references at depth 2", reference(5), 2, dictionary},
        {"three references at depth 2", reference(4), 2, std::unexpected(depth_error(2))},
        {"three references at depth 3", reference(4), 3, dictionary},
        {"reference at depth 0", reference(6), 0, std::unexpected(depth_error(0))},
        {"missing before the depth", reference(99), 0, std::unexpected(kMissing)},
        {"null object is found", reference(8), 1, null_object},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(resolve(document, test.start, test.depth), test.expected) << test.label;
    }
    // A value that is no reference comes back as the address passed in, and uses none of the
    // depth.
    const pdf::Object direct(5);
    EXPECT_EQ(resolve(document, direct, 0), &direct);

    // Missing objects are absent for the optional form; depth errors still pass through.
    EXPECT_EQ(resolve_optional(document, reference(99), 256), nullptr);
    // A null object exists, so it is returned as an object. The null pointer is kept for a
    // reference that leads nowhere.
    EXPECT_EQ(resolve_optional(document, reference(8), 256), null_object);
    EXPECT_EQ(resolve_optional(document, reference(1), 256), std::unexpected(depth_error(256)));
}

TEST(ObjectResolutionTest, FollowsLongChainsWithoutLimits)
{
    constexpr std::uint32_t length = 20000;
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    // Each object below the last holds only a reference to the next, so the string in object 20000
    // is reached through all of them.
    for (std::uint32_t number = 1; number < length; ++number) {
        objects.emplace_back(number, fmt::format("{} 0 R", number + 1));
    }
    objects.emplace_back(length, "(end)");
    const pdf::Document document = load(objects);
    const auto end = resolve(document, reference(1), SIZE_MAX);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, document.find({length, 0}));
    // The start and the objects 1 to length - 1 are `length` references.
    EXPECT_EQ(resolve(document, reference(1), length), *end);
    // One less than the 20000 references needed, which pins the limit to the exact count.
    EXPECT_EQ(resolve(document, reference(1), length - 1), std::unexpected(depth_error(length - 1)));
}

TEST(ObjectResolutionTest, ReadsTypedEntries)
{
    // The keys cover the ways an entry can be held: /NR, /RI and /SR through a reference, /Z as a
    // written null, /ZR as a reference to null, /M as a reference to a missing object and /C as a
    // reference that loops.
    const pdf::Document document =
        load({{1, "1 0 R"},
              {10, "<< /N /Name /NR 11 0 R /B true /I 42 /R 4.5 /RI 12 0 R /S (x) /SR 13 0 R /E () /Z null /M 99 0 R "
                   "/C 1 0 R /ZR 8 0 R >>"},
              {8, "null"}, {11, "/Indirect"}, {12, "7"}, {13, "(y)"}});
    const pdf::Dictionary entries = *document.find({10, 0})->as_dictionary();
    const auto cycle = std::unexpected(depth_error(256));

    // An entry of another type, an absent key and a missing object all read as no value. A
    // reference that cannot be followed within the depth is an error, so a caller can tell the two
    // apart.
    EXPECT_EQ(resolved_name(document, entries, "N", 256), NameResult("Name"));
    EXPECT_EQ(resolved_name(document, entries, "NR", 256), NameResult("Indirect"));
    EXPECT_EQ(resolved_name(document, entries, "I", 256), std::nullopt);
    EXPECT_EQ(resolved_name(document, entries, "absent", 256), std::nullopt);
    EXPECT_EQ(resolved_name(document, entries, "M", 256), std::nullopt);
    EXPECT_EQ(resolved_name(document, entries, "C", 256), cycle);
    // Depth 0 refuses even the single reference that /NR holds.
    EXPECT_EQ(resolved_name(document, entries, "NR", 0), std::unexpected(depth_error(0)));

    EXPECT_EQ(resolved_bool(document, entries, "B", 256), BoolResult(true));
    EXPECT_EQ(resolved_bool(document, entries, "I", 256), std::nullopt);
    EXPECT_EQ(resolved_integer(document, entries, "I", 256), IntegerResult(42));
    EXPECT_EQ(resolved_integer(document, entries, "RI", 256), IntegerResult(7));
    // A real number is not converted: 4.5 gives no value instead of 4.
    EXPECT_EQ(resolved_integer(document, entries, "R", 256), std::nullopt);
    EXPECT_EQ(resolved_integer(document, entries, "C", 256), cycle);

    // These answers are plain true or false: an empty string, a value of another type and a
    // missing object are all false, and only the loop is an error.
    EXPECT_EQ(has_non_empty_string_entry(document, entries, "S", 256), true);
    EXPECT_EQ(has_non_empty_string_entry(document, entries, "SR", 256), true);
    EXPECT_EQ(has_non_empty_string_entry(document, entries, "E", 256), false);
    EXPECT_EQ(has_non_empty_string_entry(document, entries, "N", 256), false);
    EXPECT_EQ(has_non_empty_string_entry(document, entries, "M", 256), false);
    EXPECT_EQ(has_non_empty_string_entry(document, entries, "C", 256), cycle);

    // A null counts as no entry whether it is written in place or reached through a reference, and
    // so does a reference to a missing object.
    EXPECT_EQ(has_non_null_entry(document, entries, "I", 256), true);
    EXPECT_EQ(has_non_null_entry(document, entries, "Z", 256), false);
    EXPECT_EQ(has_non_null_entry(document, entries, "ZR", 256), false);
    EXPECT_EQ(has_non_null_entry(document, entries, "M", 256), false);
    EXPECT_EQ(has_non_null_entry(document, entries, "absent", 256), false);
    EXPECT_EQ(has_non_null_entry(document, entries, "C", 256), cycle);

    // Presence as written: a reference counts even when it leads to null or nowhere.
    EXPECT_TRUE(contains_key(entries, "I"));
    EXPECT_TRUE(contains_key(entries, "M"));
    EXPECT_TRUE(contains_key(entries, "ZR"));
    // A null written in place is treated as if the key were absent, which is the PDF rule for
    // dictionary entries.
    EXPECT_FALSE(contains_key(entries, "Z"));
    EXPECT_FALSE(contains_key(entries, "absent"));
}

TEST(ObjectResolutionTest, ReadsNumbersAndDictionariesAsWritten)
{
    const pdf::Document document = load({{1, "<< /A 1 >>"}, {2, "<< /Length 0 >>\nstream\n\nendstream"}});
    // Integers are widened to a floating-point value. A reference gives nothing here, because this
    // function has no document to follow it in.
    EXPECT_EQ(object_number(pdf::Object(3)), 3.0);
    EXPECT_EQ(object_number(pdf::Object(4.5)), 4.5);
    EXPECT_EQ(object_number(reference(1)), std::nullopt);
    EXPECT_EQ(object_number(pdf::Object(true)), std::nullopt);

    EXPECT_EQ(dictionary_based(*document.find({1, 0})), document.find({1, 0})->as_dictionary());
    // For a stream the result is the dictionary in front of its data, so callers can treat both
    // kinds of object alike.
    EXPECT_EQ(dictionary_based(*document.find({2, 0})), document.find({2, 0})->as_stream()->dictionary());
    // Object 1 is a dictionary, but the reference to it is not followed.
    EXPECT_EQ(dictionary_based(reference(1)), std::nullopt);
    EXPECT_EQ(dictionary_based(pdf::Object(1)), std::nullopt);
}

TEST(ObjectResolutionTest, VisitedSpillsPastEight)
{
    Visited visited;
    for (std::uint32_t number = 1; number <= 8; ++number) {
        EXPECT_TRUE(visited.insert({number, 0}));
    }
    // The ninth identifier is the one past the size the test is named for. The loop after it
    // checks that the first eight are still known.
    EXPECT_TRUE(visited.insert({9, 0}));
    for (std::uint32_t number = 1; number <= 9; ++number) {
        EXPECT_FALSE(visited.insert({number, 0})) << number;
    }
    // The generation is part of the identity: object 1 is already in with generation 0, and
    // generation 1 is still new.
    EXPECT_TRUE(visited.insert({1, 1}));
    EXPECT_TRUE(visited.contains({1, 1}));
    EXPECT_FALSE(visited.contains({10, 0}));
}

// Marks answer as a hash set of identifiers would, for identifiers the document holds (other
// generations of them included) and for dangling ones, in any order and repeated.
TEST(ObjectResolutionTest, ObjectMarksAgreeWithASetOfIdentifiers)
{
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    // Holds the 20 numbers 1, 4, 7 up to 58, leaving gaps between them for dangling identifiers.
    for (std::uint32_t number = 1; number <= 60; number += 3) {
        objects.emplace_back(number, "<< >>");
    }
    const pdf::Document document = load(objects);
    ObjectMarks marks(document);
    std::unordered_set<PdfObjectId> expected;
    // The fixed seed makes the sequence the same on each run, so a failing step can be repeated.
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
        // Numbers run from 0 to 69 and so also fall into the gaps and past the last object. Braces
        // evaluate from left to right, so the number is drawn before the generation, which is 1
        // about one time in four.
        const PdfObjectId id{static_cast<std::uint32_t>(random() % 70), static_cast<std::uint16_t>(random() % 4 == 0)};
        // Both inserts must run at every step, since each reports whether the identifier was new
        // and the two sets have to stay in step.
        EXPECT_EQ(marks.insert(id), expected.insert(id).second) << id.object_number << " " << id.generation;
    }
    // The 20 held numbers with two generations make at most 40 identifiers, so a count above 60
    // needs dangling ones.
    EXPECT_GT(expected.size(), 60u);  // held and dangling identifiers both met
}

// The inherited value as an optional integer, as a caller would extract it.
PdfResult<std::optional<std::int64_t>> inherited_rotate(const pdf::Document& document, const pdf::Dictionary& node,
                                                        const limits::SafetyLimits& limits)
{
    work_ledger::WorkLedger work(limits);
    // The walk looks for the key on the node and then on its ancestors, and hands the nearest
    // value found to the callback as written. That is why the callback follows references itself,
    // under the same limits.
    return object_walk::walk_inherited(document, work, node, "Rotate",
                          [&](const pdf::Document& from, const pdf::Object& value)
                              -> PdfResult<std::optional<std::int64_t>> {
                              const auto resolved = resolve_optional(from, value, limits.max_reference_depth);
                              if (!resolved) {
                                  return std::unexpected(resolved.error());
                              }
                              // A value that leads to a missing object and one that is no integer
                              // both end as no value. Neither sends the walk further up.
                              return *resolved == nullptr ? std::nullopt : (*resolved)->as_integer();
                          });
}

TEST(ObjectResolutionTest, WalksInheritedAttributes)
{
    // 1 is the page; 2, 3, 4 its ancestors; 4 holds /Rotate through a reference.
    const pdf::Document document =
        load({{1, "<< /Type /Page /Parent 2 0 R >>"}, {2, "<< /Parent 3 0 R >>"}, {3, "<< /Parent 4 0 R >>"},
              {4, "<< /Rotate 9 0 R >>"}, {9, "90"},
              {10, "<< /Parent 11 0 R >>"}, {11, "<< /Parent 10 0 R >>"},          // a /Parent cycle
              {12, "<< /Parent << /Parent 13 0 R >> >>"}, {13, "<< /Rotate /NotAnInteger >>"},
              {14, "<< /Parent 15 0 R >>"}, {15, "[1]"},                            // a parent that is no dictionary
              {16, "<< /Rotate 180 /Parent 4 0 R >>"}, {17, "<< /Parent 99 0 R >>"},
              {18, "<< /Rotate null /Parent 4 0 R >>"},                              // null ends the climb
              {19, "<< /Parent 20 0 R >>"}, {20, "<< /Parent 21 0 R >>"}, {21, "<< /Parent 20 0 R >>"},
              {22, "<< /Parent 22 0 R >>"},                                          // its own parent
              {23, "<< /Parent 24 0 R >>"}, {24, "<< /Rotate 270 /Parent 25 0 R >>"},  // held below a loop
              {25, "<< /Rotate 0 /Parent 24 0 R >>"}});
    // Dereferences the lookup unchecked, so it may be called only with the number of an object
    // that is a dictionary.
    const auto node = [&](std::uint32_t number) {
        return *document.find({number, 0})->as_dictionary();
    };
    const auto defaults = limits::SafetyLimits::defaults();
    EXPECT_EQ(inherited_rotate(document, node(1), defaults), IntegerResult(90));
    // The node's own 180 wins although its parent, object 4, would supply 90.
    EXPECT_EQ(inherited_rotate(document, node(16), defaults), IntegerResult(180));
    EXPECT_EQ(inherited_rotate(document, node(12), defaults), std::nullopt);  // found, but extracts nothing
    EXPECT_EQ(inherited_rotate(document, node(14), defaults), std::nullopt);
    EXPECT_EQ(inherited_rotate(document, node(17), defaults), std::nullopt);
    EXPECT_EQ(inherited_rotate(document, node(18), defaults), std::nullopt);
    // With PassedOver the null on object 18 does not end the climb, so the entry of object 4 is
    // found. It comes back as written, a reference to object 9, not as 90.
    work_ledger::WorkLedger passing(defaults);
    EXPECT_EQ(object_walk::inherited_entry(document, passing, node(18), "Rotate", object_walk::WrittenNull::PassedOver),
              document.find({4, 0})->as_dictionary()->find("Rotate"));
    // A loop ends the climb: the entry is what the nodes before it hold, under any limits.
    for (const auto& setting : {defaults, limits::SafetyLimits::unlimited()}) {
        EXPECT_EQ(inherited_rotate(document, node(10), setting), std::nullopt);
        EXPECT_EQ(inherited_rotate(document, node(19), setting), std::nullopt);  // a loop above
        EXPECT_EQ(inherited_rotate(document, node(22), setting), std::nullopt);
        // Object 24 holds the value and is reached before the climb could come round to it again,
        // so the loop above it does no harm.
        EXPECT_EQ(inherited_rotate(document, node(23), setting), IntegerResult(270));
    }

    // The node is at level 0 and its ancestors three levels up.
    EXPECT_EQ(inherited_rotate(document, node(1), with_depth(3)), IntegerResult(90));
    // The value sits on object 4, three levels up. With a limit of 2 the climb may reach object 3
    // and fails on going further.
    EXPECT_EQ(inherited_rotate(document, node(1), with_depth(2)), std::unexpected(depth_error(2)));
    // Depth 0 still allows the node itself to be read, and object 4 holds the key, so no parent is
    // needed.
    work_ledger::WorkLedger work(with_depth(0));
    EXPECT_EQ(object_walk::inherited_entry(document, work, node(4), "Rotate"),
              document.find({4, 0})->as_dictionary()->find("Rotate"));
    // Each node examined is one step of the climb, charged in the ledger.
    EXPECT_EQ(work.counts().parent_climb_steps, 1U);
    EXPECT_EQ(object_walk::inherited_entry(document, work, node(1), "Rotate"), std::unexpected(depth_error(0)));
    // The failed climb adds one step for object 1 itself. Its parent is refused before it is
    // examined and so is not charged, which takes the total from 1 to 2.
    EXPECT_EQ(work.counts().parent_climb_steps, 2U);
}

// ---- Catalog ----------------------------------------------------------------------------------

TEST(CatalogTest, FindsTheCatalogThroughRoot)
{
    const std::vector<std::pair<std::uint32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {3, "<< /Type 4 0 R >>"}, {4, "/Catalog"},
        {5, "<< /Type /Catalog /Length 0 >>\nstream\n\nendstream"}, {6, "6 0 R"}, {7, "8 0 R"},
        {8, "<< /Type /Catalog >>"}};
    const auto defaults = limits::SafetyLimits::defaults();
    // The reference written in the trailer and the catalog it leads to are expected separately,
    // because the first can exist without the second.
    struct Case {
        const char* trailer;
        std::optional<PdfObjectId> root;
        std::optional<PdfObjectId> catalog;  // identifier of the catalog found
        bool fails = false;
    };
    // The catalog is known by the identifier in the trailer: /Root 7 leads on to object 8, yet the
    // result says 7. A /Root that leads to something other than a suitable dictionary gives no
    // catalog without an error, and only the loop in object 6 fails.
    const std::vector<Case> cases = {
        {"<< /Root 1 0 R >>", PdfObjectId{1, 0}, PdfObjectId{1, 0}},
        {"<< /Root 7 0 R >>", PdfObjectId{7, 0}, PdfObjectId{7, 0}},  // through a second reference
        {"<< /Root << /Type /Catalog >> >>", std::nullopt, std::nullopt},
        {"<< /Root 3 0 R >>", PdfObjectId{3, 0}, std::nullopt},  // /Type is not written directly
        {"<< /Root 5 0 R >>", PdfObjectId{5, 0}, std::nullopt},  // a stream
        {"<< /Root 99 0 R >>", PdfObjectId{99, 0}, std::nullopt},
        {"<< /Size 9 >>", std::nullopt, std::nullopt},
        {"<< /Root 6 0 R >>", PdfObjectId{6, 0}, std::nullopt, true},
    };
    for (const Case& test : cases) {
        const pdf::Document document = load(objects, test.trailer);
        EXPECT_EQ(catalog::root_reference_id(document), test.root) << test.trailer;
        const auto found = catalog::resolve_catalog(document, defaults);
        if (test.fails) {
            EXPECT_EQ(found, std::unexpected(depth_error(256))) << test.trailer;
            // A failed lookup has no value, so the checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(found.has_value()) << test.trailer;
        EXPECT_EQ(found->has_value() ? std::optional((*found)->object_id) : std::nullopt, test.catalog) << test.trailer;
        if (found->has_value()) {
            EXPECT_TRUE((*found)->dictionary.find("Type")->is_name("Catalog"));
        }
    }
}

// ---- Page tree --------------------------------------------------------------------------------

PdfResult<std::vector<page_tree::PageEntry>> pages_of(const pdf::Document& document,
                                                      const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    // The catalog is looked up under the same limits as the pages, so a test that tightens them
    // must leave room for the single reference in /Root.
    const auto found = catalog::resolve_catalog(document, limits);
    EXPECT_TRUE(found.has_value() && found->has_value());
    return page_tree::collect_pages_outside_validation(document, (*found)->dictionary, limits);
}

// Pages written in place have no identifier and keep their position as an empty value, so the
// result also shows the order and the number of pages.
std::vector<std::optional<PdfObjectId>> ids_of(const std::vector<page_tree::PageEntry>& pages)
{
    std::vector<std::optional<PdfObjectId>> ids;
    for (const auto& page : pages) {
        ids.push_back(page.object_id());
    }
    return ids;
}

TEST(PageTreeTest, FlattensPagesInDocumentOrder)
{
    // Object 3 has its /Kids through a reference to array 8, which the walk has to follow. Among
    // the kids of object 2 the null, the stream 7 and the missing 99 are skipped, and the
    // dictionary written in place counts as a page.
    const pdf::Document document =
        load({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
              {2, "<< /Type /Pages /Kids [3 0 R 6 0 R << /Type /Page /Direct true >> null 7 0 R 99 0 R 4 0 R] >>"},
              {3, "<< /Type /Pages /Parent 2 0 R /Kids 8 0 R >>"},
              {8, "[4 0 R 5 0 R]"},
              {4, "<< /Type /Page /Parent 3 0 R >>"},
              {5, "<< /Type /Page /Parent 3 0 R >>"},
              {6, "<< /Type /Page /Parent 2 0 R >>"},
              {7, "<< /Length 0 >>\nstream\n\nendstream"}},
             "<< /Size 9 /Root 1 0 R >>");
    const auto pages = pages_of(document);
    ASSERT_TRUE(pages.has_value()) << pages.error().message();
    // Page 4 is listed twice: once under 3, once more directly under the root.
    EXPECT_EQ(ids_of(*pages), (std::vector<std::optional<PdfObjectId>>{PdfObjectId{4, 0}, PdfObjectId{5, 0},
                                                                        PdfObjectId{6, 0}, std::nullopt,
                                                                        PdfObjectId{4, 0}}));
    EXPECT_EQ((*pages)[0].resolve(document), document.find({4, 0})->as_dictionary());
    const auto direct = (*pages)[3].resolve(document);
    ASSERT_TRUE(direct.has_value());
    // The /Direct key occurs only in the page written in place, so finding it proves that the
    // entry carries that dictionary.
    EXPECT_TRUE(direct->contains("Direct"));
}

TEST(PageTreeTest, FailsOnBrokenTrees)
{
    struct Case {
        const char* label;
        std::string pages;  // the body of object 2, the root of the tree
        PdfResult<std::size_t> expected;  // the page count
    };
    const PdfError unrecognized = PdfError(error::UnexpectedObject{"page tree node has a missing or unrecognized /Type"});
    // A kid that is a dictionary must have a usable /Type written in place, or the whole listing
    // fails. Kids that are null, missing or not a dictionary, such as the name in object 3, are
    // skipped instead. A node among its own kids and a reference loop between objects 4 and 5 both
    // end as the depth error with the default limit of 256.
    const std::vector<Case> cases = {
        {"root that is a page", "<< /Type /Page >>", 1},
        {"kid without /Type", "<< /Type /Pages /Kids [<< /Parent 2 0 R >>] >>", std::unexpected(unrecognized)},
        {"root with an indirect /Type", "<< /Type 3 0 R /Kids [] >>", std::unexpected(unrecognized)},
        {"node that is its own kid", "<< /Type /Pages /Kids [2 0 R] >>", std::unexpected(depth_error(256))},
        {"kids that are not an array", "<< /Type /Pages /Kids 3 0 R >>", 0},
        {"no kids", "<< /Type /Pages >>", 0},
        {"null and missing kids", "<< /Type /Pages /Kids [null 99 0 R 3 0 R] >>", 0},
        {"kid that is a cycle of references", "<< /Type /Pages /Kids [4 0 R] >>", std::unexpected(depth_error(256))},
    };
    for (const Case& test : cases) {
        const pdf::Document document = load({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, test.pages},
                                             {3, "/Pages"}, {4, "5 0 R"}, {5, "4 0 R"}},
                                            "<< /Size 6 /Root 1 0 R >>");
        const auto pages = pages_of(document);
        // Reduces the list to its length but keeps an error as it is, so that one comparison
        // serves rows of both sorts.
        const PdfResult<std::size_t> count = pages ? PdfResult<std::size_t>(pages->size())
                                                   : PdfResult<std::size_t>(std::unexpected(pages.error()));
        EXPECT_EQ(count, test.expected) << test.label;
    }
}

// A chain of /Pages nodes: object 2 is the root at depth 0 and object 2 + d lies at depth d; the
// deepest holds one page.
pdf::Document page_chain(std::uint32_t deepest)
{
    std::vector<std::pair<std::uint32_t, std::string>> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (std::uint32_t depth = 0; depth < deepest; ++depth) {
        // The node at a given depth is object 2 + depth and its only kid is the next number. With
        // a deepest level of 5, objects 2 to 6 are inner nodes and object 7 is the page.
        objects.emplace_back(2 + depth, fmt::format("<< /Type /Pages /Kids [{} 0 R] >>", 3 + depth));
    }
    objects.emplace_back(2 + deepest, "<< /Type /Page >>");
    return load(objects, "<< /Root 1 0 R >>");
}

TEST(PageTreeTest, BoundsDepthAndSteps)
{
    const pdf::Document document = page_chain(5);  // the page lies at depth 5
    EXPECT_EQ(pages_of(document, with_depth(6))->size(), 1U);
    // A node whose depth equals the limit is refused, so the page at depth 5 needs a limit of 6.
    // This differs from the climb through /Parent, where a limit of 3 still reaches the third
    // ancestor.
    EXPECT_EQ(pages_of(document, with_depth(5)), std::unexpected(depth_error(5)));

    auto limits = limits::SafetyLimits::defaults();
    // The walk counts the tree nodes it takes, here five inner nodes and one page. The catalog is
    // not among them, although the file holds seven objects.
    limits.max_object_count = 6;
    EXPECT_EQ(pages_of(document, limits)->size(), 1U);
    limits.max_object_count = 5;
    // The error names the count that went over and the limit: the sixth node under a limit of 5.
    EXPECT_EQ(pages_of(document, limits), std::unexpected(PdfError(error::TooManyObjects{6, 5})));
}

TEST(PageTreeTest, WalksDeepTreesWithoutLimits)
{
    // The page lies 50000 levels down and is therefore object 50002. With the limits off, the walk
    // itself has to cope with that depth.
    const pdf::Document document = page_chain(50000);
    const auto pages = pages_of(document, limits::SafetyLimits::unlimited());
    ASSERT_TRUE(pages.has_value()) << pages.error().message();
    EXPECT_EQ(ids_of(*pages), (std::vector<std::optional<PdfObjectId>>{PdfObjectId{50002, 0}}));
}

TEST(PageTreeTest, PageEntryResolvesWithoutFollowingChains)
{
    const pdf::Document document = load({{1, "<< /Type /Page >>"}, {2, "1 0 R"}});
    EXPECT_EQ(page_tree::PageEntry(PdfObjectId{1, 0}).resolve(document), document.find({1, 0})->as_dictionary());
    // Object 2 holds only a reference to the page, and resolving an entry looks up one object
    // without going on from there.
    EXPECT_EQ(page_tree::PageEntry(PdfObjectId{2, 0}).resolve(document), std::nullopt);
    EXPECT_EQ(page_tree::PageEntry(PdfObjectId{3, 0}).resolve(document), std::nullopt);
    EXPECT_EQ(page_tree::PageEntry(pdf::Dictionary{}).object_id(), std::nullopt);
}

}  // namespace
}  // namespace tessik::object_resolution
