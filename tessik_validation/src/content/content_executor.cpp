/*
 * Walks the operators of page content and gathers into one summary what they use and show: colour
 * spaces, fonts and text, graphics states, tagging, and syntax and limit findings. Contents are
 * resolved to streams; a stream is decoded or replayed, its inline images are cut out, and its
 * operators run in batches against a graphics state. StreamRun keeps what names resolved to, so a
 * first use looks up and records while later ones mostly count again. Summary, cache, replayer and
 * work ledger outlast a single stream. take_summary moves the summary out, so it has to be the
 * last call.
 */
#include <tessik/content/content_executor.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/content/content_lexer.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/utf8.hpp>
#include <tessik/report_text.hpp>

#include "content_operators.hpp"
#include "content_replayer.hpp"
#include "content_stream_run.hpp"
#include "content_walk_guards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tessik::content_support {

// Graphics-state nesting deeper than this is reported (PDF/A-1 allows 28 levels).
constexpr std::size_t reported_graphics_state_nesting = 28;


// Returns the entry as written together with what it resolves to, since a caller may need the
// reference for its object id and the value for its content. A name that is not found is no error:
// both parts stay empty, and callers test resolved for null.
auto ContentExecutor::StreamRun::resolved_resource(std::string_view category, std::string_view name)
    -> PdfResult<FoundResource>
{
    const auto entry = resource(category, name);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (*entry == nullptr) {
        return FoundResource{};
    }
    const auto resolved = executor.resolve(**entry);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    return FoundResource{*entry, *resolved};
}

namespace {

// The single name operand of an operation, if that is what it has.
std::optional<std::string_view> sole_name(const pdf::ContentOperation& operation)
{
    // "/GS0 gs" gives GS0, while "/GS0 /GS1 gs" or "1 gs" gives nothing, and the operator is then
    // passed over without an error.
    return operation.operands.size() == 1 ? operation.operands[0].as_name() : std::nullopt;
}

// Keeps the first context of an operator outside PDF 1.4. Rare: kept out of the operation loop.
[[gnu::cold]] void record_undefined_operator(ContentExecutionSummary& summary, std::string_view operator_text,
                                             std::string_view context_text)
{
    // try_emplace leaves an existing entry alone, so the context text is copied just for the first
    // sighting of an operator.
    const auto [entry, inserted] = summary.undefined_operators.try_emplace(std::string(operator_text));
    if (inserted) {
        entry->second = context_text;
    }
}

// Whether a dictionary operand, a property list written in place, has no limit findings: its
// values are scalars within the limits. `settled` is where the last one found so in the batch
// stands (an empty list never has any), which is not looked at again; any other is looked at
// every time, as every time is another finding.
[[gnu::noinline]] bool settled_property_list(const pdf::Object& operand, DictionaryPlace& settled)
{
    // The operand has to be a dictionary, as the unchecked dereference shows; the operation loop
    // tests its type before calling.
    const pdf::Dictionary dictionary = *operand.as_dictionary();
    const DictionaryPlace place(dictionary);
    if (place == settled) {
        return true;
    }
    if (!std::ranges::all_of(dictionary.entries(), [](const pdf::DictionaryEntry& entry) {
            return operand_limits::within_scalar_limits(entry.value);
        })) {
        return false;
    }
    // Reached only when the values passed, so a dictionary with findings does not become the
    // settled one and is examined again the next time.
    settled = place;
    return true;
}

// collect_operand_limit_findings for an operand outside the scalar limits, which nearly none is.
// The operation loop checks the operands inline and calls this, which takes the stream's identity
// by reference: taken by value, it would be copied for every operation.
[[gnu::noinline]] void record_operand_limit_findings(const pdf::ContentOperation& operation, const pdf::Object& operand,
                                                    const std::optional<PdfObjectId>& identity,
                                                    std::string_view context_text, ContentExecutionSummary& summary)
{
    collect_operand_limit_findings(operation, operand, identity, context_text, summary);
}

// "/A, /B", the names in byte order.
report_text::Excerpt joined_names(const InheritedNames& names)
{
    report_text::ExcerptBuilder joined(", ");
    for (const std::string& name : names) {
        joined.append("/" + name);
    }
    return std::move(joined).finish();
}

}  // namespace

// The callback handed to the replayer captures this, so the executor has to stay at its address
// while the replayer can call it. names_left_ starts at zero when the work ledger does not reuse
// repeated work.
ContentExecutor::ContentExecutor(const pdf::Document& document, work_ledger::WorkLedger& work,
                                 DecodeCache& cache, const TaggedTextLanguage& tagged_text_language,
                                 FontReading& fonts)
    : document_(document),
      work_(work),
      limits_(work.limits()),
      cache_(cache),
      tagged_text_language_(tagged_text_language),
      fonts_(fonts),
      annotation_listings_(work),
      replayer_(std::make_unique<ContentReplayer>(document, work, tagged_text_language,
                                                  ReplayHost{summary_, font_indices_, [this] { record_form_mcid(); }},
                                                  marked_content_room())),
      names_left_(work.reuses_repeated_work() ? kept_names_ceiling : 0)
{
}

// Defined where content_replayer.hpp is included: destroying the unique_ptr member needs the
// complete ContentReplayer type.
ContentExecutor::~ContentExecutor() = default;

ContentExecutionSummary ContentExecutor::take_summary()
{
    // The ledger's count can include bytes decoded earlier, so the summary gets the difference: a
    // count of 1500 with 1000 before gives 500.
    summary_.decoded_content_bytes =
        static_cast<std::size_t>(work_.counts().decoded_content_bytes - decoded_content_before_);
    // Has to come before the move: the replayer was set up with summary_, which the return leaves
    // moved from.
    replayer_->count_deferred_repeats();
    return std::move(summary_);
}

PdfError ContentExecutor::depth_error() const { return PdfError(error::ReferenceDepth{limits_.max_reference_depth}); }

// Tests the configured limit first and the fixed ceiling second, so a generous configuration still
// cannot nest deeper than native_nesting_ceiling. A depth equal to a limit passes: with a limit of
// 32, 32 is accepted and 33 is an error.
PdfResult<void> ContentExecutor::check_depth(std::size_t depth) const
{
    if (depth > limits_.max_reference_depth) {
        return std::unexpected(depth_error());
    }
    if (depth > native_nesting_ceiling) {
        return std::unexpected(PdfError(error::ReferenceDepth{native_nesting_ceiling, "content nesting"}));
    }
    return {};
}

PdfResult<const pdf::Object*> ContentExecutor::resolve(const pdf::Object& object) const
{
    return object_resolution::resolve_optional(document_, object, limits_.max_reference_depth);
}

