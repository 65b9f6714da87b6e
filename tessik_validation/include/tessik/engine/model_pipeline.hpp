#pragma once

#include <functional>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/engine/model_inspection.hpp>
#include <tessik/engine/model_plan.hpp>
#include <tessik/intake/validation_preparation.hpp>
#include <tessik/intake/syntax.hpp>
#include <tessik/structure/embedded_file_checker.hpp>

// The staged inspection pipeline: every inspection of one validation, always in the same order,
// gathered into one InspectionSummary.
namespace tessik::model {

// Called after each stage with the stage just reached, the normalised document and the summary
// filled so far. true stops the pipeline, which then returns what it has; an error ends it with
// that error. The callback may keep state of its own between calls.
using AfterStage =
    std::function<PdfResult<bool>(InspectionStage stage, const PdfDocument& document, const InspectionSummary& inspections)>;

// What the pipeline hands back: the normalised document and the inspection results.
struct InspectedDocument {
    PdfDocument document;
    InspectionSummary inspections;
};

// A preparation together with the raw-syntax summary of its input.
struct PreparationWithSyntax {
    ValidationPreparation preparation;
    syntax::SyntaxSummary syntax;
};

// Adds the raw-syntax summary of `bytes`, the input the preparation was made from.
PdfResult<PreparationWithSyntax> with_syntax(ValidationPreparation preparation, std::string_view bytes,
                                             const limits::SafetyLimits& limits);

// The raw-syntax summary of the input, then every inspection without stopping, charging `work`.
PdfResult<InspectedDocument> into_inspections(ValidationPreparation preparation, std::string_view bytes,
                                              work_ledger::WorkLedger& work, InspectionPlan plan,
                                              document_features::EmbeddedFileChecker& embedded_files);

// Every inspection without stopping, for a syntax summary the caller already has.
PdfResult<InspectedDocument> into_inspections_with_syntax(ValidationPreparation preparation, std::string_view bytes,
                                                          work_ledger::WorkLedger& work,
                                                          syntax::SyntaxSummary syntax, InspectionPlan plan,
                                                          document_features::EmbeddedFileChecker& embedded_files);

// The pipeline itself. Inspections run, and stages are reported, in the order DocumentFeatures,
// Content, IccBased, XObjects, Graphics, Actions, Forms, Annotations, DocumentFeaturesComplete,
// StreamSafety, UnicodeNames, Complete. After the content walk the plan's optional needs are
// decided from what it and the catalog showed. A document whose content stays encrypted gets a
// summary holding only the header facts, and no stage is reported. The first inspection error
// ends the pipeline; nothing filled so far is returned. Embedded files that must be PDF/A
// documents themselves are judged by `embedded_files`. Every inspection charges `work`, the ledger
// of the validation.
PdfResult<InspectedDocument> into_inspections_with_syntax_staged(ValidationPreparation preparation,
                                                                 std::string_view bytes,
                                                                 work_ledger::WorkLedger& work,
                                                                 syntax::SyntaxSummary syntax, InspectionPlan plan,
                                                                 document_features::EmbeddedFileChecker& embedded_files,
                                                                 const AfterStage& after_stage);

}  // namespace tessik::model
