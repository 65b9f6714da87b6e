#include "content_summary_merge.hpp"
#include "content_summary_finding_lists.hpp"

#include <tessik/content/content_summary_fields.hpp>

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace tessik::content_support {
namespace {

// The first context in which something was met: a context already held stays.
void keep_first(std::map<std::string, std::string>& into, const std::map<std::string, std::string>& recorded,
                const Substitution& substitution)
{
    for (const auto& [name, context] : recorded) {
        if (!into.contains(name)) {
            into.emplace(name, substitution.string(context));
        }
    }
}

void keep_first(std::optional<std::string>& into, const std::optional<std::string>& recorded,
                const Substitution& substitution)
{
    if (!into && recorded) {
        into = substitution.string(*recorded);
    }
}

// The record, like those below, is taken apart whole: a field added to it does not compile here
// until the merge takes it in.
void add_use(XObjectUse& use, const XObjectUse& recorded)
{
    // The key and object are the held record's own: it was found under the same key.
    const auto& [key, object, painted, alternate, explicit_mask, soft_mask, appearance, occurrences] = recorded;
    use.painted = use.painted || painted;
    use.alternate = use.alternate || alternate;
    use.explicit_mask = use.explicit_mask || explicit_mask;
    use.soft_mask = use.soft_mask || soft_mask;
    use.appearance = use.appearance || appearance;
    use.occurrences = saturating_add(use.occurrences, occurrences);
}

// Adds the recorded uses, noting where each is held.
void replay_xobjects(std::map<ResourceKey, XObjectUse>& into, const std::vector<XObjectUse>& recorded,
                     std::vector<std::pair<XObjectUse*, const XObjectUse*>>& held_at)
{
    for (const XObjectUse& recorded_use : recorded) {
        const ResourceKey& key = recorded_use.key;
        auto [held, inserted] = into.try_emplace(key, XObjectUse{key, recorded_use.object});
        held_at.emplace_back(&held->second, &recorded_use);
        add_use(held->second, recorded_use);
    }
}

// Adds the recorded form uses, noting where each is held.
void replay_form_xobjects(std::map<PdfObjectId, FormXObjectUse>& into,
                          const std::vector<std::pair<PdfObjectId, FormXObjectUse>>& recorded,
                          std::vector<std::pair<FormXObjectUse*, const FormXObjectUse*>>& held_at)
{
    for (const auto& [id, recorded_use] : recorded) {
        FormXObjectUse& use = into[id];
        held_at.emplace_back(&use, &recorded_use);
        const auto& [contains_mcid, references] = recorded_use;
        use.contains_mcid = use.contains_mcid || contains_mcid;
        use.references = saturating_add(use.references, references);
    }
}

// The one place where replayed text reaches a font use: what its operators showed, read on
// from where the font's reading stands and counted on the repeat's page. Answers the bytes of
// kept text read again (ShownText::add_recorded).
std::size_t replay_fonts(std::vector<FontUse>& fonts, const std::vector<FontUse>& recorded,
                         std::optional<PdfObjectId> recorded_page, const ReplayTarget& target,
                         const Substitution& substitution)
{
    std::size_t read_again = 0;
    // Every font use is merged on every repeat: a record merged, which the replay is charged for.
    target.counts.replayed_content_records += recorded.size();
    for (const FontUse& recorded_use : recorded) {
        const auto& [key, object, description, rendering_mode, shown_text] = recorded_use;
        const auto [position, inserted] = target.font_indices.try_emplace(key, fonts.size());
        if (inserted) {
            fonts.push_back(FontUse{key, object, substitution.text(description), rendering_mode,
                                    shown_text.empty_reading(target.recording)});
        }
        read_again = saturating_add(read_again, fonts[position->second].shown_text.add_recorded(
                                                    shown_text, recorded_page, target.page_object_id, &target.counts));
    }
    return read_again;
}

// Counts `repeats` more of the records where the plan says they are held in `summary`. Their
// roles were added when the plan was made, and adding a role again changes nothing: only counts
// grow, and counting n repeats at once counts what n single repeats would (saturating alike).
void count_planned(const RecordedSummary& records, const ReplayPlan& plan, ContentExecutionSummary& summary,
                   std::size_t repeats, work_ledger::WorkCounts& counts)
{
    using checked::saturating_multiply;
    const auto& color_spaces = records.selected_color_spaces;
    counts.replayed_content_records += color_spaces.size() + plan.xobjects.size() + plan.form_xobjects.size() +
                        plan.extgstates.size() + plan.findings_again.size();
    for (std::size_t position = 0; position < color_spaces.size(); ++position) {
        summary.selected_color_spaces.add_again(plan.color_spaces[position],
                                                saturating_multiply(color_spaces[position].count, repeats));
    }
    for (const auto& [held, recorded_use] : plan.xobjects) {
        held->occurrences = saturating_add(held->occurrences, saturating_multiply(recorded_use->occurrences, repeats));
    }
    for (const auto& [held, recorded_use] : plan.form_xobjects) {
        held->references = saturating_add(held->references, saturating_multiply(recorded_use->references, repeats));
    }
    const auto& extgstates = records.extgstates;
    for (std::size_t position = 0; position < extgstates.size(); ++position) {
        summary.extgstates.add_again(plan.extgstates[position], saturating_multiply(extgstates[position].count, repeats));
    }
    for (const auto& [list, appended] : plan.findings_again) {
        finding_replay::append_again(summary.*finding_lists[list], appended, repeats);
    }
}

// What the plan counts again of the finding list at `list`; null when the list is appended.
const finding_replay::AppendedAgain* counted_again(const ReplayPlan& plan, std::size_t list)
{
    const auto found = std::ranges::find(plan.findings_again, list, [](const auto& entry) { return entry.first; });
    return found == plan.findings_again.end() ? nullptr : &found->second;
}

// Notes in the plan what a further repeat adds to the finding list at `list`, once that list
// keeps no further run, so that repeats from then on count it with the plan's other counts.
void add_findings_again(const RecordedSummary& records, ReplayPlan& plan, ContentExecutionSummary& summary,
                        std::size_t list, std::optional<finding_replay::AppendedAgain> appended,
                        work_ledger::WorkCounts& counts)
{
    if (!appended || counted_again(plan, list) != nullptr) {
        return;
    }
    // Repeats deferred so far appended the list themselves: counted before it is counted for them.
    if (plan.repeats_deferred > 0) {
        count_planned(records, plan, summary, std::exchange(plan.repeats_deferred, 0), counts);
    }
    plan.findings_again.emplace_back(list, *appended);
}

// The records counted again where a plan made for this summary and context says they are held,
// now or, with a place for deferred repeats, later. False when there is no such plan.
bool replay_planned(ContentExecutionSummary& summary, const RecordedSummary& records,
                    const ReplayTarget& target)
{
    ReplayPlan* plan = target.plan;
    const bool context_differs = plan != nullptr && plan->context_text != target.context_text;
    const bool selections_follow = target.listing_again && target.page_object_id;
    if (plan == nullptr || !plan->made || plan->summary != target.summary_serial ||
        (context_differs && (plan->names_context || (plan->selects_color_spaces && !selections_follow)))) {
        return false;
    }
    if (target.deferred != nullptr) {
        target.deferred->note(records, *plan);
    } else {
        count_planned(records, *plan, summary, 1, target.counts);
    }
    return true;
}

// Some recorded finding is written with the context text.
bool findings_name(const RecordedSummary& records, const Substitution& substitution)
{
    return std::ranges::any_of(records.findings, [&](const auto& entry) {
        return std::ranges::any_of(entry.second.runs,
                                   [&](const auto& run) { return substitution.applies_to(*run.description); });
    });
}

// Counts the records as replay_planned would, and makes the plan for the next repeat.
void replay_and_plan(ContentExecutionSummary& summary, const RecordedSummary& records,
                     const ReplayTarget& target, const Substitution& substitution)
{
    if (target.plan != nullptr && target.plan->repeats_deferred > 0) {
        // The repeats it served are for this summary: counted before the plan gives way.
        count_planned(records, *target.plan, summary, std::exchange(target.plan->repeats_deferred, 0), target.counts);
    }
    // Made anew in the storage of the plan it replaces: a page listed again and again makes one
    // for each listing whose records name its context.
    ReplayPlan unkept;
    ReplayPlan& plan = target.plan != nullptr ? *target.plan : unkept;
    // A later listing of a page counts its selections where an earlier one placed them here, as
    // SelectedColorSpace keys them: by the page, when it has an identifier.
    const bool selections_placed = target.listing_again && target.page_object_id && plan.made &&
                                   plan.summary == target.summary_serial &&
                                   plan.color_spaces.size() == records.selected_color_spaces.size();
    plan.made = true;
    plan.summary = target.summary_serial;
    plan.context_text.assign(target.context_text);
    plan.xobjects.clear();
    plan.form_xobjects.clear();
    plan.extgstates.clear();
    plan.findings_again.clear();
    plan.rewritten.clear();
    plan.repeats_deferred = 0;
    target.counts.replayed_content_records += records.selected_color_spaces.size() + records.xobjects.size() +
                        records.form_xobjects.size() + records.extgstates.size();
    // A selection's record holds the context text it was made in; a finding that names the
    // context is counted as equal to a list's last or first run only under that context.
    plan.selects_color_spaces = !records.selected_color_spaces.empty();
    plan.names_context = findings_name(records, substitution);
    const auto& selections = records.selected_color_spaces;
    if (selections_placed) {
        for (std::size_t position = 0; position < selections.size(); ++position) {
            summary.selected_color_spaces.add_again(plan.color_spaces[position], selections[position].count);
        }
    } else {
        plan.color_spaces.clear();
        for (const auto& entry : selections) {
            plan.color_spaces.push_back(summary.selected_color_spaces.add_held(
                SelectedColorSpace::selected(entry.value, substitution.selection_context(entry.context),
                                             target.page_object_id, target.page_number),
                entry.count));
        }
    }
    replay_xobjects(summary.xobjects, records.xobjects, plan.xobjects);
    replay_form_xobjects(summary.form_xobjects, records.form_xobjects, plan.form_xobjects);
    for (const auto& entry : records.extgstates) {
        plan.extgstates.push_back(summary.extgstates.add_held(entry.record, entry.count));
    }
}

// The recorded runs of the list at `list` as the plan writes them, written on the first repeat that
// asks; null for a list of more runs than a plan holds.
const std::vector<findings::HeldFinding>* rewritten_runs(ReplayPlan& plan, std::size_t list,
                                                         const finding_replay::RecordedFindings& recorded,
                                                         const finding_replay::ContextRewrite& rewrite)
{
    const auto found = std::ranges::find(plan.rewritten, list, [](const auto& entry) { return entry.first; });
    if (found != plan.rewritten.end()) {
        return &found->second;
    }
    if (recorded.runs.size() > ReplayPlan::rewritten_runs_held) {
        return nullptr;
    }
    std::vector<findings::HeldFinding> written;
    written.reserve(recorded.runs.size());
    for (const finding_replay::RecordedFindings::Run& run : recorded.runs) {
        written.emplace_back(rewrite.finding(run.object_id, *run.description));
    }
    return &plan.rewritten.emplace_back(list, std::move(written)).second;
}

// Appends the recorded list as append_rewritten does. A repeat that follows a plan, into a list
// that keeps a new run for each recorded one, pushes the runs the plan wrote: a list that one was
// pushed to last counts it again by its number, without writing or comparing its text.
void append_recorded(FindingList& into, const finding_replay::RecordedFindings& recorded,
                     const finding_replay::ContextRewrite& rewrite, ReplayPlan* followed, std::size_t list)
{
    const std::vector<findings::HeldFinding>* written =
        followed != nullptr && into.runs().size() + recorded.runs.size() <= FindingList::retained_runs
            ? rewritten_runs(*followed, list, recorded, rewrite)
            : nullptr;
    if (written == nullptr) {
        finding_replay::append_rewritten(into, recorded, rewrite);
        return;
    }
    const auto& runs = recorded.runs;
    for (std::size_t position = 0; position < runs.size(); ++position) {
        into.push((*written)[position], runs[position].count);
    }
    into.count_unkept(recorded.dropped);
}

}  // namespace

std::size_t recorded_size(const RecordedSummary& records)
{
    // A record's own bytes, roughly, plus its texts. A finding list shared with other recordings
    // is counted for each: the budget bounds what the recordings would hold apart.
    constexpr std::size_t record_bytes = 64;
    std::size_t size = sizeof(RecordedSummary);
    for (const auto& entry : records.selected_color_spaces) {
        size += record_bytes + entry.context->size();
    }
    size += records.xobjects.size() * 2 * record_bytes;
    size += records.form_xobjects.size() * record_bytes;
    size += records.extgstates.size() * record_bytes;
    for (const FontUse& use : records.fonts) {
        const auto& [key, object, description, rendering_mode, shown_text] = use;
        size += record_bytes + description->size();
        size += shown_text.held_size();
    }
    for (const auto& [list, findings] : records.findings) {
        for (const auto& run : findings.runs) {
            size += record_bytes + run.description->size();
        }
    }
    if (const auto* first = records.first_contexts.get()) {
        for (const auto* contexts : {&first->invalid_rendering_intents, &first->undefined_operators}) {
            for (const auto& [name, context] : *contexts) {
                size += record_bytes + name.size() + context.size();
            }
        }
    }
    return size;
}

void DeferredRepeats::note(const RecordedSummary& records, ReplayPlan& plan)
{
    if (plan.repeats_deferred == 0) {
        noted_.emplace_back(&records, &plan);
    }
    plan.repeats_deferred = saturating_add(plan.repeats_deferred, 1);
}

void DeferredRepeats::add_to(ContentExecutionSummary& summary, work_ledger::WorkCounts& counts)
{
    for (const auto& [records, plan] : noted_) {
        // A plan made anew since it was noted counted its repeats then.
        if (plan->repeats_deferred > 0) {
            count_planned(*records, *plan, summary, std::exchange(plan->repeats_deferred, 0), counts);
        }
    }
    noted_.clear();
}

std::size_t ContentExecutionSummary::add(const RecordedSummary& records, std::optional<PdfObjectId> recorded_page,
                                         const ReplayTarget& target)
{
    // Not added: decoded_content_bytes is set from the ledger once the walk is done, and the
    // records' texts live in the store this summary shares with them.
    ContentExecutionSummary& summary = *this;
    const Substitution substitution(target.stand_in, target.context_text, *summary.store);
    const bool planned = replay_planned(summary, records, target);
    if (!planned) {
        replay_and_plan(summary, records, target, substitution);
    }
    summary.has_annotations = summary.has_annotations || records.has_annotations;
    summary.has_widget_annotations = summary.has_widget_annotations || records.has_widget_annotations;
    summary.has_page_or_annotation_actions =
        summary.has_page_or_annotation_actions || records.has_page_or_annotation_actions;
    const std::size_t text_read_again = replay_fonts(summary.fonts, records.fonts, recorded_page, target, substitution);
    const finding_replay::ContextRewrite& rewrite = substitution.rewrite();
    for (const auto& [list, recorded] : records.findings) {
        if (planned && counted_again(*target.plan, list) != nullptr) {
            continue;  // counted with the plan's other counts
        }
        FindingList& into = summary.*finding_lists[list];
        append_recorded(into, recorded, rewrite, planned ? target.plan : nullptr, list);
        target.counts.replayed_content_records += recorded.runs.size();
        if (target.plan != nullptr) {
            add_findings_again(records, *target.plan, summary, list,
                               finding_replay::appended_again(into, recorded, rewrite), target.counts);
        }
    }
    if (const auto* first = records.first_contexts.get()) {
        keep_first(summary.invalid_rendering_intents, first->invalid_rendering_intents, substitution);
        keep_first(summary.undefined_operators, first->undefined_operators, substitution);
        keep_first(summary.inline_image_lzw_context, first->inline_image_lzw_context, substitution);
        keep_first(summary.inline_image_invalid_filter_context, first->inline_image_invalid_filter_context,
                   substitution);
        keep_first(summary.inline_image_interpolate_context, first->inline_image_interpolate_context, substitution);
    }
    summary.has_odd_hex_string = summary.has_odd_hex_string || records.has_odd_hex_string;
    summary.has_non_hex_character = summary.has_non_hex_character || records.has_non_hex_character;
    summary.uses_default_gray = summary.uses_default_gray || records.uses_default_gray;
    // A recording runs on one page, so what it holds is that page: the repeat's page here.
    if (records.has_transparency) {
        summary.pages_with_transparency.insert(target.page_number);
    }
    return text_read_again;
}

RecordedSummary::RecordedSummary(ContentExecutionSummary&& written)
{
    // Every field is bound: a field added to the summary does not compile here until it is taken.
    auto& [TESSIK_CONTENT_SUMMARY_FIELDS] = written;
    (void)decoded_content_bytes;  // set for the walk's own summary only, from the ledger
    // Held until the walk ends: no room is kept for records to come.
    this->selected_color_spaces.reserve(selected_color_spaces.distinct());
    for (const auto& [record, count] : selected_color_spaces) {
        const SharedText* written_context = record.context.written();
        this->selected_color_spaces.push_back(
            {record.value, written_context != nullptr ? *written_context : store->text(*record.context), count});
    }
    this->xobjects.reserve(xobjects.size());
    for (auto& [key, use] : xobjects) {
        this->xobjects.push_back(std::move(use));
    }
    this->form_xobjects.assign(form_xobjects.begin(), form_xobjects.end());
    this->extgstates.assign(extgstates.begin(), extgstates.end());
    this->fonts = std::move(fonts);
    this->fonts.shrink_to_fit();
    static_assert(finding_lists.size() <= 256, "a finding list is named by one byte");
    findings.reserve(static_cast<std::size_t>(std::ranges::count_if(
        finding_lists, [&](const auto list) { return !(written.*list).empty(); })));
    for (std::size_t list = 0; list < finding_lists.size(); ++list) {
        const FindingList& held = written.*finding_lists[list];
        if (!held.empty()) {
            findings.emplace_back(static_cast<std::uint8_t>(list), finding_replay::RecordedFindings(held));
        }
    }
    if (!invalid_rendering_intents.empty() || !undefined_operators.empty() || inline_image_lzw_context ||
        inline_image_invalid_filter_context || inline_image_interpolate_context) {
        first_contexts = std::make_unique<const FirstContexts>(
            FirstContexts{std::move(invalid_rendering_intents), std::move(undefined_operators),
                          std::move(inline_image_lzw_context), std::move(inline_image_invalid_filter_context),
                          std::move(inline_image_interpolate_context)});
    }
    this->has_annotations = has_annotations;
    this->has_widget_annotations = has_widget_annotations;
    this->has_page_or_annotation_actions = has_page_or_annotation_actions;
    this->has_odd_hex_string = has_odd_hex_string;
    this->has_non_hex_character = has_non_hex_character;
    this->uses_default_gray = uses_default_gray;
    has_transparency = !pages_with_transparency.empty();
    this->store = std::move(store);
}

void share_texts(RecordedSummary& records)
{
    for (auto& [list, findings] : records.findings) {
        for (auto& run : findings.runs) {
            run.description = records.store->text(*run.description);
        }
    }
}

namespace {

// The number of finding lists among the fields, as a type: read without evaluating the fields.
template <class... Field>
std::integral_constant<std::size_t, (std::size_t{std::is_same_v<Field, FindingList>} + ... + 0)>
finding_lists_among(const Field&...);

// Binds every field of the summary as TESSIK_CONTENT_SUMMARY_FIELDS spells them: a field added to
// ContentExecutionSummary and not to that list does not compile here, and the count below holds
// finding_lists, which add() and recorded_size go through, to the finding lists among them.
[[maybe_unused]] void every_field_is_added(const ContentExecutionSummary& summary)
{
    const auto& [TESSIK_CONTENT_SUMMARY_FIELDS] = summary;
    static_assert(decltype(finding_lists_among(TESSIK_CONTENT_SUMMARY_FIELDS))::value == finding_lists.size(),
                  "a finding list of the summary is missing from finding_lists");
}

}  // namespace

}  // namespace tessik::content_support
