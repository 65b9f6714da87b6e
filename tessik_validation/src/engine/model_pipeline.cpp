#include <tessik/engine/model_pipeline.hpp>

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tessik/fonts/shown_text_reader.hpp>
#include <tessik/intake/stream_safety.hpp>

namespace tessik::model {

namespace {

// Whether stream safety is inspected before the content walk. A run that goes through every
// stage does so: the raw stream tables, which only that inspection reads, are then let go
// before the walk, where memory use peaks. A run that may stop early keeps the stage order, so
// that it does no work past the stage where it stops.
enum class StreamSafetyTiming : bool { InOrder, BeforeContent };

// Runs the inspections in order and reports each stage. It ends early, returning what it has,
// as soon as the callback asks to stop.
class StagedPipeline {
public:
    StagedPipeline(ValidationPreparation& preparation, std::string_view bytes, work_ledger::WorkLedger& work,
                   syntax::SyntaxSummary& syntax, InspectionPlan plan,
                   document_features::EmbeddedFileChecker& embedded_files, const AfterStage& after_stage,
                   StreamSafetyTiming stream_safety_timing)
        : document_(preparation.document),
          pages_(preparation.pages ? std::span<const page_tree::PageEntry>(*preparation.pages)
                                   : std::span<const page_tree::PageEntry>()),
          normalized_(preparation.normalized),
          raw_scan_(preparation.raw_scan),
          bytes_(bytes),
          work_(work),
          limits_(work.limits()),
          syntax_(syntax),
          plan_(plan),
          embedded_files_(embedded_files),
          after_stage_(after_stage),
          stream_safety_timing_(stream_safety_timing)
    {
        summary_.header = syntax.header;
    }

    // true when the pipeline went through every stage; false when the callback stopped it.
    PdfResult<bool> run()
    {
        // Nothing can be inspected in a document the reader could not open; the rules then
        // judge it from the normalised document and the header alone.
        if (normalized_.encrypted_content_unavailable) {
            return true;
        }
        if (stream_safety_timing_ == StreamSafetyTiming::BeforeContent) {
            inspect_stream_safety_early();
        }
        const std::array steps = {
            &StagedPipeline::document_features, &StagedPipeline::content,   &StagedPipeline::icc_based,
            &StagedPipeline::xobjects,          &StagedPipeline::graphics,  &StagedPipeline::actions,
            &StagedPipeline::forms,             &StagedPipeline::annotations, &StagedPipeline::features_complete,
            &StagedPipeline::stream_safety,     &StagedPipeline::unicode_names, &StagedPipeline::fonts,
        };
        for (const auto step : steps) {
            auto stage = (this->*step)();
            if (!stage) {
                return std::unexpected(std::move(stage.error()));
            }
            auto stop = after_stage_(*stage, normalized_, summary_);
            if (!stop) {
                return std::unexpected(std::move(stop.error()));
            }
            if (*stop) {
                return false;
            }
        }
        return true;
    }

    InspectionSummary take_summary() && { return std::move(summary_); }

private:
    using Step = PdfResult<InspectionStage>;

    // Stores an inspection's result into its summary field and names the stage to report.
    template <typename Summary>
    static Step store(PdfResult<Summary> result, Summary& field, InspectionStage stage)
    {
        if (!result) {
            return std::unexpected(std::move(result.error()));
        }
        field = std::move(*result);
        return stage;
    }

    Step document_features()
    {
        summary_.object_limits = syntax_.object_limits;
        return store(document_features::inspect(document_, pages_, work_, plan_.document_features, embedded_files_),
                     summary_.document_features, InspectionStage::DocumentFeatures);
    }

    Step content()
    {
        // Lives for this walk only: a stream reached from several places is decoded once.
        content_support::DecodeCache cache;
        font_embedding::ShownTextReader fonts(document_, work_);
        auto walked = content_support::execute_content(document_, pages_, cache,
                                                       summary_.document_features.structure.tagged_text_language, work_,
                                                       fonts);
        if (!walked) {
            return std::unexpected(std::move(walked.error()));
        }
        if (plan_.unreadable_content_is_error && !walked->unreadable_content.empty()) {
            return std::unexpected(PdfError::parse_detail(walked->unreadable_content.front().description));
        }
        const auto& features = summary_.document_features;
        plan_ = plan_.after_content_discovery(
            !walked->fonts.empty(), !walked->xobjects.empty(), walked->has_annotations,
            features.catalog_has_acro_form || walked->has_widget_annotations,
            features.catalog_has_action_candidates || walked->has_page_or_annotation_actions);
        summary_.content = std::move(*walked);
        return InspectionStage::Content;
    }

    Step icc_based()
    {
        return store(icc_based::inspect(document_, summary_.content, work_), summary_.icc_based,
                     InspectionStage::IccBased);
    }

    Step xobjects()
    {
        return store(xobject::inspect(document_, summary_.content, work_, plan_.xobjects), summary_.xobjects,
                     InspectionStage::XObjects);
    }

    Step graphics()
    {
        return store(graphics::inspect(document_, summary_.content, pages_, limits_), summary_.graphics,
                     InspectionStage::Graphics);
    }

    Step actions()
    {
        return store(actions::inspect(document_, pages_, work_, plan_.actions), summary_.actions,
                     InspectionStage::Actions);
    }

