#pragma once

// Documents for the content executor and walk tests: object 1 is the catalog, the test writes
// the page tree (object 2) and everything else, streams with their data.

#include <tessik/content/content_summary.hpp>
#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessik::content_support::test_support {

// An object body, or a stream: its dictionary entries (without /Length) and its data.
struct TestObject {
    std::uint32_t number;
    std::string body;
    std::optional<std::string> data;
};

// A document with a one-page tree: object 2 lists page 3.
inline TestObject single_page_tree() { return {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", std::nullopt}; }

// The walk's result with the document its values point into.
struct Walked {
    std::shared_ptr<const std::string> bytes;
    std::optional<pdf::Document> document;
    std::vector<page_tree::PageEntry> pages;
    content_support::TaggedTextLanguage tagged_text_language;
    DecodeCache cache;
    PdfResult<ContentExecutionSummary> summary = ContentExecutionSummary{};
    work_ledger::WorkCounts counts;  // what the walk did

    const ContentExecutionSummary& ok() const
    {
        EXPECT_TRUE(summary.has_value()) << summary.error().message();
        return *summary;
    }
};

// The document of these objects with its pages, not walked yet.
inline std::unique_ptr<Walked> load(const std::vector<TestObject>& objects,
                                    const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    test::PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    std::uint32_t size = 2;
    for (const TestObject& object : objects) {
        if (object.data) {
            builder.stream(object.number, 0, object.body, *object.data);
        } else {
            builder.object(object.number, 0, object.body);
        }
        size = std::max(size, object.number + 1);
    }
    builder.xref_table("<< /Size " + std::to_string(size) + " /Root 1 0 R >>");
    auto walked = std::make_unique<Walked>();
    walked->bytes = std::make_shared<const std::string>(builder.build());
    auto document = pdf::load_document(walked->bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.has_value());
    walked->document.emplace(std::move(*document));
    const auto catalog = catalog::resolve_catalog(*walked->document, limits);
    EXPECT_TRUE(catalog && *catalog);
    auto pages = page_tree::collect_pages_outside_validation(*walked->document, (*catalog)->dictionary, limits);
    EXPECT_TRUE(pages.has_value());
    walked->pages = std::move(*pages);
    return walked;
}

inline std::unique_ptr<Walked> walk(const std::vector<TestObject>& objects,
                                    const limits::SafetyLimits& limits = limits::SafetyLimits::defaults(),
                                    const content_support::TaggedTextLanguage& tagged = {})
{
    auto walked = load(objects, limits);
    walked->tagged_text_language = tagged;
    work_ledger::WorkLedger work(limits);
    font_embedding::ShownTextReader fonts(*walked->document, work);
    walked->summary =
        execute_content(*walked->document, walked->pages, walked->cache, walked->tagged_text_language, work, fonts);
    walked->counts = work.counts();
    return walked;
}

// One page (object 3) with these resources and this content (object 4), plus other objects.
inline std::unique_ptr<Walked> walk_page(const std::string& resources, const std::string& content,
                                         std::vector<TestObject> others = {},
                                         const limits::SafetyLimits& limits = limits::SafetyLimits::defaults(),
                                         const content_support::TaggedTextLanguage& tagged = {})
{
    others.push_back(single_page_tree());
    others.push_back({3, "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 4 0 R >>", std::nullopt});
    others.push_back({4, "", content});
    return walk(others, limits, tagged);
}

inline limits::SafetyLimits limits_with(std::size_t depth, std::size_t form_invocations = 10000)
{
    auto limits = limits::SafetyLimits::defaults();
    limits.max_reference_depth = depth;
    limits.max_form_invocations = form_invocations;
    return limits;
}

inline std::string repeated(std::string_view text, std::size_t count)
{
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// The descriptions of a finding list, in order.
inline std::vector<std::string> descriptions(const FindingList& list)
{
    std::vector<std::string> texts;
    for (const auto& finding : list.expanded()) {
        texts.push_back(finding.description);
    }
    return texts;
}

}  // namespace tessik::content_support::test_support
