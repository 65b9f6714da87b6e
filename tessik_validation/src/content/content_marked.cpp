// Marked content and the tagged-content checks of the content executor.

#include <tessik/content/content_executor.hpp>

#include <tessik/intake/language.hpp>
#include <tessik/intake/object_resolution.hpp>

#include "content_replayer.hpp"
#include "content_stream_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace tessik::content_support {

// levels_.size() is the room, kept apart from open_, the number of levels in use. The room grows
// 0, 8, 16, 32; the floor of 8 is needed because doubling zero would add nothing.
void MarkedContentStack::add_slot() { levels_.resize(std::max<std::size_t>(levels_.size() * 2, 8)); }

// Marks nest: the caller holds the outer mark's record and hands it back to end_mark. Both water
// marks restart at the current depth, so they measure only what happens from here on.
auto MarkedContentStack::begin_mark() -> Mark
{
    Mark outer{low_water_, high_water_, std::move(closed_)};
    low_water_ = open_;
    high_water_ = open_;
    // A moved-from container has no promised contents, so it is emptied before this mark collects
    // its own levels.
    closed_.clear();
    return outer;
}

// Returns what happened since begin_mark and folds it into the outer mark. With an outer low of 3
// and an inner low of 1, the last two closed levels are appended to the outer list and the low
// becomes 1; with an inner low of 4 nothing is appended and 3 stays.
auto MarkedContentStack::end_mark(Mark outer) -> Closed
{
    Closed closed{low_water_, high_water_, std::move(closed_)};
    high_water_ = std::max(outer.high_water, closed.high_water);
    // What went below the outer mark is the outer mark's to know: the last of these, in order.
    closed_ = std::move(outer.closed);
    // The comparison comes first because the depths are unsigned: 3 - 4 would wrap to a huge
    // count.
    const std::size_t below_outer = outer.low_water > closed.low_water ? outer.low_water - closed.low_water : 0;
    closed_.insert(closed_.end(), closed.levels.end() - static_cast<std::ptrdiff_t>(below_outer), closed.levels.end());
    low_water_ = std::min(outer.low_water, closed.low_water);
    return closed;
}

// With 5 levels open, a size of 3 and two levels given, the depth goes 5, 3, 5. The levels are
// pushed in span order, so the last one ends up innermost. A stack already at or below size pops
// nothing.
void MarkedContentStack::restore(std::size_t size, std::span<const Level> levels)
{
    while (open_ > size) {
        pop();
    }
    for (const Level& level : levels) {
        push_level(level);
    }
}


// Each flag has its own bit, so an open artifact with an open language gives 1 | 4 = 5. A missing
// MCID is hashed as -1; an actual -1 with the same flags would merely collide.
std::size_t MarkedContentStack::Level::hash() const
{
    const std::size_t flags = (artifact_open ? 1U : 0U) | (tagged_content_open ? 2U : 0U) |
                              (language_open ? 4U : 0U) | (actual_text_open ? 8U : 0U);
    return hash_combine(flags, static_cast<std::size_t>(innermost_mcid.value_or(-1)));
}

namespace {

// The summary's lists of language findings, each with the grammar it checks, in the order of
// LanguageFindings.
struct LanguageGrammar {
    // A member pointer lets the table be constexpr; it is bound to summary_ only when a finding is
    // pushed.
    FindingList ContentExecutionSummary::*list;
    language::TagGrammar grammar;
};
constexpr std::array<LanguageGrammar, 3> language_grammars = {{
    {&ContentExecutionSummary::language_failures, language::is_language_tag},
    {&ContentExecutionSummary::language_failures_pdfa23, language::is_language_tag_pdfa23},
    {&ContentExecutionSummary::language_failures_pdfua1, language::is_language_tag_pdfua1},
}};

// The entry resolves to a string; an entry that cannot be resolved counts as no string.
bool resolves_to_string(const pdf::Document& document, const pdf::Object* value, std::size_t depth)
{
    if (value == nullptr) {
        return false;
    }
    // Resolving can fail, or succeed with a null pointer; both are tested before the dereference.
    const auto resolved = object_resolution::resolve_optional(document, *value, depth);
    return resolved && *resolved != nullptr && (*resolved)->as_string().has_value();
}

// Alt and expansion entries are resolved only for a Span; for other tags the facts stay as the
// entries gave them. record_span_language_failures relies on this when it tests those two flags
// without asking for the tag.
PropertyFacts property_facts(const pdf::Document& document, const PropertyEntries& entries, bool is_span,
                             std::size_t depth)
{
    PropertyFacts facts = entries.facts;
    if (is_span) {
        facts.alt_string = resolves_to_string(document, entries.alt, depth);
        facts.expansion_string = resolves_to_string(document, entries.expansion, depth);
    }
    return facts;
}

}  // namespace

