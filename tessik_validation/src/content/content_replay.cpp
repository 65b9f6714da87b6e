#include "content_replay.hpp"
#include "content_summary_finding_lists.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tessik::content_support {
namespace {

// ---- Keys ----------------------------------------------------------------------------------

const void* entries_of(const std::optional<pdf::Dictionary>& dictionary)
{
    return dictionary ? static_cast<const void*>(dictionary->entries().data()) : nullptr;
}

// Two resource dictionaries are the same when they are one dictionary of the document (or of the
// executor): their entries live at one address.
bool same_dictionary(const std::optional<pdf::Dictionary>& left, const std::optional<pdf::Dictionary>& right)
{
    return left.has_value() == right.has_value() &&
           (!left || (left->entries().data() == right->entries().data() && left->size() == right->size()));
}

bool same_font(const std::shared_ptr<const SelectedFont>& left, const std::shared_ptr<const SelectedFont>& right)
{
    if (left == right) {
        return true;
    }
    return left && right && left->key == right->key && *left->description == *right->description &&
           same_value(left->object, right->object);
}

bool same_state(const GraphicsState& left, const GraphicsState& right)
{
    return left.stroking_pattern == right.stroking_pattern && left.nonstroking_pattern == right.nonstroking_pattern &&
           left.rendering_mode == right.rendering_mode && left.stroking_overprint == right.stroking_overprint &&
           left.nonstroking_overprint == right.nonstroking_overprint && left.overprint_mode == right.overprint_mode &&
           left.stroking_icc_cmyk == right.stroking_icc_cmyk && left.nonstroking_icc_cmyk == right.nonstroking_icc_cmyk &&
           left.stroking_color_space_selected == right.stroking_color_space_selected &&
           left.nonstroking_color_space_selected == right.nonstroking_color_space_selected &&
           same_font(left.font, right.font);
}

std::size_t state_hash(const GraphicsState& state)
{
    const std::array<bool, 8> flags{state.stroking_pattern,      state.nonstroking_pattern,
                                    state.stroking_overprint,    state.nonstroking_overprint,
                                    state.stroking_icc_cmyk,     state.nonstroking_icc_cmyk,
                                    state.stroking_color_space_selected, state.nonstroking_color_space_selected};
    std::size_t bits = 0;
    for (const bool flag : flags) {
        bits = (bits << 1) | (flag ? 1U : 0U);
    }
    std::size_t hash = hash_combine(bits, static_cast<std::size_t>(state.rendering_mode));
    hash = hash_combine(hash, static_cast<std::size_t>(state.overprint_mode));
    return state.font ? hash_combine(hash, state.font->key.identity_hash()) : hash;
}

// ---- Replay --------------------------------------------------------------------------------

// Writes the recorded texts with the stand-in replaced by the repeat's context text.
class Substitution {
public:
    Substitution(std::string_view stand_in, std::string_view context_text, SummaryStore& store)
        : stand_in_(stand_in), context_text_(context_text), store_(store)
    {
    }

    bool applies_to(std::string_view text) const { return text.find(stand_in_) != std::string_view::npos; }

    std::string string(std::string_view text) const
    {
        std::string written;
        write(text, written);
        return written;
    }

    // Writes string(text) into `written`, whose storage a caller may reuse.
    void write(std::string_view text, std::string& written) const { write_from(text, text.find(stand_in_), written); }

    // write() of a text whose first stand-in is at `first`.
    void write_from(std::string_view text, std::size_t first, std::string& written) const
    {
        written.clear();
        std::size_t start = 0;
        for (std::size_t found = first; found != std::string_view::npos; found = text.find(stand_in_, start)) {
            written.append(text.substr(start, found - start));
            written.append(context_text_);
            start = found + stand_in_.size();
        }
        written.append(text.substr(start));
    }

    SharedText text(const SharedText& text) const
    {
        const std::size_t first = text->find(stand_in_);
        if (first == std::string::npos) {
            return text;
        }
        // The store keeps its own copy: the text is written where the last one was.
        std::string& written = store_.scratch();
        write_from(*text, first, written);
        return store_.text(written);
    }

    // A selection's context names the repeat's context without writing it out: it is read only where
    // a finding names it. A recorded text with more than one stand-in is written out.
    SelectionContext selection_context(const SelectionContext& recorded) const
    {
        const SharedText recorded_text =
            recorded.written() != nullptr ? *recorded.written() : store_.text(*recorded);
        const std::size_t first = recorded_text->find(stand_in_);
        if (first == std::string::npos) {
            return recorded_text;
        }
        if (recorded_text->find(stand_in_, first + stand_in_.size()) != std::string::npos) {
            return text(recorded_text);
        }
        return SelectionContext(recorded_text, first, stand_in_.size(), context_text_);
    }

