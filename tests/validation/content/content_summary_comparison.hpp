#pragma once

// Comparing two content summaries field by field, for tests that show two ways of executing the
// same content record the same: values of the document compare by identity, texts and counts by
// their bytes and numbers.

#include <tessik/content/content_summary.hpp>
#include <tessik/content/shown_text.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tessik::content_support::test_support {

// Values of the document compare by identity; arrays each summary built in its own store compare
// element by element.
inline bool same_recorded_value(const pdf::Object& left, const pdf::Object& right)
{
    if (same_value(left, right)) {
        return true;
    }
    const auto left_array = left.as_array();
    const auto right_array = right.as_array();
    if (!left_array || !right_array || left_array->size() != right_array->size()) {
        return false;
    }
    for (std::size_t position = 0; position < left_array->size(); ++position) {
        if (!same_recorded_value((*left_array)[position], (*right_array)[position])) {
            return false;
        }
    }
    return true;
}

inline bool same_record(const SelectedColorSpace& left, const SelectedColorSpace& right)
{
    return *left.context == *right.context && same_recorded_value(left.value, right.value);
}

inline bool same_record(const ExtGStateUse& left, const ExtGStateUse& right)
{
    return left.key == right.key && same_value(left.dictionary, right.dictionary);
}

template <typename Record>
void expect_same_tally(const Tally<Record>& replayed, const Tally<Record>& executed, std::string_view what)
{
    ASSERT_EQ(replayed.distinct(), executed.distinct()) << what;
    EXPECT_EQ(replayed.total(), executed.total()) << what;
    for (std::size_t position = 0; position < replayed.distinct(); ++position) {
        EXPECT_TRUE(same_record(replayed.entries()[position].record, executed.entries()[position].record))
            << what << position;
        EXPECT_EQ(replayed.entries()[position].count, executed.entries()[position].count) << what << position;
    }
}

// Every code of a set, in order.
inline std::set<std::string> codes_of(const content_support::ShownCodeSet& set)
{
    std::set<std::string> codes;
    set.any_of([&](std::string_view code) {
        codes.emplace(code);
        return false;
    });
    return codes;
}

// Everything the font checks can read of a font's shown text.
inline void expect_same_reading(const content_support::ShownText& left, const content_support::ShownText& right,
                         const std::string& font)
{
    EXPECT_EQ(left.runs(), right.runs()) << font;
    EXPECT_EQ(left.any_drawn(), right.any_drawn()) << font;
    EXPECT_EQ(left.drawn_bytes(), right.drawn_bytes()) << font;
    EXPECT_EQ(left.run_bytes(), right.run_bytes()) << font;
    EXPECT_EQ(left.drawn_cids(), right.drawn_cids()) << font;
    const auto drawn_codes = [](const content_support::ShownText& text) {
        std::set<std::string> codes;
        const bool cut = text.each_drawn_code([&](std::string_view code) { codes.emplace(code); });
        return std::pair(cut, codes);
    };
    EXPECT_EQ(drawn_codes(left), drawn_codes(right)) << font;
    EXPECT_EQ(left.some_run_shows_cid_zero(), right.some_run_shows_cid_zero()) << font;
    EXPECT_EQ(codes_of(left.unreplaced_codes()), codes_of(right.unreplaced_codes())) << font;
    ASSERT_EQ(left.marked_codes().size(), right.marked_codes().size()) << font;
    auto marked = right.marked_codes().begin();
    for (const auto& [context, codes] : left.marked_codes()) {
        EXPECT_EQ(context, marked->first) << font;
        EXPECT_EQ(codes_of(codes), codes_of(marked->second)) << font;
        ++marked;
    }
}

inline void expect_same_fonts(const std::vector<FontUse>& replayed, const std::vector<FontUse>& executed)
{
    ASSERT_EQ(replayed.size(), executed.size());
    for (std::size_t position = 0; position < replayed.size(); ++position) {
        const FontUse& left = replayed[position];
        const FontUse& right = executed[position];
        EXPECT_EQ(left.key, right.key);
        EXPECT_TRUE(same_value(left.object, right.object));
        EXPECT_EQ(*left.description, *right.description);
        EXPECT_EQ(left.rendering_mode, right.rendering_mode);
        expect_same_reading(left.shown_text, right.shown_text, *left.description);
    }
}

