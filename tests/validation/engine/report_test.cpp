/*
 * Checks how rule findings become a validation report and its text. Lists of findings are joined
 * into failures in a ValidationFailures collector, which keeps the entries and, apart from them, a
 * count of failed checks. finish_report then takes the collector, rewrites rule ids for the
 * profile, sorts, and derives the rule counts and the compliance flag. The text tests run the same
 * path and compare the output byte for byte, so a change to wording, order or counting shows up
 * here.
 */
#include <tessik/engine/report.hpp>
#include <tessik/engine/validation_failures.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using report::FailureCategory;
using report::RuleFailure;
using report::ValidationFailure;
using report::ValidationProfile;

// The two ids differ in object number only and share generation 0, so a mismatch between them
// comes from the number alone. In report text the first one prints as "object 12 0".
constexpr model::PdfObjectId object_12{12, 0};
constexpr model::PdfObjectId object_13{13, 0};

// The expected text and id describe the one entry that a list must yield. A case without a label
// is also run through the functions that take no label, so its expected values must hold for those
// too.
struct AggregationCase {
    std::string name;
    std::vector<RuleFailure> findings;
    std::optional<std::string_view> label;
    std::optional<model::PdfObjectId> expected_id;
    std::string expected_message;
};

// One failure per list: the first finding's description, its object id only when every
// finding names that object with the same description, one check per finding.
TEST(AggregationTest, OneFailurePerFindingList)
{
    // The label cases pin down when the label is used: it goes in front of the message, with a
    // colon and a space, if the first finding has no object. With object_12 first and a direct
    // finding second, the id is dropped because the findings disagree, yet the message still gets
    // no label.
    const std::vector<AggregationCase> cases = {
        {"same object and description", {{object_12, "page 1: bad"}, {object_12, "page 1: bad"}, {object_12, "page 1: bad"}},
         std::nullopt, object_12, "page 1: bad"},
        {"same description, other object", {{object_12, "page 1: bad"}, {object_13, "page 1: bad"}}, std::nullopt,
         std::nullopt, "page 1: bad"},
        {"same object, other description", {{object_12, "page 1: bad"}, {object_12, "page 2: bad"}}, std::nullopt,
         std::nullopt, "page 1: bad"},
        {"first without object", {{std::nullopt, "page 1: bad"}, {std::nullopt, "page 1: bad"}}, std::nullopt,
         std::nullopt, "page 1: bad"},
        {"later without object", {{object_12, "page 1: bad"}, {std::nullopt, "page 1: bad"}}, std::nullopt,
         std::nullopt, "page 1: bad"},
        {"label on a direct finding", {{std::nullopt, "ICC profile is broken"}}, "direct profile", std::nullopt,
         "direct profile: ICC profile is broken"},
        {"label ignored with an object", {{object_12, "ICC profile is broken"}}, "direct profile", object_12,
         "ICC profile is broken"},
        {"label, then a direct finding", {{object_12, "ICC profile is broken"}, {std::nullopt, "ICC profile is broken"}},
         "direct profile", std::nullopt, "ICC profile is broken"},
        {"invalid bytes repaired", {{std::nullopt, "name /\xFF"}}, std::nullopt, std::nullopt,
         "name /\xEF\xBF\xBD"},
    };
    for (const AggregationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationFailures failures;
        // The collector is new for each case, so the size and check count below belong to this
        // list alone.
        aggregate_failures_with_location(c.findings, "PDFA1B-TEST-001", c.label, failures);
        // This has to be an ASSERT: the next check reads entry 0, which would be out of bounds if
        // nothing had been added.
        ASSERT_EQ(failures.entries().size(), 1u);
        EXPECT_EQ(failures.entries()[0],
                  (ValidationFailure{"PDFA1B-TEST-001", c.expected_message, c.expected_id, FailureCategory::Conformance}));
        // Joining findings must not lose checks: the first case has three equal findings, giving
        // one entry but three failed checks.
        EXPECT_EQ(failures.failed_checks(), c.findings.size());

        // Without a label, the plain aggregation and joined_failure must agree with the labelled
        // call, so the three routes cannot drift apart.
        if (!c.label) {
            ValidationFailures plain;
            aggregate_failures(c.findings, "PDFA1B-TEST-001", plain);
            EXPECT_EQ(plain.entries()[0], failures.entries()[0]);
            const JoinedFailure joined = joined_failure(c.findings);
            EXPECT_EQ(joined.object_id, c.expected_id);
            EXPECT_EQ(joined.message, c.expected_message);
        }
    }
}

