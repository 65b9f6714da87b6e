/*
 * Walks the recorded font uses and turns missing, broken or incomplete ToUnicode data into
 * findings. The pass over drawn text first asks unicode_mapping_exception whether a font can do
 * without the map, and only then loads the CMap and looks up the drawn codes. A second pass covers
 * the remaining uses and looks for reserved values alone. A third compares private-use text with
 * the page and marked-content pairs gathered from the structure tree. The passes share
 * unicode_cmaps_, so a CMap stream that several fonts refer to is parsed once when it parses well.
 * Unreadable objects end a pass with an error, while a flawed font adds a finding and the loop
 * goes on.
 */
#include <tessik/fonts/scanner.hpp>

#include <algorithm>
#include <array>

#include <tessik/fonts/cid_fonts.hpp>
#include <tessik/fonts/encodings.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/fonts/text_encoding.hpp>
#include <tessik/intake/object_resolution.hpp>

// Whether the text each font shows can be mapped to Unicode: ToUnicode CMaps of rendered codes,
// reserved values and private-use characters shown without /ActualText.
namespace tessik::font_embedding {

namespace {

constexpr std::string_view reserved_value_message = "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE";

// Compared exactly and together with the registry "Adobe": Adobe with Japan1 is exempt, Adobe with
// Identity is not and needs a ToUnicode map.
constexpr std::array<std::string_view, 4> exempt_orderings = {"GB1", "CNS1", "Japan1", "Korea1"};

bool is_type1(const std::optional<std::string>& subtype) { return subtype == "Type1" || subtype == "MMType1"; }

bool is_simple(const std::optional<std::string>& subtype)
{
    return is_type1(subtype) || subtype == "Type3" || subtype == "TrueType";
}

std::optional<std::string_view> standard_glyph_name(std::uint8_t code)
{
    return font_encodings::glyph_name(PredefinedEncoding::Standard, code);
}

// A glyph name that a reader can turn into Unicode without a ToUnicode map: one of the Adobe
// Glyph List or of the Symbol font (ISO 19005-2 6.2.11.7.2).
bool is_glyph_list_or_symbol_name(std::string_view name)
{
    return font_encodings::in_adobe_glyph_list(name) || is_symbol_glyph_name(name);
}

// Three outcomes to keep apart: an error ends the pass, a null pointer means that nothing was
// found behind the entry, and anything else is the object itself.
PdfResult<const pdf::Object*> resolved(const pdf::Document& document, const pdf::Object& object,
                                       const limits::SafetyLimits& limits)
{
    return object_resolution::resolve_optional(document, object, limits.max_reference_depth);
}

// Falls back on the font descriptor's character set when the shown text names no glyph. A missing
// descriptor or character set gives no exemption rather than an error. The verdict is stored in
// the entry that charsets hands out, so a later call that gets the same entry does not test its
// names again.
PdfResult<bool> type1_charset_exempt(const pdf::Document& document, const pdf::Dictionary& font,
                                     DescriptorCharsets& charsets, const limits::SafetyLimits& limits)
{
    const auto descriptor = font_descriptor_dictionary(document, font, limits);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return false;
    }
    const auto charset = charsets.of(document, font, **descriptor, limits);
    if (!charset) {
        return std::unexpected(charset.error());
    }
    if (*charset == nullptr) {
        return false;
    }
    const auto& names = (*charset)->names;
    // The emptiness test is needed because all_of is true for an empty range, which would exempt a
    // font whose set lists no names.
    if (!(*charset)->glyph_list_names) {
        (*charset)->glyph_list_names = !names.empty() && std::ranges::all_of(names, is_glyph_list_or_symbol_name);
    }
    return *(*charset)->glyph_list_names;
}

// Whether every glyph name the shown bytes reference is one of the glyph list or the Symbol font;
// none when no byte names a glyph. A byte the font's encoding leaves unnamed takes the name the
// program's own encoding gives it, when there is a program.
std::optional<bool> shown_names_in_glyph_list(const SimpleFontEncoding& encoding,
                                              std::span<const std::uint8_t> shown_bytes,
                                              const Type1ProgramEncoding* program_encoding)
{
    // Stays empty until a byte yields a name, which lets the caller tell "no evidence" from "bad
    // name". Bytes that give no name and then "A" return true, bytes that give no name at all
    // return none, and a single unlisted name returns false whatever came before it.
    std::optional<bool> all_listed;
    for (const std::uint8_t byte : shown_bytes) {
        auto name = encoding.glyph_name(byte);
        // The font's own encoding wins, and the program is asked only about bytes it leaves
        // unnamed. The program may in turn use standard_glyph_name to look up a code.
        if (!name && program_encoding != nullptr) {
            name = program_encoding->glyph_name(byte, standard_glyph_name);
        }
        if (!name) {
            continue;
        }
        if (!is_glyph_list_or_symbol_name(*name)) {
            return false;
        }
        all_listed = true;
    }
    return all_listed;
}

// Judges a composite font by the character collection of its first descendant alone. A missing
// descendant or missing CIDSystemInfo means no exemption, so the font must then pass the ToUnicode
// checks.
PdfResult<bool> type0_collection_exempt(const pdf::Document& document, const pdf::Dictionary& font,
                                        const limits::SafetyLimits& limits)
{
    const auto descendant = first_descendant_dictionary(document, font, limits);
    if (!descendant) {
        return std::unexpected(descendant.error());
    }
    if (!*descendant) {
        return false;
    }
    const auto info = cid_system_info(document, **descendant, limits);
    if (!info) {
        return std::unexpected(info.error());
    }
    return *info && (*info)->registry == "Adobe" && std::ranges::find(exempt_orderings, (*info)->ordering) != exempt_orderings.end();
}

// A Type 3 font's finding that PDF/A-2 and PDF/A-3 drop (ISO 19005-2 6.2.11.7.2): its encoding
// reads, and the glyph names its text references are all of the glyph list or the Symbol font.
PdfResult<bool> type3_glyph_list_exemption(const pdf::Document& document, const pdf::Dictionary& font,
                                           std::span<const std::uint8_t> shown_bytes, work_ledger::WorkLedger& work)
{
    const auto text_encoding = font_text_encoding(document, font, work);
    if (!text_encoding) {
        return std::unexpected(text_encoding.error());
    }
    if (!text_encoding->has_value()) {
        return false;
    }
    const auto encoding = simple_font_encoding(document, font, work);
    if (!encoding) {
        return std::unexpected(encoding.error());
    }
    // Text that names no glyph counts as not exempt here, and no font program is passed, so names
    // come from the font's encoding only.
    return shown_names_in_glyph_list(*encoding, shown_bytes, nullptr).value_or(false);
}

}  // namespace

