#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/error.hpp>
#include <tessik/fonts/cid_system_info.hpp>
#include <tessik/fonts/cmap.hpp>
#include <tessik/fonts/font_embedding.hpp>
#include <tessik/fonts/programs.hpp>
#include <tessik/content/shown_text.hpp>
#include <tessik/fonts/simple_encoding.hpp>
#include <tessik/fonts/type1_program.hpp>
#include <tessik/fonts/unicode_cmap.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The working state of one font inspection: one record per used font, the program caches, and
// one finding list per font rule.
namespace tessik::font_embedding {

using content_support::ResourceKey;

// A font handed to the scanner: from the content's font records, or the first descendant of a
// Type 0 font.
struct SelectedFont {
    ResourceKey key;
    pdf::Object object;       // as found: a reference or a direct dictionary, unresolved
    std::string description;  // names the font in findings
};

// One recorded font.
struct FontUse {
    pdf::Object object;
    std::optional<PdfObjectId> object_id;  // absent for a direct font; every finding carries it
    std::string description;
    std::optional<std::string> subtype;  // one of the seven accepted font subtypes
    bool embedded = false;               // false for Type 3 and Type 0 fonts
    // Some text shown with the font was drawn (rendering mode other than 3). A descendant takes
    // the value of the Type 0 fonts it is recorded for.
    bool visible = false;
    std::int64_t first_rendering_mode = 0;  // in force at the first recording
    // The text shown with the font: every operator's, and what was drawn (a use that joins a
    // recorded one in rendering mode 3 adds nothing drawn).
    content_support::ShownText shown;
    std::vector<std::uint8_t> unique_shown_bytes;  // the drawn bytes in order, filled once every font is recorded
    // Type 0 fonts with an /Encoding, once cache_rendered_cids ran: whether the drawn bytes
    // decode, and their CIDs when they do.
    std::optional<bool> rendered_cids_decoded;
    std::set<std::uint16_t> unique_rendered_cids;
};

// How a font was used, as one recording passes it on to the font's first descendant.
struct FontUseFacts {
    std::int64_t rendering_mode = 0;
    bool visible = false;
};

// What the TrueType rules and glyph checks read of a TrueType font dictionary.
struct TrueTypeFacts {
    std::optional<pdf::Dictionary> descriptor;
    bool symbolic = false;  // the descriptor's /Flags has the bit of value 4
    TrueTypeEncoding encoding;

    // The encoding is named exactly MacRomanEncoding or WinAnsiEncoding.
    bool has_standard_latin_encoding() const
    {
        return encoding.name == "MacRomanEncoding" || encoding.name == "WinAnsiEncoding";
    }
};

// The names of font descriptors' /CharSet strings, read once per object that holds the string (the
// string itself when indirect, else its descriptor): the fonts that share a descriptor read its
// /CharSet once, however long it is.
class DescriptorCharsets {
public:
    struct Charset {
        std::string text;
        std::vector<std::string_view> names;  // type1_charset_names of `text`
        // Every name is of the Adobe Glyph List or the Symbol font; found on first use.
        mutable std::optional<bool> glyph_list_names;
    };

    // The /CharSet string of `descriptor`, which `font` names; null when there is none.
    PdfResult<std::shared_ptr<const Charset>> of(const pdf::Document& document, const pdf::Dictionary& font,
                                                 const pdf::Dictionary& descriptor, const limits::SafetyLimits& limits);

private:
    struct Key {
        pdf::ObjectId object;
        bool is_string = false;  // the object is the string, not the descriptor that holds it
        auto operator<=>(const Key&) const = default;
    };
    std::map<Key, std::shared_ptr<const Charset>> charsets_;
};

class Scanner {
public:
    Scanner(const pdf::Document& document, work_ledger::WorkLedger& work,
            const content_support::ContentExecutionSummary& content);

    // Records the font once per key and runs the rules that look at a font dictionary; a Type 0
    // font records its first descendant too, and so on down the chain. A key seen before only
    // gains the new shown text (and visibility).
    PdfResult<void> record_font(SelectedFont selected, FontUseFacts facts, const content_support::ShownText& shown);

