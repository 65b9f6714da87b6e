#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/findings.hpp>
#include <tessik/work_ledger.hpp>

// Findings about every action the document can trigger, the outline items, the owners of
// additional actions, and the files and media clips that actions reach.
namespace tessik::actions {

using report::FindingList;
using report::RuleFailure;

// A page listed many times in the page tree, or pages sharing one /Annots array, report the
// annotations written in place there once per listing, so the lists those reach are compact
// FindingLists: they keep what the report shows, however many listings there are. The outline
// items are each reported once, so their list grows with the file only.
struct ActionSummary {
    FindingList invalid_action_types;        // /S outside the PDF/A-1 list
    FindingList invalid_action_types_pdfa2;  // /S outside the PDF/A-2 list
    FindingList invalid_named_actions;
    FindingList widgets_with_actions;             // Widget with /A
    FindingList widgets_with_additional_actions;  // Widget with /AA
    FindingList fields_with_additional_actions;
    FindingList catalog_with_additional_actions;
    FindingList pages_with_additional_actions;
    std::vector<RuleFailure> outline_entries;  // every outline item reached
    // File specifications of GoToR and SubmitForm actions.
    FindingList file_specs_with_embedded_files;
    FindingList file_specs_missing_f_or_uf;
    FindingList file_specs_missing_or_empty_f_or_uf;
    // Media clips of Rendition actions.
    FindingList media_clips_missing_ct;
    FindingList media_clips_missing_alt;

    bool operator==(const ActionSummary&) const = default;
};

// Actions of the catalog, outlines, pages, annotations and fields, under the limits of `work`,
// which counts the actions and annotation positions looked at. NotApplicable returns the empty
// summary without reading the document. When `work` does not reuse repeated work, every listing
// of a page is inspected in full.
PdfResult<ActionSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                 work_ledger::WorkLedger& work, model::InspectionNeed need);

}  // namespace tessik::actions
