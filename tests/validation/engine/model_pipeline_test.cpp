/*
 * Builds small PDFs in memory, runs the inspection pipeline over them and checks which stages
 * reach the callback, in which order, and what the result carries. Bytes are first prepared into a
 * document, then handed to the pipeline with a syntax summary, a work ledger, a plan for the
 * profile and a checker for embedded files. A recorder or a failing callback observes each
 * reported stage and decides whether the run goes on. Most runs use a hand-marked syntax summary,
 * so that its values can be recognised in the result; the comparison of staged and whole runs uses
 * the syntax found in the file instead.
 */
#include <tessik/engine/model_pipeline.hpp>
#include <tessik/engine/validation_nested.hpp>

#include "pdf_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessik::model {
namespace {

using test::PdfBuilder;

// The extra text lands inside the trailer dictionary straight after "1 0 R", so it has to bring
// its own leading space. /Size is 4 because the table counts object 0 besides the three objects.
std::shared_ptr<const std::string> one_page_pdf(std::string_view trailer_extra = "")
{
    return std::make_shared<const std::string>(
        PdfBuilder()
            .header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
            .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
            .xref_table("<< /Size 4 /Root 1 0 R" + std::string(trailer_extra) + " >>")
            .build());
}

ValidationPreparation prepared(const std::shared_ptr<const std::string>& bytes)
{
    // This ledger dies when the function returns, so the document must let go of its meter before
    // it is moved out.
    work_ledger::WorkLedger work(limits::SafetyLimits::defaults());
    auto preparation = PdfDocument::prepare_for_validation(bytes, work);
    EXPECT_TRUE(preparation.has_value()) << preparation.error().message();
    // The pipeline later reads the document under a ledger of its own, whose meter is not this one.
    preparation->document.meter_reads(nullptr);
    return std::move(*preparation);
}

// A syntax summary whose copied parts are recognisable in the pipeline's result.
syntax::SyntaxSummary marked_syntax()
{
    syntax::SyntaxSummary syntax;
    syntax.header.offset = 7;
    syntax.header.is_linearized = true;
    // No file built here has an object 42, so finding this entry in a result shows that it was
    // copied from this summary.
    syntax.object_limits.overlong_names.push_back(PdfObjectId{42, 1});
    return syntax;
}

// Records every stage it sees and stops at `stop_at`.
struct RecordingCallback {
    std::vector<InspectionStage> stages;
    std::optional<InspectionStage> stop_at;

    // The callback captures `this`: the recorder must stay in place and outlive the pipeline run
    // that uses it.
    AfterStage callback()
    {
        return [this](InspectionStage stage, const PdfDocument&, const InspectionSummary&) -> PdfResult<bool> {
            // Recorded before the decision, so the stage that stops the run is itself the last
            // entry.
            stages.push_back(stage);
            // An empty `stop_at` equals no stage, so the callback then returns false each time and
            // the run goes to its end.
            return stop_at == stage;
        };
    }
};

// Each call makes its own ledger and nesting state, so repeated runs in a loop do not draw on one
// another's limits. The file's own syntax is not used: the marked summary takes its place.
PdfResult<InspectedDocument> run(const std::shared_ptr<const std::string>& bytes, const AfterStage& after_stage,
                                 report::ValidationProfile profile = report::ValidationProfile::PdfA2b)
{
    const auto limits = limits::SafetyLimits::defaults();
    work_ledger::WorkLedger work(limits);
    validation::NestedValidations nesting;
    validation::NestedFileChecker embedded_files(nesting, work);
    return into_inspections_with_syntax_staged(prepared(bytes), *bytes, work, marked_syntax(),
                                               InspectionPlan::for_profile(profile), embedded_files, after_stage);
}

TEST(StagedPipelineTest, ReportsEveryStageInPipelineOrder)
{
    using enum InspectionStage;
    const auto bytes = one_page_pdf();
    RecordingCallback recorder;
    const auto result = run(bytes, recorder.callback());
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // Document features appear twice, first as the opening stage and again in ninth place, after
    // the annotations.
    const std::vector<InspectionStage> expected = {DocumentFeatures, Content, IccBased, XObjects,
                                                   Graphics, Actions, Forms, Annotations,
                                                   DocumentFeaturesComplete, StreamSafety, UnicodeNames, Complete};
    EXPECT_EQ(recorder.stages, expected);
    EXPECT_EQ(result->inspections.header, marked_syntax().header);
    EXPECT_EQ(result->inspections.object_limits, marked_syntax().object_limits);
    EXPECT_EQ(result->document.page_count, 1u);
}

TEST(StagedPipelineTest, StopRequestReturnsThePartialSummaryAtOnce)
{
    const auto bytes = one_page_pdf();
    // Covers the first two stages, one late in the run (the eighth) and the last, where a stop has
    // nothing left to skip.
    for (const auto stop_at : {InspectionStage::DocumentFeatures, InspectionStage::Content, InspectionStage::Annotations,
                               InspectionStage::Complete}) {
        RecordingCallback recorder{.stages = {}, .stop_at = stop_at};
        const auto result = run(bytes, recorder.callback());
        ASSERT_TRUE(result.has_value());
        // Fatal, because `back()` on an empty vector is undefined.
        ASSERT_FALSE(recorder.stages.empty());
        // A stage reported after the stop request would have replaced this one at the end of the
        // list.
        EXPECT_EQ(recorder.stages.back(), stop_at);
        EXPECT_EQ(result->inspections.header, marked_syntax().header);
    }
}

TEST(StagedPipelineTest, CallbackErrorEndsThePipelineWithThatError)
{
    const auto bytes = one_page_pdf();
    std::vector<InspectionStage> seen;
    const AfterStage failing = [&](InspectionStage stage, const PdfDocument&, const InspectionSummary&) -> PdfResult<bool> {
        seen.push_back(stage);
        if (stage == InspectionStage::Complete) {
            return std::unexpected(PdfError(error::FontDecodeLimit{16}));
        }
        return false;
    };
    const auto result = run(bytes, failing);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), PdfError(error::FontDecodeLimit{16}));
    // Eleven stages that returned false plus Complete, which is noted before its error is
    // returned.
    EXPECT_EQ(seen.size(), 12u);
}

