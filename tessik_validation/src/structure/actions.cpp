// The action inspection: finds every action the document can trigger (catalog, outline items,
// pages, annotations, form fields and the /Next chains hanging off them) and records what the
// action rules judge.
//
// The outline and the action chains are walked by the object walk, with its own stack, so neither
// a long /Next chain nor a deep or wide outline can exhaust the native stack, whatever the limits.
// Each indirect action, annotation, outline item and media clip is examined once per validation,
// which also ends cyclic chains.

#include <tessik/structure/actions.hpp>

#include <tessik/intake/catalog.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/structure/file_spec.hpp>
#include <tessik/structure/forms.hpp>

#include "action_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <array>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::actions {
namespace {


// What an owner accepts as an action or an additional-actions dictionary once resolved.
enum class Shape : unsigned char { Dictionary, DictionaryOrStream };

// An outline chain spells out this many /Next steps in its contexts; further siblings name
// their step count, so a long chain does not lengthen every later context.
constexpr std::size_t spelled_out_siblings = 16;

// Likewise a chain of /Next actions or of outline children spells out this many steps; a deeper
// step keeps the spelled-out start and names its depth, so contexts stay short on hostile
// chains that the limits let through.
constexpr std::size_t spelled_out_steps = 16;
constexpr std::string_view deep_step_marker = " ... step ";

// The context of one more step below `parent`, which is `depth` steps down its chain.
std::string step_context(std::string_view parent, std::string_view step, std::size_t depth)
{
    if (depth <= spelled_out_steps) {
        return fmt::format("{}{}", parent, step);
    }
    const std::string_view start = parent.substr(0, parent.find(deep_step_marker));
    return fmt::format("{}{}{}{}", start, deep_step_marker, depth, step);
}

bool is_one_of(std::optional<std::string_view> name, std::span<const std::string_view> names)
{
    return name && std::ranges::find(names, *name) != names.end();
}

// The value of a key that is written and not null.
const pdf::Object* entry(const pdf::Dictionary& dictionary, std::string_view key)
{
    return object_resolution::contains_key(dictionary, key) ? dictionary.find(key) : nullptr;
}

// What the action walk hands from an action to the actions its /Next reaches: the action's context
// and the shape its owner accepts. The walk's root carries its own context (`names_itself`).
struct ActionChainState {
    std::string context;
    Shape shape = Shape::Dictionary;
    bool names_itself = false;
};
using ActionStep = object_walk::Step<ActionChainState>;

// What an outline item hands to the items below and after it: the context of the first item of
// its sibling chain, shared by the chain, and how many /Next steps lead from there. An item's
// context is that start followed by one " sibling" per step (or the step count past the first
// few); only /First steps make it deeper.
struct OutlineState {
    std::shared_ptr<const std::string> chain_start;
    std::size_t sibling_steps = 0;

    std::string context() const
    {
        if (sibling_steps > spelled_out_siblings) {
            return fmt::format("{} sibling {}", *chain_start, sibling_steps);
        }
        std::string text = *chain_start;
        for (std::size_t step = 0; step < sibling_steps; ++step) {
            text += " sibling";
        }
        return text;
    }
};
using OutlineStep = object_walk::Step<OutlineState>;

class Inspector {
public:
    Inspector(const pdf::Document& document, std::span<const PageEntry> pages, work_ledger::WorkLedger& work)
        : document_(document), pages_(pages), work_(work), limits_(work.limits()), counts_(work.counts()),
          resolver_(document, limits_), action_walk_(document, work),
          media_clip_walk_(document, work), listing_findings_(work)
    {
    }

    PdfResult<void> inspect_catalog(const catalog::Catalog& catalog);
    ActionSummary take_summary() && { return std::move(summary_); }

private:
    PdfResult<void> inspect_pages();
    PdfResult<void> inspect_page_actions(std::size_t page_number, const pdf::Dictionary& page);
    PdfResult<void> inspect_page_annotations(page_annotations::PageAnnotationWalk& annotations,
                                             std::size_t page_number, const pdf::Dictionary& page);
    // Pushes the finding; a page listing that is recorded keeps it to report it again.
    void report(FindingList& list, RuleFailure&& finding) { listing_findings_.report(list, std::move(finding)); }
    PdfResult<void> inspect_annotation(const pdf::Dictionary& annotation, std::optional<PdfObjectId> annotation_id,
                                       const std::string& context);
    PdfResult<void> inspect_outlines(const pdf::Object* value);
    PdfResult<object_walk::Visit<OutlineState>> inspect_outline_item(const OutlineStep& step);

