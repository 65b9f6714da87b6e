#include <tessik/engine/rule_rows.hpp>

#include <vector>

namespace tessik::validation {
namespace {

void evaluate_list_rule(const ListRule& rule, const model::InspectionSummary& inspections,
                        ValidationFailures& failures)
{
    const std::span<const RuleFailure> first = rule.findings(inspections);
    const std::span<const RuleFailure> more =
        rule.more_findings ? rule.more_findings(inspections) : std::span<const RuleFailure>{};
    if (more.empty()) {
        aggregate_failures_with_location(first, rule.rule_id, rule.no_id_label, failures);
        return;
    }
    // Two lists count as one: their findings share the message choice, the object id and the
    // check count. Rare enough that a copy costs nothing.
    std::vector<RuleFailure> joined(first.begin(), first.end());
    joined.insert(joined.end(), more.begin(), more.end());
    aggregate_failures_with_location(joined, rule.rule_id, rule.no_id_label, failures);
}

}  // namespace

void evaluate_list_rules(std::span<const ListRule> rules, const model::InspectionSummary& inspections,
                         report::ValidationProfile profile, ValidationFailures& failures)
{
    for (const ListRule& rule : rules) {
        if (rule.profiles.contains(profile)) {
            evaluate_list_rule(rule, inspections, failures);
        }
    }
}

}  // namespace tessik::validation
