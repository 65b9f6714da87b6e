/*
 * Compares the codes a font was used to draw with the glyphs and advances in its embedded program.
 * Each inspection picks its fonts with for_each_used_font, loads the program through the programs_
 * cache, turns a code into a glyph and adds what it finds to findings_. Simple fonts are walked by
 * byte and composite fonts by CID, so the lists of unique codes in each FontUse have to be filled
 * before these checks run. A font without a usable program yields no findings, while a failed read
 * is returned as an error.
 */
#include <tessik/fonts/scanner.hpp>

#include <fmt/format.h>

#include <tessik/fonts/cff_program.hpp>
#include <tessik/fonts/cid_widths.hpp>
#include <tessik/fonts/encodings.hpp>
#include <tessik/fonts/lookups.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/fonts/text_encoding.hpp>
#include <tessik/intake/object_resolution.hpp>

#include "rendered_glyph_support.hpp"

// Rendered codes against the embedded programs: whether the program has the glyph a code
// selects, and whether the glyph's advance agrees with the width the font dictionary declares.
namespace tessik::font_embedding {

using rendered_glyphs::SimpleFontCodes;
using rendered_glyphs::font_program_stream;
using rendered_glyphs::widths_differ;

namespace {

// Has the shape of a code-to-name callback: the Type1 check hands it to the program's own encoding
// as the source of standard names.
std::optional<std::string_view> standard_glyph_name(std::uint8_t code)
{
    return font_encodings::glyph_name(font_encodings::PredefinedEncoding::Standard, code);
}

// A TrueType advance in 1/1000 text-space units.
std::optional<double> truetype_width(const RawTrueType& program, GlyphId glyph)
{
    // Both numbers are needed, so a missing advance or a missing em size makes the width unknown
    // and the callers skip the comparison. An advance of 1229 in a program with 2048 units per em
    // gives 1229 * 1000 / 2048, about 600.098.
    const auto advance = program.glyph_hor_advance(glyph);
    if (!advance || !program.units_per_em) {
        return std::nullopt;
    }
    return static_cast<double>(*advance) * 1000.0 / static_cast<double>(*program.units_per_em);
}

// Whether a TrueType font's encoding lets the glyph checks look its codes up: a symbolic font
// draws through its own cmap and may name no encoding; a non-symbolic one through a standard
// Latin encoding whose Differences, if any, are Unicode-compliant.
bool truetype_encoding_is_checkable(const TrueTypeFacts& facts)
{
    // Only the absence of a named encoding counts for a symbolic font; its Differences are not
    // looked at.
    if (facts.symbolic) {
        return !facts.encoding.name;
    }
    return facts.has_standard_latin_encoding() && (!facts.encoding.has_differences || facts.encoding.differences_compliant);
}

// Shared by the Type1 and the CFF check, so both visit the same fonts. Each then looks for its own
// kind of program and returns without findings when there is none.
bool is_drawn_embedded_type1(const FontUse& use)
{
    return use.embedded && (use.subtype == "Type1" || use.subtype == "MMType1") && use.shown.any_drawn();
}

}  // namespace

// Three outcomes must be kept apart by callers: an error, a null pointer when the font has no
// FontFile2 stream, and a cached program. The dictionary may be a simple font or the descendant of
// a Type0 font.
PdfResult<std::shared_ptr<const CachedTrueTypeProgram>> Scanner::truetype_program_of(const pdf::Dictionary& font)
{
    const auto source = font_program_stream(document_, font, "FontFile2", limits_);
    if (!source) {
        return std::unexpected(source.error());
    }
    if (!*source) {
        return nullptr;
    }
    return programs_.cached_truetype_program(*(*source)->source, (*source)->stream);
}

// Works as truetype_program_of does, but for FontFile3, and passes on the stream subtype the
// caller wants: Type1C for simple fonts, CIDFontType0C for CID fonts. Null again means that no
// such stream was found.
PdfResult<std::shared_ptr<const CachedCffProgram>> Scanner::cff_program_of(const pdf::Dictionary& font,
                                                                           std::string_view subtype)
{
    const auto source = font_program_stream(document_, font, "FontFile3", limits_, subtype);
    if (!source) {
        return std::unexpected(source.error());
    }
    if (!*source) {
        return nullptr;
    }
    return programs_.cached_cff_program(*(*source)->source, (*source)->stream);
}

// Maps each drawn byte to a glyph by one of two routes: a symbolic font asks the program for the
// byte directly, a non-symbolic one first turns the byte into a character. The glyph is then
// checked against the glyph count and its advance against /Widths.
PdfResult<void> Scanner::inspect_rendered_truetype_glyphs()
{
    const auto is_drawn_truetype = [](const FontUse& use) {
        return use.embedded && use.subtype == "TrueType" && use.shown.any_drawn();
    };
    return for_each_used_font(is_drawn_truetype, [this](const ResourceKey&, const FontUse& use,
                                                        const pdf::Dictionary& font) -> PdfResult<void> {
        const auto facts = truetype_facts(font);
        if (!facts) {
            return std::unexpected(facts.error());
        }
        const bool symbolic = facts->symbolic;
        // The non-symbolic branch further down dereferences encoding.name without a test of its
        // own, so this check has to stay ahead of it.
        if (!facts->descriptor || !truetype_encoding_is_checkable(*facts)) {
            return {};
        }
        const auto raw_program = truetype_program_of(font);
        if (!raw_program) {
            return std::unexpected(raw_program.error());
        }
        // An absent program and one whose raw() is null are treated alike: the font gives no
        // findings here.
        const RawTrueType* raw = *raw_program ? (*raw_program)->raw() : nullptr;
        if (raw == nullptr) {
            return {};
        }
        const auto codes = SimpleFontCodes::read(document_, font, work_);
        if (!codes) {
            return std::unexpected(codes.error());
        }
        // A non-symbolic font's bytes stand for the characters of its named base encoding alone.
        const auto characters = symbolic ? std::nullopt : TextEncoding::named(*facts->encoding.name);
        // The glyph stays empty if the byte has no single character in the base encoding or if the
        // program has no glyph for it. Both cases end in the same findings.
        for (const std::uint8_t byte : use.unique_shown_bytes) {
            std::optional<GlyphId> glyph;
            if (symbolic) {
                glyph = raw->glyph_index_for_symbolic_byte(byte);
            } else if (const auto character = characters ? single_encoded_character(*characters, byte) : std::nullopt) {
                glyph = raw->glyph_index(*character);
            }
            // Shared by the two ways a glyph can be missing: no glyph for the byte at all, and a
            // glyph index beyond the end of the program.
            const auto missing = [&] {
                findings_.missing_truetype_glyphs.push_back(font_failure(
                    use.object_id, use.description,
                    fmt::format("has no embedded TrueType glyph for rendered byte {}", unsigned{byte})));
            };
            // A byte without a glyph is recorded twice, as a use of .notdef and as a missing
            // glyph, since the two lists are kept separately. There is no advance to compare, so
            // the width step is skipped.
            if (!glyph) {
                findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_byte));
                missing();
                continue;
            }
            // Glyph indexes start at 0, so with a count of 100 the last valid index is 99 and
            // index 100 is missing. An unknown count is treated as a missing glyph too.
            if (!raw->glyph_count || *glyph >= *raw->glyph_count) {
                missing();
                continue;
            }
            const auto program_width = truetype_width(*raw, *glyph);
            // The result has two layers: an error ends the inspection, while an empty value means
            // that no width is declared for this byte.
            const auto declared = codes->width(document_, limits_, byte);
            if (!declared) {
                return std::unexpected(declared.error());
            }
            // Widths are compared only if both sides are known.
            if (program_width && *declared && widths_differ(*program_width, **declared)) {
                findings_.inconsistent_truetype_widths.push_back(font_failure(
                    use.object_id, use.description,
                    fmt::format("has rendered byte {} width {:.3f} in its embedded TrueType program but {:.3f} in /Widths",
                                unsigned{byte}, *program_width, **declared)));
            }
        }
        return {};
    });
}

