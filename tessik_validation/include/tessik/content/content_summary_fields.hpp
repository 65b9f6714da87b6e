#pragma once

// Every field of ContentExecutionSummary (content_summary.hpp) in order, spelled once: the merge's
// guard and recorded_size bind them (content_summary_merge.cpp), and the tests compare summaries
// field by field through them. A field added to the summary stops the build until it is added
// here; add it also to ContentExecutionSummary::add, so that a replay adds it as running the
// procedure again would, and to recorded_size when it holds records the memory budget should
// count; a finding list also goes into finding_lists (content_summary_finding_lists.hpp).

#include <tessik/content/content_summary.hpp>

#define TESSIK_CONTENT_SUMMARY_FIELDS                                                                                 \
    decoded_content_bytes, selected_color_spaces, xobjects, has_annotations, has_widget_annotations,                  \
        has_page_or_annotation_actions, form_xobjects, extgstates, fonts, excessive_graphics_state_nesting,           \
        invalid_rendering_intents, undefined_operators, inline_image_lzw_context,                                     \
        inline_image_invalid_filter_context, inline_image_interpolate_context, has_odd_hex_string,                    \
        has_non_hex_character, out_of_range_integers, out_of_range_reals, out_of_range_reals_pdfa_2,                  \
        underflow_reals_pdfa_2, overlong_names, overlong_strings, overlong_strings_pdfa_2, language_failures,         \
        language_failures_pdfa23, language_failures_pdfua1, text_language_failures,                                   \
        span_actual_text_language_failures, span_alt_text_language_failures, span_expansion_text_language_failures,  \
        artifacts_inside_tagged_content, tagged_content_inside_artifacts, untagged_content, uses_default_gray,         \
        inherited_resources, icc_cmyk_overprint, passed_over_content, unreadable_content, pages_with_transparency,     \
        store
