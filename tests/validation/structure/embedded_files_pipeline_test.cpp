#include <tessik/engine/validation.hpp>
#include <tessik/engine/validation_lazy.hpp>
#include <tessik/work_ledger.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "structure_fixtures.hpp"

// Whole validations of documents with embedded files and optional content. They need the
// document-features inspection to call the file and optional-content checks.
namespace tessik::validation {
namespace {

using report::ValidationProfile;
using test::PdfaFile;
using enum ValidationProfile;

std::vector<std::string> rule_ids(std::string bytes, ValidationProfile profile,
                                  const limits::SafetyLimits& limits = limits::SafetyLimits::defaults())
{
    const auto report =
        validate_pdf_bytes(std::make_shared<const std::string>(std::move(bytes)), {.limits = limits, .profile = profile});
    EXPECT_TRUE(report.has_value()) << report.error().message();
    std::vector<std::string> ids;
    for (const auto& failure : report.value_or(report::ValidationReport{}).failures) {
        ids.push_back(failure.rule_id);
    }
    return ids;
}

bool has_rule(const std::vector<std::string>& ids, std::string_view rule_id)
{
    return std::ranges::find(ids, rule_id) != ids.end();
}

bool lazily_compliant(const std::string& bytes, ValidationProfile profile)
{
    const auto answer =
        validate_bytes_lazy(std::make_shared<const std::string>(bytes), profile, limits::SafetyLimits::defaults());
    EXPECT_TRUE(answer.has_value()) << answer.error().message();
    return answer.has_value() && answer->is_compliant;
}

// A PDF/A-2b file that embeds the next one, `levels` deep, around a PDF/A-1b file.
std::string chain(std::size_t levels, std::uint32_t copies = 1)
{
    std::string file = test::pdfa_file(1);
    for (std::size_t level = 0; level < levels; ++level) {
        file = test::pdfa_file(PdfaFile{.part = 2, .embedded = file, .copies = copies});
    }
    return file;
}

TEST(EmbeddedFilesPipelineTest, EmbeddedFilesPerProfile)
{
    const std::string text = test::pdfa_file(PdfaFile{.part = 1, .embedded = "plain text"});
    EXPECT_TRUE(has_rule(rule_ids(text, PdfA1b), "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"));

    const std::string compliant_inner = test::pdfa_file(PdfaFile{.part = 2, .embedded = test::pdfa_file(1)});
    EXPECT_FALSE(has_rule(rule_ids(compliant_inner, PdfA2b), "PDFA2B-EMBEDDED-FILE-PDFA-001"));
    EXPECT_TRUE(lazily_compliant(compliant_inner, PdfA2b));
    const std::string text_inner = test::pdfa_file(PdfaFile{.part = 2, .embedded = "%PDF-1.7 but nothing else"});
    EXPECT_TRUE(has_rule(rule_ids(text_inner, PdfA2b), "PDFA2B-EMBEDDED-FILE-PDFA-001"));
    EXPECT_FALSE(lazily_compliant(text_inner, PdfA2b));

    const std::string bare = test::pdfa_file(
        PdfaFile{.part = 3, .embedded = "text", .mime_type = false, .relationship = false, .associated = false});
    const std::vector<std::string> bare_ids = rule_ids(bare, PdfA3b);
    for (const char* rule : {"PDFA3B-EMBEDDED-FILE-MIME-001", "PDFA3B-FILE-SPEC-AF-RELATIONSHIP-001",
                             "PDFA3B-FILE-SPEC-ASSOCIATION-001"}) {
        EXPECT_TRUE(has_rule(bare_ids, rule)) << rule;
    }
    const std::string described = test::pdfa_file(PdfaFile{.part = 3, .embedded = "text", .associated = true});
    const std::vector<std::string> described_ids = rule_ids(described, PdfA3b);
    for (const char* rule : {"PDFA3B-EMBEDDED-FILE-MIME-001", "PDFA3B-FILE-SPEC-AF-RELATIONSHIP-001",
                             "PDFA3B-FILE-SPEC-ASSOCIATION-001"}) {
        EXPECT_FALSE(has_rule(described_ids, rule)) << rule;
    }
}

TEST(EmbeddedFilesPipelineTest, OptionalContentPerProfile)
{
    const std::string duplicated = test::pdfa_file(PdfaFile{
        .part = 2, .catalog_entries = "/OCProperties << /D << /Name (View) >> /Configs [<< /Name (View) /AS [] >>] >>"});
    const std::vector<std::string> ids = rule_ids(duplicated, PdfA2b);
    EXPECT_TRUE(has_rule(ids, "PDFA2B-OPTIONAL-CONTENT-DUPLICATE-NAME-001"));
    EXPECT_TRUE(has_rule(ids, "PDFA2B-OPTIONAL-CONTENT-AS-001"));
    const std::string distinct = test::pdfa_file(
        PdfaFile{.part = 2, .catalog_entries = "/OCProperties << /D << /Name <436166E9> >> /Configs [<< /Name "
                                               "<436166E8> >>] >>"});
    EXPECT_FALSE(has_rule(rule_ids(distinct, PdfA2b), "PDFA2B-OPTIONAL-CONTENT-DUPLICATE-NAME-001"));
}

// Eight levels of embedded files are checked; a ninth is not verified, so the chain fails.
TEST(EmbeddedFilesPipelineTest, NestingBoundEndsAChainOneLevelPastIt)
{
    EXPECT_TRUE(lazily_compliant(chain(8), PdfA2b));
    EXPECT_FALSE(has_rule(rule_ids(chain(8), PdfA2b), "PDFA2B-EMBEDDED-FILE-PDFA-001"));
    EXPECT_FALSE(lazily_compliant(chain(9), PdfA2b));
    EXPECT_TRUE(has_rule(rule_ids(chain(9), PdfA2b), "PDFA2B-EMBEDDED-FILE-PDFA-001"));
}

// Ten specifications per level, each with its own copy of the next level, eight levels deep:
// answers remembered by content keep this to a few validations per level instead of 10^8.
TEST(EmbeddedFilesPipelineTest, IdenticalEmbeddedFilesAreValidatedOncePerLevel)
{
    const std::string wide = chain(8, 10);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(lazily_compliant(wide, PdfA2b));
    EXPECT_FALSE(lazily_compliant(chain(9, 10), PdfA2b));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A validation that does every repeat again for comparison does so in the files it embeds too:
// the embedded file paints one form three times, which reusing work executes once and replays.
TEST(EmbeddedFilesPipelineTest, RepeatedWorkIsDoneAgainInEmbeddedFilesWhereTheValidationDoesItAgain)
{
    const std::string inner = test::pdfa_file(PdfaFile{
        .page_entries = "/Resources << /XObject << /Fm0 10 0 R >> >>",
        .page_contents = "/Fm0 Do /Fm0 Do /Fm0 Do",
        .objects = {{10, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 m 10 10 l S"}},
    });
    const std::string outer = test::pdfa_file(PdfaFile{.part = 2, .embedded = inner});
    const auto replayed = [](const std::string& bytes, bool reuse_repeated_work) {
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        const auto report = validate_bytes_with_mode(std::make_shared<const std::string>(bytes), PdfA2b, work,
                                                     ValidationMode::Exhaustive, reuse_repeated_work);
        EXPECT_TRUE(report.has_value()) << report.error().message();
        return work.counts().replayed_content_executions;
    };
    struct Case {
        const char* name;
        const std::string& file;
        bool reuse_repeated_work;
        bool replays;
    };
    const Case cases[] = {
        {"the painting file, reusing", inner, true, true},
        {"the painting file, doing again", inner, false, false},
        // The embedding file's own page is empty: whatever it replays, its embedded file did.
        {"the embedding file, reusing", outer, true, true},
        {"the embedding file, doing again", outer, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replayed(c.file, c.reuse_repeated_work) > 0, c.replays);
    }
}

// An embedded file that breaks a safety limit ends the outer validation with that error.
TEST(EmbeddedFilesPipelineTest, SafetyLimitInsideAnEmbeddedFileEndsTheValidation)
{
    std::vector<test::TestObject> crowded = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                             {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
    for (std::uint32_t number = 3; number < 40; ++number) {
        crowded.push_back({number, "<< >>"});
    }
    const std::string outer = test::pdfa_file(
        PdfaFile{.part = 2, .embedded = test::document_bytes(crowded, "<< /Size 40 /Root 1 0 R >>")});
    auto limits = limits::SafetyLimits::defaults();
    limits.max_object_count = 20;
    const auto bytes = std::make_shared<const std::string>(outer);
    const auto expect_too_many_objects = [](const ValidationError& error) {
        const PdfError* inner = error.get_if<PdfError>();
        ASSERT_NE(inner, nullptr) << error.message();
        EXPECT_TRUE(inner->is<error::TooManyObjects>()) << error.message();
    };
    const auto report = validate_pdf_bytes(bytes, {.limits = limits, .profile = PdfA2b});
    ASSERT_FALSE(report.has_value());
    expect_too_many_objects(report.error());
    const auto answer = validate_bytes_lazy(bytes, PdfA2b, limits);
    ASSERT_FALSE(answer.has_value());
    expect_too_many_objects(answer.error());
}

// Validating an embedded file spends the budget of the validation that embeds it: one document,
// one budget, however its files are nested. Each file here paints a 600-byte appearance.
TEST(EmbeddedFilesPipelineTest, NestedValidationsSpendTheEmbeddingValidationsBudget)
{
    const auto painted = [](int part, std::optional<std::string> embedded) {
        return test::pdfa_file(PdfaFile{
            .part = part,
            .embedded = std::move(embedded),
            .page_entries = "/Annots [10 0 R]",
            .objects = {{10, "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 /AP << /N 11 0 R >> >>"},
                        {11, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", std::string(600, ' ')}}});
    };
    const auto inner = std::make_shared<const std::string>(painted(1, std::nullopt));
    const auto outer = std::make_shared<const std::string>(painted(2, *inner));
    struct Spent {
        bool validated = false;
        std::string error;
        work_ledger::WorkCounts counts;
        std::size_t decoded = 0;  // the ledger's total
    };
    // Each file under the profile it declares, so that a yes-or-no answer reads its content too.
    const auto spend = [&](const std::shared_ptr<const std::string>& bytes, const limits::SafetyLimits& limits,
                           bool lazily) {
        const ValidationProfile profile = bytes == inner ? PdfA1b : PdfA2b;
        work_ledger::WorkLedger work(limits);
        Spent spent;
        if (lazily) {
            const auto answer = validate_bytes_lazy(bytes, profile, work);
            spent.validated = answer.has_value();
            spent.error = answer ? "" : answer.error().message();
        } else {
            const auto report = validate_bytes_with_mode(bytes, profile, work, ValidationMode::Exhaustive);
            spent.validated = report.has_value();
            spent.error = report ? "" : report.error().message();
        }
        spent.counts = work.counts();
        spent.decoded = work.decoded_bytes();
        return spent;
    };
    auto limits = limits::SafetyLimits::defaults();
    for (const bool lazily : {false, true}) {
        SCOPED_TRACE(lazily ? "yes-or-no answer" : "report");
        const Spent alone = spend(inner, limits, lazily);
        ASSERT_TRUE(alone.validated) << alone.error;
        EXPECT_EQ(alone.counts.decoded_content_bytes, 600u);
        EXPECT_EQ(alone.counts.nested_validations, 0u);
        const Spent both = spend(outer, limits, lazily);
        ASSERT_TRUE(both.validated) << both.error;
        EXPECT_EQ(both.counts.nested_validations, 1u);
        EXPECT_EQ(both.counts.decoded_content_bytes, 1200u);
    }
    // Each file fits the limit alone; together they need the outer content, the inner file
    // decoded, its validation (a small file costs the floor), the inner content and the other
    // streams both files decode (their metadata).
    limits.max_total_decoded_content_size = limits::SafetyLimits::defaults().max_total_decoded_content_size;
    const std::size_t together = spend(outer, limits, false).decoded;
    EXPECT_GE(together, 600 + inner->size() + work_ledger::WorkLedger::nested_validation_floor + 600);
    for (const bool lazily : {false, true}) {
        SCOPED_TRACE(lazily ? "yes-or-no answer" : "report");
        limits.max_total_decoded_content_size = together;
        EXPECT_TRUE(spend(inner, limits, lazily).validated);
        EXPECT_TRUE(spend(outer, limits, lazily).validated);
        limits.max_total_decoded_content_size = together - 1;
        const Spent both = spend(outer, limits, lazily);
        EXPECT_FALSE(both.validated);
        EXPECT_TRUE(both.error == PdfError(error::TotalContentDecodeLimit{together - 1}).message() ||
                    both.error == PdfError(error::TotalDecodedStreamLimit{together - 1}).message())
            << both.error;
    }
}

// A PDF/A-2b file `name`d in its own object that embeds `children`, each compressed and named
// from its EmbeddedFiles name tree.
std::string embedding_file(std::string_view name, const std::vector<std::string>& children)
{
    std::vector<test::TestObject> objects = {
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, "", ""},
        {5, "/Type /Metadata /Subtype /XML", test::pdfa_metadata(2)},
        {9, fmt::format("({})", name)},
    };
    std::string names;
    for (std::uint32_t child = 0; child < children.size(); ++child) {
        const std::uint32_t specification = 10 + 2 * child;
        names += fmt::format(" (f{}) {} 0 R", child, specification);
        objects.push_back({specification, fmt::format("<< /Type /Filespec /F (f{0}) /UF (f{0}) /AFRelationship "
                                                      "/Source /EF << /F {1} 0 R >> >>",
                                                      child, specification + 1)});
        objects.push_back({specification + 1, "/Type /EmbeddedFile /Subtype /application#2Fpdf", children[child], true});
    }
    objects.push_back({1, fmt::format("<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /Names << /EmbeddedFiles << "
                                      "/Names [{}] >> >> >>",
                                      names)});
    std::ranges::sort(objects, {}, &test::TestObject::number);
    return test::document_bytes(objects, fmt::format("<< /Size {} /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                                                     "<00112233445566778899AABBCCDDEEFF>] >>",
                                                     objects.back().number + 1));
}

// A tree of distinct files, `fanout` under each, `levels` below the root; `nested` receives the
// size of every file below the root.
std::string tree_of_files(std::size_t levels, std::size_t fanout, std::vector<std::size_t>& nested,
                          const std::string& name = "root")
{
    std::vector<std::string> children;
    for (std::size_t child = 0; levels > 0 && child < fanout; ++child) {
        children.push_back(tree_of_files(levels - 1, fanout, nested, fmt::format("{}.{}", name, child)));
        nested.push_back(children.back().size());
    }
    return embedding_file(name, children);
}

// Every file of a tree of distinct files is validated once per profile it is tried as, and each
// validation is charged: the work of the whole tree is bounded by what the ledger allows, and a
// total of a few validations stops the tree after as many.
TEST(EmbeddedFilesPipelineTest, ATreeOfDistinctFilesIsValidatedOnceAndChargedPerValidation)
{
    std::vector<std::size_t> nested;
    const auto tree = std::make_shared<const std::string>(tree_of_files(3, 3, nested));
    ASSERT_EQ(nested.size(), 3u + 9u + 27u);
    const auto run = [&](bool lazily, work_ledger::WorkLedger& work) {
        if (lazily) {
            const auto answer = validate_bytes_lazy(tree, PdfA2b, work);
            return answer ? std::string(answer->is_compliant ? "" : "not compliant") : answer.error().message();
        }
        const auto report = validate_bytes_with_mode(tree, PdfA2b, work, ValidationMode::Exhaustive);
        return report ? std::string(report->is_compliant ? "" : "not compliant") : report.error().message();
    };
    const std::size_t floor = work_ledger::WorkLedger::nested_validation_floor;
    std::size_t decoded_files = 0;
    for (const std::size_t size : nested) {
        ASSERT_LT(size, floor);
        decoded_files += size;
    }
    // Each file is decoded once by the file that embeds it, and validated twice: it fails PDF/A-1b
    // (it declares part 2), passes PDF/A-2b, and each validation costs at least the floor.
    const std::size_t charged = decoded_files + 2 * nested.size() * floor;
    for (const bool lazily : {false, true}) {
        SCOPED_TRACE(lazily ? "yes-or-no answer" : "report");
        work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
        EXPECT_EQ(run(lazily, work), "");
        EXPECT_EQ(work.counts().nested_validations, 2 * nested.size());
        EXPECT_GE(work.decoded_bytes(), charged);
        EXPECT_LE(work.decoded_bytes(), charged + 4096 * nested.size());  // the files' own small streams

        auto tight = limits::SafetyLimits::defaults();
        tight.max_total_decoded_content_size = 10 * floor;
        work_ledger::WorkLedger few(tight);
        EXPECT_EQ(run(lazily, few), PdfError(error::TotalDecodedStreamLimit{10 * floor}).message());
        EXPECT_LE(few.counts().nested_validations, 10u);
    }
}

// What a document gives under PDF/A-2b: the report or the error text, and the yes-or-no answer.
struct Outcome {
    std::optional<report::ValidationReport> report;
    std::string error;
    std::optional<bool> compliant;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const std::shared_ptr<const std::string>& bytes)
{
    Outcome outcome;
    if (auto report = validate_pdf_bytes(bytes, {.limits = limits::SafetyLimits::defaults(), .profile = PdfA2b})) {
        outcome.report = std::move(*report);
    } else {
        outcome.error = report.error().message();
    }
    if (const auto answer = validate_bytes_lazy(bytes, PdfA2b, limits::SafetyLimits::defaults())) {
        outcome.compliant = answer->is_compliant;
    }
    return outcome;
}

// A PDF/A-2b file around `inner`, `levels` times.
std::string wrapped(std::string inner, std::size_t levels)
{
    for (std::size_t level = 0; level < levels; ++level) {
        inner = test::pdfa_file(PdfaFile{.part = 2, .embedded = inner, .copies = 2});
    }
    return inner;
}

// Each validation carries its own record of nested checks: validations of nested documents run
// at once on several threads give what each gives alone.
TEST(EmbeddedFilesPipelineTest, ConcurrentNestedValidationsMatchSingleThreadedOnes)
{
    const std::string not_pdfa = "%PDF-1.7 but nothing else";
    std::vector<std::shared_ptr<const std::string>> documents;
    for (std::string bytes : {chain(3), chain(4, 2), wrapped(not_pdfa, 3), wrapped(test::pdfa_file(1), 2), chain(9),
                              wrapped(chain(6), 2), wrapped(chain(7), 2)}) {
        documents.push_back(std::make_shared<const std::string>(std::move(bytes)));
    }
    std::vector<Outcome> alone;
    for (const auto& document : documents) {
        alone.push_back(outcome_of(document));
    }
    // The innermost file eight levels down is checked; nine levels down it is not.
    const std::vector<std::optional<bool>> answers = {true, true, false, true, false, true, false};
    for (std::size_t document = 0; document < documents.size(); ++document) {
        ASSERT_EQ(alone[document].compliant, answers[document]) << document;
    }

    // Every thread goes through every document twice, each starting at another one.
    constexpr std::size_t thread_count = 6;
    constexpr std::size_t rounds = 2;
    std::vector<std::vector<Outcome>> found(thread_count, std::vector<Outcome>(rounds * documents.size()));
    std::vector<std::thread> threads;
    for (std::size_t thread = 0; thread < thread_count; ++thread) {
        threads.emplace_back([&, thread] {
            for (std::size_t step = 0; step < rounds * documents.size(); ++step) {
                found[thread][step] = outcome_of(documents[(thread + step) % documents.size()]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t thread = 0; thread < thread_count; ++thread) {
        for (std::size_t step = 0; step < rounds * documents.size(); ++step) {
            const std::size_t document = (thread + step) % documents.size();
            EXPECT_TRUE(found[thread][step] == alone[document]) << "thread " << thread << ", document " << document;
        }
    }
}

}  // namespace
}  // namespace tessik::validation

namespace tessik::validation {
namespace {

// An /AF array of a page annotation is an association; a specification named nowhere is not.
TEST(EmbeddedFilesPipelineTest, AssociationsThroughPageAnnotations)
{
    const auto with_annotation_af = [](std::string_view annotation_af) {
        return test::document_bytes(
            {{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [<< /Type /Annot /Subtype /Link "
                 "/Rect [0 0 10 10] /F 4 /Border [0 0 0]" + std::string(annotation_af) + " >>] >>"},
             {4, "<< /Type /Filespec /F (a.txt) /UF (a.txt) /AFRelationship /Data /EF << /F 6 0 R >> >>"},
             {5, "/Type /Metadata /Subtype /XML", test::pdfa_metadata(3)},
             {6, "/Type /EmbeddedFile /Subtype /text#2Fplain", std::string("text")}},
            "<< /Size 7 /Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>");
    };
    EXPECT_FALSE(has_rule(rule_ids(with_annotation_af(" /AF [4 0 R]"), PdfA3b), "PDFA3B-FILE-SPEC-ASSOCIATION-001"));
    EXPECT_TRUE(has_rule(rule_ids(with_annotation_af(""), PdfA3b), "PDFA3B-FILE-SPEC-ASSOCIATION-001"));
}

}  // namespace
}  // namespace tessik::validation
