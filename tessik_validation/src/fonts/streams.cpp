/*
 * Decodes font streams within the ledger's limits and keeps the results by object reference.
 * Decoding falls back to the stored bytes when it fails for a reason other than size. The cache
 * has two maps: hold_decoded_font_stream puts bytes decoded ahead of need into held, and
 * cached_font_stream moves them to streams when they are first asked for. The size of a kept
 * result is put to the cache once, on entering either map.
 */
#include <tessik/fonts/streams.hpp>

#include <tessik/decoded_streams.hpp>

#include <utility>

namespace tessik::font_embedding {

// Two kinds of failure are told apart: an error of the outer result is returned as it is, while an
// error of the decoding itself may lead to the fallback.
PdfResult<void> decode_font_stream_into(const pdf::Document& document, const pdf::Stream& stream,
                                        work_ledger::WorkLedger& work, std::string& buffer)
{
    const std::size_t cap = work.limits().max_decoded_stream_size;
    // The buffer is given away here, so its old content must not be relied on after an error.
    auto charged = decoded_streams::decode(document, stream, work, std::move(buffer));
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& decoded = *charged;
    if (decoded) {
        buffer = std::move(*decoded);
        return {};
    }
    // The stored bytes must respect the cap as well, or the fallback would let through more than
    // decoding may produce.
    if (decoded.error().kind == pdf::ErrorKind::DecodeLimit || stream.data().size() > cap) {
        return std::unexpected(PdfError(error::FontDecodeLimit{cap}));
    }
    // The stored bytes stand in for the decoded ones, and count as they do.
    if (auto counted = work.charge_decoded_stream(stream.data().size()); !counted) {
        return std::unexpected(std::move(counted.error()));
    }
    buffer.assign(stream.data());
    return {};
}

PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Stream& stream,
                                          work_ledger::WorkLedger& work)
{
    std::string bytes;
    if (auto decoded = decode_font_stream_into(document, stream, work, bytes); !decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    // The string may stay in a cache for long, so spare capacity is offered back.
    bytes.shrink_to_fit();
    return bytes;
}

PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Object& stream,
                                          work_ledger::WorkLedger& work)
{
    // An object that is no stream gives empty bytes, not an error.
    const auto body = stream.as_stream();
    if (!body) {
        return std::string();
    }
    return decode_font_stream(document, *body, work);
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
    bool kept = false;  // counted in the cache's kept bytes already
    // Bytes from held were counted when they were put there. The flag skips a second call to keep,
    // which would count them twice.
    if (const auto held = reference ? cache.held.find(*reference) : cache.held.end(); held != cache.held.end()) {
        shared = std::move(held->second);
        cache.held.erase(held);
        kept = true;
    } else {
        auto decoded = decode_font_stream(document, stream, work);
        if (!decoded) {
            return std::unexpected(std::move(decoded.error()));
        }
        shared = std::make_shared<const std::string>(std::move(*decoded));
    }
    // If the cache declines the size, the caller still gets the bytes, but the next request
    // decodes them again. A direct stream has no reference to serve as key and is never kept.
    if (reference && (kept || cache.keep(shared->size()))) {
        cache.streams.emplace(*reference, shared);
    }
    return shared;
}

void hold_decoded_font_stream(DecodedFontStreams& cache, const pdf::ObjectId& reference,
                              std::shared_ptr<const std::string> decoded)
{
    // The order matters: keep comes last, so a stream already known is not counted again. Bytes
    // that are known or declined are simply dropped.
    if (!cache.streams.contains(reference) && !cache.held.contains(reference) && cache.keep(decoded->size())) {
        cache.held.emplace(reference, std::move(decoded));
    }
}

// Looks in both maps without decoding or moving anything; null means the stream is not cached.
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