// Works by glyph name instead of glyph index: the byte gets a name, the name is looked up in the
// program's character names, and the same name selects the charstring width. Unlike in the
// TrueType and CFF checks, a missing glyph does not end the work on the byte.
PdfResult<void> Scanner::inspect_rendered_type1_glyphs()
{
    return for_each_used_font(is_drawn_embedded_type1, [this](const ResourceKey&, const FontUse& use,
                                                              const pdf::Dictionary& font) -> PdfResult<void> {
        const auto program = programs_.cached_embedded_type1_program(font);
        if (!program) {
            return std::unexpected(program.error());
        }
        // An unreadable program (no glyph names) gives no findings of any kind.
        if (!*program || (**program)->char_names().empty()) {
            return {};
        }
        // The three dereferences go through the result, the optional program and the pointer to
        // it; the checks above have ruled out an error and an absent program.
        const CachedType1Program& type1 = ***program;
        const auto codes = SimpleFontCodes::read(document_, font, work_);
        if (!codes) {
            return std::unexpected(codes.error());
        }
        for (const std::uint8_t byte : use.unique_shown_bytes) {
            // The font dictionary's encoding takes precedence. Only a byte it has no name for goes
            // to the program's built-in encoding, and a byte that neither names becomes .notdef.
            std::optional<std::string_view> found_name = codes->encoding().glyph_name(byte);
            if (!found_name) {
                found_name = type1.encoding().glyph_name(byte, standard_glyph_name);
            }
            const std::string_view name = found_name.value_or(".notdef");
            if (name == ".notdef") {
                findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_byte));
            }
            // Also tested for .notdef, so a byte that falls back to that name gives two findings
            // if the program does not define it.
            if (!type1.char_names().contains(name)) {
                findings_.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description, fmt::format("has no embedded Type1 glyph for rendered byte {}", unsigned{byte})));
            }
            // Without a FirstChar the /Widths comparison is left out, but the name checks above
            // have already been made.
            if (!codes->has_first_char()) {
                continue;
            }
            // A name without a charstring width counts as 0, so a glyph that is missing but
            // declared as 500 is compared as 0 against 500. This local hides the outer program,
            // which is reached through type1 from here on.
            const double program = type1.charstring_widths().find(name).value_or(0.0);
            // A byte the dictionary gives no width for is compared against 0.
            const auto declared = codes->width(document_, limits_, byte);
            if (!declared) {
                return std::unexpected(declared.error());
            }
            const double dictionary = declared->value_or(0.0);
            if (widths_differ(program, dictionary)) {
                findings_.inconsistent_truetype_widths.push_back(font_failure(
                    use.object_id, use.description,
                    fmt::format("has rendered byte {} width {:.3f} in its embedded Type1 program but {:.3f} in /Widths",
                                unsigned{byte}, program, dictionary)));
            }
        }
        return {};
    });
}

