#include "content_replayer.hpp"

#include <tessik/checked_arithmetic.hpp>
#include <tessik/finding_replay.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tessik::content_support {
namespace {

// What a replay charges the work meter: a fixed cost for the checks that chose it and the merge's
// pass over the summary, and so much for each record the merge added (a finding list that keeps
// no further run adds none, however much the execution holds). It executes nothing, so it is no
// form invocation and decodes nothing.
constexpr std::uint64_t replay_overhead = 256;
constexpr std::uint64_t units_per_record_merged = 64;

std::uint64_t replay_cost(std::uint64_t records_merged)
{
    return checked::saturating_add(checked::saturating_multiply(records_merged, units_per_record_merged),
                                   replay_overhead);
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

// The text with its context written as the stand-in, where the text ends with " in " and the
// context (a description); nothing when it does not. Nothing else of the text is touched, so a
// replay's substitution writes it back byte for byte.
std::optional<std::string> with_stand_in(std::string_view text, std::string_view context, std::string_view stand_in)
{
    constexpr std::string_view in = " in ";
    if (text.ends_with(context) && text.substr(0, text.size() - context.size()).ends_with(in)) {
        return fmt::format("{}{}", text.substr(0, text.size() - context.size()), stand_in);
    }
    return std::nullopt;
}

// A font of the page's own resources, selected in its content, names the page in its
// description: written with the stand-in, it is one font on every listing of the page.
std::shared_ptr<const SelectedFont> font_with_stand_in(const std::shared_ptr<const SelectedFont>& font,
                                                       std::string_view context, std::string_view stand_in,
                                                       SummaryStore& store)
{
    if (!font) {
        return font;
    }
    const std::optional<std::string> description = with_stand_in(*font->description, context, stand_in);
    if (!description) {
        return font;
    }
    return std::make_shared<const SelectedFont>(SelectedFont{font->key, font->object, store.text(*description)});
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
void note_marked_content(RememberedExecution& execution, RememberedExecution::RareReads& rare,
                         const MarkedContentStack& marked_content, std::size_t start,
                         const MarkedContentStack::Closed& closed)
{
    const auto levels = marked_content.levels();
    if (closed.low_water > 0) {
        rare.marked_read.push_back(levels[closed.low_water - 1]);
    }
    rare.marked_read.insert(rare.marked_read.end(), closed.levels.rbegin(), closed.levels.rend());
    execution.marked_read_all = closed.low_water == 0;
    execution.marked_closed = start - closed.low_water;
    rare.marked_left.assign(levels.begin() + static_cast<std::ptrdiff_t>(closed.low_water), levels.end());
}

bool reads_the_same(const RememberedExecution& execution, const MarkedContentStack& marked_content)
{
    const auto levels = marked_content.levels();
    const auto& marked_read = execution.rare_reads().marked_read;
    const std::size_t read = marked_read.size();
    if (levels.size() < read || (execution.marked_read_all && levels.size() != read)) {
        return false;
    }
    return std::ranges::equal(levels.last(read), marked_read);
}

}  // namespace

ContentReplayer::ContentReplayer(const pdf::Document& document, work_ledger::WorkLedger& work,
                                 const TaggedTextLanguage& tagged_text_language, ReplayHost host,
                                 std::size_t marked_content_room)
    : document_(document),
      work_(work),
      tagged_text_language_(tagged_text_language),
      host_(std::move(host)),
      marked_content_room_(marked_content_room),
      memory_(work.reuses_repeated_work() ? std::make_unique<ContentMemory>() : nullptr)
{
}

ContentReplayer::~ContentReplayer() = default;

void ContentReplayer::count_deferred_repeats()
{
    if (memory_) {
        memory_->deferred_repeats().add_to(host_.summary, work_.counts());
    }
}

ReplayKey ContentReplayer::make_key(const ExecutionEntry& entry) const
{
    // Every member of the entry is named: one added to it does not compile until it is keyed.
    const auto& [procedure, kind, context, state, saved_states, marked_content, depth, inside_pattern_or_glyph,
                 following_image] = entry;
    // An execution following an image is never remembered (run), so its key never holds it.
    (void)following_image;
    return ReplayKey{procedure,
                     kind,
                     false,
                     context,
                     inside_pattern_or_glyph,
                     state,
                     marked_content.empty() ? std::nullopt : std::optional(marked_content.levels().back()),
                     depth,
                     std::vector<GraphicsState>(saved_states.begin(), saved_states.end())};
}

std::uint64_t ContentReplayer::summary_serial() const
{
    return recordings_.empty() ? 0 : recordings_.back().serial;
}

void ContentReplayer::start_page(std::uint32_t page_number, std::optional<PdfObjectId> page_id)
{
    page_number_ = page_number;
    page_object_id_ = page_id;
    walked_images_.clear();
    ++page_serial_;
    active_forms_.clear();
}

void ContentReplayer::note_font_read_recorded(const SelectedFont* font)
{
    if (recordings_.back().entry_font == font) {
        recordings_.back().font_read = true;
    }
}

void ContentReplayer::note_mcid_opened()
{
    if (!recordings_.empty()) {
        recordings_.back().mcid_opened = true;
    }
}

void ContentReplayer::note_text_read_again(std::size_t bytes)
{
    text_read_again_ = checked::saturating_add(text_read_again_, bytes);
}

bool ContentReplayer::on_active_path(PdfObjectId id)
{
    if (!recordings_.empty()) {
        recordings_.back().path_queries.insert(id);
    }
    return active_forms_.contains(id);
}

PageResourceReads* ContentReplayer::page_resources_read()
{
    return recordings_.empty() ? nullptr : &recordings_.back().page_reads;
}

bool ContentReplayer::first_walk_of_image(const ImageWalk& walk)
{
    if (!recordings_.empty()) {
        recordings_.back().walked_images.try_emplace(walk, walked_images_.contains(walk));
    }
    return walked_images_.insert(walk).second;
}

bool ContentReplayer::structure_language(std::optional<std::int64_t> mcid)
{
    if (!mcid) {
        return false;
    }
    if (!recordings_.empty()) {
        recordings_.back().structure_mcids.insert(*mcid);
    }
    return page_structure_language(*mcid);
}

bool ContentReplayer::page_structure_language(std::int64_t mcid) const
{
    return page_object_id_ && tagged_text_language_.contains({*page_object_id_, mcid});
}

PdfResult<void> ContentReplayer::run(const ExecutionEntry& entry, std::string_view context_text,
                                     const Execution& execute, ExecutionFrame* carried)
{
    MarkedContentStack& marked_content = entry.marked_content;
    // An image whose masks are being followed is on a path of its own, which no key names.
    const std::string stand_in = finding_replay::stand_in_context(recordings_.size());
    if (!memory_ || entry.following_image || recordings_.size() >= ContentExecutor::native_nesting_ceiling ||
        context_text.find(stand_in) != std::string_view::npos) {
        return execute(entry, context_text);
    }
    const ReplayKey key = make_key(entry);
    if (carried == nullptr && served_again(key, context_text, marked_content)) {
        return {};
    }
    // A page stream starts on what the page's earlier streams left, which names the page where
    // they selected a font of its own resources. It is keyed, and recorded, with the stand-in
    // there: every listing of the page then finds one key, and a replay names its own page.
    std::optional<ReplayKey> page_key;
    if (carried != nullptr) {
        page_key = entry_with_stand_in(key, context_text, stand_in, *host_.summary.store);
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
                return execute(entry, context_text);
            }
            if (!execution->key.font_unread) {
                note_font_read(key.state.font.get());
            }
            replay(*execution, context_text, marked_content, carried);
            if (carried == nullptr) {
                last_served_.emplace(key, execution);
            }
            return {};
        }
    }
    if (!memory_->has_room(entry_key) || !memory_->has_room(font_unread_key)) {
        return execute(entry, context_text);
    }
    if (carried != nullptr) {
        // It runs on the entry state its key holds, so that what it records names the stand-in.
        carried->state = entry_key.state;
        carried->saved_states = entry_key.saved_states;
    }
    return record(entry_key, entry, context_text, execute, carried);
}

