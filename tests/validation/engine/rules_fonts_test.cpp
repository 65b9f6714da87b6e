/*
 * Checks how lists of font findings turn into rule failures under the different PDF/A profiles.
 * The tests fill an inspection summary by hand, run the font rules on it and look at the rule ids,
 * messages, object ids and failed-check counts that come out. One table test covers the plain
 * mapping from a findings list to a rule and its profiles. The tests after it cover what such a
 * table does not express: one rule failing twice, findings removed by exemptions, two lists merged
 * into one failure, and the object id carried by an embedding failure.
 */
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/rules_fonts.hpp>

#include "rule_cases.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using namespace rule_testing;
using font_embedding::FontEmbeddingSummary;
using model::InspectionSummary;
using model::PdfObjectId;
using report::FailureCategory;
using report::ValidationFailure;

// Fixes the outer step of the path, InspectionSummary::font_embedding, so a table row has to name
// only the inner list. The member pointer type is deduced. Lists held elsewhere in the summary,
// such as the Unicode names, need list_of or structure_findings instead.
template <typename Member>
auto fonts(Member member)
{
    return list_of(&InspectionSummary::font_embedding, member);
}

// The groups of the font rules in catalogue order, as one evaluation.
void evaluate_font_groups(report::ValidationProfile profile, const InspectionSummary& inspections,
                          ValidationFailures& failures)
{
    // The document is default-constructed and the same for every call, so differences between
    // cases come from the inspections and the profile alone.
    const model::PdfDocument document;
    const RuleContext context = exhaustive_context(document, inspections, profile);
    // All four groups write into the one collection passed in, so a test that expects a single
    // entry also proves that the other groups stayed silent for its input.
    unicode_name_rules(context, failures);
    font_dictionary_rules(context, failures);
    unicode_mapping_rules(context, failures);
    private_use_and_notdef_rules(context, failures);
}

// The profile sets nest: unicode_values is unicode_text without PDF/A-1a, and level_a_2_and_3
// keeps just the two level A profiles of that. Level B profiles are in none of them, so a Unicode
// mapping finding is expected to cause no failure under PDF/A-2b, for instance.
constexpr Profiles unicode_text{PdfA1a, PdfA2a, PdfA2u, PdfA3a, PdfA3u};
constexpr Profiles unicode_values{PdfA2a, PdfA2u, PdfA3a, PdfA3u};
constexpr Profiles level_a_2_and_3{PdfA2a, PdfA3a};

