// Not written yet: until it lands, the inspection of names that must be valid UTF-8 returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/fonts/unicode_names.hpp>

namespace tessik::unicode_names {
PdfResult<UnicodeNameSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                      const limits::SafetyLimits&, model::InspectionNeed)
{
    return UnicodeNameSummary{};
}
}  // namespace tessik::unicode_names
