#include <tessik/fonts/streams.hpp>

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
                                                                 const limits::SafetyLimits& limits)
{
    const auto reference = source.as_reference();
    if (reference) {
        if (const auto found = cache.streams.find(*reference); found != cache.streams.end()) {
            return found->second;
        }
    }
    auto decoded = decode_font_stream(document, stream, limits);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    auto shared = std::make_shared<const std::string>(std::move(*decoded));
    if (!reference) {
        return shared;
    }
    std::size_t total = 0;
    if (__builtin_add_overflow(cache.total_decoded_bytes, shared->size(), &total) ||
        total > limits.max_total_decoded_content_size) {
        return std::unexpected(PdfError(error::TotalDecodedStreamLimit{limits.max_total_decoded_content_size}));
    }
    cache.total_decoded_bytes = total;
    cache.streams.emplace(*reference, shared);
    return shared;
}

}  // namespace tessik::font_embedding
