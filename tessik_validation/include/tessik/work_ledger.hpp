#pragma once

// The work of one validation, counted in one place. A validation makes one ledger and hands it to
// every step it runs, the validations of embedded files among them: one document, one budget,
// however its files are nested. The totals that the safety limits bound across the whole
// validation live here and are checked here, so that no inspection keeps a total of its own and
// nothing depends on which thread did the work; the counts beside them only tell tests and
// benchmarks what a validation cost, and no limit reads them.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_memo.hpp>
#include <tessik/pdf/document.hpp>

namespace tessik::work_ledger {

// What a validation did, for tests and benchmarks to compare: each count grows with the work it
// names, and none of them is a limit.
struct WorkCounts {
    // Content operators executed (replayed ones are not executed).
    std::uint64_t executed_content_operators = 0;
    // /Contents entries (streams and arrays, at any depth, of pages, forms and patterns) visited
    // by the content walk and its pre-passes.
    std::uint64_t visited_content_entries = 0;
    // Bytes that decodes of content streams produced, each distinct stream once while its bytes
    // are kept: what a decode that failed produced and the stored bytes then taken instead
    // included, and what the reader decoded and let go on the way.
    std::uint64_t decoded_content_bytes = 0;
    // The same for every other stream decoded (fonts, colour profiles, embedded files, XFA,
    // metadata, function streams and the like).
    std::uint64_t decoded_other_bytes = 0;
    // Values derived from objects through the validation's memo, by kind: each object's once,
    // however many uses share it.
    object_memo::DerivationCounts values_derived;
    // Content bytes executed again (and kept text read again by replays), charged to the work
    // meter.
    std::uint64_t content_bytes_executed_again = 0;
    // Validations of embedded files started, at every level.
    std::uint64_t nested_validations = 0;
    // Resource names that content operators looked up (Default colour spaces included): a name
    // a stream uses again is not looked up again.
    std::uint64_t content_resource_lookups = 0;
    // Context texts the content walk wrote ("page 1/XObject /Im0"): once per stream and name, or
    // for a finding; never once per operator.
    std::uint64_t content_context_texts = 0;
    // Inline images read, one at a time as the stream holds them.
    std::uint64_t inline_images_read = 0;
    // Glyph programs of embedded fonts evaluated for their widths: each glyph of each font
    // program once, however many font dictionaries share the program.
    std::uint64_t evaluated_charstrings = 0;
    // Operators and operands those evaluations executed.
    std::uint64_t charstring_operations = 0;
    // Embedded font programs with at least one glyph evaluated.
    std::uint64_t evaluated_font_programs = 0;
    // Structure elements (dictionaries among the kids) visited by the structure walk: each
    // indirect one once, however many paths reach it.
    std::uint64_t structure_element_visits = 0;
    // Structure elements whose own checks ran: once per element object, however many paths
    // reach it.
    std::uint64_t structure_elements_judged = 0;
    // Distinct /Lang strings of structure elements decoded and tested.
    std::uint64_t structure_languages_judged = 0;
    // Kids whose standard type the element checks read: each kid of a /K array once, however
    // many elements share the array.
    std::uint64_t structure_kids_typed = 0;
    // Layouts of table grids made: once per distinct /K of a Table element.
    std::uint64_t table_layouts = 0;
    // Entries of /Alternates arrays followed by the content walk.
    std::uint64_t image_alternates_followed = 0;
    // Values read from optional-content /Order arrays, nested arrays included.
    std::uint64_t order_entries_walked = 0;
    // Blocks of 64 bytes that the content lexer's byte searches read: its work, which grows with
    // the content alone.
    std::uint64_t content_blocks_classified = 0;
    // Actions looked at by the action inspection (each value met, examined or found seen before).
    std::uint64_t examined_actions = 0;
    // Records a content replay added in place of executing again (colour spaces, XObjects, fonts,
    // findings runs and the like), and the executions replayed.
    std::uint64_t replayed_content_records = 0;
    std::uint64_t replayed_content_executions = 0;
    // Drawn text bytes marked as read by the font checks, bytes of drawn text kept by a text of
    // its own rather than shared, and shown codes merged into a set one by one.
    std::uint64_t drawn_bytes_marked = 0;
    std::uint64_t drawn_bytes_kept = 0;
    std::uint64_t shown_codes_merged = 0;
    // Objects the Unicode-name check walked through resources.
    std::uint64_t unicode_name_objects_walked = 0;
    // Annotation positions looked at by the walks over the pages' annotations, and findings those
    // walks added again from what an earlier listing recorded.
    std::uint64_t annotation_positions_visited = 0;
    std::uint64_t listing_findings_replayed = 0;
    // Values the object walks read from arrays of children and single children (/Kids, /Next,
    // /First, /K, /Fields, nested /Order arrays, signature /Reference arrays, and each root), once
    // per array and walk however many nodes share the array; and entries of the leaf arrays
    // (/Names, /Nums, a media clip's /Alt) those walks read, once per array and walk.
    std::uint64_t walk_visits = 0;
    std::uint64_t walk_leaf_entries = 0;
    // Nodes the /Parent climbs of inherited entries examined, the node they start from included:
    // a page's resources once per page object, however often the page tree lists it.
    std::uint64_t parent_climb_steps = 0;
    // Page dictionaries whose /PresSteps and boundary boxes were judged: a page object the page
    // tree lists again is judged once.
    std::uint64_t page_dictionaries_judged = 0;
    // Type 3 font dictionaries read by the content walk: each once, however often text shows it.
    std::uint64_t type3_fonts_read = 0;
    // Page resources without /ColorSpace made for tiling patterns: once per page resources.
    std::uint64_t pattern_fallbacks_made = 0;
    // Embedded font programs tested for validity: once per program and font type.
    std::uint64_t font_programs_tested = 0;
    // Separation arrays compared with the first of their colorant name: once per array and depth.
    std::uint64_t separation_agreements_tested = 0;
    // Selected colour-space values walked for the Separation arrays they reach: once per value,
    // however many selections name it.
    std::uint64_t separation_values_walked = 0;
    // Names read from DeviceN colourant arrays: by the /Colorants check once per array and
    // /Colorants dictionary, and by the Unicode-name check once per array, however many DeviceN
    // arrays share one.
    std::uint64_t devicen_colorant_names_read = 0;
    std::uint64_t unicode_colorant_names_read = 0;
};

// The ledger of one validation: its limits and what it has spent of them.
class WorkLedger {
public:
    explicit WorkLedger(const limits::SafetyLimits& limits);
    WorkLedger(const WorkLedger&) = delete;
    WorkLedger& operator=(const WorkLedger&) = delete;

