#include <tessik/fonts/scanner.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <map>
#include <unordered_set>
#include <utility>
#include <variant>

#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/fonts/streams.hpp>
#include <tessik/intake/object_resolution.hpp>

#include "rendered_glyph_support.hpp"

// What the content renders with each font: the CIDs of Type 0 fonts, codes that select .notdef,
// and the glyphs and widths of Type 3 fonts. The checks that read embedded programs are in
// rendered_program_glyphs.cpp.
namespace tessik::font_embedding {

namespace rendered_glyphs {

PdfResult<std::optional<DescriptorStream>> font_program_stream(const pdf::Document& document,
                                                               const pdf::Dictionary& font, std::string_view key,
                                                               const limits::SafetyLimits& limits,
                                                               std::optional<std::string_view> subtype)
{
    const auto descriptor = font_descriptor_dictionary(document, font, limits);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return std::nullopt;
    }
    const auto program = descriptor_stream(document, **descriptor, key, limits);
    if (!program || !*program || !subtype) {
        return program;
    }
    const auto stream_subtype = resolved_name(document, (*program)->stream.dictionary(), "Subtype", limits);
    if (!stream_subtype) {
        return std::unexpected(stream_subtype.error());
    }
    if (*stream_subtype != *subtype) {
        return std::nullopt;
    }
    return program;
}

PdfResult<SimpleFontCodes> SimpleFontCodes::read(const pdf::Document& document, const pdf::Dictionary& font,
                                                 const limits::SafetyLimits& limits)
{
    SimpleFontCodes widths;
    auto encoding = simple_font_encoding(document, font, limits);
    if (!encoding) {
        return std::unexpected(std::move(encoding.error()));
    }
    widths.encoding_ = std::move(*encoding);
    if (const pdf::Object* first_char = font.find("FirstChar")) {
        const auto value = resolved_integer(document, limits, *first_char);
        if (!value) {
            return std::unexpected(value.error());
        }
        widths.first_char_ = *value;
    }
    auto array = resolved_array(document, font, "Widths", limits);
    if (!array) {
        return std::unexpected(std::move(array.error()));
    }
    widths.widths_ = *array;
    return widths;
}

PdfResult<std::optional<double>> SimpleFontCodes::width(const pdf::Document& document,
                                                         const limits::SafetyLimits& limits, std::uint8_t byte) const
{
    if (!first_char_ || !widths_ || std::int64_t{byte} < *first_char_) {
        return std::nullopt;
    }
    // The difference can pass the signed range when /FirstChar is far below 0.
    const std::uint64_t index = std::uint64_t{byte} - static_cast<std::uint64_t>(*first_char_);
    if (index >= widths_->size()) {
        return std::nullopt;
    }
    const auto value = resolved_float(document, limits, (*widths_)[index]);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value ? std::optional<double>(**value) : std::nullopt;
}

namespace {

// Cuts and maps one code at the start of at least four bytes, as the decoder does: the code
// length and the CID, or none where the decoder finds no code or no CID.
std::optional<std::pair<std::size_t, std::uint16_t>> read_one_code(const CmapDecoder& decoder, std::string_view rest)
{
    if (std::holds_alternative<CmapDecoder::IdentityBytes>(decoder.value())) {
        const auto cid = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[0]) << 8 | static_cast<unsigned char>(rest[1]));
        return std::pair<std::size_t, std::uint16_t>{2, cid};
    }
    const auto* parsed = std::get_if<CmapDecoder::Parsed>(&decoder.value());
    if (parsed == nullptr) {
        return std::nullopt;
    }
    const CmapLookup& lookup = parsed->cmap->lookup;
    const std::size_t length = lookup.code_length(rest);
    if (length == 0) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < length; ++index) {
        value = value << 8 | static_cast<unsigned char>(rest[index]);
    }
    const auto cid = lookup.cid(CmapCode{length, value});
    if (!cid) {
        return std::nullopt;
    }
    return std::pair<std::size_t, std::uint16_t>{length, *cid};
}

// What decoding one piece after the bytes carried into it gives: the CIDs of the codes that
// start before its last four bytes, and those bytes, whose codes may reach into the next piece.
struct PieceDecoding {
    bool failed = false;
    std::vector<std::uint16_t> cids;
    std::string carried;
};

