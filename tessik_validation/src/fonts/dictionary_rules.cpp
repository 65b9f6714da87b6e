// The entries PDF/A requires of every font dictionary: /Type, /BaseFont, the /FirstChar,
// /LastChar and /Widths of simple fonts, and the /Subtype of an embedded font file.

#include <tessik/fonts/scanner.hpp>

#include <array>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/utf8.hpp>
#include <tessik/report_text.hpp>

#include <fmt/format.h>

namespace tessik::font_embedding {

namespace {

// Names are compared byte for byte, so a subset name such as ABCDEF+Helvetica or a name in other
// case does not count as standard.
constexpr std::array<std::string_view, 14> standard_14_fonts = {
    "Times-Roman",      "Times-Bold",          "Times-Italic",          "Times-BoldItalic",
    "Helvetica",        "Helvetica-Bold",      "Helvetica-Oblique",     "Helvetica-BoldOblique",
    "Courier",          "Courier-Bold",        "Courier-Oblique",       "Courier-BoldOblique",
    "Symbol",           "ZapfDingbats",
};

// The integer a dictionary entry resolves to; none when the key is missing or holds anything else.
PdfResult<std::optional<std::int64_t>> integer_entry(const pdf::Document& document, const pdf::Dictionary& font,
                                                     std::string_view key, const limits::SafetyLimits& limits)
{
    const pdf::Object* entry = font.find(key);
    if (entry == nullptr) {
        return std::nullopt;
    }
    // A value of another type, or a reference that leads nowhere, comes back as an empty optional
    // in a successful result; an error means that resolving the reference failed.
    return resolved_integer(document, limits, *entry);
}

// Widths apply to simple fonts, except the standard 14 Type 1 fonts, which a reader supplies.
bool width_rules_apply(std::string_view subtype, std::optional<std::string_view> base_font)
{
    // The name is not asked for here: a TrueType font called Helvetica still needs its widths.
    if (subtype == "TrueType" || subtype == "Type3") {
        return true;
    }
    // A Type 1 font without a readable /BaseFont cannot claim the exemption, so a missing name
    // gets its own finding and leaves the width rules in force.
    if (subtype == "Type1" || subtype == "MMType1") {
        return !base_font || !is_standard_14_font(*base_font);
    }
    // Composite fonts (/Type0) and their descendants end here, since they do not use these three
    // entries.
    return false;
}

// LastChar - FirstChar + 1 in signed 64-bit arithmetic; none on overflow.
std::optional<std::int64_t> expected_width_count(std::int64_t first_char, std::int64_t last_char)
{
    // FirstChar 32 and LastChar 126 give 94, then 95 widths. Either step can overflow: 0 and the
    // largest 64-bit value pass the subtraction and fail the addition.
    const std::optional<std::int64_t> difference = checked::subtract(last_char, first_char);
    return difference ? checked::add(*difference, 1) : std::nullopt;
}

}  // namespace

// width_rules_apply above calls this before its definition, so the declaration has to come from an
// included header.
bool is_standard_14_font(std::string_view name)
{
    for (const std::string_view standard : standard_14_fonts) {
        if (name == standard) {
            return true;
        }
    }
    return false;
}

// Gives the first /Subtype that is neither Type1C nor CIDFontType0C. An empty result means there
// is nothing to report, be it for want of a descriptor, of a font file or of a /Subtype.
PdfResult<std::optional<EmbeddedFontSubtype>> invalid_embedded_font_subtype(const pdf::Document& document,
                                                                            const pdf::Dictionary& font,
                                                                            const limits::SafetyLimits& limits)
{
    const auto descriptor = font_descriptor_dictionary(document, font, limits);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return std::nullopt;
    }
    // The keys are tried in this order and the search stops at the first offender, so a descriptor
    // with several bad font files yields one finding.
    for (const std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
        const auto program = descriptor_stream(document, **descriptor, key, limits);
        if (!program) {
            return std::unexpected(program.error());
        }
        if (!*program) {
            continue;
        }
        // The /Subtype is read under each of the three keys, not just /FontFile3: a /FontFile2
        // stream marked /OpenType is reported too.
        const auto subtype = resolved_name(document, (*program)->stream.dictionary(), "Subtype", limits);
        if (!subtype) {
            return std::unexpected(subtype.error());
        }
        if (!*subtype || **subtype == "Type1C" || **subtype == "CIDFontType0C") {
            continue;
        }
        // A PDF name may hold any bytes, so the text kept for the report is decoded lossily, while
        // the OpenType flag is taken from the raw name.
        return EmbeddedFontSubtype{utf8::decode_lossy(**subtype), **subtype == "OpenType"};
    }
    return std::nullopt;
}