TEST(AggregationTest, EmptyListAddsNothing)
{
    ValidationFailures failures;
    aggregate_failures({}, "PDFA1B-TEST-001", failures);
    // A label alone must not produce a failure; only findings do.
    aggregate_failures_with_location({}, "PDFA1B-TEST-001", "direct profile", failures);
    EXPECT_TRUE(failures.is_empty());
    EXPECT_EQ(failures.failed_checks(), 0u);
}

TEST(ValidationFailuresTest, CheckCountSaturates)
{
    ValidationFailures failures;
    const auto entry = failure("PDFA1B-TEST-001", "bad", std::nullopt, FailureCategory::Conformance);
    // Starting one below the maximum, the first push reaches it exactly, and the next push and the
    // count of 5 must leave it there. Wrapping arithmetic would end at 5 instead. The entries are
    // still stored once the count is full, hence four of them.
    failures.push_with_check_count(entry, std::numeric_limits<std::size_t>::max() - 1);
    failures.push(entry);
    failures.push(entry);
    failures.push_with_check_count(entry, 5);
    EXPECT_EQ(failures.failed_checks(), std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(failures.entries().size(), 4u);
}

struct RemapCase {
    ValidationProfile profile;
    std::string_view rule_id;
    std::string_view expected;
};

TEST(RemapTest, PdfaPrefixesFollowTheProfile)
{
    // Under PDF/A-1 profiles ids stay as they are, even a level B id under PdfA1a. Under parts 2
    // and 3 both the PDFA1A- and PDFA1B- prefixes turn into the prefix of the profile, so
    // PDFA1A-STRUCT-001 becomes PDFA2A-STRUCT-001 for PdfA2a. PDF/UA ids are left alone, and so
    // are PDF/A ids under PdfUa1.
    const std::vector<RemapCase> cases = {
        {ValidationProfile::PdfA1b, "PDFA1B-HEADER-001", "PDFA1B-HEADER-001"},
        {ValidationProfile::PdfA1a, "PDFA1B-HEADER-001", "PDFA1B-HEADER-001"},
        {ValidationProfile::PdfA1a, "PDFA1A-UNICODE-MAPPING-001", "PDFA1A-UNICODE-MAPPING-001"},
        {ValidationProfile::PdfA2b, "PDFA1B-HEADER-001", "PDFA2B-HEADER-001"},
        {ValidationProfile::PdfA2a, "PDFA1A-STRUCT-001", "PDFA2A-STRUCT-001"},
        {ValidationProfile::PdfA2u, "PDFA1A-UNICODE-MAPPING-001", "PDFA2U-UNICODE-MAPPING-001"},
        {ValidationProfile::PdfA3b, "PDFA1B-ICCBased-CMYK-OVERPRINT-001", "PDFA3B-ICCBased-CMYK-OVERPRINT-001"},
        {ValidationProfile::PdfA3a, "PDFA1B-HEADER-001", "PDFA3A-HEADER-001"},
        {ValidationProfile::PdfA3u, "PDFA1B-HEADER-001", "PDFA3U-HEADER-001"},
        {ValidationProfile::PdfA3u, "PDFA1A-UNICODE-MAPPING-001", "PDFA3U-UNICODE-MAPPING-001"},
        {ValidationProfile::PdfA2b, "PDFUA1-HEADER-001", "PDFUA1-HEADER-001"},
        {ValidationProfile::PdfUa1, "PDFUA1-HEADER-001", "PDFUA1-HEADER-001"},
        {ValidationProfile::PdfUa1, "PDFA1B-HEADER-001", "PDFA1B-HEADER-001"},
        {ValidationProfile::PdfA2b, "PDFA1B-", "PDFA2B-"},
        {ValidationProfile::PdfA2b, "PDFA1B", "PDFA1B"},    // no hyphen: not a prefix
        {ValidationProfile::PdfA2b, "pdfa1b-x", "pdfa1b-x"},  // case matters
    };
    for (const RemapCase& c : cases) {
        // The profile and id are streamed into the message because the loop sets no trace, and a
        // bare mismatch would not tell which profile was in use.
        EXPECT_EQ(remap_local_rule_id(c.profile, c.rule_id), c.expected)
            << report::as_str(c.profile) << " " << c.rule_id;
    }
}

ValidationFailure conformance(std::string_view rule_id, std::string message,
                              std::optional<model::PdfObjectId> object_id = std::nullopt)
{
    return failure(rule_id, std::move(message), object_id, FailureCategory::Conformance);
}

// Flattens the entries in report order, so one vector comparison covers sorting, remapping and
// messages together. Object ids and categories are left out and need their own checks.
std::vector<std::string> ids_and_messages(const report::ValidationReport& report)
{
    std::vector<std::string> out;
    for (const ValidationFailure& entry : report.failures) {
        out.push_back(entry.rule_id + " " + entry.message);
    }
    return out;
}

// Ids are remapped before sorting, so level-A and level-B rules share one prefix and sort by
// the rest; equal ids keep push order; each distinct id is one failed rule.
TEST(FinishReportTest, RemapsSortsAndCounts)
{
    ValidationFailures failures;
    failures.push(conformance("PDFA1B-XOBJECT-001", "first xobject"));
    // One entry that stands for three checks, so that the entry count and the check count differ
    // in the totals below.
    failures.push_with_check_count(conformance("PDFA1A-STRUCT-001", "structure"), 3);
    failures.push(conformance("PDFA1B-HEADER-001", "header"));
    failures.push(conformance("PDFA1B-XOBJECT-001", "second xobject"));
    failures.push(conformance("PDFA1B-FONT-001", "font"));
    // Pushed last, yet it must come out first: an id that is a prefix of another sorts ahead of
    // the longer one.
    failures.push(conformance("PDFA1B-FONT", "prefix sorts first"));

    model::PdfDocument document;
    document.version = "1.7";
    const report::ValidationReport report =
        finish_report(document, ValidationProfile::PdfA2a, std::move(failures), 154);

    EXPECT_EQ(ids_and_messages(report), (std::vector<std::string>{
                                            "PDFA2A-FONT prefix sorts first",
                                            "PDFA2A-FONT-001 font",
                                            "PDFA2A-HEADER-001 header",
                                            "PDFA2A-STRUCT-001 structure",
                                            "PDFA2A-XOBJECT-001 first xobject",
                                            "PDFA2A-XOBJECT-001 second xobject",
                                        }));
    // Six entries carry five distinct ids, since the two XOBJECT failures share one, so 154 - 5 =
    // 149 rules pass.
    EXPECT_EQ(report.rules, (report::ValidationCounts{.total = 154, .passed = 149, .failed = 5}));
    // Five entries with one check each plus the structure entry with three make 8.
    EXPECT_EQ(report.checks.failed, 8u);
    EXPECT_FALSE(report.is_compliant);
    EXPECT_EQ(report.profile, ValidationProfile::PdfA2a);
    EXPECT_EQ(report.document.version, "1.7");
    EXPECT_FALSE(report.source.has_value());
}

TEST(FinishReportTest, SortsBytesAsUnsigned)
{
    ValidationFailures failures;
    // The first byte, 0xC3, is 195 as unsigned and must sort after Z, which is 90. Compared as
    // signed char it would be -61 and come first. Pushing it first means that an unsorted report
    // fails the test as well.
    failures.push(conformance("\xC3\xA9-RULE", "non-ASCII id"));
    failures.push(conformance("Z-RULE", "ASCII id"));
    const auto report = finish_report({}, ValidationProfile::PdfA1b, std::move(failures), 134);
    EXPECT_EQ(report.failures[0].rule_id, "Z-RULE");
}

TEST(FinishReportTest, CompliantAndOverfullReports)
{
    const auto compliant = finish_report({}, ValidationProfile::PdfUa1, ValidationFailures{}, 104);
    EXPECT_TRUE(compliant.is_compliant);
    EXPECT_EQ(compliant.rules, (report::ValidationCounts{.total = 104, .passed = 104, .failed = 0}));
    EXPECT_EQ(compliant.checks.failed, 0u);

    // Three distinct failed rules against a total of 2: passed must stop at 0 rather than wrap
    // around as an unsigned difference would, while failed keeps the true 3.
    ValidationFailures failures;
    failures.push(conformance("PDFUA1-A-001", "a"));
    failures.push(conformance("PDFUA1-B-001", "b"));
    failures.push(conformance("PDFUA1-C-001", "c"));
    const auto overfull = finish_report({}, ValidationProfile::PdfUa1, std::move(failures), 2);
    EXPECT_EQ(overfull.rules, (report::ValidationCounts{.total = 2, .passed = 0, .failed = 3}));
}

// Builds the input for the failing text report. The metadata failure is pushed first, so the
// expected text also shows sorting, and the two font failures share an id, giving 3 failed checks
// but 2 failed rules, and 134 - 2 = 132 passed.
report::ValidationReport sample_report(ValidationProfile profile)
{
    ValidationFailures failures;
    failures.push(failure("PDFA1B-METADATA-001", "XMP packet header has no \"bytes\"", std::nullopt,
                          FailureCategory::Metadata));
    failures.push(conformance("PDFA1B-FONT-001", "page 1: font /F1 \"Caf\xC3\xA9\" is\tnot embedded", object_12));
    // The two odd bytes are treated differently: the control character is valid UTF-8 and reaches
    // the text unchanged, while 0xFF is not and comes out as the replacement character, EF BF BD.
    failures.push(conformance("PDFA1B-FONT-001", "control \x01 and invalid \xFF bytes"));
    model::PdfDocument document;
    document.version = "1.4";
    document.page_count = 2;
    document.object_count = 31;
    return finish_report(document, profile, std::move(failures), 134);
}

TEST(TextReportTest, FailedReport)
{
    const auto report = sample_report(ValidationProfile::PdfA1b);
    // The object suffix appears only on the entry that has an id, and quotes and tabs are printed
    // unescaped. The local variable does not hide the namespace here, because a name before :: is
    // looked up among namespaces and types only.
    EXPECT_EQ(report::text_report(report),
              "PDF/A validation\n"
              "Profile: PDF/A-1b\n"
              "Result: failed\n"
              "Rules: 132 passed, 2 failed, 134 total\n"
              "Checks: 3 failed\n"
              "Document: PDF 1.4, 2 page(s), 31 object(s)\n"
              "[PDFA1B-FONT-001] Conformance: page 1: font /F1 \"Caf\xC3\xA9\" is\tnot embedded (object 12 0)\n"
              "[PDFA1B-FONT-001] Conformance: control \x01 and invalid \xEF\xBF\xBD bytes\n"
              "[PDFA1B-METADATA-001] Metadata: XMP packet header has no \"bytes\"\n");
    // The source path is not part of the text.
    EXPECT_EQ(report::text_report(sample_report(ValidationProfile::PdfA1b).with_source("/tmp/a.pdf")),
              report::text_report(report));
    // A single failure line is the same text as in the full report but without the newline, which
    // the full report adds.
    EXPECT_EQ(report::failure_line(report.failures[0]),
              "[PDFA1B-FONT-001] Conformance: page 1: font /F1 \"Caf\xC3\xA9\" is\tnot embedded (object 12 0)");
}

TEST(TextReportTest, CompliantReport)
{
    model::PdfDocument document;
    document.version = "2.0";
    document.page_count = 1;
    document.object_count = 9;
    // With an empty collector the text must end after the document line, and the result line
    // speaks only of implemented checks rather than claiming conformance.
    const auto report = finish_report(document, ValidationProfile::PdfUa1, ValidationFailures{}, 104);
    EXPECT_EQ(report::text_report(report),
              "PDF/UA validation\n"
              "Profile: PDF/UA-1\n"
              "Result: no failures in implemented checks\n"
              "Rules: 104 passed, 0 failed, 104 total\n"
              "Checks: 0 failed\n"
              "Document: PDF 2.0, 1 page(s), 9 object(s)\n");
}

TEST(ValidationReportTest, WithSourceReplacesTheSource)
{
    auto report = finish_report({}, ValidationProfile::PdfA1b, ValidationFailures{}, 134).with_source("/a.pdf");
    // The updated report is taken from the return value, so it is assigned back. The second path
    // must replace the first, and an absent source would compare unequal below.
    report = std::move(report).with_source("/b.pdf");
    EXPECT_EQ(report.source, std::filesystem::path("/b.pdf"));
}

}  // namespace
}  // namespace tessik::validation