    ResourceKey key(const ResourceKey& key) const
    {
        const auto* direct = std::get_if<ResourceKey::Direct>(&key.value);
        return direct && applies_to(direct->text) ? ResourceKey::direct(string(direct->text)) : key;
    }

    // A font selected while the stand-in was the context names the repeat's context instead.
    std::shared_ptr<const SelectedFont> font(const std::shared_ptr<const SelectedFont>& font) const
    {
        if (!font) {
            return font;
        }
        const auto* direct = std::get_if<ResourceKey::Direct>(&font->key.value);
        if (!applies_to(*font->description) && !(direct && applies_to(direct->text))) {
            return font;
        }
        return std::make_shared<const SelectedFont>(SelectedFont{key(font->key), font->object, text(font->description)});
    }

    GraphicsState state(GraphicsState state) const
    {
        state.font = font(state.font);
        return state;
    }

private:
    std::string_view stand_in_;
    std::string_view context_text_;
    SummaryStore& store_;
};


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

void add_use(XObjectUse& use, const XObjectUse& recorded)
{
    use.painted = use.painted || recorded.painted;
    use.alternate = use.alternate || recorded.alternate;
    use.explicit_mask = use.explicit_mask || recorded.explicit_mask;
    use.soft_mask = use.soft_mask || recorded.soft_mask;
    use.appearance = use.appearance || recorded.appearance;
    use.occurrences = saturating_add(use.occurrences, recorded.occurrences);
}

// Adds the recorded uses, noting where each is held; true when a key names the context.
bool replay_xobjects(std::map<ResourceKey, XObjectUse>& into, const std::map<ResourceKey, XObjectUse>& recorded,
                     const Substitution& substitution,
                     std::vector<std::pair<XObjectUse*, const XObjectUse*>>& held_at)
{
    bool names_context = false;
    for (const auto& [recorded_key, recorded_use] : recorded) {
        ResourceKey key = substitution.key(recorded_key);
        names_context = names_context || key != recorded_key;
        auto [held, inserted] = into.try_emplace(key, XObjectUse{key, recorded_use.object});
        held_at.emplace_back(&held->second, &recorded_use);
        add_use(held->second, recorded_use);
    }
    return names_context;
}

// Adds the recorded form uses, noting where each is held.
void replay_form_xobjects(std::map<PdfObjectId, FormXObjectUse>& into,
                          const std::map<PdfObjectId, FormXObjectUse>& recorded,
                          std::vector<std::pair<FormXObjectUse*, const FormXObjectUse*>>& held_at)
{
    for (const auto& [id, recorded_use] : recorded) {
        FormXObjectUse& use = into[id];
        held_at.emplace_back(&use, &recorded_use);
        use.contains_mcid = use.contains_mcid || recorded_use.contains_mcid;
        use.references = saturating_add(use.references, recorded_use.references);
    }
}

// The one place where replayed text reaches a font use: what its operators showed, read on
// from where the font's reading stands and counted on the repeat's page. Answers the bytes of
// kept text read again (ShownText::add_recorded).
std::size_t replay_fonts(const std::vector<FontUse>& recorded, std::optional<PdfObjectId> recorded_page,
                         const ReplayTarget& target, const Substitution& substitution)
{
    std::size_t read_again = 0;
    std::vector<FontUse>& fonts = target.summary.fonts;
    for (const FontUse& recorded_use : recorded) {
        ResourceKey key = substitution.key(recorded_use.key);
        const auto [position, inserted] = target.font_indices.try_emplace(key, fonts.size());
        if (inserted) {
            fonts.push_back(FontUse{std::move(key), recorded_use.object, substitution.text(recorded_use.description),
                                    recorded_use.rendering_mode,
                                    recorded_use.shown_text.empty_reading(target.recording)});
        }
        read_again = saturating_add(read_again,
                                    fonts[position->second].shown_text.add_recorded(
                                        recorded_use.shown_text, recorded_page, target.page_object_id, &target.counts));
    }
    return read_again;
}

// The carried frame as the execution left it, written for the repeat's context.
void leave_frame(ExecutionFrame& frame, const GraphicsState& state, std::span<const GraphicsState> saved_states,
                 const Substitution& substitution)
{
    frame.state = substitution.state(state);
    frame.saved_states.clear();
    for (const GraphicsState& saved : saved_states) {
        frame.saved_states.push_back(substitution.state(saved));
    }
}

// ---- Entry states of page content ---------------------------------------------------------

// The text with its context written as the stand-in, where the text starts with the context
// followed by "/" (a resource key) or ends with " in " and the context (a description); nothing
// when it does neither. Nothing else of the text is touched, so a replay's substitution writes
// it back byte for byte.
std::optional<std::string> with_stand_in(std::string_view text, std::string_view context, std::string_view stand_in)
{
    if (text.size() > context.size() && text.starts_with(context) && text[context.size()] == '/') {
        return fmt::format("{}{}", stand_in, text.substr(context.size()));
    }
    constexpr std::string_view in = " in ";
    if (text.ends_with(context) && text.substr(0, text.size() - context.size()).ends_with(in)) {
        return fmt::format("{}{}", text.substr(0, text.size() - context.size()), stand_in);
    }
    return std::nullopt;
}

// A font of the page's own resources, selected in its content, names the page in its key and
// description: written with the stand-in, it is one font on every listing of the page.
std::shared_ptr<const SelectedFont> font_with_stand_in(const std::shared_ptr<const SelectedFont>& font,
                                                       std::string_view context, std::string_view stand_in,
                                                       SummaryStore& store)
{
    if (!font) {
        return font;
    }
    const auto* direct = std::get_if<ResourceKey::Direct>(&font->key.value);
    std::optional<std::string> key = direct ? with_stand_in(direct->text, context, stand_in) : std::nullopt;
    const std::optional<std::string> description = with_stand_in(*font->description, context, stand_in);
    if (!key && !description) {
        return font;
    }
    return std::make_shared<const SelectedFont>(
        SelectedFont{key ? ResourceKey::direct(std::move(*key)) : font->key, font->object,
                     description ? store.text(*description) : font->description});
}

// The key of a page content stream with its entry state and q stack written with the stand-in.
ReplayKey entry_with_stand_in(const ReplayKey& key, std::string_view context, std::string_view stand_in,
                              SummaryStore& store)
{
    ReplayKey written = key;
    written.state.font = font_with_stand_in(key.state.font, context, stand_in, store);
    for (GraphicsState& saved : written.saved_states) {
        saved.font = font_with_stand_in(saved.font, context, stand_in, store);
    }
    return written;
}

// ---- Marked content ----------------------------------------------------------------------

// What an execution read and left of the marked-content stack it started on `start` levels of.
void note_marked_content(RememberedExecution& execution, const MarkedContentStack& marked_content,
                         std::size_t start, const MarkedContentStack::Closed& closed)
{
    const auto levels = marked_content.levels();
    if (closed.low_water > 0) {
        execution.marked_read.push_back(levels[closed.low_water - 1]);
    }
    execution.marked_read.insert(execution.marked_read.end(), closed.levels.rbegin(), closed.levels.rend());
    execution.marked_read_all = closed.low_water == 0;
    execution.marked_closed = start - closed.low_water;
    execution.marked_left.assign(levels.begin() + static_cast<std::ptrdiff_t>(closed.low_water), levels.end());
}

bool reads_the_same(const RememberedExecution& execution, const MarkedContentStack& marked_content)
{
    const auto levels = marked_content.levels();
    const std::size_t read = execution.marked_read.size();
    if (levels.size() < read || (execution.marked_read_all && levels.size() != read)) {
        return false;
    }
    return std::ranges::equal(levels.last(read), execution.marked_read);
}

}  // namespace

