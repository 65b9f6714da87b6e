/*
 * Gathers into one DocumentFeatureSummary what the validation profiles need to know about a PDF's
 * catalog, structure, names, optional content, pages and files. FeatureDemand::for_profile turns a
 * profile into a set of flags, and inspect uses such a set to choose the costlier walks, while
 * cheap facts about the catalog are recorded whatever the demand. inspect resolves the catalog
 * first, then runs the steps in a fixed order, passing the summary and the shared work ledger
 * along. The first error ends the run and is returned in place of the summary. Without a catalog
 * the result is a summary holding only the catalog's identifier.
 */
#include <tessik/structure/document_features.hpp>

#include <tessik/intake/catalog.hpp>
#include <tessik/intake/language.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/structure/catalog_features.hpp>
#include <tessik/structure/embedded_files.hpp>
#include <tessik/structure/optional_content.hpp>
#include <tessik/structure/structure_tree.hpp>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace tessik::document_features {

namespace {

using object_resolution::contains_key;

// What each kind of profile adds to the demand.
constexpr std::uint16_t pdfua1_checks = FeatureDemand::role_map | FeatureDemand::element_rules |
                                        FeatureDemand::pdfua_element_languages |
                                        FeatureDemand::optional_content_names | FeatureDemand::non_empty_file_names |
                                        FeatureDemand::embedded_file_walk;
// The level A rows share the role map and element rules with PDF/UA-1 but ask for a different
// language check, so the two language flags have to stay separate.
constexpr std::uint16_t level_a_checks =
    FeatureDemand::role_map | FeatureDemand::element_rules | FeatureDemand::pdfa_element_languages;
constexpr std::uint16_t pdfa_2_or_3_checks = FeatureDemand::unicode_structure_types |
                                             FeatureDemand::optional_content_names |
                                             FeatureDemand::optional_content_orders |
                                             FeatureDemand::embedded_file_walk | FeatureDemand::file_names_and_streams |
                                             FeatureDemand::page_boxes_and_steps;
// The part 1 rows ask for the embedded files name tree and not for embedded_file_walk, the flag
// that inspect_files tests before it walks the file specifications.
constexpr std::uint16_t pdfa_1_checks = FeatureDemand::embedded_files_name_tree;
constexpr std::uint16_t pdfa_2_checks = FeatureDemand::nested_validation;
// Only the three part 3 rows carry this flag, so the /AF values are not collected for the other
// profiles.
constexpr std::uint16_t pdfa_3_checks = FeatureDemand::associated_files;

// One row per profile, in the order of ValidationProfile.
constexpr std::array<std::uint16_t, report::all_validation_profiles.size()> demand_by_profile = {
    pdfa_1_checks,                                         // PDF/A-1b
    pdfa_1_checks | level_a_checks,                        // PDF/A-1a
    pdfa_2_or_3_checks | pdfa_2_checks,                    // PDF/A-2b
    pdfa_2_or_3_checks | pdfa_2_checks | level_a_checks,   // PDF/A-2a
    pdfa_2_or_3_checks | pdfa_2_checks,                    // PDF/A-2u
    pdfa_2_or_3_checks | pdfa_3_checks,                    // PDF/A-3b
    pdfa_2_or_3_checks | pdfa_3_checks | level_a_checks,   // PDF/A-3a
    pdfa_2_or_3_checks | pdfa_3_checks,                    // PDF/A-3u
    pdfua1_checks,                                         // PDF/UA-1
};

constexpr std::string_view catalog_context = "document catalog";

// A catalog entry that should hold a dictionary: its identifier when written as a reference, and
// the dictionary it resolves to (a stream does not count).
struct CatalogDictionary {
    // Set from the reference as written, even when its target turns out not to be a dictionary; a
    // value written directly leaves it empty.
    std::optional<PdfObjectId> object_id;
    std::optional<pdf::Dictionary> dictionary;
};

// Separates three outcomes: a missing key gives an empty entry, a value of the wrong kind gives an
// entry without a dictionary, and a value that cannot be resolved gives an error.
PdfResult<CatalogDictionary> catalog_dictionary(const pdf::Document& document, const pdf::Dictionary& catalog,
                                                std::string_view key, const limits::SafetyLimits& limits)
{
    const pdf::Object* value = catalog.find(key);
    if (value == nullptr) {
        return CatalogDictionary{};
    }
    CatalogDictionary entry;
    // Taken before resolution, so where one reference leads to another this names the first, the
    // one the catalog itself holds.
    if (const auto reference = value->as_reference()) {
        entry.object_id = object_resolution::object_id_of(*reference);
    }
    const auto resolved = object_resolution::resolve_optional(document, *value, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved != nullptr) {
        entry.dictionary = (*resolved)->as_dictionary();
    }
    return entry;
}

// Fills the summary in stages: the identifier for any entry, the dictionary flag once the value
// proves to be one, and the booleans last. A reader can thus tell a missing dictionary from one
// that lacks /Marked.
PdfResult<void> inspect_mark_info(const pdf::Document& document, const pdf::Dictionary& catalog,
                                  const limits::SafetyLimits& limits, DocumentFeatureSummary& summary)
{
    const auto entry = catalog_dictionary(document, catalog, "MarkInfo", limits);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    // Stored ahead of the dictionary test, so an entry of the wrong kind can still be named by its
    // identifier.
    summary.mark_info_object_id = entry->object_id;
    if (!entry->dictionary) {
        return {};
    }
    summary.mark_info_is_dictionary = true;
    const auto marked = object_resolution::resolved_bool(document, *entry->dictionary, "Marked",
                                                         limits.max_reference_depth);
    if (!marked) {
        return std::unexpected(marked.error());
    }
    const auto suspects = object_resolution::resolved_bool(document, *entry->dictionary, "Suspects",
                                                           limits.max_reference_depth);
    if (!suspects) {
        return std::unexpected(suspects.error());
    }
    // Both values are read before either is stored, so an unreadable /Suspects does not leave
    // /Marked set on its own.
    summary.marked = *marked;
    summary.suspects = *suspects;
    return {};
}

// Follows the same stages as inspect_mark_info, with /DisplayDocTitle as the only value read.
PdfResult<void> inspect_viewer_preferences(const pdf::Document& document, const pdf::Dictionary& catalog,
                                           const limits::SafetyLimits& limits, DocumentFeatureSummary& summary)
{
    const auto entry = catalog_dictionary(document, catalog, "ViewerPreferences", limits);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    summary.viewer_preferences_object_id = entry->object_id;
    if (!entry->dictionary) {
        return {};
    }
    summary.viewer_preferences_is_dictionary = true;
    const auto display_doc_title = object_resolution::resolved_bool(document, *entry->dictionary,
                                                                    "DisplayDocTitle", limits.max_reference_depth);
    if (!display_doc_title) {
        return std::unexpected(display_doc_title.error());
    }
    summary.display_doc_title = *display_doc_title;
    return {};
}

// Looks at the catalog's keys alone and resolves nothing itself, which is why it cannot fail and
// needs no limits.
void set_catalog_flags(const pdf::Dictionary& catalog, DocumentFeatureSummary& summary)
{
    summary.catalog_contains_lang = contains_key(catalog, "Lang");
    summary.catalog_has_acro_form = contains_key(catalog, "AcroForm");
    // /AcroForm counts twice: a catalog with only that key sets both catalog_has_acro_form and
    // catalog_has_action_candidates.
    constexpr std::array<std::string_view, 4> action_candidates = {"AA", "OpenAction", "Outlines", "AcroForm"};
    summary.catalog_has_action_candidates =
        std::ranges::any_of(action_candidates, [&](std::string_view key) { return contains_key(catalog, key); });
}

// The catalog's own /Lang under the three grammars; each finding follows the structure
// elements' findings of its grammar.
struct CatalogLanguageFindings {
    // An empty optional means that grammar has nothing to report, and append_catalog_language then
    // adds nothing to its list.
    std::optional<RuleFailure> pdfa1;
    std::optional<RuleFailure> pdfa23;
    std::optional<RuleFailure> pdfua1;
};

// Evaluates all three grammars whatever the demand and returns the findings instead of storing
// them, so that the caller can place them behind those of the structure elements.
CatalogLanguageFindings inspect_catalog_language(const pdf::Document& document, const pdf::Dictionary& catalog,
                                                 const limits::SafetyLimits& limits,
                                                 std::optional<PdfObjectId> catalog_id)
{
    return CatalogLanguageFindings{
        .pdfa1 = language::inspect_dictionary(document, limits, catalog, catalog_id, catalog_context),
        .pdfa23 = language::inspect_dictionary_pdfa23(document, limits, catalog, catalog_id, catalog_context),
        .pdfua1 = language::inspect_dictionary_pdfua1(document, limits, catalog, catalog_id, catalog_context),
    };
}

PdfResult<void> inspect_embedded_files_name_tree(const pdf::Document& document,
                                                 const std::optional<pdf::Dictionary>& name_dictionary,
                                                 work_ledger::WorkLedger& work, FeatureDemand demand,
                                                 DocumentFeatureSummary& summary)
{
    // Recorded before the demand is looked at, so the summary tells whether the key is there even
    // when the tree is not walked.
    summary.contains_embedded_files_name = name_dictionary && contains_key(*name_dictionary, "EmbeddedFiles");
    const pdf::Object* tree = name_dictionary ? name_dictionary->find("EmbeddedFiles") : nullptr;
    if (tree == nullptr || !demand.contains(FeatureDemand::name_tree)) {
        return {};
    }
    // The two demand flags travel with the two lists of the summary that this call is given to
    // fill.
    return inspect_name_tree(document, *tree, work, demand.contains(FeatureDemand::embedded_files_name_tree),
                             demand.contains(FeatureDemand::non_empty_file_names),
                             summary.file_specs_with_embedded_files, summary.file_specs_missing_or_empty_f_or_uf);
}

PdfResult<void> inspect_optional_content_configurations(const pdf::Document& document,
                                                        const pdf::Dictionary& catalog,
                                                        work_ledger::WorkLedger& work, FeatureDemand demand,
                                                        DocumentFeatureSummary& summary)
{
    // As with the embedded files, presence is recorded for every demand; only the inspection of
    // the configurations depends on the flag.
    summary.contains_optional_content = contains_key(catalog, "OCProperties");
    if (!demand.contains(FeatureDemand::optional_content_names)) {
        return {};
    }
    auto findings = inspect_optional_content(document, catalog, work, demand);
    if (!findings) {
        return std::unexpected(findings.error());
    }
    // The findings are a local result that is not used again, so its lists are moved into the
    // summary and not copied.
    summary.optional_content_missing_names = std::move(findings->missing_names);
    summary.optional_content_duplicate_names = std::move(findings->duplicate_names);
    summary.optional_content_invalid_orders = std::move(findings->invalid_orders);
    summary.optional_content_as_entries = std::move(findings->as_entries);
    return {};
}

// The /AF values of the catalog, of every page, of the pages' annotations, then of every
// indirect object. The identifiers form a set and the only error is ReferenceDepth, so the
// order decides nothing a caller sees.
PdfResult<AssociatedFileSpecIds> associated_file_specifications(const pdf::Document& document,
                                                                const pdf::Dictionary& catalog,
                                                                std::span<const PageEntry> pages,
                                                                work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    AssociatedFileSpecIds ids;
    // Many owners may name one /AF object; collecting it again adds nothing, so it is collected
    // once, however long the array it holds.
    std::set<PdfObjectId> collected_references;
    // Collects the /AF of one owner. Only values written as references are remembered: if the
    // catalog and a page both hold /AF 12 0 R, the page's call returns at once, while an array
    // written directly is collected for each owner that holds it.
    const auto collect = [&](const pdf::Dictionary& owner) -> PdfResult<void> {
        const pdf::Object* value = owner.find("AF");
        const auto reference = value == nullptr ? std::nullopt : value->as_reference();
        // The insertion doubles as the test: second is false when the identifier was already
        // there. It is entered before the collection runs, which is harmless because a failed
        // collection ends the whole function.
        if (reference && !collected_references.insert(object_resolution::object_id_of(*reference)).second) {
            return {};
        }
        return collect_associated_file_spec_ids(document, value, limits, ids);
    };
    if (auto collected = collect(catalog); !collected) {
        return std::unexpected(collected.error());
    }
    // A page dictionary listed again holds the same /AF.
    std::set<const pdf::DictionaryEntry*> collected_pages;
    for (const PageEntry& entry : pages) {
        const auto page = entry.resolve(document);
        // The address of the first entry stands for the dictionary, which also covers pages
        // without an identifier. This holds as long as every listing of a page resolves to the
        // same stored entries. Empty dictionaries may share an address, but they have no /AF to
        // lose. A page that does not resolve is skipped without an error.
        if (!page || !collected_pages.insert(page->entries().data()).second) {
            continue;
        }
        if (auto collected = collect(*page); !collected) {
            return std::unexpected(collected.error());
        }
    }
    // The identifiers form a set: an annotation listed again adds none, and so reports nothing.
    page_annotations::ListingFindings nothing_reported(work);
    // Only the annotation object itself is used, so the callback leaves the other arguments
    // unnamed.
    const auto annotations = page_annotations::for_each_page_annotation(
        document, pages, work, nothing_reported, page_annotations::no_page_facts,
        [&](std::string_view, std::size_t, std::optional<PdfObjectId>, const pdf::Dictionary&,
            const pdf::Object& annotation) -> PdfResult<void> {
            const auto dictionary = object_resolution::dictionary_based(annotation);
            // An annotation that is not based on a dictionary counts as success, so the walk goes
            // on to the next one; only a failed collection stops it.
            return dictionary ? collect(*dictionary) : PdfResult<void>{};
        });
    if (!annotations) {
        return std::unexpected(annotations.error());
    }
    // This pass meets indirect owners again that the earlier passes handled. The repeats change
    // nothing: known references are skipped, and identifiers from a direct array fall into the
    // same set.
    for (const pdf::IndirectObject& object : document.objects()) {
        const auto dictionary = object_resolution::dictionary_based(object.object);
        if (!dictionary) {
            continue;
        }
        if (auto collected = collect(*dictionary); !collected) {
            return std::unexpected(collected.error());
        }
    }
    return ids;
}

// The associated identifiers have to be complete before the file specifications are inspected,
// because that inspection receives them as input.
PdfResult<void> inspect_files(const pdf::Document& document, const pdf::Dictionary& catalog,
                              std::span<const PageEntry> pages, work_ledger::WorkLedger& work,
                              FeatureDemand demand, EmbeddedFileChecker& embedded_files,
                              DocumentFeatureSummary& summary)
{
    // Stays empty when the demand does not ask for associated files, and the walk below is then
    // given the empty set.
    AssociatedFileSpecIds associated;
    if (demand.contains(FeatureDemand::associated_files)) {
        auto collected = associated_file_specifications(document, catalog, pages, work);
        if (!collected) {
            return std::unexpected(collected.error());
        }
        associated = std::move(*collected);
    }
    if (!demand.contains(FeatureDemand::embedded_file_walk)) {
        return {};
    }
    return inspect_embedded_file_specifications(document, work, demand, associated, embedded_files, summary);
}

// The catalog's own /Lang finding of each grammar follows the structure elements' findings of
// that grammar.
void append_catalog_language(CatalogLanguageFindings&& catalog_language, StructureTreeSummary& structure)
{
    // Takes the optional as an rvalue so the failure can be moved into the list; an empty one
    // leaves the list untouched.
    const auto append = [](FindingList& list, std::optional<RuleFailure>&& finding) {
        if (finding) {
            list.push(std::move(*finding));
        }
    };
    append(structure.language_failures, std::move(catalog_language.pdfa1));
    append(structure.language_failures_pdfa23, std::move(catalog_language.pdfa23));
    append(structure.language_failures_pdfua1, std::move(catalog_language.pdfua1));
}

}  // namespace

