// Font and colourant names that must be valid UTF-8, wherever the page resources reach them.

#include <tessik/engine/validation.hpp>
#include <tessik/fonts/unicode_names.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/page_tree.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "font_documents.hpp"
#include "pdf_builder.hpp"

namespace tessik::unicode_names {
namespace {

using font_test::default_limits;
using font_test::load;
using model::InspectionNeed;
using Objects = std::vector<std::pair<std::uint32_t, std::string>>;

constexpr std::string_view bad_font = "a font /BaseFont name is not valid UTF-8";
constexpr std::string_view bad_separation = "a Separation colourant name is not valid UTF-8";
constexpr std::string_view bad_device_n = "a DeviceN colourant name is not valid UTF-8";

// Page object 3 with the given /Resources, plus further objects.
pdf::Document page_with_resources(std::string_view resources, Objects more = {})
{
    more.emplace_back(3, fmt::format("<< /Type /Page /Resources {} >>", resources));
    return load(more);
}

// The inspection charging a ledger of its own under `limits`.
PdfResult<UnicodeNameSummary> inspect_within(const pdf::Document& document, std::span<const PageEntry> pages,
                                             const limits::SafetyLimits& limits, InspectionNeed need)
{
    work_ledger::WorkLedger work(limits);
    return inspect(document, pages, work, need);
}

// Without `reuse_repeated_work`, the resources of every listed page are walked again.
std::vector<RuleFailure> findings(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                  work_ledger::WorkLedger& work, bool reuse_repeated_work = true)
{
    const work_ledger::DocumentMemo memo(work, reuse_repeated_work);
    auto summary = inspect(document, pages, work, InspectionNeed::Required);
    EXPECT_TRUE(summary.has_value());
    return summary ? std::move(summary->failures) : std::vector<RuleFailure>{};
}

std::vector<RuleFailure> findings(const pdf::Document& document, const std::vector<PageEntry>& pages,
                                  const limits::SafetyLimits& limits = default_limits)
{
    work_ledger::WorkLedger work(limits);
    return findings(document, pages, work);
}

std::vector<RuleFailure> page_3_findings(const pdf::Document& document)
{
    return findings(document, {PageEntry(PdfObjectId{3, 0})});
}

RuleFailure finding(std::uint32_t object_number, std::string_view description)
{
    return RuleFailure{PdfObjectId{object_number, 0}, std::string(description)};
}

TEST(UnicodeNamesTest, ValidUtf8IsStrict)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Helvetica", true},
        {"Caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},           // U+1F600
        {"\xC3\x28", false},                  // a lead byte without its continuation
        {"\xC0\xAF", false},                  // overlong "/"
        {"\xED\xA0\x80", false},              // a surrogate
        {"\xF4\x90\x80\x80", false},          // past U+10FFFF
        {"\xE2\x82", false},                  // cut short
        {"", true},
    };
    for (const auto& [name, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(name), valid) << fmt::format("{:02X}", fmt::join(name, " "));
    }
}

TEST(UnicodeNamesTest, FontBaseFontNamesAreReadWithTheirEscapesDecoded)
{
    struct Case {
        std::string font;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Bad#C3#28 >>", true},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Caf#C3#A9 >>", false},  // escapes of valid UTF-8
        {"<< /Type /Font /Subtype /Type1 /BaseFont <426164C328> >>", false},  // a string is no name
        {"<< /Subtype /Type1 /BaseFont /Bad#C3#28 >>", false},                 // not a font dictionary
        {"<< /Type /Font /BaseFont 11 0 R >>", true},                          // a name read through a reference
        {"<< /Type 12 0 R /BaseFont /Bad#C3#28 >>", true},                     // /Type read through one too
    };
    for (const Case& test_case : cases) {
        const auto document = page_with_resources(
            "<< /Font << /F1 10 0 R >> >>", {{10, test_case.font}, {11, "/Bad#C3#28"}, {12, "/Font"}});
        const std::vector<RuleFailure> expected =
            test_case.fails ? std::vector{finding(10, bad_font)} : std::vector<RuleFailure>{};
        EXPECT_EQ(page_3_findings(document), expected) << test_case.font;
    }
}

TEST(UnicodeNamesTest, DirectNamesBelongToTheirNearestIndirectOwner)
{
    const std::string direct_font = "<< /Font << /F1 << /Type /Font /BaseFont /Bad#C3#28 >> >> >>";
    // In the resources of an indirect page: the page owns it.
    EXPECT_EQ(page_3_findings(page_with_resources(direct_font)), std::vector{finding(3, bad_font)});

    // In a page written directly in its parent's /Kids: nobody does.
    const auto direct_page = load({{1, fmt::format("<< /Type /Page /Resources {} >>", direct_font)}});
    const auto page = font_test::dictionary(direct_page, 1);
    const std::vector<RuleFailure> expected = {RuleFailure{std::nullopt, std::string(bad_font)}};
    EXPECT_EQ(findings(direct_page, {PageEntry(page)}), expected);

    // Inherited from the parent node when the page has no /Resources of its own; the page still owns it.
    const auto inherited = load({{2, fmt::format("<< /Type /Pages /Resources {} >>", direct_font)},
                                 {3, "<< /Type /Page /Parent 2 0 R >>"}});
    EXPECT_EQ(page_3_findings(inherited), std::vector{finding(3, bad_font)});
}

TEST(UnicodeNamesTest, AnIndirectFontSharedByTenPagesGivesOneFinding)
{
    Objects objects = {{10, "<< /Type /Font /BaseFont /Bad#C3#28 >>"}};
    std::vector<PageEntry> pages;
    for (std::uint32_t page = 20; page < 30; ++page) {
        objects.emplace_back(page, "<< /Type /Page /Resources << /Font << /F1 10 0 R >> >> >>");
        pages.emplace_back(PdfObjectId{page, 0});
    }
    EXPECT_EQ(findings(load(objects), pages), std::vector{finding(10, bad_font)});
}

TEST(UnicodeNamesTest, SeparationAndDeviceNColourants)
{
    struct Case {
        std::string colour_space;
        std::vector<RuleFailure> expected;
    };
    // Object 10 holds the colour space array when it is written as a reference (/CS1 10 0 R).
    const std::vector<Case> cases = {
        {"[/Separation /Bad#C3#28 /DeviceCMYK 12 0 R]", {finding(3, bad_separation)}},
        {"[/Separation /Cyan /DeviceCMYK 12 0 R]", {}},
        {"[/Separation]", {}},
        {"10 0 R", {finding(10, bad_separation)}},  // /Separation 11 0 R, a reference to a bad name
        {"[/DeviceN [/Cyan /Bad#C3#28] /DeviceCMYK 12 0 R]", {finding(3, bad_device_n)}},
        {"[/DeviceN 13 0 R /DeviceCMYK 12 0 R]", {finding(3, bad_device_n)}},  // names array by reference
        {"[/DeviceN]", {}},
        // Two bad names with one owner collapse into one finding.
        {"[/DeviceN [/Bad#C3#28 /Bad#FF] /DeviceCMYK 12 0 R]", {finding(3, bad_device_n)}},
        // A first item written as a reference is not read as a colour-space family...
        {"[14 0 R /Bad#C3#28]", {}},
        // ...but the items are still walked, so a font inside is found.
        {"[14 0 R << /Type /Font /BaseFont /Bad#C3#28 >>]", {finding(3, bad_font)}},
    };
    for (const Case& test_case : cases) {
        const auto document = page_with_resources(
            fmt::format("<< /ColorSpace << /CS1 {} >> >>", test_case.colour_space),
            {{10, "[/Separation 11 0 R /DeviceCMYK 12 0 R]"},
             {11, "/Bad#C3#28"},
             {12, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>"},
             {13, "[/Cyan /Bad#C3#28]"},
             {14, "/Separation"}});
        EXPECT_EQ(page_3_findings(document), test_case.expected) << test_case.colour_space;
    }
}

// DeviceN spaces that share one array of colourant names read it once: 2,000 spaces naming one
// array of 50,000 names, each space under its own owner, which each gets the finding.
TEST(UnicodeNamesTest, ASharedArrayOfDeviceNColourantsIsReadOnce)
{
    constexpr std::uint32_t spaces = 2000;
    constexpr std::size_t names = 50'000;
    std::string shared = "[";
    for (std::size_t name = 0; name < names; ++name) {
        shared += name + 1 == names ? " /Bad#C3#28" : " /Cyan";
    }
    Objects objects = {{9, shared + " ]"}};
    std::string colour_spaces = "<<";
    for (std::uint32_t space = 0; space < spaces; ++space) {
        objects.emplace_back(100 + space, "[/DeviceN 9 0 R /DeviceCMYK null]");
        colour_spaces += fmt::format(" /CS{} {} 0 R", space, 100 + space);
    }
    const auto document = page_with_resources(fmt::format("<< /ColorSpace {} >> >>", colour_spaces), objects);
    work_ledger::WorkLedger work(default_limits);
    const std::vector<RuleFailure> found = findings(document, {PageEntry(PdfObjectId{3, 0})}, work);
    EXPECT_EQ(found.size(), spaces);
}

TEST(UnicodeNamesTest, FindingsAreSortedByOwnerThenDescription)
{
    const auto document = page_with_resources(
        "<< /Font << /F1 10 0 R /F2 << /Type /Font /BaseFont /Bad#C3#28 >> >>"
        " /ColorSpace << /CS1 [/Separation /Bad#C3#28 /DeviceGray 12 0 R] /CS2 [/DeviceN [/Bad#FF] /DeviceGray 12 0 R] >> >>",
        {{10, "<< /Type /Font /BaseFont /Bad#C3#28 >>"}, {12, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}});
    const std::vector<RuleFailure> expected = {finding(3, bad_device_n), finding(3, bad_separation),
                                               finding(3, bad_font), finding(10, bad_font)};
    EXPECT_EQ(page_3_findings(document), expected);
}

TEST(UnicodeNamesTest, NotApplicableReadsNothing)
{
    const auto document = page_with_resources("<< /Font << /F1 << /Type /Font /BaseFont /Bad#C3#28 >> >> >>");
    const std::vector<PageEntry> pages = {PageEntry(PdfObjectId{3, 0})};
    const auto summary = inspect_within(document, pages, default_limits, InspectionNeed::NotApplicable);
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->failures.empty());
    // Unknown runs the walk as Required does.
    const auto unknown = inspect_within(document, pages, default_limits, InspectionNeed::Unknown);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->failures.size(), 1u);
}

