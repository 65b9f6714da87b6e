// Real files of common producers (the committed documents of tests/fixtures/real, made by
// Ghostscript, LibreOffice and pdfTeX) run through the content walk without findings that
// ordinary output should not give.
#include <tessik/content/content_summary.hpp>
#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include "real_documents.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tessik::content_support {
namespace {

// Each fixture is loaded, its catalog resolved and its pages collected, and a single content walk
// then covers all those pages. Every stage needs the result of the one before, so a failed stage
// ends the test. Cache, ledger and font reader are made anew for each file, so no count carries
// over to the next.
TEST(ContentRealFilesTest, ProducerOutputWalksCleanly)
{
    const auto names = test::real_documents();
    // With an empty list the loop would pass without checking anything.
    ASSERT_GE(names.size(), 10U);
    const auto limits = limits::SafetyLimits::defaults();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto document = pdf::load_document(std::make_shared<const std::string>(test::read_fixture("real/" + name)),
                                           pdf::LoadOptions{});
        ASSERT_TRUE(document.has_value());
        const auto catalog = catalog::resolve_catalog(*document, limits);
        // Both layers are tested because the next statement dereferences twice.
        ASSERT_TRUE(catalog && *catalog);
        const auto pages = page_tree::collect_pages_outside_validation(*document, (*catalog)->dictionary, limits);
        ASSERT_TRUE(pages.has_value() && !pages->empty());
        DecodeCache cache;
        work_ledger::WorkLedger work(limits);
        font_embedding::ShownTextReader fonts(*document, work);
        // The empty argument gives no marked content a language from the structure tree.
        const auto summary = execute_content(*document, *pages, cache, {}, work, fonts);
        ASSERT_TRUE(summary.has_value()) << summary.error().message();
        // These two lower bounds keep a walk that read nothing from passing the emptiness checks
        // below.
        EXPECT_FALSE(summary->fonts.empty());
        EXPECT_GT(summary->decoded_content_bytes, 0U);
        EXPECT_TRUE(summary->undefined_operators.empty());
        EXPECT_TRUE(summary->invalid_rendering_intents.empty());
        EXPECT_TRUE(summary->inherited_resources.empty());
        EXPECT_TRUE(summary->excessive_graphics_state_nesting.empty());
        EXPECT_TRUE(summary->icc_cmyk_overprint.empty());
    }
}

}  // namespace
}  // namespace tessik::content_support