    const limits::SafetyLimits& limits() const { return limits_; }

    // ---- Decoded bytes ---------------------------------------------------------------------
    // Every byte any stream decodes to counts toward one total of the validation, bounded by
    // max_total_decoded_content_size: a stream served from a cache of decoded bytes is not
    // counted again, and a decode that failed counts what it produced. A charge that would pass
    // the total fails and leaves it as it was: content with TotalContentDecodeLimit, any other
    // stream with TotalDecodedStreamLimit.

    // Bytes of a content stream decoded (a page's /Contents, a form, a pattern, a glyph procedure,
    // an appearance). Decodes charge through decoded_streams, which charges what each produced.
    PdfResult<void> charge_decoded_content(std::size_t bytes);
    // Content bytes executed again, and kept text read again: charged to the work meter.
    PdfResult<void> charge_content_executed_again(std::size_t bytes);
    // Bytes of any other stream decoded.
    PdfResult<void> charge_decoded_stream(std::size_t bytes);
    // One validation of an embedded file of `input_bytes` (under one profile: a file tried as
    // PDF/A-1b and then PDF/A-2b is validated twice): its input counts again, since reading it
    // costs more than decoding it did, and never less than nested_validation_floor, the fixed
    // cost of a validation however small the file. A document thus pays for its embedded files,
    // however many and however nested, out of its own total.
    PdfResult<void> charge_nested_validation(std::size_t input_bytes);
    static constexpr std::size_t nested_validation_floor = std::size_t{64} << 10;
    // The total so far.
    std::size_t decoded_bytes() const { return decoded_bytes_; }
    // What the total may still grow by.
    std::size_t decoded_bytes_left() const;

    // ---- Form invocations ------------------------------------------------------------------
    // One more form (or pattern or glyph procedure inside one) executed; past
    // max_form_invocations, FormInvocationLimit. A replay in place of an execution executes
    // nothing and is charged to the work meter instead.
    PdfResult<void> charge_form_invocations(std::size_t invocations = 1);
    std::size_t form_invocations() const { return form_invocations_; }

    // ---- The work meter --------------------------------------------------------------------
    // Every read of the document's objects (pdf::Document::find, once the document is metered)
    // and the work that does again what was done before, which the totals above do not count
    // (content executed again, replays by what they merge), charge one meter of the validation,
    // its embedded files included. Its fixed ceiling grows with the input
    // (fixed_ceilings::work_meter_floor and work_meter_per_input_byte) and holds whatever the
    // caller's limits say. A charge that would pass the ceiling fails with WorkMeterCeiling, and
    // so does every charge after it; a metered document then finds no object, and the validation
    // ends with that error (work_meter_check).

