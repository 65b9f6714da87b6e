#pragma once

#include <cstdint>
#include <optional>

#include <tessik/structure/document_features.hpp>
#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/engine/validation_profile.hpp>

namespace tessik::model {

// Which optional inspections one validation runs, and which document-feature checks it asks
// for. It starts from the profile and is refined once, from what the content walk and the
// catalog showed. The colour, graphics, stream-safety and content inspections always run.
struct InspectionPlan {
    document_features::FeatureDemand document_features;
    InspectionNeed font_details = InspectionNeed::Unknown;
    InspectionNeed xobjects = InspectionNeed::Unknown;
    InspectionNeed annotations = InspectionNeed::Unknown;
    InspectionNeed forms = InspectionNeed::Unknown;
    InspectionNeed actions = InspectionNeed::Unknown;
    InspectionNeed unicode_names = InspectionNeed::Unknown;
    // Content that cannot be read to its end ends the validation as an unreadable document (a
    // profile with no rule on how content is written) instead of being reported.
    bool unreadable_content_is_error = false;
    // Whether repeated work is done once is not the plan's to say: every memo of the validation
    // asks the one switch of its DocumentMemo (work_ledger.hpp).

    static InspectionPlan for_profile(report::ValidationProfile profile);

    // An Unknown need becomes Required for a present true fact and NotApplicable for a present
    // false one; an absent fact leaves it Unknown. A decided need never changes.
    static InspectionNeed after_fact(InspectionNeed need, std::optional<bool> present);

    // The five refinable needs after content execution; the demand and the Unicode-name need
    // stay as they are.
    InspectionPlan after_content_discovery(std::optional<bool> font_usage_present,
                                           std::optional<bool> xobject_usage_present,
                                           std::optional<bool> annotation_present,
                                           std::optional<bool> form_candidate_present,
                                           std::optional<bool> action_candidate_present) const;

    bool operator==(const InspectionPlan&) const = default;
};

}  // namespace tessik::model