// Runs /Contents, either a single stream or an array of them, as one continuous piece of content.
// Anything else counts as empty content, while a failure to resolve or run a stream is returned at
// once.
PdfResult<void> ContentExecutor::execute_contents(const pdf::Object& contents, const ResourceContext& context,
                                                  ExecutionFrame frame, std::string_view context_text,
                                                  std::size_t depth)
{
    if (auto checked = check_depth(depth); !checked) {
        return checked;
    }
    const auto resolved = resolve(contents);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        ++work_.counts().visited_content_entries;
        return {};
    }
    // Carried from stream to stream, because an operation may be split between two of them. If the
    // first ends in "1 0 0" and the second starts with "rg", the first leaves "1 0 0" as its tail
    // and the second is read as "1 0 0", a newline and "rg".
    UnfinishedEnd unfinished;
    std::optional<PdfObjectId> last_identity;
    if ((*resolved)->as_array()) {
        auto streams = listed_content_streams(document_, contents, limits_.max_reference_depth, depth, work_);
        if (!streams) {
            return std::unexpected(std::move(streams.error()));
        }
        for (const ListedContentStream& listed : *streams) {
            // A listed stream brings its own depth, which can be greater than that of the array it
            // was reached from, so it is tested once more.
            if (auto checked = check_depth(listed.depth); !checked) {
                return checked;
            }
            // Remembered so that content still unclosed after the last stream is reported against
            // that stream.
            last_identity = listed.identity;
            if (auto done = execute_stream(listed.identity, listed.stream, context, frame, context_text, listed.depth,
                                           unfinished);
                !done) {
                return done;
            }
        }
    } else {
        ++work_.counts().visited_content_entries;
        const auto stream = (*resolved)->as_stream();
        // Contents that resolve to something other than a stream, a number for instance, have been
        // counted as visited and are otherwise ignored.
        if (!stream) {
            return {};
        }
        last_identity = identity_of(contents);
        if (auto done = execute_stream(last_identity, *stream, context, frame, context_text, depth, unfinished);
            !done) {
            return done;
        }
    }
    // Operands left without an operator at the very end are dropped, as readers drop them.
    if (unfinished.unclosed) {
        record_unclosed_content(last_identity, context_text);
    }
    return {};
}

void ContentExecutor::record_unclosed_content(std::optional<PdfObjectId> identity, std::string_view context_text)
{
    summary_.unreadable_content.push(RuleFailure{
        identity,
        fmt::format("{} cannot be read to its end: a string, array or dictionary in it never closes", context_text)});
}

// Runs one stream of a page, or lets the replayer stand in for the run when the page listings
// repeat it. On return, unfinished describes how this stream ended, whichever way was taken.
PdfResult<void> ContentExecutor::execute_stream(std::optional<PdfObjectId> identity, const pdf::Stream& stream,
                                                const ResourceContext& context, ExecutionFrame frame,
                                                std::string_view context_text, std::size_t depth,
                                                UnfinishedEnd& unfinished)
{
    // Tells the code after the call whether the bytes were really run: the replayer may return
    // without calling execute, and then nothing has written unfinished.
    bool executed = false;
    // Runs on `frame`, which the replayer sets to the entry state it keys on.
    const auto execute = [&](const ExecutionEntry& entry, std::string_view stream_context_text) -> PdfResult<void> {
        executed = true;
        const auto bytes = bytes_to_execute(pdf::Object(stream), identity);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        // Passes unfinished on, so execute_decoded both reads the tail of the stream before and
        // leaves this stream's own.
        return execute_decoded(identity, **bytes, entry.context, frame, stream_context_text, entry.depth,
                               &unfinished);
    };
    const ExecutionEntry entry{procedure_of(stream), ReplayedKind::PageContent, context,     frame.state,
                               frame.saved_states,   frame.marked_content,      depth,       inside_pattern_or_glyph(),
                               !image_path_.empty()};
    // A stream that continues what the one before left unfinished is not run alone: it is not
    // remembered.
    if (!context.page_listing || !identity || !unfinished.tail.empty()) {
        return execute(entry, context_text);
    }
    // A stream that pages list again (shared by pages, page-tree entries or /Contents entries)
    // runs once per state it starts in; the page's others are run as they come.
    auto done = cache_.listed_repeatedly(*identity) ? replayer_->run(entry, context_text, execute, &frame)
                                                    : execute(entry, context_text);
    // Stands before the error test, so a listing that failed is reported to the cache as well.
    cache_.page_listing_ran(*identity);
    if (!done) {
        return done;
    }
    // Keeps the end of a stream for its replays. A run with a tail stores it under the stream's
    // identity; a replay, which reads no bytes, fetches it from there, and a missing entry means
    // that no tail was left. Without this, the stream after a replayed one would lose the operands
    // left over for it.
    if (executed && !unfinished.tail.empty()) {
        unfinished_ends_.insert_or_assign(*identity, unfinished);
    } else if (!executed) {
        const auto found = unfinished_ends_.find(*identity);
        unfinished = found == unfinished_ends_.end() ? UnfinishedEnd{} : found->second;
    }
    return done;
}

PdfResult<std::shared_ptr<const std::string>> ContentExecutor::bytes_to_execute(const pdf::Object& stream,
                                                                                std::optional<PdfObjectId> identity)
{
    if (auto counted = count_text_read_again(); !counted) {
        return std::unexpected(counted.error());
    }
    // Asked before decoding, since the decode call is given the same cache and may change the
    // answer.
    const bool executed_before = identity && cache_.counted(*identity);
    auto bytes = decode_content_stream_cached(document_, stream, identity, cache_, work_);
    if (!bytes) {
        return bytes;
    }
    // Running known bytes again costs work though they need not be decoded anew, so they are
    // charged by decoded size: a 5000-byte stream the cache has counted adds 5000. A stream
    // without identity is not recognised and adds nothing here.
    if (executed_before) {
        if (auto counted = work_.charge_content_executed_again((*bytes)->size()); !counted) {
            return std::unexpected(counted.error());
        }
    }
    return bytes;
}

PdfResult<void> ContentExecutor::count_text_read_again()
{
    return work_.charge_content_executed_again(replayer_->take_text_read_again());
}

PdfResult<const pdf::Object*> ContentExecutor::find_resource(const std::optional<pdf::Dictionary>& resources,
                                                             const std::optional<pdf::Dictionary>& page_resources,
                                                             bool resources_are_inherited, std::string_view category,
                                                             std::string_view name, InheritedNames* inherited_names)
{
    // Counted ahead of the search, so a lookup that fails or finds nothing counts too.
    ++work_.counts().content_resource_lookups;
    return resource(document_, limits_, resources, page_resources, resources_are_inherited, category, name,
                    inherited_names, replayer_->page_resources_read());
}