    Step forms()
    {
        return store(forms::inspect(document_, pages_, work_, plan_.forms), summary_.forms, InspectionStage::Forms);
    }

    Step annotations()
    {
        return store(annotations::inspect(document_, pages_, summary_.document_features.catalog_contains_lang, work_,
                                          plan_.annotations),
                     summary_.annotations, InspectionStage::Annotations);
    }

    // No inspection runs here: from now on every structure, action, form and annotation result
    // is in the summary.
    Step features_complete() { return InspectionStage::DocumentFeaturesComplete; }

    // The inspection reads nothing the other stages make, so its result (an error included) is
    // the same whenever it runs; it is still stored, and an error still returned, at its own stage.
    void inspect_stream_safety_early()
    {
        early_stream_safety_ = stream_safety::inspect(document_, limits_, bytes_, syntax_, raw_scan_);
        raw_scan_.streams = syntax::RawStreamIndex();
        syntax_.raw_stream_locations = {};
    }

    Step stream_safety()
    {
        auto result = early_stream_safety_ ? std::move(*early_stream_safety_)
                                           : stream_safety::inspect(document_, limits_, bytes_, syntax_, raw_scan_);
        return store(std::move(result), summary_.stream_safety, InspectionStage::StreamSafety);
    }

    Step unicode_names()
    {
        return store(unicode_names::inspect(document_, pages_, work_, plan_.unicode_names), summary_.unicode_names,
                     InspectionStage::UnicodeNames);
    }

    Step fonts()
    {
        return store(font_embedding::inspect(document_, summary_.content, work_, plan_.font_details),
                     summary_.font_embedding, InspectionStage::Complete);
    }

    const pdf::Document& document_;
    std::span<const page_tree::PageEntry> pages_;
    const PdfDocument& normalized_;
    syntax::RawScanIndex& raw_scan_;
    std::string_view bytes_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    syntax::SyntaxSummary& syntax_;
    InspectionPlan plan_;
    document_features::EmbeddedFileChecker& embedded_files_;
    const AfterStage& after_stage_;
    StreamSafetyTiming stream_safety_timing_;
    std::optional<PdfResult<stream_safety::StreamSafetySummary>> early_stream_safety_;
    InspectionSummary summary_;
};

PdfResult<InspectedDocument> run_pipeline(ValidationPreparation preparation, std::string_view bytes,
                                          work_ledger::WorkLedger& work, syntax::SyntaxSummary syntax,
                                          InspectionPlan plan, document_features::EmbeddedFileChecker& embedded_files,
                                          const AfterStage& after_stage, StreamSafetyTiming stream_safety_timing)
{
    StagedPipeline pipeline(preparation, bytes, work, syntax, plan, embedded_files, after_stage,
                            stream_safety_timing);
    if (auto ran = pipeline.run(); !ran) {
        return std::unexpected(std::move(ran.error()));
    }
    return InspectedDocument{std::move(preparation.normalized), std::move(pipeline).take_summary()};
}

}  // namespace

PdfResult<PreparationWithSyntax> with_syntax(ValidationPreparation preparation, std::string_view bytes,
                                             const limits::SafetyLimits& limits)
{
    auto syntax = syntax::inspect(bytes, preparation.document, limits, preparation.raw_scan);
    if (!syntax) {
        return std::unexpected(std::move(syntax.error()));
    }
    // Later stages read only the scan's stream index; the tables of a document with many objects
    // would otherwise stay alive through the content walk, where memory use peaks.
    preparation.raw_scan.release_object_tables();
    return PreparationWithSyntax{std::move(preparation), std::move(*syntax)};
}

PdfResult<InspectedDocument> into_inspections_with_syntax_staged(ValidationPreparation preparation,
                                                                 std::string_view bytes,
                                                                 work_ledger::WorkLedger& work,
                                                                 syntax::SyntaxSummary syntax, InspectionPlan plan,
                                                                 document_features::EmbeddedFileChecker& embedded_files,
                                                                 const AfterStage& after_stage)
{
    return run_pipeline(std::move(preparation), bytes, work, std::move(syntax), plan, embedded_files, after_stage,
                        StreamSafetyTiming::InOrder);
}

PdfResult<InspectedDocument> into_inspections_with_syntax(ValidationPreparation preparation, std::string_view bytes,
                                                          work_ledger::WorkLedger& work,
                                                          syntax::SyntaxSummary syntax, InspectionPlan plan,
                                                          document_features::EmbeddedFileChecker& embedded_files)
{
    const AfterStage never_stop = [](InspectionStage, const PdfDocument&, const InspectionSummary&) -> PdfResult<bool> {
        return false;
    };
    return run_pipeline(std::move(preparation), bytes, work, std::move(syntax), plan, embedded_files, never_stop,
                        StreamSafetyTiming::BeforeContent);
}

PdfResult<InspectedDocument> into_inspections(ValidationPreparation preparation, std::string_view bytes,
                                              work_ledger::WorkLedger& work, InspectionPlan plan,
                                              document_features::EmbeddedFileChecker& embedded_files)
{
    auto prepared = with_syntax(std::move(preparation), bytes, work.limits());
    if (!prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    return into_inspections_with_syntax(std::move(prepared->preparation), bytes, work, std::move(prepared->syntax),
                                        plan, embedded_files);
}

}  // namespace tessik::model