bool ContentReplayer::served_again(const ReplayKey& key, std::string_view context_text,
                                   MarkedContentStack& marked_content)
{
    if (!last_served_ || !(last_served_->first == key)) {
        return false;
    }
    const RememberedExecution& execution = *last_served_->second;
    if (!replayable(execution, key, marked_content) || !replay_fits(execution, marked_content)) {
        return false;
    }
    if (!execution.key.font_unread) {
        note_font_read(key.state.font.get());
    }
    replay(execution, context_text, marked_content, nullptr);
    return true;
}

PdfResult<void> ContentReplayer::record(const ReplayKey& key, const ExecutionEntry& entry,
                                        std::string_view context_text, const Execution& execute,
                                        ExecutionFrame* carried)
{
    MarkedContentStack& marked_content = entry.marked_content;
    ContentExecutionSummary& summary = host_.summary;
    auto execution = std::make_unique<RememberedExecution>();
    execution->key = key;
    execution->stand_in = finding_replay::stand_in_context(recordings_.size());
    execution->page_object_id = page_object_id_;
    ContentExecutionSummary written;
    written.store = summary.store;

    recordings_.push_back(Recording{++recording_serial_, execution->stand_in, key.state.font.get(), false, {}, {},
                                    {}, false, {}});
    // Repeats deferred for a summary are counted in it before another is written.
    memory_->deferred_repeats().add_to(summary, work_.counts());
    std::swap(summary, written);
    std::map<ResourceKey, std::size_t> font_indices;
    std::swap(host_.font_indices, font_indices);
    const std::size_t marked_start = marked_content.size();
    MarkedContentStack::Mark mark = marked_content.begin_mark();
    auto done = execute(entry, execution->stand_in);
    const MarkedContentStack::Closed closed = marked_content.end_mark(std::move(mark));
    std::swap(host_.font_indices, font_indices);
    memory_->deferred_repeats().add_to(summary, work_.counts());
    std::swap(summary, written);
    Recording recording = std::move(recordings_.back());
    recordings_.pop_back();
    for (FontUse& use : written.fonts) {
        use.shown_text.settle_recorded();
    }
    execution->records = RecordedSummary(std::move(written));

    // The cycle guard is back as it was on entry: its answers now are those a repeat must get.
    execution->path_answers.reserve(recording.path_queries.size());
    for (const PdfObjectId id : recording.path_queries) {
        execution->path_answers.emplace_back(id, active_forms_.contains(id));
    }
    RememberedExecution::RareReads rare;
    rare.structure_languages.reserve(recording.structure_mcids.size());
    for (const std::int64_t mcid : recording.structure_mcids) {
        rare.structure_languages.emplace_back(mcid, page_structure_language(mcid));
    }
    rare.walked_images.assign(recording.walked_images.begin(), recording.walked_images.end());
    execution->mcid_opened = recording.mcid_opened;
    execution->page_reads = KeptResourceReads(recording.page_reads);
    execution->marked_rise = closed.high_water - marked_start;
    note_marked_content(*execution, rare, marked_content, marked_start, closed);
    execution->images_all_walked =
        std::ranges::all_of(rare.walked_images, [](const auto& entry) { return entry.second; });
    if (!rare.empty()) {
        execution->rare = std::make_unique<const RememberedExecution::RareReads>(std::move(rare));
    }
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
    note_text_read_again(summary.add(execution->records, execution->page_object_id,
                                      ReplayTarget{work_.counts(), host_.font_indices, execution->stand_in, context_text,
                                                   page_number_, page_object_id_, !recordings_.empty(),
                                                   summary_serial(), &execution->plan}));
    if (carried != nullptr) {
        // The frame holds what the execution left under its stand-in; the next stream reads it
        // under the page's own context.
        execution->left_frame.emplace(carried->state, carried->saved_states);
        leave_frame(*carried, execution->left_frame->first, execution->left_frame->second,
                    Substitution(execution->stand_in, context_text, *summary.store));
    }
    if (done) {
        execution->size = recorded_size(execution->records);
        memory_->keep(std::move(execution));
    }
    return done;
}