// Asked by every BMC and BDC: inlined, so that the room there is checked without a call.
[[gnu::always_inline]] inline PdfResult<void>
ContentExecutor::check_marked_content_room(const MarkedContentStack& marked_content) const
{
    // Ask before pushing: a stack whose size equals the room is already full. Only then is the
    // reason sorted out: at or over the configured depth it is the depth error, otherwise the
    // error names marked_content_ceiling.
    if (marked_content.size() < marked_content_room()) {
        return {};
    }
    if (marked_content.size() >= limits_.max_reference_depth) {
        return std::unexpected(depth_error());
    }
    return std::unexpected(PdfError(error::ReferenceDepth{marked_content_ceiling, "marked-content nesting"}));
}

// Inline: every BDC with an MCID runs it, and the MCID the stream opened last, opened again
// outside an artifact, calls nothing.
[[gnu::always_inline]] inline void ContentExecutor::open_mcid(StreamRun& run, std::int64_t mcid)
{
    // What an MCID opened in this stream tells the forms being executed, the execution being
    // recorded and the structure tree's languages stays told while the stream runs.
    if (!run.mcid_opened) {
        record_form_mcid();
        run.mcid_opened = true;
    }
    // The last MCID's language is kept, so in the run 4, 4, 7, 4 the second 4 asks nothing, while
    // the last one asks again.
    if (run.structure_mcid != mcid) {
        run.structure_language = replayer_->structure_language(mcid);
        run.structure_mcid = mcid;
    }
    // The sequence carrying this MCID is not pushed yet, so only an artifact already open around
    // it counts, not its own /Artifact tag.
    if (run.frame.marked_content.artifact_open()) {
        record_tagged_content_inside_artifact(run);
    }
}

// The two flags select three paths. BMC pushes a level without properties; BDC reads its property
// list, reports on it and pushes; with both false nothing is pushed, but the list is still looked
// up, artifact nesting recorded and /Lang checked. Errors come back from a full stack or a failed
// property lookup.
PdfResult<void> ContentExecutor::begin_marked_content(StreamRun& run, const pdf::ContentOperation& operation,
                                                      bool opens, bool is_bdc)
{
    MarkedContentStack& marked_content = run.frame.marked_content;
    const std::span<const pdf::Object> operands = operation.operands;
    // A missing or non-name first operand leaves no tag, which compares unequal to both Artifact
    // and Span.
    const std::optional<std::string_view> tag = operands.empty() ? std::nullopt : operands[0].as_name();
    const bool is_artifact = tag == "Artifact";
    if (!is_bdc && opens) {  // BMC
        if (auto room = check_marked_content_room(marked_content); !room) {
            return room;
        }
        // Must come before the push, so that the test sees only the enclosing levels.
        if (is_artifact) {
            record_artifact_if_nested(run);
        }
        marked_content.push(MarkedContent{std::nullopt, false, false, is_artifact, false}, false);
        return {};
    }
    if (operands.empty()) {
        return {};
    }
    // A property list named in /Properties is read once per stream, with its language findings;
    // one written here is read where it is.
    const PropertyList* named = nullptr;
    // Declared out here because the dictionary is needed again for the language check at the end.
    std::optional<pdf::Dictionary> written;
    const PropertyEntries* written_entries = nullptr;
    const pdf::Object& last = operands.back();
    if (last.type() == pdf::Object::Type::Dictionary) {
        written = last.as_dictionary();
        written_entries = &run.written_property_list.entries(*written);
    } else if (const auto name = last.as_name()) {
        // Three states: a null pointer means the name was not looked up yet in this stream, an
        // empty optional that it was and gave no dictionary, a filled one the list itself. Keeping
        // the empty answer spares a second lookup of a useless name.
        std::optional<PropertyList>* found = run.property_lists.find(*name);
        if (found == nullptr) {
            const auto kept = run.property_lists.keep_found(*name, named_property_list(run, *name));
            if (!kept) {
                return std::unexpected(kept.error());
            }
            found = *kept;
        }
        named = found->has_value() ? &**found : nullptr;
    }
    if (is_artifact) {
        record_artifact_if_nested(run);
    }
    const PropertyEntries* entries = named != nullptr ? &named->entries : written_entries;
    if (is_bdc) {
        if (auto room = check_marked_content_room(marked_content); !room) {
            return room;
        }
        const bool is_span = tag == "Span";
        const PropertyFacts facts =
            entries ? property_facts(document_, *entries, is_span, limits_.max_reference_depth) : PropertyFacts{};
        // The language can come from the list itself or from a level already open; only when both
        // lack it are the text entries reported.
        if (!facts.lang_present && !marked_content.language_open() &&
            (facts.has_actual_text || facts.alt_string || facts.expansion_string)) {
            record_span_language_failures(run, facts, is_span);
        }
        if (facts.mcid) {
            open_mcid(run, *facts.mcid);
        }
        // open_mcid must have run first, since it sets the structure_language read here. Testing
        // facts.mcid as well keeps a sequence without an MCID from taking the language left by an
        // earlier one.
        marked_content.push(MarkedContent{facts.mcid, facts.actual_text_string, facts.lang_present, is_artifact,
                                          facts.mcid.has_value()},
                            facts.mcid && run.structure_language);
    }
    // Only a /Lang entry can give a language finding; most property lists have none.
    if (entries != nullptr && entries->lang != nullptr) {
        const auto push = [&](const LanguageFindings& findings) {
            for (std::size_t grammar = 0; grammar < language_grammars.size(); ++grammar) {
                if (findings[grammar]) {
                    (summary_.*language_grammars[grammar].list).push(*findings[grammar]);
                }
            }
        };
        if (named == nullptr) {
            push(checked_language(run, *written));
        } else if (named->language) {
            // Checking is done once per named list, but its findings are pushed at every use;
            // language_failed skips the loop for a list that had none.
            if (named->language_failed) {
                push(*named->language);
            }
        } else {
            push(language_findings(run, *named));
        }
    }
    return {};
}

