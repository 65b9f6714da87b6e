/*
 * Compares what a font subset declares it contains, /CharSet for Type 1 and /CIDSet for CID fonts,
 * with what its embedded program holds and, for Type 1, with what the text shows. The Scanner
 * methods go from a font to its descriptor, then to its program, and record mismatches in
 * findings_. Fonts that are no subset or lack the needed parts are passed over, while a failed
 * lookup ends the pass with an error. Charsets, programs and /CIDSet verdicts are cached because
 * many fonts can share them.
 */
#include <tessik/fonts/scanner.hpp>

#include <algorithm>
#include <memory>
#include <ranges>
#include <span>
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

// A missing subtype compares unequal to both names and gives false.
bool is_type1(const std::optional<std::string>& subtype) { return subtype == "Type1" || subtype == "MMType1"; }

// The dictionary's /BaseFont is a subset name (six capital letters and a plus sign).
PdfResult<bool> names_subset(const pdf::Document& document, const pdf::Dictionary& font,
                             const limits::SafetyLimits& limits)
{
    const auto base_font = resolved_name(document, font, "BaseFont", limits);
    if (!base_font) {
        return std::unexpected(base_font.error());
    }
    // A font without a /BaseFont name counts as no subset.
    return *base_font && is_subset_font_name(**base_font);
}

// A subset font's descriptor and its /CharSet (null without the string); none when the font is no
// subset or has no descriptor.
struct SubsetCharset {
    // Handed on with the charset so that callers can find the font program without resolving the
    // descriptor again.
    pdf::Dictionary descriptor;
    // Null here means a subset without a usable /CharSet, which differs from having no
    // SubsetCharset at all: the first can be a finding, the second is not examined.
    std::shared_ptr<const DescriptorCharsets::Charset> charset;
};
// Tests the name first, so the descriptor and /CharSet of a font that is no subset are never read.
PdfResult<std::optional<SubsetCharset>> subset_charset(const pdf::Document& document, const pdf::Dictionary& font,
                                                       DescriptorCharsets& charsets, const limits::SafetyLimits& limits)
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
    auto charset = charsets.of(document, font, **descriptor, limits);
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
    // Hands on an error or an absent stream unchanged.
    if (!program || !*program) {
        return program;
    }
    const auto subtype = resolved_name(document, (*program)->stream.dictionary(), "Subtype", limits);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    // A missing /Subtype also differs from Type1C and gives none.
    if (*subtype != "Type1C") {
        return std::nullopt;
    }
    return program;
}

// Whether the program's glyph names, .notdef left out, are the /CharSet's, .notdef left out; an
// empty list of program names agrees with any /CharSet. Both lists are sorted without repeats, so
// the sets are equal when their sizes are and the lists agree name by name: the work is bounded by
// the /CharSet, however many glyphs the program has.
bool same_names_but_notdef(const Type1GlyphNames& program, std::span<const std::string_view> charset)
{
    // Taking .notdef out of both counts lets a program with .notdef, A and B agree with a /CharSet
    // of A and B: the counts are 2 and 2, and the filtered lists match.
    const std::size_t program_count = program.size() - (program.contains(notdef) ? 1 : 0);
    const std::size_t charset_count = charset.size() - (std::ranges::binary_search(charset, notdef) ? 1 : 0);
    if (program_count == 0) {
        return true;
    }
    // Unequal counts settle the matter without comparing any name.
    if (program_count != charset_count) {
        return false;
    }
    const auto without_notdef = [](std::string_view name) { return name != notdef; };
    return std::ranges::equal(program | std::views::filter(without_notdef), charset | std::views::filter(without_notdef));
}

}  // namespace