std::size_t ReplayKey::hash() const
{
    std::size_t value = hash_combine(std::hash<const void*>{}(procedure), std::hash<const void*>{}(entries_of(resources)));
    const std::size_t flags = (static_cast<std::size_t>(kind) << 5U) | (resources_are_inherited ? 1U : 0U) |
                              (inspect_pdfua_content ? 2U : 0U) | (uncolored_type3_glyph ? 4U : 0U) |
                              (inside_pattern_or_glyph ? 8U : 0U) | (font_unread ? 16U : 0U);
    value = hash_combine(value, flags);
    value = hash_combine(value, state_hash(state));
    value = hash_combine(value, marked_top ? marked_top->hash() : 0);
    for (const GraphicsState& saved : saved_states) {
        value = hash_combine(value, state_hash(saved));
    }
    return hash_combine(value, depth);
}

bool ReplayKey::operator==(const ReplayKey& other) const
{
    return procedure == other.procedure && kind == other.kind && font_unread == other.font_unread &&
           same_dictionary(resources, other.resources) &&
           resources_are_inherited == other.resources_are_inherited &&
           inspect_pdfua_content == other.inspect_pdfua_content &&
           uncolored_type3_glyph == other.uncolored_type3_glyph &&
           inside_pattern_or_glyph == other.inside_pattern_or_glyph && depth == other.depth &&
           same_state(state, other.state) && marked_top == other.marked_top &&
           std::ranges::equal(saved_states, other.saved_states, same_state);
}

