#include <tessik/fonts/scanner.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include <tessik/fonts/cid_fonts.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/intake/object_resolution.hpp>

// /CharSet and /CIDSet of font subsets against the embedded programs and the rendered glyphs.
namespace tessik::font_embedding {

namespace {

constexpr std::string_view notdef = ".notdef";

bool is_type1(const std::optional<std::string>& subtype) { return subtype == "Type1" || subtype == "MMType1"; }

// The dictionary's /BaseFont is a subset name (six capital letters and a plus sign).
PdfResult<bool> names_subset(const pdf::Document& document, const pdf::Dictionary& font,
                             const limits::SafetyLimits& limits)
{
    const auto base_font = resolved_name(document, font, "BaseFont", limits);
    if (!base_font) {
        return std::unexpected(base_font.error());
    }
    return *base_font && is_subset_font_name(**base_font);
}

// A subset font's descriptor /CharSet string; none when the font is no subset, has no descriptor
// or no such string.
struct SubsetCharset {
    pdf::Dictionary descriptor;
    std::optional<std::string> charset;
};
PdfResult<std::optional<SubsetCharset>> subset_charset(const pdf::Document& document, const pdf::Dictionary& font,
                                                       const limits::SafetyLimits& limits)
{
    const auto subset = names_subset(document, font, limits);
    if (!subset) {
        return std::unexpected(subset.error());
    }
    if (!*subset) {
        return std::nullopt;
    }
    auto descriptor = font_descriptor_dictionary(document, font, limits);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return std::nullopt;
    }
    auto charset = resolved_string(document, **descriptor, "CharSet", limits);
    if (!charset) {
        return std::unexpected(std::move(charset.error()));
    }
    return SubsetCharset{std::move(**descriptor), std::move(*charset)};
}

// The descriptor's /FontFile3 stream when its /Subtype is Type1C.
PdfResult<std::optional<DescriptorStream>> type1c_stream(const pdf::Document& document,
                                                         const pdf::Dictionary& descriptor,
                                                         const limits::SafetyLimits& limits)
{
    auto program = descriptor_stream(document, descriptor, "FontFile3", limits);
    if (!program || !*program) {
        return program;
    }
    const auto subtype = resolved_name(document, (*program)->stream.dictionary(), "Subtype", limits);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (*subtype != "Type1C") {
        return std::nullopt;
    }
    return program;
}

Type1GlyphNames cff_glyph_names(const ParsedCffProgram& program)
{
    std::vector<std::string> names;
    for (const auto& name : program.glyph_names) {
        if (name) {
            names.emplace_back(*name);
        }
    }
    return Type1GlyphNames(std::move(names));
}

}  // namespace

bool cid_set_contains(std::string_view cid_set, std::uint16_t cid)
{
    const std::size_t index = cid / 8;
    return index < cid_set.size() && (static_cast<std::uint8_t>(cid_set[index]) & (0x80U >> (cid % 8))) != 0;
}

PdfResult<void> Scanner::inspect_type1_subset_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                                   const std::string& description)
{
    const auto subset = subset_charset(document_, font, limits_);
    if (!subset) {
        return std::unexpected(subset.error());
    }
    if (!*subset) {
        return {};
    }
    if (!(*subset)->charset) {
        findings_.missing_type1_subset_charsets.push_back(
            font_failure(object_id, description, "is a Type1 subset without a descriptor /CharSet string"));
        return {};
    }
    const auto program_names = subset_program_glyph_names((*subset)->descriptor);
    if (!program_names) {
        return std::unexpected(program_names.error());
    }
    if (!*program_names) {
        return {};
    }
    // Both lists are sorted without repeats, so equal sets are equal lists.
    auto charset_names = type1_charset_names(*(*subset)->charset);
    std::erase(charset_names, notdef);
    std::vector<std::string_view> names(program_names->value().begin(), program_names->value().end());
    std::erase(names, notdef);
    if (!names.empty() && names != charset_names) {
        findings_.invalid_type1_charsets_pdfua1.push_back(font_failure(
            object_id, description, "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"));
    }
    return {};
}

PdfResult<std::optional<Type1GlyphNames>> Scanner::subset_program_glyph_names(const pdf::Dictionary& descriptor)
{
    const auto type1 = descriptor_stream(document_, descriptor, "FontFile", limits_);
    if (!type1) {
        return std::unexpected(type1.error());
    }
    if (*type1) {
        const auto valid = programs_.valid_font_program("FontFile", *(*type1)->source, (*type1)->stream);
        if (!valid) {
            return std::unexpected(valid.error());
        }
        if (!*valid) {
            return std::nullopt;
        }
        const auto program = programs_.cached_type1_program(*(*type1)->source, (*type1)->stream);
        if (!program) {
            return std::unexpected(program.error());
        }
        return (*program)->char_names();
    }
    const auto cff = type1c_stream(document_, descriptor, limits_);
    if (!cff) {
        return std::unexpected(cff.error());
    }
    if (!*cff) {
        return std::nullopt;
    }
    const auto valid = programs_.valid_font_program("FontFile3", *(*cff)->source, (*cff)->stream);
    if (!valid) {
        return std::unexpected(valid.error());
    }
    if (!*valid) {
        return std::nullopt;
    }
    const auto program = programs_.cached_cff_program(*(*cff)->source, (*cff)->stream);
    if (!program) {
        return std::unexpected(program.error());
    }
    const ParsedCffProgram* parsed = (*program)->parsed();
    if (parsed == nullptr) {
        return std::nullopt;
    }
    return cff_glyph_names(*parsed);
}

