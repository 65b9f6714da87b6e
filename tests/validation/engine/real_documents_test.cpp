// Documents written by real tools (tests/fixtures/real/make_real_documents.py) against the
// verdicts recorded for them in tests/fixtures/real/expected_verdicts.tsv: for every file and
// profile, whether it passes and exactly which rules fail.

#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_profile.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace tessik::validation {
namespace {

struct ExpectedVerdict {
    std::string file;
    std::string profile;  // a profile name, or "declared" for the one the document claims
    std::string verdict;  // pass, fail, or error
    std::set<std::string> failing_rules;
    int line = 0;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream(text);
    std::string field;
    while (std::getline(stream, field, separator)) {
        fields.push_back(field);
    }
    return fields;
}

// Rows of the table: file, profile, verdict, failing rule ids (comma-separated), and a note
// saying why, which the test does not read. Lines starting with # are comments.
std::vector<ExpectedVerdict> expected_verdicts()
{
    std::vector<ExpectedVerdict> rows;
    std::stringstream table(test::read_fixture("real/expected_verdicts.tsv"));
    std::string line;
    for (int number = 1; std::getline(table, line); ++number) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> fields = split(line, '\t');
        EXPECT_GE(fields.size(), 3U) << "line " << number;
        if (fields.size() < 3) {
            continue;
        }
        ExpectedVerdict row{fields[0], fields[1], fields[2], {}, number};
        if (fields.size() > 3) {
            for (const std::string& rule : split(fields[3], ',')) {
                if (!rule.empty()) {
                    row.failing_rules.insert(rule);
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(RealDocumentsTest, EveryToolOutputGivesItsRecordedVerdictUnderEveryProfile)
{
    const std::vector<ExpectedVerdict> rows = expected_verdicts();
    ASSERT_FALSE(rows.empty());
    for (const ExpectedVerdict& row : rows) {
        SCOPED_TRACE(fmt::format("line {}: {} under {}", row.line, row.file, row.profile));
        std::optional<report::ValidationProfile> profile;
        if (row.profile != "declared") {
            const auto parsed = report::profile_from_str(row.profile);
            ASSERT_TRUE(parsed.has_value()) << row.profile;
            profile = *parsed;
        }
        const auto report = validate_pdf_bytes(test::read_fixture("real/" + row.file),
                                               ValidationOptions{.limits = limits::SafetyLimits::defaults(),
                                                                 .profile = profile});
        if (row.verdict == "error") {
            EXPECT_FALSE(report.has_value());
            continue;
        }
        ASSERT_TRUE(report.has_value()) << report.error().message();
        std::set<std::string> failing;
        for (const report::ValidationFailure& failure : report->failures) {
            failing.insert(failure.rule_id);
        }
        EXPECT_EQ(report->is_compliant ? "pass" : "fail", row.verdict);
        EXPECT_EQ(failing, row.failing_rules);
    }
}

}  // namespace
}  // namespace tessik::validation
