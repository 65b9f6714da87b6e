// What a validation derives from one object is derived once, however many uses share the object:
// counted by the ledger, with repeated work reused and done again in full, and the reports alike.
#include <tessik/engine/json.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/work_ledger.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

struct Validated {
    std::string report;  // text and JSON, or the error
    work_ledger::WorkCounts counts;
};

Validated validated(const std::string& file, ValidationProfile profile, bool reuse_repeated_work)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto report = validate_bytes_with_mode(std::make_shared<const std::string>(file), profile, work,
                                                 ValidationMode::Exhaustive, reuse_repeated_work);
    if (!report) {
        return {"error: " + report.error().message(), work.counts()};
    }
    const auto json = json::write_json(json::json_report(*report));
    return {report::text_report(*report) + "\n" + (json ? *json : "json: " + json.error()), work.counts()};
}

constexpr std::array compared_profiles{ValidationProfile::PdfA1b, ValidationProfile::PdfA2b, ValidationProfile::PdfUa1};

// The file validated with repeated work reused and done again in full, which report alike.
std::pair<Validated, Validated> validated_both_ways(const std::string& file, ValidationProfile profile)
{
    Validated reused = validated(file, profile, true);
    Validated again = validated(file, profile, false);
    EXPECT_EQ(reused.report, again.report);
    return {std::move(reused), std::move(again)};
}

// One page showing a letter in each of `fonts` simple fonts (objects from 10), whose encoding
// dictionaries all name /Differences array 5 of `entries` names; the Info dictionary names the
// string object 6 under six keys.
std::string shared_derivations_document(std::size_t fonts, std::size_t entries)
{
    std::string font_resources;
    std::string shown;
    std::vector<std::pair<std::uint32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
    };
    for (std::size_t font = 0; font < fonts; ++font) {
        font_resources += fmt::format(" /F{} {} 0 R", font, 10 + font);
        shown += fmt::format(" /F{} 12 Tf (A) Tj", font);
        objects.emplace_back(10 + font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 "
                                        "/LastChar 65 /Widths [600] /Encoding << /Differences 5 0 R >> >>");
    }
    objects.emplace_back(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources "
                                        "<< /Font <<{} >> >> /Contents 4 0 R >>",
                                        font_resources));
    const std::string content = fmt::format("BT{} ET", shown);
    objects.emplace_back(4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    std::string differences = "[0";
    for (std::size_t entry = 0; entry < entries; ++entry) {
        differences += entry % 256 == 65 ? " /A" : " /g" + std::to_string(entry);
        if (entry % 256 == 255) {
            differences += " 0";
        }
    }
    objects.emplace_back(5, differences + "]");
    objects.emplace_back(6, "(" + std::string(100000, 't') + ")");
    return test::file_of_objects(objects, "<< /Size 100 /Root 1 0 R /Info << /Title 6 0 R /Author 6 0 R "
                                          "/Subject 6 0 R /Keywords 6 0 R /Creator 6 0 R /Producer 6 0 R >> >>");
}

TEST(DerivedOnceTest, SharedDifferencesAndTextStringsAreDerivedOncePerValidation)
{
    constexpr std::size_t fonts = 40;
    const std::string file = shared_derivations_document(fonts, 5000);
    for (const ValidationProfile profile : compared_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const auto [reused, again] = validated_both_ways(file, profile);
        EXPECT_EQ(reused.counts.encoding_differences_built, 1U);
        EXPECT_GE(again.counts.encoding_differences_built, fonts);
        EXPECT_EQ(reused.counts.text_strings_decoded, 1U);
        EXPECT_EQ(again.counts.text_strings_decoded, 6U);
    }
}

// One document that every memo of a validation has work to spare in: a page listed three times
// (the second listing is recorded, the third served) whose /Annots array holds a note without
// appearance and a link written in place, with a forbidden action in its /AA; a form painted
// twice; two fonts naming one /Differences array; one text string named by two Info keys.
std::string every_memo_document()
{
    const std::string content = "/Fm0 Do /Fm0 Do BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj ET";
    const std::string form = "0 0 1 1 re f";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 "
                             "/Widths [600] /Encoding << /Differences 5 0 R >> >>";
    return test::file_of_objects(
        {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [3 0 R 3 0 R 3 0 R] /Count 3 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 10 0 R "
                "/F2 11 0 R >> /XObject << /Fm0 7 0 R >> >> /Contents 4 0 R /Annots [<< /Type /Annot /Subtype /Text "
                "/Rect [0 0 10 10] /F 4 >> << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A << /S /URI "
                "/URI (http://x) >> >>] /AA << /O << /S /Launch /F (a) >> >> >>"},
            {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)},
            {5, "[65 /A]"},
            {6, "(a title)"},
            {7, fmt::format("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length {} >>\nstream\n{}\nendstream",
                            form.size(), form)},
            {10, font},
            {11, font},
        },
        "<< /Size 12 /Root 1 0 R /Info << /Title 6 0 R /Author 6 0 R >> >>");
}

// Turning reuse off turns off every memo at once, whatever check keeps it: what each counts as
// reused is nothing, what each derives is derived at every use, and the report stays the same.
TEST(DerivedOnceTest, OneSwitchTurnsOffEveryMemo)
{
    const std::string file = every_memo_document();
    for (const ValidationProfile profile : compared_profiles) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const auto [reused, again] = validated_both_ways(file, profile);
        struct Memo {
            std::string_view name;
            std::uint64_t reused;
            std::uint64_t again;
        };
        const std::vector<Memo> memos{
            {"content replay", reused.counts.replayed_content_executions, again.counts.replayed_content_executions},
            {"listing findings", reused.counts.listing_findings_replayed, again.counts.listing_findings_replayed},
        };
        for (const Memo& memo : memos) {
            SCOPED_TRACE(std::string(memo.name));
            EXPECT_GT(memo.reused, 0U);
            EXPECT_EQ(memo.again, 0U);
        }
        EXPECT_EQ(reused.counts.encoding_differences_built, 1U);
        EXPECT_GT(again.counts.encoding_differences_built, 1U);
        EXPECT_EQ(reused.counts.text_strings_decoded, 1U);
        EXPECT_EQ(again.counts.text_strings_decoded, 2U);
        EXPECT_LT(reused.counts.annotation_positions_visited, again.counts.annotation_positions_visited);
        if (profile == ValidationProfile::PdfA2b) {
            // The resources of the page listed again are walked again.
            EXPECT_LT(reused.counts.unicode_name_objects_walked, again.counts.unicode_name_objects_walked);
        }
    }
}

}  // namespace
}  // namespace tessik::validation