// Runs the rules one after the other, each adding to its own list in findings_, so one font can
// get several findings. Only a failed lookup ends the call early, and findings already added then
// stay.
PdfResult<void> Scanner::inspect_font_dictionary(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                                 const std::string& description,
                                                 const std::optional<std::string>& subtype)
{
    const auto finding = [&](std::string_view detail) { return font_failure(object_id, description, detail); };

    const auto type = resolved_name(document_, font, "Type", limits_);
    if (!type) {
        return std::unexpected(type.error());
    }
    // An empty optional is unequal to any value, so a missing /Type and a wrong one both land
    // here.
    if (*type != "Font") {
        findings_.invalid_types.push_back(finding("has a missing or invalid /Type instead of /Font"));
    }

    const auto base_font = resolved_name(document_, font, "BaseFont", limits_);
    if (!base_font) {
        return std::unexpected(base_font.error());
    }
    // Type 3 fonts need no /BaseFont. A font whose subtype is unknown is still held to the rule,
    // because an empty optional also differs from "Type3".
    if (!*base_font && subtype != "Type3") {
        findings_.invalid_base_fonts.push_back(finding("has a missing or invalid /BaseFont"));
    }

    // Without a subtype it cannot be told whether widths are needed, so these checks are skipped.
    if (subtype && width_rules_apply(*subtype, *base_font)) {
        const auto first_char = integer_entry(document_, font, "FirstChar", limits_);
        if (!first_char) {
            return std::unexpected(first_char.error());
        }
        const auto last_char = integer_entry(document_, font, "LastChar", limits_);
        if (!last_char) {
            return std::unexpected(last_char.error());
        }
        // Both entries are read before either is reported, so a failed lookup of /LastChar leaves
        // no /FirstChar finding behind.
        if (!*first_char) {
            findings_.invalid_first_chars.push_back(finding("has a missing or invalid /FirstChar"));
        }
        if (!*last_char) {
            findings_.invalid_last_chars.push_back(finding("has a missing or invalid /LastChar"));
        }
        const auto widths = resolved_array(document_, font, "Widths", limits_);
        if (!widths) {
            return std::unexpected(widths.error());
        }
        const auto expected =
            *first_char && *last_char ? expected_width_count(**first_char, **last_char) : std::nullopt;
        // The sign is tested before the cast: FirstChar 10 and LastChar 5 expect -4 widths, which
        // would turn into a huge unsigned number. FirstChar 10 and LastChar 9 expect 0 and match
        // an empty array. When either entry is missing there is no expected count, so a widths
        // finding joins the one for that entry.
        const bool widths_match = expected && *widths && *expected >= 0 &&
                                  static_cast<std::uint64_t>(*expected) == (*widths)->size();
        if (!widths_match) {
            findings_.invalid_widths.push_back(
                finding("has a missing /Widths array or a size different from /LastChar - /FirstChar + 1"));
        }
    }

    const auto file_subtype = invalid_embedded_font_subtype(document_, font, limits_);
    if (!file_subtype) {
        return std::unexpected(file_subtype.error());
    }
    if (*file_subtype) {
        const std::string detail = fmt::format("uses unsupported embedded font subtype /{}",
                                                     report_text::excerpt((*file_subtype)->subtype));
        findings_.invalid_font_file_subtypes.push_back(finding(detail));
        // Every unsupported subtype goes into the first list, but OpenType is left out of the
        // PDF/A-2 one: /OpenType adds one finding, /Type1 adds two.
        if (!(*file_subtype)->is_open_type) {
            findings_.invalid_font_file_subtypes_pdfa2.push_back(finding(detail));
        }
    }
    return {};
}

}  // namespace tessik::font_embedding
