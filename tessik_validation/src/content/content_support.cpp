// Not written yet: until it lands, the content walk returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".

#include <tessik/content/content_support.hpp>

namespace tessik::content_support {
PdfResult<ContentExecutionSummary> execute_content(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                                   DecodeCache&, const document_features::TaggedTextLanguage&,
                                                   const limits::SafetyLimits&)
{
    return ContentExecutionSummary{};
}
}  // namespace tessik::content_support