bool ContentReplayer::finds_the_same(const KeptResourceReads& reads,
                                     const std::optional<pdf::Dictionary>& page_resources) const
{
    for (const KeptResourceReads::Read& read : reads.reads) {
        const pdf::Object* recorded = read.entry;
        const auto found = resource_once(document_, work_.limits(), page_resources, read.category(), read.name());
        if (!found || (*found == nullptr) != (recorded == nullptr) ||
            (recorded != nullptr && !same_resource(read.category(), **found, *recorded))) {
            return false;
        }
    }
    return true;
}

bool ContentReplayer::replay_fits(const RememberedExecution& execution,
                                  const MarkedContentStack& marked_content) const
{
    return work_.work_fits(replay_cost(0)) &&
           execution.marked_rise <= marked_content_room_ - std::min(marked_content.size(), marked_content_room_);
}

bool ContentReplayer::replayable(const RememberedExecution& execution, const ReplayKey& key,
                                 const MarkedContentStack& marked_content) const
{
    if (!reads_the_same(execution, marked_content)) {
        return false;
    }
    // Text in marked content with an MCID is filed by page only where the page has an identifier.
    if (execution.page_object_id.has_value() != page_object_id_.has_value()) {
        return false;
    }
    if (!same_dictionary(execution.key.context.page_resources, key.context.page_resources) &&
        !finds_the_same(execution.page_reads, key.context.page_resources)) {
        return false;
    }
    const auto all = [](const auto& answers, const auto& answer_now) {
        return std::ranges::all_of(answers, [&](const auto& entry) { return answer_now(entry.first) == entry.second; });
    };
    if (!all(execution.path_answers, [&](PdfObjectId id) { return active_forms_.contains(id); }) ||
        !all(execution.rare_reads().structure_languages, [&](std::int64_t mcid) { return page_structure_language(mcid); })) {
        return false;
    }
    // The images walked on a page only grow: while they stay as they were when the images last
    // met the conditions, they still do.
    const RememberedExecution::Served now{page_serial_, walked_images_.size(), true};
    const RememberedExecution::Served& met = execution.images_met;
    if (met.valid && met.page == now.page && met.walked_images == now.walked_images) {
        return true;
    }
    if (!all(execution.rare_reads().walked_images, [&](const ImageWalk& walk) { return walked_images_.contains(walk); })) {
        return false;
    }
    execution.images_met = now;
    return true;
}

