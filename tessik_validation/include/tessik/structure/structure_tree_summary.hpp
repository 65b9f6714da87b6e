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

using report::RuleFailure;

// (page, marked-content identifier) pairs whose marked content gets a language through the
// structure tree; handed to the content walk.
using TaggedTextLanguage = std::set<std::pair<PdfObjectId, std::int64_t>>;

// The structure tree root and role map, the structure-element findings and the element
// languages. The catalog's own /Lang finding of each grammar follows the elements' findings of
// that grammar. The walk's working state (note /IDs, heading levels, /S names) stays in the
// record when the walk ends.
struct StructureTreeSummary {
    std::optional<PdfObjectId> root_object_id;  // when the catalog's /StructTreeRoot is a reference
    bool present = false;  // the catalog has /StructTreeRoot, not written as null
    bool valid = false;    // and it resolves to a dictionary
    bool role_map_has_cycle = false;
    bool has_unmapped_type = false;  // a custom /S name whose role-map chain ends without mapping
    bool role_map_has_standard_remap = false;
    bool role_map_has_standard_remap_pdfua1 = false;  // any entry for a standard type, even onto itself

    std::vector<RuleFailure> structure_elements_missing_parent;
    std::vector<RuleFailure> form_elements_without_role_with_invalid_children;
    std::vector<RuleFailure> toci_elements_not_contained_in_toc;
    std::vector<RuleFailure> tr_elements_not_contained_in_table_section;
    std::vector<RuleFailure> li_elements_not_contained_in_list;
    std::vector<RuleFailure> lbody_elements_not_contained_in_li;
    std::vector<RuleFailure> thead_elements_not_contained_in_table;
    std::vector<RuleFailure> tbody_elements_not_contained_in_table;
    std::vector<RuleFailure> tfoot_elements_not_contained_in_table;
    std::vector<RuleFailure> th_elements_not_contained_in_tr;
    std::vector<RuleFailure> td_elements_not_contained_in_tr;
    std::vector<RuleFailure> tr_elements_with_invalid_children;
    std::vector<RuleFailure> toc_elements_with_invalid_children;
    std::vector<RuleFailure> toc_elements_with_caption_not_first;
    std::vector<RuleFailure> list_elements_with_caption_not_first;
    std::vector<RuleFailure> list_elements_with_invalid_children;
    std::vector<RuleFailure> list_items_with_invalid_children;
    std::vector<RuleFailure> table_elements_with_invalid_children;
    std::vector<RuleFailure> thead_elements_with_invalid_children;
    std::vector<RuleFailure> tbody_elements_with_invalid_children;
    std::vector<RuleFailure> tfoot_elements_with_invalid_children;
    std::vector<RuleFailure> table_elements_with_multiple_captions;
    std::vector<RuleFailure> table_elements_with_caption_not_first_or_last;
    std::vector<RuleFailure> table_elements_with_multiple_theads;
    std::vector<RuleFailure> table_elements_with_multiple_tfoots;
    std::vector<RuleFailure> table_elements_with_tfoot_without_tbody;
    std::vector<RuleFailure> table_elements_with_thead_without_tbody;
    std::vector<RuleFailure> table_elements_with_unequal_column_row_spans;
    std::vector<RuleFailure> table_elements_with_unequal_row_column_spans;
    std::vector<RuleFailure> table_cells_with_intersections;
    std::vector<RuleFailure> table_cells_with_undetermined_headers;
    std::vector<RuleFailure> table_cells_with_undefined_headers;
    std::vector<RuleFailure> figure_elements_missing_alternative_text;
    std::vector<RuleFailure> formula_elements_missing_alternative_text;
    std::vector<RuleFailure> note_elements_missing_id;
    std::vector<RuleFailure> note_elements_with_duplicate_id;

    // Note /IDs seen so far with the element that used each first, and the /IDs found shared.
    std::map<std::string, std::optional<PdfObjectId>, std::less<>> note_id_owners;
    std::set<std::string, std::less<>> duplicate_note_ids;
    std::vector<RuleFailure> heading_elements_with_invalid_nesting;
    std::vector<RuleFailure> structure_elements_with_multiple_h_children;
    // Filled only when the walk ends: the H findings, once H1-H6 are known to be used too.
    std::vector<RuleFailure> heading_elements_with_h_in_presence_of_hn;
    std::optional<std::uint8_t> last_heading_level;  // of the last H1-H6 met in walk order
    std::vector<RuleFailure> h_heading_elements;     // one per element of standard type H
    bool uses_hn = false;

    std::vector<RuleFailure> actual_text_language_failures;
    std::vector<RuleFailure> alt_text_language_failures;
    std::vector<RuleFailure> expansion_text_language_failures;
    TaggedTextLanguage tagged_text_language;
    std::set<std::string, std::less<>> structure_types;  // every /S name visited, before role mapping
    std::vector<RuleFailure> language_failures;  // then the catalog's, under each grammar
    std::vector<RuleFailure> language_failures_pdfa23;
    std::vector<RuleFailure> language_failures_pdfua1;
    std::vector<RuleFailure> invalid_unicode_structure_types;
};

}  // namespace tessik::document_features