std::vector<const RememberedExecution*> ContentMemory::recorded(const ReplayKey& key) const
{
    std::vector<const RememberedExecution*> found;
    const auto bucket = by_hash_.find(key.hash());
    if (bucket == by_hash_.end()) {
        return found;
    }
    for (const auto& execution : bucket->second) {
        if (execution->key == key) {
            found.push_back(execution.get());
        }
    }
    return found;
}

bool ContentMemory::has_room(const ReplayKey& key) const
{
    return bytes_ < byte_budget && recorded(key).size() < variants_per_key;
}

void ContentMemory::keep(std::unique_ptr<RememberedExecution> execution)
{
    if (execution->size > byte_budget - std::min(bytes_, byte_budget)) {
        return;
    }
    bytes_ += execution->size;
    by_hash_[execution->key.hash()].push_back(std::move(execution));
}

// No text the executor builds holds these bytes unless a context gave them: names are decoded to
// UTF-8, which never has the byte FF, and the one raw text, an operator token, never holds a
// parenthesis.
std::string replay_stand_in(std::size_t level) { return finding_replay::stand_in_context(level); }

std::size_t recorded_size(const ContentExecutionSummary& records)
{
    // A record's own bytes, roughly, plus its texts.
    constexpr std::size_t record_bytes = 64;
    std::size_t size = sizeof(ContentExecutionSummary);
    for (const auto& entry : records.selected_color_spaces) {
        size += record_bytes + entry.record.context.size();
    }
    size += records.xobjects.size() * 2 * record_bytes;
    size += records.form_xobjects.size() * record_bytes;
    size += records.extgstates.distinct() * record_bytes;
    for (const FontUse& use : records.fonts) {
        size += record_bytes + use.description->size();
        size += use.shown_text.held_size();
    }
    for (const auto list : finding_lists) {
        for (const auto& run : (records.*list).runs()) {
            size += record_bytes + run.finding.description.size();
        }
    }
    for (const auto* contexts : {&records.invalid_rendering_intents, &records.undefined_operators}) {
        for (const auto& [name, context] : *contexts) {
            size += record_bytes + name.size() + context.size();
        }
    }
    return size;
}