// Reads a descriptor's /CharSet once for the fonts that share it. The result is null when the
// entry is missing or gives no string.
PdfResult<std::shared_ptr<const DescriptorCharsets::Charset>> DescriptorCharsets::of(const pdf::Document& document,
                                                                                   const pdf::Dictionary& font,
                                                                                   const pdf::Dictionary& descriptor,
                                                                                   const limits::SafetyLimits& limits)
{
    const pdf::Object* entry = descriptor.find("CharSet");
    if (entry == nullptr) {
        return nullptr;
    }
    // The key is the reference to the string itself or, failing that, to the descriptor that holds
    // it. With both direct there is nothing to identify the text by, so it is read on each call.
    std::optional<Key> key;
    if (const auto string = entry->as_reference()) {
        // The flag tells a string's reference from a descriptor's, so the two kinds of key never
        // collide in the one map.
        key = Key{*string, true};
    } else if (const pdf::Object* holder = font.find("FontDescriptor"); holder != nullptr && holder->as_reference()) {
        key = Key{*holder->as_reference(), false};
    }
    if (key) {
        if (const auto found = charsets_.find(*key); found != charsets_.end()) {
            return found->second;
        }
    }
    auto text = resolved_string(document, descriptor, "CharSet", limits);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    std::shared_ptr<Charset> charset;
    if (*text) {
        // The names are views into the text: it takes its place in the record before they are read.
        charset = std::make_shared<Charset>();
        charset->text = std::move(**text);
        charset->names = type1_charset_names(charset->text);
    }
    if (key) {
        // A null result is recorded too, so an entry that gives no string is not resolved again.
        charsets_.emplace(*key, charset);
    }
    return charset;
}

// Each CID has one bit, the high bit of the first byte being CID 0. CID 10 is in byte 1 under mask
// 0x80 >> 2, that is 0x20. A CID past the end of the set counts as absent, so a short or empty set
// is no error.
bool cid_set_contains(std::string_view cid_set, std::uint16_t cid)
{
    const std::size_t index = cid / 8;
    return index < cid_set.size() && (static_cast<std::uint8_t>(cid_set[index]) & (0x80U >> (cid % 8))) != 0;
}

// Compares the declared names with the whole program, whether or not the text shows the glyphs;
// inspect_rendered_type1_subset_charsets deals with the shown ones.
PdfResult<void> Scanner::inspect_type1_subset_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                                   const std::string& description)
{
    const auto subset = subset_charset(document_, font, charsets_, limits_);
    if (!subset) {
        return std::unexpected(subset.error());
    }
    if (!*subset) {
        return {};
    }
    // Without a /CharSet there is nothing to compare, so this finding is the only one the font
    // gets here.
    if ((*subset)->charset == nullptr) {
        findings_.missing_type1_subset_charsets.push_back(
            font_failure(object_id, description, "is a Type1 subset without a descriptor /CharSet string"));
        return {};
    }
    const auto program_names = subset_program_glyph_names((*subset)->descriptor);
    if (!program_names) {
        return std::unexpected(program_names.error());
    }
    // Null means that there is no program of a handled kind, that it is not valid, or that it
    // gives no names. None of these is a /CharSet finding.
    if (!*program_names) {
        return {};
    }
    if (!same_names_but_notdef(**program_names, (*subset)->charset->names)) {
        findings_.invalid_type1_charsets_pdfua1.push_back(font_failure(
            object_id, description, "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"));
    }
    return {};
}

// Looks at /FontFile first and at a Type1C /FontFile3 only when there is none. A /FontFile that is
// not valid gives null and does not lead on to /FontFile3.
PdfResult<std::shared_ptr<const Type1GlyphNames>> Scanner::subset_program_glyph_names(const pdf::Dictionary& descriptor)
{
    const auto type1 = descriptor_stream(document_, descriptor, "FontFile", limits_);
    if (!type1) {
        return std::unexpected(type1.error());
    }
    if (*type1) {
        // Validity is settled before the names are asked for, so the names of a program that fails
        // are never compared.
        const auto valid = programs_.valid_font_program("FontFile", *(*type1)->source, (*type1)->stream);
        if (!valid) {
            return std::unexpected(valid.error());
        }
        if (!*valid) {
            return nullptr;
        }
        const auto program = programs_.cached_type1_program(*(*type1)->source, (*type1)->stream);
        if (!program) {
            return std::unexpected(program.error());
        }
        // The names live as long as the program record: the fonts that share it read them in place.
        return std::shared_ptr<const Type1GlyphNames>(*program, &(*program)->char_names());
    }
    const auto cff = type1c_stream(document_, descriptor, limits_);
    if (!cff) {
        return std::unexpected(cff.error());
    }
    if (!*cff) {
        return nullptr;
    }
    const auto valid = programs_.valid_font_program("FontFile3", *(*cff)->source, (*cff)->stream);
    if (!valid) {
        return std::unexpected(valid.error());
    }
    if (!*valid) {
        return nullptr;
    }
    const auto program = programs_.cached_cff_program(*(*cff)->source, (*cff)->stream);
    if (!program) {
        return std::unexpected(program.error());
    }
    const Type1GlyphNames* names = (*program)->glyph_names();
    // The pointer shares ownership of the program record while pointing at the names inside it, so
    // they stay alive as long as the caller holds it.
    return names == nullptr ? nullptr : std::shared_ptr<const Type1GlyphNames>(*program, names);
}

