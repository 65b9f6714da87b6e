#pragma once

// Remembered executions of forms, glyph procedures, tiling patterns and page content streams,
// and of all of a page's /Contents where the page tree lists the page more than once.
// Painting one form ten thousand times must not cost ten thousand executions of its operators:
// the first execution under a given input records what it adds to the content summary, and a
// repeat under the same input adds the same records again, written with the repeat's own context
// text.
//
// An execution is recorded into a summary of its own, with a stand-in for its context text
// (bytes no other text the executor builds holds, so every text built from the context can be
// found again), and that summary is then added to the one it runs in as a replay would add it.
// Its key is everything the executor reads on entry: the procedure, its resources, the graphics
// state (its font only where the execution showed text with it), the innermost open
// marked-content sequence, the nesting depth and whether it runs inside a pattern or a glyph
// procedure; for a page content stream also the q stack, since the stream may restore states its
// page saved before it, and what it leaves of state and stack is recorded for the next stream.
// A font of that state or stack selected from the page's own resources names the page: the key
// holds it with the stand-in for the page's context, and the stream is recorded on that form, so
// that every listing of one page shares the records. What it reads beyond that (the sequences
// below the innermost that it closed, the cycle guard, the images already walked on the page, the
// structure-tree languages of the page, the names it looked up in the page's resources) is kept
// as conditions a repeat must meet. A repeat is charged as the execution it stands for: the form
// invocations its recording made, the content bytes it ran and the marked-content sequences it
// opened count against the limits as running it again would, and where a limit would stop that
// run, it is run again and stops where it does.
//
// A repeat served this way costs what it adds to the summary: the conditions it met last time are
// not checked again while what they read has not changed.
//
// An example (ContentReplayTest.TheWorkedExampleRecordsTheFormOnPageOneAndReplaysItOnPageTwo):
// pages 1 and 2 share one /Resources dictionary naming form 10 0 as /Fm0, and each page's own
// content stream paints it with "/Fm0 Do" in the initial graphics state. The form shows a literal
// string of 40,000 bytes with Tj.
// - Page 1: ContentExecutor::execute_form hands ContentReplayer::run an ExecutionEntry {procedure:
//   form 10's stream body, kind: Form, context: the form's own resources (none) and the shared
//   dictionary as page resources, the initial graphics state, no q stack, no open marked
//   content, the nesting depth of a form painted by page content}. make_key turns it into the
//   key; ContentMemory::recorded finds nothing under it, so ContentReplayer::record runs the form
//   with the stand-in "\xFF(0)\xFF" (finding_replay::stand_in_context(0)) in place of its context
//   text "page 1/XObject /Fm0", into a summary of its own.
// - That summary holds, in overlong_strings_pdfa_2, "\xFF(0)\xFF contains a literal string
//   longer than 32767 bytes" and "\xFF(0)\xFF/Tj contains a string of 40000 bytes", and record
//   keeps the conditions it read of the path (none that page 2 answers differently), one form
//   invocation and 40,011 content bytes run.
// - record adds it to page 1's summary (ContentExecutionSummary::add), the stand-in replaced by
//   page 1's context text: "page 1/XObject /Fm0 contains a literal string longer than 32767
//   bytes", and ContentMemory::keep remembers it.
// - Page 2: run makes an equal key, ContentReplayer::replayable finds the conditions met and
//   replay_fits the charges within the limits, so ContentReplayer::replay adds the records once
//   more with page 2's context text ("page 2/XObject /Fm0 contains ..." after page 1's in the
//   same list) and charges one form invocation and 40,011 bytes executed again, as running the
//   form would; replayed_content_executions counts 1. The report shows the rule's first finding,
//   page 1's, the same with and without the replay.

#include "content_summary_merge.hpp"

#include <tessik/content/content_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessik::content_support {

// What a remembered execution runs: a form, a glyph procedure, a tiling pattern's cell; one
// stream of a page's /Contents (PageContent), or all of them, remembered for a page the page tree
// lists more than once (PageContents); the appearances a page's /Annots array paints, remembered
// for an array listed again (PageAppearances).
enum class ReplayedKind : std::uint8_t { Form, Glyph, Pattern, PageContent, PageContents, PageAppearances };

// Everything an execution reads on entry (ContentReplayer::make_key fills it from an
// ExecutionEntry). Keys equal but for the page's resources are one key: a recording serves
// another page's resources where the names it looked up there find the same.
struct ReplayKey {
    const void* procedure = nullptr;  // the procedure's stream body; a page's /Contents value or /Annots array
    ReplayedKind kind = ReplayedKind::Form;
    // The execution never showed text with the font of `state`, which is then left out (null):
    // fonts that share a glyph procedure share its record.
    bool font_unread = false;
    ResourceContext context;
    bool inside_pattern_or_glyph = false;
    GraphicsState state;
    std::optional<MarkedContentStack::Level> marked_top;  // the innermost open sequence
    std::size_t depth = 0;
    std::vector<GraphicsState> saved_states;  // the q stack of a page content stream

    std::size_t hash() const;
    bool operator==(const ReplayKey& other) const;
};