// Tries the exemptions from the most general to the most specific. Type 0 fonts depend only on
// their character collection, and unknown subtypes are never exempt. Type 3 and TrueType fonts can
// qualify only through a base encoding other than Standard without differences, while Type 1 fonts
// may also qualify by glyph names.
PdfResult<bool> unicode_mapping_exception(const pdf::Document& document, const pdf::Dictionary& font,
                                          const std::optional<std::string>& subtype,
                                          std::span<const std::uint8_t> shown_bytes,
                                          const Type1ProgramEncoding* program_encoding,
                                          DescriptorCharsets& charsets, work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    if (subtype == "Type0") {
        return type0_collection_exempt(document, font, limits);
    }
    if (!is_simple(subtype)) {
        return false;
    }
    const auto encoding = simple_font_encoding(document, font, work);
    if (!encoding) {
        return std::unexpected(encoding.error());
    }
    // One difference is enough to lose this shortcut, since it may give a code a name outside the
    // base encoding. A font with no base, or with Standard, also goes on to the next test.
    if (encoding->base && encoding->base != PredefinedEncoding::Standard && encoding->differences().empty()) {
        return true;
    }
    if (!is_type1(subtype)) {
        return false;
    }
    // The names of the glyphs the text references decide; a /CharSet of listed names answers for
    // text whose bytes name no glyph.
    if (const auto listed = shown_names_in_glyph_list(*encoding, shown_bytes, program_encoding)) {
        // A false answer is final: one unlisted name in the text is not outweighed by a /CharSet
        // whose names are all listed.
        return *listed;
    }
    return type1_charset_exempt(document, font, charsets, limits);
}

