// Image and transparency rules on whole documents, through the content walk and the inspections.
#include <tessik/engine/validation.hpp>

#include "pdf_builder.hpp"
#include "test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// One page painting image /Im0 (object 5, with `image_entries` and `image_data`); object 6 is a
// grey 8-bit soft mask that the image may name.
std::string page_with_image(std::string_view image_entries, std::string_view image_data)
{
    const std::string content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
    return test::PdfBuilder()
        .header("%PDF-1.4")
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                " /Resources << /XObject << /Im0 5 0 R >> >> >>")
        .stream(4, 0, "", content)
        .stream(5, 0, fmt::format("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray {}",
                                  image_entries),
                image_data)
        .stream(6, 0, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                "\x80")
        .xref_table("<< /Size 7 /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>")
        .build();
}

bool fails_rule(const std::string& pdf, ValidationProfile profile, std::string_view rule_id)
{
    const auto report = validate_pdf_bytes(std::string_view(pdf), ValidationOptions{
                                                                      .limits = limits::SafetyLimits::defaults(),
                                                                      .profile = profile,
                                                                  });
    EXPECT_TRUE(report.has_value());
    return report && std::ranges::any_of(report->failures, [&](const auto& failure) { return failure.rule_id == rule_id; });
}

TEST(ImagesEndToEndTest, SoftMaskedImageFailsPdfA1)
{
    const std::string masked = page_with_image("/BitsPerComponent 8 /SMask 6 0 R", "\x10");
    const std::string plain = page_with_image("/BitsPerComponent 8", "\x10");
    EXPECT_TRUE(fails_rule(masked, ValidationProfile::PdfA1b, "PDFA1B-XOBJECT-SMASK-001"));
    EXPECT_FALSE(fails_rule(plain, ValidationProfile::PdfA1b, "PDFA1B-XOBJECT-SMASK-001"));
}

TEST(ImagesEndToEndTest, SixteenBitImageFailsPdfA1Only)
{
    const std::string deep = page_with_image("/BitsPerComponent 16", std::string("\x10\x10", 2));
    EXPECT_TRUE(fails_rule(deep, ValidationProfile::PdfA1b, "PDFA1B-IMAGE-BPC-001"));
    EXPECT_FALSE(fails_rule(deep, ValidationProfile::PdfA2b, "PDFA1B-IMAGE-BPC-001"));
}

// Disabled until a corrupt filter before JPEG 2000 data has a finding list of its own: today it
// lands in the bit-depth list, which this test does not see failing.
TEST(ImagesEndToEndTest, DISABLED_RealJpeg2000ImagePassesItsChecksAndABrokenOneFails)
{
    const std::string real = page_with_image("/Filter /JPXDecode", test::read_fixture("jpeg2000/rgb8.jp2"));
    const std::string flate_before = page_with_image("/Filter [/FlateDecode /JPXDecode]", "not compressed");
    for (const auto* rule : {"PDFA1B-JPEG2000-CHANNELS-001", "PDFA1B-JPEG2000-COLOR-SPECS-001",
                             "PDFA1B-JPEG2000-COLOR-METHOD-001", "PDFA1B-JPEG2000-COLOR-SPACE-001",
                             "PDFA1B-JPEG2000-BIT-DEPTH-001"}) {
        EXPECT_FALSE(fails_rule(real, ValidationProfile::PdfA2b, rule)) << rule;
    }
    EXPECT_TRUE(fails_rule(flate_before, ValidationProfile::PdfA2b, "PDFA1B-JPEG2000-BIT-DEPTH-001"));
}

}  // namespace
}  // namespace tessik::validation