    // Dictionary rules: /Type, /BaseFont, /FirstChar, /LastChar, /Widths, font-file subtypes.
    PdfResult<void> inspect_font_dictionary(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                            const std::string& description, const std::optional<std::string>& subtype);

    // Rules run once per newly recorded font, after its dictionary rules.
    // Encoding and cmap rules of simple TrueType fonts (truetype_rules.cpp).
    PdfResult<void> inspect_truetype_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                          const std::string& description);
    // CIDSet, CIDToGIDMap, CMap and CIDSystemInfo rules of Type 0 fonts (type0_rules.cpp).
    // `visible`: some text shown with the font was drawn.
    PdfResult<void> inspect_composite_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                           const std::string& description, bool visible);
    // The CIDSystemInfo of a Type 0 font's CIDFont and of its CMap compared, per profile.
    void record_type0_system_info(std::optional<PdfObjectId> object_id, const std::string& description,
                                  const std::optional<CidSystemInfo>& cid_font, const std::optional<CidSystemInfo>& cmap);
    // The /CharSet of a Type 1 subset (subset_glyph_sets.cpp).
    PdfResult<void> inspect_type1_subset_font(const pdf::Dictionary& font, std::optional<PdfObjectId> object_id,
                                              const std::string& description);

    // Decodes the shown bytes of every Type 0 use into CIDs, once (rendered_glyphs.cpp).
    PdfResult<void> cache_rendered_cids();

    // The checks of what every font renders, run in the order run_glyph_and_unicode_checks gives.
    // Rendered glyphs: .notdef, glyphs missing from the program, widths (rendered_glyphs.cpp).
    PdfResult<void> inspect_rendered_notdef_glyphs();
    PdfResult<void> inspect_pdfua1_notdef_glyphs();
    PdfResult<void> inspect_rendered_truetype_glyphs();
    PdfResult<void> inspect_rendered_type1_glyphs();
    PdfResult<void> inspect_rendered_type3_glyphs();
    PdfResult<void> inspect_rendered_cff_type1_glyphs();
    PdfResult<void> inspect_rendered_cidfont_glyphs();
    // Unicode mappings of rendered codes, reserved values, private use (unicode_mappings.cpp).
    PdfResult<void> inspect_rendered_unicode_mappings();
    PdfResult<void> inspect_unicode_values();
    PdfResult<void> inspect_unicode_pua_actual_text();
    // /CharSet and /CIDSet of subsets against programs and rendered glyphs (subset_glyph_sets.cpp).
    PdfResult<void> inspect_rendered_type1_subset_charsets();
    PdfResult<void> inspect_cid_subset_sets();

    // Every check above from the .notdef checks on, in their fixed order, with the sorts between.
    PdfResult<void> run_glyph_and_unicode_checks();

    // Fills each use's unique_shown_bytes.
    void collect_unique_shown_bytes();

    // Moves the findings into the summary: `failures` from the uses in key order, every other
    // list as it stands.
    FontEmbeddingSummary into_summary() &&;

    const std::map<ResourceKey, FontUse>& uses() const { return uses_; }
    FontPrograms& programs() { return programs_; }

    // ToUnicode CMaps (unicode_mappings.cpp).
    // The map of a /ToUnicode value (`source`, as stored) that resolved to `stream`: parsed once
    // per referenced stream; nullptr when it does not parse, which is not kept.
    PdfResult<std::shared_ptr<const UnicodeCmap>> cached_unicode_cmap(const pdf::Object& source,
                                                                      const pdf::Stream& stream);
    // The uses, for the steps that fill in what later checks read (rendered CIDs).
    std::map<ResourceKey, FontUse>& uses() { return uses_; }