// Covers the same fonts as the Type1 check, for programs held as Type1C. It looks glyphs up by
// index, and it treats an unknown width on either side as nothing to compare, not as 0.
PdfResult<void> Scanner::inspect_rendered_cff_type1_glyphs()
{
    return for_each_used_font(is_drawn_embedded_type1, [this](const ResourceKey&, const FontUse& use,
                                                              const pdf::Dictionary& font) -> PdfResult<void> {
        const auto program = cff_program_of(font, "Type1C");
        if (!program) {
            return std::unexpected(program.error());
        }
        // parsed holds the lookup tables for names and bytes, while the cached program computes
        // widths. Without the tables no byte can be mapped, so the font is skipped.
        const ParsedCffProgram* parsed = *program ? (*program)->parsed() : nullptr;
        if (parsed == nullptr) {
            return {};
        }
        const CachedCffProgram& cff = **program;
        const auto codes = SimpleFontCodes::read(document_, font, work_);
        if (!codes) {
            return std::unexpected(codes.error());
        }
        for (const std::uint8_t byte : use.unique_shown_bytes) {
            std::optional<GlyphId> glyph;
            // The name from the font dictionary is tried first. If there is no name, or the
            // program has no glyph under it, the program's own entry for the byte decides.
            if (const auto name = codes->encoding().glyph_name(byte)) {
                if (const auto found = parsed->glyph_by_name.find(*name); found != parsed->glyph_by_name.end()) {
                    glyph = found->second;
                }
            }
            if (!glyph) {
                glyph = parsed->glyph_by_byte[byte];
            }
            if (!glyph) {
                findings_.missing_type1_glyphs.push_back(font_failure(
                    use.object_id, use.description, fmt::format("has no embedded Type1C glyph for rendered byte {}", unsigned{byte})));
                continue;
            }
            // Glyph 0 is .notdef. It exists in the program, so it is not reported as missing and
            // its width is still compared.
            if (*glyph == 0) {
                findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_byte));
            }
            // Takes the work ledger and can fail, and a failure here stops the inspection. An
            // empty value only means that the width is unknown.
            const auto program_width = cff.type1_glyph_width(*glyph, work_);
            if (!program_width) {
                return std::unexpected(program_width.error());
            }
            const auto declared = codes->width(document_, limits_, byte);
            if (!declared) {
                return std::unexpected(declared.error());
            }
            if (!*program_width || !*declared) {
                continue;
            }
            const double program = **program_width;
            if (widths_differ(program, **declared)) {
                findings_.inconsistent_truetype_widths.push_back(font_failure(
                    use.object_id, use.description,
                    fmt::format("has rendered byte {} width {:.3f} in its embedded Type1C program but {:.3f} in /Widths",
                                unsigned{byte}, program, **declared)));
            }
        }
        return {};
    });
}