// Scans every indirect object instead of descending the structure tree, so the order of elements
// and their place in the tree do not matter. An element counts only if it has the StructElem type,
// a string /ActualText, a page given as a reference and a /K entry. The page reference supplies
// half of each stored pair.
ActualTextCoverage actual_text_mcid_coverage(const pdf::Document& document)
{
    ActualTextCoverage coverage;
    std::vector<std::int64_t> marked_content_ids;
    for (const auto& indirect : document.objects()) {
        const auto element = indirect.object.as_dictionary();
        if (!element) {
            continue;
        }
        const pdf::Object* type = element->find("Type");
        const pdf::Object* actual_text = element->find("ActualText");
        const pdf::Object* page = element->find("Pg");
        const auto type_name = type == nullptr ? std::nullopt : type->as_name();
        const auto page_reference = page == nullptr ? std::nullopt : page->as_reference();
        if (type_name != "StructElem" || actual_text == nullptr || !actual_text->as_string() || !page_reference) {
            continue;
        }
        const pdf::Object* kids = element->find("K");
        if (kids == nullptr) {
            continue;
        }
        // The buffer is reused between elements, so it is emptied first; otherwise identifiers of
        // an earlier element could be paired with this element's page.
        marked_content_ids.clear();
        collect_marked_content_ids(*kids, marked_content_ids);
        const PdfObjectId page_id{page_reference->number, page_reference->generation};
        for (const std::int64_t id : marked_content_ids) {
            coverage.emplace(page_id, id);
        }
    }
    return coverage;
}

// Marked-content identifiers are unique only within a page, so both halves must be known and
// match. With the pair (page object 12, MCID 3) stored, MCID 3 on page object 15 is not covered,
// and neither is text that lacks a page or an identifier.
bool structure_element_has_actual_text(const ActualTextCoverage& coverage, std::optional<PdfObjectId> page,
                                       std::optional<std::int64_t> marked_content_id)
{
    return page && marked_content_id && coverage.contains({*page, *marked_content_id});
}

// Takes the entry as written in the font, not the resolved object, because its reference is the
// cache key. A null result means that the bytes do not form a CMap, which callers handle apart
// from an error. Only parsed maps are stored, and a source that is not a reference bypasses this
// cache.
PdfResult<std::shared_ptr<const UnicodeCmap>> Scanner::cached_unicode_cmap(const pdf::Object& source,
                                                                           const pdf::Stream& stream)
{
    const auto reference = source.as_reference();
    if (reference) {
        if (const auto found = unicode_cmaps_.find(*reference); found != unicode_cmaps_.end()) {
            return found->second;
        }
    }
    const auto bytes = programs_.cached_font_stream(source, stream);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto parsed = UnicodeCmap::parse(**bytes, limits_);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    if (!*parsed) {
        return nullptr;
    }
    auto cmap = std::make_shared<const UnicodeCmap>(std::move(**parsed));
    if (reference) {
        unicode_cmaps_.emplace(*reference, cmap);
    }
    return cmap;
}

// A finding that may be dropped is still recorded in the main list and copied to the exemption
// list as well. The copy has to be made before the finding is moved into the main list.
void Scanner::invalid_unicode_mapping(const FontUse& use, std::string_view message, bool type3_exemption)
{
    auto finding = font_failure(use.object_id, use.description, message);
    if (type3_exemption) {
        findings_.unicode_mapping_type3_exemptions.push_back(finding);
    }
    findings_.invalid_unicode_mappings.push_back(std::move(finding));
}