namespace {

// The bytes a text operator shows. A lone string, the operand of most of them, is used where it
// is; anything else is gathered into `buffer`.
std::string_view shown_bytes(std::span<const pdf::Object> operands, std::string& buffer)
{
    // The result points into the operand or into buffer, so it is valid only until the operands go
    // or buffer is filled again. "(Hello) Tj" is used in place; "[(He) 20 (llo)] TJ" has an array
    // as its operand and is gathered.
    if (operands.size() == 1) {
        if (const auto text = operands[0].as_string()) {
            return text->bytes;
        }
    }
    buffer.clear();
    collect_shown_text_bytes(operands, buffer);
    return buffer;
}

}  // namespace

[[gnu::always_inline]] inline PdfResult<void> ContentExecutor::show_text(StreamRun& run,
                                                                        const pdf::ContentOperation& operation)
{
    const GraphicsState& state = run.frame.state;
    // Content starts out in DeviceGray, so text shown before a fill colour or colour space is
    // selected uses that default.
    if (!state.nonstroking_color_space_selected) {
        summary_.uses_default_gray = true;
    }
    const std::string_view shown = shown_bytes(operation.operands, run.shown_bytes);
    if (shown.empty()) {
        return {};
    }
    // What text does from here on depends on the font, absent or not.
    replayer_->note_font_read(state.font.get());
    // Stands before the test for a font, so text without a usable font is still examined for
    // language and tagging.
    if (run.context.inspect_pdfua_content) {
        check_text_language(run);
    }
    if (!state.font) {
        return {};
    }
    // The stream remembers the fonts it shows text with: most text operators use one of a few.
    // Found by address, so that text shown with a known font leaves its reference count alone.
    const auto known = std::ranges::find(run.shown_fonts, state.font.get(),
                                         [](const ShownFont& shown) { return shown.font.get(); });
    // A font not among the remembered ones takes a slot there, which may push out another.
    ShownFont& shown_font = known != run.shown_fonts.end() ? *known : first_shown_font(run);
    // Read at once into what the font checks ask of it, and let go.
    const MarkedContentStack& marked_content = run.frame.marked_content;
    // Rendering mode 3 draws nothing, hence the flag: the bytes are recorded either way but are
    // marked as drawn or not. The open marked content goes with them.
    summary_.fonts[shown_font.use].shown_text.record(
        shown, state.rendering_mode != 3,
        {marked_content.actual_text_open(), current_page_object_id_, marked_content.innermost_mcid()},
        &work_.counts());
    // type3_read with a null type3 means the font was looked at and is not Type 3. Ordinary text
    // thus ends here; a font not yet looked at goes on to show_type3_text, which finds out.
    if (shown_font.type3_read && shown_font.type3 == nullptr) {
        return {};
    }
    return show_type3_text(run, shown_font, shown);
}

[[gnu::always_inline]] inline PdfResult<void> ContentExecutor::select_font(StreamRun& run,
                                                                          const pdf::ContentOperation& operation)
{
    GraphicsState& state = run.frame.state;
    // Tf takes a name and a size, as in "/F1 12 Tf"; the size is not read. With other operands the
    // font is cleared rather than kept, so text that follows is not credited to the font before.
    const auto name = operation.operands.size() == 2 ? operation.operands[0].as_name() : std::nullopt;
    if (!name) {
        state.font.reset();
        return {};
    }
    // Content selects the same font again and again: the name is compared with the one selected
    // last, and the font's reference count is left as it is.
    if (const auto* last = run.fonts.last(*name); last != nullptr && state.font == *last) {
        return {};
    }
    return select_named_font(run, *name);
}

// Runs for every operation of every stream, so it is inlined into the loop of execute_decoded:
// the operators that only change the state (q, Q, Tr, EMC) cost no call there, and the result of
// those that cannot fail needs no check.
[[gnu::always_inline]] inline PdfResult<void>
ContentExecutor::execute_operation(StreamRun& run, const pdf::ContentOperation& operation, ContentOperator code)
{
    using enum ContentOperator;
    // Operators that take no operands are passed over when some stand before them, so "1 q" saves
    // nothing.
    const bool no_operands = operation.operands.empty();
    switch (code) {
    case Save:
        if (no_operands) {
            auto& saved = run.frame.saved_states;
            // Depth this q would reach. With 28 states saved it is 29, which is above 28 and
            // reported, and the run goes on; a depth above max_reference_depth is an error, raised
            // before the state is pushed.
            const std::size_t nesting = saved.size() + 1;
            if (nesting > limits_.max_reference_depth) {
                return std::unexpected(depth_error());
            }
            saved.push_back(run.frame.state);
            if (nesting > reported_graphics_state_nesting) {
                summary_.excessive_graphics_state_nesting.push(StreamRun::numbered(
                    run.nesting_finding, static_cast<std::int64_t>(nesting), [&] {
                        return RuleFailure{std::nullopt, fmt::format("{} reaches graphics-state nesting depth {}",
                                                                     run.context_text, nesting)};
                    }));
            }
        }
        return {};
    case Restore:
        // A Q without a matching q is passed over and leaves the state as it is.
        if (no_operands && !run.frame.saved_states.empty()) {
            // Moved out before the pop, which destroys the saved entry.
            run.frame.state = std::move(run.frame.saved_states.back());
            run.frame.saved_states.pop_back();
        }
        return {};
    case StrokeGray:
    case FillGray:
        // Where run.colored() does not hold, colour operators are skipped: they neither change the
        // state nor record a colour space.
        return run.colored() ? select_device_color(run, DeviceColorFamily::Gray, code == StrokeGray)
                             : PdfResult<void>{};
    case StrokeRgb:
    case FillRgb:
        return run.colored() ? select_device_color(run, DeviceColorFamily::Rgb, code == StrokeRgb) : PdfResult<void>{};
    case StrokeCmyk:
    case FillCmyk:
        return run.colored() ? select_device_color(run, DeviceColorFamily::Cmyk, code == StrokeCmyk)
                             : PdfResult<void>{};
    case StrokeColorSpace:
    case FillColorSpace:
        return run.colored() ? select_color_space(run, operation, code == StrokeColorSpace) : PdfResult<void>{};
    case StrokeColorPattern:
    case FillColorPattern:
        // Most SCN and scn set a colour: a pattern is painted only in a pattern space.
        if (run.colored() &&
            (code == StrokeColorPattern ? run.frame.state.stroking_pattern : run.frame.state.nonstroking_pattern)) {
            return paint_with_pattern(run, operation);
        }
        return {};
    case RenderingIntent:
        if (const auto name = sole_name(operation)) {
            record_rendering_intent(run, *name, run.context_text);
        }
        return {};
    case GraphicsState:
        if (const auto name = sole_name(operation)) {
            return apply_graphics_state(run, *name);
        }
        return {};
    case Font: return select_font(run, operation);
    case RenderingMode:
        // Tr without exactly one integer operand keeps the mode in force.
        if (operation.operands.size() == 1) {
            if (const auto mode = operation.operands[0].as_integer()) {
                run.frame.state.rendering_mode = *mode;
            }
        }
        return {};
    case ShowText: return show_text(run, operation);
    case PaintXObject:
        if (const auto name = sole_name(operation)) {
            return paint_xobject(run, *name);
        }
        return {};
    case Shading:
        if (const auto name = sole_name(operation); name && run.colored()) {
            return paint_shading(run, *name);
        }
        return {};
    case InlineImage:
        // Looks at tagging alone. The image's colour space, filters and intent were recorded when
        // it was cut out, before marked content could be followed.
        if (no_operands && run.context.inspect_pdfua_content) {
            record_untagged_content(run, RepeatedFinding::UntaggedInlineImage);
        }
        return {};
    case Stroke:
        if (no_operands) {
            paint_path(run, true, false);
        }
        return {};
    case Fill:
        if (no_operands) {
            paint_path(run, false, true);
        }
        return {};
    case FillStroke:
        if (no_operands) {
            paint_path(run, true, true);
        }
        return {};
    // The first flag says whether the operator opens a sequence that a later EMC closes, which a
    // marked point does not; the second says whether it is the form with a property list.
    case BeginMarked: return begin_marked_content(run, operation, true, false);
    case BeginMarkedProperties: return begin_marked_content(run, operation, true, true);
    case MarkedPoint: return begin_marked_content(run, operation, false, false);
    case EndMarked: run.frame.marked_content.pop(); return {};
    case Undefined: record_undefined_operator(summary_, operation.operator_text, run.context_text); return {};
    case Ignored: return {};
    }
    return {};
}

