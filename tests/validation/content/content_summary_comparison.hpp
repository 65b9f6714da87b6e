/*
 * Walks two ContentExecutionSummary objects side by side and reports each difference as a gtest
 * failure instead of returning a result. expect_same_summary turns both into tuples of references
 * and passes each pair of fields to the expect_same_field overload for its type; from there
 * tallies, fonts and maps are taken apart until same_record, same_value or plain == decides. A
 * size mismatch ends only the helper that met it, so the remaining fields are still compared.
 * Tallies and font lists are matched position by position, so the same entries in another order
 * count as a difference.
 */
#pragma once

// Comparing two content summaries field by field, for tests that show two ways of executing the
// same content record the same: values of the document compare by identity, texts and counts by
// their bytes and numbers.

#include <tessik/content/content_summary.hpp>
#include <tessik/content/content_summary_fields.hpp>
#include <tessik/content/shown_text.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <memory>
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
    // Values that already failed same_value can only still match as arrays. Equal sizes also keep
    // the index into the right array in range; two empty arrays match.
    if (!left_array || !right_array || left_array->size() != right_array->size()) {
        return false;
    }
    for (std::size_t position = 0; position < left_array->size(); ++position) {
        // Recursion lets arrays nested inside built arrays match by their elements too.
        if (!same_recorded_value((*left_array)[position], (*right_array)[position])) {
            return false;
        }
    }
    return true;
}

// Contexts are dereferenced because each summary may hold its own copy of the same text. Only
// context and value are compared, not the record's other members.
inline bool same_record(const SelectedColorSpace& left, const SelectedColorSpace& right)
{
    return *left.context == *right.context && same_recorded_value(left.value, right.value);
}

// Two direct dictionaries both have an empty object_id, so the dictionary decides between them.
// There is no fallback by content here, unlike for arrays.
inline bool same_record(const ExtGStateUse& left, const ExtGStateUse& right)
{
    return left.object_id == right.object_id && same_value(left.dictionary, right.dictionary);
}

// The same_record overloads must stay above this template, since a call that depends on Record
// finds later ones only through the namespaces of its argument types.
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
    // Returning false for each code keeps the walk going to the end; true would stop it at the
    // first code.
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
    // Pairs the returned flag with the codes so that both are compared. The set drops repeats and
    // visiting order.
    const auto drawn_codes = [](const content_support::ShownText& text) {
        std::set<std::string> codes;
        const bool cut = text.each_drawn_code([&](std::string_view code) { codes.emplace(code); });
        return std::pair(cut, codes);
    };
    EXPECT_EQ(drawn_codes(left), drawn_codes(right)) << font;
    EXPECT_EQ(left.some_run_shows_cid_zero(), right.some_run_shows_cid_zero()) << font;
    EXPECT_EQ(codes_of(left.unreplaced_codes()), codes_of(right.unreplaced_codes())) << font;
    // Must stop here on unequal sizes: the loop below advances the right iterator without checking
    // for its end.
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

// One field of two summaries; the overloads below are the fields that are not compared whole.
template <typename Field>
void expect_same_field(const Field& replayed, const Field& executed, std::string_view name)
{
    // EXPECT_TRUE around == needs no printable type; a failure names the field but not the
    // differing values.
    EXPECT_TRUE(replayed == executed) << name;
}

// More specialized than the template above, so overload resolution picks it for tallies and
// records go through same_record.
template <typename Record>
void expect_same_field(const Tally<Record>& replayed, const Tally<Record>& executed, std::string_view name)
{
    expect_same_tally(replayed, executed, name);
}