PieceDecoding decode_piece(const CmapDecoder& decoder, std::string_view carried, std::string_view piece)
{
    // Where a code starts and ends depends on the four bytes from its start at most, and on
    // where the whole string ends; codes are decided here only where four bytes are at hand.
    constexpr std::size_t window = 4;
    const std::string bytes = std::string(carried) + std::string(piece);
    PieceDecoding result;
    std::size_t position = 0;
    while (bytes.size() - position >= window) {
        const auto code = read_one_code(decoder, std::string_view(bytes).substr(position));
        if (!code) {
            result.failed = true;
            return result;
        }
        result.cids.push_back(code->second);
        position += code->first;
    }
    result.carried = bytes.substr(position);
    return result;
}

}  // namespace

std::optional<std::vector<std::uint16_t>> decode_shown_pieces(const CmapDecoder& decoder,
                                                              const content_support::ShownBytes& shown)
{
    if (std::holds_alternative<CmapDecoder::Unavailable>(decoder.value())) {
        return std::nullopt;
    }
    // The carried bytes a piece left, by (piece, bytes carried into it).
    std::map<std::pair<std::uint32_t, std::string>, std::string> decoded;
    std::vector<std::uint16_t> cids;
    std::string carried;
    for (const auto& run : shown.runs()) {
        // Copies of one piece back to back: what each leaves carried depends only on what was
        // carried into it, so the carried bytes soon repeat, and the rest of the run only
        // cycles through what the first copies already decoded.
        std::vector<std::string> carried_into;
        for (std::size_t copy = 0; copy < run.count; ++copy) {
            if (const auto seen = std::ranges::find(carried_into, carried); seen != carried_into.end()) {
                const auto first = static_cast<std::size_t>(seen - carried_into.begin());
                const std::size_t period = copy - first;
                carried = carried_into[first + (run.count - first) % period];
                break;
            }
            carried_into.push_back(carried);
            auto key = std::pair(run.text, carried);
            if (const auto found = decoded.find(key); found != decoded.end()) {
                carried = found->second;
                continue;
            }
            PieceDecoding piece = decode_piece(decoder, carried, run.piece);
            if (piece.failed) {
                return std::nullopt;
            }
            cids.insert(cids.end(), piece.cids.begin(), piece.cids.end());
            carried = piece.carried;
            decoded.emplace(std::move(key), std::move(piece.carried));
        }
    }
    // The last bytes decode as the end of the string.
    const auto last = decoder.decode(carried);
    if (!last) {
        return std::nullopt;
    }
    cids.insert(cids.end(), last->begin(), last->end());
    return cids;
}

}  // namespace rendered_glyphs

using rendered_glyphs::SimpleFontCodes;