    // The outline walk's visitor: each item met first is examined; one met again is not.
    struct OutlineTree {
        Inspector& inspector;
        PdfResult<object_walk::Visit<OutlineState>> first(const OutlineStep& step)
        {
            return inspector.inspect_outline_item(step);
        }
    };
    PdfResult<void> inspect_acro_form(const pdf::Object* value);
    PdfResult<void> inspect_additional_actions(const pdf::Object* value, std::span<const std::string_view> action_keys,
                                               std::string_view context, std::size_t depth, Shape shape);
    PdfResult<void> inspect_action_value(const pdf::Object& value, std::string context, std::size_t depth)
    {
        return inspect_action_value_with_shape(value, std::move(context), depth, Shape::Dictionary);
    }
    PdfResult<void> inspect_action_value_with_shape(const pdf::Object& value, std::string context, std::size_t depth,
                                                    Shape shape);
    PdfResult<object_walk::Visit<ActionChainState>> inspect_action(const ActionStep& step);
    PdfResult<void> inspect_action_file(const pdf::Dictionary& action, std::optional<PdfObjectId> action_id,
                                               const std::string& context);
    PdfResult<std::optional<object_walk::Children<ActionChainState>>> next_actions(const pdf::Dictionary& action,
                                                                                   std::string context);

    // The action walk's visitor: each action met first is examined; one met again only counted.
    struct ActionChain {
        Inspector& inspector;
        PdfResult<object_walk::Visit<ActionChainState>> first(const ActionStep& step)
        {
            return inspector.inspect_action(step);
        }
        void again(const ActionStep&) { ++inspector.counts_.examined_actions; }
    };
    PdfResult<void> inspect_rendition_media_clip(const pdf::Dictionary& action, const std::string& context);
    PdfResult<void> inspect_media_clip(const pdf::Object& value, std::optional<PdfObjectId> clip_id,
                                       const std::string& context);
    PdfResult<bool> has_correct_media_clip_alt(const pdf::Dictionary& media_clip);

    // The media clip walk's visitor: a clip met first is judged and reported under the context of
    // the action that names it; one met again was reported at its first.
    struct MediaClips {
        Inspector& inspector;
        const std::string& context;
        PdfResult<object_walk::Visit<object_walk::NoState>> first(const object_walk::Step<object_walk::NoState>& step)
        {
            if (auto judged = inspector.inspect_media_clip(step.written, step.id, context); !judged) {
                return std::unexpected(judged.error());
            }
            return object_walk::Visit<object_walk::NoState>::leaf();
        }
    };

    PdfResult<const pdf::Object*> resolve(const pdf::Object& value) const
    {
        return resolver_.resolve_optional(value);
    }
    PdfResult<std::optional<pdf::Dictionary>> resolve_as(const pdf::Object* value, Shape shape) const;