namespace {

// Counts `repeats` more of the records where the plan says they are held in `summary`. Their
// roles were added when the plan was made, and adding a role again changes nothing: only counts
// grow, and counting n repeats at once counts what n single repeats would (saturating alike).
void count_planned(const ContentExecutionSummary& records, const ReplayPlan& plan, ContentExecutionSummary& summary,
                   std::size_t repeats, work_ledger::WorkCounts& counts)
{
    using checked::saturating_multiply;
    const auto color_spaces = records.selected_color_spaces.entries();
    counts.replayed_content_records += color_spaces.size() + plan.xobjects.size() + plan.form_xobjects.size() +
                        plan.extgstates.size() +
                        static_cast<std::size_t>(std::ranges::count_if(
                            plan.findings_again, [](const auto& appended) { return appended.has_value(); }));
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
    const auto extgstates = records.extgstates.entries();
    for (std::size_t position = 0; position < extgstates.size(); ++position) {
        summary.extgstates.add_again(plan.extgstates[position], saturating_multiply(extgstates[position].count, repeats));
    }
    for (std::size_t list = 0; list < plan.findings_again.size(); ++list) {
        if (const auto& appended = plan.findings_again[list]) {
            finding_replay::append_again(summary.*finding_lists[list], *appended, repeats);
        }
    }
}

// Notes in the plan what a further repeat adds to the finding list at `list`, once that list
// keeps no further run, so that repeats from then on count it with the plan's other counts.
void add_findings_again(const ContentExecutionSummary& records, ReplayPlan& plan, ContentExecutionSummary& summary,
                        std::size_t list, std::optional<finding_replay::AppendedAgain> appended,
                        work_ledger::WorkCounts& counts)
{
    if (!appended || (!plan.findings_again.empty() && plan.findings_again[list])) {
        return;
    }
    // Repeats deferred so far appended the list themselves: counted before it is counted for them.
    if (plan.repeats_deferred > 0) {
        count_planned(records, plan, summary, std::exchange(plan.repeats_deferred, 0), counts);
    }
    plan.findings_again.resize(finding_lists.size());
    plan.findings_again[list] = appended;
}

// The records counted again where a plan made for this summary and context says they are held,
// now or, with a place for deferred repeats, later. False when there is no such plan.
bool replay_planned(const ContentExecutionSummary& records, const ReplayTarget& target)
{
    ReplayPlan* plan = target.plan;
    if (plan == nullptr || !plan->made || plan->summary != target.summary_serial ||
        (plan->names_context && plan->context_text != target.context_text)) {
        return false;
    }
    if (target.deferred != nullptr) {
        target.deferred->note(records, *plan);
    } else {
        count_planned(records, *plan, target.summary, 1, target.counts);
    }
    return true;
}

// Some recorded finding is written with the context text.
bool findings_name(const ContentExecutionSummary& records, const Substitution& substitution)
{
    return std::ranges::any_of(finding_lists, [&](const auto list) {
        return std::ranges::any_of((records.*list).runs(),
                                   [&](const auto& run) { return substitution.applies_to(run.finding.description); });
    });
}

// Counts the records as replay_planned would, and makes the plan for the next repeat.
void replay_and_plan(const ContentExecutionSummary& records, const ReplayTarget& target,
                     const Substitution& substitution)
{
    ContentExecutionSummary& summary = target.summary;
    if (target.plan != nullptr && target.plan->repeats_deferred > 0) {
        // The repeats it served are for this summary: counted before the plan gives way.
        count_planned(records, *target.plan, summary, std::exchange(target.plan->repeats_deferred, 0), target.counts);
    }
    // Made anew in the storage of the plan it replaces: a page listed again and again makes one
    // for each listing, whose context differs.
    ReplayPlan unkept;
    ReplayPlan& plan = target.plan != nullptr ? *target.plan : unkept;
    plan.made = true;
    plan.summary = target.summary_serial;
    plan.context_text.assign(target.context_text);
    plan.color_spaces.clear();
    plan.xobjects.clear();
    plan.form_xobjects.clear();
    plan.extgstates.clear();
    plan.findings_again.clear();
    plan.repeats_deferred = 0;
    target.counts.replayed_content_records += records.selected_color_spaces.distinct() + records.xobjects.size() +
                        records.form_xobjects.size() + records.extgstates.distinct();
    // A selection's context is the context text it was made in; a finding that names the context
    // is counted as equal to a list's last or first run only under that context.
    plan.names_context = !records.selected_color_spaces.empty() || findings_name(records, substitution);
    for (const auto& entry : records.selected_color_spaces) {
        plan.color_spaces.push_back(summary.selected_color_spaces.add_held(
            SelectedColorSpace{entry.record.value, substitution.selection_context(entry.record.context)}, entry.count));
    }
    plan.names_context = replay_xobjects(summary.xobjects, records.xobjects, substitution, plan.xobjects) ||
                         plan.names_context;
    replay_form_xobjects(summary.form_xobjects, records.form_xobjects, plan.form_xobjects);
    for (const auto& entry : records.extgstates) {
        ResourceKey key = substitution.key(entry.record.key);
        plan.names_context = plan.names_context || key != entry.record.key;
        plan.extgstates.push_back(
            summary.extgstates.add_held(ExtGStateUse{std::move(key), entry.record.dictionary}, entry.count));
    }
}

}  // namespace

void DeferredRepeats::note(const ContentExecutionSummary& records, ReplayPlan& plan)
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

std::size_t replay_records(const ContentExecutionSummary& records, std::optional<PdfObjectId> recorded_page,
                           const ReplayTarget& target)
{
    ContentExecutionSummary& summary = target.summary;
    const Substitution substitution(target.stand_in, target.context_text, *summary.store);
    const bool planned = replay_planned(records, target);
    if (!planned) {
        replay_and_plan(records, target, substitution);
    }
    summary.has_annotations = summary.has_annotations || records.has_annotations;
    summary.has_widget_annotations = summary.has_widget_annotations || records.has_widget_annotations;
    summary.has_page_or_annotation_actions =
        summary.has_page_or_annotation_actions || records.has_page_or_annotation_actions;
    const std::size_t text_read_again = replay_fonts(records.fonts, recorded_page, target, substitution);
    const finding_replay::ContextRewrite rewrite(target.stand_in, target.context_text);
    for (std::size_t list = 0; list < finding_lists.size(); ++list) {
        const FindingList& recorded = records.*finding_lists[list];
        if (recorded.empty() || (planned && !target.plan->findings_again.empty() && target.plan->findings_again[list])) {
            continue;  // empty, or counted with the plan's other counts
        }
        FindingList& into = summary.*finding_lists[list];
        finding_replay::append_rewritten(into, recorded, rewrite);
        target.counts.replayed_content_records += recorded.runs().size();
        if (target.plan != nullptr) {
            add_findings_again(records, *target.plan, summary, list,
                               finding_replay::appended_again(into, recorded, rewrite), target.counts);
        }
    }
    keep_first(summary.invalid_rendering_intents, records.invalid_rendering_intents, substitution);
    keep_first(summary.undefined_operators, records.undefined_operators, substitution);
    keep_first(summary.inline_image_lzw_context, records.inline_image_lzw_context, substitution);
    keep_first(summary.inline_image_invalid_filter_context, records.inline_image_invalid_filter_context, substitution);
    keep_first(summary.inline_image_interpolate_context, records.inline_image_interpolate_context, substitution);
    summary.has_odd_hex_string = summary.has_odd_hex_string || records.has_odd_hex_string;
    summary.has_non_hex_character = summary.has_non_hex_character || records.has_non_hex_character;
    summary.uses_default_gray = summary.uses_default_gray || records.uses_default_gray;
    // A recording runs on one page, so what it holds is that page: the repeat's page here.
    if (!records.pages_with_transparency.empty()) {
        summary.pages_with_transparency.insert(target.page_number);
    }
    return text_read_again;
}