// Resources holding `levels` nested arrays around a bad font: the font dictionary sits `levels`
// + 1 levels below the resources, its /BaseFont name one level further.
pdf::Document nested(std::size_t levels)
{
    const std::string open(levels, '[');
    const std::string close(levels, ']');
    return page_with_resources(
        fmt::format("<< /Deep {}<< /Type /Font /BaseFont /Bad#C3#28 >>{} >>", open, close));
}

TEST(UnicodeNamesTest, NestingExactlyAtTheDepthLimitIsWalkedAndOneMoreFails)
{
    limits::SafetyLimits limits = default_limits;
    limits.max_reference_depth = 6;
    const std::vector<PageEntry> pages = {PageEntry(PdfObjectId{3, 0})};
    // Resources 0, /Deep array 1, ..., font dictionary 5, its /BaseFont 6.
    const auto at_limit = inspect_within(nested(4), pages, limits, InspectionNeed::Required);
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->failures, std::vector{finding(3, bad_font)});

    const auto past_limit = inspect_within(nested(5), pages, limits, InspectionNeed::Required);
    ASSERT_FALSE(past_limit.has_value());
    EXPECT_EQ(past_limit.error(), PdfError(error::ReferenceDepth{6}));
}

TEST(UnicodeNamesTest, LongReferenceChainUnderUnlimitedLimitsIsWalkedWithoutNativeRecursion)
{
    // Object k holds [k+1 0 R]; the last one holds a bad font: 2 x 50000 levels deep.
    constexpr std::uint32_t first = 10;
    constexpr std::uint32_t count = 50000;
    Objects objects;
    for (std::uint32_t number = first; number < first + count; ++number) {
        objects.emplace_back(number, fmt::format("[{} 0 R]", number + 1));
    }
    objects.emplace_back(first + count, "<< /Type /Font /BaseFont /Bad#C3#28 >>");
    auto document = page_with_resources(fmt::format("<< /Chain {} 0 R >>", first), objects);
    const auto summary = inspect_within(document, std::vector{PageEntry(PdfObjectId{3, 0})},
                                 limits::SafetyLimits::unlimited(), InspectionNeed::Required);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->failures, std::vector{finding(first + count, bad_font)});
}

