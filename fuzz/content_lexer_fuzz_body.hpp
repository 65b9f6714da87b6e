#pragma once

// The work of the content lexer fuzz target, shared with the test that replays kept inputs: cuts
// inline images out of arbitrary bytes, runs the balance gate, the syntax limits and the d0/d1
// rewrite, walks every token, and aborts when a result breaks what the functions promise (token
// ranges inside the data and moving forward, outputs no longer than their input, borrowing
// exactly when nothing changed, the rewrite leaving nothing to rewrite, the one-pass gate and
// limits agreeing with the two taken apart).
#include <tessik/content/content_lexer.hpp>

#include <cstdlib>
#include <string_view>

namespace tessik::fuzz {

inline void check_tokens(std::string_view bytes)
{
    std::size_t cursor = 0;
    while (const auto token = content_support::scan_content_token(bytes, cursor)) {
        if (token->start < cursor || token->end <= token->start || token->end > bytes.size()) {
            std::abort();
        }
        cursor = token->end;
    }
}

inline void lex_content(std::string_view data)
{
    check_tokens(data);
    std::size_t images = 0;
    const content_support::ContentBytes cut = content_support::cut_inline_images(data, [&](const auto&) {
        ++images;
        return true;
    });
    const std::string_view ordinary = cut.view();
    if (cut.is_borrowed() != (images == 0) || ordinary.size() > data.size()) {
        std::abort();
    }
    check_tokens(ordinary);
    content_support::ContentExecutionSummary summary;
    const bool balanced = content_support::content_syntax_is_balanced(ordinary);
    if (balanced) {
        content_support::inspect_content_syntax_limits(ordinary, PdfObjectId{1, 0}, "page 1", summary);
    }
    // The one-pass reading agrees with the gate and the limits taken apart.
    content_support::ContentExecutionSummary fused;
    if (content_support::inspect_balanced_content_syntax(ordinary, PdfObjectId{1, 0}, "page 1", fused) != balanced ||
        fused.overlong_names != summary.overlong_names || fused.underflow_reals_pdfa_2 != summary.underflow_reals_pdfa_2 ||
        fused.out_of_range_reals_pdfa_2 != summary.out_of_range_reals_pdfa_2 ||
        fused.overlong_strings != summary.overlong_strings ||
        fused.overlong_strings_pdfa_2 != summary.overlong_strings_pdfa_2 ||
        fused.has_odd_hex_string != summary.has_odd_hex_string ||
        fused.has_non_hex_character != summary.has_non_hex_character) {
        std::abort();
    }
    const content_support::ContentBytes normalized = content_support::normalize_digit_suffixed_operators(ordinary);
    if (normalized.view().size() > ordinary.size() || (normalized.is_borrowed() && normalized.view() != ordinary)) {
        std::abort();
    }
    if (!content_support::normalize_digit_suffixed_operators(normalized.view()).is_borrowed()) {
        std::abort();  // a rewritten stream has no d0 or d1 left
    }
    // Findings come from bytes: never more of them than there are bytes.
    if (summary.overlong_names.size() > ordinary.size() || summary.underflow_reals_pdfa_2.size() > ordinary.size() ||
        summary.out_of_range_reals_pdfa_2.size() > ordinary.size() ||
        summary.overlong_strings_pdfa_2.size() > ordinary.size()) {
        std::abort();
    }
}

}  // namespace tessik::fuzz