void ContentReplayer::pass_reads_outward(const RememberedExecution& execution)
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
    const RememberedExecution::RareReads& rare = execution.rare_reads();
    for (const auto& [image, walked] : rare.walked_images) {
        outer.walked_images.try_emplace(image, walked);
    }
    for (const auto& [mcid, language] : rare.structure_languages) {
        outer.structure_mcids.insert(mcid);
    }
    for (const KeptResourceReads::Read& read : execution.page_reads.reads) {
        outer.page_reads.note(read.category(), read.name(), read.entry);
    }
}

void ContentReplayer::replay(const RememberedExecution& execution, std::string_view context_text,
                             MarkedContentStack& marked_content, ExecutionFrame* carried)
{
    ++work_.counts().replayed_content_executions;
    pass_reads_outward(execution);
    // Images that had all been walked before it, with nothing walked since they last met the
    // conditions, are walked already.
    const RememberedExecution::Served& met = execution.images_met;
    if (!execution.images_all_walked || !met.valid || met.page != page_serial_ ||
        met.walked_images != walked_images_.size()) {
        for (const auto& [image, walked] : execution.rare_reads().walked_images) {
            walked_images_.insert(image);
        }
        if (execution.images_all_walked) {
            execution.images_met = {page_serial_, walked_images_.size(), true};
        }
    }
    if (execution.mcid_opened) {
        host_.mark_executing_forms();
    }
    const std::uint64_t records_before = work_.counts().replayed_content_records;
    marked_content.note_high_water(marked_content.size() + execution.marked_rise);
    marked_content.restore(marked_content.size() - execution.marked_closed, execution.rare_reads().marked_left);
    note_text_read_again(host_.summary.add(
        execution.records, execution.page_object_id,
        ReplayTarget{work_.counts(), host_.font_indices, execution.stand_in, context_text, page_number_,
                     page_object_id_,
                     !recordings_.empty(), summary_serial(), &execution.plan, &memory_->deferred_repeats(),
                     execution.key.kind == ReplayedKind::PageContents}));
    // Its fixed cost was checked to fit before it was chosen; what it merged past the ceiling
    // leaves the meter exhausted, which ends the validation.
    (void)work_.charge_work(replay_cost(work_.counts().replayed_content_records - records_before));
    if (carried != nullptr && execution.left_frame) {
        leave_frame(*carried, execution.left_frame->first, execution.left_frame->second,
                    Substitution(execution.stand_in, context_text, *host_.summary.store));
    }
}

}  // namespace tessik::content_support
