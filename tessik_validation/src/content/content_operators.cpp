/*
 * Proves the operator tables at compile time, so a misplaced or unreachable entry stops the build.
 */
#include "content_operators.hpp"

#include <algorithm>

namespace tessik::content_support::operator_tables {

static_assert(std::ranges::is_sorted(operators, {}, &std::pair<std::string_view, ContentOperator>::first));

// 73 * 3 = 219, below 256. Free slots are essential: lookup of an unknown key ends only at an
// empty one.
static_assert(operators.size() * 3 < table_size);

static_assert(std::ranges::all_of(operators, [](const auto& entry) { return lookup(packed(entry.first)) == entry.second; }));

static_assert(lookup(packed("BDD")) == Undefined && lookup(packed("q0")) == Undefined);

static_assert(std::ranges::all_of(operators, [](const auto& entry) { return find_operator(entry.first) == entry.second; }));

static_assert(find_operator("") == Undefined && find_operator("q0") == Undefined && find_operator("T\x7f") == Undefined &&
              find_operator("\x1fq") == Undefined && find_operator("Tjx") == Undefined && find_operator("BDCD") == Undefined);

}  // namespace tessik::content_support::operator_tables
