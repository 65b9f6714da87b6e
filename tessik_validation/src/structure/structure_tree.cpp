/*
 * Walks the tagged structure of a PDF from the catalog's /StructTreeRoot and gathers what the tree
 * shows in one StructureTreeSummary. inspect_structure_tree reads the root and its role map, runs
 * a StructureWalk over /K, then settles the answers that need the whole tree. For each dictionary
 * met, the walk passes down a context with the parent's standard type, language state and page.
 * Inspecting an element does not recurse: its /K is left in a single slot through schedule_kids,
 * and inspect_kid takes it from there to go one level deeper. Verdicts on elements, languages and
 * note IDs are kept by memory address, so the document's storage has to stay in place during the
 * walk.
 */
#include <tessik/structure/structure_tree.hpp>

#include <tessik/intake/language.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_text.hpp>
#include <tessik/structure/structure_elements.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace tessik::document_features {
namespace {

// The identity of a value written as a reference, taken without resolving it: 12 0 R gives object
// 12, while a missing or direct value gives nullopt.
std::optional<PdfObjectId> reference_id(const pdf::Object* value)
{
    const auto reference = value == nullptr ? std::nullopt : value->as_reference();
    if (!reference) {
        return std::nullopt;
    }
    return object_resolution::object_id_of(*reference);
}

// /Lang written and not null; its value is not looked at.
bool has_lang_entry(const pdf::Dictionary& element)
{
    const pdf::Object* lang = element.find("Lang");
    return lang != nullptr && !lang->is_null();
}

struct TextLanguageRule {
    std::string_view key;
    // Names the summary list that takes the failures, so one loop can serve all the keys.
    FindingList StructureTreeSummary::*list;
    std::string_view message;
};

// The position of a rule is its bit in the mask from text_alternatives, and a mask may be cached,
// so both loops must use the same order. The mask is a uint8_t, which leaves room for eight rules.
constexpr std::array text_language_rules = {
    TextLanguageRule{"ActualText", &StructureTreeSummary::actual_text_language_failures,
                     "a structure element /ActualText string has no local, inherited, or catalog /Lang"},
    TextLanguageRule{"Alt", &StructureTreeSummary::alt_text_language_failures,
                     "a structure element /Alt string has no local, inherited, or catalog /Lang"},
    TextLanguageRule{"E", &StructureTreeSummary::expansion_text_language_failures,
                     "a structure element /E string has no local, inherited, or catalog /Lang"},
};

// Which of an element's /ActualText, /Alt and /E entries are strings, as bits in the order of
// text_language_rules.
PdfResult<std::uint8_t> text_alternatives(StructureWalk& walk, const pdf::Dictionary& element)
{
    // With /ActualText and /E as strings and no /Alt, bits 0 and 2 are set and the result is 5.
    std::uint8_t strings = 0;
    for (std::size_t index = 0; index < text_language_rules.size(); ++index) {
        const pdf::Object* value = element.find(text_language_rules[index].key);
        if (value == nullptr) {
            continue;
        }
        // The string may be written as a reference, so the resolved value decides; one that
        // resolves to null or to another type leaves its bit clear.
        const auto resolved = walk.object_resolver().resolve_optional(*value);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        if (*resolved != nullptr && (*resolved)->as_string()) {
            strings |= static_cast<std::uint8_t>(1U << index);
        }
    }
    return strings;
}

// /ActualText, /Alt and /E strings of an element that has no language of its own or inherited.
PdfResult<void> inspect_text_languages(StructureWalk& walk, const pdf::Dictionary& element,
                                       std::optional<PdfObjectId> element_id, ElementVerdict& verdict)
{
    // The strings are read once per verdict, and later calls with the same verdict use the stored
    // mask. Three rules give masks from 0 to 7, so texts_unread has to lie outside that range to
    // be told apart from an answer.
    if (verdict.texts_without_language == ElementVerdict::texts_unread) {
        const auto strings = text_alternatives(walk, element);
        if (!strings) {
            return std::unexpected(strings.error());
        }
        verdict.texts_without_language = *strings;
    }
    // Runs on cached masks too, so each call adds its findings again under the element_id it was
    // given.
    for (std::size_t index = 0; index < text_language_rules.size(); ++index) {
        if ((verdict.texts_without_language & (1U << index)) != 0) {
            const TextLanguageRule& rule = text_language_rules[index];
            (walk.summary().*rule.list).push(RuleFailure{element_id, std::string(rule.message)});
        }
    }
    return {};
}

// The integer marked-content identifiers of an element's /K on `page`: an integer, or the integer
// elements of an array (references inside it are not followed).
PdfResult<void> record_marked_content_identifiers(StructureWalk& walk, const pdf::Dictionary& element,
                                                  PdfObjectId page)
{
    const pdf::Object* kids = element.find("K");
    if (kids == nullptr) {
        return {};
    }
    // Only /K itself is resolved. For a /K of [0 5 0 R 7] the pairs (page, 0) and (page, 7) are
    // recorded, and 5 0 R is left to the walk.
    const auto resolved = walk.object_resolver().resolve_optional(*kids);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return {};
    }
    TaggedTextLanguage& language = walk.summary().tagged_text_language;
    if (const auto identifier = (*resolved)->as_integer()) {
        language.insert({page, *identifier});
    } else if (const auto array = (*resolved)->as_array()) {
        for (const pdf::Object& kid : *array) {
            if (const auto identifier = kid.as_integer()) {
                language.insert({page, *identifier});
            }
        }
    }
    return {};
}

}  // namespace