void ContentExecutor::record_span_language_failures(StreamRun& run, const PropertyFacts& facts, bool is_span)
{
    const auto report = [&](FindingList& list, RepeatedFinding kind, std::string_view entry) {
        list.push(run.repeated(kind, [&] {
            return fmt::format("{} Span marked content /{} has no local, inherited, or catalog /Lang",
                               run.context_text, entry);
        }));
    };
    // ActualText needs the tag test because its flag comes with the entries whatever the tag is.
    if (is_span && facts.has_actual_text) {
        report(summary_.span_actual_text_language_failures, RepeatedFinding::SpanActualTextLanguage, "ActualText");
    }
    if (facts.alt_string) {
        report(summary_.span_alt_text_language_failures, RepeatedFinding::SpanAltLanguage, "Alt");
    }
    if (facts.expansion_string) {
        report(summary_.span_expansion_text_language_failures, RepeatedFinding::SpanExpansionLanguage, "E");
    }
}

// A failed lookup is an error and stops the caller; a resource that is null or no dictionary gives
// an empty optional, which the caller treats as having no properties.
auto ContentExecutor::named_property_list(StreamRun& run, std::string_view name)
    -> PdfResult<std::optional<PropertyList>>
{
    const auto found = run.resolved_resource("Properties", name);
    if (!found) {
        return std::unexpected(found.error());
    }
    const auto dictionary = found->resolved == nullptr ? std::nullopt : found->resolved->as_dictionary();
    if (!dictionary) {
        return std::nullopt;
    }
    return PropertyList(*dictionary);
}

// The result is stored in the list itself, through mutable fields, so the returned reference lasts
// no longer than that list.
auto ContentExecutor::language_findings(StreamRun& run, const PropertyList& properties) -> const LanguageFindings&
{
    // A list the stream names is the same wherever it names it: it is checked once.
    if (!properties.language) {
        properties.language = checked_language(run, properties.dictionary);
        properties.language_failed = std::ranges::any_of(*properties.language, [](const auto& found) {
            return found.has_value();
        });
    }
    return *properties.language;
}

// Each grammar is first tried with an empty context and only a failure is inspected again with the
// real one. A /Lang failing two of the three grammars costs five inspections and one written
// context. An empty slot means that grammar had no finding.
auto ContentExecutor::checked_language(StreamRun& run, const pdf::Dictionary& properties) -> LanguageFindings
{
    // The context is written only for a finding: most /Lang entries are sound.
    LanguageFindings findings;
    std::optional<std::string> context_text;
    for (std::size_t grammar = 0; grammar < language_grammars.size(); ++grammar) {
        const language::TagGrammar check = language_grammars[grammar].grammar;
        if (language::inspect_dictionary_with(document_, limits_, properties, std::nullopt, {}, check)) {
            if (!context_text) {
                context_text = write_context(work_, "{} marked-content property list", run.context_text);
            }
            findings[grammar] = language::inspect_dictionary_with(document_, limits_, properties,
                                                                  std::nullopt, *context_text, check);
        }
    }
    return findings;
}