// ---- The executor's side --------------------------------------------------------------------

ReplayKey ContentExecutor::replay_key(const pdf::Stream& procedure, ReplayedKind kind, const ResourceContext& context,
                                      const GraphicsState& state, const MarkedContentStack& marked_content,
                                      std::size_t depth, const std::vector<GraphicsState>& saved_states) const
{
    // The stream's own body: equal dictionaries of two streams may share their entries.
    return replay_key(static_cast<const void*>(&procedure.dictionary()), kind, context, state, marked_content, depth,
                      saved_states);
}

ReplayKey ContentExecutor::replay_key(const void* procedure, ReplayedKind kind, const ResourceContext& context,
                                      const GraphicsState& state, const MarkedContentStack& marked_content,
                                      std::size_t depth, const std::vector<GraphicsState>& saved_states) const
{
    return ReplayKey{procedure,
                     kind,
                     false,
                     context.resources,
                     context.page_resources,
                     context.resources_are_inherited,
                     context.inspect_pdfua_content,
                     context.uncolored_type3_glyph,
                     inside_pattern_or_glyph(),
                     state,
                     marked_content.empty() ? std::nullopt : std::optional(marked_content.levels().back()),
                     depth,
                     saved_states};
}

std::uint64_t ContentExecutor::summary_serial() const
{
    return recordings_.empty() ? 0 : recordings_.back().serial;
}

void ContentExecutor::note_font_read(const SelectedFont* font)
{
    if (!recordings_.empty() && recordings_.back().entry_font == font) {
        recordings_.back().font_read = true;
    }
}

bool ContentExecutor::on_active_path(PdfObjectId id)
{
    if (!recordings_.empty()) {
        recordings_.back().path_queries.insert(id);
    }
    return active_forms_.contains(id);
}

PageResourceReads* ContentExecutor::page_resources_read()
{
    return recordings_.empty() ? nullptr : &recordings_.back().page_reads;
}

bool ContentExecutor::first_walk_of_image(const ImageWalk& walk)
{
    if (!recordings_.empty()) {
        recordings_.back().walked_images.try_emplace(walk, walked_images_.contains(walk));
    }
    return walked_images_.insert(walk).second;
}

PdfResult<void> ContentExecutor::execute_remembered(const ReplayKey& key, std::string_view context_text,
                                                    MarkedContentStack& marked_content, const Execution& execute,
                                                    ExecutionFrame* carried)
{
    // An image whose masks are being followed is on a path of its own, which no key names.
    const std::string stand_in = replay_stand_in(recordings_.size());
    if (!memory_ || !image_path_.empty() || recordings_.size() >= native_nesting_ceiling ||
        context_text.find(stand_in) != std::string_view::npos) {
        return execute(context_text);
    }
    // A page stream starts on what the page's earlier streams left, which names the page where
    // they selected a font of its own resources. It is keyed, and recorded, with the stand-in
    // there: every listing of the page then finds one key, and a replay names its own page.
    std::optional<ReplayKey> page_key;
    if (carried != nullptr) {
        page_key = entry_with_stand_in(key, context_text, stand_in, *summary_.store);
    }
    const ReplayKey& entry_key = page_key ? *page_key : key;
    // Recordings that never showed text with the state's font serve whatever font is selected.
    ReplayKey font_unread_key = entry_key;
    font_unread_key.font_unread = true;
    font_unread_key.state.font = nullptr;
    for (const ReplayKey* variant : {static_cast<const ReplayKey*>(&font_unread_key), &entry_key}) {
        for (const RememberedExecution* execution : memory_->recorded(*variant)) {
            if (!replayable(*execution, entry_key, marked_content)) {
                continue;
            }
            if (!replay_fits(*execution, marked_content)) {
                // Executing it again reaches the limit where it does.
                return execute(context_text);
            }
            if (!execution->key.font_unread) {
                note_font_read(key.state.font.get());
            }
            replay(*execution, context_text, marked_content, carried);
            return {};
        }
    }
    if (!memory_->has_room(entry_key) || !memory_->has_room(font_unread_key)) {
        return execute(context_text);
    }
    if (carried != nullptr) {
        // It runs on the entry state its key holds, so that what it records names the stand-in.
        carried->state = entry_key.state;
        carried->saved_states = entry_key.saved_states;
    }
    return record_execution(entry_key, context_text, marked_content, execute, carried);
}

