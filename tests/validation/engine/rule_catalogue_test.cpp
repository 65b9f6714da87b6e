#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/rule_groups.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using model::InspectionStage;
using report::ValidationProfile;

// The number of groups a lazy call evaluates when given `stage` and nothing fails: the groups
// up to and including the first whose gate holds the stage.
std::size_t groups_evaluated(std::span<const RuleGroup> groups, InspectionStage stage)
{
    for (std::size_t index = 0; index < groups.size(); ++index) {
        if (groups[index].gate.contains(stage)) {
            return index + 1;
        }
    }
    return groups.size();
}

struct StageReach {
    InspectionStage stage;
    std::size_t pdfua_groups;
    std::size_t pdfa_groups;
};

// Which groups each lazy call may evaluate. PDF/A groups are counted from the encryption group
// (1) to the font-embedding group (30); PDF/UA-1 groups from the document rules (1) to the
// font rules (5).
TEST(RuleCatalogueTest, StageGatesBoundEachLazyCall)
{
    constexpr std::array reaches = {
        StageReach{InspectionStage::DocumentFeatures, 2, 30},
        StageReach{InspectionStage::Content, 3, 14},
        StageReach{InspectionStage::IccBased, 5, 16},
        StageReach{InspectionStage::XObjects, 5, 17},
        StageReach{InspectionStage::Graphics, 5, 18},
        StageReach{InspectionStage::Annotations, 4, 19},
        StageReach{InspectionStage::Actions, 4, 20},
        StageReach{InspectionStage::Forms, 4, 21},
        StageReach{InspectionStage::DocumentFeaturesComplete, 5, 22},
        StageReach{InspectionStage::StreamSafety, 5, 26},
        StageReach{InspectionStage::UnicodeNames, 5, 26},
        StageReach{InspectionStage::Complete, 5, 30},
    };
    ASSERT_EQ(pdfua_rule_groups().size(), 5u);
    ASSERT_EQ(pdfa_rule_groups().size(), 30u);
    for (const StageReach& reach : reaches) {
        SCOPED_TRACE(static_cast<int>(reach.stage));
        EXPECT_EQ(groups_evaluated(pdfua_rule_groups(), reach.stage), reach.pdfua_groups);
        EXPECT_EQ(groups_evaluated(pdfa_rule_groups(), reach.stage), reach.pdfa_groups);
    }
}

// The 1-based positions of the groups after which a lazy call stops at a failure.
std::vector<std::size_t> stop_positions(std::span<const RuleGroup> groups)
{
    std::vector<std::size_t> positions;
    for (std::size_t index = 0; index < groups.size(); ++index) {
        if (groups[index].stop_after) {
            positions.push_back(index + 1);
        }
    }
    return positions;
}

// The first-failure stops: after each of the first 22 PDF/A groups, after stream safety (26)
// and after the Unicode-mapping group (28); on the PDF/UA-1 path after the document rules only.
TEST(RuleCatalogueTest, LazyStopsFollowTheFixedGroups)
{
    const std::vector<std::size_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                               22, 26, 28};
    EXPECT_EQ(stop_positions(pdfa_rule_groups()), expected);
    EXPECT_EQ(stop_positions(pdfua_rule_groups()), std::vector<std::size_t>{1});
    EXPECT_TRUE(pdfa_rule_groups()[0].ends_unreadable_document);
}

// Stand-in groups that record one failure each under their own id, or nothing.
void fails_a(const RuleContext&, ValidationFailures& failures)
{
    failures.push(failure("A", "a", std::nullopt, report::FailureCategory::Conformance));
}
void fails_b(const RuleContext&, ValidationFailures& failures)
{
    failures.push(failure("B", "b", std::nullopt, report::FailureCategory::Conformance));
}
void fails_c(const RuleContext&, ValidationFailures& failures)
{
    failures.push(failure("C", "c", std::nullopt, report::FailureCategory::Conformance));
}
void passes(const RuleContext&, ValidationFailures&) {}

std::vector<std::string> rule_ids(const ValidationFailures& failures)
{
    std::vector<std::string> ids;
    for (const auto& entry : failures.entries()) {
        ids.push_back(entry.rule_id);
    }
    return ids;
}

struct RunCase {
    std::string name;
    ValidationMode mode;
    std::optional<InspectionStage> stage;
    bool unreadable;  // encrypted, and the content stayed encrypted
    std::vector<std::string> expected;
};