StructureWalk::StructureWalk(const pdf::Document& document, work_ledger::WorkLedger& work, FeatureDemand demand,
                             StructureTreeSummary& summary, const RoleMappings& role_map,
                             std::optional<PdfObjectId> root_id)
    : document_(document),
      work_(work),
      limits_(work.limits()),
      demand_(demand),
      summary_(summary),
      role_map_(role_map),
      resolver_(role_map),
      table_layouts_(work),
      kids_walk_(document, work),
      invalid_language_message_(language::invalid_tag_description("structure element"))
{
    // The root is entered as already visited and still open, so a kid that leads back to it counts
    // as a cycle and not as a new element.
    if (root_id) {
        kids_walk_.mark(*root_id);
        kids_walk_.open(*root_id);
    }
}

std::size_t StructureWalk::ElementKeyHash::operator()(const ElementKey& key) const
{
    // Hashes the address of the entries, not their content. The object id is mixed in when there
    // is one, because the same entries under another id form a separate key.
    const std::size_t entries = std::hash<const void*>{}(key.first);
    return key.second ? entries ^ (std::hash<PdfObjectId>{}(*key.second) * 31) : entries;
}

std::size_t StructureWalk::TextKeyHash::operator()(const TextKey& key) const
{
    return std::hash<const void*>{}(key.first) ^ (key.second * 31);
}

// The stored verdict for this dictionary under this id, created on first use. Callers get a
// reference and fill it in, so what one visit works out is there for the next. When the ledger
// does not reuse work, the verdict is cleared on each call and everything is worked out again.
ElementVerdict& StructureWalk::verdict(const pdf::Dictionary& element, std::optional<PdfObjectId> element_id)
{
    ElementVerdict& verdict = verdicts_[ElementKey{element.entries().data(), element_id}];
    if (!work_.reuses_repeated_work()) {
        verdict = ElementVerdict{};
    }
    return verdict;
}

// Judges a language string against three tag grammars at once and remembers the result by the
// address and length of the written bytes. The view must therefore point into the document: a
// temporary buffer could reuse an address and be given an older string's verdict.
const StructureWalk::LanguageVerdict& StructureWalk::language_verdict(std::string_view written)
{
    const auto [known, added] = languages_.try_emplace(TextKey{written.data(), written.size()});
    // The counter rises only when a string is really judged, so without reuse it counts every
    // call.
    if (added || !work_.reuses_repeated_work()) {
        ++work_.counts().structure_languages_judged;
        const std::string text = model::decode_corvane_pdf_string(written);
        known->second = LanguageVerdict{.rfc1766 = language::is_language_tag(text),
                                        .pdfa23 = language::is_language_tag_pdfa23(text),
                                        .pdfua1 = language::is_language_tag_pdfua1(text)};
    }
    return known->second;
}