private:
    // One recording without the descendant chain: the descendant to record next, if any.
    PdfResult<std::optional<SelectedFont>> record_one(const SelectedFont& selected, FontUseFacts facts,
                                                      const content_support::ShownText* shown);
    PdfResult<std::optional<SelectedFont>> first_descendant(const pdf::Dictionary& font, const SelectedFont& selected);

    // ---- TrueType, Type 0 and rendered-glyph checks (truetype_rules.cpp, type0_rules.cpp,
    // rendered_glyphs.cpp): their helpers and the results they keep per indirect object, so that
    // fonts sharing a program, CMap or glyph procedure pay for it once.
    PdfResult<void> inspect_cid_subset_font(const pdf::Dictionary& descendant, std::optional<PdfObjectId> object_id,
                                            const std::string& description);
    PdfResult<void> inspect_embedded_cmap(const pdf::Object& source, const pdf::Stream& cmap,
                                          const std::optional<pdf::Dictionary>& descendant,
                                          std::optional<PdfObjectId> object_id, const std::string& description);
    // The cmap records of the descriptor's /FontFile2 program; none without a readable one.
    PdfResult<std::optional<CmapRecordSummary>> truetype_cmap_summary(const std::optional<pdf::Dictionary>& descriptor);
    // What the TrueType rules and glyph checks read of a TrueType font dictionary.
    PdfResult<TrueTypeFacts> truetype_facts(const pdf::Dictionary& font);
    // The decoder of a Type 0 font's /Encoding value: kept per object for a reference, per use
    // for a direct value.
    PdfResult<std::shared_ptr<const CmapDecoder>> type0_cmap_decoder(const ResourceKey& use_key,
                                                                     const pdf::Object& encoding);
    // The /FontFile2 program of a font's descriptor, from the program cache; nullptr when there
    // is none.
    PdfResult<std::shared_ptr<const CachedTrueTypeProgram>> truetype_program_of(const pdf::Dictionary& font);
    // The /FontFile3 program of the given /Subtype, from the program cache; nullptr when there is none.
    PdfResult<std::shared_ptr<const CachedCffProgram>> cff_program_of(const pdf::Dictionary& font,
                                                                      std::string_view subtype);
    // The width a Type 3 glyph procedure declares with d0 or d1.
    PdfResult<std::optional<double>> type3_glyph_width(const pdf::Object& procedure);
    PdfResult<void> inspect_rendered_cff_cidfont_glyphs(const FontUse& use, const pdf::Dictionary& cid_font);
    // Runs `check` in key order with every use that `wanted` accepts and its font object, when
    // that resolves to a dictionary; other uses are passed over. The first error ends the walk.
    using UseFilter = std::function<bool(const FontUse&)>;
    using UseCheck = std::function<PdfResult<void>(const ResourceKey&, const FontUse&, const pdf::Dictionary&)>;
    PdfResult<void> for_each_used_font(const UseFilter& wanted, const UseCheck& check);

    struct EmbeddedCmapFacts {
        std::optional<std::string> usecmap_name;
        std::optional<std::uint32_t> maximal_cid;
        std::optional<std::int64_t> wmode;
    };
    PredefinedCmapCache predefined_cmaps_;
    std::map<pdf::ObjectId, std::shared_ptr<const CmapDecoder>> cmap_decoders_;
    std::map<ResourceKey, std::shared_ptr<const CmapDecoder>> direct_cmap_decoders_;
    std::map<pdf::ObjectId, EmbeddedCmapFacts> embedded_cmap_facts_;
    std::map<pdf::ObjectId, std::optional<double>> type3_glyph_widths_;
    // ---- end of the TrueType, Type 0 and rendered-glyph block

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    work_ledger::WorkCounts& counts_;     // the ledger's: merging shown text is counted there
    FontPrograms programs_;
    // The walk's store, whose places key a descendant written in place as they key the fonts.
    std::shared_ptr<content_support::SummaryStore> store_;
    std::map<ResourceKey, FontUse> uses_;
    std::set<ResourceKey> active_descendant_fonts_;
    FontEmbeddingSummary findings_;  // every list but `failures`

    // ToUnicode CMaps and the Unicode checks (unicode_mappings.cpp).
    // A finding in invalid_unicode_mappings, copied to unicode_mapping_type3_exemptions when the
    // exemption flag is set.
    void invalid_unicode_mapping(const FontUse& use, std::string_view message, bool type3_exemption);
    // Some rendered code of the use has no usable value in `cmap`; false when the codes cannot be cut.
    PdfResult<bool> rendered_code_unmapped(const pdf::Dictionary& font, const FontUse& use, const UnicodeCmap& cmap);
    // The use's font dictionary and the map of its /ToUnicode stream (nullptr when it has none
    // that parses).
    struct UseUnicodeCmap {
        std::optional<pdf::Dictionary> font;
        std::shared_ptr<const UnicodeCmap> cmap;
    };
    PdfResult<UseUnicodeCmap> use_unicode_cmap(const FontUse& use);
    // Text shown with the use, not replaced by /ActualText, shows a private-use character.
    static bool shows_private_use(const FontUse& use, const UnicodeCmap& cmap,
                                  const std::set<std::pair<PdfObjectId, std::int64_t>>& coverage);
    std::map<pdf::ObjectId, std::shared_ptr<const UnicodeCmap>> unicode_cmaps_;

    // Subset glyph sets (subset_glyph_sets.cpp).
    // The glyph names of the descriptor's usable /FontFile program, else of its usable Type1C
    // /FontFile3 program, read in place in the program's record; null without either.
    PdfResult<std::shared_ptr<const Type1GlyphNames>> subset_program_glyph_names(const pdf::Dictionary& descriptor);
    // A shown byte names a glyph of the embedded program that the /CharSet leaves out.
    PdfResult<bool> renders_glyph_outside_charset(const pdf::Dictionary& font, const pdf::Dictionary& descriptor,
                                                  std::span<const std::string_view> charset_names,
                                                  std::span<const std::uint8_t> shown_bytes);
    DescriptorCharsets charsets_;  // the descriptors' /CharSet strings, each read once
    // The objects a /CIDSet verdict depends on besides the CIDFont's subtype: the program stream,
    // the /CIDToGIDMap (a CIDFontType2's; none for the name /Identity and for a CIDFontType0) and
    // the /CIDSet stream. Only fonts whose objects are all indirect have one.
    struct CidSetCheck {
        std::string subtype;
        pdf::ObjectId program;
        std::optional<pdf::ObjectId> map;
        pdf::ObjectId cid_set;
        auto operator<=>(const CidSetCheck&) const = default;
    };
    // The first descendant of a Type 0 use when it is a subset CIDFont (CIDFontType0 or
    // CIDFontType2) whose descriptor has a /CIDSet stream, with its bytes and its CidSetCheck.
    struct SubsetCidSet {
        pdf::Dictionary cid_font;
        std::string subtype;
        std::shared_ptr<const std::string> cid_set;
        std::optional<CidSetCheck> check;
    };
    PdfResult<std::optional<SubsetCidSet>> subset_cid_set(const FontUse& use);
    // The CidSetCheck of a subset CIDFont, its descriptor and the descriptor's /CIDSet value.
    static std::optional<CidSetCheck> cid_set_check(const pdf::Dictionary& cid_font, const pdf::Dictionary& descriptor,
                                                    const std::string& subtype, const pdf::Object& cid_set);
    // Whether the program of a subset CIDFont has a CID its /CIDSet leaves out; none when the
    // program's CIDs cannot be read. Kept per CidSetCheck, so that fonts sharing a program and a
    // /CIDSet read the program's CIDs and compare them once.
    PdfResult<std::optional<bool>> cid_set_omits_program_cid(const SubsetCidSet& subset);
    std::map<CidSetCheck, std::optional<bool>> cid_set_verdicts_;
};

