/*
 * Runs the content of the given pages in order through one ContentExecutor and returns the single
 * summary gathered from them; the first page that fails ends the run with its error.
 */
#include <tessik/content/content_summary.hpp>

#include <tessik/content/content_executor.hpp>
#include <tessik/intake/page_tree.hpp>

namespace tessik::content_support {

PdfResult<ContentExecutionSummary> execute_content(const pdf::Document& document,
                                                   std::span<const page_tree::PageEntry> pages, DecodeCache& cache,
                                                   const TaggedTextLanguage& tagged_text_language,
                                                   work_ledger::WorkLedger& work, FontReading& fonts)
{
    // Told before a page runs, since execute_stream asks the cache whether a stream is listed
    // repeatedly.
    cache.expect_page_listings(document, pages, work);
    ContentExecutor executor(document, work, cache, tagged_text_language, fonts);
    for (std::size_t position = 0; position < pages.size(); ++position) {
        const auto page = pages[position].resolve(document);
        if (!page) {
            return std::unexpected(PdfError(error::UnexpectedObject{"page is not a dictionary"}));
        }
        // Page numbers start at 1: position 0 is page 1.
        if (auto done = executor.execute_page(static_cast<std::uint32_t>(position + 1), pages[position].object_id(), *page);
            !done) {
            return std::unexpected(done.error());
        }
    }
    return executor.take_summary();
}

}  // namespace tessik::content_support
