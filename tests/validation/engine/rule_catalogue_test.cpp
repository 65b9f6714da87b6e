#include <tessik/engine/rule_catalogue.hpp>
#include <tessik/engine/rule_groups.hpp>
#include <tessik/engine/validation_lazy.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessik::validation {
namespace {

using model::InspectionStage;
using report::ValidationProfile;

// Every inspection stage, in value order.
std::vector<InspectionStage> all_stages()
{
    std::vector<InspectionStage> stages;
    for (unsigned value = 0; value <= static_cast<unsigned>(InspectionStage::Complete); ++value) {
        stages.push_back(static_cast<InspectionStage>(value));
    }
    return stages;
}

std::span<const RuleGroup> rule_groups_of(ValidationProfile profile)
{
    return profile == ValidationProfile::PdfUa1 ? pdfua_rule_groups() : pdfa_rule_groups();
}

bool is_gated(std::span<const RuleGroup> groups, InspectionStage stage)
{
    return std::ranges::any_of(groups, [stage](const RuleGroup& group) { return group.gate.contains(stage); });
}

// Both group tables: named groups with a rule function each, names unique, a first group that
// ends a lazy call at its failure (it judges the document before any inspection result), and
// one end per stage for a lazy call: each stage gates at most one group, and after the last
// stage every group is evaluated.
TEST(RuleCatalogueTest, GroupTablesAreWellFormed)
{
    for (const ValidationProfile profile : {ValidationProfile::PdfUa1, ValidationProfile::PdfA1b}) {
        const std::span<const RuleGroup> groups = rule_groups_of(profile);
        SCOPED_TRACE(std::string(report::display_name(profile)));
        ASSERT_FALSE(groups.empty());
        EXPECT_TRUE(groups.front().stop_after);
        std::set<std::string_view> names;
        for (const RuleGroup& group : groups) {
            EXPECT_FALSE(group.name.empty());
            EXPECT_NE(group.evaluate, nullptr) << group.name;
            EXPECT_TRUE(names.insert(group.name).second) << group.name;
        }
        for (const InspectionStage stage : all_stages()) {
            const auto gated_by_stage = [stage](const RuleGroup& group) { return group.gate.contains(stage); };
            EXPECT_LE(std::ranges::count_if(groups, gated_by_stage), 1) << static_cast<int>(stage);
        }
        EXPECT_FALSE(is_gated(groups, InspectionStage::Complete));
    }
}

// Only the PDF/A path ends early for a document whose content stays encrypted, and only after
// its first group, the encryption rules.
TEST(RuleCatalogueTest, OnlyTheFirstPdfaGroupEndsAnUnreadableDocument)
{
    const auto ends_unreadable = [](const RuleGroup& group) { return group.ends_unreadable_document; };
    EXPECT_TRUE(pdfa_rule_groups().front().ends_unreadable_document);
    EXPECT_EQ(std::ranges::count_if(pdfa_rule_groups(), ends_unreadable), 1);
    EXPECT_EQ(std::ranges::count_if(pdfua_rule_groups(), ends_unreadable), 0);
}

// The lazy check evaluates the rules after exactly the stages that gate a group, and after the
// last stage. After any other stage the evaluation would run on into rules whose inspections
// have not run yet, and their empty records can fail rules that the finished records pass.
TEST(RuleCatalogueTest, LazyChecksEvaluateAfterTheGatingStages)
{
    for (const ValidationProfile profile : report::all_validation_profiles) {
        SCOPED_TRACE(std::string(report::display_name(profile)));
        for (const InspectionStage stage : all_stages()) {
            EXPECT_EQ(lazy_evaluation_stages(profile).contains(stage),
                      is_gated(rule_groups_of(profile), stage) || stage == InspectionStage::Complete)
                << static_cast<int>(stage);
        }
    }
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