// Looks through a Type0 font to its first descendant, which holds the program and the widths.
// CIDFontType0 goes to the CFF check; CIDFontType2 is handled here, with each CID mapped to a
// glyph through CIDToGIDMap.
PdfResult<void> Scanner::inspect_rendered_cidfont_glyphs()
{
    // Does not test use.embedded, because record_one leaves that flag false for Type0 fonts.
    // Adding the test would turn this check off.
    const auto is_drawn_type0 = [](const FontUse& use) { return use.subtype == "Type0" && use.shown.any_drawn(); };
    return for_each_used_font(is_drawn_type0, [this](const ResourceKey&, const FontUse& use,
                                                     const pdf::Dictionary& font) -> PdfResult<void> {
        const auto descendant = first_descendant_dictionary(document_, font, limits_);
        if (!descendant) {
            return std::unexpected(descendant.error());
        }
        if (!*descendant) {
            return {};
        }
        const auto subtype = resolved_name(document_, **descendant, "Subtype", limits_);
        if (!subtype) {
            return std::unexpected(subtype.error());
        }
        if (*subtype == "CIDFontType0") {
            return inspect_rendered_cff_cidfont_glyphs(use, **descendant);
        }
        // The presence of the key is what allows the result of find to be dereferenced below. A
        // CIDFontType2 without a CIDToGIDMap is not checked here.
        if (*subtype != "CIDFontType2" || !object_resolution::contains_key(**descendant, "CIDToGIDMap")) {
            return {};
        }
        const auto raw_program = truetype_program_of(**descendant);
        if (!raw_program) {
            return std::unexpected(raw_program.error());
        }
        const RawTrueType* raw = *raw_program ? (*raw_program)->raw() : nullptr;
        if (raw == nullptr) {
            return {};
        }
        const auto map = programs_.cid_to_gid_map(*(*descendant)->find("CIDToGIDMap"));
        if (!map) {
            return std::unexpected(map.error());
        }
        // The widths come from the descendant, not from the Type0 font, and are indexed by CID,
        // not by glyph.
        const auto widths = parse_cid_widths(document_, **descendant, work_);
        if (!widths) {
            return std::unexpected(widths.error());
        }
        const auto notdef = [&] {
            findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_cid));
        };
        for (const std::uint16_t cid : use.unique_rendered_cids) {
            // CID 0 is reported as .notdef without asking the map, and neither its glyph nor its
            // width is looked at.
            if (cid == 0) {
                notdef();
                continue;
            }
            const auto glyph = (*map)->glyph_for(cid);
            // A CID the map gives no glyph for is passed over without a finding.
            if (!glyph) {
                continue;
            }
            // A nonzero CID can still be mapped to glyph 0. That is reported as .notdef, but the
            // range and width checks below still run for it.
            if (*glyph == 0) {
                notdef();
            }
            if (!raw->glyph_count || *raw->glyph_count <= *glyph) {
                findings_.missing_truetype_glyphs.push_back(font_failure(
                    use.object_id, use.description, fmt::format("has no embedded CIDFontType2 glyph for rendered CID {}", cid)));
                continue;
            }
            const auto program_width = truetype_width(*raw, *glyph);
            const auto declared = widths->width_for(cid);
            // The program width is that of the mapped glyph and the declared one that of the CID,
            // so if CID 5 maps to glyph 40, the advance of glyph 40 is compared with the width
            // listed for CID 5.
            if (program_width && declared && widths_differ(*program_width, *declared)) {
                findings_.inconsistent_truetype_widths.push_back(font_failure(
                    use.object_id, use.description,
                    fmt::format("has rendered CID {} width {:.3f} in its embedded CIDFontType2 program but {:.3f} in /W or /DW",
                                cid, *program_width, *declared)));
            }
        }
        return {};
    });
}

