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
    // The image is actually painted, with Do, and not merely listed in the resources, so the
    // content walk reaches it. It is a single grey pixel, which takes one byte of data at 8 bits
    // and two at 16.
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

// Matches the exact rule identifier, whatever other rules fail, so the test documents need not
// conform otherwise. If no report comes back, the EXPECT fails the test and the result is false; a
// caller that expects false cannot pass by accident on an unreadable document.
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
    // The two documents differ only in the /SMask entry. Object 6 is present in both, so it is the
    // image naming the mask that must trigger the rule, not the mask being in the file.
    const std::string masked = page_with_image("/BitsPerComponent 8 /SMask 6 0 R", "\x10");
    const std::string plain = page_with_image("/BitsPerComponent 8", "\x10");
    EXPECT_TRUE(fails_rule(masked, ValidationProfile::PdfA1b, "PDFA1B-XOBJECT-SMASK-001"));
    EXPECT_FALSE(fails_rule(plain, ValidationProfile::PdfA1b, "PDFA1B-XOBJECT-SMASK-001"));
}

TEST(ImagesEndToEndTest, SixteenBitImageFailsPdfA1Only)
{
    // Two bytes for the one 16-bit sample.
    const std::string deep = page_with_image("/BitsPerComponent 16", std::string("\x10\x10", 2));
    EXPECT_TRUE(fails_rule(deep, ValidationProfile::PdfA1b, "PDFA1B-IMAGE-BPC-001"));
    // The rule is looked up under its PDF/A-2 name, because the PDF/A-1 identifier could not
    // appear in this report and its absence would prove nothing.
    EXPECT_FALSE(fails_rule(deep, ValidationProfile::PdfA2b, "PDFA2B-IMAGE-BPC-001"));
}

// Under PDF/A-2 the rule identifiers carry that profile's prefix. Data that the filters before
// JPXDecode cannot decode is unreadable input: the validation ends with a parse error.
TEST(ImagesEndToEndTest, RealJpeg2000ImagePassesItsChecksAndABrokenOneFails)
{
    const std::string real = page_with_image("/Filter /JPXDecode", test::read_fixture("jpeg2000/rgb8.jp2"));
    const auto report = validate_pdf_bytes(std::string_view(real), ValidationOptions{
                                                                        .limits = limits::SafetyLimits::defaults(),
                                                                        .profile = ValidationProfile::PdfA2b,
                                                                    });
    ASSERT_TRUE(report.has_value());
    // Checks the whole group of JPEG 2000 rules by prefix; failures of other rules are allowed.
    EXPECT_FALSE(std::ranges::any_of(report->failures, [](const auto& failure) {
        return failure.rule_id.starts_with("PDFA2B-JPEG2000-");
    }));
    // Two colour channels in the JP2 image header: the channel rule fires under its PDF/A-2 name.
    const std::string ihdr("\x00\x00\x00\x16ihdr\x00\x00\x00\x08\x00\x00\x00\x08\x00\x02\x07\x07\x00\x00", 22);
    // The explicit lengths are needed because the texts contain zero bytes, at which a plain C
    // string would end. The box sizes have to match them: the inner box is 0x16, or 22 bytes, and
    // the outer one 0x1E, or 30, which is its own 8 bytes plus those 22. The data ends there, with
    // no codestream, so the rule must work from the header alone.
    const std::string two_channels = page_with_image("/Filter /JPXDecode", std::string("\x00\x00\x00\x1Ejp2h", 8) + ihdr);
    EXPECT_TRUE(fails_rule(two_channels, ValidationProfile::PdfA2b, "PDFA2B-JPEG2000-CHANNELS-001"));

    // The text goes to FlateDecode first and fails there, before JPXDecode gets any data.
    const std::string flate_before = page_with_image("/Filter [/FlateDecode /JPXDecode]", "not compressed");
    const auto broken = validate_pdf_bytes(std::string_view(flate_before),
                                           ValidationOptions{.limits = limits::SafetyLimits::defaults(),
                                                             .profile = ValidationProfile::PdfA2b});
    // Must hold before error() is read, as the result carries either a report or an error.
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind(), ValidationErrorKind::Parser);
}

}  // namespace
}  // namespace tessik::validation