// Two resource dictionaries are the same when they are one dictionary of the document (or of the
// executor): their entries live at one address.
bool same_dictionary(const std::optional<pdf::Dictionary>& left, const std::optional<pdf::Dictionary>& right);

// What one execution being recorded has read of the walk's path-dependent state so far.
struct Recording {
    std::uint64_t serial = 0;
    std::string stand_in;                   // the context text it runs with
    const SelectedFont* entry_font = nullptr;  // the font of the state it started with
    bool font_read = false;                 // text was shown with that font
    std::set<PdfObjectId> path_queries;     // identifiers looked up in the cycle guard
    std::map<ImageWalk, bool> walked_images;  // image part -> whether it was followed before
    std::set<std::int64_t> structure_mcids;     // MCIDs asked for a structure-tree language
    bool mcid_opened = false;               // it marked the forms it runs in as holding an MCID
    PageResourceReads page_reads;           // look-ups its own resources did not answer
};

// The look-ups in the page's resources that a kept recording made, each name held with its
// category in one text: a page listed again keeps one for every name its content looked up there.
struct KeptResourceReads {
    struct Read {
        std::string category_and_name;  // the category's bytes, then the name's
        std::size_t category_size = 0;
        const pdf::Object* entry = nullptr;  // the slot found; nullptr when missing

        std::string_view category() const { return std::string_view(category_and_name).substr(0, category_size); }
        std::string_view name() const { return std::string_view(category_and_name).substr(category_size); }
    };

    KeptResourceReads() = default;
    explicit KeptResourceReads(const PageResourceReads& reads);

    std::vector<Read> reads;
};

// One recorded execution: its records and what a repeat must meet to reuse them. A page listed
// again keeps one until the walk ends: the answers it read are held in order in vectors, most of
// them empty or of one entry.
struct RememberedExecution {
    ReplayKey key;
    std::string stand_in;
    std::vector<std::pair<PdfObjectId, bool>> path_answers;
    // What few executions read or leave, held apart: most read no image walk, no structure-tree
    // language and no open sequence, and leave none open.
    struct RareReads {
        std::vector<std::pair<ImageWalk, bool>> walked_images;
        std::vector<std::pair<std::int64_t, bool>> structure_languages;
        // The open sequences it read: the innermost ones down to one below the last it closed
        // (all of them when it closed every one), and what it left open above those it closed.
        std::vector<MarkedContentStack::Level> marked_read;
        std::vector<MarkedContentStack::Level> marked_left;

        bool empty() const
        {
            return walked_images.empty() && structure_languages.empty() && marked_read.empty() && marked_left.empty();
        }
    };
    std::unique_ptr<const RareReads> rare;  // none when all are empty
    const RareReads& rare_reads() const { return rare ? *rare : no_rare_reads; }
    static const RareReads no_rare_reads;
    bool mcid_opened = false;
    bool marked_read_all = false;  // it read every open sequence (closed them all)
    std::size_t marked_closed = 0;  // how many of the sequences open on entry it closed
    KeptResourceReads page_reads;
    std::size_t marked_rise = 0;  // the most sequences it had open above those open on entry
    std::optional<PdfObjectId> page_object_id;  // of the page it ran on: its text runs name it
    // What it left of the carried frame: the state and q stack the next page stream starts with.
    std::optional<std::pair<GraphicsState, std::vector<GraphicsState>>> left_frame;
    RecordedSummary records;
    std::size_t size = 0;  // bytes it holds, roughly

    // Where a repeat last found its conditions met, so that a repeat under unchanged path state
    // does not check them again: the page, the images walked on it (a set that only grows during
    // a page) and the recording its reads were last passed to.
    struct Served {
        std::uint64_t page = 0;
        std::size_t walked_images = 0;
        bool valid = false;
    };
    mutable Served images_met;
    bool images_all_walked = false;  // every image it walked had been walked before it
    mutable std::optional<std::uint64_t> reads_passed_to;
    mutable ReplayPlan plan;
    // The next recording kept under the same hash (ContentMemory).
    std::unique_ptr<RememberedExecution> next_of_hash;
};

// The recorded executions of one content walk, within a fixed memory budget.
class ContentMemory {
public:
    static constexpr std::size_t byte_budget = std::size_t{64} << 20;
    static constexpr std::size_t variants_per_key = 16;

    ContentMemory() = default;
    ~ContentMemory();
    ContentMemory(const ContentMemory&) = delete;
    ContentMemory& operator=(const ContentMemory&) = delete;

    // The recordings made under this key (with different conditions).
    std::vector<const RememberedExecution*> recorded(const ReplayKey& key) const;
    // Another recording under this key still fits.
    bool has_room(const ReplayKey& key) const;
    // Keeps the recording when it fits in the budget, the texts of its findings shared with the
    // recordings kept before.
    void keep(std::unique_ptr<RememberedExecution> execution);
    // Repeats of the recordings served by their plans and not yet counted.
    DeferredRepeats& deferred_repeats() { return deferred_; }

private:
    DeferredRepeats deferred_;
    // The first recording kept under each hash; the others follow it in the order they were kept.
    std::unordered_map<std::size_t, std::unique_ptr<RememberedExecution>> by_hash_;
    std::size_t bytes_ = 0;
};

}  // namespace tessik::content_support
