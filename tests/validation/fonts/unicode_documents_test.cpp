#include <tessik/engine/validation.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "test_support.hpp"

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// The rules of a validation that failed and name Unicode or subset glyph sets.
std::set<std::string> unicode_failures(std::string_view pdf, ValidationProfile profile)
{
    const auto report = validate_pdf_bytes(
        pdf, ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile});
    EXPECT_TRUE(report.has_value()) << report.error().message();
    std::set<std::string> found;
    for (const report::ValidationFailure& failure : report->failures) {
        for (const std::string_view topic : {"UNICODE", "CHARSET", "CIDSET"}) {
            if (failure.rule_id.find(topic) != std::string::npos) {
                found.insert(failure.rule_id);
            }
        }
    }
    return found;
}

// The document with every /ToUnicode key renamed (same length, so offsets hold): its fonts
// lose their ToUnicode CMaps.
std::string without_to_unicode(std::string pdf)
{
    for (auto at = pdf.find("/ToUnicode"); at != std::string::npos; at = pdf.find("/ToUnicode", at)) {
        pdf.replace(at, 10, "/ToUnicodX");
    }
    return pdf;
}

// A LibreOffice Writer export as PDF/A-2 (tests/fixtures/fonts/make_libreoffice_pdfa2u.py):
// accented Latin, Greek and symbols in one embedded TrueType subset with a ToUnicode CMap.
TEST(UnicodeDocuments, ALibreOfficeExportMapsItsTextToUnicode)
{
    const std::string pdf = test::read_fixture("fonts/libreoffice_pdfa2u.pdf");
    EXPECT_EQ(unicode_failures(pdf, ValidationProfile::PdfA2u), std::set<std::string>{});
    EXPECT_EQ(unicode_failures(pdf, ValidationProfile::PdfA3u), std::set<std::string>{});
    EXPECT_EQ(unicode_failures(pdf, ValidationProfile::PdfUa1), std::set<std::string>{});

    const std::string stripped = without_to_unicode(pdf);
    EXPECT_EQ(unicode_failures(stripped, ValidationProfile::PdfA2u),
              std::set<std::string>{"PDFA2U-UNICODE-MAPPING-001"});
    EXPECT_EQ(unicode_failures(stripped, ValidationProfile::PdfUa1),
              std::set<std::string>{"PDFUA1-FONT-UNICODE-MAPPING-001"});
    // Level B does not ask for Unicode.
    EXPECT_EQ(unicode_failures(stripped, ValidationProfile::PdfA2b), std::set<std::string>{});
}

TEST(UnicodeDocuments, ALibreOfficeTaggedExportMapsItsTextToUnicode)
{
    const std::string pdf = test::read_fixture("real/libreoffice_pdfua.pdf");
    EXPECT_EQ(unicode_failures(pdf, ValidationProfile::PdfUa1), std::set<std::string>{});
    EXPECT_EQ(unicode_failures(without_to_unicode(pdf), ValidationProfile::PdfUa1),
              std::set<std::string>{"PDFUA1-FONT-UNICODE-MAPPING-001"});
}

}  // namespace
}  // namespace tessik::validation
