#pragma once

// The content replayer: remembers the executions the content executor hands it and replays a
// repeat of one instead of running its operators again (remembered_executions.hpp says how and
// when).
// The executor calls it where an execution it may remember starts, hands it the path state that
// execution reads as one ExecutionEntry, and asks the walk's path-dependent state (the cycle
// guard, the images walked on the page, the structure-tree languages of the page) only through
// it, so that a recording under way notes every read. The executor knows nothing of recordings.

#include "content_walk_guards.hpp"
#include "remembered_executions.hpp"

#include <tessik/content/content_executor.hpp>
#include <tessik/content/tagged_text_language.hpp>
#include <tessik/work_ledger.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::content_support {

// The path state an execution starts from, handed over whole: the replayer keys on every member
// (make_key binds each one, so a member added here does not compile until the key holds it), and
// the execution reads its state from here.
struct ExecutionEntry {
    const void* procedure = nullptr;  // see procedure_of; a page's /Contents value or /Annots array
    ReplayedKind kind = ReplayedKind::Form;
    const ResourceContext& context;
    const GraphicsState& state;
    std::span<const GraphicsState> saved_states;  // the q stack, which a page content stream may restore
    MarkedContentStack& marked_content;
    std::size_t depth = 0;
    bool inside_pattern_or_glyph = false;
    bool following_image = false;  // an image's masks or alternates are being followed
};

// A stream procedure as entries name it: its own body, since equal dictionaries of two streams
// may share their entries.
inline const void* procedure_of(const pdf::Stream& stream) { return &stream.dictionary(); }

// What of the executor a recording writes into and a replay adds to.
struct ReplayHost {
    ContentExecutionSummary& summary;
    std::map<ResourceKey, std::size_t>& font_indices;  // the summary's font uses by key
    // An execution replayed opened an MCID: the forms being executed are marked as holding one.
    std::function<void()> mark_executing_forms;
};

class ContentReplayer {
public:
    // Remembers executions only where the validation's memo reuses repeated work; without it every
    // execution runs.
    ContentReplayer(const pdf::Document& document, work_ledger::WorkLedger& work,
                    const TaggedTextLanguage& tagged_text_language, ReplayHost host,
                    std::size_t marked_content_room);
    ~ContentReplayer();
    ContentReplayer(const ContentReplayer&) = delete;
    ContentReplayer& operator=(const ContentReplayer&) = delete;

    // Runs `execute` with the context text it is given, or replays a recording of an earlier run
    // from an equal entry whose conditions still hold. `carried` is the frame whose graphics state
    // and q stack the execution leaves to what follows it (a page's next content stream); null
    // when it runs on copies.
    using Execution = std::function<PdfResult<void>(const ExecutionEntry& entry, std::string_view context_text)>;
    PdfResult<void> run(const ExecutionEntry& entry, std::string_view context_text, const Execution& execute,
                        ExecutionFrame* carried = nullptr);

    // The walk's path-dependent state, read through these so that a recording notes the reads.
    // A page starts: nothing is on the path and no image has been walked on it.
    void start_page(std::uint32_t page_number, std::optional<PdfObjectId> page_id);
    bool on_active_path(PdfObjectId id);
    // Puts `id` on the path for the life of the guard.
    [[nodiscard]] PathEntry enter_path(std::optional<PdfObjectId> id) { return PathEntry(active_forms_, id); }
    bool first_walk_of_image(const ImageWalk& walk);
    // The marked content of `mcid` gets its language from the structure tree on the page.
    bool structure_language(std::optional<std::int64_t> mcid);
    // Where a look-up in the page's resources is noted: a recording serves a page with other
    // resources only where those look-ups find the same there. Null when nothing is recorded.
    PageResourceReads* page_resources_read();

    // What an execution does that a recording keeps.
    // Text was shown with `font`, the state's. Every text operator tells it: where nothing is
    // recorded, that costs a compare.
    void note_font_read(const SelectedFont* font)
    {
        if (!recordings_.empty()) {
            note_font_read_recorded(font);
        }
    }
    // The forms being executed were marked as holding an MCID.
    void note_mcid_opened();
    // An execution is being recorded: what it adds to the summary is added to another later.
    bool recording() const { return !recordings_.empty(); }

    // Kept text that replays made readings read again since the last call: reading it again
    // costs what reading it did.
    std::size_t take_text_read_again() { return std::exchange(text_read_again_, 0); }
    // Counts in the host's summary the repeats deferred for it; done before it is handed on.
    void count_deferred_repeats();

private:
    ReplayKey make_key(const ExecutionEntry& entry) const;
    // Replays the execution the last replay served again where the key is the one it was found
    // under and its conditions still hold; false when it does not.
    bool served_again(const ReplayKey& key, std::string_view context_text, MarkedContentStack& marked_content);
    PdfResult<void> record(const ReplayKey& key, const ExecutionEntry& entry, std::string_view context_text,
                           const Execution& execute, ExecutionFrame* carried);
    bool replayable(const RememberedExecution& execution, const ReplayKey& key,
                    const MarkedContentStack& marked_content) const;
    // A replay's charges fit within the limits: what running it again would count does.
    bool replay_fits(const RememberedExecution& execution, const MarkedContentStack& marked_content) const;
    // The look-ups find what they found in these page resources.
    bool finds_the_same(const KeptResourceReads& reads, const std::optional<pdf::Dictionary>& page_resources) const;
    void replay(const RememberedExecution& execution, std::string_view context_text,
                MarkedContentStack& marked_content, ExecutionFrame* carried);
    // What an execution read, recorded or replayed, the execution recording it (if any) read too.
    void pass_reads_outward(const RememberedExecution& execution);
    // Names the summary being filled: 0 the walk's own, else the serial of the recording.
    std::uint64_t summary_serial() const;
    bool page_structure_language(std::int64_t mcid) const;
    void note_text_read_again(std::size_t bytes);
    void note_font_read_recorded(const SelectedFont* font);

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const TaggedTextLanguage& tagged_text_language_;
    ReplayHost host_;
    std::size_t marked_content_room_;

    std::unique_ptr<ContentMemory> memory_;  // null when repeated content is executed again
    std::vector<Recording> recordings_;      // the executions being recorded, innermost last
    std::uint64_t recording_serial_ = 0;     // recordings made so far, each named by its number

    // The page being executed.
    std::uint32_t page_number_ = 0;
    std::optional<PdfObjectId> page_object_id_;
    std::uint64_t page_serial_ = 0;  // walked_images_ is its own
    ActiveForms active_forms_;       // cycle guard of forms, patterns and glyph procedures on the current path
    std::set<ImageWalk> walked_images_;  // what of images this page has followed

    // The key of the last execution other than a page stream that a replay served, and that
    // recording: a form painted again from the same state finds it without a look-up. Any
    // recording whose conditions a repeat meets adds what running it would, so the one found
    // first under the key is no better than this one. Recordings live as long as the replayer.
    std::optional<std::pair<ReplayKey, const RememberedExecution*>> last_served_;

    // Kept text read again by replays and not charged yet.
    std::size_t text_read_again_ = 0;
};

}  // namespace tessik::content_support
