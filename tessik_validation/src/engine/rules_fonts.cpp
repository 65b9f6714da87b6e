/*
 * Turns font, Unicode and glyph findings collected by earlier inspections into failures for the
 * rules that apply to the chosen profile. Most of the work lies in constexpr tables whose rows
 * link a rule id and profile set to one or two finding lists, and evaluate_list_rules walks them
 * against the inspection summary. Two rules need code of their own: font embedding, which rewrites
 * the joined message, and Unicode mapping, which first removes exempt Type 3 findings under
 * PDF/A-2 and PDF/A-3. The functions ending in _rules are the entry points taking a RuleContext;
 * they keep no state and write only to the failure collector.
 */
#include <tessik/engine/rules_fonts.hpp>

#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rule_rows.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace tessik::validation {
namespace {

using document_features::DocumentFeatureSummary;
using document_features::StructureTreeSummary;
using font_embedding::FontEmbeddingSummary;
using report::FailureCategory;
using unicode_names::UnicodeNameSummary;
using profiles::all_pdfa;
using profiles::pdfa_part_1;
using profiles::pdfa_parts_2_and_3;
using enum report::ValidationProfile;

// The profiles that require Unicode text: level A, and level U of PDF/A-2 and PDF/A-3.
constexpr ProfileSet unicode_text_profiles{PdfA1a, PdfA2a, PdfA2u, PdfA3a, PdfA3u};
// The same as unicode_text_profiles without PdfA1a: that profile has the mapping rule but not the
// rule on the mapped values.
constexpr ProfileSet unicode_value_profiles{PdfA2a, PdfA2u, PdfA3a, PdfA3u};
// Level U is left out, so PdfA2u and PdfA3u are not held to the private use rule that reads this
// set.
constexpr ProfileSet level_a_parts_2_and_3{PdfA2a, PdfA3a};

// One row with two sources: names found by the Unicode inspection and structure types found in the
// structure tree come under the same rule id.
constexpr std::array unicode_name_table = {
    ListRule{"PDFA1B-UNICODE-NAME-001", pdfa_parts_2_and_3, findings<&UnicodeNameSummary::failures>,
             findings<&StructureTreeSummary::invalid_unicode_structure_types>},
};

// An id is repeated where the parts of PDF/A read different lists, so a change for one part must
// not touch the other's row. Some ids have two rows for the same profile: under PDF/A-1,
// PDFA1B-CID-SUBSET-CIDSET-001 takes invalid CIDSets from the common row and missing ones from a
// later row, while PDF/A-2 and PDF/A-3 get only the first.
constexpr std::array font_dictionary_table = {
    ListRule{"PDFA1B-FONT-TYPE-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_types>},
    ListRule{"PDFA1B-FONT-BASEFONT-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_base_fonts>},
    ListRule{"PDFA1B-FONT-FIRSTCHAR-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_first_chars>},
    ListRule{"PDFA1B-FONT-LASTCHAR-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_last_chars>},
    ListRule{"PDFA1B-FONT-WIDTHS-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_widths>},
    ListRule{"PDFA1B-FONT-FILE-SUBTYPE-001", pdfa_part_1, findings<&FontEmbeddingSummary::invalid_font_file_subtypes>},
    ListRule{"PDFA1B-FONT-FILE-SUBTYPE-001", pdfa_parts_2_and_3,
             findings<&FontEmbeddingSummary::invalid_font_file_subtypes_pdfa2>},
    ListRule{"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", pdfa_part_1,
             findings<&FontEmbeddingSummary::incompatible_type0_system_info>},
    ListRule{"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", pdfa_parts_2_and_3,
             findings<&FontEmbeddingSummary::incompatible_type0_system_info_pdfa2>},
    ListRule{"PDFA1B-CIDTOGIDMAP-001", pdfa_part_1, findings<&FontEmbeddingSummary::invalid_cid_to_gid_maps>},
    ListRule{"PDFA1B-CIDTOGIDMAP-001", pdfa_parts_2_and_3, findings<&FontEmbeddingSummary::invalid_cid_to_gid_maps_pdfa2>},
    ListRule{"PDFA1B-CMAP-EMBEDDING-001", pdfa_parts_2_and_3, findings<&FontEmbeddingSummary::unembedded_cmaps>},
    ListRule{"PDFA1B-CMAP-WMODE-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_cmap_wmodes>},
    ListRule{"PDFA1B-CMAP-CID-RANGE-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_cmap_cids>},
    ListRule{"PDFA1B-CMAP-REFERENCE-001", pdfa_parts_2_and_3, findings<&FontEmbeddingSummary::invalid_cmap_references>},
    ListRule{"PDFA1B-CMAP-MAX-CID-001", all_pdfa, findings<&FontEmbeddingSummary::oversized_cmap_cids>},
    // PDF/A-1 requires a /CharSet for every Type 1 subset; PDF/A-2 and PDF/A-3 only require a
    // /CharSet that is present to be right.
    ListRule{"PDFA1B-TYPE1-SUBSET-CHARSET-001", pdfa_part_1, findings<&FontEmbeddingSummary::missing_type1_subset_charsets>,
             findings<&FontEmbeddingSummary::invalid_type1_subset_charsets>},
    ListRule{"PDFA1B-TYPE1-SUBSET-CHARSET-001", pdfa_parts_2_and_3,
             findings<&FontEmbeddingSummary::invalid_type1_subset_charsets>},
    ListRule{"PDFA1B-CID-SUBSET-CIDSET-001", all_pdfa, findings<&FontEmbeddingSummary::invalid_cid_subset_cidsets>},
    ListRule{"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", pdfa_part_1,
             findings<&FontEmbeddingSummary::invalid_nonsymbolic_truetype_encodings>},
    ListRule{"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", pdfa_parts_2_and_3,
             findings<&FontEmbeddingSummary::invalid_nonsymbolic_truetype_encodings_pdfa2>},
    ListRule{"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", all_pdfa,
             findings<&FontEmbeddingSummary::invalid_symbolic_truetype_encodings>},
    ListRule{"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", pdfa_part_1,
             findings<&FontEmbeddingSummary::invalid_symbolic_truetype_cmaps>},
    ListRule{"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", pdfa_parts_2_and_3,
             findings<&FontEmbeddingSummary::invalid_symbolic_truetype_cmaps_pdfa2>},
    ListRule{"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", all_pdfa, findings<&FontEmbeddingSummary::missing_truetype_glyphs>},
    ListRule{"PDFA1B-TYPE1-GLYPH-PRESENCE-001", all_pdfa, findings<&FontEmbeddingSummary::missing_type1_glyphs>},
    ListRule{"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", all_pdfa,
             findings<&FontEmbeddingSummary::inconsistent_truetype_widths>},
    ListRule{"PDFA1B-GRAPHICS-STATE-NESTING-001", all_pdfa,
             findings<&FontEmbeddingSummary::excessive_graphics_state_nesting>},
    // After the common rows, by profile group. PDF/A-1 reports the cmap findings of
    // non-symbolic TrueType fonts with the encoding rule, and judges only predefined CMaps
    // for embedding.
    ListRule{"PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", pdfa_parts_2_and_3,
             findings<&FontEmbeddingSummary::invalid_nonsymbolic_truetype_cmaps>},
    ListRule{"PDFA1B-CID-SUBSET-CIDSET-001", pdfa_part_1, findings<&FontEmbeddingSummary::missing_cid_subset_cidsets>},
    ListRule{"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", pdfa_part_1,
             findings<&FontEmbeddingSummary::invalid_nonsymbolic_truetype_cmaps>},
    ListRule{"PDFA1B-CMAP-EMBEDDING-001", pdfa_part_1, findings<&FontEmbeddingSummary::unembedded_predefined_cmaps>},
};

// Kept out of the font dictionary table so that unicode_mapping_rules can evaluate it straight
// after the mapping rule.
constexpr std::array unicode_value_table = {
    ListRule{"PDFA1B-UNICODE-VALUE-001", unicode_value_profiles, findings<&FontEmbeddingSummary::invalid_unicode_values>},
};

constexpr std::array private_use_and_notdef_table = {
    ListRule{"PDFA1A-UNICODE-PUA-ACTUALTEXT-001", level_a_parts_2_and_3,
             findings<&FontEmbeddingSummary::unicode_pua_without_actual_text>},
    ListRule{"PDFA1B-NOTDEF-GLYPH-001", pdfa_parts_2_and_3, findings<&FontEmbeddingSummary::notdef_glyphs>},
};

// A finding as the exemption list is compared: by object id and description.
using FindingKey = std::pair<std::optional<model::PdfObjectId>, std::string_view>;

// The key only borrows the description as a string view, so the finding must outlive the key.
// Comparing the object id as well keeps equal texts about different fonts apart.
FindingKey key_of(const RuleFailure& finding)
{
    return {finding.object_id, finding.description};
}

}  // namespace

// Passes the whole inspection summary because each row picks its own list out of it.
void validate_font_dictionaries(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                                ValidationFailures& failures)
{
    evaluate_list_rules(font_dictionary_table, inspections, profile, failures);
}

void validate_font_embedding(std::span<const RuleFailure> unembedded, ValidationFailures& failures)
{
    // The joined message and the count below need at least one finding; an empty list means no
    // failure at all.
    if (unembedded.empty()) {
        return;
    }
    // The findings become one failure whose text continues the fixed opening words, so each
    // description must read as the name of a font. The check count still reflects the number of
    // findings: four fonts give one failure with a count of 4.
    JoinedFailure joined = joined_failure(unembedded);
    failures.push_with_check_count(failure("PDFA1B-FONT-EMBEDDING-001",
                                           fmt::format("font program is not embedded for {}", joined.message),
                                           joined.object_id, FailureCategory::Conformance),
                                   unembedded.size());
}

// Removes each mapping finding that has an equal key among the exemptions and keeps the rest in
// order. With findings A, B, A and the exemption A, only B remains, since one exemption covers
// repeated findings too. An exemption that matches nothing has no effect.
std::vector<RuleFailure> findings_without_type3_exemptions(const FontEmbeddingSummary& fonts)
{
    // The set holds views into fonts, which stays alive and unchanged for the whole call. Using a
    // set avoids scanning the exemption list again for each finding.
    std::set<FindingKey> exempt;
    for (const RuleFailure& exemption : fonts.unicode_mapping_type3_exemptions) {
        exempt.insert(key_of(exemption));
    }
    std::vector<RuleFailure> remaining;
    std::ranges::copy_if(fonts.invalid_unicode_mappings, std::back_inserter(remaining),
                         [&](const RuleFailure& finding) { return !exempt.contains(key_of(finding)); });
    return remaining;
}

void unicode_name_rules(const RuleContext& context, ValidationFailures& failures)
{
    evaluate_list_rules(unicode_name_table, context.inspections, context.profile, failures);
}

void font_dictionary_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_font_dictionaries(context.profile, context.inspections, failures);
}

// Applies two rules with different profile sets. PdfA1a gets the mapping rule only, PdfA2u gets
// both, and a level B profile gets neither.
void unicode_mapping_rules(const RuleContext& context, ValidationFailures& failures)
{
    if (unicode_text_profiles.contains(context.profile)) {
        const FontEmbeddingSummary& fonts = context.inspections.font_embedding;
        constexpr std::string_view rule_id = "PDFA1A-UNICODE-MAPPING-001";
        // Exemptions count only for PDF/A-2 and PDF/A-3, so PdfA1a reports the full list even when
        // exemptions were recorded. Testing for an empty exemption list merely saves a copy, as
        // filtering with no exemptions would return the same findings.
        if (report::is_pdfa_2_or_3(context.profile) && !fonts.unicode_mapping_type3_exemptions.empty()) {
            aggregate_failures(findings_without_type3_exemptions(fonts), rule_id, failures);
        } else {
            aggregate_failures(fonts.invalid_unicode_mappings, rule_id, failures);
        }
    }
    // Stands outside the profile test above because the table row carries its own profile set.
    evaluate_list_rules(unicode_value_table, context.inspections, context.profile, failures);
}

void private_use_and_notdef_rules(const RuleContext& context, ValidationFailures& failures)
{
    evaluate_list_rules(private_use_and_notdef_table, context.inspections, context.profile, failures);
}

// No profile is tested on this path, so embedding is judged alike for each profile that reaches
// it.
void font_embedding_rules(const RuleContext& context, ValidationFailures& failures)
{
    validate_font_embedding(context.inspections.font_embedding.failures, failures);
}

}  // namespace tessik::validation