    // Sets the ceiling from the size of the input being validated; the first input a ledger
    // meets (the outermost document) sets it. A ledger that meets none has the floor.
    void meter_input(std::size_t input_bytes);
    PdfResult<void> charge_work(std::uint64_t units);
    // Whether `units` more fit under the ceiling.
    bool work_fits(std::uint64_t units) const { return meter_->fits(units); }
    std::uint64_t work_charged() const { return meter_->charged(); }
    std::uint64_t work_ceiling() const { return meter_->ceiling(); }
    // WorkMeterCeiling once the meter is exhausted, by a charge here or by a read.
    PdfResult<void> work_meter_check() const;
    // The meter that a document's reads charge (pdf::Document::meter_reads), shared with the
    // documents it meters.
    const std::shared_ptr<pdf::ReadMeter>& read_meter() { return meter_; }

    // ---- Glyph programs --------------------------------------------------------------------
    // Operators and operands that the glyph programs of embedded fonts execute count toward one
    // total of the validation, bounded by fixed_ceilings::charstring_operations beside each
    // glyph's own budget: a glyph evaluated when less than its budget is left gets what is left.
    std::size_t charstring_operations_left() const;
    // Operations executed; at most what was left.
    void charge_charstring_operations(std::size_t operations);

    // ---- Derived values --------------------------------------------------------------------
    // The memo of the document being validated: a validation, and each validation of an embedded
    // file, installs its own for as long as it reads its document (DocumentMemo), since the
    // objects it is keyed by belong to that document. A ledger used without one has a memo of its
    // own that remembers.
    object_memo::ObjectMemo& memo() { return *memo_; }
    // Whether work repeated under the same input is done once: the one switch of every memo of
    // the validation, which its DocumentMemo sets (see there).
    bool reuses_repeated_work() const { return memo_->remembers(); }

    // ---- Counts ----------------------------------------------------------------------------
    WorkCounts& counts() { return counts_; }
    const WorkCounts& counts() const { return counts_; }

private:
    // Adds `bytes` to the decoded total and `count_by` to `count`, or refuses with `refusal` and
    // changes neither.
    PdfResult<void> charge_decoded(std::size_t bytes, PdfError (*refusal)(std::size_t limit), std::uint64_t& count,
                                   std::uint64_t count_by);

    friend class DocumentMemo;

    limits::SafetyLimits limits_;
    WorkCounts counts_;
    object_memo::ObjectMemo own_memo_{true, counts_.values_derived};
    object_memo::ObjectMemo* memo_ = &own_memo_;
    std::size_t decoded_bytes_ = 0;
    std::size_t form_invocations_ = 0;
    std::size_t charstring_operations_ = 0;
    bool input_metered_ = false;
    std::shared_ptr<pdf::ReadMeter> meter_;
};

// What a validation read through `work`'s meter ends in: WorkMeterCeiling once the meter is
// exhausted, whatever it reached otherwise, since the reads the meter refused found nothing and
// a report or an error would speak of what was not read.
template <typename Result>
Result unless_meter_exhausted(const WorkLedger& work, Result result)
{
    if (auto metered = work.work_meter_check(); !metered) {
        return std::unexpected(typename Result::error_type(std::move(metered.error())));
    }
    return result;
}

// The memo of one document's validation, installed in the ledger from construction to
// destruction; the memo it replaced (the embedding document's) comes back after it.
//
// It holds the one switch of repeated work, which every memo of the validation asks
// (WorkLedger::reuses_repeated_work; object_memo.hpp says which memos there are): on, work
// repeated under the same input is done once and its results handed out again. Off, every repeat
// is done again in full: the reports are the same either way, which tests and the fuzzer compare.
class DocumentMemo {
public:
    DocumentMemo(WorkLedger& work, bool reuses_repeated_work)
        : work_(work), memo_(reuses_repeated_work, work.counts_.values_derived), outer_(work.memo_)
    {
        work.memo_ = &memo_;
    }
    // The memo of a document embedded in the one being validated: the switch is the embedding
    // validation's.
    explicit DocumentMemo(WorkLedger& work) : DocumentMemo(work, work.reuses_repeated_work()) {}
    ~DocumentMemo() { work_.memo_ = outer_; }
    DocumentMemo(const DocumentMemo&) = delete;
    DocumentMemo& operator=(const DocumentMemo&) = delete;

private:
    WorkLedger& work_;
    object_memo::ObjectMemo memo_;
    object_memo::ObjectMemo* outer_;
};

}  // namespace tessik::work_ledger
