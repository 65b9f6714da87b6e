#include <tessik/fonts/font_streams.hpp>

#include <tessik/content/content_support.hpp>

namespace tessik::font_embedding {

PdfResult<std::string> decode_font_stream(const pdf::Document& document, const pdf::Object& stream,
                                          const limits::SafetyLimits& limits)
{
    // Content and font streams share the decoding rules (cap, raw fallback); only the error that
    // names the exceeded limit differs.
    auto decoded = content_support::decode_content_stream(document, stream, limits);
    if (!decoded) {
        return std::unexpected(PdfError(error::FontDecodeLimit{limits.max_decoded_stream_size}));
    }
    return decoded;
}

}  // namespace tessik::font_embedding
