#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/document_features.hpp>
#include <tessik/work_ledger.hpp>

// The catalog-level checks that run for every profile: the pages' presentation steps and
// boundary boxes, and the catalog entries PDF/A restricts.
namespace tessik::document_features {

// Whether one boundary box of a page (looked up through the page's /Parent chain) has a usable
// size: no value, or four numbers spanning 3 to 14400 units each way (in single precision). A
// value that is not an array of four fails; an array of four with a non-number is not judged.
// Fails with ReferenceDepth from the inheritance walk.
PdfResult<bool> page_boundary_size(const pdf::Document& document, const pdf::Dictionary& page, std::string_view box,
                                   work_ledger::WorkLedger& work);

// /PresSteps and the five boundary boxes of every page, numbered from 1 in list order, under the
// limits of `work`. A page object listed again is judged once when `work` reuses repeated work.
PdfResult<void> inspect_pages(const pdf::Document& document, std::span<const PageEntry> pages,
                              work_ledger::WorkLedger& work, DocumentFeatureSummary& summary);

// /Requirements, /AlternatePresentations of the name dictionary, /NeedsRendering, digest keys of
// signature references under DocMDP, the /Perms keys and /XFA, in this order.
PdfResult<void> inspect_catalog_entries(const pdf::Document& document, const pdf::Dictionary& catalog,
                                        const std::optional<pdf::Dictionary>& name_dictionary,
                                        work_ledger::WorkLedger& work, DocumentFeatureSummary& summary);

}  // namespace tessik::document_features
