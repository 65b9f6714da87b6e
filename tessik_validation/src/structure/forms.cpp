// Not written yet: until it lands, the interactive-form inspection returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/structure/forms.hpp>

namespace tessik::forms {
PdfResult<FormSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                               const limits::SafetyLimits&, model::InspectionNeed)
{
    return FormSummary{};
}
}  // namespace tessik::forms
