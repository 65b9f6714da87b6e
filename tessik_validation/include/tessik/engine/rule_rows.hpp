#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include <tessik/enum_set.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

// Rows of rule tables: which finding list a rule reads under which profiles. A table is a span
// of rows evaluated in order; the profile variants of one rule are separate rows with disjoint
// profile sets, next to each other.
namespace tessik::validation {

using ProfileSet = EnumSet<report::ValidationProfile>;

namespace profiles {
using enum report::ValidationProfile;
inline constexpr ProfileSet pdfa_part_1{PdfA1b, PdfA1a};
inline constexpr ProfileSet pdfa_parts_2_and_3{PdfA2b, PdfA2a, PdfA2u, PdfA3b, PdfA3a, PdfA3u};
inline constexpr ProfileSet all_pdfa{PdfA1b, PdfA1a, PdfA2b, PdfA2a, PdfA2u, PdfA3b, PdfA3a, PdfA3u};
}  // namespace profiles

// Reads one finding list out of the inspection summaries.
using FindingSource = FindingDigest (*)(const model::InspectionSummary& inspections);

// The summary record of type `Summary` inside the inspection summary; each record type occurs
// there exactly once.
template <typename Summary>
const Summary& summary_record(const model::InspectionSummary& inspections)
{
    return std::get<const Summary&>(std::tie(
        inspections.document_features, inspections.document_features.structure, inspections.content,
        inspections.font_embedding, inspections.icc_based, inspections.xobjects, inspections.graphics,
        inspections.annotations, inspections.actions, inspections.forms, inspections.object_limits,
        inspections.stream_safety, inspections.unicode_names, inspections.header));
}

namespace detail {
template <typename Summary, typename Field>
Summary record_of(Field Summary::*);  // never defined: names the record a member belongs to
}  // namespace detail

// The finding source of a list member, e.g. `findings<&graphics::GraphicsSummary::fill_alpha>`.
template <auto list>
FindingDigest findings(const model::InspectionSummary& inspections)
{
    using Summary = decltype(detail::record_of(list));
    return summary_record<Summary>(inspections).*list;
}

// A rule over one finding list (or two, read as one list in order): a non-empty list gives one
// Conformance failure with the first finding's description, the shared object id of its
// findings, and one check per finding. A finding without object id reads "{label}: {description}"
// when the row has a label.
struct ListRule {
    std::string_view rule_id;
    ProfileSet profiles;
    FindingSource findings = nullptr;
    FindingSource more_findings = nullptr;
    std::optional<std::string_view> no_id_label = std::nullopt;
};

// Evaluates the rows that apply to `profile`, in table order.
void evaluate_list_rules(std::span<const ListRule> rules, const model::InspectionSummary& inspections,
                         report::ValidationProfile profile, ValidationFailures& failures);

}  // namespace tessik::validation
