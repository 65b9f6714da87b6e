#pragma once

// Structure and interactivity: catalog features, the logical structure tree and tagged-PDF
// rules, embedded files, optional content, annotations, actions, outlines and forms.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <tessik/content/tagged_text_language.hpp>
#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/object_id.hpp>
#include <tessik/findings.hpp>
#include <tessik/profiles.hpp>
#include <tessik/structure/structure_tree_summary.hpp>

// Facts of the document catalog and findings of the structure-tree, file, optional-content and
// catalog-feature checks.
namespace tessik::document_features {

using report::RuleFailure;

// Which document-feature checks one validation asks of the structure inspection: a bit set,
// of which bits 0 to 12 are used. The catalog facts and the catalog-level checks run whatever
// the demand.
struct FeatureDemand {
    static constexpr std::uint16_t role_map = 0x0001;  // role map, MCIDs, unmapped types
    static constexpr std::uint16_t element_rules = 0x0002;  // tagged-structure and table rules
    static constexpr std::uint16_t unicode_structure_types = 0x0004;  // /S names must be UTF-8
    static constexpr std::uint16_t pdfa_element_languages = 0x0008;
    static constexpr std::uint16_t pdfua_element_languages = 0x0010;
    static constexpr std::uint16_t optional_content_names = 0x0020;   // /Name present, no /AS
    static constexpr std::uint16_t optional_content_orders = 0x0040;  // unique /Name, full /Order
    static constexpr std::uint16_t embedded_files_name_tree = 0x0080;  // specifications with /EF
    static constexpr std::uint16_t non_empty_file_names = 0x0100;      // non-empty /F and /UF
    static constexpr std::uint16_t embedded_file_walk = 0x0200;        // over all indirect objects
    static constexpr std::uint16_t file_names_and_streams = 0x0400;    // /F, /UF and /EF streams
    static constexpr std::uint16_t nested_validation = 0x0800;  // embedded files are PDF/A too
    static constexpr std::uint16_t associated_files = 0x1000;
    static constexpr std::uint16_t page_boxes_and_steps = 0x2000;  // boundary boxes, /PresSteps
    // The groups that switch on a whole walk.
    static constexpr std::uint16_t structure_tree = role_map | element_rules | unicode_structure_types;
    static constexpr std::uint16_t name_tree = embedded_files_name_tree | non_empty_file_names;

    std::uint16_t bits = 0;

    static FeatureDemand for_profile(report::ValidationProfile profile);

    // True when any of the tested bits is set: one bit tests that check, a group asks whether
    // any of its checks is wanted.
    bool contains(std::uint16_t demand) const { return (bits & demand) != 0; }

    bool operator==(const FeatureDemand&) const = default;
};

using content_support::TaggedTextLanguage;

struct DocumentFeatureSummary {
    // Catalog facts. An entry counts as set when present and not written as null.
    std::optional<PdfObjectId> catalog_id;  // the trailer's /Root when it is a reference
    bool catalog_contains_lang = false;
    bool catalog_has_acro_form = false;
    bool catalog_has_action_candidates = false;  // any of /AA, /OpenAction, /Outlines, /AcroForm
    std::optional<PdfObjectId> mark_info_object_id;  // when /MarkInfo is a reference
    bool mark_info_is_dictionary = false;
    std::optional<bool> marked;    // /MarkInfo /Marked when it is a boolean
    std::optional<bool> suspects;  // /MarkInfo /Suspects when it is a boolean
    std::optional<PdfObjectId> viewer_preferences_object_id;
    bool viewer_preferences_is_dictionary = false;
    std::optional<bool> display_doc_title;  // /ViewerPreferences /DisplayDocTitle when a boolean
    bool contains_embedded_files_name = false;  // /Names has /EmbeddedFiles
    bool contains_optional_content = false;     // /OCProperties is set
    // File specifications of the EmbeddedFiles name tree that carry /EF.
    std::vector<RuleFailure> file_specs_with_embedded_files;

    // The structure tree: its root, role map, element findings and languages.
    StructureTreeSummary structure;

    // Catalog features.
    // One finding per listing of a page: a page the page tree lists again reports again.
    FindingList invalid_page_boundaries;
    FindingList pages_with_pres_steps;
    std::vector<RuleFailure> catalog_with_requirements;
    std::vector<RuleFailure> catalog_with_alternate_presentations;
    std::vector<RuleFailure> catalog_with_needs_rendering;
    std::vector<RuleFailure> permissions_with_invalid_keys;
    std::vector<RuleFailure> signature_refs_with_digest_keys;
    std::vector<RuleFailure> acro_forms_with_xfa;

    // Embedded and associated files.
    std::vector<RuleFailure> embedded_files_with_invalid_mime;
    std::vector<RuleFailure> embedded_files_not_pdfa;
    std::vector<RuleFailure> file_specs_missing_f_or_uf;
    std::vector<RuleFailure> file_specs_missing_or_empty_f_or_uf;  // name tree first, then object walk
    std::vector<RuleFailure> file_specs_missing_af_relationship;
    std::vector<RuleFailure> file_specs_not_associated;

    // Optional-content configurations.
    FindingList optional_content_missing_names;
    FindingList optional_content_duplicate_names;
    FindingList optional_content_invalid_orders;
    FindingList optional_content_as_entries;
};

class EmbeddedFileChecker;

// The first inspection of a validation: catalog facts, and the structure-tree, file,
// optional-content and catalog-feature checks that `demand` asks for. Embedded files that must
// be PDF/A documents themselves (nested_validation) are judged by `embedded_files`.
PdfResult<DocumentFeatureSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                          work_ledger::WorkLedger& work, FeatureDemand demand,
                                          EmbeddedFileChecker& embedded_files);

}  // namespace tessik::document_features
