#include "content_replay.hpp"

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
    note_text_read_again(summary_.add(execution->records, execution->page_object_id,
                                      ReplayTarget{work_.counts(), font_indices_, execution->stand_in, context_text,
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
    note_text_read_again(summary_.add(
        execution.records, execution.page_object_id,
        ReplayTarget{work_.counts(), font_indices_, execution.stand_in, context_text, current_page_,
                     current_page_object_id_,
                     !recordings_.empty(), summary_serial(), &execution.plan, &memory_->deferred_repeats()}));
    if (carried != nullptr && execution.left_frame) {
        leave_frame(*carried, execution.left_frame->first, execution.left_frame->second,
                    Substitution(execution.stand_in, context_text, *summary_.store));
    }
}

}  // namespace tessik::content_support
