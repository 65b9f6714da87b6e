/*
 * Decides which inspections a run needs, first from the profile and then from what the content
 * walk found. A plan is a plain value: refining it returns a changed copy, so the caller has to
 * keep the result.
 */
#include <tessik/engine/model_plan.hpp>

namespace tessik::model {

InspectionPlan InspectionPlan::for_profile(report::ValidationProfile profile)
{
    return InspectionPlan{
        .document_features = document_features::FeatureDemand::for_profile(profile),
        .unicode_names = report::is_pdfa_2_or_3(profile) ? InspectionNeed::Required : InspectionNeed::Unknown,
        .unreadable_content_is_error = profile == report::ValidationProfile::PdfUa1,
    };
}

// Only an Unknown need can change: true makes it Required, false NotApplicable, and no fact leaves
// it Unknown. A need that is already Required stays so even when the fact is false.
InspectionNeed InspectionPlan::after_fact(InspectionNeed need, std::optional<bool> present)
{
    if (need != InspectionNeed::Unknown || !present) {
        return need;
    }
    return *present ? InspectionNeed::Required : InspectionNeed::NotApplicable;
}

InspectionPlan InspectionPlan::after_content_discovery(std::optional<bool> font_usage_present,
                                                       std::optional<bool> xobject_usage_present,
                                                       std::optional<bool> annotation_present,
                                                       std::optional<bool> form_candidate_present,
                                                       std::optional<bool> action_candidate_present) const
{
    // The copy carries over the fields that no content fact settles, such as unicode_names.
    InspectionPlan refined = *this;
    refined.font_details = after_fact(font_details, font_usage_present);
    refined.xobjects = after_fact(xobjects, xobject_usage_present);
    refined.annotations = after_fact(annotations, annotation_present);
    refined.forms = after_fact(forms, form_candidate_present);
    refined.actions = after_fact(actions, action_candidate_present);
    return refined;
}

}  // namespace tessik::model
