// Not written yet: until it lands, the action inspection returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/structure/actions.hpp>

namespace tessik::actions {
PdfResult<ActionSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                 const limits::SafetyLimits&, model::InspectionNeed)
{
    return ActionSummary{};
}
}  // namespace tessik::actions
