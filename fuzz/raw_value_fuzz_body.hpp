#pragma once

// The work of the raw value fuzz target, shared with the test that replays kept inputs: reads the
// bytes as a run of PDF values (optionally after an "N G obj" header) with the raw parser under
// generous, tight and unlimited budgets, and measures every value read against the implementation
// limits. Beyond crashes it aborts when the parser breaks its budgets (too many values started, a
// value nested deeper than allowed, a position past the end) or reads the same bytes differently
// twice.
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/intake/syntax_raw_parser.hpp>
#include <tessik/intake/syntax_scan.hpp>
#include <tessik/intake/syntax_value_findings.hpp>

#include "fuzz_check.hpp"

namespace tessik::fuzz {

// The deepest container level of a value (0 for a scalar), walked with an explicit stack.
inline std::size_t raw_value_depth(const syntax::RawValue& value)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const syntax::RawValue*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (const auto* array = current->get_if<syntax::RawValue::Array>()) {
            for (const syntax::RawValue& element : *array) {
                pending.emplace_back(&element, depth + 1);
            }
        } else if (const auto* dictionary = current->get_if<syntax::RawValue::Dictionary>()) {
            for (const syntax::RawDictionaryEntry& entry : *dictionary) {
                pending.emplace_back(&entry.value, depth + 1);
            }
        }
    }
    return deepest;
}

struct RawValueBudget {
    std::size_t depth;
    std::size_t nodes;
};

// Reads values one after another from the start (at most a fixed number), checking each.
inline std::vector<syntax::RawValue> read_raw_values(std::string_view input, RawValueBudget budget, bool object_header)
{
    constexpr std::size_t most_values = 256;
    syntax::RawParser parser(input, 0, budget.depth, budget.nodes);
    if (object_header && syntax::read_object_keyword(parser) != syntax::ObjectKeywordRead::Read) {
        return {};
    }
    std::vector<syntax::RawValue> values;
    while (values.size() < most_values) {
        const std::size_t before = parser.position;
        std::optional<syntax::RawValue> value = parser.parse_value(0);
        require(parser.position <= input.size(), "the parser stays within the input");
        require(parser.nodes <= budget.nodes, "the parser starts no more values than its budget");
        if (!value) {
            break;
        }
        const std::size_t ceiling = std::min(budget.depth, syntax::RawParser::native_depth_ceiling);
        require(raw_value_depth(*value) <= ceiling, "values nest no deeper than the budget");
        static_cast<void>(syntax::find_value_findings(*value));
        static_cast<void>(syntax::trailer_id(*value));
        static_cast<void>(syntax::xref_stream_object_count(*value));
        values.push_back(std::move(*value));
        parser.skip_space_and_comments();
        if (parser.position == before || parser.position >= input.size()) {
            break;
        }
    }
    return values;
}

inline void parse_raw_values(std::string_view input)
{
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    for (const RawValueBudget budget : {RawValueBudget{256, 1000000}, RawValueBudget{3, 64}, RawValueBudget{most, most}}) {
        for (const bool object_header : {false, true}) {
            const std::vector<syntax::RawValue> first = read_raw_values(input, budget, object_header);
            if (budget.depth == 3) {
                require(read_raw_values(input, budget, object_header) == first, "reading is deterministic");
            }
        }
    }
}

}  // namespace tessik::fuzz
