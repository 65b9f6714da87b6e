#pragma once

// The finding lists of the content summary, for code that treats them all alike.

#include <tessik/content/content_summary.hpp>

#include <array>

namespace tessik::content_support {

// Every finding list of the summary: what a replay appends and what the memory budget counts.
inline constexpr std::array finding_lists{
    &ContentExecutionSummary::excessive_graphics_state_nesting,
    &ContentExecutionSummary::out_of_range_integers,
    &ContentExecutionSummary::out_of_range_reals,
    &ContentExecutionSummary::out_of_range_reals_pdfa_2,
    &ContentExecutionSummary::underflow_reals_pdfa_2,
    &ContentExecutionSummary::overlong_names,
    &ContentExecutionSummary::overlong_strings,
    &ContentExecutionSummary::overlong_strings_pdfa_2,
    &ContentExecutionSummary::language_failures,
    &ContentExecutionSummary::language_failures_pdfa23,
    &ContentExecutionSummary::language_failures_pdfua1,
    &ContentExecutionSummary::text_language_failures,
    &ContentExecutionSummary::span_actual_text_language_failures,
    &ContentExecutionSummary::span_alt_text_language_failures,
    &ContentExecutionSummary::span_expansion_text_language_failures,
    &ContentExecutionSummary::artifacts_inside_tagged_content,
    &ContentExecutionSummary::tagged_content_inside_artifacts,
    &ContentExecutionSummary::untagged_content,
    &ContentExecutionSummary::inherited_resources,
    &ContentExecutionSummary::icc_cmyk_overprint,
    &ContentExecutionSummary::passed_over_content,
    &ContentExecutionSummary::unreadable_content,
};

}  // namespace tessik::content_support