// Finds or creates the owner of a note ID; the flag is true only for the call that created it. The
// address lookup comes first and saves comparing text, the lookup by content second. If two notes
// each write their own "n1", the first call returns true, and the second misses by address, finds
// the first owner by content and returns false.
std::pair<NoteIdOwners::iterator, bool> StructureWalk::note_id_owner(std::string_view id,
                                                                     std::optional<PdfObjectId> holder)
{
    const auto [known, added] = note_ids_.try_emplace(TextKey{id.data(), id.size()});
    if (!added) {
        return {known->second, false};
    }
    const auto found = summary_.note_id_owners.find(id);
    if (found != summary_.note_id_owners.end()) {
        // The iterator is kept for later calls, so entries of note_id_owners must not be erased
        // while the walk is in use.
        known->second = found;
        return {found, false};
    }
    known->second = summary_.note_id_owners.emplace(std::string(id), NoteIdOwner{holder, false}).first;
    return {known->second, true};
}

void StructureWalk::schedule_kids(const pdf::Object& value, const StructureTraversalContext& context)
{
    // Stores a pointer, so the value must outlive the call. There is one slot, and a second call
    // for the same element would replace the first.
    scheduled_.emplace(&value, context);
}

// The kids walk's visitor: a kid met again by another path is not walked again.
struct StructureWalk::Kids {
    StructureWalk& walk;

    PdfResult<KidVisit> first(const KidStep& kid) { return walk.inspect_kid(kid); }
};

PdfResult<void> StructureWalk::run(const pdf::Object& kids)
{
    // The top-level kids start at depth 0 with a default context, as no element stands above them
    // to inherit from.
    Kids visitor{*this};
    // An element among its own ancestors is an error, as a tree that deep would be.
    return object_walk::walk_depth_first(kids_walk_, kids, 0, StructureTraversalContext{}, visitor,
                                         object_walk::OnCycle::Fail);
}

