// Not written yet: until it lands, the XObject inspection returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/content/xobject.hpp>

namespace tessik::xobject {
PdfResult<XObjectSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary&,
                                  const limits::SafetyLimits&, model::InspectionNeed)
{
    return XObjectSummary{};
}
}  // namespace tessik::xobject
