#include <tessik/decoded_streams.hpp>

#include <algorithm>
#include <utility>

namespace tessik::decoded_streams {
namespace {

// Runs one decode into `out` (a fresh buffer unless the caller reuses one) under the smaller of
// the per-stream cap and the room the ledger has left, and charges what it produced.
template <typename Decode>
PdfResult<ReaderDecode> charged(work_ledger::WorkLedger& work, Decode decode_into, std::string out = {})
{
    const std::size_t stream_cap = work.limits().max_decoded_stream_size;
    const std::size_t room = work.decoded_bytes_left();
    const std::size_t cap = std::min(stream_cap, room);
    out.clear();
    auto status = decode_into(cap, out);
    const bool total_reached = !status && status.error().kind == pdf::ErrorKind::DecodeLimit && cap < stream_cap;
    if (total_reached) {
        return std::unexpected(PdfError(error::TotalDecodedStreamLimit{work.limits().max_total_decoded_content_size}));
    }
    // Within the room left by construction; a refusal still charges what was decoded before it.
    if (auto charge = work.charge_decoded_stream(out.size()); !charge) {
        return std::unexpected(std::move(charge.error()));
    }
    if (!status) {
        return ReaderDecode(std::unexpected(std::move(status.error())));
    }
    return ReaderDecode(std::move(out));
}

}  // namespace

PdfResult<ReaderDecode> decode(const pdf::Document& document, const pdf::Stream& stream,
                               work_ledger::WorkLedger& work, std::string reuse)
{
    return charged(
        work, [&](std::size_t cap, std::string& out) { return document.decode_stream(stream, cap, out); },
        std::move(reuse));
}

PdfResult<ReaderDecode> decode_prefix(const pdf::Document& document, const pdf::Stream& stream, std::size_t length,
                                      work_ledger::WorkLedger& work)
{
    return charged(work, [&](std::size_t cap, std::string& out) {
        return document.decode_stream_prefix(stream, length, cap, out);
    });
}

}  // namespace tessik::decoded_streams