// Works in a fixed order: join the tail left before, cut out the inline images, inspect the
// syntax, decode and run the operators, then hand on what is unfinished. An error ends the stream
// at that step, and what was recorded until then stays in the summary.
PdfResult<void> ContentExecutor::execute_decoded(std::optional<PdfObjectId> identity, std::string_view bytes,
                                                 const ResourceContext& context, ExecutionFrame frame,
                                                 std::string_view context_text, std::size_t depth,
                                                 UnfinishedEnd* unfinished)
{
    StreamRun run(*this, identity, context, frame, context_text, depth);
    // What the stream before left unfinished is read first; those bytes were decoded once already.
    std::string continued;
    // Joined with a newline so that tokens do not run together: a tail "12" before "34" must stay
    // two numbers and not become 1234. From here on bytes points into continued, which therefore
    // lives as long as the function.
    if (unfinished != nullptr && !unfinished->tail.empty()) {
        if (auto counted = work_.charge_content_executed_again(unfinished->tail.size()); !counted) {
            return std::unexpected(counted.error());
        }
        continued.reserve(unfinished->tail.size() + 1 + bytes.size());
        continued.append(unfinished->tail).append(1, '\n').append(bytes);
        bytes = continued;
    }
    // Cleared once the old tail is joined, so an early return does not hand the same tail to the
    // next stream as well.
    if (unfinished != nullptr) {
        *unfinished = UnfinishedEnd{};
    }
    // Inline images are recorded as they are cut out, before the stream's operators run.
    std::optional<std::string> image_context;
    PdfResult<void> images_recorded;
    std::uint64_t* const blocks_classified = &work_.counts().content_blocks_classified;
    // The callback can answer no more than go on or stop, so an error is kept in images_recorded
    // and returned after the cut. The context text is built at the first image and shared by the
    // others.
    const ContentBytes cut = cut_inline_images(
        bytes,
        [&](const InlineImage& image) {
            if (!image_context) {
                image_context = run.within("inline image");
            }
            images_recorded = record_inline_image(run, image, *image_context);
            return images_recorded.has_value();
        },
        blocks_classified);
    if (!images_recorded) {
        return images_recorded;
    }
    const std::string_view ordinary = cut.view();
    // Sees the content without its inline images, whose binary data could look like unbalanced
    // brackets.
    const bool balanced =
        inspect_balanced_content_syntax(ordinary, run.identity, context_text, summary_, blocks_classified);
    if (!balanced) {
        inspect_content_syntax_limits(ordinary, run.identity, context_text, summary_);
    }
    const ContentBytes normalized = normalize_digit_suffixed_operators(ordinary, blocks_classified);

    // A pattern, form or glyph run by an operator comes back into this function while the outer
    // batch is still being read, so the nesting level picks the decoder. Levels rise by one at a
    // time, which is why adding a single decoder is enough, and decoders are kept for later
    // streams.
    const NestingLevel level(stream_nesting_);
    if (decoders_.size() < stream_nesting_) {
        decoders_.push_back(std::make_unique<pdf::ContentDecoder>());
    }
    // Refers to the decoder itself and not to its slot: a nested stream may make the vector grow
    // and move the pointers, but the decoder stays where it is.
    pdf::ContentDecoder& decoder = *decoders_[stream_nesting_ - 1];
    std::string_view readable = normalized.view();
    std::optional<pdf::RecoveredContent> recovered;
    // Recovery is the second attempt, for content that is unbalanced or that the decoder refuses
    // to start on. recovered owns the new bytes, so it has to outlive readable.
    if (!balanced || !decoder.start(readable)) {
        // Read as viewers read it: what cannot stand where it is written is passed over.
        recovered = pdf::recover_content(readable);
        readable = recovered->bytes;
        if (recovered->passed_over > 0) {
            summary_.passed_over_content.push(RuleFailure{
                run.identity, fmt::format("{} holds {} token{} that cannot stand where written, passed over", context_text,
                                          recovered->passed_over, recovered->passed_over == 1 ? "" : "s")});
        }
        // Content that cannot be started even after recovery becomes a finding and not an error,
        // so the rest of the page still runs. No tail is left, since unfinished was cleared above.
        if (!decoder.start(readable)) {
            record_unclosed_content(run.identity, context_text);
            return {};
        }
    }
    for (auto batch = decoder.next_batch(); !batch.empty(); batch = decoder.next_batch()) {
        work_.counts().executed_content_operators += batch.size();
        // Property lists are told apart by where they stand, and a new batch may put another one
        // in the same place, so nothing learnt about places is carried over.
        run.written_property_list.forget();
        // Kept here rather than in `run`, which the loop would then reach for on every operation.
        DictionaryPlace settled;
        for (const pdf::ContentOperation& operation : batch) {
            // Limits are tested before ignored operators are skipped, since an operand can exceed
            // them whatever its operator does. Scalars within limits pass at the first test; a
            // dictionary gets a second one through settled_property_list.
            for (const pdf::Object& operand : operation.operands) {
                if (!operand_limits::within_scalar_limits(operand) &&
                    (operand.type() != pdf::Object::Type::Dictionary ||
                     !settled_property_list(operand, settled))) [[unlikely]] {
                    record_operand_limit_findings(operation, operand, run.identity, context_text, summary_);
                }
            }
            // Most operators change nothing the executor follows.
            const ContentOperator code = content_operator(operation.operator_text);
            if (code == ContentOperator::Ignored) {
                continue;
            }
            if (auto done = execute_operation(run, operation, code); !done) {
                return done;
            }
        }
    }
    const bool unclosed = recovered && recovered->unfinished_at;
    if (unfinished != nullptr) {
        // The tail starts with the operands of the unfinished operation, as read, and goes on with
        // the unclosed construct, as written.
        const std::size_t from = std::min(decoder.unfinished_operation_start(), readable.size());
        // If recovery reads "1 0 0 " and stops at an unclosed "[(a)", from is 0 and readable is 6
        // long, so the tail is "1 0 0 " plus the written text from 6 on, "[(a)". This needs the
        // recovered bytes to match the written ones position for position. Without recovery
        // readable is the whole text and the second part is empty.
        unfinished->tail.assign(readable.substr(from)).append(normalized.view().substr(readable.size()));
        unfinished->unclosed = unclosed;
    } else if (unclosed) {
        // With no following stream to close it, the construct is reported here. Otherwise
        // execute_contents reports it, after the last stream has had its chance.
        record_unclosed_content(run.identity, context_text);
    }
    // Reported at the end so that one finding per run names them together; by then
    // resolve_color_space has taken off the names that merely stand for a device space.
    if (!run.inherited_names.empty()) {
        summary_.inherited_resources.push(
            RuleFailure{run.identity, fmt::format("{} refers to resources inherited from its page: {}", context_text,
                                                  joined_names(run.inherited_names))});
    }
    return {};
}