namespace {

bool is_simple_font_subtype(const std::optional<std::string>& subtype)
{
    return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" || subtype == "Type3";
}

// Whether any of the bytes selects the glyph named .notdef through the font's encoding.
bool any_byte_names_notdef(const SimpleFontEncoding& encoding, const std::bitset<256>& bytes)
{
    for (std::size_t code = 0; code < bytes.size(); ++code) {
        if (bytes.test(code) && encoding.glyph_name(static_cast<std::uint8_t>(code)) == ".notdef") {
            return true;
        }
    }
    return false;
}

// The decimal number at the start of a glyph procedure's first token.
std::optional<double> parse_decimal(std::string_view token)
{
    if (token.starts_with('+')) {
        token.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc{} || end != token.data() + token.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<double> type3_charproc_width(std::string_view procedure)
{
    // Glyph procedures begin with "wx wy d0" or "wx wy llx lly urx ury d1"; tokens are cut as
    // in CMap text.
    const auto tokens = cmap_tokens(procedure);
    const bool declares_width = (tokens.size() >= 3 && tokens[2] == "d0") || (tokens.size() >= 7 && tokens[6] == "d1");
    if (!declares_width) {
        return std::nullopt;
    }
    return parse_decimal(tokens[0]);
}

PdfResult<std::shared_ptr<const CmapDecoder>> Scanner::type0_cmap_decoder(const ResourceKey& use_key,
                                                                          const pdf::Object& encoding)
{
    const auto reference = encoding.as_reference();
    if (reference) {
        if (const auto found = cmap_decoders_.find(*reference); found != cmap_decoders_.end()) {
            return found->second;
        }
    } else if (const auto found = direct_cmap_decoders_.find(use_key); found != direct_cmap_decoders_.end()) {
        return found->second;
    }
    auto decoder = resolve_cmap_decoder(document_, encoding, limits_, predefined_cmaps_);
    if (!decoder) {
        return std::unexpected(std::move(decoder.error()));
    }
    auto shared = std::make_shared<const CmapDecoder>(std::move(*decoder));
    if (reference) {
        cmap_decoders_.emplace(*reference, shared);
    } else {
        direct_cmap_decoders_.emplace(use_key, shared);
    }
    return shared;
}

PdfResult<void> Scanner::for_each_used_font(const UseFilter& wanted, const UseCheck& check)
{
    for (const auto& [key, use] : uses_) {
        if (!wanted(use)) {
            continue;
        }
        const auto font = object_resolution::resolve_optional(document_, use.object, limits_.max_reference_depth);
        if (!font) {
            return std::unexpected(font.error());
        }
        const auto dictionary = *font == nullptr ? std::nullopt : (*font)->as_dictionary();
        if (!dictionary) {
            continue;
        }
        if (auto checked = check(key, use, *dictionary); !checked) {
            return checked;
        }
    }
    return {};
}

PdfResult<void> Scanner::cache_rendered_cids()
{
    // The rendered CIDs hold the CIDs of each distinct piece once (decode_shown_pieces); every
    // check reads only which CIDs occur.
    const auto is_drawn_type0 = [](const FontUse& use) { return use.subtype == "Type0" && !use.shown_bytes.empty(); };
    return for_each_used_font(is_drawn_type0, [this](const ResourceKey& key, const FontUse& use,
                                                     const pdf::Dictionary& font) -> PdfResult<void> {
        if (!object_resolution::contains_key(font, "Encoding")) {
            return {};
        }
        const auto decoder = type0_cmap_decoder(key, *font.find("Encoding"));
        if (!decoder) {
            return std::unexpected(decoder.error());
        }
        FontUse& cached = uses_.at(key);
        auto cids = rendered_glyphs::decode_shown_pieces(**decoder, use.shown_bytes);
        if (cids) {
            cached.unique_rendered_cids.insert(cids->begin(), cids->end());
        }
        cached.rendered_cids = std::move(cids);
        return {};
    });
}

PdfResult<void> Scanner::inspect_rendered_notdef_glyphs()
{
    const auto is_drawn = [](const FontUse& use) { return !use.shown_bytes.empty(); };
    return for_each_used_font(is_drawn, [this](const ResourceKey&, const FontUse& use,
                                               const pdf::Dictionary& font) -> PdfResult<void> {
        if (use.subtype == "Type0") {
            // The CIDs were decoded once, from these bytes through the same decoder.
            if (use.rendered_cids && *use.rendered_cids && use.unique_rendered_cids.contains(0)) {
                findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_cid));
            }
            return {};
        }
        if (!is_simple_font_subtype(use.subtype)) {
            return {};
        }
        const auto encoding = simple_font_encoding(document_, font, limits_);
        if (!encoding) {
            return std::unexpected(encoding.error());
        }
        std::bitset<256> shown;
        for (const std::uint8_t byte : use.unique_shown_bytes) {
            shown.set(byte);
        }
        if (any_byte_names_notdef(*encoding, shown)) {
            findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_byte));
        }
        return {};
    });
}

