/*
 * Tests the PDF/UA-1 rules by filling inspection summaries by hand and comparing the failures that
 * the rule groups return, so no PDF is parsed. A table of rows pairs each list rule with an
 * accessor to its finding list; the broad tests fill lists through the accessors and expect the
 * ids of the rows. Rules after the document rules run through one helper that calls four groups in
 * a fixed order. Document rules run through a second helper, mostly on a conforming baseline that
 * a case then changes. Order is part of what is checked, so table rows and expected failures must
 * follow the order of evaluation. The last test also goes through collect_validation_failures to
 * cover the mode and the stage limit.
 */
#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/rule_groups.hpp>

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
using font_embedding::FontEmbeddingSummary;
using forms::FormSummary;
using model::InspectionSummary;
using model::PdfDocument;
using model::PdfObjectId;
using report::FailureCategory;
using report::ValidationFailure;
using xobject::XObjectSummary;

using ListAccess = std::function<FindingSlot(InspectionSummary&)>;

// One finding list and its rule, in evaluation order. A row that joins the list before it into
// one failure has `joins_previous`.
struct Row {
    // Not a unique key: three ids occur in two rows. Whether such a pair gives one failure or two
    // depends on `joins_previous`, not on the equal id.
    std::string rule_id;
    // Called with the summary to change. A test assigns findings to the slot it returns, which
    // lets one loop fill lists that live in different parts of the summary.
    ListAccess list;
    // Affects just the expected number of failures. A joined row still adds its own findings to
    // failed_checks, and it must directly follow the row whose failure it shares.
    bool joins_previous = false;
};


