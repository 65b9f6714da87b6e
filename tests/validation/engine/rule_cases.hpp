#pragma once

#include <tessik/enum_set.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tessik::report {

// Failures show in test output as report lines.
inline void PrintTo(const ValidationFailure& failure, std::ostream* out)
{
    *out << failure_line(failure);
}

}  // namespace tessik::report

// Table-driven checks of rules over finding lists: one finding in one list, every PDF/A profile.
namespace tessik::validation::rule_testing {

using Profiles = EnumSet<report::ValidationProfile>;
using enum report::ValidationProfile;

inline constexpr std::array<report::ValidationProfile, 8> pdfa_profiles = {PdfA1b, PdfA1a, PdfA2b, PdfA2a,
                                                                           PdfA2u, PdfA3b, PdfA3a, PdfA3u};
inline constexpr Profiles part_1{PdfA1b, PdfA1a};
inline constexpr Profiles parts_2_and_3{PdfA2b, PdfA2a, PdfA2u, PdfA3b, PdfA3a, PdfA3u};
inline constexpr Profiles every_pdfa{PdfA1b, PdfA1a, PdfA2b, PdfA2a, PdfA2u, PdfA3b, PdfA3a, PdfA3u};

// The rule a list is reported under for some profiles.
struct ReportedAs {
    Profiles profiles;
    std::string rule_id;
};

// One finding list of a summary record, plain or compact, to be filled by assignment.
class FindingSlot {
public:
    explicit FindingSlot(std::vector<report::RuleFailure>& plain) : plain_(&plain) {}
    explicit FindingSlot(report::FindingList& compact) : compact_(&compact) {}

    FindingSlot& operator=(const std::vector<report::RuleFailure>& findings)
    {
        if (plain_ != nullptr) {
            *plain_ = findings;
        } else {
            *compact_ = report::FindingList(findings);
        }
        return *this;
    }

private:
    std::vector<report::RuleFailure>* plain_ = nullptr;
    report::FindingList* compact_ = nullptr;
};

// A finding list, and the rules it is reported under; under profiles not named it is ignored.
struct ListCase {
    std::string list_name;
    std::function<FindingSlot(model::InspectionSummary&)> list;
    std::vector<ReportedAs> reported_as;
};

using RuleEvaluation =
    std::function<void(report::ValidationProfile, const model::InspectionSummary&, ValidationFailures&)>;

inline std::optional<std::string> expected_rule(const ListCase& c, report::ValidationProfile profile)
{
    for (const ReportedAs& reported : c.reported_as) {
        if (reported.profiles.contains(profile)) {
            return reported.rule_id;
        }
    }
    return std::nullopt;
}

// For each case and each PDF/A profile: a single finding in the case's list gives exactly one
// failure under the expected rule (its description, its object, one check) or nothing; and
// the empty summary gives nothing at all.
inline void expect_list_rules(const std::vector<ListCase>& cases, const RuleEvaluation& evaluate)
{
    const report::RuleFailure finding{model::PdfObjectId{5, 0}, "page 1: the finding"};
    for (report::ValidationProfile profile : pdfa_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        ValidationFailures nothing;
        evaluate(profile, model::InspectionSummary{}, nothing);
        EXPECT_TRUE(nothing.is_empty());
        for (const ListCase& c : cases) {
            SCOPED_TRACE(c.list_name);
            model::InspectionSummary inspections;
            c.list(inspections) = {finding};
            ValidationFailures failures;
            evaluate(profile, inspections, failures);
            const std::optional<std::string> rule_id = expected_rule(c, profile);
            if (!rule_id) {
                EXPECT_TRUE(failures.is_empty());
                continue;
            }
            ASSERT_EQ(failures.entries().size(), 1u);
            EXPECT_EQ(failures.entries()[0], (report::ValidationFailure{*rule_id, finding.description, finding.object_id,
                                                                        report::FailureCategory::Conformance}));
            EXPECT_EQ(failures.failed_checks(), 1u);
        }
    }
}

// The accessor of one finding list of one summary record.
template <typename Summary, typename List>
auto list_of(Summary model::InspectionSummary::*summary, List Summary::*list)
{
    return [summary, list](model::InspectionSummary& inspections) { return FindingSlot((inspections.*summary).*list); };
}

// Accessors of the finding lists of the document-features, structure-tree, content, annotation, action, form and font
// records, e.g. `annotation_findings(&AnnotationSummary::color_uses)`.
template <typename Member>
auto feature_findings(Member member)
{
    return list_of(&model::InspectionSummary::document_features, member);
}
template <typename Member>
auto structure_findings(Member member)
{
    return [member](model::InspectionSummary& inspections) {
        return FindingSlot(inspections.document_features.structure.*member);
    };
}
template <typename Member>
auto content_findings(Member member)
{
    return list_of(&model::InspectionSummary::content, member);
}
template <typename Member>
auto annotation_findings(Member member)
{
    return list_of(&model::InspectionSummary::annotations, member);
}
template <typename Member>
auto action_findings(Member member)
{
    return list_of(&model::InspectionSummary::actions, member);
}
template <typename Member>
auto form_findings(Member member)
{
    return list_of(&model::InspectionSummary::forms, member);
}
template <typename Member>
auto font_findings(Member member)
{
    return list_of(&model::InspectionSummary::font_embedding, member);
}

// A context for calling rule groups directly, without lazy exits or output colour space.
inline RuleContext exhaustive_context(const model::PdfDocument& document, const model::InspectionSummary& inspections,
                                      report::ValidationProfile profile)
{
    return RuleContext{.document = document,
                       .inspections = inspections,
                       .profile = profile,
                       .mode = ValidationMode::Exhaustive,
                       .stage = std::nullopt,
                       .output_color_space = std::nullopt};
}

inline std::vector<std::string> rule_ids(const ValidationFailures& failures)
{
    std::vector<std::string> ids;
    for (const report::ValidationFailure& entry : failures.entries()) {
        ids.push_back(entry.rule_id);
    }
    return ids;
}

}  // namespace tessik::validation::rule_testing