PdfResult<void> Scanner::inspect_pdfua1_notdef_glyphs()
{
    const auto has_text = [](const FontUse& use) { return !use.text_runs.empty(); };
    return for_each_used_font(has_text, [this](const ResourceKey& key, const FontUse& use,
                                               const pdf::Dictionary& font) -> PdfResult<void> {
        bool found = false;
        if (use.subtype == "Type0") {
            if (!object_resolution::contains_key(font, "Encoding")) {
                return {};
            }
            const auto decoder = type0_cmap_decoder(key, *font.find("Encoding"));
            if (!decoder) {
                return std::unexpected(decoder.error());
            }
            // Each run is decoded on its own; runs that share their bytes are decoded once.
            std::unordered_set<const char*> decoded;
            for (const auto& run : use.text_runs) {
                const std::string_view bytes = run.record.shown_bytes;
                if (!decoded.insert(bytes.data()).second) {
                    continue;
                }
                const auto cids = (*decoder)->decode(bytes);
                if (cids && std::ranges::find(*cids, std::uint16_t{0}) != cids->end()) {
                    found = true;
                    break;
                }
            }
        } else if (is_simple_font_subtype(use.subtype)) {
            const auto encoding = simple_font_encoding(document_, font, limits_);
            if (!encoding) {
                return std::unexpected(encoding.error());
            }
            std::bitset<256> shown;
            for (const auto& run : use.text_runs) {
                for (const char byte : run.record.shown_bytes) {
                    shown.set(static_cast<std::uint8_t>(byte));
                }
            }
            found = any_byte_names_notdef(*encoding, shown);
        }
        if (found) {
            findings_.notdef_glyphs_pdfua1.push_back(font_failure(
                use.object_id, use.description, "references the .notdef glyph from a PDF/UA-1 text showing operator"));
        }
        return {};
    });
}

PdfResult<std::optional<double>> Scanner::type3_glyph_width(const pdf::Object& procedure)
{
    const auto reference = procedure.as_reference();
    if (reference) {
        if (const auto found = type3_glyph_widths_.find(*reference); found != type3_glyph_widths_.end()) {
            return found->second;
        }
    }
    const auto resolved = object_resolution::resolve_optional(document_, procedure, limits_.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    std::optional<double> width;
    if (const auto stream = *resolved == nullptr ? std::nullopt : (*resolved)->as_stream()) {
        // Glyph procedures are read afresh, neither kept nor counted; their width is kept.
        const auto content = decode_font_stream(document_, *stream, limits_);
        if (!content) {
            return std::unexpected(content.error());
        }
        width = type3_charproc_width(*content);
    }
    if (reference) {
        type3_glyph_widths_.emplace(*reference, width);
    }
    return width;
}

PdfResult<void> Scanner::inspect_rendered_type3_glyphs()
{
    const auto is_drawn_type3 = [](const FontUse& use) { return use.subtype == "Type3" && !use.shown_bytes.empty(); };
    return for_each_used_font(is_drawn_type3, [this](const ResourceKey&, const FontUse& use,
                                                     const pdf::Dictionary& font) -> PdfResult<void> {
        const auto procedures_value = resolved_entry(document_, font, "CharProcs", limits_);
        if (!procedures_value) {
            return std::unexpected(procedures_value.error());
        }
        const auto procedures = *procedures_value == nullptr ? std::nullopt : (*procedures_value)->as_dictionary();
        if (!procedures) {
            return {};
        }
        const auto codes = SimpleFontCodes::read(document_, font, limits_);
        if (!codes) {
            return std::unexpected(codes.error());
        }
        for (const std::uint8_t byte : use.unique_shown_bytes) {
            const std::string_view name = codes->encoding().glyph_name(byte).value_or(".notdef");
            if (name == ".notdef") {
                findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_byte));
            }
            std::optional<double> procedure_width;
            if (const pdf::Object* procedure = procedures->find(name)) {
                const auto width = type3_glyph_width(*procedure);
                if (!width) {
                    return std::unexpected(width.error());
                }
                procedure_width = *width;
            } else {
                findings_.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description,
                    fmt::format("has no Type3 /CharProcs entry for rendered byte {}", unsigned{byte})));
            }
            const auto declared = codes->width(document_, limits_, byte);
            if (!declared) {
                return std::unexpected(declared.error());
            }
            const double program = procedure_width.value_or(0.0);
            if (*declared && rendered_glyphs::widths_differ(program, **declared)) {
                findings_.inconsistent_truetype_widths.push_back(font_failure(
                    use.object_id, use.description,
                    fmt::format("has rendered Type3 byte {} width {:.3f} in its /CharProc but {:.3f} in /Widths",
                                unsigned{byte}, program, **declared)));
            }
        }
        return {};
    });
}

}  // namespace tessik::font_embedding
