#include <tessik/content/content_summary.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>

#include "filter_encoders.hpp"
#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessik::content_support {
namespace {

using test::PdfBuilder;

constexpr std::size_t breaks_after = std::size_t{256} << 10;

// Flate data that decodes to `breaks_after` bytes and then fails.
const std::string& breaking_data()
{
    static const std::string data = test::flate_encode_then_fail(std::string(breaks_after, 'd'));
    return data;
}

// One page whose /Contents is `contents`; objects 4 and 5 are streams of 100 and 50 bytes, 6 a
// stream with a filter the reader does not know, 7 one whose data breaks after 256 KiB.
std::shared_ptr<const std::string> page_with_contents(const std::string& contents)
{
    return std::make_shared<const std::string>(
        PdfBuilder()
            .header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
            .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + contents + " >>")
            .stream(4, 0, "", std::string(100, 'a'))
            .stream(5, 0, "", std::string(50, 'b'))
            .stream(6, 0, "/Filter /NoSuchFilter", std::string(30, 'c'))
            .stream(7, 0, "/Filter /FlateDecode", breaking_data())
            .xref_table("<< /Size 8 /Root 1 0 R >>")
            .build());
}

// The loaded document and its page list.
struct Loaded {
    pdf::Document document;
    std::vector<page_tree::PageEntry> pages;
};

std::optional<Loaded> load(const std::shared_ptr<const std::string>& bytes, const limits::SafetyLimits& limits)
{
    auto document = pdf::load_document(bytes, pdf::LoadOptions{});
    if (!document) {
        return std::nullopt;
    }
    const auto catalog = catalog::resolve_catalog(*document, limits);
    if (!catalog || !*catalog) {
        return std::nullopt;
    }
    auto pages = page_tree::collect_pages_outside_validation(*document, (*catalog)->dictionary, limits);
    if (!pages) {
        return std::nullopt;
    }
    return Loaded{std::move(*document), std::move(*pages)};
}

PdfResult<void> check(const std::string& contents, std::size_t max_stream, std::size_t max_total,
                      std::size_t max_depth = 256)
{
    const auto loaded = load(page_with_contents(contents), limits::SafetyLimits::defaults());
    EXPECT_TRUE(loaded.has_value());
    auto limits = limits::SafetyLimits::defaults();
    limits.max_decoded_stream_size = max_stream;
    limits.max_total_decoded_content_size = max_total;
    limits.max_reference_depth = max_depth;
    work_ledger::WorkLedger work(limits);
    return check_content_limits(loaded->document, loaded->pages, work);
}

TEST(ContentLimitsTest, DecodesEveryPageContentAgainstTheLimits)
{
    struct Case {
        const char* contents;
        std::size_t max_stream;
        std::size_t max_total;
        std::size_t max_depth;
        std::optional<PdfError> error;
    };
    const Case cases[] = {
        {"4 0 R", 100, 100, 256, std::nullopt},  // exactly at both limits
        {"4 0 R", 99, 1000, 256, PdfError(error::ContentDecodeLimit{99})},
        {"[4 0 R 5 0 R]", 100, 149, 256, PdfError(error::TotalContentDecodeLimit{149})},
        {"[4 0 R 5 0 R]", 100, 150, 256, std::nullopt},
        // A stream listed twice is decoded and counted once.
        {"[4 0 R [4 0 R] 4 0 R]", 100, 100, 256, std::nullopt},
        // Undecodable data is taken as stored, within the same cap.
        {"6 0 R", 30, 30, 256, std::nullopt},
        {"6 0 R", 29, 1000, 256, PdfError(error::ContentDecodeLimit{29})},
        // A decode that fails costs what it produced: the room left caps it before it fails,
        // and so does the per-stream cap.
        {"7 0 R", 2 * breaks_after, 4 * breaks_after, 256, std::nullopt},
        {"[5 0 R 7 0 R]", 2 * breaks_after, 50 + breaks_after / 2, 256,
         PdfError(error::TotalContentDecodeLimit{50 + breaks_after / 2})},
        {"7 0 R", 100, 2 * breaks_after, 256, PdfError(error::ContentDecodeLimit{100})},
        // Missing objects and other values are passed over.
        {"[99 0 R 12 (text)]", 10, 10, 256, std::nullopt},
        {"[[[4 0 R]]]", 100, 100, 3, std::nullopt},
        {"[[[4 0 R]]]", 100, 100, 2, PdfError(error::ReferenceDepth{2})},
    };
    for (const auto& c : cases) {
        const auto result = check(c.contents, c.max_stream, c.max_total, c.max_depth);
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.contents;
            EXPECT_EQ(result.error(), *c.error) << c.contents;
        } else {
            EXPECT_TRUE(result.has_value()) << c.contents << ": " << result.error().message();
        }
    }
}

// The ledger counts each identified stream once however often it is reached (a form on 50
// pages), a direct stream every time, and is left as it was when the limit refuses a stream.
TEST(ContentLimitsTest, CachedDecodingCountsEachIdentityOnce)
{
    const auto loaded = load(page_with_contents("4 0 R"), limits::SafetyLimits::defaults());
    ASSERT_TRUE(loaded.has_value());
    const pdf::Object& form = *loaded->document.find({4, 0});  // 100 bytes
    auto limits = limits::SafetyLimits::defaults();
    limits.max_total_decoded_content_size = 250;
    DecodeCache cache;
    work_ledger::WorkLedger work(limits);
    std::shared_ptr<const std::string> first;
    for (int page = 0; page < 50; ++page) {
        const auto bytes = decode_content_stream_cached(loaded->document, form, PdfObjectId{4, 0}, cache, work);
        ASSERT_TRUE(bytes.has_value());
        if (first == nullptr) {
            first = *bytes;
        }
        EXPECT_EQ(*bytes, first);  // the same shared bytes every time
    }
    EXPECT_EQ(work.decoded_bytes(), 100u);
    ASSERT_TRUE(decode_content_stream_cached(loaded->document, form, std::nullopt, cache, work).has_value());
    EXPECT_EQ(work.decoded_bytes(), 200u);
    const auto refused = decode_content_stream_cached(loaded->document, form, std::nullopt, cache, work);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), PdfError(error::TotalContentDecodeLimit{250}));
    EXPECT_EQ(work.decoded_bytes(), 200u);
}

}  // namespace
}  // namespace tessik::content_support
