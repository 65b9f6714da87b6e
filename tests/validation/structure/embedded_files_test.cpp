/*
 * Tests of how specifications of files embedded in a PDF are found and judged: their names,
 * relationships, MIME types and whether the embedded data is itself PDF/A. Each test writes small
 * documents as lists of objects, and the helpers walk_name_tree and walk_objects load them, run
 * one walker and return its status next to what it found. A broken rule appears as a finding while
 * the status stays good; an exceeded limit or a cycle appears as an error in the status. Each
 * helper call builds its own work ledger, so counts and charges belong to one walk. Expected
 * findings are compared as ordered vectors, which fixes the order of reporting too.
 */
#include <tessik/engine/validation_nested.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/structure/embedded_files.hpp>
#include <tessik/structure/file_spec.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "filter_encoders.hpp"
#include "structure_fixtures.hpp"

namespace tessik::document_features {
namespace {

using test::TestObject;

using enum report::ValidationProfile;

// A demand says which rules a walk judges, so the same objects yield different findings under
// different profiles. The sets can be joined through their bits, as the test of file names does
// for PDF/A-3b and PDF/UA-1.
const FeatureDemand pdfa1b_demand = FeatureDemand::for_profile(PdfA1b);
const FeatureDemand pdfa2b_demand = FeatureDemand::for_profile(PdfA2b);
const FeatureDemand pdfa3b_demand = FeatureDemand::for_profile(PdfA3b);
const FeatureDemand pdfua1_demand = FeatureDemand::for_profile(PdfUa1);

// Tests that need a tighter limit copy this and lower one field, so that no other limit can be
// what ends the walk.
const limits::SafetyLimits defaults = limits::SafetyLimits::defaults();

// What the tests compare of a rule failure. The id is empty when the specification is written
// directly in its container and so has no object number of its own.
struct Finding {
    std::optional<PdfObjectId> id;
    std::string description;
    bool operator==(const Finding&) const = default;
};

// Keeps order and duplicates, so a finding reported twice or out of turn fails the comparison.
std::vector<Finding> findings(const std::vector<RuleFailure>& failures)
{
    std::vector<Finding> out;
    for (const RuleFailure& failure : failures) {
        out.push_back({failure.object_id, failure.description});
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Finding. A finding for object 5 prints as "5 0: ...", one without an id as "-: ...".
void PrintTo(const Finding& finding, std::ostream* out)
{
    *out << (finding.id ? fmt::format("{} {}", finding.id->object_number, finding.id->generation) : "-") << ": "
         << finding.description;
}

const std::string ef_in_name_tree = "file specification in the EmbeddedFiles name tree contains an EF entry";
const std::string missing_or_empty = "embedded-file specification is missing or has an empty /F or /UF";

TEST(MimeTypeTest, TypeAndSubtypeOfTokenCharacters)
{
    // One slash must separate two non-empty parts made of token characters. A parameter fails on
    // its semicolon, "text/ plain" on the space, and the last value on its two bytes outside
    // ASCII. The escape \xA9 ends before the x, which is no hexadecimal digit.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"application/pdf", true},  {"text/plain", true},      {"application/vnd.ms-excel", true},
        {"image/svg+xml", true},    {"x_y/a_b", true},         {"pdf", false},
        {"text/plain;charset=utf-8", false}, {"a/b/c", false}, {"/pdf", false},
        {"application/", false},    {"text/ plain", false},    {"", false},
        {"t\xC3\xA9xt/plain", false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(is_mime_type(value), expected) << value;
    }
}

TEST(FileSpecTest, FindsEmbeddedFilesByIdentity)
{
    const pdf::Document document = test::load_test_objects({
        {1, "<< /Type /Catalog >>"},
        {5, "<< /Type /Filespec /EF << /F 6 0 R >> >>"},
        {6, "<< /EF null >>"},
    });
    // Passed as a reference, the specification is reported under its own number; the same
    // dictionary passed directly is reported without one.
    const auto by_reference = file_spec::inspect(document, test::reference_to(5), defaults, "context");
    ASSERT_TRUE(by_reference.has_value());
    EXPECT_EQ(*by_reference, (report::RuleFailure{PdfObjectId{5, 0}, "context contains an EF entry"}));
    const auto direct = file_spec::inspect(document, *document.find({5, 0}), defaults, "context");
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(*direct, (report::RuleFailure{std::nullopt, "context contains an EF entry"}));
    // Object 6 has a null /EF, which counts as no entry, and object 99 does not exist. Neither is
    // an error: the outer result holds a value, and the optional inside it is empty.
    for (const std::uint32_t number : {6u, 99u}) {
        const auto none = file_spec::inspect(document, test::reference_to(number), defaults, "context");
        ASSERT_TRUE(none.has_value());
        EXPECT_FALSE(none->has_value()) << number;
    }
}

// The status tells whether the walk reached its end; the lists hold the findings of two separate
// rules.
struct NameTreeResult {
    PdfResult<void> status;
    std::vector<Finding> with_embedded_files;
    std::vector<Finding> missing_or_empty;
};

// Object 1 must be a catalog whose /Names leads to a dictionary with an /EmbeddedFiles entry,
// because the lookups are dereferenced unchecked. The limits reach only the ledger, not the
// loading of the document.
NameTreeResult walk_name_tree(const std::vector<TestObject>& objects, FeatureDemand demand,
                              const limits::SafetyLimits& limits = defaults)
{
    const pdf::Document document = test::load_test_objects(objects);
    const pdf::Dictionary catalog = test::dictionary_of(document, 1);
    const pdf::Object* names = catalog.find("Names");
    const auto name_dictionary = object_resolution::dictionary_based(document.resolve(*names));
    std::vector<RuleFailure> failures;
    std::vector<RuleFailure> missing;
    work_ledger::WorkLedger work(limits);
    // The walk runs inside this initializer and fills failures and missing, so the two lists start
    // empty here and are converted only afterwards.
    NameTreeResult result{
        inspect_name_tree(document, *name_dictionary->find("EmbeddedFiles"), work, demand.contains(0x0080),
                          demand.contains(0x0100), failures, missing),
        {}, {}};
    result.with_embedded_files = findings(failures);
    result.missing_or_empty = findings(missing);
    return result;
}

TEST(EmbeddedFilesNameTreeTest, SpecificationsWithEmbeddedFiles)
{
    // Breaks both rules at once, by having /EF and by its empty /UF, so it is the demand that
    // decides which list receives a finding.
    const std::string with_ef = "<< /Type /Filespec /F (a) /UF () /EF << /F 9 0 R >> >>";
    const auto catalog = [](std::string_view tree) {
        return TestObject{1, fmt::format("<< /Type /Catalog /Names << /EmbeddedFiles {} >> >>", tree)};
    };
    // PDF/A-1: one finding per value carrying /EF, with the identifier only for a reference;
    // /Names before /Kids.
    const auto pdfa1 = walk_name_tree({catalog("<< /Kids [3 0 R] /Names [(a.txt) 5 0 R (b.txt) " + with_ef +
                                               " (c.txt) << /F (c) >> (dangling)] >>"),
                                       {3, "<< /Names [(d.txt) 6 0 R] >>"},
                                       {5, with_ef},
                                       {6, with_ef}},
                                      pdfa1b_demand);
    ASSERT_TRUE(pdfa1.status.has_value());
    // Object 6 comes last although /Kids is written before /Names. The value for (c.txt) has no
    // /EF, and the key (dangling) has no value at all; both pass without a finding or an error.
    EXPECT_EQ(pdfa1.with_embedded_files, (std::vector<Finding>{{PdfObjectId{5, 0}, ef_in_name_tree},
                                                               {std::nullopt, ef_in_name_tree},
                                                               {PdfObjectId{6, 0}, ef_in_name_tree}}));
    EXPECT_TRUE(pdfa1.missing_or_empty.empty());

    // PDF/UA-1: only specifications written directly are judged here.
    const auto pdfua = walk_name_tree({catalog("<< /Names [(a) " + with_ef + " (b) 5 0 R (c) << /EF << >> /F (c) "
                                               "/UF (c) >>] >>"),
                                       {5, with_ef}},
                                      pdfua1_demand);
    ASSERT_TRUE(pdfua.status.has_value());
    EXPECT_TRUE(pdfua.with_embedded_files.empty());
    // Only the value for (a) counts. Object 5 has the same empty /UF but is named by reference,
    // and the value for (c) has both names filled.
    EXPECT_EQ(pdfua.missing_or_empty, (std::vector<Finding>{{std::nullopt, missing_or_empty}}));
}

TEST(EmbeddedFilesNameTreeTest, CyclesDepthAndNodeCountEndTheWalk)
{
    const TestObject catalog{1, "<< /Type /Catalog /Names << /EmbeddedFiles 3 0 R >> >>"};
    // Nodes 3 and 4 name each other. The cycle gives the same error as a tree that is too deep,
    // carrying 256 under the default limits.
    const auto cycle = walk_name_tree({catalog, {3, "<< /Kids [4 0 R] >>"}, {4, "<< /Kids [3 0 R] >>"}},
                                      pdfa1b_demand);
    ASSERT_FALSE(cycle.status.has_value());
    EXPECT_EQ(cycle.status.error(), PdfError(error::ReferenceDepth{256}));

    // A node met twice on different branches is no cycle: it is read once, and its findings
    // count once.
    const auto shared = walk_name_tree({catalog, {3, "<< /Kids [4 0 R 4 0 R] >>"}, {4, "<< /Names [(a) 5 0 R] >>"},
                                        {5, "<< /EF << >> >>"}},
                                       pdfa1b_demand);
    ASSERT_TRUE(shared.status.has_value());
    EXPECT_EQ(shared.with_embedded_files.size(), 1u);

    std::vector<TestObject> chain = {catalog};
    // Ten nodes, 3 to 12, each with the next as its only child; the last names object 13, which
    // does not exist. Both limits below must therefore stop the walk before it gets there.
    for (std::uint32_t number = 3; number < 13; ++number) {
        chain.push_back({number, fmt::format("<< /Kids [{} 0 R] >>", number + 1)});
    }
    auto shallow = defaults;
    shallow.max_reference_depth = 8;
    const auto deep = walk_name_tree(chain, pdfa1b_demand, shallow);
    ASSERT_FALSE(deep.status.has_value());
    EXPECT_EQ(deep.status.error(), PdfError(error::ReferenceDepth{8}));

    // With five objects allowed, the sixth node ends the walk. The error carries the count reached
    // and then the limit, hence {6, 5}.
    auto few = defaults;
    few.max_object_count = 5;
    const auto many = walk_name_tree(chain, pdfa1b_demand, few);
    ASSERT_FALSE(many.status.has_value());
    EXPECT_EQ(many.status.error(), PdfError(error::TooManyObjects{6, 5}));
}

// A chain of nodes far deeper than any native stack allows is walked under unlimited limits, up to
// the fixed ceiling of tree levels.
TEST(EmbeddedFilesNameTreeTest, DeepTreesNeedNoRecursion)
{
    // Also the number of the last object: the nodes run from 3 to 60000, which makes 59998 levels.
    constexpr std::uint32_t depth = 60000;
    // Past the ceiling the walk would end there even under unlimited limits, and the test would no
    // longer show that depth alone is harmless.
    static_assert(depth < fixed_ceilings::tree_walk_levels);
    std::vector<TestObject> chain = {{1, "<< /Type /Catalog /Names << /EmbeddedFiles 3 0 R >> >>"}};
    for (std::uint32_t number = 3; number < depth; ++number) {
        chain.push_back({number, fmt::format("<< /Kids [{} 0 R] >>", number + 1)});
    }
    // The only specification sits at the very bottom, so the single finding proves that the walk
    // went all the way down.
    chain.push_back({depth, "<< /Names [(a) << /EF << >> >>] >>"});
    const auto walked = walk_name_tree(chain, pdfa1b_demand, limits::SafetyLimits::unlimited());
    ASSERT_TRUE(walked.status.has_value());
    EXPECT_EQ(walked.with_embedded_files.size(), 1u);
}

TEST(AssociatedFilesTest, ReferencesOfOneAfValue)
{
    const pdf::Document document = test::load_test_objects({
        {1, "<< /Type /Catalog /AF [10 0 R << /F (direct) >> [12 0 R]] >>"},
        {2, "<< /AF 11 0 R >>"},
        {11, "[14 0 R 15 0 R]"},
        {3, "<< /AF 16 0 R >>"},
    });
    // Shared by all the calls below: each adds to the set and none clears it.
    AssociatedFileSpecIds ids;
    for (const std::uint32_t owner : {1u, 2u, 3u}) {
        ASSERT_TRUE(
            collect_associated_file_spec_ids(document, test::dictionary_of(document, owner).find("AF"), defaults, ids)
                .has_value());
    }
    // A null pointer stands for an owner without /AF; it succeeds and adds nothing.
    ASSERT_TRUE(collect_associated_file_spec_ids(document, nullptr, defaults, ids).has_value());
    // The direct dictionary has no id to collect, and 12 is left out because it sits in an array
    // inside the array. Object 11 is itself an array, so its own id is collected along with 14 and
    // 15. Object 16 is not in the document, yet its reference counts.
    EXPECT_EQ(ids, (AssociatedFileSpecIds{{10, 0}, {11, 0}, {14, 0}, {15, 0}, {16, 0}}));
}

struct WalkResult {
    PdfResult<void> status;
    DocumentFeatureSummary summary;
    // Counts validations by profile tried, not by file: a PDF/A-2b file costs two, because
    // PDF/A-1b is tried first.
    std::size_t validations = 0;
    std::size_t charged = 0;  // the ledger's decoded total
};

// Object 1 must be the catalog. The walker and the file checker share one ledger, so the totals
// cover both the decoding and the nested validations.
WalkResult walk_objects(const pdf::Document& document, FeatureDemand demand,
                        const limits::SafetyLimits& limits = defaults)
{
    // What the catalog's /AF names stands for the associations of the whole document here.
    AssociatedFileSpecIds associated;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(
        collect_associated_file_spec_ids(document, test::dictionary_of(document, 1).find("AF"), limits, associated)
            .has_value());
    work_ledger::WorkLedger work(limits);
    // The checker is constructed from nesting and work, so both have to be declared before it.
    validation::NestedValidations nesting;
    validation::NestedFileChecker embedded_files(nesting, work);
    WalkResult result{{}, {}, 0};
    result.status =
        inspect_embedded_file_specifications(document, work, demand, associated, embedded_files, result.summary);
    // Read whether or not the walk succeeded, so a test can also see how much was done before an
    // error.
    result.validations = work.counts().nested_validations;
    result.charged = work.decoded_bytes();
    return result;
}

// Loads the document as part of the call. A test that measures time uses the other overload and
// loads beforehand.
WalkResult walk_objects(const std::vector<TestObject>& objects, FeatureDemand demand,
                        const limits::SafetyLimits& limits = defaults)
{
    const pdf::Document document = test::load_test_objects(objects);
    return walk_objects(document, demand, limits);
}

TEST(EmbeddedFileWalkTest, FileNamesRelationshipsAndAssociations)
{
    // In a PDF name #2F stands for a slash, so this subtype reads text/plain.
    const TestObject text_file{9, "/Type /EmbeddedFile /Subtype /text#2Fplain", std::string("hello")};
    // Object 5 lacks /UF and gives its relationship as a string instead of a name. Object 6 has an
    // empty /UF. Object 7 is complete and the only one named by /AF. Object 8 has a null /EF, so
    // it embeds nothing and is not judged, although /AF does not name it either.
    const auto walked = walk_objects({{1, "<< /Type /Catalog /AF [7 0 R] >>"},
                                      {5, "<< /F (a.txt) /EF << /F 9 0 R >> /AFRelationship (Data) >>"},
                                      {6, "<< /F (a.txt) /UF () /EF << /F 9 0 R /UF 9 0 R >> /AFRelationship /Data >>"},
                                      {7, "<< /F (a.txt) /UF (a.txt) /EF << /F 9 0 R >> /AFRelationship /Source >>"},
                                      {8, "<< /F (a.txt) /UF (a.txt) /EF null >>"},
                                      text_file},
                                     FeatureDemand{static_cast<std::uint16_t>(pdfa3b_demand.bits | pdfua1_demand.bits)});
    ASSERT_TRUE(walked.status.has_value());
    const DocumentFeatureSummary& s = walked.summary;
    const PdfObjectId five{5, 0}, six{6, 0};
    // An empty /UF is still present, so object 6 appears only in the stricter list that follows.
    EXPECT_EQ(findings(s.file_specs_missing_f_or_uf),
              (std::vector<Finding>{{five, "embedded-file specification is missing /F or /UF"}}));
    EXPECT_EQ(findings(s.file_specs_missing_or_empty_f_or_uf),
              (std::vector<Finding>{{five, missing_or_empty}, {six, missing_or_empty}}));
    // The string (Data) does not count as a relationship; only a name does.
    EXPECT_EQ(findings(s.file_specs_missing_af_relationship),
              (std::vector<Finding>{{five, "associated-file specification is missing /AFRelationship"}}));
    const std::string not_associated = "embedded-file specification is not referenced by an /AF association";
    EXPECT_EQ(findings(s.file_specs_not_associated),
              (std::vector<Finding>{{five, not_associated}, {six, not_associated}}));
    EXPECT_TRUE(s.embedded_files_with_invalid_mime.empty());
    EXPECT_TRUE(s.embedded_files_not_pdfa.empty());
}

TEST(EmbeddedFileWalkTest, MimeSubtypesOfEmbeddedStreams)
{
    // Each key is judged by itself. Object 11 has no slash, 12 carries a parameter (#3B is a
    // semicolon), 13 gives its subtype as a reference, and 14 is a dictionary rather than a
    // stream; each of these is a finding. Object 99 does not exist and gives none.
    const auto walked = walk_objects({{1, "<< /Type /Catalog >>"},
                                      {5, "<< /F (a) /UF (a) /AFRelationship /Data /EF << /F 10 0 R /UF 11 0 R >> >>"},
                                      {6, "<< /F (a) /UF (a) /AFRelationship /Data /EF << /F 12 0 R /UF 13 0 R >> >>"},
                                      {7, "<< /F (a) /UF (a) /AFRelationship /Data /EF << /F 14 0 R /UF 99 0 R >> >>"},
                                      {10, "/Subtype /application#2Fpdf", std::string("x")},
                                      {11, "/Subtype /pdf", std::string("x")},
                                      {12, "/Subtype /text#2Fplain#3Bcharset=utf-8", std::string("x")},
                                      {13, "/Subtype 15 0 R", std::string("x")},
                                      {14, "<< /Subtype /text#2Fplain >>"},
                                      {15, "/text#2Fplain"}},
                                     pdfa3b_demand);
    ASSERT_TRUE(walked.status.has_value());
    const std::string f = "embedded-file stream /F has no valid MIME /Subtype";
    const std::string uf = "embedded-file stream /UF has no valid MIME /Subtype";
    EXPECT_EQ(findings(walked.summary.embedded_files_with_invalid_mime),
              (std::vector<Finding>{{PdfObjectId{5, 0}, uf},
                                    {PdfObjectId{6, 0}, f},
                                    {PdfObjectId{6, 0}, uf},
                                    {PdfObjectId{7, 0}, f}}));
    // The catalog has no /AF, so all three specifications are unassociated whatever their MIME
    // types.
    EXPECT_EQ(walked.summary.file_specs_not_associated.size(), 3u);
}

const std::string not_pdfa_f = "embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 document";
const std::string not_pdfa_uf = "embedded-file stream /UF is not a valid PDF/A-1 or PDF/A-2 document";

// Both keys name the same stream, so a bad file gives two findings while its data needs judging
// only once. With flate set, the data is stored compressed.
std::vector<TestObject> embedding(std::string_view embedded_data, bool flate = false)
{
    return {{1, "<< /Type /Catalog >>"},
            {5, "<< /F (a) /UF (a) /EF << /F 9 0 R /UF 9 0 R >> >>"},
            {9, "/Type /EmbeddedFile", std::string(embedded_data), flate}};
}

TEST(EmbeddedFileWalkTest, EmbeddedFilesMustBePdfaDocuments)
{
    // Not a PDF: judged without a nested validation, once per key.
    const auto text = walk_objects(embedding("plain text"), pdfa2b_demand);
    ASSERT_TRUE(text.status.has_value());
    EXPECT_EQ(findings(text.summary.embedded_files_not_pdfa),
              (std::vector<Finding>{{PdfObjectId{5, 0}, not_pdfa_f}, {PdfObjectId{5, 0}, not_pdfa_uf}}));
    EXPECT_EQ(text.validations, 0u);

    // A PDF/A-1b file: one nested validation, even though two keys name the stream.
    const auto pdfa1 = walk_objects(embedding(test::pdfa_file(1), true), pdfa2b_demand);
    ASSERT_TRUE(pdfa1.status.has_value());
    EXPECT_TRUE(pdfa1.summary.embedded_files_not_pdfa.empty());
    EXPECT_EQ(pdfa1.validations, 1u);

    // A PDF/A-2b file is not PDF/A-1b: the second validation accepts it.
    const auto pdfa2 = walk_objects(embedding(test::pdfa_file(2)), pdfa2b_demand);
    ASSERT_TRUE(pdfa2.status.has_value());
    EXPECT_TRUE(pdfa2.summary.embedded_files_not_pdfa.empty());
    EXPECT_EQ(pdfa2.validations, 2u);

    // A PDF that is neither, named by both keys: two findings, still only two validations.
    const auto plain = walk_objects(
        embedding(test::document_bytes({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                        {2, "<< /Type /Pages /Kids [] /Count 0 >>"}},
                                       "<< /Size 3 /Root 1 0 R >>")),
        pdfa2b_demand);
    ASSERT_TRUE(plain.status.has_value());
    EXPECT_EQ(findings(plain.summary.embedded_files_not_pdfa),
              (std::vector<Finding>{{PdfObjectId{5, 0}, not_pdfa_f}, {PdfObjectId{5, 0}, not_pdfa_uf}}));
    // Two profiles, each tried once. Judging the stream afresh for each key would give four.
    EXPECT_EQ(plain.validations, 2u);

    // Undecodable data fails without an error.
    const auto corrupt = walk_objects({{1, "<< /Type /Catalog >>"},
                                       {5, "<< /F (a) /UF (a) /EF << /F 9 0 R >> >>"},
                                       {9, "/Filter /FlateDecode", std::string("%PDF-not deflate")}},
                                      pdfa2b_demand);
    ASSERT_TRUE(corrupt.status.has_value());
    EXPECT_EQ(findings(corrupt.summary.embedded_files_not_pdfa), (std::vector<Finding>{{PdfObjectId{5, 0}, not_pdfa_f}}));
}

TEST(EmbeddedFileWalkTest, DecodeAndInnerSafetyLimitsEndTheInspection)
{
    // Only a PDF is decoded whole: past the cap it is an error, any other file is not a PDF/A.
    auto small = defaults;
    small.max_decoded_stream_size = 64;
    // The five bytes of the header and 60 more make 65, one past the cap of 64.
    const auto large = walk_objects(embedding("%PDF-" + std::string(60, 'x'), true), pdfa2b_demand, small);
    ASSERT_FALSE(large.status.has_value());
    EXPECT_EQ(large.status.error(), PdfError(error::ContentDecodeLimit{64}));
    // Also 65 bytes, but without the header, so the size does not matter and each key gets an
    // ordinary finding.
    const auto large_text = walk_objects(embedding(std::string(65, 'x'), true), pdfa2b_demand, small);
    ASSERT_TRUE(large_text.status.has_value());
    EXPECT_EQ(large_text.summary.embedded_files_not_pdfa.size(), 2u);

    // The embedded file has more objects than the limit allows; the embedding one does not.
    std::vector<TestObject> crowded = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
    for (std::uint32_t number = 3; number < 20; ++number) {
        crowded.push_back({number, "<< >>"});
    }
    auto few = defaults;
    few.max_object_count = 10;
    // The embedded file has 19 objects against a limit of 10, the outer one only three. The inner
    // error becomes the status of the whole walk and is not turned into a finding that the file is
    // not PDF/A.
    const auto inner = walk_objects(embedding(test::document_bytes(crowded, "<< /Size 20 /Root 1 0 R >>")),
                                    pdfa2b_demand, few);
    ASSERT_FALSE(inner.status.has_value());
    EXPECT_TRUE(inner.status.error().is<error::TooManyObjects>()) << inner.status.error().message();
}

// An embedded file is decoded only as far as its first bytes unless it is a PDF, which is then
// decoded whole, and its validation charged besides: a gigabyte of text behind a few hundred
// bytes costs its first five bytes, a PDF costs its size and at least the floor per validation.
TEST(EmbeddedFileWalkTest, OnlyAPdfIsDecodedWholeAndItsValidationIsCharged)
{
    const std::size_t gigabyte = std::size_t{1} << 30;
    const auto embedded_bomb = [&](std::string_view first) {
        // The data arrives already compressed, so object 9 names its filter itself and leaves the
        // flag of TestObject unset.
        const std::string once = test::flate_encode_repeated(first, ' ', gigabyte);
        return std::vector<TestObject>{{1, "<< /Type /Catalog >>"},
                                       {5, "<< /F (a) /UF (a) /EF << /F 9 0 R >> >>"},
                                       {9, "/Type /EmbeddedFile /Filter /FlateDecode", once}};
    };
    const auto text = walk_objects(embedded_bomb("text"), pdfa2b_demand);
    ASSERT_TRUE(text.status.has_value());
    EXPECT_EQ(findings(text.summary.embedded_files_not_pdfa), (std::vector<Finding>{{PdfObjectId{5, 0}, not_pdfa_f}}));
    // Five bytes are enough to tell that this is no PDF, so nothing after them is decoded or
    // charged.
    EXPECT_EQ(text.charged, std::string_view("%PDF-").size());
    EXPECT_EQ(text.validations, 0u);

    const auto pdf = walk_objects(embedded_bomb("%PDF-1.7"), pdfa2b_demand);
    ASSERT_FALSE(pdf.status.has_value());
    // The header matches, so the whole file is wanted, and decoding stops at the limit for a
    // single stream.
    EXPECT_EQ(pdf.status.error(), PdfError(error::ContentDecodeLimit{defaults.max_decoded_stream_size}));

    // The file's own bytes once decoded, and at least the floor for its validation as PDF/A-1b.
    const std::string inner = test::pdfa_file(1);
    // Were the file larger than the floor, the floor would no longer be the right amount to expect
    // for its validation.
    ASSERT_LT(inner.size(), work_ledger::WorkLedger::nested_validation_floor);
    const auto pdfa1 = walk_objects(embedding(inner, true), pdfa2b_demand);
    ASSERT_TRUE(pdfa1.status.has_value());
    EXPECT_EQ(pdfa1.validations, 1u);
    const std::size_t expected = inner.size() + work_ledger::WorkLedger::nested_validation_floor;
    EXPECT_GE(pdfa1.charged, expected);
    EXPECT_LT(pdfa1.charged, expected + 4096);  // the inner file's own streams are small

    // A total that holds the file but not its validation stops the walk.
    auto tight = defaults;
    // One byte less than the file and the floor together: decoding fits, and the charge for the
    // validation goes over. That charge comes before the validation is counted, so the count stays
    // at zero.
    tight.max_total_decoded_content_size = expected - 1;
    const auto stopped = walk_objects(embedding(inner, true), pdfa2b_demand, tight);
    ASSERT_FALSE(stopped.status.has_value());
    EXPECT_EQ(stopped.status.error(), PdfError(error::TotalDecodedStreamLimit{expected - 1}));
    EXPECT_EQ(stopped.validations, 0u);
}

// Many specifications naming one embedded stream cost one decode and one nested validation.
TEST(EmbeddedFileWalkTest, OneStreamNamedByManySpecificationsIsValidatedOnce)
{
    constexpr std::uint32_t specifications = 100000;
    std::vector<TestObject> objects = {{1, "<< /Type /Catalog >>"},
                                       {2, "/Type /EmbeddedFile", test::pdfa_file(1), true}};
    // Each specification names the stream under two keys, so the walk meets it 200000 times.
    for (std::uint32_t number = 3; number < 3 + specifications; ++number) {
        objects.push_back({number, "<< /F (a) /UF (a) /EF << /F 2 0 R /UF 2 0 R >> >>"});
    }
    // Loaded before the clock starts, so building and parsing 100000 objects is not part of the
    // measured time.
    const pdf::Document document = test::load_test_objects(objects);
    const auto start = std::chrono::steady_clock::now();
    const auto walked = walk_objects(document, pdfa2b_demand);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(walked.status.has_value());
    EXPECT_TRUE(walked.summary.embedded_files_not_pdfa.empty());
    EXPECT_EQ(walked.validations, 1u);
    // About a third of a second in an optimised build; the bound leaves room for sanitizers,
    // while one decode and validation per specification would take minutes.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tessik::document_features

namespace tessik::document_features {
namespace {

// Files one level below the deepest checked one are not verified: a finding, never a pass.
TEST(EmbeddedFileWalkTest, FilesPastTheNestingBoundAreNotVerified)
{
    const pdf::Document document = test::load_test_objects(embedding(test::pdfa_file(1), true));
    // The level given to NestedValidations is that of the embedding document. At max_level - 1 its
    // files are still checked; at max_level they are not.
    for (const std::size_t level : {validation::NestedValidations::max_level - 1, validation::NestedValidations::max_level}) {
        SCOPED_TRACE(level);
        const bool past_bound = level == validation::NestedValidations::max_level;
        validation::NestedValidations nesting(level);
        work_ledger::WorkLedger work(defaults);
        validation::NestedFileChecker embedded_files(nesting, work);
        DocumentFeatureSummary summary;
        ASSERT_TRUE(inspect_embedded_file_specifications(document, work, pdfa2b_demand, {}, embedded_files, summary)
                        .has_value());
        // Past the bound even a valid PDF/A-1b file is reported, once for each key, and no
        // validation is spent on it.
        EXPECT_EQ(summary.embedded_files_not_pdfa.size(), past_bound ? 2u : 0u);
        EXPECT_EQ(work.counts().nested_validations, past_bound ? 0u : 1u);
    }
}

// Identical bytes met again are judged from memory; other bytes are not.
TEST(NestedValidationsTest, AnswersAreRememberedByContent)
{
    // The inputs differ only in their last byte, which must be enough to keep their answers apart.
    const auto digest = validation::NestedValidations::digest_of("%PDF-1.7 a");
    const auto other = validation::NestedValidations::digest_of("%PDF-1.7 b");
    EXPECT_NE(digest, other);
    validation::NestedValidations nesting(3);
    // No answer yet is distinct from a remembered false. If the two were confused, a file already
    // judged bad would be validated again each time it is met.
    EXPECT_EQ(nesting.remembered(digest), std::nullopt);
    nesting.remember(digest, true);
    nesting.remember(other, false);
    EXPECT_EQ(nesting.remembered(digest), true);
    EXPECT_EQ(nesting.remembered(other), false);
}

}  // namespace
}  // namespace tessik::document_features
