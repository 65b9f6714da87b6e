/*
 * Exercises the check of a catalog's /OCProperties entry by building small PDF documents from
 * literal object bodies and comparing the findings with expected texts. Most tests go through one
 * helper that adds the catalog, runs the check under a fresh work ledger and hands back the
 * findings, with the ledger's counters when asked. The others load a document or build objects
 * themselves, because they expect an error, need a memo over the ledger or call the /Order walk
 * directly. Beside what is found, several tests pin how much work was done, so a change that reads
 * or decodes shared values again fails even if its findings stay right.
 */
#include <tessik/fixed_ceilings.hpp>
#include <tessik/structure/optional_content.hpp>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <string>
#include <vector>

#include "structure_fixtures.hpp"

namespace tessik::document_features {
namespace {

using test::TestObject;

// The default of a case that sets no demand, so a table row is judged under PDF/A-2b unless it
// says otherwise.
const FeatureDemand pdfa2_demand = FeatureDemand::for_profile(report::ValidationProfile::PdfA2b);
const FeatureDemand pdfua1_demand = FeatureDemand::for_profile(report::ValidationProfile::PdfUa1);

// Compares by text alone, since the findings carry no object number; the position inside the
// description is what tells configurations apart. The expectation inside the loop does not stop
// it, so a stray object number is reported and the texts are still collected.
std::vector<std::string> descriptions(const FindingList& failures)
{
    std::vector<std::string> texts;
    for (const RuleFailure& failure : failures.expanded()) {
        EXPECT_FALSE(failure.object_id.has_value()) << failure.description;
        texts.push_back(failure.description);
    }
    return texts;
}

// An expected list left out of a case stays empty and is compared all the same, so each row also
// asserts that no other kind of finding appears.
struct OptionalContentCase {
    std::string name;
    std::string properties;               // the /OCProperties value
    // Number 1 is reserved: inspect_case puts its catalog there.
    std::vector<TestObject> objects;      // objects beyond the catalog (number 1)
    FeatureDemand demand = pdfa2_demand;
    std::vector<std::string> missing_names = {};
    std::vector<std::string> duplicate_names = {};
    std::vector<std::string> invalid_orders = {};
    std::vector<std::string> as_entries = {};
};

// What the check finds; what it cost goes to `counts` when given.
OptionalContentFindings inspect_case(const OptionalContentCase& c, work_ledger::WorkCounts* counts = nullptr)
{
    std::vector<TestObject> objects = c.objects;
    objects.insert(objects.begin(), TestObject{1, "<< /Type /Catalog /OCProperties " + c.properties + " >>"});
    const pdf::Document document = test::load_test_objects(objects);
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto found = inspect_optional_content(document, test::dictionary_of(document, 1), work, c.demand);
    // A failed check is recorded here, but the function goes on and returns empty findings, so the
    // caller's comparisons run without touching an absent value.
    EXPECT_TRUE(found.has_value()) << found.error().message();
    // The counters are copied out because the ledger dies with this function; they are copied
    // after a failed check too.
    if (counts != nullptr) {
        *counts = work.counts();
    }
    return found.value_or(OptionalContentFindings{});
}

// Positions start at 0 with /D when it is present, and the entries of /Configs follow from 1.
// Without a usable /D the first usable entry of /Configs takes position 0.
std::string config(std::size_t n, std::string_view detail)
{
    return fmt::format("optional-content configuration {} {}", n, detail);
}

TEST(OptionalContentTest, FindingsPerConfiguration)
{
    const std::vector<TestObject> groups = {{10, "<< /Type /OCG /Name (A) >>"}, {11, "<< /Type /OCG /Name (B) >>"}};
    // In the missing-names row /View is a name object and not a string, () is empty, and <FEFF> is
    // a byte order mark with no text after it, so with the empty /D positions 0 to 3 are all
    // reported. In the row that leaves a group out, configuration 1 has no /Order and yields
    // nothing, while 0 names only group 10 and 2 reaches only group 11 through object 12, which
    // gives findings at 0 and 2.
    const std::vector<OptionalContentCase> cases = {
        {.name = "repeated name under PDF/A-2",
         .properties = "<< /D << /Name (View) >> /Configs [<< /Name (View) >>] >>",
         .objects = {},
         .duplicate_names = {config(1, "duplicates /Name \"View\"")}},
        {.name = "repeated name under PDF/UA-1",
         .properties = "<< /D << /Name (View) >> /Configs [<< /Name (View) >>] >>",
         .objects = {},
         .demand = pdfua1_demand},
        {.name = "names missing, as names and empty",
         .properties = "<< /D << >> /Configs [<< /Name /View >> << /Name () >> << /Name <FEFF> >>] >>",
         .objects = {},
         .missing_names = {config(0, "has no nonempty /Name"), config(1, "has no nonempty /Name"),
                           config(2, "has no nonempty /Name"), config(3, "has no nonempty /Name")}},
        {.name = "a missing /D takes no position",
         .properties = "<< /D 9 0 R /Configs [<< /AS [] >> 8 0 R] >>",
         .objects = {},
         .missing_names = {config(0, "has no nonempty /Name")},
         .as_entries = {config(0, "contains /AS")}},
        {.name = "/AS null is not set",
         .properties = "<< /D << /Name (V) /AS null >> >>",
         .objects = {}},
        {.name = "/Order naming every group, nested",
         .properties = "<< /OCGs [10 0 R 11 0 R] /D << /Name (V) /Order [10 0 R [(Group) [11 0 R]]] >> >>",
         .objects = groups},
        {.name = "/Order leaving a group out",
         .properties = "<< /OCGs [10 0 R 11 0 R] /D << /Name (V) /Order [10 0 R] >> "
                       "/Configs [<< /Name (W) >> << /Name (X) /Order 12 0 R >>] >>",
         .objects = {groups[0], groups[1], {12, "[11 0 R]"}},
         .invalid_orders = {config(0, "/Order omits an OCG"), config(2, "/Order omits an OCG")}},
        {.name = "/Order is not judged under PDF/UA-1",
         .properties = "<< /OCGs [10 0 R 11 0 R] /D << /Name (V) /Order [] >> >>",
         .objects = groups,
         .demand = pdfua1_demand},
        {.name = "groups written directly cannot be omitted",
         .properties = "<< /OCGs [<< /Type /OCG /Name (A) >>] /D << /Name (V) /Order [] >> >>",
         .objects = {}},
        {.name = "properties that are not a dictionary", .properties = "[<< /Name () >>]", .objects = {}},
    };
    for (const OptionalContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionalContentFindings found = inspect_case(c);
        // Whole vectors are compared, so the order of the findings counts as well as their texts.
        EXPECT_EQ(descriptions(found.missing_names), c.missing_names);
        EXPECT_EQ(descriptions(found.duplicate_names), c.duplicate_names);
        EXPECT_EQ(descriptions(found.invalid_orders), c.invalid_orders);
        EXPECT_EQ(descriptions(found.as_entries), c.as_entries);
    }
}

// Configurations that name one /Order (one configuration listed again, or one array named by
// several) read it once, and each is still judged in its own position.
TEST(OptionalContentTest, AnOrderNamedByManyConfigurationsIsReadOnce)
{
    const std::string listed_again = fmt::format("[{}]", fmt::join(std::vector<std::string>(50, "13 0 R"), " "));
    std::string naming_one_order;
    std::string orders_of_their_own;
    // The names c0 to c49 differ, so neither input brings in repeated names.
    for (int n = 0; n < 50; ++n) {
        naming_one_order += fmt::format(" << /Name (c{}) /Order 12 0 R >>", n);
        orders_of_their_own += fmt::format(" << /Name (c{}) /Order [10 0 R] >>", n);
    }
    struct Case {
        std::string name;
        std::string configurations;    // the /Configs value
        std::uint64_t entries_walked;  // /D's two entries included
        std::size_t invalid_orders;
        std::uint64_t walk_visits;     // the values read and each /Order array read
    };
    // Object 13 lists group 10 three times and never 11: three entries read once, yet fifty
    // findings. Object 12 holds a reference, a nested array and the reference inside it, also
    // three entries, and names both groups, so nothing is found. Arrays of their own cost one
    // entry each, 50 in all, and each omits group 11. The visits add the arrays read to the
    // entries: /D's and the shared one make 2 + 3 + 2 = 7, while /D's and fifty others make 2 + 50
    // + 51 = 103.
    const Case cases[] = {
        {"one configuration listed fifty times", listed_again, 2 + 3, 50, 2 + 3 + 2},
        {"fifty configurations naming one /Order", "[" + naming_one_order + "]", 2 + 3, 0, 2 + 3 + 2},
        {"fifty configurations with an /Order each", "[" + orders_of_their_own + "]", 2 + 50, 50, 2 + 50 + 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionalContentCase inspected{
            .name = c.name,
            .properties = "<< /OCGs [10 0 R 11 0 R] /D << /Name (V) /Order [10 0 R 11 0 R] >> /Configs " +
                          c.configurations + " >>",
            .objects = {{10, "<< /Type /OCG /Name (A) >>"},
                        {11, "<< /Type /OCG /Name (B) >>"},
                        {12, "[10 0 R [11 0 R]]"},
                        {13, "<< /Name (W) /Order [10 0 R 10 0 R 10 0 R] >>"}}};
        work_ledger::WorkCounts counts;
        const OptionalContentFindings found = inspect_case(inspected, &counts);
        EXPECT_EQ(counts.order_entries_walked, c.entries_walked);
        EXPECT_EQ(counts.walk_visits, c.walk_visits);
        // This must stop the test on a mismatch, because the next check calls back() on the list.
        ASSERT_EQ(found.invalid_orders.size(), c.invalid_orders);
        if (c.invalid_orders > 0) {
            // /D at position 0 names both groups and passes, so the fiftieth finding belongs to
            // position 50; a result shared between configurations must not carry the first one's
            // position along.
            EXPECT_EQ(found.invalid_orders.expanded().back().description,
                      config(c.invalid_orders, "/Order omits an OCG"));
        }
    }
}

// One long /Name that many configurations name: decoded once, and each duplicate finding quotes
// an excerpt of it with the cut marked; with reuse switched off it is decoded at every position,
// and the findings are the same.
TEST(OptionalContentTest, ALongNameSharedByManyConfigurationsIsDecodedOnceAndQuotedCut)
{
    const std::string configurations = fmt::format("[{}]", fmt::join(std::vector<std::string>(100, "<< /Name 7 0 R >>"), " "));
    const std::string long_name(4096, 'n');
    const std::vector<TestObject> objects = {
        {1, "<< /Type /Catalog /OCProperties << /D << /Name 7 0 R >> /Configs " + configurations + " >> >>"},
        {7, "(" + long_name + ")"}};
    const pdf::Document document = test::load_test_objects(objects);
    // The first finding is at position 1, because /D at position 0 is the first holder of the
    // name. The quote keeps 512 of the 4096 characters, and the marker gives the full length.
    const std::string expected = config(1, "duplicates /Name \"" + std::string(512, 'n') + "\" [cut: 4096 bytes in all]");
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "reused" : "done again");
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        // The memo reaches the check only through the ledger it is built on, as the call below
        // passes `work` alone. Declared after the ledger, it is destroyed before it.
        work_ledger::DocumentMemo memo(work, reuse);
        const auto found = inspect_optional_content(document, test::dictionary_of(document, 1), work, pdfa2_demand);
        ASSERT_TRUE(found.has_value());
        // Without reuse the name is decoded once for /D and once for each of the 100
        // configurations, hence 101.
        EXPECT_EQ(work.counts().values_derived[object_memo::Derived::TextString], reuse ? 1U : 101U);
        ASSERT_EQ(found->duplicate_names.size(), 100U);
        EXPECT_EQ(found->duplicate_names.front().description, expected);
    }
}

// Names are compared as the PDF text strings they are: "Café" and "Cafè" in PDFDocEncoding (or
// as UTF-16BE) differ, while the same name written in two encodings repeats.
TEST(OptionalContentTest, NamesCompareAsDecodedTextStrings)
{
    // Byte E9 is é and E8 is è in PDFDocEncoding, so the first pair differs in its last letter
    // only. The third case writes é once as E9 and once as UTF-16BE 00E9; both decode to the same
    // text, which the finding quotes as UTF-8 C3 A9. In the last case the PDF string's \t is a
    // real tab, and the description shows it as a backslash and a t.
    const std::vector<OptionalContentCase> cases = {
        {.name = "PDFDocEncoding letters outside ASCII",
         .properties = "<< /D << /Name <436166E9> >> /Configs [<< /Name <436166E8> >>] >>",
         .objects = {}},
        {.name = "UTF-16BE letters outside ASCII",
         .properties = "<< /D << /Name <FEFF00430061006600E9> >> /Configs [<< /Name <FEFF00430061006600E8> >>] >>",
         .objects = {}},
        {.name = "one name in two encodings",
         .properties = "<< /D << /Name <436166E9> >> /Configs [<< /Name <FEFF00430061006600E9> >>] >>",
         .objects = {},
         .duplicate_names = {config(1, "duplicates /Name \"Caf\xC3\xA9\"")}},
        {.name = "control characters are escaped",
         .properties = "<< /D << /Name (a\\tb) >> /Configs [<< /Name (a\\tb) >>] >>",
         .objects = {},
         .duplicate_names = {config(1, "duplicates /Name \"a\\tb\"")}},
    };
    for (const OptionalContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descriptions(inspect_case(c).duplicate_names), c.duplicate_names);
    }
}

