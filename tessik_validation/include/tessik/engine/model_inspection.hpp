#pragma once

#include <cstdint>

#include <tessik/structure/actions.hpp>
#include <tessik/structure/annotations.hpp>
#include <tessik/content/content_summary.hpp>
#include <tessik/structure/document_features.hpp>
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/structure/forms.hpp>
#include <tessik/content/graphics.hpp>
#include <tessik/content/icc_based.hpp>
#include <tessik/intake/object_limits.hpp>
#include <tessik/intake/stream_safety.hpp>
#include <tessik/intake/syntax.hpp>
#include <tessik/fonts/unicode_names.hpp>
#include <tessik/content/xobject.hpp>

namespace tessik::model {

// The point the inspection pipeline has reached. The pipeline reports actions and forms before
// annotations; the rule catalogue's lazy stage gates go by these values, not by report order.
enum class InspectionStage : std::uint8_t {
    DocumentFeatures = 0,
    Content = 1,
    IccBased = 2,
    XObjects = 3,
    Graphics = 4,
    Annotations = 5,
    Actions = 6,
    Forms = 7,
    DocumentFeaturesComplete = 8,
    StreamSafety = 9,
    UnicodeNames = 10,
    Complete = 11,
};

// The results of every inspection of one validation, one field per inspection. A field whose
// inspection has not run holds its default, in which every list is empty and every flag false:
// the rules over it then find nothing.
struct InspectionSummary {
    document_features::DocumentFeatureSummary document_features;
    content_support::ContentExecutionSummary content;
    font_embedding::FontEmbeddingSummary font_embedding;
    icc_based::IccBasedSummary icc_based;
    xobject::XObjectSummary xobjects;
    graphics::GraphicsSummary graphics;
    annotations::AnnotationSummary annotations;
    actions::ActionSummary actions;
    forms::FormSummary forms;
    object_limits::ObjectLimitsSummary object_limits;  // a copy of the syntax summary's
    stream_safety::StreamSafetySummary stream_safety;
    unicode_names::UnicodeNameSummary unicode_names;
    syntax::HeaderSummary header;  // a copy of the syntax summary's
};

}  // namespace tessik::model
