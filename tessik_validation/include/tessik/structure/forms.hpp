#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/findings.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/object.hpp>

// Findings about the interactive form: the catalog's /AcroForm and the Widget annotations. The
// widget lists may get one finding per widget, so each is a compact FindingList.
namespace tessik::forms {

using report::RuleFailure;

struct FormSummary {
    report::FindingList invalid_need_appearances;
    report::FindingList widgets_without_appearances;
    report::FindingList widgets_missing_tu_or_alt;
    report::FindingList widgets_not_nested_in_form;
    report::FindingList tu_language_failures;
    report::FindingList dynamic_xfa_forms;
};

// The interactive form and its widgets. NotApplicable returns the empty summary without
// reading the document. When `work` does not reuse repeated work, every listing of a page is
// inspected in full.
PdfResult<FormSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                               work_ledger::WorkLedger& work, model::InspectionNeed need);

// What the field walk hands to its caller for each field: the field dictionary, its identifier
// when it was reached through a reference, its context ("AcroForm field 2 child 0") and its
// depth below /Fields (0 for a top-level field). An error ends the walk.
using FieldVisit = std::function<PdfResult<void>(const pdf::Dictionary& field, std::optional<PdfObjectId> object_id,
                                                 std::string_view context, std::size_t depth)>;

// Walks the field tree of an AcroForm dictionary: every element of /Fields, then the fields
// below it through /Kids, depth first in document order, as one object walk charged to `work`.
// A kid without /T is a widget of its parent, not a field, and is neither visited nor descended
// into. Each indirect field is visited once (shared and cyclic /Kids end, and a /Kids array
// shared by several fields is read once); a field more than max_reference_depth /Kids steps
// below /Fields fails with ReferenceDepth, as does any resolution error.
PdfResult<void> for_each_form_field(const pdf::Document& document, const pdf::Dictionary& acro_form,
                                    work_ledger::WorkLedger& work, const FieldVisit& visit);
// The same with a ledger of its own, for callers outside a validation (tests, fuzz targets,
// benchmarks): a validation passes its one ledger to for_each_form_field.
PdfResult<void> for_each_form_field_outside_validation(const pdf::Document& document,
                                                       const pdf::Dictionary& acro_form,
                                                       const limits::SafetyLimits& limits, const FieldVisit& visit);

// The walk of for_each_form_field from one field as written (a reference or a dictionary), with
// its context, its depth and whether it is a top-level field, as part of `walk`.
PdfResult<void> visit_form_field(object_walk::ObjectWalk& walk, const pdf::Object& value, std::string context,
                                 std::size_t depth, bool top_level, const FieldVisit& visit);

}  // namespace tessik::forms
