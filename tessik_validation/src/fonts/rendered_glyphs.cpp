/*
 * Walks the fonts that the content used, turns the codes shown with them into CIDs, glyph names
 * and widths, and records a finding where a code lands on .notdef, has no glyph procedure or has a
 * width that disagrees with the dictionary. The checks go through for_each_used_font, which
 * resolves the font and hands it to a lambda; findings gather in findings_, while a failed read
 * ends the walk and is returned as an error. cache_rendered_cids has to run before
 * inspect_rendered_notdef_glyphs, which reads the CIDs it stores in uses_. CMap decoders and Type
 * 3 widths are kept in the scanner, so fonts that share an indirect object share the work.
 */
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

// Three results have to be told apart: an error when a read fails, an empty optional when the font
// has no matching program, and the stream itself. Callers must test the result before they test
// the optional inside it.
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
    // An error, a missing program and a call without a subtype filter all pass through unchanged.
    // Past this point both dereferences of program and the one of subtype are valid.
    if (!program || !*program || !subtype) {
        return program;
    }
    const auto stream_subtype = resolved_name(document, (*program)->stream.dictionary(), "Subtype", limits);
    if (!stream_subtype) {
        return std::unexpected(stream_subtype.error());
    }
    // A stream of another subtype counts as no program, not as an error: asked for "OpenType", a
    // stream marked "Type1C" gives an empty result.
    if (*stream_subtype != *subtype) {
        return std::nullopt;
    }
    return program;
}

// A font without /FirstChar or /Widths still gives a usable object, whose encoding can be asked
// for names while width() returns none. Only a read that fails makes the whole call fail.
PdfResult<SimpleFontCodes> SimpleFontCodes::read(const pdf::Document& document, const pdf::Dictionary& font,
                                                 work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    SimpleFontCodes widths;
    auto encoding = simple_font_encoding(document, font, work);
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
    // The byte is widened to a signed 64-bit value before the comparison, so a negative /FirstChar
    // compares correctly and the subtraction below runs only when its true result is zero or more.
    if (!first_char_ || !widths_ || std::int64_t{byte} < *first_char_) {
        return std::nullopt;
    }
    // The difference can pass the signed range when /FirstChar is far below 0.
    const std::uint64_t index = std::uint64_t{byte} - static_cast<std::uint64_t>(*first_char_);
    // With /FirstChar 32, byte 65 has index 33, so it needs an array of at least 34 elements. With
    // /FirstChar -2, byte 0 has index 2.
    if (index >= widths_->size()) {
        return std::nullopt;
    }
    const auto value = resolved_float(document, limits, (*widths_)[index]);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value ? std::optional<double>(**value) : std::nullopt;
}

}  // namespace rendered_glyphs

using rendered_glyphs::SimpleFontCodes;