// Every list rule of PDF/UA-1, in evaluation order.
std::vector<Row> list_rows()
{
    using F = DocumentFeatureSummary;
    using S = StructureTreeSummary;
    using C = ContentExecutionSummary;
    using T = FontEmbeddingSummary;
    // Row order is compared with the reported order, so a new rule belongs at the place where its
    // group evaluates it, not at the end. LANGUAGE-TAG and GLYPH-PRESENCE each read two lists into
    // one failure, so their second row is marked as joined. The FILE-SPEC pair is unmarked because
    // name tree and actions fail separately. Some fonts rows point at lists with a PDF/A-2 suffix;
    // those are the lists in which the PDF/UA-1 rule must find its findings.
    return {
        {"PDFUA1-STRUCT-ELEMENT-PARENT-001", structure_findings(&S::structure_elements_missing_parent)},
        {"PDFUA1-FORM-CHILDREN-001", structure_findings(&S::form_elements_without_role_with_invalid_children)},
        {"PDFUA1-TOCI-PARENT-001", structure_findings(&S::toci_elements_not_contained_in_toc)},
        {"PDFUA1-TR-PARENT-001", structure_findings(&S::tr_elements_not_contained_in_table_section)},
        {"PDFUA1-LI-PARENT-001", structure_findings(&S::li_elements_not_contained_in_list)},
        {"PDFUA1-LBODY-PARENT-001", structure_findings(&S::lbody_elements_not_contained_in_li)},
        {"PDFUA1-THEAD-PARENT-001", structure_findings(&S::thead_elements_not_contained_in_table)},
        {"PDFUA1-TBODY-PARENT-001", structure_findings(&S::tbody_elements_not_contained_in_table)},
        {"PDFUA1-TFOOT-PARENT-001", structure_findings(&S::tfoot_elements_not_contained_in_table)},
        {"PDFUA1-TH-PARENT-001", structure_findings(&S::th_elements_not_contained_in_tr)},
        {"PDFUA1-TD-PARENT-001", structure_findings(&S::td_elements_not_contained_in_tr)},
        {"PDFUA1-TR-KIDS-001", structure_findings(&S::tr_elements_with_invalid_children)},
        {"PDFUA1-TOC-KIDS-001", structure_findings(&S::toc_elements_with_invalid_children)},
        {"PDFUA1-TOC-CAPTION-001", structure_findings(&S::toc_elements_with_caption_not_first)},
        {"PDFUA1-L-CAPTION-001", structure_findings(&S::list_elements_with_caption_not_first)},
        {"PDFUA1-L-KIDS-001", structure_findings(&S::list_elements_with_invalid_children)},
        {"PDFUA1-LI-KIDS-001", structure_findings(&S::list_items_with_invalid_children)},
        {"PDFUA1-TABLE-KIDS-001", structure_findings(&S::table_elements_with_invalid_children)},
        {"PDFUA1-THEAD-KIDS-001", structure_findings(&S::thead_elements_with_invalid_children)},
        {"PDFUA1-TBODY-KIDS-001", structure_findings(&S::tbody_elements_with_invalid_children)},
        {"PDFUA1-TFOOT-KIDS-001", structure_findings(&S::tfoot_elements_with_invalid_children)},
        {"PDFUA1-TABLE-CAPTION-COUNT-001", structure_findings(&S::table_elements_with_multiple_captions)},
        {"PDFUA1-TABLE-CAPTION-POSITION-001", structure_findings(&S::table_elements_with_caption_not_first_or_last)},
        {"PDFUA1-TABLE-THEAD-COUNT-001", structure_findings(&S::table_elements_with_multiple_theads)},
        {"PDFUA1-TABLE-TFOOT-COUNT-001", structure_findings(&S::table_elements_with_multiple_tfoots)},
        {"PDFUA1-TABLE-TFOOT-TBODY-001", structure_findings(&S::table_elements_with_tfoot_without_tbody)},
        {"PDFUA1-TABLE-THEAD-TBODY-001", structure_findings(&S::table_elements_with_thead_without_tbody)},
        {"PDFUA1-TABLE-COLUMN-ROWSPAN-001", structure_findings(&S::table_elements_with_unequal_column_row_spans)},
        {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", structure_findings(&S::table_elements_with_unequal_row_column_spans)},
        {"PDFUA1-TABLE-CELL-INTERSECTION-001", structure_findings(&S::table_cells_with_intersections)},
        {"PDFUA1-TABLE-HEADERS-SCOPE-001", structure_findings(&S::table_cells_with_undetermined_headers)},
        {"PDFUA1-TABLE-HEADERS-UNDEFINED-001", structure_findings(&S::table_cells_with_undefined_headers)},
        {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", structure_findings(&S::figure_elements_missing_alternative_text)},
        {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", structure_findings(&S::formula_elements_missing_alternative_text)},
        {"PDFUA1-NOTE-ID-001", structure_findings(&S::note_elements_missing_id)},
        {"PDFUA1-NOTE-ID-UNIQUE-001", structure_findings(&S::note_elements_with_duplicate_id)},
        {"PDFUA1-OPTIONAL-CONTENT-NAME-001", feature_findings(&F::optional_content_missing_names)},
        {"PDFUA1-OPTIONAL-CONTENT-AS-001", feature_findings(&F::optional_content_as_entries)},
        {"PDFUA1-FILE-SPEC-F-AND-UF-001", feature_findings(&F::file_specs_missing_or_empty_f_or_uf)},
        {"PDFUA1-FILE-SPEC-F-AND-UF-001", action_findings(&ActionSummary::file_specs_missing_or_empty_f_or_uf)},
        {"PDFUA1-HEADING-NESTING-001", structure_findings(&S::heading_elements_with_invalid_nesting)},
        {"PDFUA1-HEADING-CHILD-COUNT-001", structure_findings(&S::structure_elements_with_multiple_h_children)},
        {"PDFUA1-HEADING-STRUCTURE-001", structure_findings(&S::heading_elements_with_h_in_presence_of_hn)},
        {"PDFUA1-ARTIFACT-NESTED-001", content_findings(&C::artifacts_inside_tagged_content)},
        {"PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", content_findings(&C::tagged_content_inside_artifacts)},
        {"PDFUA1-CONTENT-TAGGING-001", content_findings(&C::untagged_content)},
        {"PDFUA1-LANGUAGE-TAG-001", structure_findings(&S::language_failures_pdfua1)},
        {"PDFUA1-LANGUAGE-TAG-001", content_findings(&C::language_failures_pdfua1), true},
        {"PDFUA1-OUTLINE-LANGUAGE-001", action_findings(&ActionSummary::outline_entries)},
        {"PDFUA1-ACTUAL-TEXT-LANGUAGE-001", structure_findings(&S::actual_text_language_failures)},
        {"PDFUA1-ALT-TEXT-LANGUAGE-001", structure_findings(&S::alt_text_language_failures)},
        {"PDFUA1-E-TEXT-LANGUAGE-001", structure_findings(&S::expansion_text_language_failures)},
        {"PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", content_findings(&C::span_actual_text_language_failures)},
        {"PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", content_findings(&C::span_alt_text_language_failures)},
        {"PDFUA1-SPAN-E-TEXT-LANGUAGE-001", content_findings(&C::span_expansion_text_language_failures)},
        {"PDFUA1-TEXT-LANGUAGE-001", content_findings(&C::text_language_failures)},
        {"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", annotation_findings(&AnnotationSummary::contents_language_failures)},
        {"PDFUA1-FORM-FIELD-TU-LANGUAGE-001", form_findings(&FormSummary::tu_language_failures)},
        {"PDFUA1-DYNAMIC-XFA-001", form_findings(&FormSummary::dynamic_xfa_forms)},
        {"PDFUA1-ANNOTATION-ANNOT-TAG-001", annotation_findings(&AnnotationSummary::annotations_not_nested_in_annot)},
        {"PDFUA1-LINK-LINK-TAG-001", annotation_findings(&AnnotationSummary::links_not_nested_in_link)},
        {"PDFUA1-LINK-CONTENTS-001", annotation_findings(&AnnotationSummary::links_missing_contents)},
        {"PDFUA1-ANNOTATION-CONTENTS-ALT-001",
         annotation_findings(&AnnotationSummary::annotations_missing_contents_or_alt)},
        {"PDFUA1-TRAPNET-ANNOTATION-001", annotation_findings(&AnnotationSummary::trapnet_annotations)},
        {"PDFUA1-PRINTER-MARK-ARTIFACT-001", annotation_findings(&AnnotationSummary::printer_mark_annotations)},
        {"PDFUA1-PAGE-TABS-001", annotation_findings(&AnnotationSummary::pages_missing_tabs)},
        {"PDFUA1-FORM-FIELD-TU-ALT-001", form_findings(&FormSummary::widgets_missing_tu_or_alt)},
        {"PDFUA1-WIDGET-FORM-TAG-001", form_findings(&FormSummary::widgets_not_nested_in_form)},
        {"PDFUA1-FORM-REFERENCE-001", list_of(&InspectionSummary::xobjects, &XObjectSummary::form_reference)},
        {"PDFUA1-MEDIA-CLIP-CT-001", action_findings(&ActionSummary::media_clips_missing_ct)},
        {"PDFUA1-MEDIA-CLIP-ALT-001", action_findings(&ActionSummary::media_clips_missing_alt)},
        {"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", font_findings(&T::incompatible_type0_system_info_pdfua1)},
        {"PDFUA1-FONT-EMBEDDING-001", font_findings(&T::failures)},
        {"PDFUA1-FONT-TYPE1-CHARSET-001", font_findings(&T::invalid_type1_charsets_pdfua1)},
        {"PDFUA1-CID-SUBSET-CIDSET-001", font_findings(&T::invalid_cid_subset_cidsets)},
        {"PDFUA1-FONT-GLYPH-PRESENCE-001", font_findings(&T::missing_truetype_glyphs)},
        {"PDFUA1-FONT-GLYPH-PRESENCE-001", font_findings(&T::missing_type1_glyphs), true},
        {"PDFUA1-FONT-GLYPH-WIDTH-001", font_findings(&T::inconsistent_truetype_widths)},
        {"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", font_findings(&T::invalid_nonsymbolic_truetype_cmaps)},
        {"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001", font_findings(&T::invalid_nonsymbolic_truetype_encodings_pdfua1)},
        {"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", font_findings(&T::invalid_symbolic_truetype_encodings)},
        {"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", font_findings(&T::invalid_symbolic_truetype_cmaps_pdfa2)},
        {"PDFUA1-FONT-UNICODE-MAPPING-001", font_findings(&T::invalid_unicode_mappings)},
        {"PDFUA1-FONT-UNICODE-VALUE-001", font_findings(&T::invalid_unicode_values_pdfua1)},
        {"PDFUA1-NOTDEF-GLYPH-001", font_findings(&T::notdef_glyphs_pdfua1)},
        {"PDFUA1-CIDTOGIDMAP-001", font_findings(&T::invalid_cid_to_gid_maps_pdfa2)},
        {"PDFUA1-CMAP-EMBEDDING-001", font_findings(&T::unembedded_cmaps)},
        {"PDFUA1-CMAP-WMODE-001", font_findings(&T::invalid_cmap_wmodes)},
        {"PDFUA1-CMAP-REFERENCE-001", font_findings(&T::invalid_cmap_references)},
    };
}

// The groups after the document rules, in catalogue order.
ValidationFailures evaluate_after_document_rules(const InspectionSummary& inspections)
{
    // A default document is enough, since the tests of these groups put their facts in the
    // summary. It is a named local so that it stays alive through all four calls, even if the
    // context just refers to it.
    const PdfDocument document;
    // Exhaustive mode is needed because several tests fill many lists and expect failures from
    // more than one group in a single run.
    const RuleContext context = exhaustive_context(document, inspections, PdfUa1);
    ValidationFailures failures;
    // The four calls append to the same object, so their order becomes the order of the entries.
    // pdfua_document_rules is left out on purpose: a default summary already fails some document
    // rules, for example the one on /ViewerPreferences, and those entries would mix with the ones
    // under test.
    pdfua_structure_rules(context, failures);
    pdfua_content_rules(context, failures);
    pdfua_interactive_rules(context, failures);
    pdfua_font_rules(context, failures);
    return failures;
}

// Fills one list at a time and demands exactly one failure, so a row tied to the wrong list, or a
// list that two rules report, is noticed. Joined rows go through the same check: with the list
// before them empty, their finding alone must still raise the shared rule.
TEST(PdfUaRulesTest, EachListFailsUnderItsRule)
{
    // The empty summary must give no failures. Without this baseline the counts of one in the loop
    // would not show that the failure came from the list just filled.
    EXPECT_TRUE(evaluate_after_document_rules(InspectionSummary{}).is_empty());
    // The same object and text serve every row. With a single finding, the failure must take over
    // both unchanged.
    const RuleFailure finding{PdfObjectId{5, 0}, "structure element 5 0: the finding"};
    for (const Row& row : list_rows()) {
        // The assertions are the same for each row, so the trace is what names the rule when one
        // of them fails.
        SCOPED_TRACE(row.rule_id);
        // A new summary per row keeps findings of earlier rows out of the count.
        InspectionSummary inspections;
        row.list(inspections) = {finding};
        const ValidationFailures failures = evaluate_after_document_rules(inspections);
        // ASSERT rather than EXPECT, because the next check reads entry 0 and must not run on an
        // empty list. It leaves the whole test, so later rows are not tried after such a failure.
        ASSERT_EQ(failures.entries().size(), 1u);
        EXPECT_EQ(failures.entries()[0],
                  (ValidationFailure{row.rule_id, finding.description, finding.object_id, FailureCategory::Conformance}));
        // failed_checks counts findings, while entries counts failures. One finding in one list
        // makes both equal to one here.
        EXPECT_EQ(failures.failed_checks(), 1u);
    }
}

// Every list filled at once: one failure per row in the fixed order, a joined row adding its
// findings to the failure of the row before it.
TEST(PdfUaRulesTest, ListRulesInEvaluationOrder)
{
    InspectionSummary inspections;
    std::vector<std::string> expected;
    for (const Row& row : list_rows()) {
        // The rule id doubles as the text of the finding, and no object is given, since this test
        // compares only ids and counts.
        row.list(inspections) = {{std::nullopt, row.rule_id}};
        // The list of a joined row is filled, but its id is not expected a second time. For
        // LANGUAGE-TAG two lists hold findings and one id is expected.
        if (!row.joins_previous) {
            expected.push_back(row.rule_id);
        }
    }
    const ValidationFailures failures = evaluate_after_document_rules(inspections);
    EXPECT_EQ(rule_ids(failures), expected);
    // Each row contributed one finding, so the checks equal the rows. The number of entries is
    // lower by two, one for each joined row.
    EXPECT_EQ(failures.failed_checks(), list_rows().size());
}

// A catalog /Lang gives every text a language, so the rules of texts without a language of their
// own are not judged; the language tags themselves still are.
TEST(PdfUaRulesTest, CatalogLangSuppressesTheInheritedLanguageRules)
{
    InspectionSummary inspections;
    // Counts the failures expected without a catalog /Lang, not the rows, so the total adapts when
    // a language rule is added to the table.
    std::size_t language_failures = 0;
    for (const Row& row : list_rows()) {
        // Selecting by a part of the id picks up new language rules without a change here,
        // provided that their ids contain the word.
        if (row.rule_id.find("LANGUAGE") != std::string::npos) {
            row.list(inspections) = {{std::nullopt, row.rule_id}};
            // The twelve matching rows give eleven failures, because the content list of
            // LANGUAGE-TAG joins the structure list before it.
            language_failures += row.joins_previous ? 0 : 1;
        }
    }
    // A control from outside the language rules. Its row comes after the last language row, so its
    // failure shows that a catalog /Lang skips single rules and does not end the evaluation.
    inspections.forms.dynamic_xfa_forms = {{std::nullopt, "the catalog AcroForm contains dynamic XFA"}};
    inspections.document_features.catalog_contains_lang = true;
    EXPECT_EQ(rule_ids(evaluate_after_document_rules(inspections)),
              (std::vector<std::string>{"PDFUA1-LANGUAGE-TAG-001", "PDFUA1-DYNAMIC-XFA-001"}));
    // The summary is otherwise unchanged, so the difference between the two results comes from
    // this flag alone.
    inspections.document_features.catalog_contains_lang = false;
    // Eleven language failures and the XFA failure make twelve.
    EXPECT_EQ(evaluate_after_document_rules(inspections).entries().size(), language_failures + 1);
}

// Missing glyphs of both program types are one list ordered by object (none first) and text.
TEST(PdfUaRulesTest, GlyphPresenceFindingsAreSorted)
{
    InspectionSummary inspections;
    // Given out of order on purpose: object 9 stands before object 3, and the finding without an
    // object is last in the second list. Sorted, they read code 67, then 65 and 70 of object 3,
    // then 66 of object 9. Simply appending the lists would put object 9 first.
    inspections.font_embedding.missing_truetype_glyphs = {{PdfObjectId{9, 0}, "font object 9 0: code 66"},
                                                          {PdfObjectId{3, 0}, "font object 3 0: code 70"}};
    inspections.font_embedding.missing_type1_glyphs = {{PdfObjectId{3, 0}, "font object 3 0: code 65"},
                                                       {std::nullopt, "direct font /F1 in page 2: code 67"}};
    const ValidationFailures failures = evaluate_after_document_rules(inspections);
    ASSERT_EQ(failures.entries().size(), 1u);
    // The failure shows the text of the first finding after sorting, here the one without an
    // object, although it was entered last.
    EXPECT_EQ(failures.entries()[0],
              (ValidationFailure{"PDFUA1-FONT-GLYPH-PRESENCE-001", "direct font /F1 in page 2: code 67", std::nullopt,
                                 FailureCategory::Conformance}));
    // Two findings from each list are counted, though they share one entry.
    EXPECT_EQ(failures.failed_checks(), 4u);

    // With the finding without an object gone, codes 65 and 70 tie on object 3 and the text
    // decides. Code 65 wins although it comes from the second list, so the sort must run over both
    // lists together.
    inspections.font_embedding.missing_type1_glyphs.pop_back();
    EXPECT_EQ(evaluate_after_document_rules(inspections).entries()[0].message, "font object 3 0: code 65");
}

// Two file-specification lists under one id: two failures.
TEST(PdfUaRulesTest, FileSpecificationsOfNameTreeAndActionsFailSeparately)
{
    InspectionSummary inspections;
    // The two lists have the same member name but sit in different summaries, one for document
    // features and one for actions.
    inspections.document_features.file_specs_missing_or_empty_f_or_uf = {{PdfObjectId{20, 0}, "name tree spec"}};
    inspections.actions.file_specs_missing_or_empty_f_or_uf = {{PdfObjectId{21, 0}, "action spec"},
                                                               {PdfObjectId{22, 0}, "action spec"}};
    const ValidationFailures failures = evaluate_after_document_rules(inspections);
    // The first failure has one finding and names its object, 20 0. The second stands for two
    // findings, on 21 0 and 22 0, and names no object.
    EXPECT_EQ(std::vector(failures.entries().begin(), failures.entries().end()),
              (std::vector<ValidationFailure>{
                  {"PDFUA1-FILE-SPEC-F-AND-UF-001", "name tree spec", PdfObjectId{20, 0}, FailureCategory::Conformance},
                  {"PDFUA1-FILE-SPEC-F-AND-UF-001", "action spec", std::nullopt, FailureCategory::Conformance}}));
    // One finding from the name tree plus two from the actions.
    EXPECT_EQ(failures.failed_checks(), 3u);
}

// A form with MCIDs painted from two places has no unique semantic parent; one failure per
// such form, in object order.
TEST(PdfUaRulesTest, FormXObjectsWithMcidsPaintedMoreThanOnce)
{
    InspectionSummary inspections;
    auto& forms = inspections.content.form_xobjects;
    // Entered as 9, 7, 3, 5, while the failures are expected for 7 and then 9. The order in which
    // forms are added must not show in the result.
    forms[PdfObjectId{9, 0}] = {.contains_mcid = true, .references = 5};
    forms[PdfObjectId{7, 2}] = {.contains_mcid = true, .references = 2};
    // A single reference leaves the parent unique, so MCIDs alone are no failure.
    forms[PdfObjectId{3, 0}] = {.contains_mcid = true, .references = 1};
    // Without MCIDs the number of references does not matter. Together with the form above, this
    // shows that both conditions are needed.
    forms[PdfObjectId{5, 0}] = {.contains_mcid = false, .references = 3};
    const ValidationFailures failures = evaluate_after_document_rules(inspections);
    EXPECT_EQ(std::vector(failures.entries().begin(), failures.entries().end()),
              (std::vector<ValidationFailure>{
                  {"PDFUA1-FORM-STRUCTURE-001",
                   "Form XObject (7, 2) contains marked content with MCIDs and is referenced 2 times; its semantic "
                   "parent is not unique",
                   PdfObjectId{7, 2}, FailureCategory::Conformance},
                  {"PDFUA1-FORM-STRUCTURE-001",
                   "Form XObject (9, 0) contains marked content with MCIDs and is referenced 5 times; its semantic "
                   "parent is not unique",
                   PdfObjectId{9, 0}, FailureCategory::Conformance}}));
    // Counted per form, not per reference: forms with 2 and 5 references make two checks, not
    // seven.
    EXPECT_EQ(failures.failed_checks(), 2u);
}

// Role-map flags name the structure tree root, else the catalog.
TEST(PdfUaRulesTest, RoleMapFlags)
{
    InspectionSummary inspections;
    DocumentFeatureSummary& f = inspections.document_features;
    // Both ids are set for the first half, so the failures there show that the structure tree root
    // is preferred over the catalog.
    f.catalog_id = PdfObjectId{1, 0};
    f.structure.root_object_id = PdfObjectId{6, 0};
    f.structure.role_map_has_cycle = true;
    // PDF/UA-1 reads its own remap flag, which also holds a standard type mapped to itself.
    f.structure.role_map_has_standard_remap_pdfua1 = true;
    // The cycle and the remap are judged independently; one does not hide the other, and the cycle
    // is reported first.
    const ValidationFailures failures = evaluate_after_document_rules(inspections);
    EXPECT_EQ(std::vector(failures.entries().begin(), failures.entries().end()),
              (std::vector<ValidationFailure>{
                  {"PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", "the StructTreeRoot RoleMap must not contain a circular "
                                                            "mapping",
                   PdfObjectId{6, 0}, FailureCategory::Conformance},
                  {"PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001", "a standard structure type must not be remapped",
                   PdfObjectId{6, 0}, FailureCategory::Conformance}}));
    // Without a root id the failure below must fall back to the catalog, 1 0.
    f.structure.root_object_id.reset();
    f.structure.role_map_has_cycle = false;
    f.structure.role_map_has_standard_remap_pdfua1 = false;
    // Must add nothing to the expected list below, where the unmapped type is the sole failure.
    f.structure.role_map_has_standard_remap = true;  // the PDF/A flag alone
    f.structure.has_unmapped_type = true;
    const ValidationFailures unmapped = evaluate_after_document_rules(inspections);
    EXPECT_EQ(std::vector(unmapped.entries().begin(), unmapped.entries().end()),
              (std::vector<ValidationFailure>{
                  {"PDFUA1-STRUCT-TREE-ROLE-MAP-001",
                   "every non-standard structure type must resolve through RoleMap to a standard structure type",
                   PdfObjectId{1, 0}, FailureCategory::Conformance}}));
}

// Different object numbers, so an expected failure shows which of the three objects the rule
// picked.
constexpr PdfObjectId catalog{1, 0};
constexpr PdfObjectId metadata_stream{2, 0};
constexpr PdfObjectId encryption{30, 0};

// A document that passes every document rule.
struct Conforming {
    PdfDocument document;
    InspectionSummary inspections;

    // Sets the facts that the document rules ask for, so a case has to state just its own change.
    // When a document rule starts to read a new fact whose default fails, that fact has to be set
    // here, or the unrelated cases fail too.
    Conforming()
    {
        // The metadata is optional and has to be given a value before the lines below write
        // through it.
        document.xmp = metadata::XmpMetadata{};
        document.xmp->pdfua_identification_present = true;
        // A list, because a part can be missing or declared more than once. Exactly one entry "1"
        // passes.
        document.xmp->pdfua_parts = {"1"};
        document.xmp->dc_title_present = true;
        // Kept apart from the metadata itself: failures name this object even in the case where
        // the XMP is reset.
        document.xmp_object = metadata_stream;
        document.catalog_metadata = {
            .present = true, .is_stream = true, .type_is_metadata = true, .subtype_is_xml = true};
        // Set although the document is not encrypted, which must not cause a failure by itself.
        // The cases that turn on `encrypted` expect this object in their failure.
        document.encryption_dictionary_object = encryption;
        // The PDF/UA-1 header rule reads this flag despite its PDF/A name; turning it off yields
        // PDFUA1-HEADER-001.
        inspections.header.has_valid_pdfa23_header = true;
        DocumentFeatureSummary& f = inspections.document_features;
        // Named by failures about catalog entries when the dictionary concerned has no object id
        // of its own.
        f.catalog_id = catalog;
        f.viewer_preferences_is_dictionary = true;
        f.display_doc_title = true;
        f.mark_info_is_dictionary = true;
        f.marked = true;
        f.structure.present = true;
    }
};

// Runs the document group alone, on the caller's document. The mode defaults to exhaustive, and
// the lazy test passes the other one.
ValidationFailures document_rule_failures(const Conforming& given, ValidationMode mode = ValidationMode::Exhaustive)
{
    // Not const, unlike in the helper above, because the shared builder makes an exhaustive
    // context and the mode is replaced afterwards.
    RuleContext context = exhaustive_context(given.document, given.inspections, PdfUa1);
    context.mode = mode;
    ValidationFailures failures;
    pdfua_document_rules(context, failures);
    return failures;
}

// Expected failure of a rule about the XMP or its stream. These share the metadata stream as
// object and the Metadata category, whereas the other expected failures in this test are
// Conformance.
ValidationFailure metadata_failure(std::string rule_id, std::string message)
{
    return {std::move(rule_id), std::move(message), metadata_stream, FailureCategory::Metadata};
}

// Both texts are used by two cases: the one without any XMP and the one that turns off just this
// fact. The rule must word the two situations alike.
const std::string no_schema = "XMP does not contain the PDF/UA Identification schema";
const std::string no_title = "the catalog Metadata stream must contain a dc:title entry";

struct DocumentCase {
    std::string name;
    // Applied to a fresh conforming document, so cases cannot affect each other. The first case
    // changes nothing and tests the baseline itself.
    std::function<void(Conforming&)> change;
    // The complete list in order of evaluation, where an empty list means the document passes. Its
    // size is also the expected number of failed checks, so each entry must stand for one check.
    std::vector<ValidationFailure> expected;
};

TEST(PdfUaRulesTest, DocumentRules)
{
    // Many cases come in pairs around a limit, such as bit 10 clear and set, to show both when a
    // rule fires and when it stays silent. The case on prefixes lists five test numbers but
    // expects three failures, for part, amd and corr.
    const std::vector<DocumentCase> cases = {
        {"conforming", [](Conforming&) {}, {}},
        {"no XMP",
         [](Conforming& c) { c.document.xmp.reset(); },
         {metadata_failure("PDFUA1-ID-SCHEMA-001", no_schema),
          metadata_failure("PDFUA1-ID-PART-001", "XMP has no pdfuaid:part declaration"),
          metadata_failure("PDFUA1-METADATA-TITLE-001", no_title)}},
        {"PDF/A identification only",
         [](Conforming& c) {
             // The schema flag and the parts are separate facts, so both are cleared to get both
             // failures. As the XMP itself is present, the part rule prints an empty list, [],
             // instead of the text for a document without XMP, and the title rule still passes.
             c.document.xmp->pdfua_identification_present = false;
             c.document.xmp->pdfua_parts.clear();
         },
         {metadata_failure("PDFUA1-ID-SCHEMA-001", no_schema),
          metadata_failure("PDFUA1-ID-PART-001",
                           "XMP declares PDF/UA part values [], expected exactly one value 1")}},
        {"part 2",
         [](Conforming& c) { c.document.xmp->pdfua_parts = {"2"}; },
         {metadata_failure("PDFUA1-ID-PART-001",
                           "XMP declares PDF/UA part values [\"2\"], expected exactly one value 1")}},
        {"part declared twice",
         [](Conforming& c) { c.document.xmp->pdfua_parts = {"1", "1"}; },
         {metadata_failure("PDFUA1-ID-PART-001",
                           "XMP declares PDF/UA part values [\"1\", \"1\"], expected exactly one value 1")}},
        {"prefixes",
         [](Conforming& c) { c.document.xmp->pdfua_identification_prefix_failed_tests = {2, 3, 4, 5, 6}; },
         {metadata_failure("PDFUA1-ID-PART-PREFIX-001",
                           "the PDF/UA identification part property uses a lexical prefix other than pdfuaid"),
          metadata_failure("PDFUA1-ID-AMD-PREFIX-001",
                           "the PDF/UA identification amd property uses a lexical prefix other than pdfuaid"),
          metadata_failure("PDFUA1-ID-CORR-PREFIX-001",
                           "the PDF/UA identification corr property uses a lexical prefix other than pdfuaid")}},
        {"header",
         [](Conforming& c) { c.inspections.header.has_valid_pdfa23_header = false; },
         {{"PDFUA1-HEADER-001", "the file header must match %PDF-1.n with n between 0 and 7", std::nullopt,
           FailureCategory::Conformance}}},
        {"encrypted without /P",
         [](Conforming& c) { c.document.encrypted = true; },
         {{"PDFUA1-ENCRYPTION-P-001",
           "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set", encryption,
           FailureCategory::Conformance}}},
        {"encrypted, bit 10 clear",
         [](Conforming& c) {
             // Encryption has to be on for the permissions to be judged; a later case with value 0
             // and no encryption passes.
             c.document.encrypted = true;
             // All bits except bit 10, which is 0x200 when counting from 1. No other missing bit
             // can explain the failure.
             c.document.encryption_permissions = 0xFFFFFDFFu;
         },
         {{"PDFUA1-ENCRYPTION-P-001",
           "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set", encryption,
           FailureCategory::Conformance}}},
        {"encrypted, bit 10 set",
         [](Conforming& c) {
             c.document.encrypted = true;
             // 512 is 1 << 9, which is bit 10 alone, so the rule must accept it with the other
             // bits clear.
             c.document.encryption_permissions = 512;
         },
         {}},
        {"unencrypted, bits clear", [](Conforming& c) { c.document.encryption_permissions = 0; }, {}},
        {"metadata is not XML",
         [](Conforming& c) { c.document.catalog_metadata.subtype_is_xml = false; },
         {metadata_failure("PDFUA1-METADATA-STRUCTURE-001",
                           "the document catalog Metadata entry must resolve to a stream with /Type /Metadata and "
                           "/Subtype /XML")}},
        {"no title",
         [](Conforming& c) { c.document.xmp->dc_title_present = false; },
         {metadata_failure("PDFUA1-METADATA-TITLE-001", no_title)}},
        {"language alternative without x-default",
         [](Conforming& c) { c.document.xmp->lang_alt_without_x_default = true; },
         {metadata_failure("PDFUA1-METADATA-LANGUAGE-001",
                           "natural language for document metadata must be determinable from an x-default "
                           "language alternative or the catalog /Lang")}},
        {"catalog /Lang gives the metadata a language",
         [](Conforming& c) {
             // This flag alone fails in the case before. The catalog /Lang set on the next line
             // has to make up for it.
             c.document.xmp->lang_alt_without_x_default = true;
             c.inspections.document_features.catalog_contains_lang = true;
         },
         {}},
        {"/DisplayDocTitle false in an indirect /ViewerPreferences",
         [](Conforming& c) {
             // With an id of its own the dictionary is named, 11 0. The next case leaves the id
             // unset and expects the catalog, 1 0.
             c.inspections.document_features.viewer_preferences_object_id = PdfObjectId{11, 0};
             c.inspections.document_features.display_doc_title = false;
         },
         {{"PDFUA1-VIEWER-PREFERENCES-001",
           "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle true",
           PdfObjectId{11, 0}, FailureCategory::Conformance}}},
        {"/ViewerPreferences is no dictionary",
         [](Conforming& c) { c.inspections.document_features.viewer_preferences_is_dictionary = false; },
         {{"PDFUA1-VIEWER-PREFERENCES-001",
           "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle true", catalog,
           FailureCategory::Conformance}}},
        {"/Marked missing, /Suspects true in an indirect /MarkInfo",
         [](Conforming& c) {
             // Shared by both failures of this case: the /Marked rule and the /Suspects rule each
             // name the MarkInfo dictionary instead of the catalog.
             c.inspections.document_features.mark_info_object_id = PdfObjectId{12, 0};
             // An empty optional stands for a missing entry, which fails like a value that is not
             // true.
             c.inspections.document_features.marked.reset();
             c.inspections.document_features.suspects = true;
         },
         {{"PDFUA1-TAGGED-DOCUMENT-001",
           "the document catalog MarkInfo dictionary must contain boolean /Marked true", PdfObjectId{12, 0},
           FailureCategory::Conformance},
          {"PDFUA1-SUSPECTS-001", "the document catalog MarkInfo dictionary must not contain boolean /Suspects true",
           PdfObjectId{12, 0}, FailureCategory::Conformance}}},
        {"/Suspects false", [](Conforming& c) { c.inspections.document_features.suspects = false; }, {}},
        {"no structure tree root",
         [](Conforming& c) { c.inspections.document_features.structure.present = false; },
         {{"PDFUA1-STRUCT-TREE-ROOT-001",
           "the document catalog must contain a StructTreeRoot entry describing the logical structure hierarchy",
           catalog, FailureCategory::Conformance}}},
        {"a root that is not usable is still present",
         [](Conforming& c) { c.inspections.document_features.structure.valid = false; },
         {}},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.name);
        Conforming document;
        c.change(document);
        const ValidationFailures failures = document_rule_failures(document);
        // Compares the whole list, so a failure that the case did not expect is caught as well as
        // a missing or misplaced one.
        EXPECT_EQ(std::vector(failures.entries().begin(), failures.entries().end()), c.expected);
        EXPECT_EQ(failures.failed_checks(), c.expected.size());
    }
}

// Catalog facts of the default (empty) document-features summary fail three document rules.
TEST(PdfUaRulesTest, EmptyCatalogFactsFailViewerPreferencesMarkedAndStructTreeRoot)
{
    Conforming document;
    // Replaces the whole part, including the catalog id that the baseline had set. XMP, header and
    // encryption facts stay conforming, so no other document rule adds a failure.
    document.inspections.document_features = DocumentFeatureSummary{};
    const ValidationFailures failures = document_rule_failures(document);
    EXPECT_EQ(rule_ids(failures), (std::vector<std::string>{"PDFUA1-VIEWER-PREFERENCES-001",
                                                            "PDFUA1-TAGGED-DOCUMENT-001",
                                                            "PDFUA1-STRUCT-TREE-ROOT-001"}));
    for (const ValidationFailure& entry : failures.entries()) {
        // Neither a dictionary id nor the catalog id is left to name, so the failures must be
        // reported without an object.
        EXPECT_EQ(entry.object_id, std::nullopt);
    }
}

// In lazy mode each document rule stops on its own; the structure group has no stop inside
// and ends at the document-features gate.
TEST(PdfUaRulesTest, LazyModeStopsAfterEachDocumentRule)
{
    Conforming without_schema_and_root;
    // The part list still holds "1", so the part rule passes and the two faults are far apart in
    // the order: schema near the start, structure tree root near the end.
    without_schema_and_root.document.xmp->pdfua_identification_present = false;
    without_schema_and_root.inspections.document_features.structure.present = false;
    EXPECT_EQ(rule_ids(document_rule_failures(without_schema_and_root, ValidationMode::Lazy)),
              std::vector<std::string>{"PDFUA1-ID-SCHEMA-001"});
    // The same document in exhaustive mode gives both failures, which shows that the single one
    // above is due to the mode.
    EXPECT_EQ(document_rule_failures(without_schema_and_root).entries().size(), 2u);

    Conforming viewer_and_marked;
    // Here the two faults belong to rules that follow each other closely, so a stop that came only
    // at the end of the group would report both.
    viewer_and_marked.inspections.document_features.display_doc_title.reset();
    viewer_and_marked.inspections.document_features.marked = false;
    EXPECT_EQ(rule_ids(document_rule_failures(viewer_and_marked, ValidationMode::Lazy)),
              std::vector<std::string>{"PDFUA1-VIEWER-PREFERENCES-001"});

    // Starts from the conforming document so that no document rule fails and ends the lazy run
    // before the structure group is reached.
    Conforming structure;
    // Filled in the opposite order to the one expected: TR-KIDS is set first, but LI-PARENT is
    // evaluated first.
    structure.inspections.document_features.structure.tr_elements_with_invalid_children = {{std::nullopt, "TR"}};
    structure.inspections.document_features.structure.li_elements_not_contained_in_list = {{std::nullopt, "LI"}};
    // Belongs to the content group, beyond the stage given below, so it marks whether the run went
    // past the gate.
    structure.inspections.content.untagged_content = {{std::nullopt, "page 1: untagged"}};
    // Both structure failures must appear in spite of lazy mode, as the group runs to its end, and
    // the content failure must not.
    const ValidationFailures lazy = collect_validation_failures(
        structure.document, structure.inspections, PdfUa1, ValidationMode::Lazy, model::InspectionStage::DocumentFeatures);
    EXPECT_EQ(rule_ids(lazy), (std::vector<std::string>{"PDFUA1-LI-PARENT-001", "PDFUA1-TR-KIDS-001"}));
    // No stage is given and the mode is exhaustive, so the run continues into the content group
    // and the third failure appears.
    const ValidationFailures exhaustive = collect_validation_failures(
        structure.document, structure.inspections, PdfUa1, ValidationMode::Exhaustive, std::nullopt);
    EXPECT_EQ(rule_ids(exhaustive), (std::vector<std::string>{"PDFUA1-LI-PARENT-001", "PDFUA1-TR-KIDS-001",
                                                              "PDFUA1-CONTENT-TAGGING-001"}));
}

}  // namespace
}  // namespace tessik::validation
