// Not written yet: until it lands, the font inspection returns its empty summary, exactly what it
// returns for a document with nothing to inspect, so every later stage and rule sees "nothing found".
// It already carries the content walk's graphics-state nesting findings, which the font rules report.

#include <tessik/fonts/font_embedding.hpp>

namespace tessik::font_embedding {
PdfResult<FontEmbeddingSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary& content,
                                        const limits::SafetyLimits&, model::InspectionNeed)
{
    FontEmbeddingSummary summary;
    summary.excessive_graphics_state_nesting = content.excessive_graphics_state_nesting;
    return summary;
}
}  // namespace tessik::font_embedding
