/*
 * Turns a font's encoding entry into a map from byte codes to Unicode text. A code goes first to a
 * glyph name, through the differences and the base encoding, and then from that name to a
 * character. Failures to read the document come back as errors, while an empty optional means that
 * no usable encoding was found.
 */
#include <tessik/fonts/text_encoding.hpp>

#include <utility>

#include <tessik/fonts/lookups.hpp>
#include <tessik/intake/object_resolution.hpp>

namespace tessik::font_embedding {

namespace {

// The base a viewer reads from an encoding name; StandardEncoding included.
std::optional<PredefinedEncoding> viewer_base(std::string_view name)
{
    if (name == "StandardEncoding") {
        return PredefinedEncoding::Standard;
    }
    return font_encodings::from_pdf_name(name);
}

std::optional<TextEncoding> with_base(std::optional<PredefinedEncoding> base,
                                      std::shared_ptr<const EncodingDifferences> differences)
{
    // An unrecognised base discards the differences too, so no partial encoding is built.
    if (!base) {
        return std::nullopt;
    }
    return TextEncoding(SimpleFontEncoding{.shared_differences = std::move(differences), .base = base});
}

}  // namespace

std::optional<TextEncoding> TextEncoding::named(std::string_view encoding_name)
{
    return with_base(viewer_base(encoding_name), no_differences());
}

// Codes without a glyph name or a character are dropped, so the text can be shorter than the
// bytes, and positions need not match.
std::u32string TextEncoding::decode(std::string_view bytes) const
{
    std::u32string text;
    for (const char byte : bytes) {
        // Where char is signed, byte 0xE9 reads as -23; the cast restores code 233.
        const auto name = glyph_names_.glyph_name(static_cast<std::uint8_t>(byte));
        if (!name) {
            continue;
        }
        if (const auto character = font_encodings::glyph_unicode(*name)) {
            text.push_back(*character);
        }
    }
    return text;
}

PdfResult<std::optional<TextEncoding>> font_text_encoding(const pdf::Document& document,
                                                          const pdf::Dictionary& font,
                                                          work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    const auto subtype = resolved_name(document, font, "Subtype", limits);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (!object_resolution::contains_key(font, "Encoding")) {
        // A missing Subtype compares unequal here and so falls through to StandardEncoding.
        if (*subtype == "Type3") {
            return std::nullopt;
        }
        return TextEncoding::named("StandardEncoding");
    }
    const auto entry = font_encoding_entry(document, font, limits);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (const auto* name = std::get_if<std::string_view>(&*entry)) {
        return TextEncoding::named(*name);
    }
    const auto* dictionary = std::get_if<pdf::Dictionary>(&*entry);
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    const auto base_name = resolved_name(document, *dictionary, "BaseEncoding", limits);
    if (!base_name) {
        return std::unexpected(base_name.error());
    }
    auto differences = encoding_differences(document, *dictionary, work);
    if (!differences) {
        return std::unexpected(differences.error());
    }
    // Only an absent BaseEncoding defaults to StandardEncoding; an unknown name yields no
    // encoding.
    return with_base(viewer_base(base_name->value_or("StandardEncoding")), std::move(*differences));
}

std::optional<char32_t> single_encoded_character(const TextEncoding& encoding, std::uint8_t code)
{
    const char byte = static_cast<char>(code);
    // The explicit length of 1 keeps code 0 as a real byte.
    const std::u32string text = encoding.decode(std::string_view(&byte, 1));
    if (text.size() != 1) {
        return std::nullopt;
    }
    return text.front();
}

}  // namespace tessik::font_embedding