// The order of sorted finding lists: by object identifier (absent first), then description byte
// by byte. Two findings are equivalent under it exactly when they are equal.
struct FindingOrder {
    bool operator()(const report::RuleFailure& left, const report::RuleFailure& right) const;
};

// Orders findings by FindingOrder, dropping repeats.
void sort_and_dedupe_findings(std::vector<report::RuleFailure>& findings);

// A finding about a font: its identifier, and its description, a space and the detail.
report::RuleFailure font_failure(std::optional<PdfObjectId> object_id, std::string_view description,
                                 std::string_view detail);

// The key of a font found as `object`: its identifier for a reference, else "{context}/direct".
ResourceKey object_key(const pdf::Object& object, std::string_view context);

// "descendant font object {} {}" for a reference, else "direct descendant font of {parent}".
std::string describe_descendant(const pdf::Object& object, std::string_view parent_description);

// The entry resolved, when it is an array (/Widths) or a string; copies of the string's bytes.
PdfResult<std::optional<pdf::Array>> resolved_array(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                    std::string_view key, const limits::SafetyLimits& limits);
PdfResult<std::optional<std::string>> resolved_string(const pdf::Document& document,
                                                      const pdf::Dictionary& dictionary, std::string_view key,
                                                      const limits::SafetyLimits& limits);