void ContentExecutor::record_artifact_if_nested(StreamRun& run)
{
    if (run.frame.marked_content.tagged_content_open()) {
        summary_.artifacts_inside_tagged_content.push(run.repeated(RepeatedFinding::ArtifactInsideTaggedContent, [&] {
            return fmt::format("{} contains /Artifact marked content inside tagged content", run.context_text);
        }));
    }
}

// Reports unconditionally; open_mcid tests for the open artifact first.
void ContentExecutor::record_tagged_content_inside_artifact(StreamRun& run)
{
    summary_.tagged_content_inside_artifacts.push(run.repeated(RepeatedFinding::TaggedContentInsideArtifact, [&] {
        return fmt::format("{} contains tagged content inside /Artifact marked content", run.context_text);
    }));
}

namespace {

// "{context} contains {kind} that is neither /Artifact nor tagged real content"
std::string untagged_description(std::string_view context_text, std::string_view kind)
{
    return fmt::format("{} contains {} that is neither /Artifact nor tagged real content", context_text, kind);
}

// Out of line: content painted again finds its finding described.
[[gnu::noinline]] void offer_first_untagged(FindingList& list, std::optional<PdfObjectId> identity,
                                            std::string_view context_text, std::string_view kind,
                                            std::optional<findings::HeldFinding>& described,
                                            const findings::OfferMeter& meter)
{
    // The finding is built in the caller's slot, so a caller that keeps the slot has it ready for
    // the next painting.
    described.emplace(RuleFailure{identity, untagged_description(context_text, kind)});
    list.push(*described, meter);
}

std::string_view untagged_kind(RepeatedFinding kind)
{
    // Without a default case, compilers that warn about unhandled enumerators can point here when
    // a kind is added. Kinds that are not about untagged content give an empty text.
    switch (kind) {
    case RepeatedFinding::UntaggedText: return "text";
    case RepeatedFinding::UntaggedPath: return "path painting";
    case RepeatedFinding::UntaggedInlineImage: return "inline image";
    case RepeatedFinding::UntaggedShading: return "shading";
    case RepeatedFinding::TextLanguage:
    case RepeatedFinding::SpanActualTextLanguage:
    case RepeatedFinding::SpanAltLanguage:
    case RepeatedFinding::SpanExpansionLanguage:
    case RepeatedFinding::ArtifactInsideTaggedContent:
    case RepeatedFinding::TaggedContentInsideArtifact: break;
    }
    return {};
}

}  // namespace

// The slot is local and dropped on return, so each call describes its finding anew, unlike the
// image path below.
void ContentExecutor::record_untagged_content(std::optional<PdfObjectId> identity,
                                              const MarkedContentStack& marked_content,
                                              std::string_view context_text, std::string_view kind)
{
    if (marked_content.untagged()) {
        std::optional<findings::HeldFinding> described;
        offer_first_untagged(summary_.untagged_content, identity, context_text, kind, described,
                             findings::OfferMeter());
    }
}

// Does not test whether the content is untagged; that is left to the caller. first_use.xobject is
// dereferenced and must not be null. The description stays in image.untagged.
void ContentExecutor::offer_first_untagged_image(StreamRun& run, NamedResource& image)
{
    offer_first_untagged(summary_.untagged_content, image.first_use.xobject->key.object_id(), image.context,
                         "image XObject", image.untagged, run.findings_meter);
}

std::string ContentExecutor::untagged_content_description(std::string_view context_text, RepeatedFinding kind)
{
    return untagged_description(context_text, untagged_kind(kind));
}

// With forms A, B and C nested in that order, an MCID in B marks B and A; a later one in C marks C
// and stops at B. This holds only while a marked form implies that the forms outside it are marked
// too.
void ContentExecutor::record_form_mcid()
{
    replayer_->note_mcid_opened();
    // Marking a form marks every form outside it, so the walk outwards stops at the first form
    // already marked during its current execution: each execution is marked once.
    for (auto form = form_stack_.rbegin(); form != form_stack_.rend() && !form->marked; ++form) {
        form->marked = true;
        form->use->contains_mcid = true;
    }
}

}  // namespace tessik::content_support
