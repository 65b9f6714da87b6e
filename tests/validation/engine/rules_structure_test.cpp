/*
 * Checks which rule failures the structure, annotation, action, form, document-feature and
 * file-specification rules produce from hand-filled inspection summaries; no PDF is parsed. Each
 * test fills an InspectionSummary or a DocumentFeatureSummary, runs rule groups through a
 * RuleContext or calls single validators directly, and reads the outcome from a ValidationFailures
 * collector. The tables cover one list or a few flags at a time, while the later tests cover what
 * a table row cannot show: merging of findings, order of the rules and the choice of the object
 * named. Two numbers matter throughout: entries() holds the reported failures, and failed_checks()
 * counts the findings behind them, so the second can be larger.
 */
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rules_structure.hpp>

#include "rule_cases.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using namespace rule_testing;
using actions::ActionSummary;
using annotations::AnnotationSummary;
using content_support::ContentExecutionSummary;
using document_features::DocumentFeatureSummary;
using document_features::StructureTreeSummary;
using forms::FormSummary;
using model::InspectionSummary;
using model::PdfObjectId;
using report::FailureCategory;
using report::ValidationFailure;

// Level A exists in all three parts, but PDF/A-1a reads its own language lists, so the level-A
// profiles of the later parts need a set that leaves PdfA1a out.
constexpr Profiles level_a_2_and_3{PdfA2a, PdfA3a};
// Parts 2 and 3 share most rows of the table below and differ on embedded files, which is where
// these two sets are used.
constexpr Profiles part_2{PdfA2b, PdfA2a, PdfA2u};
constexpr Profiles part_3{PdfA3b, PdfA3a, PdfA3u};

// The catalog facts of a tagged document with a usable structure tree, so that the level-A
// flag rules pass.
void make_tagged(DocumentFeatureSummary& features)
{
    // Both fields are needed to satisfy the tagged-document rule: the flag cases below clear one
    // at a time, and either one alone brings back PDFA1A-TAGGED-DOCUMENT-001.
    features.mark_info_is_dictionary = true;
    features.marked = true;
    // The root rule likewise wants both: a tree that is present but not valid fails with the same
    // id as a missing one.
    features.structure.present = true;
    features.structure.valid = true;
}

// Every group of structure and interactivity, in catalogue order, with no output colour space.
void evaluate_structure_groups(report::ValidationProfile profile, const InspectionSummary& given,
                               ValidationFailures& failures)
{
    // The input is const, so the tagging goes on a copy. Without it, a level-A profile would add
    // the tagged-document and structure-tree-root failures to the result of each list under test.
    InspectionSummary inspections = given;
    make_tagged(inspections.document_features);
    // An empty document is enough, because the findings under test come from the summaries and not
    // from PDF objects.
    const model::PdfDocument document;
    const RuleContext context = exhaustive_context(document, inspections, profile);
    // This group reads the marked-content languages of the content summary as well as the
    // structure tree, which is why the content language rows below need no group of their own.
    level_a_structure_rules(context, failures);
    annotation_rules(context, failures);
    action_rules(context, failures);
    form_rules(context, failures);
    document_feature_rules(context, failures);
    // File specifications are judged apart from the other document features, from two sources: the
    // name tree's lists in the document features and the lists in the action summary.
    pdf_specification_rules(context, failures);
}