PdfResult<void> Scanner::inspect_rendered_type1_subset_charsets()
{
    for (const auto& [key, use] : uses_) {
        if (!is_type1(use.subtype) || !use.shown.any_drawn()) {
            continue;
        }
        const auto font = font_use_dictionary(document_, use, limits_);
        if (!font) {
            return std::unexpected(font.error());
        }
        if (!*font) {
            continue;
        }
        const auto subset = subset_charset(document_, **font, limits_);
        if (!subset) {
            return std::unexpected(subset.error());
        }
        if (!*subset || !(*subset)->charset) {
            continue;
        }
        const auto offending = renders_glyph_outside_charset(**font, (*subset)->descriptor, *(*subset)->charset,
                                                             use.unique_shown_bytes);
        if (!offending) {
            return std::unexpected(offending.error());
        }
        if (*offending) {
            findings_.invalid_type1_subset_charsets.push_back(
                font_failure(use.object_id, use.description, "has a rendered Type1 glyph absent from its descriptor /CharSet"));
        }
    }
    return {};
}

PdfResult<bool> Scanner::renders_glyph_outside_charset(const pdf::Dictionary& font, const pdf::Dictionary& descriptor,
                                                       std::string_view charset,
                                                       std::span<const std::uint8_t> shown_bytes)
{
    const auto charset_names = type1_charset_names(charset);
    const auto encoding = simple_font_encoding(document_, font, limits_);
    if (!encoding) {
        return std::unexpected(encoding.error());
    }
    // A byte offends when its glyph name under the font's encoding names a glyph of the program
    // that the /CharSet leaves out; the program's built-in encoding is not consulted.
    const auto any_byte = [&](auto offends) {
        return std::ranges::any_of(shown_bytes, [&](std::uint8_t byte) {
            const auto name = encoding->glyph_name(byte);
            return name && offends(*name);
        });
    };
    const auto type1 = descriptor_stream(document_, descriptor, "FontFile", limits_);
    if (!type1) {
        return std::unexpected(type1.error());
    }
    if (*type1) {
        const auto program = programs_.cached_type1_program(*(*type1)->source, (*type1)->stream);
        if (!program) {
            return std::unexpected(program.error());
        }
        const auto& program_names = (*program)->char_names();
        return any_byte([&](std::string_view name) {
            return program_names.contains(name) && !std::ranges::binary_search(charset_names, name);
        });
    }
    const auto cff = type1c_stream(document_, descriptor, limits_);
    if (!cff) {
        return std::unexpected(cff.error());
    }
    if (!*cff) {
        return false;
    }
    const auto program = programs_.cached_cff_program(*(*cff)->source, (*cff)->stream);
    if (!program) {
        return std::unexpected(program.error());
    }
    const ParsedCffProgram* parsed = (*program)->parsed();
    if (parsed == nullptr) {
        return false;
    }
    return any_byte([&](std::string_view name) {
        const auto glyph = parsed->glyph_by_name.find(name);
        if (glyph == parsed->glyph_by_name.end() || glyph->second >= parsed->glyph_names.size()) {
            return false;
        }
        const auto& glyph_name = parsed->glyph_names[glyph->second];
        return glyph_name.has_value() && !std::ranges::binary_search(charset_names, *glyph_name);
    });
}

PdfResult<std::optional<Scanner::SubsetCidSet>> Scanner::subset_cid_set(const FontUse& use)
{
    const auto font = font_use_dictionary(document_, use, limits_);
    if (!font) {
        return std::unexpected(font.error());
    }
    if (!*font) {
        return std::nullopt;
    }
    auto descendant = first_descendant_dictionary(document_, **font, limits_);
    if (!descendant) {
        return std::unexpected(std::move(descendant.error()));
    }
    if (!*descendant) {
        return std::nullopt;
    }
    const auto subtype = resolved_name(document_, **descendant, "Subtype", limits_);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (*subtype != "CIDFontType2" && *subtype != "CIDFontType0") {
        return std::nullopt;
    }
    const std::string subtype_text(**subtype);
    const auto subset = names_subset(document_, **descendant, limits_);
    if (!subset) {
        return std::unexpected(subset.error());
    }
    if (!*subset) {
        return std::nullopt;
    }
    const auto descriptor = font_descriptor_dictionary(document_, **descendant, limits_);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return std::nullopt;
    }
    const auto cid_set = descriptor_stream(document_, **descriptor, "CIDSet", limits_);
    if (!cid_set) {
        return std::unexpected(cid_set.error());
    }
    if (!*cid_set) {
        return std::nullopt;
    }
    auto bytes = programs_.cached_font_stream(*(*cid_set)->source, (*cid_set)->stream);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    return SubsetCidSet{std::move(**descendant), subtype_text, std::move(*bytes)};
}

PdfResult<void> Scanner::inspect_cid_subset_sets()
{
    // The /CIDSet answers for the whole program, whatever the text uses of it (ISO 19005-2
    // 6.2.11.4.2), so every use is examined, rendered or not.
    for (const auto& [key, use] : uses_) {
        if (use.subtype != "Type0") {
            continue;
        }
        const auto subset = subset_cid_set(use);
        if (!subset) {
            return std::unexpected(subset.error());
        }
        if (!*subset) {
            continue;
        }
        const auto program_cids =
            cid_font_program_cids(document_, (*subset)->cid_font, (*subset)->subtype, limits_, programs_);
        if (!program_cids) {
            return std::unexpected(program_cids.error());
        }
        if (!*program_cids) {
            continue;
        }
        const std::string_view cid_set = *(*subset)->cid_set;
        if (!std::ranges::all_of(**program_cids, [&](std::uint16_t cid) { return cid_set_contains(cid_set, cid); })) {
            findings_.invalid_cid_subset_cidsets.push_back(font_failure(
                use.object_id, use.description, "does not identify every CID present in its embedded font program"));
        }
    }
    return {};
}

}  // namespace tessik::font_embedding