    const pdf::Document& document_;
    std::span<const PageEntry> pages_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    work_ledger::WorkCounts& counts_;     // the ledger's
    object_resolution::Resolver resolver_;
    ActionSummary summary_;
    // One walk for every action chain of the document: each indirect action is examined once.
    object_walk::ObjectWalk action_walk_;
    // One walk for the media clips that rendition actions name: each indirect clip is judged once.
    object_walk::ObjectWalk media_clip_walk_;
    // What the pages' annotations and /AA written in place report again under later listings.
    page_annotations::ListingFindings listing_findings_;
    // The pages' /AA dictionaries inspected once: inspected again, they follow no reference.
    std::set<const void*> inspected_page_actions_;
};

PdfResult<void> Inspector::inspect_catalog(const catalog::Catalog& catalog)
{
    const pdf::Dictionary& dictionary = catalog.dictionary;
    if (object_resolution::contains_key(dictionary, "AA")) {
        summary_.catalog_with_additional_actions.push(
            RuleFailure{catalog.object_id, "document catalog contains /AA"});
    }
    if (const pdf::Object* open_action = entry(dictionary, "OpenAction")) {
        if (auto done = inspect_action_value(*open_action, "catalog /OpenAction", 0); !done) {
            return done;
        }
    }
    if (auto done = inspect_additional_actions(dictionary.find("AA"), catalog_trigger_keys, "catalog /AA", 0,
                                               Shape::Dictionary);
        !done) {
        return done;
    }
    if (auto done = inspect_outlines(dictionary.find("Outlines")); !done) {
        return done;
    }
    if (auto done = inspect_pages(); !done) {
        return done;
    }
    return inspect_acro_form(dictionary.find("AcroForm"));
}

PdfResult<void> Inspector::inspect_pages()
{
    page_annotations::PageAnnotationWalk annotations(document_, work_, listing_findings_,
                                                     page_annotations::no_page_facts);
    for (std::size_t position = 0; position < pages_.size(); ++position) {
        const std::size_t page_number = position + 1;
        const auto page = pages_[position].resolve(document_);
        if (!page) {
            continue;
        }
        if (object_resolution::contains_key(*page, "AA")) {
            summary_.pages_with_additional_actions.push(
                RuleFailure{pages_[position].object_id(), fmt::format("page {} contains /AA", page_number)});
        }
        if (auto done = inspect_page_actions(page_number, *page); !done) {
            return done;
        }
        if (auto done = inspect_page_annotations(annotations, page_number, *page); !done) {
            return done;
        }
    }
    return {};
}

// A page listed again, or pages sharing one /AA dictionary, inspect the same actions: the first
// inspection follows the references, the second is recorded, and the record serves the rest.
PdfResult<void> Inspector::inspect_page_actions(std::size_t page_number, const pdf::Dictionary& page)
{
    const pdf::Object* value = page.find("AA");
    const auto actions = resolve_as(value, Shape::Dictionary);
    if (!actions) {
        return std::unexpected(actions.error());
    }
    if (!*actions) {
        return {};
    }
    const auto listed_page = static_cast<std::uint32_t>(page_number);
    const page_annotations::ListingKey key{.value = (*actions)->entries().data(), .size = (*actions)->size()};
    if (listing_findings_.serve(key, listed_page)) {
        return {};
    }
    const auto inspect = [&](std::string_view page_context) {
        return inspect_additional_actions(value, page_trigger_keys, fmt::format("{} /AA", page_context), 0,
                                          Shape::Dictionary);
    };
    return inspected_page_actions_.insert(key.value).second
               ? inspect(page_annotations::ListingFindings::page_context(listed_page))
               : listing_findings_.record(key, listed_page, inspect);
}

PdfResult<void> Inspector::inspect_page_annotations(page_annotations::PageAnnotationWalk& annotations,
                                                    std::size_t page_number, const pdf::Dictionary& page)
{
    return annotations.visit_page(
        static_cast<std::uint32_t>(page_number), page,
        [&](std::string_view page_context, std::size_t index, std::optional<PdfObjectId> annotation_id,
            const pdf::Dictionary&, const pdf::Object& annotation) -> PdfResult<void> {
            const auto dictionary = annotation.as_dictionary();
            if (!dictionary) {
                return {};
            }
            return inspect_annotation(*dictionary, annotation_id,
                                      fmt::format("annotation {} on {}", index, page_context));
        });
}

PdfResult<void> Inspector::inspect_annotation(const pdf::Dictionary& annotation,
                                              std::optional<PdfObjectId> annotation_id, const std::string& context)
{
    const auto subtype = resolver_.resolved_name(annotation, "Subtype");
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (*subtype == "Widget") {
        if (object_resolution::contains_key(annotation, "A")) {
            report(summary_.widgets_with_actions,
                   RuleFailure{annotation_id, fmt::format("{} is a Widget containing /A", context)});
        }
        if (object_resolution::contains_key(annotation, "AA")) {
            report(summary_.widgets_with_additional_actions,
                   RuleFailure{annotation_id, fmt::format("{} is a Widget containing /AA", context)});
        }
    }
    if (const pdf::Object* action = entry(annotation, "A")) {
        if (auto done = inspect_action_value(*action, context + " /A", 0); !done) {
            return done;
        }
    }
    return inspect_additional_actions(annotation.find("AA"), annotation_trigger_keys, context + " /AA", 0,
                                      Shape::Dictionary);
}

// The outline root is not an item itself; its /First starts the top-level chain. Depth first in
// document order: an item, its action, its children, then its next sibling. Siblings stay at
// their first's level, so a long chain of top-level items (a bookmark per page) is no deeper than
// one item.
PdfResult<void> Inspector::inspect_outlines(const pdf::Object* value)
{
    const auto root = resolve_as(value, Shape::DictionaryOrStream);
    if (!root) {
        return std::unexpected(root.error());
    }
    const pdf::Object* first = *root ? entry(**root, "First") : nullptr;
    if (first == nullptr) {
        return {};
    }
    object_walk::ObjectWalk walk(document_, work_);
    OutlineTree tree{*this};
    return object_walk::walk_depth_first(
        walk, *first, 0, OutlineState{.chain_start = std::make_shared<const std::string>("outline item")}, tree,
        object_walk::OnCycle::Pass);
}

PdfResult<object_walk::Visit<OutlineState>> Inspector::inspect_outline_item(const OutlineStep& step)
{
    using Visit = object_walk::Visit<OutlineState>;
    const auto resolved = resolve_as(&step.written, Shape::DictionaryOrStream);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (!*resolved) {
        return Visit::not_a_node();
    }
    const pdf::Dictionary& outline = **resolved;
    const std::string context = step.parent.context();
    summary_.outline_entries.push_back(RuleFailure{step.id, fmt::format("{} is an outline entry", context)});
    if (const pdf::Object* action = entry(outline, "A")) {
        if (auto done =
                inspect_action_value_with_shape(*action, context + " /A", step.depth, Shape::DictionaryOrStream);
            !done) {
            return std::unexpected(done.error());
        }
    }
    Visit visit = Visit::leaf();
    if (const pdf::Object* next = entry(outline, "Next")) {
        visit.sibling = object_walk::Children<OutlineState>::one(
            next, OutlineState{.chain_start = step.parent.chain_start, .sibling_steps = step.parent.sibling_steps + 1});
    }
    if (const pdf::Object* first = entry(outline, "First")) {
        visit.children = object_walk::Children<OutlineState>::one(
            first, OutlineState{.chain_start = std::make_shared<const std::string>(
                                    step_context(context, " child", step.depth + 1))});
    }
    return visit;
}

// Each field the walk visits, with the field keys of its /AA. A kid without /T is a widget of
// its parent, not a field: the annotation pass examines its /AA with the annotation keys.
PdfResult<void> Inspector::inspect_acro_form(const pdf::Object* value)
{
    const auto acro_form = resolve_as(value, Shape::DictionaryOrStream);
    if (!acro_form) {
        return std::unexpected(acro_form.error());
    }
    if (!*acro_form) {
        return {};
    }
    return forms::for_each_form_field(
        document_, **acro_form, work_,
        [this](const pdf::Dictionary& field, std::optional<PdfObjectId> field_id, std::string_view context,
               std::size_t depth) -> PdfResult<void> {
            if (object_resolution::contains_key(field, "AA")) {
                summary_.fields_with_additional_actions.push(
                    RuleFailure{field_id, fmt::format("{} contains /AA", context)});
            }
            return inspect_additional_actions(field.find("AA"), field_trigger_keys, fmt::format("{} /AA", context),
                                              depth, Shape::DictionaryOrStream);
        });
}

PdfResult<void> Inspector::inspect_additional_actions(const pdf::Object* value,
                                                      std::span<const std::string_view> action_keys,
                                                      std::string_view context, std::size_t depth, Shape shape)
{
    const auto triggers = resolve_as(value, shape);
    if (!triggers) {
        return std::unexpected(triggers.error());
    }
    for (const std::string_view key : action_keys) {
        if (const pdf::Object* action = *triggers ? entry(**triggers, key) : nullptr) {
            if (auto done = inspect_action_value(*action, fmt::format("{} /{}", context, key), depth); !done) {
                return done;
            }
        }
    }
    return {};
}

// The action and everything its /Next entries reach, depth first in document order.
PdfResult<void> Inspector::inspect_action_value_with_shape(const pdf::Object& value, std::string context,
                                                           std::size_t depth, Shape shape)
{
    ActionChain chain{*this};
    return object_walk::walk_depth_first(
        action_walk_, value, depth, ActionChainState{.context = std::move(context), .shape = shape, .names_itself = true},
        chain, object_walk::OnCycle::Pass);
}

PdfResult<object_walk::Visit<ActionChainState>> Inspector::inspect_action(const ActionStep& step)
{
    ++counts_.examined_actions;
    const ActionChainState& from = step.parent;
    const auto resolved = resolve_as(&step.written, from.names_itself ? from.shape : Shape::Dictionary);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (!*resolved) {
        return object_walk::Visit<ActionChainState>::not_a_node();
    }
    const pdf::Dictionary& action = **resolved;
    const std::optional<PdfObjectId> action_id = step.id;
    const std::string context =
        from.names_itself ? from.context
                          : step_context(from.context,
                                         step.position ? fmt::format(" /Next[{}]", *step.position) : " /Next",
                                         step.depth);
    const auto type = resolver_.resolved_name(action, "S");
    if (!type) {
        return std::unexpected(type.error());
    }
    if (*type == "Rendition") {
        if (auto done = inspect_rendition_media_clip(action, context); !done) {
            return std::unexpected(done.error());
        }
    }
    if (!is_one_of(*type, pdfa1_action_types)) {
        report(summary_.invalid_action_types,
               RuleFailure{action_id, fmt::format("{} has a missing or forbidden /S", context)});
    }
    if (!is_one_of(*type, pdfa2_action_types)) {
        report(summary_.invalid_action_types_pdfa2,
               RuleFailure{action_id, fmt::format("{} has a missing or forbidden /S", context)});
    }
    if (*type == "Named") {
        const auto name = resolver_.resolved_name(action, "N");
        if (!name) {
            return std::unexpected(name.error());
        }
        if (!is_one_of(*name, page_navigation_names)) {
            report(summary_.invalid_named_actions,
                   RuleFailure{action_id, fmt::format("{} has a missing or forbidden named action /N", context)});
        }
    }
    if (*type == "GoToR" || *type == "SubmitForm") {
        if (auto done = inspect_action_file(action, action_id, context); !done) {
            return std::unexpected(done.error());
        }
    }
    auto next = next_actions(action, context);
    if (!next) {
        return std::unexpected(next.error());
    }
    if (!*next) {
        return object_walk::Visit<ActionChainState>::leaf();
    }
    return object_walk::Visit<ActionChainState>::node(std::move(**next));
}

// The file that the /F entry of a GoToR or SubmitForm action names: an embedded file must be named by
// both /F and /UF, and one written in the action must name it with non-empty strings.
PdfResult<void> Inspector::inspect_action_file(const pdf::Dictionary& action,
                                                       std::optional<PdfObjectId> action_id,
                                                       const std::string& context)
{
    const pdf::Object* value = entry(action, "F");
    if (value == nullptr) {
        return {};
    }
    const auto file_spec = resolve_as(value, Shape::DictionaryOrStream);
    if (!file_spec) {
        return std::unexpected(file_spec.error());
    }
    const bool embeds = *file_spec && object_resolution::contains_key(**file_spec, "EF");
    if (embeds && !file_spec::has_file_name_keys(**file_spec)) {
        report(summary_.file_specs_missing_f_or_uf, RuleFailure{
            action_id, fmt::format("{} /F embedded-file specification is missing /F or /UF", context)});
    }
    if (embeds && !value->is_reference()) {
        const auto named = file_spec::has_non_empty_file_names(document_, **file_spec, limits_,
                                                               file_spec::FileNameReading::StopAtFirstFailure);
        if (!named) {
            return std::unexpected(named.error());
        }
        if (!*named) {
            report(summary_.file_specs_missing_or_empty_f_or_uf, RuleFailure{
                action_id,
                fmt::format("{} /F embedded-file specification is missing or has an empty /F or /UF", context)});
        }
    }
    auto embedded = file_spec::inspect(document_, *value, limits_, fmt::format("{} /F", context));
    if (!embedded) {
        return std::unexpected(embedded.error());
    }
    if (*embedded) {
        report(summary_.file_specs_with_embedded_files, std::move(**embedded));
    }
    return {};
}

// What /Next reaches: one action, or an array of them examined in order; each gets its context
// from `context` when the walk comes to it.
PdfResult<std::optional<object_walk::Children<ActionChainState>>> Inspector::next_actions(
    const pdf::Dictionary& action, std::string context)
{
    const pdf::Object* next = entry(action, "Next");
    if (next == nullptr) {
        return std::nullopt;
    }
    const auto resolved = resolve(*next);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return std::nullopt;
    }
    const bool single = (*resolved)->as_dictionary().has_value();
    if (!single && !(*resolved)->as_array()) {
        return std::nullopt;
    }
    return object_walk::Children<ActionChainState>{
        .written = next, .single = single, .state = ActionChainState{.context = std::move(context)}};
}

