// Name trees and number trees walked as one shape: the entries offered, in order, for each kind of
// tree, and how a walk ends.

#include <tessik/intake/keyed_tree.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "object_document.hpp"

namespace tessik::keyed_tree {
namespace {

// The object bodies with every "/E" standing for the tree's entries key.
test::ObjectBodies for_kind(const test::ObjectBodies& objects, const TreeKind& kind)
{
    test::ObjectBodies written;
    for (const auto& [number, body] : objects) {
        std::string text = body;
        // The blank in the pattern keeps longer keys that begin with E from matching. Only the
        // letter is replaced, so "/E [/a]" becomes "/Names [/a]" for a name tree, and the search
        // goes on behind the slash just handled, so it cannot find the same place again.
        for (std::size_t at = text.find("/E "); at != std::string::npos; at = text.find("/E ", at + 1)) {
            text.replace(at + 1, 1, kind.entries_key);
        }
        written.emplace_back(number, std::move(text));
    }
    return written;
}

// One tree and what a walk of it must give. The default outcome, false, is a walk that ran to its
// end; true is one that a visit stopped, and an error is one that failed.
struct WalkCase {
    std::string_view name;
    test::ObjectBodies objects;  // object 1 is the root
    std::vector<std::string_view> name_tree_offers;  // the first entry of each array offered
    std::vector<std::string_view> number_tree_offers;
    PdfResult<bool> outcome = false;
};

// Completes a dictionary that a case leaves open: the text adds /Length, closes the dictionary and
// appends an empty stream body.
const std::string empty_stream = "/Length 0 >>\nstream\n\nendstream";

// Every case for both kinds: only the kids a kind takes as nodes differ. An entries array whose
// first entry is /stop stops the walk, one whose first is /fail fails it.
TEST(KeyedTreeTest, OffersEachNodesEntriesOnceInDocumentOrderAsTheKindTakesNodes)
{
    const PdfError failed(error::UnexpectedObject{"the visit failed"});
    // The kinds part where a kid is written in place or is a stream: the name tree offers its
    // entries, the number tree passes it over. In the last case both entries arrays are offered
    // before the error, because object 3 comes before the kid that leads back to the root.
    const std::vector<WalkCase> cases = {
        {"entries before kids, each kid's subtree before the next",
         {{1, "<< /E [/a] /Kids [2 0 R 3 0 R] >>"}, {2, "<< /Kids [4 0 R] >>"}, {3, "<< /E [/c] >>"},
          {4, "<< /E [/b 1] >>"}},
         {"a", "b", "c"},
         {"a", "b", "c"}},
        {"a kid written in place",
         {{1, "<< /Kids [<< /E [/a] >> 2 0 R] >>"}, {2, "<< /E [/b] >>"}},
         {"a", "b"},
         {"b"}},
        {"a kid that is a stream",
         {{1, "<< /Kids [2 0 R 3 0 R] >>"}, {2, "<< /E [/a] " + empty_stream}, {3, "<< /E [/b] >>"}},
         {"a", "b"},
         {"b"}},
        {"kids that are no dictionary or missing, and entries that are no array",
         {{1, "<< /E /x /Kids [2 0 R 9 0 R 3 0 R] >>"}, {2, "[/x]"}, {3, "<< /E [/b] >>"}},
         {"b"},
         {"b"}},
        {"a node two kids name, and an entries array two nodes share",
         {{1, "<< /Kids [2 0 R 3 0 R 3 0 R] >>"}, {2, "<< /E 4 0 R >>"}, {3, "<< /E [/b] /Kids [5 0 R] >>"},
          {4, "[/a]"}, {5, "<< /E 4 0 R >>"}},
         {"a", "b"},
         {"a", "b"}},
        {"a visit that stops the walk",
         {{1, "<< /Kids [2 0 R 3 0 R] >>"}, {2, "<< /E [/stop] >>"}, {3, "<< /E [/b] >>"}},
         {"stop"},
         {"stop"},
         true},
        {"a visit that fails",
         {{1, "<< /Kids [2 0 R 3 0 R] >>"}, {2, "<< /E [/fail] >>"}, {3, "<< /E [/b] >>"}},
         {"fail"},
         {"fail"},
         std::unexpected(failed)},
        {"a node among its own kids",
         {{1, "<< /E [/a] /Kids [2 0 R] >>"}, {2, "<< /Kids [3 0 R 1 0 R] >>"}, {3, "<< /E [/b] >>"}},
         {"a", "b"},
         {"a", "b"},
         std::unexpected(PdfError(error::ReferenceDepth{limits::SafetyLimits::defaults().max_reference_depth}))},
    };
    for (const WalkCase& c : cases) {
        for (const TreeKind& kind : {name_tree, number_tree}) {
            SCOPED_TRACE(std::string(c.name) + ", /" + std::string(kind.entries_key));
            const pdf::Document document = test::load_objects(for_kind(c.objects, kind));
            // A new ledger for each walk, so that its counts cover this tree and kind only.
            work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
            std::vector<std::string_view> offers;
            std::uint64_t entries_offered = 0;
            const auto walked = visit_entries(document, work, pdf::Object(pdf::ObjectId{1, 0}), kind,
                                              [&](pdf::Array entries) -> PdfResult<bool> {
                                                  // Reading the first element relies on the arrays in
                                                  // the cases not being empty. An array whose first
                                                  // element is no name would be noted as an empty
                                                  // string.
                                                  const auto first = entries[0].as_name();
                                                  offers.push_back(first.value_or(""));
                                                  entries_offered += entries.size();
                                                  if (first == "fail") {
                                                      return std::unexpected(failed);
                                                  }
                                                  // True asks the walk to stop without an error. An
                                                  // absent name equals neither word, so such an array
                                                  // would let the walk go on.
                                                  return first == "stop";
                                              });
            EXPECT_EQ(offers, kind.entries_key == "Names" ? c.name_tree_offers : c.number_tree_offers);
            EXPECT_EQ(walked, c.outcome);
            // The ledger is charged by array element, not by array: the first case offers [/a],
            // [/b 1] and [/c], which makes 4. The array whose visit stops or fails the walk is
            // charged too.
            EXPECT_EQ(work.counts().walk_leaf_entries, entries_offered);
        }
    }
}

}  // namespace
}  // namespace tessik::keyed_tree
