#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// Decoding of font-related streams (font programs, CMaps, CIDToGIDMap tables), uncached and
// through the per-inspection cache that counts what it keeps.
namespace tessik::font_embedding {

// The stream decoded through its filters under max_decoded_stream_size, without caching or
// counting. Data the reader cannot decode for another reason (an unsupported filter, corrupt
// data) is taken as it is stored when that fits under the same cap. Going past the cap either
// way fails with FontDecodeLimit, which ends the font inspection.
PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Stream& stream,
                                          const limits::SafetyLimits& limits);
// The same for an object that may not be a stream: anything else decodes to no bytes.
PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Object& stream,
                                          const limits::SafetyLimits& limits);

// Decoded font streams kept for one font inspection, by the indirect object that holds them.
struct DecodedFontStreams {
    std::map<pdf::ObjectId, std::shared_ptr<const std::string>> streams;
    // Streams a caller decoded through their filters before anything read them for keeps: held
    // uncounted until cached_font_stream serves them (and counts them then), so a program is
    // inflated once however many readers want it. Held bytes plus the ledger's decoded total stay
    // within max_total_decoded_content_size.
    std::map<pdf::ObjectId, std::shared_ptr<const std::string>> held;
    std::size_t held_bytes = 0;
};

// Keeps `decoded` (the stream's bytes as decode_font_stream gives them when its filters succeed)
// in the cache's held streams, when it is not there yet and fits beside the ledger's decoded total.
void hold_decoded_font_stream(DecodedFontStreams& cache, const pdf::ObjectId& reference,
                              std::shared_ptr<const std::string> decoded, const work_ledger::WorkLedger& work);

// The held or cached bytes of a referenced stream (as decode_font_stream gives them); null when
// neither holds it. Counts nothing.
std::shared_ptr<const std::string> known_font_stream(const DecodedFontStreams& cache, const pdf::ObjectId& reference);

// The stream's decoded bytes. `source` names the stream (normally a reference): a referenced
// stream is decoded once, charged once to the ledger's decoded total (passing
// max_total_decoded_content_size fails with TotalDecodedStreamLimit and keeps nothing) and served
// from the cache afterwards. A direct stream is decoded on every call and never counted.
PdfResult<std::shared_ptr<const std::string>> cached_font_stream(const pdf::Document& document,
                                                                 DecodedFontStreams& cache,
                                                                 const pdf::Object& source, const pdf::Stream& stream,
                                                                 work_ledger::WorkLedger& work);

}  // namespace tessik::font_embedding
