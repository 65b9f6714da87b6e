#include <tessik/fonts/scanner.hpp>

#include <fmt/format.h>

#include <tessik/fonts/lookups.hpp>

// Encoding and cmap rules of simple TrueType fonts. Symbolic fonts draw through the program's
// own cmap and must not name an encoding; non-symbolic fonts need a standard Latin encoding that
// a Unicode or Macintosh cmap can serve.
namespace tessik::font_embedding {

namespace {

// The descriptor marks the font symbolic: /Flags resolves to an integer with the bit of value 4
// set. No descriptor, or no integer /Flags, is non-symbolic.
PdfResult<bool> is_symbolic_font(const pdf::Document& document, const std::optional<pdf::Dictionary>& descriptor,
                                 const limits::SafetyLimits& limits)
{
    const pdf::Object* flags = descriptor ? descriptor->find("Flags") : nullptr;
    if (flags == nullptr) {
        return false;
    }
    const auto value = resolved_integer(document, limits, *flags);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value && (**value & 4) != 0;
}

}  // namespace

PdfResult<std::optional<CmapRecordSummary>> Scanner::truetype_cmap_summary(
    const std::optional<pdf::Dictionary>& descriptor)
{
    if (!descriptor) {
        return std::nullopt;
    }
    const auto program = descriptor_stream(document_, *descriptor, "FontFile2", limits_);
    if (!program) {
        return std::unexpected(program.error());
    }
    if (!*program) {
        return std::nullopt;
    }
    return programs_.truetype_cmap_summary(*(*program)->source, (*program)->stream);
}

PdfResult<TrueTypeFacts> Scanner::truetype_facts(const pdf::Dictionary& font)
{
    TrueTypeFacts facts;
    auto descriptor = font_descriptor_dictionary(document_, font, limits_);
    if (!descriptor) {
        return std::unexpected(std::move(descriptor.error()));
    }
    facts.descriptor = std::move(*descriptor);
    const auto symbolic = is_symbolic_font(document_, facts.descriptor, limits_);
    if (!symbolic) {
        return std::unexpected(symbolic.error());
    }
    facts.symbolic = *symbolic;
    // Whether the program has a Microsoft Unicode subtable comes from its cmap records, read
    // once per program object.
    const UnicodeCmapTest has_unicode_cmap = [this](const DescriptorStream& program) -> PdfResult<bool> {
        const auto summary = programs_.truetype_cmap_summary(*program.source, program.stream);
        if (!summary) {
            return std::unexpected(summary.error());
        }
        return *summary && (*summary)->has_windows_unicode;
    };
    auto encoding = truetype_encoding(document_, font, limits_, has_unicode_cmap);
    if (!encoding) {
        return std::unexpected(std::move(encoding.error()));
    }
    facts.encoding = std::move(*encoding);
    return facts;
}

PdfResult<void> Scanner::inspect_truetype_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                               const std::string& description)
{
    const auto facts = truetype_facts(font);
    if (!facts) {
        return std::unexpected(facts.error());
    }
    const auto& descriptor = facts->descriptor;
    const auto& encoding = facts->encoding;
    const auto finding = [&](std::string_view detail) { return font_failure(object_id, description, detail); };

    if (facts->symbolic) {
        if (encoding.name) {
            findings_.invalid_symbolic_truetype_encodings.push_back(finding("is symbolic but specifies an /Encoding"));
        }
        const auto summary = truetype_cmap_summary(descriptor);
        if (!summary) {
            return std::unexpected(summary.error());
        }
        if (*summary && (*summary)->record_count != 1) {
            const auto cmaps = finding(fmt::format("is symbolic but its embedded TrueType program contains {} cmap subtables",
                                                   (*summary)->record_count));
            findings_.invalid_symbolic_truetype_cmaps.push_back(cmaps);
            if (!(*summary)->has_windows_symbol) {
                findings_.invalid_symbolic_truetype_cmaps_pdfa2.push_back(cmaps);
            }
        }
        return {};
    }

    const auto embedded = font_is_embedded(document_, font, limits_, programs_);
    if (!embedded) {
        return std::unexpected(embedded.error());
    }
    const auto summary = truetype_cmap_summary(descriptor);
    if (!summary) {
        return std::unexpected(summary.error());
    }
    if (*embedded && *summary) {
        const CmapRecordSummary& records = **summary;
        std::string_view suffix;
        if (records.has_windows_symbol && records.record_count <= 1) {
            suffix = " including a Microsoft Symbol cmap";
        } else if (!records.has_windows_symbol && records.record_count == 0) {
            suffix = " and no Microsoft Symbol cmap";
        }
        if (!suffix.empty()) {
            findings_.invalid_nonsymbolic_truetype_cmaps.push_back(finding(fmt::format(
                "is non-symbolic but its embedded TrueType program has {} cmap subtables{}", records.record_count, suffix)));
        }
    }
    const bool standard = facts->has_standard_latin_encoding();
    const bool modified = encoding.has_differences && !encoding.differences_compliant;
    constexpr std::string_view latin_detail = "is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding";
    if (!standard || encoding.has_differences) {
        findings_.invalid_nonsymbolic_truetype_encodings.push_back(finding(latin_detail));
    }
    // A /Differences array is what asks the program for a Microsoft Unicode cmap subtable (it is
    // `modified` without one); PDF/UA-1 reads the rule as PDF/A-2 does, so a subset that keeps
    // only a Macintosh subtable under an unmodified MacRomanEncoding passes both.
    if (!standard || modified) {
        findings_.invalid_nonsymbolic_truetype_encodings_pdfa2.push_back(finding(latin_detail));
        findings_.invalid_nonsymbolic_truetype_encodings_pdfua1.push_back(
            finding("is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding mapping to the "
                    "Adobe Glyph List and Microsoft Unicode cmap"));
    }
    return {};
}

}  // namespace tessik::font_embedding
