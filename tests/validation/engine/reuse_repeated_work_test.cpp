// Every committed fixture document, real ones included, validated with repeated work reused and
// done again in full: the reports are the same, errors included.
#include <tessik/engine/json.hpp>
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation.hpp>
#include <tessik/work_ledger.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

std::vector<std::filesystem::path> fixture_documents()
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TESSIK_FIXTURE_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
            found.push_back(entry.path());
        }
    }
    std::ranges::sort(found);
    return found;
}

// The text and JSON reports, or the error, of one validation of the bytes.
std::string written(const std::shared_ptr<const std::string>& bytes, ValidationProfile profile,
                    bool reuse_repeated_work)
{
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    const auto report = validate_bytes_with_mode(bytes, profile, work, ValidationMode::Exhaustive, reuse_repeated_work);
    if (!report) {
        return "error: " + report.error().message();
    }
    const auto json = json::write_json(json::json_report(*report));
    return report::text_report(*report) + "\n" + (json ? *json : "json: " + json.error());
}

TEST(ReuseRepeatedWorkTest, EveryFixtureDocumentReportsAlikeWithRepeatedWorkReusedOrDoneAgain)
{
    const std::vector<std::filesystem::path> documents = fixture_documents();
    // The encrypted, font and real documents at least.
    ASSERT_GE(documents.size(), 30U);
    constexpr std::array profiles{ValidationProfile::PdfA1b, ValidationProfile::PdfA2u, ValidationProfile::PdfA3a,
                                  ValidationProfile::PdfUa1};
    for (const std::filesystem::path& path : documents) {
        std::ifstream in(path, std::ios::binary);
        const auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                                               std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes->empty()) << path;
        for (const ValidationProfile profile : profiles) {
            SCOPED_TRACE(path.string() + " as " + std::string(report::as_str(profile)));
            EXPECT_EQ(written(bytes, profile, true), written(bytes, profile, false));
        }
    }
}

}  // namespace
}  // namespace tessik::validation
