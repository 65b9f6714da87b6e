#pragma once

#include <span>
#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/findings.hpp>

// Findings of the graphics-state and transparency inspection.
namespace tessik::graphics {

using report::RuleFailure;

struct GraphicsSummary {
    std::vector<RuleFailure> transfer_functions;    // a used graphics state has /TR
    std::vector<RuleFailure> transfer_functions_2;  // /TR2 other than /Default
    std::vector<RuleFailure> rendering_intents;     // intents outside the standard four
    std::vector<RuleFailure> extgstate_soft_masks;  // /SMask other than /None
    std::vector<RuleFailure> xobject_soft_masks;    // a reached XObject has /SMask
    std::vector<RuleFailure> transparency_groups;   // pages and forms with a transparency group
    std::vector<RuleFailure> transparency_groups_missing_cs;  // no check fills it: always empty
    std::vector<RuleFailure> pages_with_transparency_missing_cs;  // no blending colour space
    std::vector<RuleFailure> blend_modes;        // outside the PDF/A-1 set
    std::vector<RuleFailure> blend_modes_pdfa2;  // outside the PDF/A-2 set
    std::vector<RuleFailure> stroke_alpha;       // /CA other than 1
    std::vector<RuleFailure> fill_alpha;         // /ca other than 1
    std::vector<RuleFailure> extgstate_htp;      // /HTP present
    std::vector<RuleFailure> halftone_types;     // /HalftoneType other than 1 or 5
    std::vector<RuleFailure> halftone_names;     // /HalftoneName present
    // /TransferFunction present where not allowed, or missing where required.
    std::vector<RuleFailure> halftone_transfer_functions;
};

// Graphics states, transparency groups and halftones used by the content. Always runs.
PdfResult<GraphicsSummary> inspect(const pdf::Document& document, const content_support::ContentExecutionSummary& content,
                                   std::span<const page_tree::PageEntry> pages, const limits::SafetyLimits& limits);

}  // namespace tessik::graphics
