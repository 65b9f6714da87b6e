// Not written yet: until it lands, the graphics-state and transparency inspection returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/content/graphics.hpp>

namespace tessik::graphics {
PdfResult<GraphicsSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary&,
                                   std::span<const page_tree::PageEntry>, const limits::SafetyLimits&)
{
    return GraphicsSummary{};
}
}  // namespace tessik::graphics
