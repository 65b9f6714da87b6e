// Not written yet: until it lands, the colour-space and ICC profile inspection returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/content/icc_based.hpp>

namespace tessik::icc_based {
PdfResult<IccBasedSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary&,
                                   const limits::SafetyLimits&)
{
    return IccBasedSummary{};
}
}  // namespace tessik::icc_based