// Records what one inline image uses, under a context shared by the images of the stream. It runs
// during the cut, so it relies on the stream's resources and not on the graphics state.
PdfResult<void> ContentExecutor::record_inline_image(StreamRun& run, const InlineImage& image,
                                                     std::string_view image_context)
{
    ++work_.counts().inline_images_read;
    // An uncoloured Type 3 glyph takes its colour from the text, so a colour space named in it is
    // not recorded.
    if (!run.context.uncolored_type3_glyph && image.color_space) {
        // Most images of a stream name one colour space: it is resolved and recorded once, and
        // counted again for the others.
        if (const std::size_t* held = run.inline_color_spaces.find(*image.color_space)) {
            summary_.selected_color_spaces.add_again(*held);
        } else {
            const pdf::Object name(pdf::Name{*summary_.store->text(*image.color_space)});
            const auto selection =
                record_color_space(name, run.context.resources, run.context.page_resources,
                                   run.context.resources_are_inherited, image_context, &run.inherited_names);
            if (!selection) {
                return std::unexpected(selection.error());
            }
            // Kept after recording has succeeded, as the position is what add_again needs for the
            // next image with this name.
            run.inline_color_spaces.keep(*image.color_space, selection->position);
        }
    }
    // This and the two tests below keep the context of the first image with the property; later
    // images leave it alone.
    if (image.has_lzw && !summary_.inline_image_lzw_context) {
        summary_.inline_image_lzw_context = image_context;
    }
    if (image.has_invalid_pdfa2_filter && !summary_.inline_image_invalid_filter_context) {
        summary_.inline_image_invalid_filter_context = image_context;
    }
    if (image.has_interpolate && !summary_.inline_image_interpolate_context) {
        summary_.inline_image_interpolate_context = image_context;
    }
    if (image.rendering_intent) {
        record_rendering_intent(run, *image.rendering_intent, image_context);
    }
    return {};
}

void ContentExecutor::record_rendering_intent(StreamRun& run, std::string_view name, std::string_view context_text)
{
    // Only the first context of a name is kept: a name the stream named last is known already.
    if (is_standard_rendering_intent(name) || name == run.last_invalid_intent) {
        return;
    }
    // Remembers the raw name, while the summary is keyed by its decoded form. A stream that
    // repeats one bad intent a hundred times touches the map once.
    run.last_invalid_intent.emplace(name);
    auto [entry, inserted] = summary_.invalid_rendering_intents.try_emplace(utf8::decode_lossy(name));
    if (inserted) {
        entry->second = context_text;
    }
}

PdfResult<void> ContentExecutor::select_device_color(StreamRun& run, DeviceColorFamily family, bool stroking)
{
    // Indexed by the value of DeviceColorFamily, so the rows have to stay in the order of its
    // enumerators.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, device_color_families> names{{
        {"DefaultGray", "DeviceGray"}, {"DefaultRGB", "DeviceRGB"}, {"DefaultCMYK", "DeviceCMYK"}}};
    // The resources of a stream do not change while it runs, so each family resolves to the same
    // selection every time: resolved on first use, recorded again on every use.
    std::optional<RecordedSelection>& selection = run.device_selections[static_cast<std::size_t>(family)];
    // Meaningful only once selection is set, as the branch below fills both together.
    std::size_t& held = run.device_selections_held[static_cast<std::size_t>(family)];
    if (selection) {
        summary_.selected_color_spaces.add_again(held);
    } else {
        const auto [default_name, device_name] = names[static_cast<std::size_t>(family)];
        auto resolved = default_color_space_selection(default_name, device_name, run.context.resources,
                                                      run.context.page_resources, run.within(default_name));
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        selection = std::move(*resolved);
        // The record is handed over from the kept selection, whose ICC flag is read again below on
        // this and later uses.
        held = summary_.selected_color_spaces.add_held(selection->record);
    }
    GraphicsState& state = run.frame.state;
    // The ICC-CMYK flag follows the space actually in use: an earlier ICC-based selection no
    // longer holds once a device colour operator runs.
    (stroking ? state.stroking_color_space_selected : state.nonstroking_color_space_selected) = true;
    (stroking ? state.stroking_pattern : state.nonstroking_pattern) = false;
    (stroking ? state.stroking_icc_cmyk : state.nonstroking_icc_cmyk) = selection->selection.is_icc_cmyk;
    return {};
}

