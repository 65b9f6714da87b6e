#include <tessik/fonts/shown_text_reader.hpp>

#include <type_traits>
#include <utility>
#include <variant>

#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/utf8.hpp>

namespace tessik::font_embedding {

namespace {

using content_support::ShownText;

// The longest code any decoder reads.
constexpr std::size_t code_window = 4;

// A Type 0 font's codes as its CMap cuts and maps them.
class CmapCodes final : public content_support::ShownCodeDecoder {
public:
    // From a decoder, or from one of its alternatives, which is then built in place (moving a
    // decoder made for the purpose trips g++ 12's uninitialised-use warning under the sanitizers).
    template <typename Decoder>
        requires std::is_constructible_v<CmapDecoder, Decoder>
    explicit CmapCodes(Decoder decoder) : decoder_(std::move(decoder))
    {
    }

    bool unavailable() const override { return std::holds_alternative<CmapDecoder::Unavailable>(decoder_.value()); }
    bool identity() const override { return std::holds_alternative<CmapDecoder::IdentityBytes>(decoder_.value()); }

    // Where a code starts and ends depends on the bytes from its start up to the longest code the
    // decoder reads, and on where the whole string ends: codes are decided only where that many
    // bytes are at hand, and the rest is carried into the next operator's bytes. Carrying no more
    // than that lets a text shown after texts of whole codes start from one carried state,
    // whatever they were.
    std::size_t lookahead() const override
    {
        if (identity()) {
            return 2;
        }
        if (const auto* lookup = parsed()) {
            return lookup->longest_code_space();
        }
        return code_window;
    }

    // A text of whole codes decided early leaves nothing to carry, so that what follows it is
    // read from the same state whatever it was (a text painted after many others is read once).
    bool decided_early(std::string_view rest) const override
    {
        const CmapLookup* lookup = parsed();
        return lookup != nullptr && lookup->decided_code_length(rest) != 0;
    }

    std::optional<std::pair<std::size_t, std::uint16_t>> read_code(std::string_view rest) const override
    {
        if (identity()) {
            const auto cid = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[0]) << 8 |
                                                        static_cast<unsigned char>(rest[1]));
            return std::pair<std::size_t, std::uint16_t>{2, cid};
        }
        const CmapLookup* lookup = parsed();
        if (lookup == nullptr) {
            return std::nullopt;
        }
        const std::size_t length = lookup->code_length(rest);
        if (length == 0) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t index = 0; index < length; ++index) {
            value = value << 8 | static_cast<unsigned char>(rest[index]);
        }
        const auto cid = lookup->cid(CmapCode{length, value});
        if (!cid) {
            return std::nullopt;
        }
        return std::pair<std::size_t, std::uint16_t>{length, *cid};
    }

    std::size_t code_length(std::string_view rest) const override
    {
        if (identity()) {
            return rest.size() >= 2 ? 2 : 0;
        }
        if (const auto* lookup = parsed()) {
            return lookup->code_length(rest);
        }
        return 0;
    }

    std::optional<std::vector<std::uint16_t>> decode(std::string_view shown) const override
    {
        return decoder_.decode(shown);
    }
    std::optional<std::vector<std::string_view>> codes(std::string_view shown) const override
    {
        return decoder_.codes(shown);
    }

private:
    const CmapLookup* parsed() const
    {
        const auto* parsed = std::get_if<CmapDecoder::Parsed>(&decoder_.value());
        return parsed == nullptr ? nullptr : &parsed->cmap->lookup;
    }

    CmapDecoder decoder_;
};

}  // namespace

ShownText ShownTextReader::reading(const pdf::Object& font)
{
    const auto resolved = object_resolution::resolve_optional(document_, font, limits_.max_reference_depth);
    const auto dictionary = !resolved || *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    if (!dictionary) {
        return ShownText();
    }
    const auto subtype = resolved_name(document_, *dictionary, "Subtype", limits_);
    if (!subtype || !*subtype || utf8::decode_lossy(**subtype) != "Type0") {
        return ShownText();
    }
    const pdf::Object* encoding = dictionary->find("Encoding");
    if (encoding == nullptr) {
        return ShownText(std::make_shared<const CmapCodes>(CmapDecoder::Unavailable{}));
    }
    return ShownText(type0_decoder(*encoding));
}

std::shared_ptr<const content_support::ShownCodeDecoder> ShownTextReader::type0_decoder(const pdf::Object& encoding)
{
    const auto reference = encoding.as_reference();
    if (reference) {
        if (const auto found = decoders_.find(*reference); found != decoders_.end()) {
            return found->second;
        }
    }
    auto decoder = resolve_cmap_decoder(document_, encoding, work_, predefined_);
    auto shared = std::make_shared<const CmapCodes>(decoder ? std::move(*decoder)
                                                            : CmapDecoder{CmapDecoder::Unavailable{}});
    if (reference) {
        decoders_.emplace(*reference, shared);
    }
    return shared;
}

PdfResult<content_support::GlyphNamesShown> ShownTextReader::type3_glyph_names(const pdf::Dictionary& font)
{
    auto encoding = simple_font_encoding(document_, font, work_);
    if (!encoding) {
        return std::unexpected(encoding.error());
    }
    return [encoding = std::move(*encoding)](std::string_view shown_bytes) {
        return font_embedding::type3_glyph_names(encoding, shown_bytes);
    };
}

}  // namespace tessik::font_embedding
