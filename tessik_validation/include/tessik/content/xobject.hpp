#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/findings.hpp>

// Findings of the XObject inspection: image, image-mask, form and PostScript XObjects and
// embedded JPEG 2000 data.
namespace tessik::xobject {

using report::RuleFailure;

// One list per JPEG 2000 check, by index:
//   0 number of colour channels, 1 number of APPROX=1 colour specifications,
//   2 colour specification method, 3 enumerated colour space 19 (CIEJab), 4 bit depth.
inline constexpr std::size_t jpeg2000_check_count = 5;

struct XObjectSummary {
    std::vector<RuleFailure> image_alternates;   // image has /Alternates
    std::vector<RuleFailure> image_opi;          // image has /OPI
    std::vector<RuleFailure> image_interpolate;  // image /Interpolate is not false
    std::vector<RuleFailure> image_bits_per_component;        // not 1, 2, 4 or 8
    std::vector<RuleFailure> image_bits_per_component_pdfa2;  // not 1, 2, 4, 8 or 16
    std::array<std::vector<RuleFailure>, jpeg2000_check_count> jpeg2000_failures;
    std::vector<RuleFailure> mask_bits_per_component;  // explicit mask with /BitsPerComponent not 1
    std::vector<RuleFailure> form_opi;                 // form has /OPI
    std::vector<RuleFailure> form_postscript;          // form has /PS, or /Subtype2 /PS
    std::vector<RuleFailure> form_reference;           // form has /Ref
    std::vector<RuleFailure> postscript_xobject;       // XObject of /Subtype /PS
};

// The XObjects the content walk reached. NotApplicable returns the empty summary without
// reading the document.
PdfResult<XObjectSummary> inspect(const pdf::Document& document, const content_support::ContentExecutionSummary& content,
                                  work_ledger::WorkLedger& work, model::InspectionNeed need);

}  // namespace tessik::xobject