// A name resolves to the same selection every time within a stream (its resources and the names
// it has taken from the page stay as they are), so it is resolved, and its context text built
// and held, on first use and counted again on every later use.
[[gnu::always_inline]] inline PdfResult<void> ContentExecutor::select_color_space(StreamRun& run,
                                                                                const pdf::ContentOperation& operation,
                                                                                bool stroking)
{
    // CS and cs take a single name; with other operands the current colour space stays selected.
    const auto name = sole_name(operation);
    if (!name) {
        return {};
    }
    // Strokes and fills have separate tables because the recorded context includes the operator,
    // CS or cs. A name used with both is therefore resolved and held once for each.
    const HeldSelection* held = (stroking ? run.stroking_color_spaces : run.nonstroking_color_spaces).find(*name);
    if (held != nullptr) {
        summary_.selected_color_spaces.add_again(held->position);
    } else {
        const auto first = first_color_space_selection(run, operation.operands[0], operation.operator_text, stroking);
        if (!first) {
            return std::unexpected(first.error());
        }
        held = *first;
    }
    GraphicsState& state = run.frame.state;
    (stroking ? state.stroking_color_space_selected : state.nonstroking_color_space_selected) = true;
    (stroking ? state.stroking_pattern : state.nonstroking_pattern) = held->selection.is_pattern;
    (stroking ? state.stroking_icc_cmyk : state.nonstroking_icc_cmyk) = held->selection.is_icc_cmyk;
    return {};
}

// Resolves and records a name and keeps the outcome in the table for its side, returning a pointer
// to the kept entry or the error. The object must be a name, which select_color_space has made
// sure of.
auto ContentExecutor::first_color_space_selection(StreamRun& run, const pdf::Object& name,
                                                  std::string_view operator_text, bool stroking)
    -> PdfResult<const HeldSelection*>
{
    return (stroking ? run.stroking_color_spaces : run.nonstroking_color_spaces)
        .keep_found(*name.as_name(),
                    record_color_space(name, run.context.resources, run.context.page_resources,
                                       run.context.resources_are_inherited, run.within(operator_text),
                                       &run.inherited_names));
}

// Runs only once SCN or scn finds a pattern space selected.
[[gnu::always_inline]] inline PdfResult<void>
ContentExecutor::paint_with_pattern(StreamRun& run, const pdf::ContentOperation& operation)
{
    if (operation.operands.empty()) {
        return {};
    }
    // The pattern name comes last: in "0.5 /P1 scn" the number is the tint for an uncoloured
    // pattern. A last operand that is no name selects no pattern, so nothing is run.
    const auto name = operation.operands.back().as_name();
    if (!name) {
        return {};
    }
    NamedResource* pattern = run.patterns.find(*name);
    if (pattern == nullptr) {
        auto found = first_named_resource(run, run.patterns, "Pattern", *name);
        if (!found) {
            return std::unexpected(found.error());
        }
        pattern = *found;
    }
    // A name without a resource is kept as an empty entry, so its later uses end here without
    // another lookup.
    if (pattern->entry == nullptr) {
        return {};
    }
    // A shading pattern selected again records its colour space again, and nothing else.
    if (pattern->first_use.repeatable) {
        // Reads color_space unchecked: a pattern may be marked repeatable only when its first use
        // has also set that position.
        summary_.selected_color_spaces.add_again(*pattern->first_use.color_space);
        return {};
    }
    return execute_named_pattern(run, *pattern);
}

// Runs the pattern one level deeper, with the state and marked content in force. execute_pattern
// gets a pointer to first_use, where it can leave what paint_with_pattern needs to skip the next
// run.
PdfResult<void> ContentExecutor::execute_named_pattern(StreamRun& run, NamedResource& pattern)
{
    return execute_pattern(*pattern.entry, run.context, run.frame.state, run.frame.marked_content, pattern.context,
                           run.depth + 1, &pattern.first_use);
}

auto ContentExecutor::first_named_resource(StreamRun& run, KeptNames<NamedResource>& kept, std::string_view category,
                                           std::string_view name) -> PdfResult<NamedResource*>
{
    return kept.keep_found(name, named_resource(run, category, name));
}

auto ContentExecutor::named_resource(StreamRun& run, std::string_view category, std::string_view name)
    -> PdfResult<NamedResource>
{
    const auto entry = run.resource(category, name);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (*entry == nullptr) {
        return NamedResource{};
    }
    // Builds the context once for the name: with the context "page 3", the category XObject and
    // the name Im1 it reads "page 3/XObject /Im1". The first_use part starts empty and is left to
    // the run of the resource.
    return NamedResource{
        *entry, write_context(work_, "{}/{} /{}", run.context_text, category, report_text::name_excerpt(name)), {}, {}};
}

[[gnu::always_inline]] inline PdfResult<void> ContentExecutor::apply_graphics_state(StreamRun& run,
                                                                                  std::string_view name)
{
    std::optional<GraphicsStateEffect>* effect = run.graphics_states.find(name);
    // Has three answers: a null pointer means the name was not looked up yet, a pointer to an
    // empty optional that it leads to no dictionary, and a filled one that the effect can be
    // applied.
    if (effect == nullptr) {
        const auto found = first_graphics_state_effect(run, name);
        if (!found) {
            return std::unexpected(found.error());
        }
        effect = *found;
    }
    if (!*effect) {
        return {};
    }
    // The first gs with this name adds the use and keeps its position; later ones in the stream
    // raise the count at that position.
    if ((*effect)->held) {
        summary_.extgstates.add_again(*(*effect)->held);
    } else {
        (*effect)->held = summary_.extgstates.add_held((*effect)->use);
    }
    if ((*effect)->transparent) {
        summary_.pages_with_transparency.insert(current_page_);
    }
    // An absent entry leaves the state as it is; an absent /op does not take the value of /OP.
    GraphicsState& state = run.frame.state;
    state.stroking_overprint = (*effect)->stroking_overprint.value_or(state.stroking_overprint);
    state.nonstroking_overprint = (*effect)->nonstroking_overprint.value_or(state.nonstroking_overprint);
    state.overprint_mode = (*effect)->overprint_mode.value_or(state.overprint_mode);
    return {};
}

auto ContentExecutor::first_graphics_state_effect(StreamRun& run, std::string_view name)
    -> PdfResult<std::optional<GraphicsStateEffect>*>
{
    return run.graphics_states.keep_found(name, graphics_state_effect(run, name));
}

