#pragma once

// The one way the engine decodes a stream: content streams, embedded files and every stream an
// inspection reads besides (colour profiles, metadata, XFA packets, font programs and CMaps, tint
// transforms, image data before JPXDecode). Each decode runs under the smaller of the per-stream
// cap and the room the validation's ledger has left, and is charged for what it produced, whether
// it succeeded, failed or stopped at a cap: the bytes it decoded, and those that the reader
// decoded and let go on the way (whole-buffer inflates that gave way to the Flate stage). A stream
// the reader refused to decode whole is refused again to every later check of the document without
// a second decode or charge. A check that needs only the start of a stream decodes only that start.
// No other part of the engine calls the reader's decoding functions.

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
// own terms, whatever the ledger counts.
using ReaderDecode = std::expected<std::string, pdf::Error>;

// The stream decoded whole under max_decoded_stream_size, charged to the ledger as a stream other
// than content. When the ledger's total has less room left than the per-stream cap, the decode
// stops at that room: a stream that would pass it fails with TotalDecodedStreamLimit, the outer
// error, and the reader's own refusals come inside.
// `reuse` is a buffer the decode fills in place of a new one (what it holds is dropped): a caller
// that reads one stream after another and keeps none hands the last one back, so that a stream of
// many megabytes costs no fresh memory to map.
PdfResult<ReaderDecode> decode(const pdf::Document& document, const pdf::Stream& stream,
                               work_ledger::WorkLedger& work, std::string reuse = {});

// A content stream (a page's /Contents, a form, a pattern, a glyph procedure, an appearance)
// decoded as `decode` does, charged as content: past the room left, TotalContentDecodeLimit.
// `charged_before`: the stream was decoded and charged once already in this validation (its bytes
// were let go), and is decoded again under the same caps without a second charge.
PdfResult<ReaderDecode> decode_content(const pdf::Document& document, const pdf::Stream& stream,
                                       work_ledger::WorkLedger& work, std::string reuse = {},
                                       bool charged_before = false);

// Only the first `length` decoded bytes (all of them when the stream decodes to fewer), charged
// as `decode` is: the reader stops within a chunk past them (pdf::decode_filters_prefix), so
// neither a bomb nor corrupt data further on costs or counts anything.
PdfResult<ReaderDecode> decode_prefix(const pdf::Document& document, const pdf::Stream& stream, std::size_t length,
                                      work_ledger::WorkLedger& work);

}  // namespace tessik::decoded_streams
