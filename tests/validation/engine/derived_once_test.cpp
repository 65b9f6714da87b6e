// What a validation derives from one object is derived once, however many uses share the object:
// counted by the ledger, with repeated work reused and done again in full, and the reports alike.
#include <tessik/engine/json.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/work_ledger.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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
    for (const ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b,
                                            ValidationProfile::PdfUa1}) {
        SCOPED_TRACE(std::string(report::as_str(profile)));
        const Validated reused = validated(file, profile, true);
        const Validated again = validated(file, profile, false);
        EXPECT_EQ(reused.report, again.report);
        EXPECT_EQ(reused.counts.encoding_differences_built, 1U);
        EXPECT_GE(again.counts.encoding_differences_built, fonts);
        EXPECT_EQ(reused.counts.text_strings_decoded, 1U);
        EXPECT_EQ(again.counts.text_strings_decoded, 6U);
    }
}

}  // namespace
}  // namespace tessik::validation