PdfResult<void> ContentExecutor::record_execution(const ReplayKey& key, std::string_view context_text,
                                                  MarkedContentStack& marked_content, const Execution& execute,
                                                  ExecutionFrame* carried)
{
    auto execution = std::make_unique<RememberedExecution>();
    execution->key = key;
    execution->stand_in = replay_stand_in(recordings_.size());
    execution->page_object_id = current_page_object_id_;
    execution->records.store = summary_.store;
    const std::size_t invocations_before = work_.form_invocations();
    const std::uint64_t content_bytes_before = content_bytes_run_;

    recordings_.push_back(Recording{++recording_serial_, execution->stand_in, key.state.font.get(), false, {}, {},
                                    {}, false, {}});
    // Repeats deferred for a summary are counted in it before another is written.
    memory_->deferred_repeats().add_to(summary_, work_.counts());
    std::swap(summary_, execution->records);
    std::map<ResourceKey, std::size_t> font_indices;
    std::swap(font_indices_, font_indices);
    const std::size_t marked_start = marked_content.size();
    MarkedContentStack::Mark mark = marked_content.begin_mark();
    auto done = execute(execution->stand_in);
    const MarkedContentStack::Closed closed = marked_content.end_mark(std::move(mark));
    std::swap(font_indices_, font_indices);
    memory_->deferred_repeats().add_to(summary_, work_.counts());
    std::swap(summary_, execution->records);
    Recording recording = std::move(recordings_.back());
    recordings_.pop_back();

    // The cycle guard is back as it was on entry: its answers now are those a repeat must get.
    for (const PdfObjectId id : recording.path_queries) {
        execution->path_answers.emplace(id, active_forms_.contains(id));
    }
    for (const std::int64_t mcid : recording.structure_mcids) {
        execution->structure_languages.emplace(mcid, page_structure_language(mcid));
    }
    execution->walked_images = std::move(recording.walked_images);
    execution->mcid_opened = recording.mcid_opened;
    execution->page_reads = std::move(recording.page_reads);
    execution->form_invocations = work_.form_invocations() - invocations_before;
    execution->content_bytes = content_bytes_run_ - content_bytes_before;
    execution->marked_rise = closed.high_water - marked_start;
    note_marked_content(*execution, marked_content, marked_start, closed);
    execution->images_all_walked =
        std::ranges::all_of(execution->walked_images, [](const auto& entry) { return entry.second; });
    // What a page stream leaves of the state holds the font it started with: its key keeps it.
    if (!recording.font_read && carried == nullptr) {
        execution->key.font_unread = true;
        execution->key.state.font = nullptr;
    }

    pass_reads_outward(*execution);
    if (!recordings_.empty()) {
        // The forms around were marked as it ran; the recording around learns it here.
        recordings_.back().mcid_opened = recordings_.back().mcid_opened || execution->mcid_opened;
        if (recording.font_read) {
            note_font_read(recording.entry_font);
        }
    }
    note_text_read_again(replay_records(execution->records, execution->page_object_id,
                                        ReplayTarget{summary_, work_.counts(), font_indices_, execution->stand_in,
                                                     context_text,
                                                     current_page_, current_page_object_id_, !recordings_.empty(),
                                                     summary_serial(), &execution->plan}));
    if (carried != nullptr) {
        // The frame holds what the execution left under its stand-in; the next stream reads it
        // under the page's own context.
        execution->left_frame.emplace(carried->state, carried->saved_states);
        leave_frame(*carried, execution->left_frame->first, execution->left_frame->second,
                    Substitution(execution->stand_in, context_text, *summary_.store));
    }
    if (done) {
        execution->size = recorded_size(execution->records);
        memory_->keep(std::move(execution));
    }
    return done;
}

bool ContentExecutor::finds_the_same(const PageResourceReads& reads,
                                     const std::optional<pdf::Dictionary>& page_resources) const
{
    for (const auto& [lookup, recorded] : reads.found) {
        const auto found = resource_once(document_, limits_, page_resources, lookup.first, lookup.second);
        if (!found || (*found == nullptr) != !recorded || (recorded && !same_value(**found, *recorded))) {
            return false;
        }
    }
    return true;
}

