#pragma once

// Decoding the streams an inspection reads besides content (colour profiles, metadata, XFA
// packets, font programs and CMaps, tint transforms, image data before JPXDecode): every byte
// decoded is charged to the validation's ledger, and a check that needs only the start of a
// stream decodes only that start.

#include <cstddef>
#include <expected>
#include <string>

#include <tessik/error.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>

namespace tessik::decoded_streams {

// What the reader made of one stream: its decoded bytes, or its refusal (DecodeLimit past
// max_decoded_stream_size, DecodeFailure, UnsupportedFilter), which each inspection judges in its
// own terms, as before the ledger counted.
using ReaderDecode = std::expected<std::string, pdf::Error>;

// The stream decoded whole under max_decoded_stream_size, its bytes charged to the ledger (those of
// a decode that failed half-way included). When the ledger's total has less room left than the
// per-stream cap, the decode stops at that room: a stream that would pass it fails with
// TotalDecodedStreamLimit, the outer error, and the reader's own refusals come inside.
// `reuse` is a buffer the decode fills in place of a new one (what it holds is dropped): a caller
// that reads one stream after another and keeps none hands the last one back, so that a stream of
// many megabytes costs no fresh memory to map.
PdfResult<ReaderDecode> decode(const pdf::Document& document, const pdf::Stream& stream,
                               work_ledger::WorkLedger& work, std::string reuse = {});

// Only the first `length` decoded bytes (all of them when the stream decodes to fewer), charged
// as above: the reader stops within a chunk past them (pdf::decode_filters_prefix), so neither a
// bomb nor corrupt data further on costs or counts anything.
PdfResult<ReaderDecode> decode_prefix(const pdf::Document& document, const pdf::Stream& stream, std::size_t length,
                                      work_ledger::WorkLedger& work);

}  // namespace tessik::decoded_streams