TEST(FontRulesTest, FontListsPerProfile)
{
    // A row holds a label, the list to fill, and pairs of a profile set and the rule id expected
    // there. Empty braces mean that the list alone must produce no failure from these groups. Two
    // lists can share an id when their profiles differ: invalid_widths needs one row for every
    // profile, while the font file subtype rule reads one list for part 1 and the _pdfa2 list for
    // parts 2 and 3. The reverse also occurs: invalid_nonsymbolic_truetype_cmaps yields one id
    // under part 1 and another under parts 2 and 3. The PDFA1B or PDFA1A prefix is part of the id
    // and does not limit the profile.
    const std::vector<ListCase> cases = {
        {"invalid_types", fonts(&FontEmbeddingSummary::invalid_types), {{every_pdfa, "PDFA1B-FONT-TYPE-001"}}},
        {"invalid_base_fonts", fonts(&FontEmbeddingSummary::invalid_base_fonts),
         {{every_pdfa, "PDFA1B-FONT-BASEFONT-001"}}},
        {"invalid_first_chars", fonts(&FontEmbeddingSummary::invalid_first_chars),
         {{every_pdfa, "PDFA1B-FONT-FIRSTCHAR-001"}}},
        {"invalid_last_chars", fonts(&FontEmbeddingSummary::invalid_last_chars),
         {{every_pdfa, "PDFA1B-FONT-LASTCHAR-001"}}},
        {"invalid_widths", fonts(&FontEmbeddingSummary::invalid_widths), {{every_pdfa, "PDFA1B-FONT-WIDTHS-001"}}},
        {"invalid_font_file_subtypes", fonts(&FontEmbeddingSummary::invalid_font_file_subtypes),
         {{part_1, "PDFA1B-FONT-FILE-SUBTYPE-001"}}},
        {"invalid_font_file_subtypes_pdfa2", fonts(&FontEmbeddingSummary::invalid_font_file_subtypes_pdfa2),
         {{parts_2_and_3, "PDFA1B-FONT-FILE-SUBTYPE-001"}}},
        {"incompatible_type0_system_info", fonts(&FontEmbeddingSummary::incompatible_type0_system_info),
         {{part_1, "PDFA1B-TYPE0-CID-SYSTEM-INFO-001"}}},
        {"incompatible_type0_system_info_pdfa2", fonts(&FontEmbeddingSummary::incompatible_type0_system_info_pdfa2),
         {{parts_2_and_3, "PDFA1B-TYPE0-CID-SYSTEM-INFO-001"}}},
        {"incompatible_type0_system_info_pdfua1", fonts(&FontEmbeddingSummary::incompatible_type0_system_info_pdfua1),
         {}},
        {"invalid_cid_to_gid_maps", fonts(&FontEmbeddingSummary::invalid_cid_to_gid_maps),
         {{part_1, "PDFA1B-CIDTOGIDMAP-001"}}},
        {"invalid_cid_to_gid_maps_pdfa2", fonts(&FontEmbeddingSummary::invalid_cid_to_gid_maps_pdfa2),
         {{parts_2_and_3, "PDFA1B-CIDTOGIDMAP-001"}}},
        {"unembedded_cmaps", fonts(&FontEmbeddingSummary::unembedded_cmaps),
         {{parts_2_and_3, "PDFA1B-CMAP-EMBEDDING-001"}}},
        {"unembedded_predefined_cmaps", fonts(&FontEmbeddingSummary::unembedded_predefined_cmaps),
         {{part_1, "PDFA1B-CMAP-EMBEDDING-001"}}},
        {"invalid_cmap_wmodes", fonts(&FontEmbeddingSummary::invalid_cmap_wmodes),
         {{every_pdfa, "PDFA1B-CMAP-WMODE-001"}}},
        {"invalid_cmap_cids", fonts(&FontEmbeddingSummary::invalid_cmap_cids),
         {{every_pdfa, "PDFA1B-CMAP-CID-RANGE-001"}}},
        {"invalid_cmap_references", fonts(&FontEmbeddingSummary::invalid_cmap_references),
         {{parts_2_and_3, "PDFA1B-CMAP-REFERENCE-001"}}},
        {"oversized_cmap_cids", fonts(&FontEmbeddingSummary::oversized_cmap_cids),
         {{every_pdfa, "PDFA1B-CMAP-MAX-CID-001"}}},
        {"invalid_type1_subset_charsets", fonts(&FontEmbeddingSummary::invalid_type1_subset_charsets),
         {{every_pdfa, "PDFA1B-TYPE1-SUBSET-CHARSET-001"}}},
        {"missing_type1_subset_charsets", fonts(&FontEmbeddingSummary::missing_type1_subset_charsets),
         {{part_1, "PDFA1B-TYPE1-SUBSET-CHARSET-001"}}},
        {"invalid_cid_subset_cidsets", fonts(&FontEmbeddingSummary::invalid_cid_subset_cidsets),
         {{every_pdfa, "PDFA1B-CID-SUBSET-CIDSET-001"}}},
        {"missing_cid_subset_cidsets", fonts(&FontEmbeddingSummary::missing_cid_subset_cidsets),
         {{part_1, "PDFA1B-CID-SUBSET-CIDSET-001"}}},
        {"invalid_nonsymbolic_truetype_encodings", fonts(&FontEmbeddingSummary::invalid_nonsymbolic_truetype_encodings),
         {{part_1, "PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001"}}},
        {"invalid_nonsymbolic_truetype_encodings_pdfa2",
         fonts(&FontEmbeddingSummary::invalid_nonsymbolic_truetype_encodings_pdfa2),
         {{parts_2_and_3, "PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001"}}},
        {"invalid_nonsymbolic_truetype_cmaps", fonts(&FontEmbeddingSummary::invalid_nonsymbolic_truetype_cmaps),
         {{part_1, "PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001"},
          {parts_2_and_3, "PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001"}}},
        {"invalid_symbolic_truetype_encodings", fonts(&FontEmbeddingSummary::invalid_symbolic_truetype_encodings),
         {{every_pdfa, "PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001"}}},
        {"invalid_symbolic_truetype_cmaps", fonts(&FontEmbeddingSummary::invalid_symbolic_truetype_cmaps),
         {{part_1, "PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001"}}},
        {"invalid_symbolic_truetype_cmaps_pdfa2", fonts(&FontEmbeddingSummary::invalid_symbolic_truetype_cmaps_pdfa2),
         {{parts_2_and_3, "PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001"}}},
        {"missing_truetype_glyphs", fonts(&FontEmbeddingSummary::missing_truetype_glyphs),
         {{every_pdfa, "PDFA1B-TRUETYPE-GLYPH-PRESENCE-001"}}},
        {"missing_type1_glyphs", fonts(&FontEmbeddingSummary::missing_type1_glyphs),
         {{every_pdfa, "PDFA1B-TYPE1-GLYPH-PRESENCE-001"}}},
        {"inconsistent_truetype_widths", fonts(&FontEmbeddingSummary::inconsistent_truetype_widths),
         {{every_pdfa, "PDFA1B-TRUETYPE-GLYPH-WIDTH-001"}}},
        {"excessive_graphics_state_nesting", fonts(&FontEmbeddingSummary::excessive_graphics_state_nesting),
         {{every_pdfa, "PDFA1B-GRAPHICS-STATE-NESTING-001"}}},
        {"invalid_unicode_mappings", fonts(&FontEmbeddingSummary::invalid_unicode_mappings),
         {{unicode_text, "PDFA1A-UNICODE-MAPPING-001"}}},
        {"unicode_mapping_type3_exemptions alone", fonts(&FontEmbeddingSummary::unicode_mapping_type3_exemptions), {}},
        {"invalid_unicode_values", fonts(&FontEmbeddingSummary::invalid_unicode_values),
         {{unicode_values, "PDFA1B-UNICODE-VALUE-001"}}},
        {"unicode_pua_without_actual_text", fonts(&FontEmbeddingSummary::unicode_pua_without_actual_text),
         {{level_a_2_and_3, "PDFA1A-UNICODE-PUA-ACTUALTEXT-001"}}},
        {"notdef_glyphs", fonts(&FontEmbeddingSummary::notdef_glyphs), {{parts_2_and_3, "PDFA1B-NOTDEF-GLYPH-001"}}},
        {"notdef_glyphs_pdfua1", fonts(&FontEmbeddingSummary::notdef_glyphs_pdfua1), {}},
        {"unicode names", list_of(&InspectionSummary::unicode_names, &unicode_names::UnicodeNameSummary::failures),
         {{parts_2_and_3, "PDFA1B-UNICODE-NAME-001"}}},
        {"structure types",
         structure_findings(&document_features::StructureTreeSummary::invalid_unicode_structure_types),
         {{parts_2_and_3, "PDFA1B-UNICODE-NAME-001"}}},
    };
    // The evaluator runs all four groups, so a row states which rule fails but not which group
    // reports it. Moving a rule between these groups leaves the table valid.
    expect_list_rules(cases, evaluate_font_groups);
}

