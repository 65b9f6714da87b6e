#pragma once

#include <string>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// Decoding of font-related streams (font programs, CIDToGIDMap tables).
namespace tessik::font_embedding {

// The stream decoded through its filters under max_decoded_stream_size, without caching or
// counting. Data the reader cannot decode for another reason (an unsupported filter, corrupt
// data) is taken as it is stored when that fits under the same cap. Going past the cap either
// way fails with FontDecodeLimit, which ends the font inspection.
PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Stream& stream,
                                          const limits::SafetyLimits& limits);

}  // namespace tessik::font_embedding