// A run through every stage inspects stream safety before the content walk and lets go of the
// raw stream tables; it must find what the staged run finds at the stage's own place.
TEST(StagedPipelineTest, RunThroughEveryStageAgreesWithTheStagedRun)
{
    // The declared 99 fits neither stream that uses it: the page content is 13 bytes long and the
    // image data 1.
    const PdfBuilder::StreamOptions wrong_length{.length = std::string("99")};
    PdfBuilder::StreamOptions cr_only;
    // A lone carriage return after the `stream` keyword is not a valid end of line there; PDF asks
    // for a line feed, alone or after a carriage return.
    cr_only.eol_after_stream = "\r";
    PdfBuilder::StreamOptions compressed;
    compressed.flate = true;
    const auto bytes = std::make_shared<const std::string>(
        PdfBuilder()
            .header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
            .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .object(3, 0,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R 6 0 R 7 0 R] "
                    "/Resources << /XObject << /Im 8 0 R >> >> >>")
            .stream(4, 0, "", "0 0 m 1 1 l S", wrong_length)
            .stream(5, 0, "", "0 g", cr_only)
            .stream(6, 0, "", "0 G", compressed)
            .stream(7, 0, "/Filter /LZWDecode", "/Im Do")
            .stream(8, 0, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                    "x", wrong_length)
            .xref_table("<< /Size 9 /Root 1 0 R >>")
            .build());
    const auto limits = limits::SafetyLimits::defaults();
    work_ledger::WorkLedger work(limits);
    const auto plan = InspectionPlan::for_profile(report::ValidationProfile::PdfA2b);

    // Prepared separately for each run, since the pipeline takes the preparation by move.
    auto staged_input = with_syntax(prepared(bytes), *bytes, limits);
    ASSERT_TRUE(staged_input.has_value());
    RecordingCallback recorder;
    validation::NestedValidations nesting;
    validation::NestedFileChecker embedded_files(nesting, work);
    const auto staged =
        into_inspections_with_syntax_staged(std::move(staged_input->preparation), *bytes, work,
                                            std::move(staged_input->syntax), plan, embedded_files, recorder.callback());
    // A second ledger keeps the work of the staged run from counting against this one.
    work_ledger::WorkLedger whole_work(limits);
    validation::NestedFileChecker whole_embedded_files(nesting, whole_work);
    const auto whole = into_inspections(prepared(bytes), *bytes, whole_work, plan, whole_embedded_files);
    ASSERT_TRUE(staged.has_value() && whole.has_value());
    const auto& found = whole->inspections.stream_safety;
    EXPECT_EQ(found, staged->inspections.stream_safety);
    // Without these three checks, two runs that both found nothing would also agree.
    EXPECT_FALSE(found.invalid_lengths.empty());
    EXPECT_FALSE(found.invalid_eol_markers.empty());
    EXPECT_FALSE(found.lzw_filters.empty());
    EXPECT_EQ(whole->inspections.content.decoded_content_bytes, staged->inspections.content.decoded_content_bytes);
}

TEST(StagedPipelineTest, UnreadableEncryptedDocumentGetsOnlyTheHeaderAndNoStage)
{
    // A security handler the reader does not know leaves every string and stream encrypted.
    const auto bytes = std::make_shared<const std::string>(
        PdfBuilder()
            .header()
            .object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>")
            .object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .object(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
            .object(4, 0, "<< /Filter /Unknown /V 1 /R 2 /O (o) /U (u) /P -4 >>")
            .xref_table("<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [(a) (b)] >>")
            .build());
    auto preparation = prepared(bytes);
    // Checked before the preparation is moved away; if the reader could open this file, the
    // expectations below would test nothing.
    ASSERT_TRUE(preparation.normalized.encrypted_content_unavailable);
    RecordingCallback recorder;
    const auto limits = limits::SafetyLimits::defaults();
    work_ledger::WorkLedger work(limits);
    validation::NestedValidations nesting;
    validation::NestedFileChecker embedded_files(nesting, work);
    const auto result = into_inspections_with_syntax_staged(std::move(preparation), *bytes, work, marked_syntax(),
                                                            InspectionPlan::for_profile(report::ValidationProfile::PdfUa1),
                                                            embedded_files, recorder.callback());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(recorder.stages.empty());
    InspectionSummary header_only;
    header_only.header = marked_syntax().header;
    EXPECT_EQ(result->inspections.header, header_only.header);
    // The marked summary did hold an overlong name, so an empty list shows that the header alone
    // was carried over.
    EXPECT_TRUE(result->inspections.object_limits.overlong_names.empty());
}

}  // namespace
}  // namespace tessik::model
