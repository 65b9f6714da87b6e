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

}  // namespace tessik::font_embedding
