// Documents made by real producers (tests/fixtures/fonts/make_font_documents.sh) through the whole
// validation: their fonts pass the TrueType, Type 0 and rendered-glyph rules, and widths altered
// by a few units fail the width rule.

#include <tessik/engine/validation.hpp>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// The rule areas these fonts must pass: embedding, TrueType encodings and cmaps, CMaps and
// CIDSystemInfo, CIDToGIDMap and CIDSet presence, .notdef, glyph presence and widths.
constexpr std::array<std::string_view, 13> font_rule_areas = {
    "-FONT-EMBEDDING-", "-TRUETYPE-", "-CMAP-", "-TYPE0-", "-CIDTOGIDMAP-", "-CID-SUBSET-CIDSET-", "-NOTDEF-",
    "-TYPE1-GLYPH-", "-GLYPH-WIDTH-", "-GLYPH-PRESENCE-", "-FONT-WIDTHS-", "-FONT-FIRSTCHAR-", "-FONT-FILE-SUBTYPE-",
};

std::vector<std::string> font_rule_failures(std::string_view fixture, ValidationProfile profile)
{
    const auto bytes = std::make_shared<const std::string>(test::read_fixture(std::string("fonts/") + std::string(fixture)));
    const auto report = validate_pdf_bytes(bytes, ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile});
    EXPECT_TRUE(report.has_value()) << fixture << ": " << (report ? "" : report.error().message());
    std::vector<std::string> failures;
    for (const auto& failure : report ? report->failures : std::vector<report::ValidationFailure>{}) {
        for (const std::string_view area : font_rule_areas) {
            if (failure.rule_id.find(area) != std::string::npos) {
                failures.push_back(failure.rule_id + ": " + failure.message);
                break;
            }
        }
    }
    return failures;
}

TEST(RealFontDocuments, ProducersFontsPassTheFontRules)
{
    struct Case {
        std::string_view fixture;
        ValidationProfile profile;
    };
    const std::vector<Case> cases = {
        {"gs-pdfa2b-simple-fonts.pdf", ValidationProfile::PdfA2b},  // Type1C
        {"gs-pdfa2b-cid-font.pdf", ValidationProfile::PdfA2b},      // CIDFontType2 with an embedded CMap
        {"libreoffice-pdfa2b.pdf", ValidationProfile::PdfA2b},      // TrueType and Type 1
        {"pdftex-type1.pdf", ValidationProfile::PdfA1b},            // Type 1, made for no profile
        {"pdftex-type1.pdf", ValidationProfile::PdfA2b},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(font_rule_failures(item.fixture, item.profile), std::vector<std::string>{}) << item.fixture;
    }
}

TEST(RealFontDocuments, WidthsAlteredByAFewUnitsFailTheWidthRule)
{
    struct Case {
        std::string_view fixture;
        std::string_view program;  // the kind of program the message names
    };
    for (const Case& item : {Case{"libreoffice-pdfa2b-altered-widths.pdf", "embedded TrueType program"},
                             Case{"gs-pdfa2b-cid-font-altered-widths.pdf", "embedded CIDFontType2 program"}}) {
        const auto failures = font_rule_failures(item.fixture, ValidationProfile::PdfA2b);
        ASSERT_EQ(failures.size(), 1u) << item.fixture;
        EXPECT_TRUE(failures[0].starts_with("PDFA2B-TRUETYPE-GLYPH-WIDTH-001")) << failures[0];
        EXPECT_NE(failures[0].find(item.program), std::string::npos) << failures[0];
    }
}

}  // namespace
}  // namespace tessik::validation
