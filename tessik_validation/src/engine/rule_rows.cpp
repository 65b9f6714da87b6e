#include <tessik/engine/rule_rows.hpp>

namespace tessik::validation {
namespace {

void evaluate_list_rule(const ListRule& rule, const model::InspectionSummary& inspections,
                        ValidationFailures& failures)
{
    // Two lists count as one: their findings share the message choice, the object id and the
    // check count.
    FindingDigest invalid = rule.findings(inspections);
    if (rule.more_findings) {
        invalid = invalid.followed_by(rule.more_findings(inspections));
    }
    aggregate_failures_with_location(invalid, rule.rule_id, rule.no_id_label, failures);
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