TEST(StructureRulesTest, ListsPerProfile)
{
    // Each row gives a label, the list to fill, and pairs of a profile set and the rule id
    // expected there. A list may have a different id per part: widgets_with_additional_actions
    // gives PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001 under PdfA1b but PDFA1B-WIDGET-ACTION-001 under
    // PdfA2b. An empty set of pairs means that no PDF/A profile reports the list. The ids keep
    // their PDFA1A or PDFA1B prefix for the later parts too, since these rules run before
    // remap_local_rule_id is applied.
    const std::vector<ListCase> cases = {
        // Level-A languages.
        {"structure language_failures", structure_findings(&StructureTreeSummary::language_failures),
         {{{PdfA1a}, "PDFA1A-LANG-001"}}},
        {"structure language_failures_pdfa23", structure_findings(&StructureTreeSummary::language_failures_pdfa23),
         {{level_a_2_and_3, "PDFA1A-LANG-001"}}},
        {"content language_failures", content_findings(&ContentExecutionSummary::language_failures),
         {{{PdfA1a}, "PDFA1A-LANG-001"}}},
        {"content language_failures_pdfa23", content_findings(&ContentExecutionSummary::language_failures_pdfa23),
         {{level_a_2_and_3, "PDFA1A-LANG-001"}}},
        // Annotations (no output colour space: colours fail under PDF/A-1).
        {"invalid_subtypes", annotation_findings(&AnnotationSummary::invalid_subtypes),
         {{part_1, "PDFA1B-ANNOTATION-SUBTYPE-001"}}},
        {"invalid_subtypes_pdfa2", annotation_findings(&AnnotationSummary::invalid_subtypes_pdfa2),
         {{parts_2_and_3, "PDFA1B-ANNOTATION-SUBTYPE-001"}}},
        {"invalid_opacities", annotation_findings(&AnnotationSummary::invalid_opacities),
         {{part_1, "PDFA1B-ANNOTATION-OPACITY-001"}}},
        {"invalid_flags", annotation_findings(&AnnotationSummary::invalid_flags), {{part_1, "PDFA1B-ANNOTATION-FLAGS-001"}}},
        {"invalid_flags_pdfa2", annotation_findings(&AnnotationSummary::invalid_flags_pdfa2),
         {{parts_2_and_3, "PDFA1B-ANNOTATION-FLAGS-001"}}},
        {"missing_flags_pdfa2", annotation_findings(&AnnotationSummary::missing_flags_pdfa2),
         {{parts_2_and_3, "PDFA1B-ANNOTATION-FLAGS-PRESENT-001"}}},
        {"missing_appearances_pdfa2", annotation_findings(&AnnotationSummary::missing_appearances_pdfa2),
         {{parts_2_and_3, "PDFA1B-ANNOTATION-AP-REQUIRED-001"}}},
        {"invalid_appearance_entries", annotation_findings(&AnnotationSummary::invalid_appearance_entries),
         {{every_pdfa, "PDFA1B-ANNOTATION-AP-ENTRIES-001"}}},
        {"invalid_button_appearances", annotation_findings(&AnnotationSummary::invalid_button_appearances),
         {{every_pdfa, "PDFA1B-WIDGET-BUTTON-APPEARANCE-001"}}},
        {"invalid_other_appearances", annotation_findings(&AnnotationSummary::invalid_other_appearances),
         {{every_pdfa, "PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001"}}},
        {"color_uses", annotation_findings(&AnnotationSummary::color_uses), {{part_1, "PDFA1B-ANNOTATION-COLOR-001"}}},
        // Actions.
        {"widgets_with_actions", action_findings(&ActionSummary::widgets_with_actions),
         {{every_pdfa, "PDFA1B-WIDGET-ACTION-001"}}},
        {"widgets_with_additional_actions", action_findings(&ActionSummary::widgets_with_additional_actions),
         {{part_1, "PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001"}, {parts_2_and_3, "PDFA1B-WIDGET-ACTION-001"}}},
        {"invalid_action_types", action_findings(&ActionSummary::invalid_action_types),
         {{part_1, "PDFA1B-ACTION-TYPE-001"}}},
        {"invalid_action_types_pdfa2", action_findings(&ActionSummary::invalid_action_types_pdfa2),
         {{parts_2_and_3, "PDFA1B-ACTION-TYPE-001"}}},
        {"invalid_named_actions", action_findings(&ActionSummary::invalid_named_actions),
         {{every_pdfa, "PDFA1B-NAMED-ACTION-001"}}},
        {"fields_with_additional_actions", action_findings(&ActionSummary::fields_with_additional_actions),
         {{every_pdfa, "PDFA1B-FIELD-ADDITIONAL-ACTIONS-001"}}},
        {"catalog_with_additional_actions", action_findings(&ActionSummary::catalog_with_additional_actions),
         {{every_pdfa, "PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001"}}},
        {"pages_with_additional_actions", action_findings(&ActionSummary::pages_with_additional_actions),
         {{parts_2_and_3, "PDFA1B-PAGE-ADDITIONAL-ACTIONS-001"}}},
        // Forms.
        {"invalid_need_appearances", form_findings(&FormSummary::invalid_need_appearances),
         {{every_pdfa, "PDFA1B-ACROFORM-NEED-APPEARANCES-001"}}},
        {"widgets_without_appearances", form_findings(&FormSummary::widgets_without_appearances),
         {{every_pdfa, "PDFA1B-WIDGET-APPEARANCE-001"}}},
        // Catalog features of PDF/A-2 and PDF/A-3.
        {"invalid_page_boundaries", feature_findings(&DocumentFeatureSummary::invalid_page_boundaries),
         {{parts_2_and_3, "PDFA1B-PAGE-BOUNDARY-001"}}},
        {"pages_with_pres_steps", feature_findings(&DocumentFeatureSummary::pages_with_pres_steps),
         {{parts_2_and_3, "PDFA1B-PRES-STEPS-001"}}},
        {"catalog_with_requirements", feature_findings(&DocumentFeatureSummary::catalog_with_requirements),
         {{parts_2_and_3, "PDFA1B-CATALOG-REQUIREMENTS-001"}}},
        {"catalog_with_alternate_presentations",
         feature_findings(&DocumentFeatureSummary::catalog_with_alternate_presentations),
         {{parts_2_and_3, "PDFA1B-ALTERNATE-PRESENTATIONS-001"}}},
        {"catalog_with_needs_rendering", feature_findings(&DocumentFeatureSummary::catalog_with_needs_rendering),
         {{parts_2_and_3, "PDFA1B-CATALOG-NEEDS-RENDERING-001"}}},
        {"permissions_with_invalid_keys", feature_findings(&DocumentFeatureSummary::permissions_with_invalid_keys),
         {{parts_2_and_3, "PDFA1B-PERMS-ENTRIES-001"}}},
        {"acro_forms_with_xfa", feature_findings(&DocumentFeatureSummary::acro_forms_with_xfa),
         {{parts_2_and_3, "PDFA1B-ACROFORM-XFA-001"}}},
        {"optional_content_missing_names", feature_findings(&DocumentFeatureSummary::optional_content_missing_names),
         {{parts_2_and_3, "PDFA1B-OPTIONAL-CONTENT-NAME-001"}}},
        {"optional_content_duplicate_names", feature_findings(&DocumentFeatureSummary::optional_content_duplicate_names),
         {{parts_2_and_3, "PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001"}}},
        {"optional_content_invalid_orders", feature_findings(&DocumentFeatureSummary::optional_content_invalid_orders),
         {{parts_2_and_3, "PDFA1B-OPTIONAL-CONTENT-ORDER-001"}}},
        {"optional_content_as_entries", feature_findings(&DocumentFeatureSummary::optional_content_as_entries),
         {{parts_2_and_3, "PDFA1B-OPTIONAL-CONTENT-AS-001"}}},
        {"signature_refs_with_digest_keys", feature_findings(&DocumentFeatureSummary::signature_refs_with_digest_keys),
         {{parts_2_and_3, "PDFA1B-SIGNATURE-REFERENCE-001"}}},
        // Files.
        {"name tree file_specs_missing_f_or_uf", feature_findings(&DocumentFeatureSummary::file_specs_missing_f_or_uf),
         {{parts_2_and_3, "PDFA1B-FILE-SPEC-F-AND-UF-001"}}},
        {"action file_specs_missing_f_or_uf", action_findings(&ActionSummary::file_specs_missing_f_or_uf),
         {{parts_2_and_3, "PDFA1B-FILE-SPEC-F-AND-UF-001"}}},
        {"embedded_files_not_pdfa", feature_findings(&DocumentFeatureSummary::embedded_files_not_pdfa),
         {{part_2, "PDFA1B-EMBEDDED-FILE-PDFA-001"}}},
        {"embedded_files_with_invalid_mime", feature_findings(&DocumentFeatureSummary::embedded_files_with_invalid_mime),
         {{part_3, "PDFA1B-EMBEDDED-FILE-MIME-001"}}},
        {"file_specs_missing_af_relationship", feature_findings(&DocumentFeatureSummary::file_specs_missing_af_relationship),
         {{part_3, "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001"}}},
        {"file_specs_not_associated", feature_findings(&DocumentFeatureSummary::file_specs_not_associated),
         {{part_3, "PDFA1B-FILE-SPEC-ASSOCIATION-001"}}},
        {"name tree file_specs_with_embedded_files", feature_findings(&DocumentFeatureSummary::file_specs_with_embedded_files),
         {{part_1, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"}}},
        {"action file_specs_with_embedded_files", action_findings(&ActionSummary::file_specs_with_embedded_files),
         {{part_1, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"}}},
        // Lists that only PDF/UA-1 judges.
        {"language_failures_pdfua1", structure_findings(&StructureTreeSummary::language_failures_pdfua1), {}},
        {"file_specs_missing_or_empty_f_or_uf", feature_findings(&DocumentFeatureSummary::file_specs_missing_or_empty_f_or_uf),
         {}},
        {"pages_missing_tabs", annotation_findings(&AnnotationSummary::pages_missing_tabs), {}},
        {"outline_entries", action_findings(&ActionSummary::outline_entries), {}},
        {"widgets_missing_tu_or_alt", form_findings(&FormSummary::widgets_missing_tu_or_alt), {}},
    };
    // The evaluator runs all six groups for whichever list is filled, so a finding that a group
    // other than the intended one also picks up ends in the same collector.
    expect_list_rules(cases, evaluate_structure_groups);
}

// One row of the flag test: a mutation of an otherwise default summary, the profile to judge it
// under, and the exact failures that must come out.
struct FlagCase {
    std::string name;
    // std::function lets lambdas with and without captures share one field. Those that capture by
    // reference use ids local to the test, so they must be called before that test returns.
    std::function<void(DocumentFeatureSummary&)> change;
    report::ValidationProfile profile;
    // Compared element by element, so the order here must be the order in which the rules report.
    std::vector<ValidationFailure> expected;
};

// Builds an expected failure with the category fixed to Conformance. An object_id of std::nullopt
// stands for a failure that names no object.
ValidationFailure conformance(std::string rule_id, std::string message, std::optional<PdfObjectId> object_id)
{
    return ValidationFailure{std::move(rule_id), std::move(message), object_id, FailureCategory::Conformance};
}

// The expected wording is spelled out, so rewording either message in the rules makes the flag
// cases fail until these strings are changed to match.
const std::string marked = "the document catalog MarkInfo dictionary must contain boolean /Marked true";
const std::string root = "the document catalog must contain a StructTreeRoot entry describing the logical structure "
                         "hierarchy";

// The catalog and structure-tree flags: each rule is tested whatever the others found, and
// names /MarkInfo or the structure tree root when indirect, else the catalog.
TEST(StructureRulesTest, CatalogAndStructureTreeFlags)
{
    // The three ids differ so that the object in a failure shows which source the rule took it
    // from: 1 0 is the catalog fallback, 4 0 the indirect /MarkInfo and 6 0 the indirect tree
    // root.
    constexpr PdfObjectId catalog{1, 0};
    constexpr PdfObjectId mark_info{4, 0};
    constexpr PdfObjectId tree_root{6, 0};
    // The first row changes nothing: a default summary counts as untagged and without a structure
    // tree, so level A reports both failures against the catalog. The second row gives the same
    // summary to PdfA2b and expects nothing, because level B does not ask for structure.
    const std::vector<FlagCase> cases = {
        {"untagged level-A document", [](DocumentFeatureSummary&) {}, PdfA1a,
         {conformance("PDFA1A-TAGGED-DOCUMENT-001", marked, catalog),
          conformance("PDFA1A-STRUCT-TREE-ROOT-001", root, catalog)}},
        {"level B ignores the structure", [](DocumentFeatureSummary&) {}, PdfA2b, {}},
        {"tagged", [](DocumentFeatureSummary& f) { make_tagged(f); }, PdfA3a, {}},
        // A standard type mapped to itself is a remap for PDF/UA-1 only.
        {"self-mapped standard type",
         [](DocumentFeatureSummary& f) {
             make_tagged(f);
             // Only the flag meant for PDF/UA-1 is set; role_map_has_standard_remap, which PdfA2a
             // does read, keeps its default.
             f.structure.role_map_has_standard_remap_pdfua1 = true;
         },
         PdfA2a, {}},
        {"/Marked false in an indirect /MarkInfo",
         [&](DocumentFeatureSummary& f) {
             make_tagged(f);
             // With this id set, the failure names 4 0 in place of the catalog's 1 0.
             f.mark_info_object_id = mark_info;
             f.marked = false;
         },
         PdfA2a, {conformance("PDFA1A-TAGGED-DOCUMENT-001", marked, mark_info)}},
        {"/Marked true but /MarkInfo is no dictionary",
         [](DocumentFeatureSummary& f) {
             make_tagged(f);
             // /Marked stays true here, so the dictionary check alone causes the failure. No
             // /MarkInfo id is set, so the catalog is named.
             f.mark_info_is_dictionary = false;
         },
         PdfA1a, {conformance("PDFA1A-TAGGED-DOCUMENT-001", marked, catalog)}},
        {"unusable structure tree root",
         [&](DocumentFeatureSummary& f) {
             make_tagged(f);
             // The id of the root is known even though the tree is unusable, so the failure points
             // to 6 0.
             f.structure.root_object_id = tree_root;
             f.structure.valid = false;
         },
         PdfA1a, {conformance("PDFA1A-STRUCT-TREE-ROOT-001", root, tree_root)}},
        {"role map faults after a missing root",
         [&](DocumentFeatureSummary& f) {
             make_tagged(f);
             // Only present is cleared and valid stays true, so absence alone must be enough to
             // fail the root rule. The root id stays unset, which makes all four failures fall
             // back to the catalog.
             f.structure.present = false;
             // A missing root does not end the checks: the three role map flags are still judged
             // and reported after it, in the order cycle, unmapped type, standard remap. This
             // order is independent of the order in which the flags are set.
             f.structure.role_map_has_cycle = true;
             f.structure.has_unmapped_type = true;
             f.structure.role_map_has_standard_remap = true;
         },
         PdfA3a,
         {conformance("PDFA1A-STRUCT-TREE-ROOT-001", root, catalog),
          conformance("PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001",
                      "the StructTreeRoot RoleMap must not contain a circular mapping", catalog),
          conformance("PDFA1A-STRUCT-TREE-ROLE-MAP-001",
                      "every non-standard structure type must resolve through RoleMap to a standard structure type",
                      catalog),
          conformance("PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001", "a standard structure type must not be remapped",
                      catalog)}},
        // PDF/A-1 reads the role map with PDF 1.4's standard types, the later parts with ISO 32000-1's.
        {"role map read two ways, under PDF/A-1",
         [](DocumentFeatureSummary& f) {
             make_tagged(f);
             // PdfA1a must ignore this flag: the one failure expected comes from
             // has_unmapped_type_pdfa1 on the next line.
             f.structure.role_map_has_standard_remap = true;  // Ruby mapped to Span
             f.structure.has_unmapped_type_pdfa1 = true;      // THead without mapping
         },
         PdfA1a,
         {conformance("PDFA1A-STRUCT-TREE-ROLE-MAP-001",
                      "every non-standard structure type must resolve through RoleMap to a standard structure type",
                      catalog)}},
        {"role map read two ways, under PDF/A-2",
         [](DocumentFeatureSummary& f) {
             make_tagged(f);
             // The same two flags as in the row before, with the opposite result: PdfA2a reports
             // the standard remap and ignores the flag kept for PDF/A-1.
             f.structure.role_map_has_standard_remap = true;
             f.structure.has_unmapped_type_pdfa1 = true;
         },
         PdfA2a,
         {conformance("PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001", "a standard structure type must not be remapped",
                      catalog)}},
        {"PDF/A-1 embedded files and optional content",
         [](DocumentFeatureSummary& f) {
             // No tagging is needed in this row or the next, as both use level B. For PDF/A-1 the
             // mere presence of either entry is a failure, with embedded files reported first.
             f.contains_embedded_files_name = true;
             f.contains_optional_content = true;
         },
         PdfA1b,
         {conformance("PDFA1B-NAMES-EMBEDDED-FILES-001", "the catalog Names dictionary contains an EmbeddedFiles entry",
                      catalog),
          conformance("PDFA1B-OPTIONAL-CONTENT-001", "the document catalog contains an OCProperties entry", catalog)}},
        {"PDF/A-2 judges optional content by its configurations",
         [](DocumentFeatureSummary& f) {
             // Presence alone is no failure from part 2 on. The optional_content lists, which
             // would be judged instead, are empty here, so nothing is reported.
             f.contains_embedded_files_name = true;
             f.contains_optional_content = true;
         },
         PdfA2b, {}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        InspectionSummary inspections;
        // Set before the row's change runs, because this is the object a failure falls back to
        // when neither /MarkInfo nor the tree root has an id. Without it, the rows that expect the
        // catalog would get std::nullopt.
        inspections.document_features.catalog_id = catalog;
        c.change(inspections.document_features);
        const model::PdfDocument document;
        const RuleContext context = exhaustive_context(document, inspections, c.profile);
        // Summary and collector are created anew in each round, so neither flags nor failures
        // carry over from one row to the next.
        ValidationFailures failures;
        // Calling the level-A group first fixes the order in which the collector receives
        // failures; the expected lists rely on it.
        level_a_structure_rules(context, failures);
        document_feature_rules(context, failures);
        // Copied into a vector so that it can be compared with the expected one in a single step:
        // number, order, id, message, object and category must all agree.
        EXPECT_EQ(std::vector(failures.entries().begin(), failures.entries().end()), c.expected);
        // A flag is a single finding, so each failure adds exactly one to the count. The row with
        // the missing root has four entries and four failed checks. Failures built from lists can
        // count more.
        EXPECT_EQ(failures.failed_checks(), c.expected.size());
    }
}

TEST(StructureRulesTest, FlagsWithoutCatalogIdNameNoObject)
{
    ValidationFailures failures;
    // The caller supplies the rule id and the message, while the validator decides whether the
    // default summary fails. As mark_info_is_dictionary and marked are both unset, it does.
    validate_mark_info(DocumentFeatureSummary{}, failures, "PDFA1A-TAGGED-DOCUMENT-001", marked_message);
    // The default summary has no role map flag set, so the missing root is the only failure this
    // call adds, which makes two in total.
    validate_structure_tree(DocumentFeatureSummary{}, RoleMapRules::PdfA, failures);
    // ASSERT rather than EXPECT, because the next lines index the first two entries and must not
    // run if there are fewer.
    ASSERT_EQ(failures.entries().size(), 2u);
    // With no catalog id to fall back to, the object stays empty instead of becoming a made-up id.
    EXPECT_EQ(failures.entries()[0].object_id, std::nullopt);
    EXPECT_EQ(failures.entries()[1].object_id, std::nullopt);
}

// Annotation colours are acceptable under PDF/A-1 only with an RGB output intent, whose colour
// space signature carries a trailing space; PDF/A-2 and PDF/A-3 never judge them here.
TEST(StructureRulesTest, AnnotationColoursDependOnTheOutputColourSpace)
{
    InspectionSummary inspections;
    // The same single finding serves all six cases; only the output colour space and the profile
    // change, so they alone decide the result.
    inspections.annotations.color_uses = {{PdfObjectId{8, 0}, "annotation 8 0 on page 1: has /C"}};
    struct Case {
        std::optional<std::string> output_color_space;
        report::ValidationProfile profile;
        bool fails;
    };
    // The comparison is exact: "RGB " passes under PdfA1b, while "RGB" without the space fails
    // just like "CMYK" or no colour space. "GRAY" under PdfA2b and none under PdfA3u pass because
    // the part is not 1, whatever the colour space.
    const std::vector<Case> cases = {
        {"RGB ", PdfA1b, false}, {"CMYK", PdfA1b, true}, {std::nullopt, PdfA1a, true},
        {"RGB", PdfA1b, true},   {"GRAY", PdfA2b, false}, {std::nullopt, PdfA3u, false},
    };
    for (const Case& c : cases) {
        // value_or gives the cases without a colour space a printable label.
        SCOPED_TRACE(c.output_color_space.value_or("none"));
        ValidationFailures failures;
        // Called directly, since the colour space is an argument here and can be varied without
        // building an output intent.
        validate_annotations(c.output_color_space, c.profile, inspections, failures);
        // Both branches are written as vectors of strings because the conditional operator needs a
        // common type, and an empty vector stands for no failure.
        EXPECT_EQ(rule_ids(failures), c.fails ? std::vector<std::string>{"PDFA1B-ANNOTATION-COLOR-001"}
                                              : std::vector<std::string>{});
    }
}

// A widget with both /A and /AA: two failures under PDF/A-1; one under PDF/A-2 that counts
// both findings and keeps the object they share.
TEST(StructureRulesTest, WidgetActionsAndAdditionalActions)
{
    InspectionSummary inspections;
    // Both findings have the same object but different descriptions, so a message shows which
    // finding a failure was built from.
    const RuleFailure with_a{PdfObjectId{9, 0}, "annotation 9 0 on page 1 is a Widget containing /A"};
    const RuleFailure with_aa{PdfObjectId{9, 0}, "annotation 9 0 on page 1 is a Widget containing /AA"};
    inspections.actions.widgets_with_actions = {with_a};
    inspections.actions.widgets_with_additional_actions = {with_aa};

    ValidationFailures part_1_failures;
    validate_actions(PdfA1b, inspections, part_1_failures);
    EXPECT_EQ(rule_ids(part_1_failures),
              (std::vector<std::string>{"PDFA1B-WIDGET-ACTION-001", "PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001"}));
    // The second entry takes its message from the /AA finding, so under PDF/A-1 each list keeps
    // its own text.
    EXPECT_EQ(part_1_failures.entries()[1].message, with_aa.description);
    // Two entries with one finding each.
    EXPECT_EQ(part_1_failures.failed_checks(), 2u);

    ValidationFailures part_2_failures;
    validate_actions(PdfA2b, inspections, part_2_failures);
    // Stops the test here if the two lists were not merged into one entry, since the lines below
    // index it.
    ASSERT_EQ(part_2_failures.entries().size(), 1u);
    EXPECT_EQ(part_2_failures.entries()[0], conformance("PDFA1B-WIDGET-ACTION-001", with_a.description, std::nullopt));
    // The merged entry still counts one finding from each list, 1 + 1 = 2, although only one
    // failure is reported.
    EXPECT_EQ(part_2_failures.failed_checks(), 2u);
    // The validator reports the PDFA1B id even for PdfA2b; the remapping replaces the prefix with
    // that of the profile and leaves the rest of the id as it is.
    EXPECT_EQ(remap_local_rule_id(PdfA2b, part_2_failures.entries()[0].rule_id), "PDFA2B-WIDGET-ACTION-001");
}

// Structure-element and marked-content languages are two failures under one id.
TEST(StructureRulesTest, TwoLanguageFailuresUnderOneId)
{
    InspectionSummary inspections;
    // Level A also judges tagging, so without this the result would hold the two flag failures
    // besides the language ones.
    make_tagged(inspections.document_features);
    // PdfA1a reads language_failures; the lists ending in _pdfa23 are for the later parts and
    // would yield nothing here.
    inspections.document_features.structure.language_failures = {{PdfObjectId{12, 0}, "structure element 12 0: /Lang"}};
    // Two findings without an object id, to show that a list becomes one failure however many
    // findings it has.
    inspections.content.language_failures = {{std::nullopt, "page 1: marked content /Lang"},
                                             {std::nullopt, "page 2: marked content /Lang"}};
    const model::PdfDocument document;
    ValidationFailures failures;
    level_a_structure_rules(exhaustive_context(document, inspections, PdfA1a), failures);
    // The structure elements come first, then the marked content. The second failure carries the
    // text of page 1 only, the first finding of its list.
    EXPECT_EQ(std::vector(failures.entries().begin(), failures.entries().end()),
              (std::vector<ValidationFailure>{
                  conformance("PDFA1A-LANG-001", "structure element 12 0: /Lang", PdfObjectId{12, 0}),
                  conformance("PDFA1A-LANG-001", "page 1: marked content /Lang", std::nullopt)}));
    // One structure finding plus two content findings make three, against two entries: page 2 does
    // not appear in a message but is counted.
    EXPECT_EQ(failures.failed_checks(), 3u);
}

// Every document-feature list filled at once: the rules come in their fixed order, and each
// part of the standard reads only its own rows.
TEST(StructureRulesTest, DocumentFeatureRulesInOrder)
{
    InspectionSummary inspections;
    // A reference, so that the assignments below reach the summary that the validators are given.
    DocumentFeatureSummary& f = inspections.document_features;
    // One finding without an object, shared by all the lists: only ids and counts are checked
    // below, so the findings need not be told apart.
    const std::vector<RuleFailure> one = {{std::nullopt, "a finding"}};
    // These two flags matter to PDF/A-1 alone; the expected ids for parts 2 and 3 have no entry
    // for them although they are set.
    f.contains_embedded_files_name = true;
    f.contains_optional_content = true;
    // A loop with auto* over a braced list compiles only if all the pointers have one type, so a
    // list of another type cannot simply be added here.
    for (auto* list : {&f.catalog_with_requirements,
                       &f.catalog_with_alternate_presentations, &f.catalog_with_needs_rendering,
                       &f.permissions_with_invalid_keys, &f.acro_forms_with_xfa, &f.signature_refs_with_digest_keys,
                       &f.file_specs_missing_f_or_uf, &f.embedded_files_not_pdfa,
                       &f.embedded_files_with_invalid_mime, &f.file_specs_missing_af_relationship,
                       &f.file_specs_not_associated, &f.file_specs_with_embedded_files}) {
        *list = one;
    }
    for (auto* list : {&f.invalid_page_boundaries, &f.pages_with_pres_steps, &f.optional_content_missing_names,
                       &f.optional_content_duplicate_names,
                       &f.optional_content_invalid_orders, &f.optional_content_as_entries}) {
        *list = one;
    }
    // The action summary has file-specification lists of its own, which the same validator reads
    // next to those of the name tree.
    inspections.actions.file_specs_missing_f_or_uf = one;
    inspections.actions.file_specs_with_embedded_files = one;

    // The ids that parts 2 and 3 share, in reporting order. PDFA1B-FILE-SPEC-F-AND-UF-001 stands
    // twice at the end because the name tree's list and the actions' list each give a separate
    // failure under that id.
    const std::vector<std::string> common = {
        "PDFA1B-PAGE-BOUNDARY-001",
        "PDFA1B-PRES-STEPS-001",
        "PDFA1B-CATALOG-REQUIREMENTS-001",
        "PDFA1B-ALTERNATE-PRESENTATIONS-001",
        "PDFA1B-CATALOG-NEEDS-RENDERING-001",
        "PDFA1B-PERMS-ENTRIES-001",
        "PDFA1B-ACROFORM-XFA-001",
        "PDFA1B-OPTIONAL-CONTENT-NAME-001",
        "PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001",
        "PDFA1B-OPTIONAL-CONTENT-ORDER-001",
        "PDFA1B-OPTIONAL-CONTENT-AS-001",
        "PDFA1B-SIGNATURE-REFERENCE-001",
        "PDFA1B-FILE-SPEC-F-AND-UF-001",
        "PDFA1B-FILE-SPEC-F-AND-UF-001",
    };
    std::vector<std::string> part_2_ids = common;
    // Part 2 requires embedded files to be PDF/A themselves, so this row comes in addition to the
    // shared ones.
    part_2_ids.push_back("PDFA1B-EMBEDDED-FILE-PDFA-001");
    std::vector<std::string> part_3_ids = common;
    // Part 3 drops the PDF/A row and instead judges MIME type, relationship and association, in
    // this order.
    part_3_ids.insert(part_3_ids.end(), {"PDFA1B-EMBEDDED-FILE-MIME-001", "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001",
                                         "PDFA1B-FILE-SPEC-ASSOCIATION-001"});

    // Runs the two validators in the same order as the rule groups, features before file
    // specifications, with a new collector per call so that profiles do not mix.
    const auto ids_for = [&](report::ValidationProfile profile) {
        ValidationFailures failures;
        validate_document_features(profile, inspections, failures);
        validate_pdf_specifications(profile, inspections, failures);
        return rule_ids(failures);
    };
    // Of everything filled above, PDF/A-1 reports only the two flags and the embedded-file
    // specifications. The last id appears once although two lists feed it.
    EXPECT_EQ(ids_for(PdfA1a), (std::vector<std::string>{"PDFA1B-NAMES-EMBEDDED-FILES-001",
                                                         "PDFA1B-OPTIONAL-CONTENT-001",
                                                         "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"}));
    EXPECT_EQ(ids_for(PdfA2u), part_2_ids);
    EXPECT_EQ(ids_for(PdfA3b), part_3_ids);

    // The name tree's and the actions' embedded-file specifications are one list under PDF/A-1.
    ValidationFailures joined;
    validate_pdf_specifications(PdfA1b, inspections, joined);
    // The single joined failure counts both findings, one from the name tree and one from the
    // actions. Under the later parts, the two lists of missing /F or /UF stay separate failures
    // instead.
    EXPECT_EQ(joined.failed_checks(), 2u);
}

}  // namespace
}  // namespace tessik::validation
