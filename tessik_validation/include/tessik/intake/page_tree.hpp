#pragma once

#include <optional>
#include <variant>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

// The page tree flattened into the list of pages in document order.
namespace tessik::page_tree {

// One page: reached through a reference, or a page dictionary written inline in /Kids (kept as
// a view into the document).
class PageEntry {
public:
    using Direct = pdf::Dictionary;

    explicit PageEntry(PdfObjectId id) : value_(id) {}
    explicit PageEntry(Direct dictionary) : value_(std::move(dictionary)) {}

    // The page dictionary: a direct entry's own; for an indirect entry the object with that
    // identifier when it is a dictionary (no reference chain is followed).
    std::optional<pdf::Dictionary> resolve(const pdf::Document& document) const;
    // The identifier of an indirect entry.
    std::optional<PdfObjectId> object_id() const;

    bool operator==(const PageEntry&) const = default;

private:
    std::variant<PdfObjectId, Direct> value_;
};

// Walks the catalog's /Pages tree depth first, as one object walk charged to `work`. A page
// referenced from two /Kids arrays is listed twice (a later listing costs one entry); a /Pages node
// reached by a second path is walked once, so its pages are listed once. A node that is its own
// ancestor, or one max_reference_depth levels below the root, fails with
// ReferenceDepth(max_reference_depth); more than max_object_count kids fail with TooManyObjects;
// a node whose /Type (as written) is neither Page nor Pages fails with UnexpectedObject. Nodes
// that do not resolve to a dictionary are skipped. The walk keeps its own stack, so deep trees
// need no native recursion.
PdfResult<std::vector<PageEntry>> collect_pages(const pdf::Document& document, const pdf::Dictionary& catalog,
                                                work_ledger::WorkLedger& work);
// The same with a ledger of its own, for callers outside a validation (tests, fuzz targets,
// benchmarks): a validation passes its one ledger to collect_pages.
PdfResult<std::vector<PageEntry>> collect_pages_outside_validation(const pdf::Document& document,
                                                                   const pdf::Dictionary& catalog,
                                                                   const limits::SafetyLimits& limits);

}  // namespace tessik::page_tree

namespace tessik {
using page_tree::PageEntry;
}  // namespace tessik
