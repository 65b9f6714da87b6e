/*
 * Runs whole PDFs through the validation entry points and checks the finished report or the error
 * that comes back. Most inputs are built in memory, so a test controls the page tree, the
 * cross-reference offsets and the size; one is a fixture read from disk. Successful runs under a
 * single profile mostly go through a shared check that the report agrees with itself, and then
 * test what is particular to the case. Failing runs look at the error's kind, its payload or the
 * exact error value.
 */
#include <tessik/engine/validation.hpp>

#include "pdf_builder.hpp"
#include "temporary_directory.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;
using test::PdfBuilder;

// The smallest page tree used here: catalogue, one /Pages node and one page. /Size is 4 because it
// is one more than the highest object number, 3. The file has no metadata stream, so it declares
// no profile, which the profile-declaration test relies on.
std::string one_page_pdf()
{
    return PdfBuilder()
        .header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        .xref_table("<< /Size 4 /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>")
        .build();
}

// Default limits with an explicit profile. A test that needs a tighter limit changes its own copy
// of the result.
ValidationOptions with_profile(ValidationProfile profile)
{
    return ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = profile};
}

// Holds for compliant and non-compliant reports alike, so callers need not know which rules a file
// breaks. The verdict must match an empty failure list, and two listed failures need at least two
// failed checks.
void expect_finished(const report::ValidationReport& report, ValidationProfile profile)
{
    EXPECT_EQ(report.profile, profile);
    EXPECT_EQ(report.rules.total, report::implemented_check_count(profile));
    EXPECT_EQ(report.is_compliant, report.failures.empty());
    EXPECT_EQ(report.checks.failed >= report.failures.size(), true);
    // The projection compares rule identifiers alone, and equal neighbours still count as sorted.
    EXPECT_TRUE(std::ranges::is_sorted(report.failures, {}, &report::ValidationFailure::rule_id));
}

// GoogleTest builds a new fixture object for each test, so tests don't share a directory. Repeated
// writes within one test go to the same path.
class ValidationTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::string& contents) const { return directory_.write("input.pdf", contents); }

    test::TemporaryDirectory directory_{"tessik_validation"};
};

TEST_F(ValidationTest, MinimalFileRunsIntoAFinishedReportForEveryProfile)
{
    const auto bytes = std::make_shared<const std::string>(one_page_pdf());
    for (const auto profile : report::all_validation_profiles) {
        const auto report = validate_pdf_bytes(bytes, with_profile(profile));
        ASSERT_TRUE(report.has_value()) << report.error().message();
        expect_finished(*report, profile);
        // Bytes in memory have no path to report.
        EXPECT_FALSE(report->source.has_value());
        EXPECT_EQ(report->document.page_count, 1u);
        EXPECT_EQ(report->document.version, "1.7");
    }
}

// A real PDF/A-2b file made by Ghostscript, whose declaration chooses the profile; its content
// stream's data ends with CR, which once gave a false stream-length failure.
TEST_F(ValidationTest, GhostscriptPdfA2bFileHasNoFailure)
{
    const auto bytes = std::make_shared<const std::string>(test::read_fixture("real/ghostscript-pdfa2b.pdf"));
    const auto report = validate_pdf_bytes(bytes, ValidationOptions{.limits = limits::SafetyLimits::defaults(), .profile = std::nullopt});
    ASSERT_TRUE(report.has_value()) << report.error().message();
    expect_finished(*report, ValidationProfile::PdfA2b);
    // Together with the check above, an empty list also means that the report says compliant.
    EXPECT_EQ(report->failures, std::vector<report::ValidationFailure>{});
}

TEST_F(ValidationTest, FileReportNamesThePathExactlyAsGiven)
{
    write(one_page_pdf());
    // Not normalised: the "." stays.
    const auto as_given = directory_.path() / "." / "input.pdf";
    const auto report = validate_pdf(as_given, with_profile(ValidationProfile::PdfA1b));
    ASSERT_TRUE(report.has_value()) << report.error().message();
    ASSERT_TRUE(report->source.has_value());
    // Comparing native strings is stricter than comparing paths, which would treat a doubled
    // separator as equal to a single one.
    EXPECT_EQ(report->source->native(), as_given.native());

    // The temporary string lives until the end of this full expression, so the view is valid for
    // the length of the call.
    const auto from_bytes = validate_pdf_bytes(std::string_view(one_page_pdf()), with_profile(ValidationProfile::PdfA1b));
    ASSERT_TRUE(from_bytes.has_value());
    EXPECT_EQ(report->failures, from_bytes->failures);
}