// How the run over a table of groups ends: stops and gates apply in lazy mode only, stops only
// once a failure exists, gates whatever was found; a document whose content stays encrypted
// ends the run after the encryption group in every mode.
TEST(RuleCatalogueTest, RunHonoursStopsGatesAndTheEncryptionExit)
{
    const std::array groups = {
        RuleGroup{.name = "encryption", .evaluate = passes, .stop_after = true, .ends_unreadable_document = true},
        RuleGroup{.name = "a", .evaluate = fails_a, .gate = {InspectionStage::Content}},
        RuleGroup{.name = "b", .evaluate = fails_b, .stop_after = true},
        RuleGroup{.name = "pass", .evaluate = passes, .stop_after = true, .gate = {InspectionStage::Graphics}},
        RuleGroup{.name = "c", .evaluate = fails_c},
    };
    const std::vector<RunCase> cases = {
        {"exhaustive", ValidationMode::Exhaustive, std::nullopt, false, {"A", "B", "C"}},
        {"exhaustive ignores the stage", ValidationMode::Exhaustive, InspectionStage::Content, false, {"A", "B", "C"}},
        {"lazy without stage stops at the first stop point", ValidationMode::Lazy, std::nullopt, false, {"A", "B"}},
        {"lazy gate", ValidationMode::Lazy, InspectionStage::Content, false, {"A"}},
        {"lazy gate beyond the stop", ValidationMode::Lazy, InspectionStage::Graphics, false, {"A", "B"}},
        {"unreadable, exhaustive", ValidationMode::Exhaustive, std::nullopt, true, {}},
        {"unreadable, lazy", ValidationMode::Lazy, InspectionStage::Complete, true, {}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        model::PdfDocument document;
        document.encrypted = c.unreadable;
        document.encrypted_content_unavailable = c.unreadable;
        const model::InspectionSummary inspections;
        const RuleContext context{.document = document,
                                  .inspections = inspections,
                                  .profile = ValidationProfile::PdfA1b,
                                  .mode = c.mode,
                                  .stage = c.stage,
                                  .output_color_space = std::nullopt};
        ValidationFailures failures;
        run_rule_groups(groups, context, failures);
        EXPECT_EQ(rule_ids(failures), c.expected);
    }
}

// Only decrypted content is judged beyond encryption: a flagged decryption failure alone does
// not end the run when the document is not encrypted.
TEST(RuleCatalogueTest, EncryptionExitNeedsBothFacts)
{
    const std::array groups = {
        RuleGroup{.name = "encryption", .evaluate = passes, .ends_unreadable_document = true},
        RuleGroup{.name = "a", .evaluate = fails_a},
    };
    model::PdfDocument document;
    document.encrypted_content_unavailable = true;
    const model::InspectionSummary inspections;
    const RuleContext context{.document = document,
                              .inspections = inspections,
                              .profile = ValidationProfile::PdfA1b,
                              .mode = ValidationMode::Exhaustive,
                              .stage = std::nullopt,
                              .output_color_space = std::nullopt};
    ValidationFailures failures;
    run_rule_groups(groups, context, failures);
    EXPECT_EQ(rule_ids(failures), std::vector<std::string>{"A"});
}

// An inspection summary in which a PDF/A font list and a colour list fail.
model::InspectionSummary failing_pdfa_findings()
{
    model::InspectionSummary inspections;
    inspections.icc_based.failures_pdfa2 = {{model::PdfObjectId{7, 0}, "ICCBased profile is wrong"}};
    inspections.font_embedding.failures = {{model::PdfObjectId{9, 0}, "font object 9 0"}};
    return inspections;
}

bool has_rule(const ValidationFailures& failures, std::string_view rule_id)
{
    const auto ids = rule_ids(failures);
    return std::ranges::find(ids, rule_id) != ids.end();
}

// The two paths are apart: PDF/UA-1 evaluates no PDF/A rule.
TEST(RuleCatalogueTest, PdfUaEvaluatesNoPdfaRule)
{
    const model::PdfDocument document;
    const ValidationFailures failures = collect_validation_failures(
        document, failing_pdfa_findings(), ValidationProfile::PdfUa1, ValidationMode::Exhaustive, std::nullopt);
    for (const auto& entry : failures.entries()) {
        EXPECT_FALSE(entry.rule_id.starts_with("PDFA")) << entry.rule_id;
    }
}

// Exhaustive mode evaluates every group whatever stage it is given; for a document whose
// content stays encrypted nothing beyond the encryption rule is judged.
TEST(RuleCatalogueTest, CollectEvaluatesEveryGroupOrStopsAtUnreadableContent)
{
    model::PdfDocument document;
    const model::InspectionSummary inspections = failing_pdfa_findings();
    const ValidationFailures all = collect_validation_failures(document, inspections, ValidationProfile::PdfA2b,
                                                               ValidationMode::Exhaustive, InspectionStage::Content);
    EXPECT_TRUE(has_rule(all, "PDFA1B-ICCBASED-001"));
    EXPECT_TRUE(has_rule(all, "PDFA1B-FONT-EMBEDDING-001"));

    document.encrypted = true;
    document.encrypted_content_unavailable = true;
    for (ValidationMode mode : {ValidationMode::Exhaustive, ValidationMode::Lazy}) {
        const ValidationFailures unreadable =
            collect_validation_failures(document, inspections, ValidationProfile::PdfA2b, mode, std::nullopt);
        for (const auto& entry : unreadable.entries()) {
            EXPECT_EQ(entry.rule_id, "PDFA1B-ENCRYPTION-001");
        }
    }
}

}  // namespace
}  // namespace tessik::validation