TEST(OptionalContentTest, ReferenceCyclesEndTheCheck)
{
    // Objects 7 and 8 refer to each other, so resolving /Name never reaches a value. The check
    // must return the error instead of treating the name as missing.
    const pdf::Document document = test::load_test_objects({
        {1, "<< /Type /Catalog /OCProperties << /D << /Name 7 0 R >> >> >>"},
        {7, "8 0 R"},
        {8, "7 0 R"},
    });
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto found = inspect_optional_content(document, test::dictionary_of(document, 1), work, pdfa2_demand);
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().is<error::ReferenceDepth>());
}

// Nested /Order arrays cost no native stack: under unlimited limits they are walked down to the
// walk's fixed ceiling, and one level more is refused, naming it.
TEST(OptionalContentTest, DeepOrderArraysAreWalkedWithoutRecursion)
{
    // The document has no object 5, yet its number is expected below: references are collected by
    // number without needing their targets.
    const pdf::Document document = test::load_test_objects({{1, "<< >>"}});
    for (const std::size_t levels : {fixed_ceilings::tree_walk_levels, fixed_ceilings::tree_walk_levels + 1}) {
        // The outermost array at level 0 and the reference at `levels`.
        std::vector<pdf::Object> arrays(levels + 1);
        // The vector has its full size before any pointer into it is taken, so no later growth can
        // move the elements. Each pass wraps the previous object in a one-element array.
        arrays[0] = test::reference_to(5);
        for (std::size_t i = 1; i <= levels; ++i) {
            arrays[i] = pdf::Object(pdf::Array(&arrays[i - 1], 1));
        }
        // With the configurable limits lifted, the fixed ceiling is what stops the deeper walk.
        work_ledger::WorkLedger work(limits::SafetyLimits::unlimited());
        object_walk::ObjectWalk walk(document, work);
        std::set<PdfObjectId> ids;
        const auto read = collect_object_references(walk, arrays[levels], ids);
        if (levels > fixed_ceilings::tree_walk_levels) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(),
                      PdfError(error::ReferenceDepth{fixed_ceilings::tree_walk_levels, "tree walk levels"}));
            continue;
        }
        ASSERT_TRUE(read) << read.error().message();
        // Each of the nested arrays holds one entry, so the entries read equal `levels`; the
        // visits below are one higher because the outermost array is visited without being an
        // entry of another.
        EXPECT_EQ(*read, levels);
        EXPECT_EQ(ids, (std::set<PdfObjectId>{{5, 0}}));
        EXPECT_EQ(work.counts().walk_visits, levels + 1);
    }
}

}  // namespace
}  // namespace tessik::document_features