TEST_F(ValidationTest, DamagedFileIsRepairedAndStillReported)
{
    // Every cross-reference offset is wrong; the objects themselves are intact.
    PdfBuilder builder;
    builder.header()
        .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
        .wrong_offset(1, 3)
        .wrong_offset(2, 5)
        .wrong_offset(3, 9)
        .xref_table("<< /Size 4 /Root 1 0 R >>");
    const auto report = validate_pdf_bytes(std::string_view(builder.build()), with_profile(ValidationProfile::PdfA2b));
    ASSERT_TRUE(report.has_value()) << report.error().message();
    expect_finished(*report, ValidationProfile::PdfA2b);
    // A count of 1 shows that the page was found despite the wrong offsets.
    EXPECT_EQ(report->document.page_count, 1u);
}

TEST_F(ValidationTest, UnusableInputIsAParserError)
{
    const auto report = validate_pdf_bytes(std::string_view("this is not a PDF file at all"),
                                           with_profile(ValidationProfile::PdfA1b));
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ValidationErrorKind::Parser);
    EXPECT_NE(report.error().get_if<PdfError>(), nullptr);
}

TEST_F(ValidationTest, InputOneByteOverTheLimitIsRefusedForFilesAndBytes)
{
    const std::string pdf = one_page_pdf();
    auto options = with_profile(ValidationProfile::PdfA1b);
    options.limits.max_input_size = pdf.size() - 1;
    // Actual size first, then the limit: a 269-byte file under a 268-byte limit gives {269, 268}.
    const PdfError too_large(error::InputTooLarge{pdf.size(), pdf.size() - 1});

    const auto from_bytes = validate_pdf_bytes(std::string_view(pdf), options);
    ASSERT_FALSE(from_bytes.has_value());
    EXPECT_EQ(from_bytes.error(), ValidationError(too_large));

    const auto from_file = validate_pdf(write(pdf), options);
    ASSERT_FALSE(from_file.has_value());
    EXPECT_EQ(from_file.error(), ValidationError(too_large));

    // The limit is inclusive, so a file of exactly this size passes.
    options.limits.max_input_size = pdf.size();
    EXPECT_TRUE(validate_pdf(write(pdf), options).has_value());
}

TEST_F(ValidationTest, SafetyLimitGivesTheErrorAndNoReport)
{
    auto options = with_profile(ValidationProfile::PdfA1b);
    // One fewer than the three objects in the file.
    options.limits.max_object_count = 2;
    const auto report = validate_pdf_bytes(std::string_view(one_page_pdf()), options);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ValidationErrorKind::SafetyLimit);
}

TEST_F(ValidationTest, ProfileComesFromTheDeclarationOnlyWithoutAnExplicitOne)
{
    const ValidationOptions declared_only{.limits = limits::SafetyLimits::defaults(), .profile = std::nullopt};
    const auto undeclared = validate_pdf_bytes(std::string_view(one_page_pdf()), declared_only);
    ASSERT_FALSE(undeclared.has_value());
    EXPECT_EQ(undeclared.error(), ValidationError(error::MissingProfileDeclaration{}));
    EXPECT_EQ(undeclared.error().kind(), ValidationErrorKind::Profile);

    // With no profile given either, the read failure is what gets reported, not a missing
    // declaration.
    const auto missing = validate_pdf(directory_.path() / "missing.pdf", declared_only);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), ValidationErrorKind::InputIo);
}

TEST_F(ValidationTest, LazyModeReportsOnlyWhatTheCatalogueFoundBeforeItsFirstStop)
{
    const auto bytes = std::make_shared<const std::string>(one_page_pdf());
    const auto limits = limits::SafetyLimits::defaults();
    for (const auto profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA3u, ValidationProfile::PdfUa1}) {
        const auto exhaustive = validate_bytes_with_mode(bytes, profile, limits, ValidationMode::Exhaustive);
        const auto lazy = validate_bytes_with_mode(bytes, profile, limits, ValidationMode::Lazy);
        ASSERT_TRUE(exhaustive.has_value() && lazy.has_value());
        EXPECT_EQ(lazy->is_compliant, exhaustive->is_compliant);
        // The size check adds to the membership loop below: lazy failures [A, A] against
        // exhaustive [A] would pass the loop, but 2 is more than 1.
        EXPECT_LE(lazy->failures.size(), exhaustive->failures.size());
        for (const auto& failure : lazy->failures) {
            EXPECT_NE(std::ranges::find(exhaustive->failures, failure), exhaustive->failures.end()) << failure.rule_id;
        }
    }
}

}  // namespace
}  // namespace tessik::validation