// Called for a CIDFontType0 descendant. The use is that of the parent Type0 font, which supplies
// the CIDs and the object named in the findings, while cid_font supplies the program and the
// widths.
PdfResult<void> Scanner::inspect_rendered_cff_cidfont_glyphs(const FontUse& use, const pdf::Dictionary& cid_font)
{
    const auto program = cff_program_of(cid_font, "CIDFontType0C");
    if (!program) {
        return std::unexpected(program.error());
    }
    // The null test has to come first, as it guards the call. A program that does not read by CID
    // is skipped, because the lookups below take CIDs.
    if (*program == nullptr || !(*program)->reads_by_cid()) {
        return {};
    }
    const CachedCffProgram& cff = **program;
    const auto widths = parse_cid_widths(document_, cid_font, work_);
    if (!widths) {
        return std::unexpected(widths.error());
    }
    for (const std::uint16_t cid : use.unique_rendered_cids) {
        if (cid == 0) {
            findings_.notdef_glyphs.push_back(font_failure(use.object_id, use.description, rendered_glyphs::notdef_for_cid));
            continue;
        }
        const auto glyph = cff.glyph_of_cid(cid);
        if (!glyph) {
            // CIDFontType0C glyphs are listed with the TrueType and CIDFontType2 glyphs.
            findings_.missing_truetype_glyphs.push_back(font_failure(
                use.object_id, use.description, fmt::format("has no embedded CIDFontType0C glyph for rendered CID {}", cid)));
            continue;
        }
        // The width is asked for by the glyph that the CID selected, while the declared width
        // below is asked for by the CID itself.
        const auto program_width = cff.cid_glyph_width(*glyph, work_);
        if (!program_width) {
            return std::unexpected(program_width.error());
        }
        const auto declared = widths->width_for(cid);
        if (*program_width && declared && widths_differ(**program_width, *declared)) {
            findings_.inconsistent_truetype_widths.push_back(font_failure(
                use.object_id, use.description,
                fmt::format("has rendered CID {} width {:.3f} in its embedded CIDFontType0C program but {:.3f} in /W or /DW",
                            cid, **program_width, *declared)));
        }
    }
    return {};
}

}  // namespace tessik::font_embedding