// /DescendantFonts resolved to a non-empty array whose first element resolves to a dictionary.
PdfResult<std::optional<pdf::Dictionary>> first_descendant_dictionary(const pdf::Document& document,
                                                                      const pdf::Dictionary& font,
                                                                      const limits::SafetyLimits& limits);

// Whether the font's descriptor names a usable program in /FontFile, /FontFile2 or /FontFile3.
PdfResult<bool> font_is_embedded(const pdf::Document& document, const pdf::Dictionary& font,
                                 const limits::SafetyLimits& limits, FontPrograms& programs);

// Six capital letters and a plus sign start the name.
bool is_subset_font_name(std::string_view name);

// One of the 14 standard font names, compared exactly.
bool is_standard_14_font(std::string_view name);

// The first font file of the descriptor whose /Subtype is neither Type1C nor CIDFontType0C: that
// subtype, and whether it is OpenType.
struct EmbeddedFontSubtype {
    std::string subtype;
    bool is_open_type = false;
};
PdfResult<std::optional<EmbeddedFontSubtype>> invalid_embedded_font_subtype(const pdf::Document& document,
                                                                            const pdf::Dictionary& font,
                                                                            const limits::SafetyLimits& limits);

// The font dictionary of a recorded use: its object resolved, when that is a dictionary.
PdfResult<std::optional<pdf::Dictionary>> font_use_dictionary(const pdf::Document& document, const FontUse& use,
                                                              const limits::SafetyLimits& limits);

// Whether a font needs no ToUnicode CMap for its text to be mapped to Unicode: a simple font
// with a MacRoman, MacExpert or WinAnsi base and no /Differences; a Type 1 font whose shown bytes
// name only glyphs of the Adobe Glyph List or the Symbol font (through its encoding, else
// `program_encoding`, the embedded program's own), or, when no shown byte names a glyph, whose
// /CharSet lists only such names; a Type 0 font whose first descendant's collection is Adobe GB1,
// CNS1, Japan1 or Korea1.
PdfResult<bool> unicode_mapping_exception(const pdf::Document& document, const pdf::Dictionary& font,
                                          const std::optional<std::string>& subtype,
                                          std::span<const std::uint8_t> shown_bytes,
                                          const Type1ProgramEncoding* program_encoding,
                                          DescriptorCharsets& charsets, work_ledger::WorkLedger& work);

// Marked content that a structure element replaces with its /ActualText: (page, MCID) pairs of
// every StructElem dictionary with a direct /ActualText string and a /Pg reference, from the
// MCIDs of its /K as stored.
using ActualTextCoverage = std::set<std::pair<PdfObjectId, std::int64_t>>;
ActualTextCoverage actual_text_mcid_coverage(const pdf::Document& document);
bool structure_element_has_actual_text(const ActualTextCoverage& coverage, std::optional<PdfObjectId> page,
                                       std::optional<std::int64_t> marked_content_id);

// CID `cid` has its bit (0x80 >> cid % 8 of byte cid / 8) set in /CIDSet bytes.
bool cid_set_contains(std::string_view cid_set, std::uint16_t cid);

// Appends the marked-content identifiers an object holds: an integer, the elements of arrays at
// any depth, and the direct integer /MCID of a dictionary.
void collect_marked_content_ids(const pdf::Object& object, std::vector<std::int64_t>& ids);

// The width a Type 3 glyph procedure declares: its first token, when the third token is d0 or
// else the seventh is d1.
std::optional<double> type3_charproc_width(std::string_view procedure);

}  // namespace tessik::font_embedding