PdfResult<StructureWalk::KidVisit> StructureWalk::inspect_kid(const KidStep& kid)
{
    const auto resolved = object_resolution::resolve_optional(document_, kid.written, limits_.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    // A null kid ends its branch without an error, while a failed resolution stops the whole walk.
    if (*resolved == nullptr) {
        return KidVisit::leaf();
    }
    if (const auto array = (*resolved)->as_array()) {
        // Its entries are the kids of the element that named it, one level down.
        return KidVisit::node(object_walk::Children<StructureTraversalContext>::array(*resolved, kid.parent));
    }
    const auto dictionary = (*resolved)->as_dictionary();
    // Integers end here as leaves; as marked-content identifiers they are recorded from the
    // parent's /K, where the page is known.
    if (!dictionary) {
        return KidVisit::leaf();
    }
    record_marked_content_reference(*dictionary, kid.parent);
    // Emptied first, so that whatever is in the slot after the inspection was put there by this
    // element.
    scheduled_.reset();
    if (auto inspected = inspect_structure_element(*this, *dictionary, kid.id, kid.parent); !inspected) {
        return std::unexpected(inspected.error());
    }
    // Nothing scheduled means there is nothing below this dictionary to visit.
    if (!scheduled_) {
        return KidVisit::leaf();
    }
    auto [kids, context] = *std::exchange(scheduled_, std::nullopt);
    return KidVisit::node(object_walk::Children<StructureTraversalContext>::one(kids, context));
}

// A marked-content reference under an element with a language gives its content that language,
// whatever the demand.
void StructureWalk::record_marked_content_reference(const pdf::Dictionary& reference,
                                                    const StructureTraversalContext& context)
{
    if (!context.parent_has_lang) {
        return;
    }
    const pdf::Object* type = reference.find("Type");
    if (type == nullptr || !type->is_name("MCR")) {
        return;
    }
    // The reference's own /Pg wins over the inherited page. With /Pg 7 0 R and /MCID 3 the pair
    // (object 7, 3) is recorded; with no page from either source, or no integer /MCID, nothing is.
    const auto page = reference_id(reference.find("Pg")).or_else([&] { return context.parent_page_id; });
    const pdf::Object* identifier = reference.find("MCID");
    const auto mcid = identifier == nullptr ? std::nullopt : identifier->as_integer();
    if (page && mcid) {
        summary_.tagged_text_language.insert({*page, *mcid});
    }
}

// Applies the language checks to one element and schedules its /K with the context its kids
// inherit. verdict.standard_type must be set before the call, since it is copied into that
// context.
PdfResult<void> inspect_structure_children(StructureWalk& walk, const pdf::Dictionary& element,
                                           std::optional<PdfObjectId> element_id,
                                           const StructureTraversalContext& context, ElementVerdict& verdict)
{
    const bool has_lang = has_lang_entry(element);
    // Language passes down through every level: once an ancestor has /Lang, all elements below it
    // count as having one.
    const bool has_language = has_lang || context.parent_has_lang;
    // A /Pg that is absent or not a reference falls back to the page inherited from above.
    const auto page = reference_id(element.find("Pg")).or_else([&] { return context.parent_page_id; });
    const FeatureDemand demand = walk.demand();
    if (demand.contains(FeatureDemand::element_rules) && !has_language) {
        if (auto checked = inspect_text_languages(walk, element, element_id, verdict); !checked) {
            return checked;
        }
    }
    if (demand.contains(FeatureDemand::role_map) && has_language && page) {
        if (auto recorded = record_marked_content_identifiers(walk, element, *page); !recorded) {
            return recorded;
        }
    }
    const pdf::Object* kids = element.find("K");
    if (kids == nullptr) {
        return {};
    }
    const StructureTraversalContext kids_context{
        .parent_standard_type = verdict.standard_type,
        .parent_has_lang = has_language,
        .parent_page_id = page,
    };
    // Only schedules the kids; the walk visits them after this element's inspection has returned,
    // so deep trees do not nest these calls.
    walk.schedule_kids(*kids, kids_context);
    return {};
}

PdfResult<StructureTreeSummary> inspect_structure_tree(const pdf::Document& document,
                                                        const pdf::Dictionary& catalog,
                                                        work_ledger::WorkLedger& work, FeatureDemand demand)
{
    const limits::SafetyLimits& limits = work.limits();
    StructureTreeSummary summary;
    const pdf::Object* entry = catalog.find("StructTreeRoot");
    if (entry == nullptr || entry->is_null()) {
        return summary;
    }
    summary.root_object_id = reference_id(entry);
    // Set before resolving, so a root that resolves to null or to something other than a
    // dictionary is reported as present but not valid.
    summary.present = true;
    const auto resolved = object_resolution::resolve_optional(document, *entry, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto root = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    if (!root) {
        return summary;
    }
    summary.valid = true;

    // Stays empty unless the role map is demanded and written. It must outlive the walk, which is
    // given its mappings.
    RoleMapSummary role_map;
    const pdf::Object* role_map_value = root->find("RoleMap");
    if (demand.contains(FeatureDemand::role_map) && role_map_value != nullptr) {
        auto read = inspect_role_map(document, *role_map_value, limits);
        if (!read) {
            return std::unexpected(read.error());
        }
        role_map = std::move(*read);
    }
    summary.role_map_has_cycle = role_map.has_cycle;
    summary.role_map_has_standard_remap = role_map.has_standard_remap;
    summary.role_map_has_standard_remap_pdfua1 = role_map.has_standard_remap_pdfua1;
    summary.role_map_has_cycle_pdfa1 = role_map.has_cycle_pdfa1;
    summary.role_map_has_standard_remap_pdfa1 = role_map.has_standard_remap_pdfa1;

    // The walk writes straight into summary, so its fields are complete only after run has
    // succeeded.
    StructureWalk walk(document, work, demand, summary, role_map.mappings, summary.root_object_id);
    if (const pdf::Object* kids = root->find("K")) {
        if (auto walked = walk.run(*kids); !walked) {
            return std::unexpected(walked.error());
        }
    }

    // Has to follow the walk, because it tests the type names gathered there. One unmapped name is
    // enough to set each flag.
    if (demand.contains(FeatureDemand::role_map)) {
        summary.has_unmapped_type = std::ranges::any_of(summary.structure_types, [&](const std::string& name) {
            return !walk.resolves_to_standard_type(name);
        });
        // The same mappings are judged again against the PDF 1.4 standard types, so a name can
        // pass the first test and fail this one.
        RoleMapResolver pdf_1_4_types(role_map.mappings, StandardTypes::Pdf14);
        summary.has_unmapped_type_pdfa1 = std::ranges::any_of(summary.structure_types, [&](const std::string& name) {
            return !pdf_1_4_types.resolves_to_standard(name);
        });
    }
    // Decided at the end because an H element may be visited before the first numbered heading.
    // Only when numbered headings are in use does the list of H elements become a list of
    // failures; it is moved, which leaves h_heading_elements empty.
    if (demand.contains(FeatureDemand::element_rules) && summary.uses_hn) {
        summary.heading_elements_with_h_in_presence_of_hn = std::exchange(summary.h_heading_elements, {});
    }
    return summary;
}

}  // namespace tessik::document_features
