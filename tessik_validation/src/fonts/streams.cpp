#include <tessik/fonts/streams.hpp>

#include <tessik/checked_arithmetic.hpp>

#include <utility>

namespace tessik::font_embedding {

PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Stream& stream,
                                          const limits::SafetyLimits& limits)
{
    const std::size_t cap = limits.max_decoded_stream_size;
    auto decoded = document.decode_stream(stream, cap);
    if (decoded && decoded->size() <= cap) {
        decoded->shrink_to_fit();
        return std::move(*decoded);
    }
    const bool cap_reached = decoded || decoded.error().kind == pdf::ErrorKind::DecodeLimit;
    if (cap_reached || stream.data().size() > cap) {
        return std::unexpected(PdfError(error::FontDecodeLimit{cap}));
    }
    return std::string(stream.data());
}

PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Object& stream,
                                          const limits::SafetyLimits& limits)
{
    const auto body = stream.as_stream();
    if (!body) {
        return std::string();
    }
    return decode_font_stream(document, *body, limits);
}

PdfResult<std::shared_ptr<const std::string>> cached_font_stream(const pdf::Document& document,
                                                                 DecodedFontStreams& cache,
                                                                 const pdf::Object& source, const pdf::Stream& stream,
                                                                 work_ledger::WorkLedger& work)
{
    const auto reference = source.as_reference();
    if (reference) {
        if (const auto found = cache.streams.find(*reference); found != cache.streams.end()) {
            return found->second;
        }
    }
    std::shared_ptr<const std::string> shared;
    if (const auto held = reference ? cache.held.find(*reference) : cache.held.end(); held != cache.held.end()) {
        shared = std::move(held->second);
        cache.held_bytes -= shared->size();
        cache.held.erase(held);
    } else {
        auto decoded = decode_font_stream(document, stream, work.limits());
        if (!decoded) {
            return std::unexpected(std::move(decoded.error()));
        }
        shared = std::make_shared<const std::string>(std::move(*decoded));
    }
    if (!reference) {
        return shared;
    }
    if (auto charged = work.charge_decoded_stream(shared->size()); !charged) {
        return std::unexpected(std::move(charged.error()));
    }
    cache.streams.emplace(*reference, shared);
    return shared;
}

void hold_decoded_font_stream(DecodedFontStreams& cache, const pdf::ObjectId& reference,
                              std::shared_ptr<const std::string> decoded, const work_ledger::WorkLedger& work)
{
    if (cache.streams.contains(reference) || cache.held.contains(reference)) {
        return;
    }
    const std::optional<std::size_t> held = checked::add(cache.held_bytes, decoded->size());
    if (!held || *held > work.decoded_bytes_left()) {
        return;
    }
    cache.held_bytes += decoded->size();
    cache.held.emplace(reference, std::move(decoded));
}

std::shared_ptr<const std::string> known_font_stream(const DecodedFontStreams& cache, const pdf::ObjectId& reference)
{
    if (const auto found = cache.streams.find(reference); found != cache.streams.end()) {
        return found->second;
    }
    if (const auto held = cache.held.find(reference); held != cache.held.end()) {
        return held->second;
    }
    return nullptr;
}

}  // namespace tessik::font_embedding
