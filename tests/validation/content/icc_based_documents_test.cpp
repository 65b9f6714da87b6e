/*
 * Runs the complete validator on one-page PDF files built in memory and checks whether a given
 * colour rule fails. `profile` makes a minimal ICC header, `colour_document` places such headers
 * in a file as output intent and optionally as an ICCBased colour space, and `fails_rule`
 * validates the bytes under a chosen profile and looks for one rule id. Other failures in the
 * report are ignored, so the files need not be valid in every respect.
 */
#include <tessik/engine/validation.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace tessik::icc_based {
namespace {

using report::ValidationProfile;

// The first bytes of an ICC profile with this class, colour space and major version.
std::string profile(std::string_view device_class, std::string_view color_space, unsigned char major)
{
    // The header is 128 zero bytes with three fields filled in. Class and colour space must be
    // exactly four characters, hence the trailing blank in "RGB "; another length would change the
    // size and shift what follows.
    std::string bytes(128, '\0');
    bytes[8] = static_cast<char>(major);
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, color_space);
    return bytes;
}

// One page painting with `content`, its colour spaces in `color_spaces`, and an output intent
// whose destination profile is `intent_profile`. Object 7 is free for an ICC profile stream.
std::string colour_document(std::string_view content, std::string_view color_spaces,
                            std::string_view intent_profile, std::string_view extra_profile = "")
{
    test::PdfBuilder builder;
    // /N of the intent stream follows the colour space at bytes 16 to 19 of the profile: "CMYK"
    // gives 4, anything else 3.
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
                      "/OutputConditionIdentifier (x) /DestOutputProfile 5 0 R >>] >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources << /ColorSpace << " +
                    std::string(color_spaces) + " >> >> >>")
        .stream(4, 0, "", content)
        .stream(5, 0, "/N " + std::string(intent_profile.substr(16, 4) == "CMYK" ? "4" : "3"), intent_profile);
    // Without an extra profile object 7 is not written, so `color_spaces` must not refer to it
    // then.
    if (!extra_profile.empty()) {
        builder.stream(7, 0, "/N 3", extra_profile);
    }
    return builder.xref_table("<< /Size 8 /Root 1 0 R >>").build();
}

bool fails_rule(const std::string& pdf, ValidationProfile profile, std::string_view rule_id)
{
    const auto report = validation::validate_pdf_bytes(
        std::make_shared<const std::string>(pdf),
        validation::ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile});
    EXPECT_TRUE(report.has_value()) << report.error().message();
    return std::ranges::any_of(report->failures,
                               [&](const report::ValidationFailure& failure) { return failure.rule_id == rule_id; });
}

// The same `rg` operator is judged against two output intents, so the intent's colour space alone
// decides the result.
TEST(IccBasedDocumentsTest, DeviceRgbNeedsAnRgbOutputIntent)
{
    const std::string paint = "1 0 0 rg 0 0 5 5 re f";
    EXPECT_FALSE(fails_rule(colour_document(paint, "", profile("mntr", "RGB ", 2)), ValidationProfile::PdfA1b,
                            "PDFA1B-DEVICE-RGB-001"));
    EXPECT_TRUE(fails_rule(colour_document(paint, "", profile("prtr", "CMYK", 2)), ValidationProfile::PdfA1b,
                           "PDFA1B-DEVICE-RGB-001"));
}

TEST(IccBasedDocumentsTest, IccVersion4FailsOnlyPdfA1)
{
    // The output intent stays at version 2 and only the /ICCBased space of object 7 has version 4,
    // which ties the failure to the colour space.
    const std::string document = colour_document("/CS0 cs 1 0 0 sc 0 0 5 5 re f", "/CS0 [/ICCBased 7 0 R]",
                                                 profile("mntr", "RGB ", 2), profile("mntr", "RGB ", 4));
    EXPECT_TRUE(fails_rule(document, ValidationProfile::PdfA1b, "PDFA1B-ICCBASED-001"));
    EXPECT_FALSE(fails_rule(document, ValidationProfile::PdfA2b, "PDFA1B-ICCBASED-001"));
}

}  // namespace
}  // namespace tessik::icc_based
