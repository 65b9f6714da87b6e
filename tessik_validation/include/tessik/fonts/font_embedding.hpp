#pragma once

// Fonts: every font the content uses (dictionaries, embedded programs, CMaps, widths, encodings,
// subsets, Unicode mappings) and the names in page resources that must be valid UTF-8.

#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/findings.hpp>

// Findings of the font inspection, one list per font rule and profile variant. Unless noted a
// finding carries the font's object identifier and its description followed by the detail.
namespace tessik::font_embedding {

using report::RuleFailure;

struct FontEmbeddingSummary {
    // Embedding: fonts used visibly whose program is not embedded (Type 3 and Type 0 fonts
    // excepted); the description names the font alone.
    std::vector<RuleFailure> failures;

    // Font dictionary.
    std::vector<RuleFailure> invalid_types;        // /Type is not /Font
    std::vector<RuleFailure> invalid_subtypes;     // no check fills it: always empty
    std::vector<RuleFailure> invalid_base_fonts;   // /BaseFont missing or not a name
    std::vector<RuleFailure> invalid_first_chars;  // /FirstChar missing or not an integer
    std::vector<RuleFailure> invalid_last_chars;   // /LastChar missing or not an integer
    std::vector<RuleFailure> invalid_widths;       // /Widths missing or of the wrong size
    std::vector<RuleFailure> invalid_font_file_subtypes;        // other than Type1C, CIDFontType0C
    std::vector<RuleFailure> invalid_font_file_subtypes_pdfa2;  // OpenType also allowed

    // CIDFonts and CMaps.
    std::vector<RuleFailure> incompatible_type0_system_info;        // Registry or Ordering differ
    std::vector<RuleFailure> incompatible_type0_system_info_pdfa2;  // Supplement compared too
    std::vector<RuleFailure> incompatible_type0_system_info_pdfua1;
    std::vector<RuleFailure> invalid_cid_to_gid_maps;        // font used visibly
    std::vector<RuleFailure> invalid_cid_to_gid_maps_pdfa2;  // whatever the rendering mode
    std::vector<RuleFailure> unembedded_cmaps;             // named outside the predefined set, or unnamed
    std::vector<RuleFailure> unembedded_predefined_cmaps;  // named inside the predefined set
    std::vector<RuleFailure> invalid_cmap_wmodes;      // program and dictionary disagree on WMode
    std::vector<RuleFailure> invalid_cmap_cids;        // used embedded CMap with a CID above 65535
    std::vector<RuleFailure> invalid_cmap_references;  // uses a CMap outside the predefined set
    std::vector<RuleFailure> oversized_cmap_cids;      // any embedded CMap stream of the document

    // Subsets.
    std::vector<RuleFailure> invalid_type1_subset_charsets;    // a /CharSet that lacks a rendered glyph
    std::vector<RuleFailure> missing_type1_subset_charsets;    // a Type 1 subset without a /CharSet string
    std::vector<RuleFailure> invalid_type1_charsets_pdfua1;
    std::vector<RuleFailure> invalid_cid_subset_cidsets;  // /CIDSet misses a CID of the program
    std::vector<RuleFailure> missing_cid_subset_cidsets;  // subset without a /CIDSet stream

    // TrueType encodings and cmap tables.
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfa2;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_encodings_pdfua1;
    std::vector<RuleFailure> invalid_nonsymbolic_truetype_cmaps;
    std::vector<RuleFailure> invalid_symbolic_truetype_encodings;  // symbolic font with /Encoding
    std::vector<RuleFailure> invalid_symbolic_truetype_cmaps;
    std::vector<RuleFailure> invalid_symbolic_truetype_cmaps_pdfa2;

    // Unicode.
    std::vector<RuleFailure> invalid_unicode_mappings;
    // Copies of Unicode-mapping findings about Type 3 fonts that PDF/A-2 and PDF/A-3 exempt: the
    // glyph names their text references are all of the Adobe Glyph List or the Symbol font.
    std::vector<RuleFailure> unicode_mapping_type3_exemptions;
    std::vector<RuleFailure> invalid_unicode_values;
    std::vector<RuleFailure> invalid_unicode_values_pdfua1;
    std::vector<RuleFailure> unicode_pua_without_actual_text;

    // Glyphs and widths.
    std::vector<RuleFailure> notdef_glyphs;
    std::vector<RuleFailure> notdef_glyphs_pdfua1;
    std::vector<RuleFailure> missing_truetype_glyphs;
    std::vector<RuleFailure> missing_type1_glyphs;
    std::vector<RuleFailure> inconsistent_truetype_widths;

    // A copy of the content summary's list of the same name, filled even when no font is
    // inspected.
    report::FindingList excessive_graphics_state_nesting;
};

// Every font the content used; the last inspection of a validation. With NotApplicable no font
// is inspected, and the summary carries little more than the content's nesting findings.
PdfResult<FontEmbeddingSummary> inspect(const pdf::Document& document,
                                        const content_support::ContentExecutionSummary& content,
                                        work_ledger::WorkLedger& work, model::InspectionNeed need);

}  // namespace tessik::font_embedding