// The profile's numeric value is used as the row index without a check, so the table has to follow
// the order of the enumeration. A profile added without a row of its own at the end would still
// compile: the missing element is zero, which demands nothing.
FeatureDemand FeatureDemand::for_profile(report::ValidationProfile profile)
{
    return FeatureDemand{demand_by_profile[static_cast<std::size_t>(profile)]};
}

PdfResult<DocumentFeatureSummary> inspect(const pdf::Document& document, std::span<const PageEntry> pages,
                                          work_ledger::WorkLedger& work, FeatureDemand demand,
                                          EmbeddedFileChecker& embedded_files)
{
    const limits::SafetyLimits& limits = work.limits();
    DocumentFeatureSummary summary;
    // Set ahead of every inspection, since both the catalog findings and the language findings
    // copy this identifier.
    summary.catalog_id = catalog::root_reference_id(document);
    const auto found = catalog::resolve_catalog(document, limits);
    if (!found) {
        return std::unexpected(found.error());
    }
    // A document without a catalog is a success here, not an error; the flags and lists keep their
    // defaults.
    if (!*found) {
        return summary;
    }
    // Refers into found, which therefore has to stay alive and unchanged until the last inspection
    // is done.
    const pdf::Dictionary& catalog = (*found)->dictionary;

    if (auto inspected = inspect_mark_info(document, catalog, limits, summary); !inspected) {
        return std::unexpected(inspected.error());
    }
    if (auto inspected = inspect_viewer_preferences(document, catalog, limits, summary); !inspected) {
        return std::unexpected(inspected.error());
    }
    // Without this demand summary.structure keeps its default, and the catalog's language findings
    // become the first entries in its lists.
    if (demand.contains(FeatureDemand::structure_tree)) {
        auto walked = inspect_structure_tree(document, catalog, work, demand);
        if (!walked) {
            return std::unexpected(walked.error());
        }
        summary.structure = std::move(*walked);
    }
    set_catalog_flags(catalog, summary);
    // Has to come after the structure walk: the assignment above replaces summary.structure as a
    // whole and would discard language findings appended earlier.
    append_catalog_language(inspect_catalog_language(document, catalog, limits, summary.catalog_id),
                            summary.structure);

    // Resolved once for two users: the embedded files name tree just below and the
    // /AlternatePresentations test in inspect_catalog_entries. An unreadable /Names ends the
    // inspection here, before either runs.
    const auto names = catalog_dictionary(document, catalog, "Names", limits);
    if (!names) {
        return std::unexpected(names.error());
    }
    if (auto inspected = inspect_embedded_files_name_tree(document, names->dictionary, work, demand, summary);
        !inspected) {
        return std::unexpected(inspected.error());
    }
    if (auto inspected = inspect_optional_content_configurations(document, catalog, work, demand, summary);
        !inspected) {
        return std::unexpected(inspected.error());
    }
    // The only step that judges page boxes, and the demand for it comes from the PDF/A-2 and
    // PDF/A-3 rows; under the other profiles these lists stay empty.
    if (demand.contains(FeatureDemand::page_boxes_and_steps)) {
        if (auto inspected = inspect_pages(document, pages, work, summary); !inspected) {
            return std::unexpected(inspected.error());
        }
    }
    // Not tied to any demand, so an unreadable /Perms or /AcroForm ends the inspection under every
    // profile.
    if (auto inspected = inspect_catalog_entries(document, catalog, names->dictionary, work, summary); !inspected) {
        return std::unexpected(inspected.error());
    }
    // The checker belongs to the caller and is only passed through to the file inspection.
    if (auto inspected = inspect_files(document, catalog, pages, work, demand, embedded_files, summary);
        !inspected) {
        return std::unexpected(inspected.error());
    }
    return summary;
}

}  // namespace tessik::document_features
