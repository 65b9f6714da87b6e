/*
 * Records the fonts that content uses and turns what is learned about them into the summary of
 * findings. record_font takes one use at a time and follows descendant fonts; record_one runs the
 * dictionary rules when a font is first met and merges later uses into the entry in uses_. Once
 * the uses are recorded, collect_unique_shown_bytes has to run before
 * run_glyph_and_unicode_checks, whose inspections read those bytes. into_summary comes last,
 * because it moves the findings out of the scanner.
 */
#include <tessik/fonts/scanner.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <initializer_list>
#include <tuple>
#include <utility>

#include <tessik/fonts/lookups.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/utf8.hpp>

namespace tessik::font_embedding {

namespace {

// The array size must match the list: a larger size would add empty entries, and an empty Subtype
// would then be accepted.
constexpr std::array<std::string_view, 7> accepted_font_subtypes = {
    "Type1", "MMType1", "TrueType", "Type3", "Type0", "CIDFontType0", "CIDFontType2",
};

// font_is_embedded tries the keys in this order and stops at the first valid program.
constexpr std::array<std::string_view, 3> font_file_keys = {"FontFile", "FontFile2", "FontFile3"};

bool is_accepted_font_subtype(std::string_view subtype)
{
    for (const std::string_view accepted : accepted_font_subtypes) {
        if (subtype == accepted) {
            return true;
        }
    }
    return false;
}

// Follows references up to the configured depth. Success can still hold a null pointer, so callers
// test for an error first and for null second.
PdfResult<const pdf::Object*> resolved(const pdf::Document& document, const pdf::Object& object,
                                       const limits::SafetyLimits& limits)
{
    return object_resolution::resolve_optional(document, object, limits.max_reference_depth);
}

}  // namespace

// Findings without an object come first, as false sorts before true; then the object and the
// description decide. The default object ID is only compared when both sides lack one, so it can't
// be confused with a real object.
bool FindingOrder::operator()(const report::RuleFailure& left, const report::RuleFailure& right) const
{
    const auto order = [](const report::RuleFailure& finding) {
        return std::tuple(finding.object_id.has_value(), finding.object_id.value_or(PdfObjectId{}),
                          std::string_view(finding.description));
    };
    return order(left) < order(right);
}

void sort_and_dedupe_findings(std::vector<report::RuleFailure>& findings)
{
    // unique only removes neighbours, so the sort has to come first. It compares whole findings
    // with ==, while the sort uses FindingOrder: a field added to RuleFailure but not to the order
    // could keep equal findings apart.
    std::ranges::stable_sort(findings, FindingOrder{});
    const auto duplicates = std::ranges::unique(findings);
    findings.erase(duplicates.begin(), duplicates.end());
}

report::RuleFailure font_failure(std::optional<PdfObjectId> object_id, std::string_view description,
                                 std::string_view detail)
{
    return report::RuleFailure{object_id, fmt::format("{} {}", description, detail)};
}

// A reference is named by its own numbers, such as "descendant font object 12 0". A direct object
// has none, so it is described through its parent.
std::string describe_descendant(const pdf::Object& object, std::string_view parent_description)
{
    if (const auto reference = object.as_reference()) {
        return fmt::format("descendant font object {} {}", reference->number, reference->generation);
    }
    return fmt::format("direct descendant font of {}", parent_description);
}

// An absent entry and an entry that is not an array both give an empty optional; only a failed
// resolution is an error.
PdfResult<std::optional<pdf::Array>> resolved_array(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                    std::string_view key, const limits::SafetyLimits& limits)
{
    const auto value = resolved_entry(document, dictionary, key, limits);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value == nullptr ? std::nullopt : (*value)->as_array();
}

// Returns its own copy of the bytes, undecoded. As with resolved_array, a missing entry and one of
// another type look the same to the caller.
PdfResult<std::optional<std::string>> resolved_string(const pdf::Document& document,
                                                      const pdf::Dictionary& dictionary, std::string_view key,
                                                      const limits::SafetyLimits& limits)
{
    const auto value = resolved_entry(document, dictionary, key, limits);
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto string = *value == nullptr ? std::nullopt : (*value)->as_string();
    if (!string) {
        return std::nullopt;
    }
    return std::string(string->bytes);
}

// Reads only the first element of DescendantFonts. A missing or empty array, or a first element
// that is not a dictionary, gives an empty optional.
PdfResult<std::optional<pdf::Dictionary>> first_descendant_dictionary(const pdf::Document& document,
                                                                      const pdf::Dictionary& font,
                                                                      const limits::SafetyLimits& limits)
{
    const auto descendants = resolved_array(document, font, "DescendantFonts", limits);
    if (!descendants) {
        return std::unexpected(descendants.error());
    }
    if (!*descendants || (*descendants)->empty()) {
        return std::nullopt;
    }
    const auto first = resolved(document, (**descendants)[0], limits);
    if (!first) {
        return std::unexpected(first.error());
    }
    return *first == nullptr ? std::nullopt : (*first)->as_dictionary();
}

// A stream under one of the font file keys is not enough: the font counts as embedded only if
// valid_font_program accepts it. A rejected program does not end the search, so a valid one under
// a later key still counts.
PdfResult<bool> font_is_embedded(const pdf::Document& document, const pdf::Dictionary& font,
                                 const limits::SafetyLimits& limits, FontPrograms& programs)
{
    const auto descriptor = font_descriptor_dictionary(document, font, limits);
    if (!descriptor) {
        return std::unexpected(descriptor.error());
    }
    if (!*descriptor) {
        return false;
    }
    for (const std::string_view key : font_file_keys) {
        const auto program = descriptor_stream(document, **descriptor, key, limits);
        if (!program) {
            return std::unexpected(program.error());
        }
        if (!*program) {
            continue;
        }
        const auto valid = programs.valid_font_program(key, *(*program)->source, (*program)->stream);
        if (!valid) {
            return std::unexpected(valid.error());
        }
        if (*valid) {
            return true;
        }
    }
    return false;
}

// Expects six capital letters A to Z and a plus sign, so "ABCDEF+Body" passes while "ABCDE+Body"
// and "AbCDEF+Body" do not. The size test keeps name[6] in range, and a name that ends at the plus
// sign passes.
bool is_subset_font_name(std::string_view name)
{
    if (name.size() < 7 || name[6] != '+') {
        return false;
    }
    for (std::size_t index = 0; index < 6; ++index) {
        if (name[index] < 'A' || name[index] > 'Z') {
            return false;
        }
    }
    return true;
}

// Resolves the object stored in the use again, since FontUse keeps the object and not its
// dictionary.
PdfResult<std::optional<pdf::Dictionary>> font_use_dictionary(const pdf::Document& document, const FontUse& use,
                                                              const limits::SafetyLimits& limits)
{
    const auto object = resolved(document, use.object, limits);
    if (!object) {
        return std::unexpected(object.error());
    }
    return *object == nullptr ? std::nullopt : (*object)->as_dictionary();
}

// Takes an integer as an ID, an array as a list to walk and a dictionary for its MCID; anything
// else is ignored and references are not resolved. The array [3 [4 5] <</MCID 6>>] appends 3, 4, 5
// and 6. IDs are added to what the vector already holds, and duplicates stay.
void collect_marked_content_ids(const pdf::Object& object, std::vector<std::int64_t>& ids)
{
    // Arrays nest as deep as the file makes them: walk them with a stack of pending elements,
    // kept in reverse so that elements come out in array order.
    std::vector<const pdf::Object*> pending{&object};
    while (!pending.empty()) {
        const pdf::Object* current = pending.back();
        pending.pop_back();
        if (const auto integer = current->as_integer()) {
            ids.push_back(*integer);
        } else if (const auto array = current->as_array()) {
            for (auto element = array->rbegin(); element != array->rend(); ++element) {
                pending.push_back(&*element);
            }
        } else if (const auto dictionary = current->as_dictionary()) {
            const pdf::Object* mcid = dictionary->find("MCID");
            if (const auto value = mcid == nullptr ? std::nullopt : mcid->as_integer()) {
                ids.push_back(*value);
            }
        }
    }
}

Scanner::Scanner(const pdf::Document& document, work_ledger::WorkLedger& work,
                 const content_support::ContentExecutionSummary& content)
    : document_(document),
      work_(work),
      limits_(work.limits()),
      counts_(work.counts()),
      programs_(document, work),
      store_(content.store)
{
    // This finding was made while the content was executed, so it is copied in here to reach the
    // summary with the others.
    findings_.excessive_graphics_state_nesting = content.excessive_graphics_state_nesting;
}

PdfResult<void> Scanner::record_font(SelectedFont selected, FontUseFacts facts, const content_support::ShownText& shown)
{
    // A Type 0 font's descendant may itself be a Type 0 font, and so on: the chain is followed in
    // a loop, each descendant recorded with the facts of the font that named it and no shown text.
    std::vector<ResourceKey> chain;
    PdfResult<void> result;
    auto next = record_one(selected, facts, &shown);
    // The loop stops on an error as well as on an empty result, which marks the end of the chain.
    // The key is saved before selected is overwritten with the descendant.
    while (next && *next) {
        chain.push_back(selected.key);
        selected = std::move(**next);
        next = record_one(selected, facts, nullptr);
    }
    if (!next) {
        result = std::unexpected(std::move(next.error()));
    }
    // Runs after a failure too, so that no key stays marked as active and cuts short a later
    // chain. The last font is not in this list: first_descendant either did not mark it or has
    // already removed the mark.
    for (const ResourceKey& key : chain) {
        active_descendant_fonts_.erase(key);
    }
    return result;
}

// Returns the descendant to record next, or nothing when the chain ends here. A null shown means
// that the font was reached as a descendant and has no text of its own.
PdfResult<std::optional<SelectedFont>> Scanner::record_one(
    const SelectedFont& selected, FontUseFacts facts, const content_support::ShownText* shown)
{
    // A font already in uses_ only gains text and visibility. The dictionary rules are not run
    // again, so their findings are not repeated for each use, and the first rendering mode is
    // kept.
    if (const auto found = uses_.find(selected.key); found != uses_.end()) {
        FontUse& use = found->second;
        if (shown != nullptr) {
            // A use first made in rendering mode 3 joins with its operators' text only.
            content_support::ShownText added = *shown;
            if (facts.rendering_mode == 3) {
                added.forget_drawn();
            }
            use.shown.append(added, &counts_);
        }
        // Visibility is only ever switched on: one visible use is enough, and later invisible ones
        // don't undo it.
        use.visible = use.visible || facts.visible;
        return std::nullopt;
    }
    const auto object = resolved(document_, selected.object, limits_);
    if (!object) {
        return std::unexpected(object.error());
    }
    // An object that is not a dictionary, or has no accepted Subtype, is dropped without an error
    // and without an entry in uses_, so the later checks don't see it.
    const auto font = *object == nullptr ? std::nullopt : (*object)->as_dictionary();
    if (!font) {
        return std::nullopt;
    }
    const auto subtype_name = resolved_name(document_, *font, "Subtype", limits_);
    if (!subtype_name) {
        return std::unexpected(subtype_name.error());
    }
    if (!*subtype_name) {
        return std::nullopt;
    }
    const std::string subtype = utf8::decode_lossy(**subtype_name);
    if (!is_accepted_font_subtype(subtype)) {
        return std::nullopt;
    }
    const auto object_id = selected.key.object_id();
    // The rules common to the accepted subtypes run first, then those of the particular one. A
    // failure in either leaves the font out of uses_.
    if (auto ran = inspect_font_dictionary(*font, object_id, selected.description, subtype); !ran) {
        return std::unexpected(std::move(ran.error()));
    }
    PdfResult<void> subtype_rules;
    if (subtype == "Type0") {
        subtype_rules = inspect_composite_font(*font, object_id, selected.description, facts.visible);
    } else if (subtype == "Type1" || subtype == "MMType1") {
        subtype_rules = inspect_type1_subset_font(*font, object_id, selected.description);
    } else if (subtype == "TrueType") {
        subtype_rules = inspect_truetype_font(*font, object_id, selected.description);
    }
    if (!subtype_rules) {
        return std::unexpected(std::move(subtype_rules.error()));
    }
    // Type3 and Type0 keep false here without being asked about a program. Code that reads the
    // flag has to allow for this, as into_summary does by leaving out both subtypes.
    bool embedded = false;
    if (subtype != "Type3" && subtype != "Type0") {
        const auto is_embedded = font_is_embedded(document_, *font, limits_, programs_);
        if (!is_embedded) {
            return std::unexpected(is_embedded.error());
        }
        embedded = *is_embedded;
    }
    FontUse use;
    use.object = selected.object;
    use.object_id = object_id;
    use.description = selected.description;
    use.subtype = subtype;
    use.embedded = embedded;
    use.visible = facts.visible;
    use.first_rendering_mode = facts.rendering_mode;
    if (shown != nullptr) {
        use.shown = *shown;
    }
    // The entry is stored before the descendant is returned, and that ends a chain that loops. If
    // A names B and B names A, the third step finds A in uses_ and returns nothing.
    uses_.emplace(selected.key, std::move(use));
    if (subtype != "Type0") {
        return std::nullopt;
    }
    return first_descendant(*font, selected);
}

// Marks the font as active and names its first descendant without resolving it; record_one does
// that in the next round of the loop in record_font.
PdfResult<std::optional<SelectedFont>> Scanner::first_descendant(const pdf::Dictionary& font,
                                                                 const SelectedFont& selected)
{
    // A failed insert means that the font is already part of the chain being followed, so the
    // chain ends here.
    if (!active_descendant_fonts_.insert(selected.key).second) {
        return std::nullopt;
    }
    // Every exit after the insert that has no descendant to return must call this, because
    // record_font removes only the keys of fonts that led to a descendant.
    const auto forget = [&] { active_descendant_fonts_.erase(selected.key); };
    if (font.find("DescendantFonts") == nullptr) {
        forget();
        return std::nullopt;
    }
    const auto descendants = resolved_array(document_, font, "DescendantFonts", limits_);
    if (!descendants) {
        forget();
        return std::unexpected(descendants.error());
    }
    if (!*descendants || (*descendants)->empty()) {
        forget();
        return std::nullopt;
    }
    const pdf::Object& first = (**descendants)[0];
    return SelectedFont{content_support::resource_key(first, store_->places()), first,
                        describe_descendant(first, selected.description)};
}

// Runs the checks in fixed groups, with the sorting of some lists in between. Later groups are not
// started after an error.
PdfResult<void> Scanner::run_glyph_and_unicode_checks()
{
    using Check = PdfResult<void> (Scanner::*)();
    // Calls the checks in the order listed and returns the first error, leaving the rest of the
    // group unrun. Findings are not errors and don't stop it.
    const auto run = [this](std::initializer_list<Check> checks) -> PdfResult<void> {
        for (const Check check : checks) {
            if (auto done = (this->*check)(); !done) {
                return done;
            }
        }
        return {};
    };
    if (auto done = run({&Scanner::inspect_rendered_notdef_glyphs, &Scanner::inspect_pdfua1_notdef_glyphs}); !done) {
        return done;
    }
    // Placed after the two .notdef inspections, so that whatever they add to this list is sorted
    // and deduplicated as well.
    sort_and_dedupe_findings(findings_.invalid_cmap_cids);
    if (auto done = run({&Scanner::inspect_rendered_truetype_glyphs, &Scanner::inspect_rendered_type1_glyphs,
                         &Scanner::inspect_rendered_type3_glyphs});
        !done) {
        return done;
    }
    sort_and_dedupe_findings(findings_.notdef_glyphs);
    sort_and_dedupe_findings(findings_.notdef_glyphs_pdfua1);
    return run({&Scanner::inspect_rendered_cff_type1_glyphs, &Scanner::inspect_rendered_cidfont_glyphs,
                &Scanner::inspect_rendered_unicode_mappings, &Scanner::inspect_unicode_values,
                &Scanner::inspect_unicode_pua_actual_text, &Scanner::inspect_rendered_type1_subset_charsets,
                &Scanner::inspect_cid_subset_sets});
}

// Lists the drawn bytes of each font once and in ascending order, whatever the order or number of
// times they were shown. It appends without clearing, so a second call would list each byte twice
// and repeat the findings made from it.
void Scanner::collect_unique_shown_bytes()
{
    for (auto& [key, use] : uses_) {
        const std::bitset<256>& drawn = use.shown.drawn_bytes();
        for (std::size_t byte = 0; byte < drawn.size(); ++byte) {
            if (drawn.test(byte)) {
                use.unique_shown_bytes.push_back(static_cast<std::uint8_t>(byte));
            }
        }
    }
}

// Can only be called on an rvalue, since it moves findings_ out and leaves the scanner with
// nothing more to report.
FontEmbeddingSummary Scanner::into_summary() &&
{
    FontEmbeddingSummary summary = std::move(findings_);
    for (const auto& [key, use] : uses_) {
        // Reports visible fonts without a valid embedded program. A Type0 font is left out because
        // its descendant has an entry of its own in uses_, recorded with the same visibility, and
        // is judged there.
        if (use.visible && !use.embedded && use.subtype != "Type3" && use.subtype != "Type0") {
            summary.failures.push_back(report::RuleFailure{use.object_id, use.description});
        }
    }
    return summary;
}

}  // namespace tessik::font_embedding
