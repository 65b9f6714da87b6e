#include <tessik/fonts/font_embedding.hpp>

#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/scanner.hpp>

namespace tessik::font_embedding {

namespace {

// Nothing of the fonts is inspected but the document-wide scan of embedded CMaps, which does not
// depend on font use.
PdfResult<FontEmbeddingSummary> inspect_embedded_cmaps_only(const pdf::Document& document,
                                                            const content_support::ContentExecutionSummary& content,
                                                            work_ledger::WorkLedger& work)
{
    FontEmbeddingSummary summary;
    auto oversized = inspect_all_embedded_cmap_cids(document, work);
    if (!oversized) {
        return std::unexpected(std::move(oversized.error()));
    }
    summary.oversized_cmap_cids = std::move(*oversized);
    summary.excessive_graphics_state_nesting = content.excessive_graphics_state_nesting;
    return summary;
}

// What the content tells of one font use: visible when any text shown with it was drawn, which
// the content shows as a first use in another mode or bytes shown outside mode 3.
FontUseFacts use_facts(const content_support::FontUse& use)
{
    return FontUseFacts{use.rendering_mode, use.rendering_mode != 3 || use.shown_text.any_drawn()};
}

}  // namespace

PdfResult<FontEmbeddingSummary> inspect(const pdf::Document& document,
                                        const content_support::ContentExecutionSummary& content,
                                        work_ledger::WorkLedger& work, model::InspectionNeed need)
{
    if (need == model::InspectionNeed::NotApplicable) {
        return inspect_embedded_cmaps_only(document, content, work);
    }
    Scanner scanner(document, work, content);
    for (const content_support::FontUse& use : content.fonts) {
        SelectedFont selected{use.key, use.object, use.description ? *use.description : std::string()};
        if (auto recorded = scanner.record_font(std::move(selected), use_facts(use), use.shown_text);
            !recorded) {
            return std::unexpected(std::move(recorded.error()));
        }
    }
    scanner.collect_unique_shown_bytes();
    if (auto cached = scanner.cache_rendered_cids(); !cached) {
        return std::unexpected(std::move(cached.error()));
    }
    auto oversized = inspect_all_embedded_cmap_cids(document, work);
    if (!oversized) {
        return std::unexpected(std::move(oversized.error()));
    }
    if (auto checked = scanner.run_glyph_and_unicode_checks(); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    FontEmbeddingSummary summary = std::move(scanner).into_summary();
    summary.oversized_cmap_cids = std::move(*oversized);
    return summary;
}

}  // namespace tessik::font_embedding
