// The object-limit rules on whole documents whose page content writes the offending number.
#include <tessik/engine/validation.hpp>

#include "pdf_builder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// One page whose content scales by `number` (no painting, no fonts, no colour).
std::string page_scaled_by(std::string_view number)
{
    return test::PdfBuilder()
        .header("%PDF-1.4")
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>")
        .stream(4, 0, "", fmt::format("q {} 0 0 1 0 0 cm Q", number))
        .xref_table("<< /Size 5 /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>")
        .build();
}

// The messages of the real-range failures of one validation.
std::vector<std::string> real_range_failures(const std::string& pdf, ValidationProfile profile, std::string_view rule_id)
{
    const auto report = validate_pdf_bytes(
        std::string_view(pdf), ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile});
    EXPECT_TRUE(report.has_value());
    std::vector<std::string> messages;
    for (const report::ValidationFailure& failure : report ? report->failures : std::vector<report::ValidationFailure>{}) {
        if (failure.rule_id == rule_id) {
            messages.push_back(failure.message);
        }
    }
    return messages;
}

// ISO 19005-2 6.1.13 bounds reals by 3.403e38, content streams included. The written token is
// read in double precision: a value past the single-precision maximum (3.4028235e38) yet within
// the bound passes PDF/A-2 and PDF/A-3. PDF/A-1 keeps its bound of 32767 for both.
TEST(ContentLimitsValidationTest, RealsPastThePdfa2BoundInContentFail)
{
    const std::string zeros(35, '0');
    const std::string within = page_scaled_by("34029" + zeros.substr(1) + ".0");
    const std::string beyond = page_scaled_by("3404" + zeros + ".0");
    const std::vector<std::string> beyond_pdfa_2 = {"page 1 contains real value 3404" + zeros +
                                                    " outside the PDF/A-2/3 range"};
    EXPECT_EQ(real_range_failures(within, ValidationProfile::PdfA2b, "PDFA2B-REAL-RANGE-001"),
              std::vector<std::string>{});
    EXPECT_EQ(real_range_failures(within, ValidationProfile::PdfA3u, "PDFA3U-REAL-RANGE-001"),
              std::vector<std::string>{});
    EXPECT_EQ(real_range_failures(beyond, ValidationProfile::PdfA2b, "PDFA2B-REAL-RANGE-001"), beyond_pdfa_2);
    EXPECT_EQ(real_range_failures(beyond, ValidationProfile::PdfA3u, "PDFA3U-REAL-RANGE-001"), beyond_pdfa_2);
    for (const std::string& pdf : {within, beyond}) {
        EXPECT_EQ(real_range_failures(pdf, ValidationProfile::PdfA1b, "PDFA1B-REAL-RANGE-001"),
                  std::vector<std::string>{"page 1/cm contains real value inf outside the PDF/A-1 range"});
    }
}

}  // namespace
}  // namespace tessik::validation
