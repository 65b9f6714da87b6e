#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/findings.hpp>
#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/role_map.hpp>
#include <tessik/work_ledger.hpp>

// Findings about the annotations reachable from the pages' /Annots arrays and about the pages'
// /Tabs entries. Lists ending in _pdfa2 hold the PDF/A-2 and PDF/A-3 judgement where it differs
// from PDF/A-1. A list may get one finding per annotation or page, so each is a compact
// FindingList: a document with a hundred thousand annotations keeps a bounded number of them.
namespace tessik::annotations {

using report::RuleFailure;

struct AnnotationSummary {
    report::FindingList pages_missing_tabs;  // annotations but /Tabs is not /S
    report::FindingList invalid_subtypes;
    report::FindingList invalid_subtypes_pdfa2;
    report::FindingList invalid_opacities;  // /CA other than 1
    report::FindingList invalid_flags;        // no /F, or not Print with Invisible, Hidden and NoView clear
    report::FindingList invalid_flags_pdfa2;  // an /F that fails that or has ToggleNoView set
    report::FindingList missing_flags_pdfa2;
    report::FindingList missing_appearances_pdfa2;
    report::FindingList color_uses;  // /C or /IC arrays
    report::FindingList invalid_appearance_entries;  // /AP with entries other than only /N
    report::FindingList invalid_button_appearances;
    report::FindingList invalid_other_appearances;
    report::FindingList annotations_not_nested_in_annot;
    report::FindingList links_not_nested_in_link;
    report::FindingList links_missing_contents;
    report::FindingList annotations_missing_contents_or_alt;
    report::FindingList trapnet_annotations;
    report::FindingList printer_mark_annotations;
    report::FindingList contents_language_failures;
};

// The annotations of every page, under the limits of `work`, which counts the annotation
// positions looked at. NotApplicable returns the empty summary without reading the document.
// When `work` does not reuse repeated work, every listing of a page is inspected in full.
PdfResult<AnnotationSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                     bool catalog_contains_lang, work_ledger::WorkLedger& work,
                                     model::InspectionNeed need);

// The accepted /Subtype names, compared byte for byte.
bool is_pdfa1_annotation_subtype(std::string_view subtype);
bool is_pdfa2_annotation_subtype(std::string_view subtype);

// An array of exactly four integers or reals, as written (a reference is not followed).
std::optional<std::array<double, 4>> rectangle(const pdf::Object& value);

// The annotation's /Rect reaches beyond the page's crop box (else its media box, both inherited
// through /Parent) on some side; touching an edge is inside. Without a readable /Rect or box the
// annotation is inside.
PdfResult<bool> annotation_is_outside_crop_box(const pdf::Document& document, const pdf::Dictionary& page,
                                               const pdf::Dictionary& annotation, work_ledger::WorkLedger& work);

// The page's crop box, else its media box, as (minimum x, minimum y, maximum x, maximum y); absent
// when the box found is not a rectangle or there is none.
PdfResult<std::optional<std::array<double, 4>>> page_box(const pdf::Document& document, const pdf::Dictionary& page,
                                                         work_ledger::WorkLedger& work);

// All that the annotation and widget checks read of a page dictionary: its box, as page facts of
// the walk over the pages' annotations. Absent when reading the box fails.
std::optional<page_annotations::PageFacts> page_box_facts(const pdf::Document& document, const pdf::Dictionary& page,
                                                          work_ledger::WorkLedger& work);

// The value of `key` in the number tree below `node`, unresolved; nullptr when there is none. The
// search goes depth first, a node's /Nums before its /Kids, and only follows kids written as
// references, each node once (a node reached again by another path is not searched again). It
// fails with TooManyObjects after max_object_count kids, and with ReferenceDepth for a node deeper
// than max_reference_depth or one that is its own ancestor.
PdfResult<const pdf::Object*> find_number_tree_entry(const pdf::Document& document, const pdf::Dictionary& node,
                                                     std::int64_t key, work_ledger::WorkLedger& work);
// The same with a ledger of its own, for callers outside a validation (tests, fuzz targets,
// benchmarks): a validation passes its one ledger to find_number_tree_entry.
PdfResult<const pdf::Object*> find_number_tree_entry_outside_validation(const pdf::Document& document,
                                                                        const pdf::Dictionary& node, std::int64_t key,
                                                                        const limits::SafetyLimits& limits);

// The structure elements of annotations and form fields, found through their /StructParent in
// the structure tree's ParentTree, and the standard type the role map gives them. One object per
// inspection: the ParentTree is walked once, on the first look-up that needs it, and every later
// look-up answers from that walk. The answers, errors included, are those of a fresh
// find_number_tree_entry search per look-up: a key the walk met before it stopped gives its first
// value, and any other key the error that stopped the walk (or nothing, when the walk finished).
// The role map is read on the first role look-up and followed by the chain follower of the
// structure walk (RoleChains), with Annot, Link and Form as the names that end a chain. It is
// read here rather than taken from the structure walk: every entry counts, and a value that fails
// to resolve is an error when a chain reaches it. A role map of more entries than
// max_object_count is TooManyObjects (role_map_entries) at the first role look-up.
class StructureLookup {
public:
    // The ParentTree walk is charged to `work`.
    StructureLookup(const pdf::Document& document, work_ledger::WorkLedger& work)
        : document_(document), work_(work), limits_(work.limits()), resolver_(document, limits_)
    {
    }
    // Outside a validation, with a ledger of its own.
    StructureLookup(const pdf::Document& document, const limits::SafetyLimits& limits)
        : own_work_(std::make_unique<work_ledger::WorkLedger>(limits)), document_(document), work_(*own_work_),
          limits_(work_.limits()), resolver_(document, limits_)
    {
    }
    // The role look-up refers to the role map this object holds, so the object stays in place.
    StructureLookup(const StructureLookup&) = delete;
    StructureLookup& operator=(const StructureLookup&) = delete;

    // The dictionary the ParentTree holds under the object's /StructParent; nothing when the key,
    // the structure tree, the ParentTree or a dictionary value is missing.
    PdfResult<std::optional<pdf::Dictionary>> annotation_structure_element(const pdf::Dictionary& object);

    // Annot, Link or Form when the element's /S (a name as written) is one of them or the role
    // map leads from it to one of them; nothing otherwise.
    PdfResult<std::optional<std::string_view>> annotation_struct_parent_standard_type(
        const std::optional<pdf::Dictionary>& element);

private:
    struct ParentTreeIndex {
        std::unordered_map<std::int64_t, const pdf::Object*> first_values;
        std::optional<PdfError> stopped_by;  // the error that ended the walk
    };
    struct RoleMap {
        std::unordered_map<std::string_view, const pdf::Object*> entries;  // values as written
    };

    // The catalog's /StructTreeRoot (dictionary or stream); nothing when missing.
    PdfResult<std::optional<pdf::Dictionary>> structure_tree_root() const;
    const PdfResult<std::optional<ParentTreeIndex>>& parent_tree_index();
    const PdfResult<RoleMap>& role_map();
    PdfResult<std::optional<std::string_view>> role_map_target(std::string_view name);

    std::unique_ptr<work_ledger::WorkLedger> own_work_;
    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;
    object_resolution::Resolver resolver_;
    std::optional<PdfResult<std::optional<ParentTreeIndex>>> parent_tree_index_;
    std::optional<PdfResult<RoleMap>> role_map_;
    std::optional<document_features::RoleChains> role_chains_;  // once the role map is read
};

}  // namespace tessik::annotations