// Under PDF/A-1 the subset and cmap findings that PDF/A-2 judges elsewhere join the rules of the
// table a second time: a rule may then fail twice, each failure counting its own findings.
TEST(FontRulesTest, PartOneReportsSomeRulesTwice)
{
    InspectionSummary inspections;
    // The lists have different lengths, one finding against two, so the total below can be reached
    // only if both are counted in full.
    inspections.font_embedding.invalid_cid_subset_cidsets = {{PdfObjectId{3, 0}, "font object 3 0: CID 7 missing"}};
    inspections.font_embedding.missing_cid_subset_cidsets = {{PdfObjectId{4, 0}, "font object 4 0: no /CIDSet"},
                                                             {PdfObjectId{5, 0}, "font object 5 0: no /CIDSet"}};
    ValidationFailures failures;
    // Calls the dictionary rules directly with a profile and the summary, without the context that
    // evaluate_font_groups builds.
    validate_font_dictionaries(PdfA1b, inspections, failures);
    EXPECT_EQ(rule_ids(failures),
              (std::vector<std::string>{"PDFA1B-CID-SUBSET-CIDSET-001", "PDFA1B-CID-SUBSET-CIDSET-001"}));
    // The second entry takes its message from the first missing-CIDSet finding, which fixes the
    // order: the invalid list is reported before the missing one.
    EXPECT_EQ(failures.entries()[1].message, "font object 4 0: no /CIDSet");
    // Two entries but three failed checks: 1 from the invalid list plus 2 from the missing list.
    EXPECT_EQ(failures.failed_checks(), 3u);
}

