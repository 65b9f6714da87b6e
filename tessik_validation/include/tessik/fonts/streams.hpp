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
// through the per-inspection cache; every decode is charged to the validation's ledger.
namespace tessik::font_embedding {

// The stream decoded through its filters under max_decoded_stream_size, without caching, its
// bytes charged to the ledger (past max_total_decoded_content_size, TotalDecodedStreamLimit).
// Data the reader cannot decode for another reason (an unsupported filter, corrupt data) is taken
// as it is stored when that fits under the same cap, and charged alike. Going past the cap either
// way fails with FontDecodeLimit, which ends the font inspection. The bytes come in a buffer of
// their size, to be kept.
PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Stream& stream,
                                          work_ledger::WorkLedger& work);
// The same into `buffer` (what it held is dropped), for a caller that keeps no bytes and reads one
// stream after another: the memory of the last one serves the next.
PdfResult<void> decode_font_stream_into(const pdf::Document& document, const pdf::Stream& stream,
                                        work_ledger::WorkLedger& work, std::string& buffer);
// The same for an object that may not be a stream: anything else decodes to no bytes.
PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Object& stream,
                                          work_ledger::WorkLedger& work);

// Decoded font streams kept for one font inspection, by the indirect object that holds them.
struct DecodedFontStreams {
    // What both maps may hold together. Real documents keep a few megabytes of programs; past
    // this a stream is served without being kept, and decoded (and charged) again when read again,
    // so that the memory held stays far below the decoded total.
    static constexpr std::size_t max_kept_bytes = std::size_t{32} << 20;

    std::map<pdf::ObjectId, std::shared_ptr<const std::string>> streams;
    // Streams a caller decoded (and charged) through their filters before anything read them for
    // keeps: held until cached_font_stream serves them, so a program is inflated once however
    // many readers want it. What both maps hold was charged once, so it stays within
    // max_total_decoded_content_size.
    std::map<pdf::ObjectId, std::shared_ptr<const std::string>> held;
    std::size_t kept_bytes = 0;  // the sizes of what the two maps hold

    // Whether `bytes` more fit under max_kept_bytes; counts them when they do.
    bool keep(std::size_t bytes)
    {
        if (bytes > max_kept_bytes - kept_bytes) {
            return false;
        }
        kept_bytes += bytes;
        return true;
    }
};

// Keeps `decoded` (the stream's bytes as decode_font_stream gives them when its filters succeed,
// charged already) in the cache's held streams, when the cache has none for the reference yet.
void hold_decoded_font_stream(DecodedFontStreams& cache, const pdf::ObjectId& reference,
                              std::shared_ptr<const std::string> decoded);

// The held or cached bytes of a referenced stream (as decode_font_stream gives them); null when
// neither holds it. Counts nothing.
std::shared_ptr<const std::string> known_font_stream(const DecodedFontStreams& cache, const pdf::ObjectId& reference);

// The stream's decoded bytes. `source` names the stream (normally a reference): a referenced
// stream is decoded once (by decode_font_stream, so charged once, and kept only when the charge
// fits) and served from the cache afterwards. A direct stream is decoded, and charged, on every
// call.
PdfResult<std::shared_ptr<const std::string>> cached_font_stream(const pdf::Document& document,
                                                                 DecodedFontStreams& cache,
                                                                 const pdf::Object& source, const pdf::Stream& stream,
                                                                 work_ledger::WorkLedger& work);

}  // namespace tessik::font_embedding