// The media clip of a Rendition action's media rendition: its content type and its alternate
// text. A clip shared by several actions is reported once.
PdfResult<void> Inspector::inspect_rendition_media_clip(const pdf::Dictionary& action, const std::string& context)
{
    const auto rendition = resolve_as(action.find("R"), Shape::DictionaryOrStream);
    if (!rendition) {
        return std::unexpected(rendition.error());
    }
    if (!*rendition) {
        return {};
    }
    const auto rendition_type = resolver_.resolved_name(**rendition, "S");
    if (!rendition_type) {
        return std::unexpected(rendition_type.error());
    }
    const pdf::Object* clip_value = *rendition_type == "MR" ? (*rendition)->find("C") : nullptr;
    if (clip_value == nullptr) {
        return {};
    }
    MediaClips clips{*this, context};
    return object_walk::walk_depth_first(media_clip_walk_, *clip_value, 0, object_walk::NoState{}, clips,
                                         object_walk::OnCycle::Pass);
}

// One media clip: its content type and its alternate text.
PdfResult<void> Inspector::inspect_media_clip(const pdf::Object& value, std::optional<PdfObjectId> clip_id,
                                              const std::string& context)
{
    const auto resolved_clip = resolve_as(&value, Shape::DictionaryOrStream);
    if (!resolved_clip) {
        return std::unexpected(resolved_clip.error());
    }
    if (!*resolved_clip) {
        return {};
    }
    const pdf::Dictionary& clip = **resolved_clip;
    const auto has_content_type = resolver_.has_non_null_entry(clip, "CT");
    if (!has_content_type) {
        return std::unexpected(has_content_type.error());
    }
    const auto has_alternate_text = has_correct_media_clip_alt(clip);
    if (!has_alternate_text) {
        return std::unexpected(has_alternate_text.error());
    }
    if (!*has_content_type) {
        report(summary_.media_clips_missing_ct,
               RuleFailure{clip_id, fmt::format("{} media clip is missing /CT", context)});
    }
    if (!*has_alternate_text) {
        report(summary_.media_clips_missing_alt, RuleFailure{
            clip_id, fmt::format("{} media clip is missing /Alt or /Alt has an incorrect value", context)});
    }
    return {};
}