// A /Parent chain that loops ends the climb for resources there: the page has the resources of
// the nodes before the loop.
TEST(UnicodeNamesTest, ParentChainThatLoopsEndsTheClimbForResources)
{
    const auto document = load({{2, "<< /Type /Pages /Parent 4 0 R >>"},
                                {4, "<< /Type /Pages /Parent 2 0 R /Resources << /Font << /F 10 0 R >> >> >>"},
                                {3, "<< /Type /Page /Parent 2 0 R >>"},
                                {10, "<< /Type /Font /BaseFont /Bad#C3#28 >>"},
                                {5, "<< /Type /Page /Parent 6 0 R >>"},
                                {6, "<< /Type /Pages /Parent 6 0 R >>"}});
    const auto summary = inspect_within(document, std::vector{PageEntry(PdfObjectId{3, 0}), PageEntry(PdfObjectId{5, 0})},
                                        default_limits, InspectionNeed::Required);
    ASSERT_TRUE(summary.has_value()) << summary.error().message();
    EXPECT_EQ(summary->failures, std::vector{finding(10, bad_font)});
}

// Resources written in place with `fonts` fonts in place, every other one with a bad name, and a
// reference to the bad font object 10.
std::string resources_with_fonts(std::size_t fonts)
{
    std::string written = "<< /Font << /R 10 0 R";
    for (std::size_t font = 0; font < fonts; ++font) {
        written += fmt::format(" /F{} << /Type /Font /BaseFont /{} >>", font, font % 2 == 0 ? "Bad#C3#28" : "Good");
    }
    return written + " >> /ColorSpace << /CS [/Separation /Bad#FF /DeviceGray 10 0 R] >> >>";
}