bool ContentExecutor::replay_fits(const RememberedExecution& execution,
                                  const MarkedContentStack& marked_content) const
{
    return execution.form_invocations <= work_.form_invocations_left() &&
           execution.content_bytes <= work_.decoded_bytes_left() &&
           execution.marked_rise <= marked_content_room() - std::min(marked_content.size(), marked_content_room());
}

bool ContentExecutor::replayable(const RememberedExecution& execution, const ReplayKey& key,
                                 const MarkedContentStack& marked_content) const
{
    if (!reads_the_same(execution, marked_content)) {
        return false;
    }
    // Text in marked content with an MCID is filed by page only where the page has an identifier.
    if (execution.page_object_id.has_value() != current_page_object_id_.has_value()) {
        return false;
    }
    if (!same_dictionary(execution.key.page_resources, key.page_resources) &&
        !finds_the_same(execution.page_reads, key.page_resources)) {
        return false;
    }
    const auto all = [](const auto& answers, const auto& answer_now) {
        return std::ranges::all_of(answers, [&](const auto& entry) { return answer_now(entry.first) == entry.second; });
    };
    if (!all(execution.path_answers, [&](PdfObjectId id) { return active_forms_.contains(id); }) ||
        !all(execution.structure_languages, [&](std::int64_t mcid) { return page_structure_language(mcid); })) {
        return false;
    }
    // The images walked on a page only grow: while they stay as they were when the images last
    // met the conditions, they still do.
    const RememberedExecution::Served now{page_serial_, walked_images_.size(), true};
    const RememberedExecution::Served& met = execution.images_met;
    if (met.valid && met.page == now.page && met.walked_images == now.walked_images) {
        return true;
    }
    if (!all(execution.walked_images, [&](const ImageWalk& walk) { return walked_images_.contains(walk); })) {
        return false;
    }
    execution.images_met = now;
    return true;
}

void ContentExecutor::pass_reads_outward(const RememberedExecution& execution)
{
    if (recordings_.empty()) {
        return;
    }
    Recording& outer = recordings_.back();
    // Passing the same reads to the same recording again adds nothing.
    if (execution.reads_passed_to == outer.serial) {
        return;
    }
    execution.reads_passed_to = outer.serial;
    for (const auto& [id, active] : execution.path_answers) {
        outer.path_queries.insert(id);
    }
    for (const auto& [image, walked] : execution.walked_images) {
        outer.walked_images.try_emplace(image, walked);
    }
    for (const auto& [mcid, language] : execution.structure_languages) {
        outer.structure_mcids.insert(mcid);
    }
    outer.page_reads.found.insert(execution.page_reads.found.begin(), execution.page_reads.found.end());
}

void ContentExecutor::replay(const RememberedExecution& execution, std::string_view context_text,
                             MarkedContentStack& marked_content, ExecutionFrame* carried)
{
    ++work_.counts().replayed_content_executions;
    pass_reads_outward(execution);
    // Images that had all been walked before it, with nothing walked since they last met the
    // conditions, are walked already.
    const RememberedExecution::Served& met = execution.images_met;
    if (!execution.images_all_walked || !met.valid || met.page != page_serial_ ||
        met.walked_images != walked_images_.size()) {
        for (const auto& [image, walked] : execution.walked_images) {
            walked_images_.insert(image);
        }
        if (execution.images_all_walked) {
            execution.images_met = {page_serial_, walked_images_.size(), true};
        }
    }
    if (execution.mcid_opened) {
        record_form_mcid();
    }
    // Checked to fit before the replay was chosen.
    (void)work_.charge_form_invocations(execution.form_invocations);
    (void)work_.charge_content_executed_again(execution.content_bytes);
    content_bytes_run_ += execution.content_bytes;
    marked_content.note_high_water(marked_content.size() + execution.marked_rise);
    marked_content.restore(marked_content.size() - execution.marked_closed, execution.marked_left);
    note_text_read_again(replay_records(
        execution.records, execution.page_object_id,
        ReplayTarget{summary_, work_.counts(), font_indices_, execution.stand_in, context_text, current_page_,
                     current_page_object_id_,
                     !recordings_.empty(), summary_serial(), &execution.plan, &memory_->deferred_repeats()}));
    if (carried != nullptr && execution.left_frame) {
        leave_frame(*carried, execution.left_frame->first, execution.left_frame->second,
                    Substitution(execution.stand_in, context_text, *summary_.store));
    }
}

}  // namespace tessik::content_support