namespace {

// An absent subtype equals none of these names, so it gives false. Type 0 is left out because its
// codes select CIDs through a CMap, not glyph names; callers branch on it first.
bool is_simple_font_subtype(const std::optional<std::string>& subtype)
{
    return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" || subtype == "Type3";
}

// Whether any of the bytes selects the glyph named .notdef through the font's encoding.
bool any_byte_names_notdef(const SimpleFontEncoding& encoding, const std::bitset<256>& bytes)
{
    for (std::size_t code = 0; code < bytes.size(); ++code) {
        // A byte for which the encoding has no name does not match here, since an empty optional
        // never equals ".notdef". The Type 3 check differs: it treats such a byte as .notdef.
        if (bytes.test(code) && encoding.glyph_name(static_cast<std::uint8_t>(code)) == ".notdef") {
            return true;
        }
    }
    return false;
}

// The decimal number at the start of a glyph procedure's first token.
std::optional<double> parse_decimal(std::string_view token)
{
    // std::from_chars accepts a leading minus but not a plus, so "+500" would be rejected without
    // this step.
    if (token.starts_with('+')) {
        token.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The number must fill the whole token: "500" gives 500, while "500x", an empty token or a
    // value outside the range of double gives none.
    if (error != std::errc{} || end != token.data() + token.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Returns wx, the horizontal advance, or none when the procedure does not open with a width
// operator or wx is not a number. For example, "500 0 d0" gives 500 and "600 0 10 0 580 700 d1"
// gives 600.
std::optional<double> type3_charproc_width(std::string_view procedure)
{
    // Glyph procedures begin with "wx wy d0" or "wx wy llx lly urx ury d1"; tokens are cut as
    // in CMap text.
    const auto tokens = cmap_tokens(procedure);
    // The operator follows its operands, so d0 with two of them sits at index 2 and d1 with six at
    // index 6. The size tests come first to keep both indexes in range.
    const bool declares_width = (tokens.size() >= 3 && tokens[2] == "d0") || (tokens.size() >= 7 && tokens[6] == "d1");
    if (!declares_width) {
        return std::nullopt;
    }
    return parse_decimal(tokens[0]);
}

// An indirect /Encoding is cached under its reference, so fonts that point to the same object
// share one decoder. A direct one has no identity of its own and is cached under the key of the
// font use instead.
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
    // A failure is returned without being cached, so a later call for the same encoding tries
    // again and does not mistake it for a decoder.
    auto decoder = resolve_cmap_decoder(document_, encoding, work_, predefined_cmaps_);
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

// The filter runs before the font is resolved, so a broken font that the check does not want
// cannot end the walk. A font that resolves to null or to something other than a dictionary is
// skipped. The first error, from resolving or from the check, stops the loop. A check may change
// the entry it is visiting but must not erase it from uses_.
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
    // The content decoded the drawn bytes as they came, through the same /Encoding; the decoder
    // is still read here, where reading it fails as the font inspection's error.
    const auto is_drawn_type0 = [](const FontUse& use) { return use.subtype == "Type0" && use.shown.any_drawn(); };
    return for_each_used_font(is_drawn_type0, [this](const ResourceKey& key, const FontUse& use,
                                                     const pdf::Dictionary& font) -> PdfResult<void> {
        // Without /Encoding the entry is left as it was, with rendered_cids_decoded not set here,
        // and the .notdef check reads an unset flag as not decoded.
        if (!object_resolution::contains_key(font, "Encoding")) {
            return {};
        }
        if (const auto decoder = type0_cmap_decoder(key, *font.find("Encoding")); !decoder) {
            return std::unexpected(decoder.error());
        }
        // The walk hands out a const entry, so the same entry is looked up again by key to be
        // written.
        FontUse& cached = uses_.at(key);
        auto cids = use.shown.drawn_cids();
        if (cids) {
            cached.unique_rendered_cids = std::move(*cids);
        }
        // The flag separates "decoded, perhaps with no CIDs" from "could not be decoded"; in the
        // second case the CID set is left untouched and must not be relied on.
        cached.rendered_cids_decoded = cids.has_value();
        return {};
    });
}

// Adds at most one finding per font, however many of its bytes select .notdef. Type 0 fonts depend
// on the results of cache_rendered_cids: if that has not run, the flag is unset and they are
// passed over without an error.
PdfResult<void> Scanner::inspect_rendered_notdef_glyphs()
{
    const auto is_drawn = [](const FontUse& use) { return use.shown.any_drawn(); };
    return for_each_used_font(is_drawn, [this](const ResourceKey&, const FontUse& use,
                                               const pdf::Dictionary& font) -> PdfResult<void> {
        if (use.subtype == "Type0") {
            // The CIDs were decoded once, from these bytes through the same decoder.
            if (use.rendered_cids_decoded.value_or(false) && use.unique_rendered_cids.contains(0)) {
                findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_cid));
            }
            return {};
        }
        if (!is_simple_font_subtype(use.subtype)) {
            return {};
        }
        const auto encoding = simple_font_encoding(document_, font, work_);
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

// Works from text showing runs, where inspect_rendered_notdef_glyphs works from drawn text, and
// writes to a list of its own. It asks the runs for CID 0 directly, so it does not need
// cache_rendered_cids to have run.
PdfResult<void> Scanner::inspect_pdfua1_notdef_glyphs()
{
    const auto has_text = [](const FontUse& use) { return use.shown.any_run(); };
    return for_each_used_font(has_text, [this](const ResourceKey& key, const FontUse& use,
                                               const pdf::Dictionary& font) -> PdfResult<void> {
        bool found = false;
        if (use.subtype == "Type0") {
            if (!object_resolution::contains_key(font, "Encoding")) {
                return {};
            }
            // Only the error matters here; the decoder itself is not used, but the call leaves it
            // in the cache for later checks.
            if (const auto decoder = type0_cmap_decoder(key, *font.find("Encoding")); !decoder) {
                return std::unexpected(decoder.error());
            }
            // Each operator's text was decoded on its own, through the same /Encoding.
            found = use.shown.some_run_shows_cid_zero();
        } else if (is_simple_font_subtype(use.subtype)) {
            const auto encoding = simple_font_encoding(document_, font, work_);
            if (!encoding) {
                return std::unexpected(encoding.error());
            }
            found = any_byte_names_notdef(*encoding, use.shown.run_bytes());
        }
        if (found) {
            findings_.notdef_glyphs_pdfua1.push_back(font_failure(
                use.object_id, use.description, "references the .notdef glyph from a PDF/UA-1 text showing operator"));
        }
        return {};
    });
}

// The width is empty when the procedure is not a stream or declares no readable width. Only
// indirect procedures are cached, since a direct object has no reference to serve as key.
PdfResult<std::optional<double>> Scanner::type3_glyph_width(const pdf::Object& procedure)
{
    const auto reference = procedure.as_reference();
    if (reference) {
        // A hit may hold an empty width. That is a known answer too, and returning it avoids
        // decoding the stream again.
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
        // Glyph procedures are read afresh and not kept; their width is kept.
        const auto content = decode_font_stream(document_, *stream, work_);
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
    const auto is_drawn_type3 = [](const FontUse& use) { return use.subtype == "Type3" && use.shown.any_drawn(); };
    return for_each_used_font(is_drawn_type3, [this](const ResourceKey&, const FontUse& use,
                                                     const pdf::Dictionary& font) -> PdfResult<void> {
        const auto procedures_value = resolved_entry(document_, font, "CharProcs", limits_);
        if (!procedures_value) {
            return std::unexpected(procedures_value.error());
        }
        const auto procedures = *procedures_value == nullptr ? std::nullopt : (*procedures_value)->as_dictionary();
        // Without a /CharProcs dictionary the font is left out entirely, so it gets no finding per
        // byte from this check.
        if (!procedures) {
            return {};
        }
        const auto codes = SimpleFontCodes::read(document_, font, work_);
        if (!codes) {
            return std::unexpected(codes.error());
        }
        for (const std::uint8_t byte : use.unique_shown_bytes) {
            // A byte that the encoding does not name is taken as .notdef. It is reported as such
            // and then still looked up in /CharProcs under that name, so one byte can lead to
            // several findings.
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
            // A missing procedure or an unreadable width counts as 0. If /Widths declares 500, the
            // byte is then reported as a mismatch; if it declares 0 or 1, it is not.
            const double program = procedure_width.value_or(0.0);
            // Bytes without a number in /Widths are not compared. Otherwise the two values are
            // compared as read: 500 against 501 passes, 500 against 501.5 is reported.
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
