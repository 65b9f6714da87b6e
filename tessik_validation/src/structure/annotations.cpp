// Not written yet: until it lands, the annotation inspection returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/structure/annotations.hpp>

namespace tessik::annotations {
PdfResult<AnnotationSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>, bool,
                                     const limits::SafetyLimits&, model::InspectionNeed)
{
    return AnnotationSummary{};
}
}  // namespace tessik::annotations
