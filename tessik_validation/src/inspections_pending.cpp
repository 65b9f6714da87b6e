// The inspections of content, colour, graphics, XObjects, fonts, Unicode names, document
// features, annotations, actions and forms are not written yet. Until each lands, its entry
// here returns its empty summary, exactly what it returns for a document that has nothing for
// it to inspect: every later stage and rule then sees "nothing found". Each inspection replaces
// its entry below with its own source file.
//
// The raw-syntax summary and the stream-safety inspection of document intake are pending in the
// same way: until they land, the header facts are all false and no stream finding is made.
//
// The one entry that does more is the font inspection: it always carries the content walk's
// graphics-state nesting findings, which the font rules report.

#include <tessik/actions.hpp>
#include <tessik/annotations.hpp>
#include <tessik/content_support.hpp>
#include <tessik/document_features.hpp>
#include <tessik/font_embedding.hpp>
#include <tessik/forms.hpp>
#include <tessik/graphics.hpp>
#include <tessik/icc_based.hpp>
#include <tessik/stream_safety.hpp>
#include <tessik/syntax.hpp>
#include <tessik/unicode_names.hpp>
#include <tessik/xobject.hpp>

namespace tessik::document_features {
PdfResult<DocumentFeatureSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                          const limits::SafetyLimits&, FeatureDemand)
{
    return DocumentFeatureSummary{};
}
}  // namespace tessik::document_features

namespace tessik::content_support {
PdfResult<ContentExecutionSummary> execute_content(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                                   DecodeCache&, const document_features::TaggedTextLanguage&,
                                                   const limits::SafetyLimits&)
{
    return ContentExecutionSummary{};
}
}  // namespace tessik::content_support

namespace tessik::icc_based {
PdfResult<IccBasedSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary&,
                                   const limits::SafetyLimits&)
{
    return IccBasedSummary{};
}
}  // namespace tessik::icc_based

namespace tessik::xobject {
PdfResult<XObjectSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary&,
                                  const limits::SafetyLimits&, model::InspectionNeed)
{
    return XObjectSummary{};
}
}  // namespace tessik::xobject

namespace tessik::graphics {
PdfResult<GraphicsSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary&,
                                   std::span<const page_tree::PageEntry>, const limits::SafetyLimits&)
{
    return GraphicsSummary{};
}
}  // namespace tessik::graphics

namespace tessik::actions {
PdfResult<ActionSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                 const limits::SafetyLimits&, model::InspectionNeed)
{
    return ActionSummary{};
}
}  // namespace tessik::actions

namespace tessik::forms {
PdfResult<FormSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                               const limits::SafetyLimits&, model::InspectionNeed)
{
    return FormSummary{};
}
}  // namespace tessik::forms

namespace tessik::annotations {
PdfResult<AnnotationSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>, bool,
                                     const limits::SafetyLimits&, model::InspectionNeed)
{
    return AnnotationSummary{};
}
}  // namespace tessik::annotations

namespace tessik::unicode_names {
PdfResult<UnicodeNameSummary> inspect(const pdf::Document&, std::span<const page_tree::PageEntry>,
                                      const limits::SafetyLimits&, model::InspectionNeed)
{
    return UnicodeNameSummary{};
}
}  // namespace tessik::unicode_names

namespace tessik::font_embedding {
PdfResult<FontEmbeddingSummary> inspect(const pdf::Document&, const content_support::ContentExecutionSummary& content,
                                        const limits::SafetyLimits&, model::InspectionNeed)
{
    FontEmbeddingSummary summary;
    summary.excessive_graphics_state_nesting = content.excessive_graphics_state_nesting;
    return summary;
}
}  // namespace tessik::font_embedding

namespace tessik::syntax {
PdfResult<SyntaxSummary> inspect(std::string_view, const pdf::Document&, const limits::SafetyLimits&,
                                 const RawScanIndex&)
{
    return SyntaxSummary{};
}
}  // namespace tessik::syntax

namespace tessik::stream_safety {
PdfResult<StreamSafetySummary> inspect(const pdf::Document&, const limits::SafetyLimits&, std::string_view,
                                       const syntax::SyntaxSummary&, const syntax::RawScanIndex&)
{
    return StreamSafetySummary{};
}
}  // namespace tessik::stream_safety
