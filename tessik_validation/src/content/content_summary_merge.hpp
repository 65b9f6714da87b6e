#pragma once

// What ContentExecutionSummary::add needs: adding a recorded summary to another, as executing
// the procedure it was recorded from again would (content_replayer.hpp remembers the executions).

#include <tessik/content/content_executor.hpp>
#include <tessik/content/content_summary.hpp>
#include <tessik/finding_replay.hpp>
#include <tessik/work_ledger.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::content_support {

// Writes the recorded texts with the stand-in replaced by the repeat's context text, as the
// finding replay writes findings, into the summary's store.
class Substitution {
public:
    Substitution(std::string_view stand_in, std::string_view context_text, SummaryStore& store)
        : stand_in_(stand_in), context_text_(context_text), rewrite_(stand_in, context_text), store_(store)
    {
    }

    bool applies_to(std::string_view text) const { return rewrite_.applies_to(text); }
    // The rewrite itself, for the finding lists, which finding_replay appends.
    const finding_replay::ContextRewrite& rewrite() const { return rewrite_; }

    std::string string(std::string_view text) const { return rewrite_.text(text); }

    SharedText text(const SharedText& text) const
    {
        if (!applies_to(*text)) {
            return text;
        }
        // The store keeps its own copy: the text is written where the last one was.
        std::string& written = store_.scratch();
        rewrite_.write(*text, written);
        return store_.text(written);
    }

    // A selection's context names the repeat's context without writing it out: it is read only where
    // a finding names it. A recorded text with more than one stand-in is written out.
    SelectionContext selection_context(const SharedText& recorded_text) const
    {
        const std::size_t first = recorded_text->find(stand_in_);
        if (first == std::string::npos) {
            return recorded_text;
        }
        if (recorded_text->find(stand_in_, first + stand_in_.size()) != std::string::npos) {
            return text(recorded_text);
        }
        return SelectionContext(recorded_text, first, stand_in_.size(), context_text_);
    }

    // A font selected while the stand-in was the context names the repeat's context instead.
    std::shared_ptr<const SelectedFont> font(const std::shared_ptr<const SelectedFont>& font) const
    {
        if (!font) {
            return font;
        }
        if (!applies_to(*font->description)) {
            return font;
        }
        return std::make_shared<const SelectedFont>(SelectedFont{font->key, font->object, text(font->description)});
    }

    GraphicsState state(GraphicsState state) const
    {
        state.font = font(state.font);
        return state;
    }

private:
    std::string_view stand_in_;
    std::string_view context_text_;
    finding_replay::ContextRewrite rewrite_;
    SummaryStore& store_;
};

// What a recorded execution added to the summary it ran in, held for as long as the recording is
// kept: only what a merge reads. A recording is kept for every page listed again until the walk
// ends, and most of a summary's fields stay empty in it: its finding lists are held only where
// they hold findings, the contexts of first uses only where there are some.
struct RecordedSummary {
    RecordedSummary() = default;
    // Takes what an execution wrote into a summary of its own.
    explicit RecordedSummary(ContentExecutionSummary&& written);

    // The records of its tallies in order, each with its count: a merge finds them again in the
    // summary it adds to, not here. A selection keeps what a merge selects again: the value, and
    // the context written out (its page and listing are the repeat's).
    struct Selection {
        pdf::Object value;
        SharedText context;
        std::size_t count = 0;
    };
    std::vector<Selection> selected_color_spaces;
    std::vector<XObjectUse> xobjects;  // in the order of their keys
    std::vector<std::pair<PdfObjectId, FormXObjectUse>> form_xobjects;  // in the order of their identifiers
    std::vector<Tally<ExtGStateUse>::Entry> extgstates;
    std::vector<FontUse> fonts;
    // The lists that hold findings, by their index in finding_lists, in that order. Their texts
    // are shared: a kept recording holds them in the store (share_texts).
    std::vector<std::pair<std::uint8_t, finding_replay::RecordedFindings>> findings;
    // The contexts of first uses, as ContentExecutionSummary holds them; none when all are empty.
    struct FirstContexts {
        std::map<std::string, std::string> invalid_rendering_intents;
        std::map<std::string, std::string> undefined_operators;
        std::optional<std::string> inline_image_lzw_context;
        std::optional<std::string> inline_image_invalid_filter_context;
        std::optional<std::string> inline_image_interpolate_context;
    };
    std::unique_ptr<const FirstContexts> first_contexts;
    bool has_annotations = false;
    bool has_widget_annotations = false;
    bool has_page_or_annotation_actions = false;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    bool uses_default_gray = false;
    bool has_transparency = false;  // it ran on one page, which it found transparency on
    // The store that the texts and built arrays above live in.
    std::shared_ptr<SummaryStore> store;
};