inline void expect_same_field(const std::map<ResourceKey, XObjectUse>& replayed,
                              const std::map<ResourceKey, XObjectUse>& executed, std::string_view name)
{
    ASSERT_EQ(replayed.size(), executed.size()) << name;
    for (auto left = replayed.begin(), right = executed.begin(); left != replayed.end(); ++left, ++right) {
        EXPECT_EQ(left->first, right->first) << name;
        // The binding has to name each member of XObjectUse, so adding a member stops the build
        // until it is handled here.
        const auto& [key, object, painted, alternate, explicit_mask, soft_mask, appearance, occurrences] = left->second;
        const XObjectUse& other = right->second;
        EXPECT_EQ(key, other.key) << name;
        EXPECT_TRUE(same_value(object, other.object)) << name;
        EXPECT_EQ(std::tuple(painted, alternate, explicit_mask, soft_mask, appearance, occurrences),
                  std::tuple(other.painted, other.alternate, other.explicit_mask, other.soft_mask, other.appearance,
                             other.occurrences))
            << name;
    }
}

inline void expect_same_field(const std::map<PdfObjectId, FormXObjectUse>& replayed,
                              const std::map<PdfObjectId, FormXObjectUse>& executed, std::string_view name)
{
    ASSERT_EQ(replayed.size(), executed.size()) << name;
    for (auto left = replayed.begin(), right = executed.begin(); left != replayed.end(); ++left, ++right) {
        EXPECT_EQ(left->first, right->first) << name;
        const auto& [contains_mcid, references] = left->second;
        EXPECT_EQ(contains_mcid, right->second.contains_mcid) << name;
        EXPECT_EQ(references, right->second.references) << name;
    }
}

inline void expect_same_field(const std::vector<FontUse>& replayed, const std::vector<FontUse>& executed,
                              std::string_view)
{
    expect_same_fonts(replayed, executed);
}

// The store only holds what the other fields hold: it is not compared.
inline void expect_same_field(const std::shared_ptr<SummaryStore>&, const std::shared_ptr<SummaryStore>&,
                              std::string_view)
{
}

// Two steps are needed because # does not expand its argument: the outer macro expands the field
// list first, then the inner one turns it into text.
#define TESSIK_COMPARISON_TEXT(...) #__VA_ARGS__
#define TESSIK_COMPARISON_NAMES(...) TESSIK_COMPARISON_TEXT(__VA_ARGS__)

// The summary's fields by the names TESSIK_CONTENT_SUMMARY_FIELDS gives them, in order.
inline std::vector<std::string> summary_field_names()
{
    std::vector<std::string> names;
    std::string_view list = TESSIK_COMPARISON_NAMES(TESSIK_CONTENT_SUMMARY_FIELDS);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        names.emplace_back(list.substr(0, comma));
        // The last name has no comma, and npos + 1 would wrap to 0 and repeat it forever. For "a,
        // b" the first pass takes "a" and leaves "b" once the space is dropped; the second takes
        // "b" and empties the list.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (list.starts_with(' ')) {
            list.remove_prefix(1);
        }
    }
    return names;
}

// Members bind by position, so the macro must list them in declaration order for the names to
// label the right fields. The tuple holds references into the summary, which must outlive it.
inline auto summary_fields(const ContentExecutionSummary& summary)
{
    const auto& [TESSIK_CONTENT_SUMMARY_FIELDS] = summary;
    return std::tie(TESSIK_CONTENT_SUMMARY_FIELDS);
}

// Every field of the summary, each as its type compares: a field added to the summary is
// compared with no change here, and one of a type without an overload does not compile.
inline void expect_same_summary(const ContentExecutionSummary& replayed, const ContentExecutionSummary& executed)
{
    const auto left = summary_fields(replayed);
    const auto right = summary_fields(executed);
    constexpr std::size_t count = std::tuple_size_v<decltype(left)>;
    const std::vector<std::string> names = summary_field_names();
    // Guards names[Field] below, which is indexed by tuple position without a bounds check.
    ASSERT_EQ(names.size(), count);
    // The comma fold calls expect_same_field once per index, from first to last, choosing the
    // overload separately for each field type.
    [&]<std::size_t... Field>(std::index_sequence<Field...>) {
        (expect_same_field(std::get<Field>(left), std::get<Field>(right), names[Field]), ...);
    }(std::make_index_sequence<count>{});
}

}  // namespace tessik::content_support::test_support
