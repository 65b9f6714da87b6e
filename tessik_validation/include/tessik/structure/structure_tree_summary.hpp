#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <tessik/findings.hpp>
#include <tessik/object_id.hpp>

// What the walk over the logical structure tree finds, held as one record by the
// document-features summary.
namespace tessik::document_features {

using report::FindingList;
using report::RuleFailure;

// (page, marked-content identifier) pairs whose marked content gets a language through the
// structure tree; handed to the content walk.
using TaggedTextLanguage = std::set<std::pair<PdfObjectId, std::int64_t>>;

// The first Note element that used a /ID, and whether another used it too.
struct NoteIdOwner {
    std::optional<PdfObjectId> first;
    bool shared = false;  // the first holder's finding is listed

    bool operator==(const NoteIdOwner&) const = default;
};

// Note /IDs by their text, each with the element that used it first.
using NoteIdOwners = std::map<std::string, NoteIdOwner, std::less<>>;

// The structure tree root and role map, the structure-element findings and the element
// languages. The catalog's own /Lang finding of each grammar follows the elements' findings of
// that grammar. The walk's working state (note /IDs, heading levels, /S names) stays in the
// record when the walk ends. The finding lists are compact: an element reached on many paths
// adds its findings once per path, and a repeat adds a count rather than a copy.
struct StructureTreeSummary {
    std::optional<PdfObjectId> root_object_id;  // when the catalog's /StructTreeRoot is a reference
    bool present = false;  // the catalog has /StructTreeRoot, not written as null
    bool valid = false;    // and it resolves to a dictionary
    bool role_map_has_cycle = false;
    bool has_unmapped_type = false;  // a custom /S name whose role-map chain ends without mapping
    bool role_map_has_standard_remap = false;
    bool role_map_has_standard_remap_pdfua1 = false;  // any entry for a standard type, even onto itself
    // The three role-map flags read with PDF 1.4's standard types, as PDF/A-1 judges them.
    bool role_map_has_cycle_pdfa1 = false;
    bool has_unmapped_type_pdfa1 = false;
    bool role_map_has_standard_remap_pdfa1 = false;

    FindingList structure_elements_missing_parent;
    FindingList form_elements_without_role_with_invalid_children;
    FindingList toci_elements_not_contained_in_toc;
    FindingList tr_elements_not_contained_in_table_section;
    FindingList li_elements_not_contained_in_list;
    FindingList lbody_elements_not_contained_in_li;
    FindingList thead_elements_not_contained_in_table;
    FindingList tbody_elements_not_contained_in_table;
    FindingList tfoot_elements_not_contained_in_table;
    FindingList th_elements_not_contained_in_tr;
    FindingList td_elements_not_contained_in_tr;
    FindingList tr_elements_with_invalid_children;
    FindingList toc_elements_with_invalid_children;
    FindingList toc_elements_with_caption_not_first;
    FindingList list_elements_with_caption_not_first;
    FindingList list_elements_with_invalid_children;
    FindingList list_items_with_invalid_children;
    FindingList table_elements_with_invalid_children;
    FindingList thead_elements_with_invalid_children;
    FindingList tbody_elements_with_invalid_children;
    FindingList tfoot_elements_with_invalid_children;
    FindingList table_elements_with_multiple_captions;
    FindingList table_elements_with_caption_not_first_or_last;
    FindingList table_elements_with_multiple_theads;
    FindingList table_elements_with_multiple_tfoots;
    FindingList table_elements_with_tfoot_without_tbody;
    FindingList table_elements_with_thead_without_tbody;
    FindingList table_elements_with_unequal_column_row_spans;
    FindingList table_elements_with_unequal_row_column_spans;
    FindingList table_cells_with_intersections;
    FindingList table_cells_with_undetermined_headers;
    FindingList table_cells_with_undefined_headers;
    FindingList figure_elements_missing_alternative_text;
    FindingList formula_elements_missing_alternative_text;
    FindingList note_elements_missing_id;
    FindingList note_elements_with_duplicate_id;

    // Note /IDs seen so far, each with the element that used it first.
    NoteIdOwners note_id_owners;
    FindingList heading_elements_with_invalid_nesting;
    FindingList structure_elements_with_multiple_h_children;
    // Filled only when the walk ends: the H findings, once H1-H6 are known to be used too.
    FindingList heading_elements_with_h_in_presence_of_hn;
    std::optional<std::uint8_t> last_heading_level;  // of the last H1-H6 met in walk order
    FindingList h_heading_elements;     // one per element of standard type H
    bool uses_hn = false;

    FindingList actual_text_language_failures;
    FindingList alt_text_language_failures;
    FindingList expansion_text_language_failures;
    TaggedTextLanguage tagged_text_language;
    std::set<std::string, std::less<>> structure_types;  // every /S name visited, before role mapping
    FindingList language_failures;  // then the catalog's, under each grammar
    FindingList language_failures_pdfa23;
    FindingList language_failures_pdfua1;
    FindingList invalid_unicode_structure_types;

    bool operator==(const StructureTreeSummary&) const = default;
};

}  // namespace tessik::document_features