// Holds the texts of the recorded findings in the records' store, which holds each text once: a
// page listed again records, under the same stand-in, findings written as the other pages' are
// (the resources its content inherits, named alike on every page). For a recording that is kept;
// texts of the others go with them.
void share_texts(RecordedSummary& records);

// Where a repeat's records land in one summary under one context text, found by the first
// repeat there: a form painted again and again in one place counts its records again without
// writing their texts again. Where none of those records names the context, they land in the
// same place under any context: a page listed again counts its appearances' forms again so.
struct ReplayPlan {
    bool made = false;          // by a first repeat
    std::uint64_t summary = 0;  // the summary written: 0 the walk's own, else a recording's serial
    std::string context_text;
    bool names_context = false;  // a record it places is written with the context text
    // It places colour-space selections, whose records hold the context they were selected in;
    // another listing of the same page (one with an identifier) counts its selections on them all
    // the same.
    bool selects_color_spaces = false;
    std::vector<std::size_t> color_spaces;  // positions in selected_color_spaces
    std::vector<std::pair<XObjectUse*, const XObjectUse*>> xobjects;  // held use, recorded use
    std::vector<std::pair<FormXObjectUse*, const FormXObjectUse*>> form_xobjects;  // held use, recorded use
    std::vector<std::size_t> extgstates;  // positions in extgstates
    // By finding list (its index in finding_lists), for the lists that keep no further run: what a
    // repeat adds to it; a list without it is appended. Few lists fill, so only theirs are held.
    std::vector<std::pair<std::size_t, finding_replay::AppendedAgain>> findings_again;
    // By finding list, for the lists of a few runs that still keep new runs: the recorded runs
    // written with the plan's context once, which a repeat pushes as they are instead of writing
    // them again.
    static constexpr std::size_t rewritten_runs_held = 4;
    std::vector<std::pair<std::size_t, std::vector<findings::HeldFinding>>> rewritten;
    std::size_t repeats_deferred = 0;     // repeats it served that DeferredRepeats has yet to count
};

// Repeats served by plans, counted in the summary they were planned for in one step per record
// (the record's count times the repeats) instead of one step per record and repeat: a form of a
// thousand images painted ten thousand times in one place costs one step per paint. Every
// repeat noted is for the summary being written; the executor adds them to it before it writes
// another summary or hands this one on, and a plan made anew adds its own first.
class DeferredRepeats {
public:
    // One more repeat of `records` in the place `plan` names.
    void note(const RecordedSummary& records, ReplayPlan& plan);
    // Counts every repeat noted in `summary`, the summary their plans name, and the records
    // counted so in `counts`.
    void add_to(ContentExecutionSummary& summary, work_ledger::WorkCounts& counts);

private:
    std::vector<std::pair<const RecordedSummary*, ReplayPlan*>> noted_;
};

// Bytes a recorded summary holds, roughly: what the memory budget counts.
std::size_t recorded_size(const RecordedSummary& records);

// With what context a replay adds records to a summary, and where it counts them.
struct ReplayTarget {
    work_ledger::WorkCounts& counts;  // of the validation: the records replayed are counted there
    std::map<ResourceKey, std::size_t>& font_indices;  // the summary's font uses by key
    std::string_view stand_in;
    std::string_view context_text;
    std::uint32_t page_number = 0;
    std::optional<PdfObjectId> page_object_id;
    bool recording = false;  // the summary is itself a recording: its fonts keep drawn bytes
    std::uint64_t summary_serial = 0;  // names the summary added to for plans: 0 the walk's own
    ReplayPlan* plan = nullptr;        // made or followed when given
    DeferredRepeats* deferred = nullptr;  // counts a followed plan's repeat later when given
    // The records are a page's /Contents replayed for a later listing of that page: what they
    // select counts on the records its earlier listing placed, not on records of its own context.
    bool listing_again = false;
};

}  // namespace tessik::content_support
