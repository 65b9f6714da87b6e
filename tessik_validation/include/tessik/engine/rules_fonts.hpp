#pragma once

#include <span>
#include <vector>

#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

// PDF/A rules about fonts and text.
namespace tessik::validation {

// Font dictionaries, CIDFonts and CMaps, TrueType and Type 1 programs, subsets, glyphs and
// widths, and graphics-state nesting, from the font inspection's findings.
void validate_font_dictionaries(report::ValidationProfile profile, const model::InspectionSummary& inspections,
                                ValidationFailures& failures);

// Fonts used visibly whose program is not embedded (the font inspection's `failures`).
void validate_font_embedding(std::span<const RuleFailure> unembedded, ValidationFailures& failures);

// The Unicode-mapping findings left when those the font inspection repeats as Type 3
// exemptions (equal object id and description) are removed, in their order. PDF/A-2 and
// PDF/A-3 judge these; PDF/A-1a judges every Unicode-mapping finding.
std::vector<RuleFailure> findings_without_type3_exemptions(const font_embedding::FontEmbeddingSummary& fonts);

}  // namespace tessik::validation