// Handles the uses that are visible and have drawn codes; inspect_unicode_values takes the others.
// A missing or unusable map gives one finding and ends the work on that font, whereas a map that
// parses can give two: one for reserved values and one for unmapped codes.
PdfResult<void> Scanner::inspect_rendered_unicode_mappings()
{
    for (const auto& [key, use] : uses_) {
        if (!use.visible || !use.shown.any_drawn()) {
            continue;
        }
        const auto font = font_use_dictionary(document_, use, limits_);
        if (!font) {
            return std::unexpected(font.error());
        }
        if (!*font) {
            continue;
        }
        // Held for the rest of the iteration, because the exemption test receives a bare pointer
        // into the program's encoding. It stays null for other subtypes and for fonts without an
        // embedded program.
        std::shared_ptr<const CachedType1Program> program;
        if (is_type1(use.subtype)) {
            auto embedded = programs_.cached_embedded_type1_program(**font);
            if (!embedded) {
                return std::unexpected(std::move(embedded.error()));
            }
            program = embedded->value_or(nullptr);
        }
        const auto exempt = unicode_mapping_exception(document_, **font, use.subtype, use.unique_shown_bytes,
                                                      program ? &program->encoding() : nullptr, charsets_, work_);
        if (!exempt) {
            return std::unexpected(exempt.error());
        }
        // An exempt font leaves here, before its ToUnicode entry is looked at.
        if (*exempt) {
            continue;
        }
        // The later dereferences of find("ToUnicode") rely on this test having passed.
        if (!object_resolution::contains_key(**font, "ToUnicode")) {
            bool type3_exemption = false;
            // Reached only after the general exemption has refused the font, so a Type 3 font with
            // listed names still gets a finding, marked as one that can be dropped.
            if (use.subtype == "Type3") {
                const auto exempt_type3 = type3_glyph_list_exemption(document_, **font, use.unique_shown_bytes, work_);
                if (!exempt_type3) {
                    return std::unexpected(exempt_type3.error());
                }
                type3_exemption = *exempt_type3;
            }
            invalid_unicode_mapping(use, "does not define a ToUnicode CMap for rendered text", type3_exemption);
            continue;
        }
        const auto to_unicode = resolved(document_, *(*font)->find("ToUnicode"), limits_);
        if (!to_unicode) {
            return std::unexpected(to_unicode.error());
        }
        const auto fail = [&](std::string_view message) {
            findings_.invalid_unicode_mappings.push_back(font_failure(use.object_id, use.description, message));
        };
        if (*to_unicode == nullptr) {
            fail("has an unresolved ToUnicode entry");
            continue;
        }
        const auto stream = (*to_unicode)->as_stream();
        if (!stream) {
            fail("has a ToUnicode entry that is not a CMap stream");
            continue;
        }
        const auto cmap = cached_unicode_cmap(*(*font)->find("ToUnicode"), *stream);
        if (!cmap) {
            return std::unexpected(cmap.error());
        }
        if (*cmap == nullptr) {
            fail("has a malformed ToUnicode CMap");
            continue;
        }
        // Does not skip the rest: the finding goes to both lists, and the drawn codes are still
        // checked against the same map.
        if ((*cmap)->has_reserved_values()) {
            const auto finding = font_failure(use.object_id, use.description, reserved_value_message);
            findings_.invalid_unicode_values.push_back(finding);
            findings_.invalid_unicode_values_pdfua1.push_back(finding);
        }
        const auto unmapped = rendered_code_unmapped(**font, use, **cmap);
        if (!unmapped) {
            return std::unexpected(unmapped.error());
        }
        if (*unmapped) {
            invalid_unicode_mapping(use, "has rendered character codes missing from or invalid in its ToUnicode CMap",
                                    false);
        }
    }
    return {};
}

PdfResult<bool> Scanner::rendered_code_unmapped(const pdf::Dictionary& font, const FontUse& use,
                                                const UnicodeCmap& cmap)
{
    if (use.subtype != "Type0") {
        // Codes of these fonts are one byte long, so each distinct byte is looked up as a string
        // of length one: byte 0x41 becomes the key "A". The view points at the local variable and
        // is valid only during the lookup.
        return std::ranges::any_of(use.unique_shown_bytes, [&](std::uint8_t byte) {
            const char code = static_cast<char>(byte);
            return !cmap.maps_usable(std::string_view(&code, 1));
        });
    }
    // Without an /Encoding there is no rule for splitting bytes into codes, so nothing is reported
    // as unmapped.
    if (font.find("Encoding") == nullptr) {
        return false;
    }
    // The content cut the drawn bytes into codes as they came, through the font's /Encoding.
    bool unmapped = false;
    // The callback cannot stop the iteration, so the flag latches: after the first unusable code,
    // the remaining lookups are skipped. When each_drawn_code returns false, the flag is
    // disregarded and the font is not reported.
    const bool cut = use.shown.each_drawn_code([&](std::string_view code) {
        unmapped = unmapped || !cmap.maps_usable(code);
    });
    return cut && unmapped;
}

