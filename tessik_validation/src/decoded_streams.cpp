#include <tessik/decoded_streams.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/pdf/filters.hpp>
#include <tessik/pdf/spare_buffers.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace tessik::decoded_streams {
namespace {

// How the ledger takes the decode of one kind of stream: the charge, and the error of a decode
// that would pass the room left in the total.
struct Charge {
    PdfResult<void> (work_ledger::WorkLedger::*charge)(std::size_t bytes);
    PdfError (*total_reached)(std::size_t limit);
    // Flate data that inflated whole behind a wrong check value is read as it inflated, as
    // readers show it.
    bool inflated_stands = false;
};

constexpr Charge content_charge{
    &work_ledger::WorkLedger::charge_decoded_content,
    [](std::size_t limit) { return PdfError(error::TotalContentDecodeLimit{limit}); },
    true,
};

constexpr Charge other_stream_charge{
    &work_ledger::WorkLedger::charge_decoded_stream,
    [](std::size_t limit) { return PdfError(error::TotalDecodedStreamLimit{limit}); },
    false,
};

// The buffer a decode fills: the caller's when it reuses one, else a spare of the thread, whose
// pages are mapped already.
std::string decode_buffer(std::string reuse)
{
    if (reuse.capacity() >= pdf::spare_buffers::smallest_kept) {
        return reuse;
    }
    return pdf::spare_buffers::take<std::string>();
}

// The decoded bytes in a buffer of their own size when a spare held them with much room to spare;
// the spare stays with the thread.
std::string fitted(std::string decoded, bool in_spare)
{
    if (!in_spare || decoded.size() >= decoded.capacity() / 2) {
        return decoded;
    }
    std::string fitted_bytes(decoded);
    pdf::spare_buffers::give(std::move(decoded));
    return fitted_bytes;
}

// Runs one decode into `reuse` (a spare of the thread unless the caller reuses a buffer) under the
// smaller of the per-stream cap and the room the ledger has left, and charges what it produced.
template <typename Decode>
PdfResult<ReaderDecode> charged(work_ledger::WorkLedger& work, const Charge& charge, Decode decode_into,
                                std::string reuse = {}, bool charged_before = false)
{
    const std::size_t stream_cap = work.limits().max_decoded_stream_size;
    const std::size_t room = work.decoded_bytes_left();
    // A decode charged before was capped by the room then.
    const std::size_t cap = charged_before ? stream_cap : std::min(stream_cap, room);
    const bool in_spare = reuse.capacity() < pdf::spare_buffers::smallest_kept;
    std::string out = decode_buffer(std::move(reuse));
    out.clear();
    std::size_t discarded = 0;
    // Past the room in the total the validation ends, and the output is dropped uncharged.
    auto status = decode_into(cap, out,
                              pdf::DecodeOptions{.discarded_bytes = &discarded, .prefix_on_limit = cap == stream_cap});
    const bool total_reached = !status && status.error().kind == pdf::ErrorKind::DecodeLimit && cap < stream_cap;
    if (total_reached) {
        return std::unexpected(charge.total_reached(work.limits().max_total_decoded_content_size));
    }
    // A refusal still charges what was decoded before it, and every decode what the reader let go.
    if (!charged_before) {
        if (auto charged = (work.*charge.charge)(checked::saturating_add(out.size(), discarded)); !charged) {
            return std::unexpected(std::move(charged.error()));
        }
    }
    const bool inflated = !status && charge.inflated_stands && status.error().kind == pdf::ErrorKind::DecodeFailure &&
                          status.error().message == pdf::flate_check_value_refusal;
    if (!status && !inflated) {
        // What a refused decode produced is dropped; its buffer, faulted in already, serves the
        // thread's next decode, so that streams that each decode to megabytes and then break do
        // not each map that much memory anew.
        pdf::spare_buffers::give(std::move(out));
        return ReaderDecode(std::unexpected(std::move(status.error())));
    }
    return ReaderDecode(fitted(std::move(out), in_spare));
}

// The refusal a later decode of the stream meets again, whatever its charge: not a wrong check
// value, which content reads as it inflated and other streams refuse.
std::optional<pdf::Error> lasting_refusal(const ReaderDecode& decoded)
{
    if (decoded || decoded.error().message == pdf::flate_check_value_refusal) {
        return std::nullopt;
    }
    return decoded.error();
}

// A stream decoded whole, charged once for what it produced: a refused decode is remembered for
// the document, and every later decode of the stream is refused the same way without decoding or
// charging again. The caps of a refusal are the per-stream cap's (a decode that met the total's
// room ends the validation instead), so it is the refusal any later decode would meet.
PdfResult<ReaderDecode> decode_whole(const pdf::Document& document, const pdf::Stream& stream,
                                     work_ledger::WorkLedger& work, const Charge& charge, std::string reuse,
                                     bool charged_before = false)
{
    const auto decode_now = [&] {
        return charged(
            work, charge,
            [&](std::size_t cap, std::string& out, pdf::DecodeOptions options) {
                return document.decode_stream(stream, cap, out, options);
            },
            std::move(reuse), charged_before);
    };
    std::optional<PdfResult<ReaderDecode>> fresh;
    const auto outcome = work.memo().derived<object_memo::Derived::DecodeRefusal>(
        stream.dictionary(), [&]() -> PdfResult<object_memo::DecodeRefusal> {
            fresh = decode_now();
            if (!*fresh) {
                return std::unexpected(fresh->error());
            }
            return object_memo::DecodeRefusal{stream.data().data(), lasting_refusal(**fresh)};
        });
    if (fresh) {
        return std::move(*fresh);
    }
    if ((*outcome)->refusal && (*outcome)->data == stream.data().data()) {
        pdf::spare_buffers::give(std::move(reuse));
        return ReaderDecode(std::unexpected(*(*outcome)->refusal));
    }
    return decode_now();
}

}  // namespace

PdfResult<ReaderDecode> decode(const pdf::Document& document, const pdf::Stream& stream,
                               work_ledger::WorkLedger& work, std::string reuse)
{
    return decode_whole(document, stream, work, other_stream_charge, std::move(reuse));
}

PdfResult<ReaderDecode> decode_content(const pdf::Document& document, const pdf::Stream& stream,
                                       work_ledger::WorkLedger& work, std::string reuse, bool charged_before)
{
    return decode_whole(document, stream, work, content_charge, std::move(reuse), charged_before);
}

PdfResult<ReaderDecode> decode_prefix(const pdf::Document& document, const pdf::Stream& stream, std::size_t length,
                                      work_ledger::WorkLedger& work)
{
    return charged(work, other_stream_charge, [&](std::size_t cap, std::string& out, pdf::DecodeOptions options) {
        return document.decode_stream_prefix(stream, length, cap, out, options);
    });
}

}  // namespace tessik::decoded_streams
