#pragma once

#include <string>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::font_embedding {

// One font-related stream decoded through its filters under max_decoded_stream_size. Data the
// reader cannot decode is taken as stored when it fits under the same cap. Going past the cap
// fails with FontDecodeLimit. Neither cached nor counted toward the running total.
PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Object& stream,
                                          const limits::SafetyLimits& limits);

}  // namespace tessik::font_embedding