// Examines each recorded use of a Type 1 font that has drawn something, and reports glyphs that
// were shown but not declared.
PdfResult<void> Scanner::inspect_rendered_type1_subset_charsets()
{
    for (const auto& [key, use] : uses_) {
        // These tests need no document lookup, so they come before the font is resolved.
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
        const auto subset = subset_charset(document_, **font, charsets_, limits_);
        if (!subset) {
            return std::unexpected(subset.error());
        }
        // A missing /CharSet is a finding of inspect_type1_subset_font and is not repeated here.
        if (!*subset || (*subset)->charset == nullptr) {
            continue;
        }
        const auto offending = renders_glyph_outside_charset(**font, (*subset)->descriptor, (*subset)->charset->names,
                                                             use.unique_shown_bytes);
        if (!offending) {
            return std::unexpected(offending.error());
        }
        // One finding per use, however many of its bytes offend.
        if (*offending) {
            findings_.invalid_type1_subset_charsets.push_back(
                font_failure(use.object_id, use.description, "has a rendered Type1 glyph absent from its descriptor /CharSet"));
        }
    }
    return {};
}

// Gives true at the first offending byte. It needs charset_names sorted, because the names are
// looked up by binary search.
PdfResult<bool> Scanner::renders_glyph_outside_charset(const pdf::Dictionary& font, const pdf::Dictionary& descriptor,
                                                       std::span<const std::string_view> charset_names,
                                                       std::span<const std::uint8_t> shown_bytes)
{
    const auto encoding = simple_font_encoding(document_, font, work_);
    if (!encoding) {
        return std::unexpected(encoding.error());
    }
    // A byte offends when its glyph name under the font's encoding names a glyph of the program
    // that the /CharSet leaves out; the program's built-in encoding is not consulted. .notdef is
    // in every subset and a /CharSet need not list it, so showing it never offends here.
    const auto any_byte = [&](auto offends) {
        // A byte without a name under the encoding cannot be tied to a glyph and is passed over.
        return std::ranges::any_of(shown_bytes, [&](std::uint8_t byte) {
            const auto name = encoding->glyph_name(byte);
            return name && *name != notdef && offends(*name);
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
        // Both conditions are needed: a name the program lacks draws none of its glyphs, so its
        // absence from the /CharSet does not count. If byte 65 stands for A and the program has A,
        // a /CharSet of B alone makes it offend.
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
    // Without a parsed form there are no glyphs to look names up in, so nothing offends.
    if (parsed == nullptr) {
        return false;
    }
    // Goes from the encoding's name to a glyph index and back to the name the program gives that
    // glyph, and it is this second name that is sought in the /CharSet. The index is checked
    // against glyph_names before use, and a glyph without a name does not offend.
    return any_byte([&](std::string_view name) {
        const auto glyph = parsed->glyph_by_name.find(name);
        if (glyph == parsed->glyph_by_name.end() || glyph->second >= parsed->glyph_names.size()) {
            return false;
        }
        const auto& glyph_name = parsed->glyph_names[glyph->second];
        return glyph_name.has_value() && *glyph_name != notdef &&
               !std::ranges::binary_search(charset_names, *glyph_name);
    });
}

// Gathers what the /CIDSet check needs from a Type 0 font's first descendant. Each missing part
// ends with none, meaning nothing to check; errors are kept apart from that.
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
    // An absent subtype differs from both names and leaves here, so the double dereference below
    // always has a value.
    if (*subtype != "CIDFontType2" && *subtype != "CIDFontType0") {
        return std::nullopt;
    }
    const std::string subtype_text(**subtype);
    // The subset name is read from the descendant CID font, not from the Type 0 font above it.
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
    // Must come before the return statement, which moves the descendant dictionary away.
    auto check = cid_set_check(**descendant, **descriptor, subtype_text, *(*cid_set)->source);
    return SubsetCidSet{std::move(**descendant), subtype_text, std::move(*bytes), std::move(check)};
}

// Builds the key under which a verdict can be shared between fonts: the subtype and the references
// of the objects it depends on. It gives none when one of them cannot be identified by reference,
// and the verdict is then worked out each time.
std::optional<Scanner::CidSetCheck> Scanner::cid_set_check(const pdf::Dictionary& cid_font, const pdf::Dictionary& descriptor,
                                                           const std::string& subtype, const pdf::Object& cid_set)
{
    // The program entry depends on the subtype: /FontFile3 for CIDFontType0, /FontFile2 for
    // CIDFontType2.
    const pdf::Object* program = descriptor.find(subtype == "CIDFontType0" ? "FontFile3" : "FontFile2");
    const auto program_reference = program == nullptr ? std::nullopt : program->as_reference();
    const auto cid_set_reference = cid_set.as_reference();
    if (!program_reference || !cid_set_reference) {
        return std::nullopt;
    }
    // Left empty for CIDFontType0, where no map is looked at, and for a CIDFontType2 map named
    // Identity. The subtype is part of the key, so the two cases stay apart.
    std::optional<pdf::ObjectId> map;
    if (subtype == "CIDFontType2") {
        const pdf::Object* value = cid_font.find("CIDToGIDMap");
        map = value == nullptr ? std::nullopt : value->as_reference();
        // A map that is missing, or direct and not Identity, has nothing to stand for it in the
        // key. Treating it as empty would mix its verdict with that of Identity.
        if (!map && (value == nullptr || !value->is_name("Identity"))) {
            return std::nullopt;
        }
    }
    return CidSetCheck{subtype, *program_reference, map, *cid_set_reference};
}

// The answer has three states: true when a CID of the program is missing from the set, false when
// none is, and empty when the program's CIDs could not be told. Errors are returned without being
// recorded.
PdfResult<std::optional<bool>> Scanner::cid_set_omits_program_cid(const SubsetCidSet& subset)
{
    if (subset.check) {
        if (const auto found = cid_set_verdicts_.find(*subset.check); found != cid_set_verdicts_.end()) {
            return found->second;
        }
    }
    const auto program_cids = cid_font_program_cids(document_, subset.cid_font, subset.subtype, limits_, programs_);
    if (!program_cids) {
        return std::unexpected(program_cids.error());
    }
    std::optional<bool> omits;
    if (*program_cids) {
        const std::string_view cid_set = *subset.cid_set;
        // With program CIDs 0, 1 and 9 and a set of the single byte C0, bits 0 and 1 are found but
        // CID 9 falls in byte 1, past the end, so the result is true. A program with no CIDs omits
        // nothing.
        omits = !std::ranges::all_of(**program_cids, [&](std::uint16_t cid) { return cid_set_contains(cid_set, cid); });
    }
    if (subset.check) {
        // The empty verdict is stored as well, so a program whose CIDs cannot be told is not read
        // again for the same key.
        cid_set_verdicts_.emplace(*subset.check, omits);
    }
    return omits;
}

// Uses with an equal key share one verdict, yet each use gets its own finding. An error ends the
// loop, and findings already recorded stay.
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
        const auto omits = cid_set_omits_program_cid(**subset);
        if (!omits) {
            return std::unexpected(omits.error());
        }
        // The comparison with true matters: the value is an optional, and testing it alone would
        // also accept a stored false. An empty verdict is not reported either.
        if (*omits == true) {
            findings_.invalid_cid_subset_cidsets.push_back(font_failure(
                use.object_id, use.description, "does not identify every CID present in its embedded font program"));
        }
    }
    return {};
}

}  // namespace tessik::font_embedding
