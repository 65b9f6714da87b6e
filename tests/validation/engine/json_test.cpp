#include <tessik/engine/json.hpp>
#include <tessik/engine/validation_failures.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace tessik::json {
namespace {

using report::FailureCategory;
using report::ValidationProfile;

std::string written(const report::ValidationReport& report)
{
    const auto text = write_json(json_report(report));
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

report::ValidationReport failed_report()
{
    validation::ValidationFailures failures;
    failures.push(validation::failure("PDFA1B-METADATA-001", "no \"bytes\" in header", std::nullopt,
                                      FailureCategory::Metadata));
    failures.push_with_check_count(
        validation::failure("PDFA1B-FONT-001", "font \\F1 /caf\xC3\xA9\tmissing\x1f\x7f \xE2\x82\xAC",
                            model::PdfObjectId{12, 0}, FailureCategory::Conformance),
        2);
    failures.push(validation::failure("PDFA1B-FONT-001", "ctl \x01\x08\x0c\n\r and bad \xC3 byte", std::nullopt,
                                      FailureCategory::Conformance));
    return validation::finish_report({}, ValidationProfile::PdfA3u, std::move(failures), 148);
}

TEST(JsonReportTest, CompliantReportOfBytes)
{
    const auto report = validation::finish_report({}, ValidationProfile::PdfUa1, validation::ValidationFailures{}, 104);
    EXPECT_EQ(written(report),
              R"({"profile":"ua1","compliant":true,"rules":{"total":104,"passed":104,"failed":0},)"
              R"("checks":{"failed":0},"failures":[]})");
}

// Minimal escaping: quote, backslash and control bytes only; the slash, DEL and non-ASCII
// characters are written as they are; invalid bytes were repaired when the message was made.
TEST(JsonReportTest, FailedReportOfAFile)
{
    const auto report = failed_report().with_source("/data/\"odd\"\\name.pdf");
    EXPECT_EQ(written(report),
              R"({"file":"/data/\"odd\"\\name.pdf","profile":"3u","compliant":false,)"
              R"("rules":{"total":148,"passed":146,"failed":2},"checks":{"failed":4},"failures":[)"
              R"({"rule":"PDFA3U-FONT-001","message":"font \\F1 /caf)" "\xC3\xA9" R"(\tmissing\u001f)" "\x7f"
              " \xE2\x82\xAC" R"(","object_id":{"object_number":12,"generation":0},"category":"conformance"},)"
              R"({"rule":"PDFA3U-FONT-001","message":"ctl \u0001\b\f\n\r and bad )" "\xEF\xBF\xBD"
              R"( byte","object_id":null,"category":"conformance"},)"
              R"({"rule":"PDFA3U-METADATA-001","message":"no \"bytes\" in header","object_id":null,)"
              R"("category":"metadata"}]})");
}

// A path that is not UTF-8 is shown with replacement characters; the output stays valid JSON.
TEST(JsonReportTest, SourcePathBytesAreRepaired)
{
    auto report = validation::finish_report({}, ValidationProfile::PdfA1b, validation::ValidationFailures{}, 134)
                      .with_source("/tmp/r\xE9sum\xE9.pdf");
    const std::string text = written(report);
    EXPECT_TRUE(text.starts_with("{\"file\":\"/tmp/r\xEF\xBF\xBDsum\xEF\xBF\xBD.pdf\",\"profile\":\"1b\","));
    const auto parsed = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(parsed.at("file"), "/tmp/r\xEF\xBF\xBDsum\xEF\xBF\xBD.pdf");
}

// The reserved entries: an absent profile is null, absent counts are left out, and the error
// entry comes last when a record carries one.
TEST(JsonReportTest, RecordEntriesAndOrder)
{
    JsonValidationReport record;
    record.compliant = false;
    record.error = JsonError{JsonErrorKind::Operational, "R", "m"};
    EXPECT_EQ(write_json(record),
              R"({"profile":null,"compliant":false,"failures":[],)"
              R"("error":{"kind":"operational","rule":"R","message":"m"}})");

    // Round trip of the failed report through a JSON reader keeps every value.
    const auto parsed = nlohmann::ordered_json::parse(written(failed_report()));
    EXPECT_EQ(parsed.at("failures").size(), 3u);
    EXPECT_EQ(parsed.at("failures")[0].at("message"), "font \\F1 /caf\xC3\xA9\tmissing\x1f\x7f \xE2\x82\xAC");
}

}  // namespace
}  // namespace tessik::json
