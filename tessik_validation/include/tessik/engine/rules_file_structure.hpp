#pragma once

#include <tessik/content/content_summary.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/intake/object_limits.hpp>
#include <tessik/intake/stream_safety.hpp>
#include <tessik/intake/syntax.hpp>
#include <tessik/engine/validation_failures.hpp>
#include <tessik/engine/validation_profile.hpp>

// PDF/A rules that judge the file as a file: encryption, header, trailer identifiers, the
// catalog, the implementation limits on objects, and how streams are stored and framed.
namespace tessik::validation {

// The header line, the binary comment after it and data after the last end-of-file marker.
void validate_header(report::ValidationProfile profile, const syntax::HeaderSummary& header,
                     ValidationFailures& failures);

// Values beyond the PDF/A limits, first those found in the raw objects (one failure per rule
// with a fixed message), then those found in content streams (the first finding's message).
void validate_object_limits(report::ValidationProfile profile, const object_limits::ObjectLimitsSummary& limits,
                            const content_support::ContentExecutionSummary& content, ValidationFailures& failures);

// External stream data, filters, signatures, cross-reference and hexadecimal-string syntax,
// indirect-object framing, stream lengths and end-of-line markers.
void validate_stream_safety(report::ValidationProfile profile, const stream_safety::StreamSafetySummary& streams,
                            const content_support::ContentExecutionSummary& content, ValidationFailures& failures);

// Whether the trailer that the profile reads carries an identifier. PDF/A-1 accepts an empty
// one; PDF/A-2 and PDF/A-3 do not. In a linearised file the first-page trailer applies.
bool has_applicable_trailer_id(report::ValidationProfile profile, const model::PdfDocument& document,
                               const syntax::HeaderSummary& header);

// PDF/A-1 only: a linearised file whose last trailer has an identifier that the first-page
// trailer lacks or gives differently.
bool linearized_trailer_ids_differ(report::ValidationProfile profile, const syntax::HeaderSummary& header);

}  // namespace tessik::validation