auto ContentExecutor::graphics_state_effect(StreamRun& run, std::string_view name)
    -> PdfResult<std::optional<GraphicsStateEffect>>
{
    const auto found = run.resolved_resource("ExtGState", name);
    if (!found) {
        return std::unexpected(found.error());
    }
    // A missing resource, and below it one that is not a dictionary, gives an empty effect. gs
    // then changes nothing and records nothing, and the run goes on.
    if (found->resolved == nullptr) {
        return std::nullopt;
    }
    const auto dictionary = found->resolved->as_dictionary();
    if (!dictionary) {
        return std::nullopt;
    }
    const auto transparent = extgstate_has_transparency(*dictionary);
    if (!transparent) {
        return std::unexpected(transparent.error());
    }
    const std::size_t depth = limits_.max_reference_depth;
    const auto stroking = resolved_bool(document_, *dictionary, "OP", depth);
    const auto nonstroking = resolved_bool(document_, *dictionary, "op", depth);
    const auto mode = object_resolution::resolved_integer(document_, *dictionary, "OPM", depth);
    // When several entries fail, the error of /OP is returned before that of /op, and that before
    // /OPM.
    if (!stroking || !nonstroking || !mode) {
        return std::unexpected(!stroking ? stroking.error() : !nonstroking ? nonstroking.error() : mode.error());
    }
    // The object id is taken from the entry, where the reference still stands, and the use from
    // the resolved value. The last member, held, stays empty until the effect is applied.
    return GraphicsStateEffect{
        ExtGStateUse{resource_object_id(*found->entry), *found->resolved},
        *transparent, *stroking, *nonstroking, *mode, std::nullopt};
}

// Looks at constant alpha, soft mask and blend mode in that order and stops at the first that
// makes content transparent: with /ca 0.5 the result is true and neither /SMask nor /BM is read.
PdfResult<bool> ContentExecutor::extgstate_has_transparency(const pdf::Dictionary& dictionary)
{
    const auto below_one = [&](std::string_view key) -> PdfResult<bool> {
        const pdf::Object* value = dictionary.find(key);
        if (value == nullptr) {
            return false;
        }
        const auto resolved = resolve(*value);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const auto number = *resolved == nullptr ? std::nullopt : object_resolution::object_number(**resolved);
        // 0.99 is below one and 1.0 is not. A value that is no number counts as opaque.
        return number && *number < 1.0;
    };
    for (const std::string_view alpha : {"CA", "ca"}) {
        const auto below = below_one(alpha);
        // Leaves the loop on an error as well as on a hit; just a plain false goes on to the next
        // key.
        if (!below || *below) {
            return below;
        }
    }
    if (const pdf::Object* mask = dictionary.find("SMask")) {
        const auto resolved = resolve(*mask);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        // A soft mask that is null counts as absent, and /None switches masking off; other values
        // count as transparency.
        if (*resolved != nullptr && !(*resolved)->is_null() && !(*resolved)->is_name("None")) {
            return true;
        }
    }
    const auto blend = object_resolution::resolved_name(document_, dictionary, "BM", limits_.max_reference_depth);
    if (!blend) {
        return std::unexpected(blend.error());
    }
    // An absent /BM gives false. Normal and Compatible both paint without blending, so they do not
    // count.
    return blend->has_value() && **blend != "Normal" && **blend != "Compatible";
}

PdfResult<void> ContentExecutor::select_named_font(StreamRun& run, std::string_view name)
{
    GraphicsState& state = run.frame.state;
    if (const auto* known = run.fonts.find(name)) {
        // Compared before it is assigned, which spares the reference count when the font is
        // already the current one.
        if (state.font != *known) {
            state.font = *known;
        }
        return {};
    }
    const auto entry = run.resource("Font", name);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    std::shared_ptr<const SelectedFont> font;
    // For a missing resource the pointer stays null and is kept under the name all the same.
    // Selecting it clears the font, and text shown afterwards ends early in show_text.
    if (*entry != nullptr) {
        font = std::make_shared<const SelectedFont>(
            content_support::select_font(**entry, run.context_text, name, *summary_.store));
    }
    state.font = run.fonts.keep(name, std::move(font));
    return {};
}

// Fills the slots in turn and starts over at the first, so the longest filled one is replaced:
// with four slots, slot 3 is followed by slot 0. Needs a font in the state, which show_text has
// made sure of. A replaced font that is shown again is simply set up anew.
auto ContentExecutor::first_shown_font(StreamRun& run) -> ShownFont&
{
    const GraphicsState& state = run.frame.state;
    ShownFont& shown_font = run.shown_fonts[run.next_shown_font];
    run.next_shown_font = (run.next_shown_font + 1) % run.shown_fonts.size();
    // The slot shares ownership of the font. The search in show_text compares addresses, and
    // without that share a new font could be built at the address of a freed one and be taken for
    // it.
    shown_font = ShownFont{state.font, font_use_position(*state.font, state.rendering_mode), false, nullptr, {}};
    return shown_font;
}

PdfResult<void> ContentExecutor::show_type3_text(StreamRun& run, ShownFont& shown_font,
                                                 std::string_view shown)
{
    // Looked up at the first text shown with the font and kept in its slot. type3_read is set for
    // other fonts too, which is what lets show_text skip this call for them.
    if (!shown_font.type3_read) {
        const auto type3 = type3_font(shown_font.font->object);
        if (!type3) {
            return std::unexpected(type3.error());
        }
        shown_font.type3 = *type3;
        shown_font.type3_read = true;
    }
    if (shown_font.type3 == nullptr) {
        return {};
    }
    // Held here: the glyph procedures run on a copy of the state, but the font must outlive them.
    const std::shared_ptr<const SelectedFont> held = shown_font.font;
    // The glyph procedures are content of their own and run one level deeper, so glyphs that show
    // text in turn run into the depth limit.
    return execute_type3_glyphs(*shown_font.type3, *held->description, shown_font.glyph_contexts, shown, run.context,
                                run.frame, run.depth + 1);
}

std::size_t ContentExecutor::font_use_position(const SelectedFont& font, std::int64_t rendering_mode)
{
    // The size before the push is the position the new entry will take: with two fonts present the
    // third gets 2. Nothing may be added to the list between the two steps. Positions, unlike
    // references, stay valid as the list grows.
    const auto [position, inserted] = font_indices_.try_emplace(font.key, summary_.fonts.size());
    if (inserted) {
        // The rendering mode stored here is that of the first text shown with the font; later
        // modes reach the entry through shown_text.
        summary_.fonts.push_back(FontUse{font.key, font.object, font.description, rendering_mode,
                                         fonts_.reading(font.object)});
        if (replayer_->recording()) {
            // Added to the summary it runs in later, read on from where that stands.
            summary_.fonts.back().shown_text.keep_drawn_bytes();
        }
    }
    return position->second;
}