// PDF/A-2 and PDF/A-3 drop the Unicode-mapping findings that an exemption repeats exactly
// (same object, same text); PDF/A-1a keeps them all.
TEST(FontRulesTest, TypeThreeExemptionsRemoveExactRepeats)
{
    const RuleFailure type3_first{PdfObjectId{7, 0}, "font object 7 0: code 65 has no Unicode mapping"};
    // The text deliberately repeats that of object 7 while the id is 8, so a filter that compared
    // descriptions alone would wrongly drop this finding.
    const RuleFailure type3_other_object{PdfObjectId{8, 0}, "font object 7 0: code 65 has no Unicode mapping"};
    // A direct font has no object id. Two empty optionals compare equal, so this finding can still
    // match its exemption by text.
    const RuleFailure direct{std::nullopt, "direct font /F1 in page 1: code 66 has no Unicode mapping"};
    const RuleFailure truetype{PdfObjectId{9, 0}, "font object 9 0: code 67 has no Unicode mapping"};
    InspectionSummary inspections;
    inspections.font_embedding.invalid_unicode_mappings = {type3_first, type3_other_object, direct, truetype};
    inspections.font_embedding.unicode_mapping_type3_exemptions = {type3_first, direct};

    // Of the four findings, the first and third are exempt. The two left keep their original
    // order, which matters because the first survivor supplies the failure message.
    EXPECT_EQ(findings_without_type3_exemptions(inspections.font_embedding),
              (std::vector<RuleFailure>{type3_other_object, truetype}));

    ValidationFailures part_2;
    evaluate_font_groups(PdfA2u, inspections, part_2);
    ASSERT_EQ(part_2.entries().size(), 1u);
    // The message comes from the first finding that survives the exemptions, not from the first in
    // the raw list. The two survivors form one entry that counts 2 failed checks.
    EXPECT_EQ(part_2.entries()[0], (ValidationFailure{"PDFA1A-UNICODE-MAPPING-001", type3_other_object.description,
                                                      std::nullopt, FailureCategory::Conformance}));
    EXPECT_EQ(part_2.failed_checks(), 2u);

    ValidationFailures level_1a;
    // With the same input, PDF/A-1a ignores the exemptions: the message is that of the first raw
    // finding and the count is 4.
    evaluate_font_groups(PdfA1a, inspections, level_1a);
    ASSERT_EQ(level_1a.entries().size(), 1u);
    EXPECT_EQ(level_1a.entries()[0].message, type3_first.description);
    EXPECT_EQ(level_1a.failed_checks(), 4u);

    // The exemption list from above stays in place, so the only finding is removed. An emptied
    // list must give no entry at all, not an entry with zero checks. The leftover exemption for
    // the direct font matches nothing and has no effect.
    inspections.font_embedding.invalid_unicode_mappings = {type3_first};
    ValidationFailures all_exempt;
    evaluate_font_groups(PdfA3a, inspections, all_exempt);
    EXPECT_TRUE(all_exempt.is_empty());
}

// Font names come before structure types in the one Unicode-name failure.
TEST(FontRulesTest, UnicodeNamesOfFontsAndStructureTypesFormOneList)
{
    InspectionSummary inspections;
    inspections.unicode_names.failures = {{PdfObjectId{3, 0}, "font object 3 0: /BaseFont is not UTF-8"}};
    // Uses the same object id as the font finding but other text, so the two must still be counted
    // as separate findings.
    inspections.document_features.structure.invalid_unicode_structure_types = {{PdfObjectId{3, 0}, "structure type /S"}};
    ValidationFailures failures;
    evaluate_font_groups(PdfA2b, inspections, failures);
    ASSERT_EQ(failures.entries().size(), 1u);
    // Both findings name object 3 0, yet this failure carries no object id. The embedding failure
    // tested below behaves differently.
    EXPECT_EQ(failures.entries()[0], (ValidationFailure{"PDFA1B-UNICODE-NAME-001",
                                                        "font object 3 0: /BaseFont is not UTF-8", std::nullopt,
                                                        FailureCategory::Conformance}));
    // One finding from each list, 1 + 1, counted in the single entry.
    EXPECT_EQ(failures.failed_checks(), 2u);
}

// The message is a fixed phrase followed by the description of the first finding. The object id is
// kept only in the case where the findings agree on it.
TEST(FontRulesTest, EmbeddingFailureNamesTheFirstFont)
{
    ValidationFailures none;
    validate_font_embedding({}, none);
    EXPECT_TRUE(none.is_empty());

    // The same font reported twice: both findings have id 9 0, so the failure can point to that
    // object.
    const std::vector<RuleFailure> one_font = {{PdfObjectId{9, 0}, "font object 9 0"},
                                               {PdfObjectId{9, 0}, "font object 9 0"}};
    ValidationFailures same;
    validate_font_embedding(one_font, same);
    EXPECT_EQ(same.entries()[0], (ValidationFailure{"PDFA1B-FONT-EMBEDDING-001",
                                                    "font program is not embedded for font object 9 0",
                                                    PdfObjectId{9, 0}, FailureCategory::Conformance}));

    // The second finding has no object id, so the two disagree. The message still names the first
    // font, but the failure's object id must be empty, since it stands for more than one font.
    const std::vector<RuleFailure> two_fonts = {{PdfObjectId{9, 0}, "font object 9 0"},
                                                {std::nullopt, "direct font /F2 in page 1"}};
    ValidationFailures failures;
    validate_font_embedding(two_fonts, failures);
    ASSERT_EQ(failures.entries().size(), 1u);
    EXPECT_EQ(failures.entries()[0], (ValidationFailure{"PDFA1B-FONT-EMBEDDING-001",
                                                        "font program is not embedded for font object 9 0",
                                                        std::nullopt, FailureCategory::Conformance}));
    // Both fonts are counted, although the message mentions only the first.
    EXPECT_EQ(failures.failed_checks(), 2u);
}

}  // namespace
}  // namespace tessik::validation