// A page listed many times, and many pages sharing one resources dictionary: the resources are
// walked once, and the findings are those of walking them at every listing.
TEST(UnicodeNamesTest, ResourcesListedAgainAreWalkedOnce)
{
    constexpr std::string_view bad_font_object = "<< /Type /Font /BaseFont /Bad#C3#28 >>";
    for (const std::size_t fonts : {1U, 10U, 1000U}) {
        for (const std::size_t listings : {1U, 10U, 1000U}) {
            SCOPED_TRACE(fmt::format("{} fonts, {} listings", fonts, listings));
            // Page 3 listed again and again, its resources written in place; then as many pages
            // from 100 on, sharing the resources object 9.
            Objects objects = {{3, fmt::format("<< /Type /Page /Resources {} >>", resources_with_fonts(fonts))},
                               {9, resources_with_fonts(fonts)},
                               {10, std::string(bad_font_object)}};
            std::vector<PageEntry> one_page_listed(listings, PageEntry(PdfObjectId{3, 0}));
            std::vector<PageEntry> pages_sharing;
            for (std::uint32_t page = 0; page < listings; ++page) {
                objects.emplace_back(100 + page, "<< /Type /Page /Resources 9 0 R >>");
                pages_sharing.emplace_back(PdfObjectId{100 + page, 0});
            }
            const pdf::Document document = load(objects);
            for (const auto* pages : {&one_page_listed, &pages_sharing}) {
                work_ledger::WorkLedger work(default_limits);
                const std::vector<RuleFailure> remembered = findings(document, *pages, work);
                const std::uint64_t walked = work.counts().unicode_name_objects_walked;
                // The resources, /Font, /ColorSpace, the colour space and its items, and three
                // objects for each font.
                EXPECT_LE(walked, 3 * fonts + 20);
                const bool pages_own = pages == &pages_sharing;
                EXPECT_EQ(remembered.size(), (pages_own ? listings : 1) * 2 + 1);
                if (fonts * listings <= 10'000) {
                    work_ledger::WorkLedger in_full(default_limits);
                    EXPECT_EQ(findings(document, *pages, in_full, false), remembered);
                }
            }
        }
    }
    // In place, each listing walks the resources again.
    const pdf::Document document = load({{3, fmt::format("<< /Type /Page /Resources {} >>", resources_with_fonts(10))},
                                         {10, std::string(bad_font_object)}});
    work_ledger::WorkLedger work(default_limits);
    findings(document, std::vector(10, PageEntry(PdfObjectId{3, 0})), work, false);
    EXPECT_GE(work.counts().unicode_name_objects_walked, 10 * 3 * 10U);
}

// A one-page document whose page resources name a font with an invalid /BaseFont.
std::string document_with_bad_font_name()
{
    return test::PdfBuilder()
        .header("%PDF-1.7")
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> >>")
        .object(4, 0, "<< /Type /Font /Subtype /Type1 /BaseFont /Bad#C3#28 >>")
        .xref_table("<< /Size 5 /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>")
        .build();
}

bool reports_rule(const std::string& pdf, report::ValidationProfile profile, std::string_view rule_id)
{
    const auto report = validation::validate_pdf_bytes(
        std::string_view(pdf), validation::ValidationOptions{.limits = default_limits, .profile = profile});
    EXPECT_TRUE(report.has_value());
    return report &&
           std::ranges::any_of(report->failures, [&](const auto& failure) { return failure.rule_id == rule_id; });
}

TEST(UnicodeNamesTest, RuleFiresUnderPdfA2AndPdfA3Only)
{
    using report::ValidationProfile;
    const std::string pdf = document_with_bad_font_name();
    EXPECT_TRUE(reports_rule(pdf, ValidationProfile::PdfA2b, "PDFA2B-UNICODE-NAME-001"));
    EXPECT_TRUE(reports_rule(pdf, ValidationProfile::PdfA3u, "PDFA3U-UNICODE-NAME-001"));
    EXPECT_FALSE(reports_rule(pdf, ValidationProfile::PdfA1b, "PDFA1B-UNICODE-NAME-001"));
    EXPECT_FALSE(reports_rule(pdf, ValidationProfile::PdfUa1, "PDFA1B-UNICODE-NAME-001"));
}

}  // namespace
}  // namespace tessik::unicode_names
