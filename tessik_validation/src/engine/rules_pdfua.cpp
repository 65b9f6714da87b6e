// The rules of PDF/UA-1, in the order in which they are evaluated.
#include <tessik/metadata/dates.hpp>
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rule_rows.hpp>
#include <tessik/engine/rules_metadata.hpp>
#include <tessik/engine/rules_structure.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

namespace tessik::validation {
namespace {

using actions::ActionSummary;
using annotations::AnnotationSummary;
using content_support::ContentExecutionSummary;
using document_features::DocumentFeatureSummary;
using document_features::StructureTreeSummary;
using font_embedding::FontEmbeddingSummary;
using forms::FormSummary;
using metadata::XmpMetadata;
using report::FailureCategory;
using xobject::XObjectSummary;

// Each ListRule row in this file's tables carries this set. The PDF/A tables in the structure
// rules use other sets, so a profile meets its own rows even where two rows share an id.
constexpr ProfileSet pdfua_1{report::ValidationProfile::PdfUa1};

// Returns a pointer into the document held by the context, or null when no XMP was recorded, so
// the result must not outlive that document. Callers give null different meanings: the schema and
// title rules report it, the prefix and language rules stay silent, and the part rule turns it
// into an empty optional.
const XmpMetadata* xmp_of(const RuleContext& context)
{
    return context.document.xmp ? &*context.document.xmp : nullptr;
}

// Failures pushed here name the XMP object and the Metadata category, so a rule passes just its id
// and text. The message is copied into a std::string, and the view need not live beyond the call.
void push_metadata(ValidationFailures& failures, std::string_view rule_id, std::string_view message,
                   const RuleContext& context)
{
    failures.push(failure(rule_id, std::string(message), context.document.xmp_object, FailureCategory::Metadata));
}

// The document rules, each a lazy-mode stop of its own.

void identification_schema_rule(const RuleContext& context, ValidationFailures& failures)
{
    const XmpMetadata* xmp = xmp_of(context);
    // Missing XMP counts as a missing schema. The null test must come first, because the flag is
    // read through the pointer.
    if (!xmp || !xmp->pdfua_identification_present) {
        push_metadata(failures, "PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema",
                      context);
    }
}

void identification_part_rule(const RuleContext& context, ValidationFailures& failures)
{
    const XmpMetadata* xmp = xmp_of(context);
    // The optional keeps two cases apart: it is empty when there is no XMP at all, and holds an
    // empty span when XMP exists but declares no part. The span views the strings in the document
    // without copying them. Naming the optional type in the first branch gives the conditional a
    // type to which nullopt can convert.
    const std::optional<std::span<const std::string>> parts =
        xmp ? std::optional<std::span<const std::string>>(xmp->pdfua_parts) : std::nullopt;
    // Values are compared as parsed integers and not as text, so the XMP integer reading decides
    // which spellings count as 1.
    const auto is_part_1 = [](std::string_view value) { return metadata::xmp_integer_value(value) == 1; };
    if (auto missed = require_single_declared_value(
            parts, is_part_1, DeclarationCheck{"PDFUA1-ID-PART-001", "PDF/UA part", "pdfuaid:part", "one value 1"},
            context.document.xmp_object)) {
        failures.push(std::move(*missed));
    }
}

// The pdfuaid properties written under another prefix, by test number.
struct PrefixRule {
    // Key into the set of failed prefix tests that the XMP reading left behind; it is not the
    // row's index. Row 0, for instance, holds test 3.
    std::uint8_t test;
    std::string_view rule_id;
    std::string_view message;
};

// Row positions matter, since identification_prefix_rule picks its row by index. A row added here
// takes effect once document_rules also lists an instantiation for it, and the array size there
// has to grow with it.
constexpr std::array prefix_rules = {
    PrefixRule{3, "PDFUA1-ID-PART-PREFIX-001",
               "the PDF/UA identification part property uses a lexical prefix other than pdfuaid"},
    PrefixRule{4, "PDFUA1-ID-AMD-PREFIX-001",
               "the PDF/UA identification amd property uses a lexical prefix other than pdfuaid"},
    PrefixRule{5, "PDFUA1-ID-CORR-PREFIX-001",
               "the PDF/UA identification corr property uses a lexical prefix other than pdfuaid"},
};

// The row is a template argument because document_rules stores plain function pointers, which
// cannot carry an index. Each instantiation is thus a function of its own, after which evaluation
// may stop. The row must be smaller than the size of prefix_rules, as the subscript does not check
// it.
template <std::size_t row>
void identification_prefix_rule(const RuleContext& context, ValidationFailures& failures)
{
    const PrefixRule& rule = prefix_rules[row];
    const XmpMetadata* xmp = xmp_of(context);
    // Without XMP nothing is reported here, since identification_schema_rule already covers that
    // case. If the set holds just 4, row 1 reports the amd property while rows 0 and 2 add
    // nothing.
    if (xmp && xmp->pdfua_identification_prefix_failed_tests.contains(rule.test)) {
        push_metadata(failures, rule.rule_id, rule.message, context);
    }
}

void header_rule(const RuleContext& context, ValidationFailures& failures)
{
    // The flag is shared with the PDF/A-2 and PDF/A-3 header check by its name, so a change to how
    // it is computed also changes this rule. The header is not a PDF object, hence the failure
    // names none.
    if (!context.inspections.header.has_valid_pdfa23_header) {
        failures.push(failure("PDFUA1-HEADER-001", "the file header must match %PDF-1.n with n between 0 and 7",
                              std::nullopt, FailureCategory::Conformance));
    }
}

void encryption_permission_rule(const RuleContext& context, ValidationFailures& failures)
{
    const model::PdfDocument& document = context.document;
    // An unencrypted document passes without its permissions being asked for. Bit 10 in the
    // message is counted from 1 at the low end, so it has the value 512 in /P.
    if (document.encrypted && !document.permits_accessibility_extraction()) {
        failures.push(failure("PDFUA1-ENCRYPTION-P-001",
                              "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set",
                              document.encryption_dictionary_object, FailureCategory::Conformance));
    }
}

void metadata_structure_rule(const RuleContext& context, ValidationFailures& failures)
{
    // This looks at the catalog entry itself and not at the parsed XMP, so it is independent of
    // xmp_of. One broken Metadata entry can therefore lead to this failure as well as to the
    // schema and title failures when evaluation does not stop early.
    if (!context.document.catalog_metadata.is_valid()) {
        push_metadata(failures, "PDFUA1-METADATA-STRUCTURE-001",
                      "the document catalog Metadata entry must resolve to a stream with /Type /Metadata and "
                      "/Subtype /XML",
                      context);
    }
}

void metadata_title_rule(const RuleContext& context, ValidationFailures& failures)
{
    const XmpMetadata* xmp = xmp_of(context);
    // As in the schema rule, missing XMP is reported as a missing entry, and the null test has to
    // precede the read.
    if (!xmp || !xmp->dc_title_present) {
        push_metadata(failures, "PDFUA1-METADATA-TITLE-001", "the catalog Metadata stream must contain a dc:title entry",
                      context);
    }
}

void metadata_language_rule(const RuleContext& context, ValidationFailures& failures)
{
    const XmpMetadata* xmp = xmp_of(context);
    // All three conditions must hold. A catalog /Lang settles the language of the metadata even if
    // an alternative lacks x-default, and without XMP there is no text whose language could be in
    // doubt. The same catalog flag later decides whether pdfua_interactive_rules looks at
    // inherited_language_table.
    if (xmp && !context.inspections.document_features.catalog_contains_lang && xmp->lang_alt_without_x_default) {
        push_metadata(failures, "PDFUA1-METADATA-LANGUAGE-001",
                      "natural language for document metadata must be determinable from an x-default language "
                      "alternative or the catalog /Lang",
                      context);
    }
}

void viewer_preferences_rule(const RuleContext& context, ValidationFailures& failures)
{
    const DocumentFeatureSummary& features = context.inspections.document_features;
    // Both parts are required: the entry has to be a dictionary and its /DisplayDocTitle has to be
    // true. A missing ViewerPreferences fails just like a false value.
    if (!(features.viewer_preferences_is_dictionary && features.display_doc_title == true)) {
        // The failure names the ViewerPreferences object if an id was recorded for it, else the
        // catalog. The lambda runs only when the first id is empty.
        const std::optional<model::PdfObjectId> object_id =
            features.viewer_preferences_object_id.or_else([&] { return features.catalog_id; });
        failures.push(failure("PDFUA1-VIEWER-PREFERENCES-001",
                              "the document catalog ViewerPreferences dictionary must contain boolean "
                              "/DisplayDocTitle true",
                              object_id, FailureCategory::Conformance));
    }
}

void tagged_document_rule(const RuleContext& context, ValidationFailures& failures)
{
    // The check is shared with the level A rules of PDF/A, which call it with their own id, so a
    // change to the helper affects both standards.
    validate_mark_info(context.inspections.document_features, failures, "PDFUA1-TAGGED-DOCUMENT-001",
                       marked_message);
}

void suspects_rule(const RuleContext& context, ValidationFailures& failures)
{
    // Unlike its neighbours, this helper takes no id or message, because it fixes the PDF/UA-1
    // ones itself.
    validate_suspects(context.inspections.document_features, failures);
}

void struct_tree_root_rule(const RuleContext& context, ValidationFailures& failures)
{
    // Asks just whether a structure tree is present. The validity flag that the PDF/A level A
    // check also reads plays no part here.
    validate_struct_tree_root_presence(context.inspections.document_features, failures,
                                       "PDFUA1-STRUCT-TREE-ROOT-001", struct_tree_root_message);
}

// The array order is the evaluation order, and with early stopping it decides which failure is
// reported first. The size is written out: with fewer than 14 entries the rest would be null
// pointers, which the loop in pdfua_document_rules would call.
constexpr std::array<RuleGroupFunction, 14> document_rules = {
    identification_schema_rule,
    identification_part_rule,
    identification_prefix_rule<0>,
    identification_prefix_rule<1>,
    identification_prefix_rule<2>,
    header_rule,
    encryption_permission_rule,
    metadata_structure_rule,
    metadata_title_rule,
    metadata_language_rule,
    viewer_preferences_rule,
    tagged_document_rule,
    suspects_rule,
    struct_tree_root_rule,
};

// A row only ties a rule id to a list that the inspections have already filled; the judgement
// itself is made there. To change what counts as, say, an invalid child of TR, change the
// inspection that fills the list and not the row. The member pointer names the summary it belongs
// to, which lets rows on optional content and file specifications stand among the structure tree
// rows.
constexpr std::array structure_table = {
    ListRule{"PDFUA1-STRUCT-ELEMENT-PARENT-001", pdfua_1,
             findings<&StructureTreeSummary::structure_elements_missing_parent>},
    ListRule{"PDFUA1-FORM-CHILDREN-001", pdfua_1,
             findings<&StructureTreeSummary::form_elements_without_role_with_invalid_children>},
    ListRule{"PDFUA1-TOCI-PARENT-001", pdfua_1, findings<&StructureTreeSummary::toci_elements_not_contained_in_toc>},
    ListRule{"PDFUA1-TR-PARENT-001", pdfua_1,
             findings<&StructureTreeSummary::tr_elements_not_contained_in_table_section>},
    ListRule{"PDFUA1-LI-PARENT-001", pdfua_1, findings<&StructureTreeSummary::li_elements_not_contained_in_list>},
    ListRule{"PDFUA1-LBODY-PARENT-001", pdfua_1, findings<&StructureTreeSummary::lbody_elements_not_contained_in_li>},
    ListRule{"PDFUA1-THEAD-PARENT-001", pdfua_1,
             findings<&StructureTreeSummary::thead_elements_not_contained_in_table>},
    ListRule{"PDFUA1-TBODY-PARENT-001", pdfua_1,
             findings<&StructureTreeSummary::tbody_elements_not_contained_in_table>},
    ListRule{"PDFUA1-TFOOT-PARENT-001", pdfua_1,
             findings<&StructureTreeSummary::tfoot_elements_not_contained_in_table>},
    ListRule{"PDFUA1-TH-PARENT-001", pdfua_1, findings<&StructureTreeSummary::th_elements_not_contained_in_tr>},
    ListRule{"PDFUA1-TD-PARENT-001", pdfua_1, findings<&StructureTreeSummary::td_elements_not_contained_in_tr>},
    ListRule{"PDFUA1-TR-KIDS-001", pdfua_1, findings<&StructureTreeSummary::tr_elements_with_invalid_children>},
    ListRule{"PDFUA1-TOC-KIDS-001", pdfua_1, findings<&StructureTreeSummary::toc_elements_with_invalid_children>},
    ListRule{"PDFUA1-TOC-CAPTION-001", pdfua_1, findings<&StructureTreeSummary::toc_elements_with_caption_not_first>},
    ListRule{"PDFUA1-L-CAPTION-001", pdfua_1, findings<&StructureTreeSummary::list_elements_with_caption_not_first>},
    ListRule{"PDFUA1-L-KIDS-001", pdfua_1, findings<&StructureTreeSummary::list_elements_with_invalid_children>},
    ListRule{"PDFUA1-LI-KIDS-001", pdfua_1, findings<&StructureTreeSummary::list_items_with_invalid_children>},
    ListRule{"PDFUA1-TABLE-KIDS-001", pdfua_1, findings<&StructureTreeSummary::table_elements_with_invalid_children>},
    ListRule{"PDFUA1-THEAD-KIDS-001", pdfua_1, findings<&StructureTreeSummary::thead_elements_with_invalid_children>},
    ListRule{"PDFUA1-TBODY-KIDS-001", pdfua_1, findings<&StructureTreeSummary::tbody_elements_with_invalid_children>},
    ListRule{"PDFUA1-TFOOT-KIDS-001", pdfua_1, findings<&StructureTreeSummary::tfoot_elements_with_invalid_children>},
    ListRule{"PDFUA1-TABLE-CAPTION-COUNT-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_multiple_captions>},
    ListRule{"PDFUA1-TABLE-CAPTION-POSITION-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_caption_not_first_or_last>},
    ListRule{"PDFUA1-TABLE-THEAD-COUNT-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_multiple_theads>},
    ListRule{"PDFUA1-TABLE-TFOOT-COUNT-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_multiple_tfoots>},
    ListRule{"PDFUA1-TABLE-TFOOT-TBODY-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_tfoot_without_tbody>},
    ListRule{"PDFUA1-TABLE-THEAD-TBODY-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_thead_without_tbody>},
    ListRule{"PDFUA1-TABLE-COLUMN-ROWSPAN-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_unequal_column_row_spans>},
    ListRule{"PDFUA1-TABLE-ROW-COLUMNSPAN-001", pdfua_1,
             findings<&StructureTreeSummary::table_elements_with_unequal_row_column_spans>},
    ListRule{"PDFUA1-TABLE-CELL-INTERSECTION-001", pdfua_1,
             findings<&StructureTreeSummary::table_cells_with_intersections>},
    ListRule{"PDFUA1-TABLE-HEADERS-SCOPE-001", pdfua_1,
             findings<&StructureTreeSummary::table_cells_with_undetermined_headers>},
    ListRule{"PDFUA1-TABLE-HEADERS-UNDEFINED-001", pdfua_1,
             findings<&StructureTreeSummary::table_cells_with_undefined_headers>},
    ListRule{"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", pdfua_1,
             findings<&StructureTreeSummary::figure_elements_missing_alternative_text>},
    ListRule{"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", pdfua_1,
             findings<&StructureTreeSummary::formula_elements_missing_alternative_text>},
    ListRule{"PDFUA1-NOTE-ID-001", pdfua_1, findings<&StructureTreeSummary::note_elements_missing_id>},
    ListRule{"PDFUA1-NOTE-ID-UNIQUE-001", pdfua_1, findings<&StructureTreeSummary::note_elements_with_duplicate_id>},
    ListRule{"PDFUA1-OPTIONAL-CONTENT-NAME-001", pdfua_1,
             findings<&DocumentFeatureSummary::optional_content_missing_names>},
    ListRule{"PDFUA1-OPTIONAL-CONTENT-AS-001", pdfua_1, findings<&DocumentFeatureSummary::optional_content_as_entries>},
    // The name tree's and the actions' file specifications are two recordings under one id.
    ListRule{"PDFUA1-FILE-SPEC-F-AND-UF-001", pdfua_1,
             findings<&DocumentFeatureSummary::file_specs_missing_or_empty_f_or_uf>},
    ListRule{"PDFUA1-FILE-SPEC-F-AND-UF-001", pdfua_1, findings<&ActionSummary::file_specs_missing_or_empty_f_or_uf>},
    ListRule{"PDFUA1-HEADING-NESTING-001", pdfua_1,
             findings<&StructureTreeSummary::heading_elements_with_invalid_nesting>},
    ListRule{"PDFUA1-HEADING-CHILD-COUNT-001", pdfua_1,
             findings<&StructureTreeSummary::structure_elements_with_multiple_h_children>},
    ListRule{"PDFUA1-HEADING-STRUCTURE-001", pdfua_1,
             findings<&StructureTreeSummary::heading_elements_with_h_in_presence_of_hn>},
};

// These rows need no more than a finished list of findings. The remaining content rule,
// form_structure_rule, has to combine a flag with a count for each form XObject, so it is a
// function that runs after this table.
constexpr std::array marked_content_table = {
    ListRule{"PDFUA1-ARTIFACT-NESTED-001", pdfua_1, findings<&ContentExecutionSummary::artifacts_inside_tagged_content>},
    ListRule{"PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", pdfua_1,
             findings<&ContentExecutionSummary::tagged_content_inside_artifacts>},
    ListRule{"PDFUA1-CONTENT-TAGGING-001", pdfua_1, findings<&ContentExecutionSummary::untagged_content>},
};

// Structure-element, then marked-content /Lang values, as one list.
constexpr std::array language_tag_table = {
    ListRule{"PDFUA1-LANGUAGE-TAG-001", pdfua_1, findings<&StructureTreeSummary::language_failures_pdfua1>,
             findings<&ContentExecutionSummary::language_failures_pdfua1>},
};

// Texts without a language of their own; a catalog /Lang gives every one of them a language.
constexpr std::array inherited_language_table = {
    ListRule{"PDFUA1-OUTLINE-LANGUAGE-001", pdfua_1, findings<&ActionSummary::outline_entries>},
    ListRule{"PDFUA1-ACTUAL-TEXT-LANGUAGE-001", pdfua_1,
             findings<&StructureTreeSummary::actual_text_language_failures>},
    ListRule{"PDFUA1-ALT-TEXT-LANGUAGE-001", pdfua_1, findings<&StructureTreeSummary::alt_text_language_failures>},
    ListRule{"PDFUA1-E-TEXT-LANGUAGE-001", pdfua_1,
             findings<&StructureTreeSummary::expansion_text_language_failures>},
    ListRule{"PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", pdfua_1,
             findings<&ContentExecutionSummary::span_actual_text_language_failures>},
    ListRule{"PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", pdfua_1,
             findings<&ContentExecutionSummary::span_alt_text_language_failures>},
    ListRule{"PDFUA1-SPAN-E-TEXT-LANGUAGE-001", pdfua_1,
             findings<&ContentExecutionSummary::span_expansion_text_language_failures>},
    ListRule{"PDFUA1-TEXT-LANGUAGE-001", pdfua_1, findings<&ContentExecutionSummary::text_language_failures>},
    ListRule{"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", pdfua_1,
             findings<&AnnotationSummary::contents_language_failures>},
    ListRule{"PDFUA1-FORM-FIELD-TU-LANGUAGE-001", pdfua_1, findings<&FormSummary::tu_language_failures>},
};

// Rows that do not depend on the catalog /Lang, kept apart from inherited_language_table for that
// reason. A row placed in the wrong one of the two tables would be skipped for documents with a
// catalog language, or reported although that language applies.
constexpr std::array interactive_table = {
    ListRule{"PDFUA1-DYNAMIC-XFA-001", pdfua_1, findings<&FormSummary::dynamic_xfa_forms>},
    ListRule{"PDFUA1-ANNOTATION-ANNOT-TAG-001", pdfua_1, findings<&AnnotationSummary::annotations_not_nested_in_annot>},
    ListRule{"PDFUA1-LINK-LINK-TAG-001", pdfua_1, findings<&AnnotationSummary::links_not_nested_in_link>},
    ListRule{"PDFUA1-LINK-CONTENTS-001", pdfua_1, findings<&AnnotationSummary::links_missing_contents>},
    ListRule{"PDFUA1-ANNOTATION-CONTENTS-ALT-001", pdfua_1,
             findings<&AnnotationSummary::annotations_missing_contents_or_alt>},
    ListRule{"PDFUA1-TRAPNET-ANNOTATION-001", pdfua_1, findings<&AnnotationSummary::trapnet_annotations>},
    ListRule{"PDFUA1-PRINTER-MARK-ARTIFACT-001", pdfua_1, findings<&AnnotationSummary::printer_mark_annotations>},
    ListRule{"PDFUA1-PAGE-TABS-001", pdfua_1, findings<&AnnotationSummary::pages_missing_tabs>},
    ListRule{"PDFUA1-FORM-FIELD-TU-ALT-001", pdfua_1, findings<&FormSummary::widgets_missing_tu_or_alt>},
    ListRule{"PDFUA1-WIDGET-FORM-TAG-001", pdfua_1, findings<&FormSummary::widgets_not_nested_in_form>},
    ListRule{"PDFUA1-FORM-REFERENCE-001", pdfua_1, findings<&XObjectSummary::form_reference>},
    ListRule{"PDFUA1-MEDIA-CLIP-CT-001", pdfua_1, findings<&ActionSummary::media_clips_missing_ct>},
    ListRule{"PDFUA1-MEDIA-CLIP-ALT-001", pdfua_1, findings<&ActionSummary::media_clips_missing_alt>},
};

// The font rows before and after the glyph-presence rule.
constexpr std::array font_table_before_glyphs = {
    ListRule{"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", pdfua_1,
             findings<&FontEmbeddingSummary::incompatible_type0_system_info_pdfua1>},
    ListRule{"PDFUA1-FONT-EMBEDDING-001", pdfua_1, findings<&FontEmbeddingSummary::failures>},
    ListRule{"PDFUA1-FONT-TYPE1-CHARSET-001", pdfua_1, findings<&FontEmbeddingSummary::invalid_type1_charsets_pdfua1>},
    // PDF/A and PDF/UA-1 compare a present /CIDSet with the whole program alike.
    ListRule{"PDFUA1-CID-SUBSET-CIDSET-001", pdfua_1, findings<&FontEmbeddingSummary::invalid_cid_subset_cidsets>},
};

// Some rows read lists kept for PDF/UA-1 alone, marked by a _pdfua1 suffix, and others read lists
// without it. Before changing how a list without that suffix is filled, check which PDF/A rules
// read it too.
constexpr std::array font_table_after_glyphs = {
    ListRule{"PDFUA1-FONT-GLYPH-WIDTH-001", pdfua_1, findings<&FontEmbeddingSummary::inconsistent_truetype_widths>},
    ListRule{"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", pdfua_1,
             findings<&FontEmbeddingSummary::invalid_nonsymbolic_truetype_cmaps>},
    ListRule{"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001", pdfua_1,
             findings<&FontEmbeddingSummary::invalid_nonsymbolic_truetype_encodings_pdfua1>},
    ListRule{"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", pdfua_1,
             findings<&FontEmbeddingSummary::invalid_symbolic_truetype_encodings>},
    // PDF/UA-1 reads the symbolic cmap and CIDToGIDMap judgements kept for PDF/A-2 and PDF/A-3.
    ListRule{"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", pdfua_1,
             findings<&FontEmbeddingSummary::invalid_symbolic_truetype_cmaps_pdfa2>},
    ListRule{"PDFUA1-FONT-UNICODE-MAPPING-001", pdfua_1, findings<&FontEmbeddingSummary::invalid_unicode_mappings>},
    ListRule{"PDFUA1-FONT-UNICODE-VALUE-001", pdfua_1, findings<&FontEmbeddingSummary::invalid_unicode_values_pdfua1>},
    ListRule{"PDFUA1-NOTDEF-GLYPH-001", pdfua_1, findings<&FontEmbeddingSummary::notdef_glyphs_pdfua1>},
    ListRule{"PDFUA1-CIDTOGIDMAP-001", pdfua_1, findings<&FontEmbeddingSummary::invalid_cid_to_gid_maps_pdfa2>},
    ListRule{"PDFUA1-CMAP-EMBEDDING-001", pdfua_1, findings<&FontEmbeddingSummary::unembedded_cmaps>},
    ListRule{"PDFUA1-CMAP-WMODE-001", pdfua_1, findings<&FontEmbeddingSummary::invalid_cmap_wmodes>},
    ListRule{"PDFUA1-CMAP-REFERENCE-001", pdfua_1, findings<&FontEmbeddingSummary::invalid_cmap_references>},
};

// A form XObject whose marked content carries MCIDs can have only one place in the structure
// tree, so painting it more than once leaves its content with several semantic parents.
void form_structure_rule(const ContentExecutionSummary& content, ValidationFailures& failures)
{
    for (const auto& [id, form] : content.form_xobjects) {
        // Both conditions are needed. A form with MCIDs that is referenced once passes, the same
        // form referenced twice fails, and a form without MCIDs may be referenced any number of
        // times. Each offending form gets its own failure, since the message states its object
        // number, generation and reference count.
        if (form.contains_mcid && form.references >= 2) {
            failures.push(failure("PDFUA1-FORM-STRUCTURE-001",
                                  fmt::format("Form XObject ({}, {}) contains marked content with MCIDs and is "
                                              "referenced {} times; its semantic parent is not unique",
                                              id.object_number, id.generation, form.references),
                                  id, FailureCategory::Conformance));
        }
    }
}

// Missing glyphs of TrueType and of Type 1 programs are one rule: ordered by object (findings
// without one first), then by text, so the message does not depend on which program type
// the font inspection reached first.
std::vector<RuleFailure> missing_glyph_findings(const FontEmbeddingSummary& fonts)
{
    // The findings are copied into a new vector, because the summary is const and its two lists
    // must keep their own order and contents.
    std::vector<RuleFailure> missing(fonts.missing_truetype_glyphs.begin(), fonts.missing_truetype_glyphs.end());
    missing.insert(missing.end(), fonts.missing_type1_glyphs.begin(), fonts.missing_type1_glyphs.end());
    // The key is a tuple of references, so no description is copied during the sort. Tuples
    // compare by object first and by text second, and an empty optional is less than any id. For
    // example, (12, "b") from TrueType with (12, "a") and (none, "z") from Type 1 become (none,
    // "z"), (12, "a"), (12, "b"). Being stable, the sort leaves findings with equal keys in
    // TrueType-then-Type 1 order.
    std::ranges::stable_sort(missing, std::less<>{}, [](const RuleFailure& finding) {
        return std::tie(finding.object_id, finding.description);
    });
    return missing;
}

}  // namespace

// Runs the document rules one at a time and asks after each whether to stop, so in lazy mode a
// failure keeps the later rules from running. The other groups below make no such check between
// their own steps.
void pdfua_document_rules(const RuleContext& context, ValidationFailures& failures)
{
    for (RuleGroupFunction rule : document_rules) {
        rule(context, failures);
        // The question comes after the rule has run, so whatever that rule pushed is kept in the
        // failures.
        if (context.stops_now(failures)) {
            return;
        }
    }
}

void pdfua_structure_rules(const RuleContext& context, ValidationFailures& failures)
{
    // The role map rules read boolean flags and not lists of findings, so they cannot be rows of
    // structure_table. Calling them first puts their failures ahead of the table's. PdfUa selects
    // both the PDF/UA-1 flags and the PDF/UA-1 rule ids.
    validate_role_map(context.inspections.document_features, RoleMapRules::PdfUa, failures);
    evaluate_list_rules(structure_table, context.inspections, context.profile, failures);
}

void pdfua_content_rules(const RuleContext& context, ValidationFailures& failures)
{
    evaluate_list_rules(marked_content_table, context.inspections, context.profile, failures);
    // Takes the content summary directly, with no profile to filter by; it applies whenever this
    // group is run.
    form_structure_rule(context.inspections.content, failures);
}

void pdfua_interactive_rules(const RuleContext& context, ValidationFailures& failures)
{
    // Runs whether or not the catalog has a /Lang: a catalog language stands in for a missing
    // value, but does not repair a wrong one that is written out.
    evaluate_list_rules(language_tag_table, context.inspections, context.profile, failures);
    // The rows in this table list texts that lack a language of their own, even where the catalog
    // supplies one. The gate must therefore stay around the whole table; without it, a document
    // with a catalog /Lang would be reported for text that has inherited its language.
    if (!context.inspections.document_features.catalog_contains_lang) {
        evaluate_list_rules(inherited_language_table, context.inspections, context.profile, failures);
    }
    evaluate_list_rules(interactive_table, context.inspections, context.profile, failures);
}

void pdfua_font_rules(const RuleContext& context, ValidationFailures& failures)
{
    const FontEmbeddingSummary& fonts = context.inspections.font_embedding;
    evaluate_list_rules(font_table_before_glyphs, context.inspections, context.profile, failures);
    // Glyph presence stands between the two tables to keep its place in the order of the font
    // rules. It cannot be a plain row, because two lists have to be merged and sorted before they
    // are aggregated under one id. The temporary vector lives until the call has returned.
    aggregate_failures(missing_glyph_findings(fonts), "PDFUA1-FONT-GLYPH-PRESENCE-001", failures);
    evaluate_list_rules(font_table_after_glyphs, context.inspections, context.profile, failures);
}

}  // namespace tessik::validation