inline void expect_same_summary(const ContentExecutionSummary& replayed, const ContentExecutionSummary& executed)
{
    // Names every field, so that a field added to the summary stops this from compiling until it
    // is compared below too (the store only holds what the other fields hold: it is not compared).
    [[maybe_unused]] const auto& [decoded_content_bytes, selected_color_spaces, xobjects, has_annotations,
                                  has_widget_annotations, has_page_or_annotation_actions, form_xobjects, extgstates,
                                  fonts, excessive_graphics_state_nesting, invalid_rendering_intents,
                                  undefined_operators, inline_image_lzw_context, inline_image_invalid_filter_context,
                                  inline_image_interpolate_context, has_odd_hex_string, has_non_hex_character,
                                  out_of_range_integers, out_of_range_reals, out_of_range_reals_pdfa_2,
                                  underflow_reals_pdfa_2, overlong_names, overlong_strings, overlong_strings_pdfa_2,
                                  language_failures, language_failures_pdfa23, language_failures_pdfua1,
                                  text_language_failures, span_actual_text_language_failures,
                                  span_alt_text_language_failures, span_expansion_text_language_failures,
                                  artifacts_inside_tagged_content, tagged_content_inside_artifacts, untagged_content,
                                  uses_default_gray, inherited_resources, icc_cmyk_overprint, pages_with_transparency,
                                  store] = replayed;
    EXPECT_EQ(replayed.decoded_content_bytes, executed.decoded_content_bytes);
    expect_same_tally(replayed.selected_color_spaces, executed.selected_color_spaces, "colour spaces");
    ASSERT_EQ(replayed.xobjects.size(), executed.xobjects.size());
    for (auto left = replayed.xobjects.begin(), right = executed.xobjects.begin(); left != replayed.xobjects.end();
         ++left, ++right) {
        EXPECT_EQ(left->first, right->first);
        const XObjectUse& use = left->second;
        const XObjectUse& other = right->second;
        EXPECT_EQ(use.key, other.key);
        EXPECT_TRUE(same_value(use.object, other.object));
        EXPECT_EQ(std::tuple(use.painted, use.alternate, use.explicit_mask, use.soft_mask, use.appearance, use.occurrences),
                  std::tuple(other.painted, other.alternate, other.explicit_mask, other.soft_mask, other.appearance,
                             other.occurrences));
    }
    ASSERT_EQ(replayed.form_xobjects.size(), executed.form_xobjects.size());
    for (auto left = replayed.form_xobjects.begin(), right = executed.form_xobjects.begin();
         left != replayed.form_xobjects.end(); ++left, ++right) {
        EXPECT_EQ(left->first, right->first);
        EXPECT_EQ(left->second.contains_mcid, right->second.contains_mcid);
        EXPECT_EQ(left->second.references, right->second.references);
    }
    expect_same_tally(replayed.extgstates, executed.extgstates, "graphics states");
    expect_same_fonts(replayed.fonts, executed.fonts);
    const auto lists = [](const ContentExecutionSummary& summary) {
        return std::tie(summary.excessive_graphics_state_nesting, summary.out_of_range_integers,
                        summary.out_of_range_reals, summary.out_of_range_reals_pdfa_2, summary.underflow_reals_pdfa_2,
                        summary.overlong_names, summary.overlong_strings, summary.overlong_strings_pdfa_2,
                        summary.language_failures, summary.language_failures_pdfa23, summary.language_failures_pdfua1,
                        summary.text_language_failures, summary.span_actual_text_language_failures,
                        summary.span_alt_text_language_failures, summary.span_expansion_text_language_failures,
                        summary.artifacts_inside_tagged_content, summary.tagged_content_inside_artifacts,
                        summary.untagged_content, summary.inherited_resources, summary.icc_cmyk_overprint);
    };
    EXPECT_TRUE(lists(replayed) == lists(executed));
    const auto facts = [](const ContentExecutionSummary& summary) {
        return std::tie(summary.has_annotations, summary.has_widget_annotations, summary.has_page_or_annotation_actions,
                        summary.invalid_rendering_intents, summary.undefined_operators,
                        summary.inline_image_lzw_context, summary.inline_image_invalid_filter_context,
                        summary.inline_image_interpolate_context, summary.has_odd_hex_string,
                        summary.has_non_hex_character, summary.uses_default_gray, summary.pages_with_transparency);
    };
    EXPECT_TRUE(facts(replayed) == facts(executed));
}

}  // namespace tessik::content_support::test_support