// Reports reserved values to the PDF/UA-1 list alone. Fonts without a usable map pass silently,
// because the text-mapping findings belong to the pass over drawn text.
PdfResult<void> Scanner::inspect_unicode_values()
{
    for (const auto& [key, use] : uses_) {
        // The exact opposite of the condition in inspect_rendered_unicode_mappings. The two must
        // change together, or a use would be reported twice or by neither pass.
        if (use.visible && use.shown.any_drawn()) {
            continue;
        }
        const auto cmap = use_unicode_cmap(use);
        if (!cmap) {
            return std::unexpected(cmap.error());
        }
        if (cmap->cmap != nullptr && cmap->cmap->has_reserved_values()) {
            findings_.invalid_unicode_values_pdfua1.push_back(
                font_failure(use.object_id, use.description, reserved_value_message));
        }
    }
    return {};
}

// Reduces a missing font, an absent or unresolved entry, an entry that is not a stream and a
// malformed CMap to the same null cmap. Callers that need to name the defect must go through the
// steps themselves, as the pass over drawn text does.
PdfResult<Scanner::UseUnicodeCmap> Scanner::use_unicode_cmap(const FontUse& use)
{
    const auto font = font_use_dictionary(document_, use, limits_);
    if (!font) {
        return std::unexpected(font.error());
    }
    if (!*font) {
        return UseUnicodeCmap{};
    }
    const pdf::Object* entry = (*font)->find("ToUnicode");
    if (entry == nullptr) {
        return UseUnicodeCmap{std::move(**font), nullptr};
    }
    const auto to_unicode = resolved(document_, *entry, limits_);
    if (!to_unicode) {
        return std::unexpected(to_unicode.error());
    }
    const auto stream = *to_unicode == nullptr ? std::nullopt : (*to_unicode)->as_stream();
    if (!stream) {
        return UseUnicodeCmap{std::move(**font), nullptr};
    }
    auto cmap = cached_unicode_cmap(*entry, *stream);
    if (!cmap) {
        return std::unexpected(std::move(cmap.error()));
    }
    return UseUnicodeCmap{std::move(**font), std::move(*cmap)};
}

// Builds the coverage once, since it scans the whole document, and then reuses it for each font.
// The filter here is any_run, without a test of visibility, so it can take in uses that the pass
// over drawn text skips.
PdfResult<void> Scanner::inspect_unicode_pua_actual_text()
{
    const auto coverage = actual_text_mcid_coverage(document_);
    for (const auto& [key, use] : uses_) {
        if (!use.shown.any_run()) {
            continue;
        }
        const auto found = use_unicode_cmap(use);
        if (!found) {
            return std::unexpected(found.error());
        }
        if (found->cmap == nullptr) {
            continue;
        }
        if (shows_private_use(use, *found->cmap, coverage)) {
            findings_.unicode_pua_without_actual_text.push_back(font_failure(
                use.object_id, use.description, "maps rendered text to the Unicode Private Use Area without enclosing /ActualText"));
        }
    }
    return {};
}

bool Scanner::shows_private_use(const FontUse& use, const UnicodeCmap& cmap, const ActualTextCoverage& coverage)
{
    // Each operator's codes were kept with where it ran: text inside /ActualText was left out,
    // and text in marked content with an MCID on a page is kept apart, as a structure element
    // with /ActualText may replace it. A Type 0 font's codes were cut through its /Encoding
    // (none without one).
    const auto private_use = [&](std::string_view code) { return cmap.maps_pua(code); };
    // These codes have no marked content that could replace them, so one private-use value settles
    // the answer without consulting the coverage.
    if (use.shown.unreplaced_codes().any_of(private_use)) {
        return true;
    }
    for (const auto& [context, codes] : use.shown.marked_codes()) {
        // Coverage is tested first, so codes under a structure element with /ActualText are not
        // looked up. If (page object 12, MCID 3) is covered and MCID 4 is not, a private-use code
        // in MCID 4 alone is enough to return true.
        if (!structure_element_has_actual_text(coverage, context.first, context.second) && codes.any_of(private_use)) {
            return true;
        }
    }
    return false;
}

}  // namespace tessik::font_embedding