// /Alt is a multi-language text array: pairs of a language and a non-empty text. The language
// halves are not judged; an empty array is correct.
PdfResult<bool> Inspector::has_correct_media_clip_alt(const pdf::Dictionary& media_clip)
{
    const auto alternate = resolver_.resolved_entry(media_clip, "Alt");
    if (!alternate) {
        return std::unexpected(alternate.error());
    }
    const auto pairs = *alternate != nullptr ? (*alternate)->as_array() : std::nullopt;
    if (!pairs || pairs->size() % 2 != 0) {
        return false;
    }
    media_clip_walk_.charge_leaf_entries(pairs->size());
    for (std::size_t position = 1; position < pairs->size(); position += 2) {
        const auto text = resolve((*pairs)[position]);
        if (!text) {
            return std::unexpected(text.error());
        }
        const auto string = *text != nullptr ? (*text)->as_string() : std::nullopt;
        if (!string || string->bytes.empty()) {
            return false;
        }
    }
    return true;
}

// The value resolved when it has the shape; absent for no value, an unresolvable one or another
// type. Only ReferenceDepth is an error.
PdfResult<std::optional<pdf::Dictionary>> Inspector::resolve_as(const pdf::Object* value, Shape shape) const
{
    if (value == nullptr) {
        return std::nullopt;
    }
    const auto resolved = resolve(*value);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return std::nullopt;
    }
    return shape == Shape::DictionaryOrStream ? object_resolution::dictionary_based(**resolved)
                                              : (*resolved)->as_dictionary();
}

}  // namespace

PdfResult<ActionSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                 work_ledger::WorkLedger& work, model::InspectionNeed need)
{
    if (need == model::InspectionNeed::NotApplicable) {
        return ActionSummary{};
    }
    const auto catalog = catalog::resolve_catalog(document, work.limits());
    if (!catalog) {
        return std::unexpected(catalog.error());
    }
    if (!*catalog) {
        return ActionSummary{};
    }
    Inspector inspector(document, pages, work);
    if (auto done = inspector.inspect_catalog(**catalog); !done) {
        return std::unexpected(done.error());
    }
    return std::move(inspector).take_summary();
}

}  // namespace tessik::actions