[[gnu::always_inline]] inline PdfResult<void> ContentExecutor::paint_shading(StreamRun& run, std::string_view name)
{
    // Keeps an empty optional for a name that leads to no shading, which then neither counts a
    // colour space nor gives a tagging finding.
    std::optional<FirstUse>* painted = run.shadings.find(name);
    if (painted == nullptr) {
        const auto first = kept_first_shading_paint(run, name);
        if (!first) {
            return std::unexpected(first.error());
        }
        painted = *first;
    } else if (*painted && (*painted)->color_space) {
        // Counts later paints only, because first_shading_paint has already recorded the colour
        // space for the first.
        summary_.selected_color_spaces.add_again(*(*painted)->color_space);
    }
    if (*painted && run.context.inspect_pdfua_content) {
        record_untagged_content(run, RepeatedFinding::UntaggedShading);
    }
    return {};
}

auto ContentExecutor::kept_first_shading_paint(StreamRun& run, std::string_view name)
    -> PdfResult<std::optional<FirstUse>*>
{
    return run.shadings.keep_found(name, first_shading_paint(run, name));
}

auto ContentExecutor::first_shading_paint(StreamRun& run, std::string_view name) -> PdfResult<std::optional<FirstUse>>
{
    const auto found = run.resolved_resource("Shading", name);
    if (!found) {
        return std::unexpected(found.error());
    }
    // A shading may be a dictionary or a stream with one, depending on its type, so both are
    // accepted.
    const auto shading = found->resolved == nullptr ? std::nullopt : object_resolution::dictionary_based(*found->resolved);
    if (!shading) {
        return std::nullopt;
    }
    FirstUse first;
    // A shading runs no content of its own, so a repeat has at most its colour space to count.
    // Without /ColorSpace that position stays empty.
    first.repeatable = true;
    if (const pdf::Object* color_space = shading->find("ColorSpace")) {
        const auto selection = record_color_space(
            *color_space, run.context.resources, run.context.page_resources, run.context.resources_are_inherited,
            write_context(work_, "{}/Shading /{}", run.context_text, report_text::name_excerpt(name)), &run.inherited_names);
        if (!selection) {
            return std::unexpected(selection.error());
        }
        first.color_space = selection->position;
    }
    return first;
}

[[gnu::always_inline]] inline PdfResult<void> ContentExecutor::paint_xobject(StreamRun& run, std::string_view name)
{
    NamedResource* xobject = run.xobjects.find(name);
    if (xobject == nullptr) {
        auto found = first_named_resource(run, run.xobjects, "XObject", name);
        if (!found) {
            return std::unexpected(found.error());
        }
        xobject = *found;
    }
    if (xobject->entry == nullptr) {
        return {};
    }
    // Set for an image whose first paint recorded all there is to know. Other XObjects, such as
    // forms, are run again, because their content depends on the state they start in.
    if (xobject->first_use.repeatable) {
        paint_image_again(run, *xobject);
        return {};
    }
    return execute_named_xobject(run, *xobject);
}

PdfResult<void> ContentExecutor::execute_named_xobject(StreamRun& run, NamedResource& xobject)
{
    return execute_xobject(*xobject.entry, XObjectUseKind::Painted, run.context, run.frame.state,
                           run.frame.marked_content, xobject.context, run.depth + 1, &xobject.first_use);
}

[[gnu::always_inline]] inline void ContentExecutor::paint_image_again(StreamRun& run, NamedResource& image)
{
    const FirstUse& first = image.first_use;
    // Relies on the first paint having set xobject before marking the image repeatable; the
    // pointer is not tested.
    first.xobject->record(XObjectUseKind::Painted);
    if (first.color_space) {
        summary_.selected_color_spaces.add_again(*first.color_space);
    }
    if (run.context.inspect_pdfua_content && run.frame.marked_content.untagged()) {
        // The finding is made at the first untagged paint, which need not be the first paint: an
        // image may be painted tagged before. After that the same finding is pushed again without
        // new text.
        if (image.untagged) [[likely]] {
            summary_.untagged_content.push(*image.untagged, run.findings_meter);
        } else {
            offer_first_untagged_image(run, image);
        }
    }
}

void ContentExecutor::paint_path(StreamRun& run, bool strokes, bool fills)
{
    const GraphicsState& state = run.frame.state;
    // Only the side that is painted matters: S with no stroking colour space selected relies on
    // the default gray, even if a fill colour was set.
    if ((strokes && !state.stroking_color_space_selected) || (fills && !state.nonstroking_color_space_selected)) {
        summary_.uses_default_gray = true;
    }
    // Stroke and fill are judged apart, each with its own overprint flag. For B, a stroke in
    // ICC-based CMYK with /OP true is enough, whatever the fill uses.
    const bool overprinted_icc_cmyk = (strokes && state.stroking_icc_cmyk && state.stroking_overprint) ||
                                      (fills && state.nonstroking_icc_cmyk && state.nonstroking_overprint);
    // Mode 0 is left out: a fill with N 4 and /op true is recorded under /OPM 1 and not under /OPM
    // 0.
    if (overprinted_icc_cmyk && state.overprint_mode != 0) {
        record_icc_cmyk_overprint(run);
    }
    if (run.context.inspect_pdfua_content) {
        record_untagged_content(run, RepeatedFinding::UntaggedPath);
    }
}

inline void ContentExecutor::record_untagged_content(StreamRun& run, RepeatedFinding kind)
{
    // Content inside a tagged sequence adds nothing. Callers test inspect_pdfua_content first, as
    // this method does not.
    if (run.frame.marked_content.untagged()) {
        run.offer_repeated(summary_.untagged_content, kind,
                           [&run, kind] { return untagged_content_description(run.context_text, kind); });
    }
}

// Makes two independent tests, so a single text operator can give both a language finding and a
// tagging finding.
void ContentExecutor::check_text_language(StreamRun& run)
{
    if (!run.frame.marked_content.language_open()) {
        run.offer_repeated(summary_.text_language_failures, RepeatedFinding::TextLanguage, [&run] {
            return fmt::format("{} text has no local, inherited, or catalog /Lang", run.context_text);
        });
    }
    record_untagged_content(run, RepeatedFinding::UntaggedText);
}

void ContentExecutor::record_icc_cmyk_overprint(StreamRun& run)
{
    const std::int64_t mode = run.frame.state.overprint_mode;
    // The text of the finding contains the mode, so the mode is passed as its number to tell
    // findings of different modes apart.
    summary_.icc_cmyk_overprint.push(StreamRun::numbered(run.overprint_finding, mode, [&] {
        return RuleFailure{std::nullopt,
                           fmt::format("{} paints ICCBased CMYK with overprint mode {} and enabled overprinting",
                                       run.context_text, mode)};
    }));
}

}  // namespace tessik::content_support
