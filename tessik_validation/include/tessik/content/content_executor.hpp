#pragma once

// The content executor: interprets content streams operator by operator with just enough
// graphics state to know which font, colour spaces, overprint settings and marked-content
// sequences are in force, and records what it meets into the content execution summary. It
// does not render. The content walk (execute_content) drives it over pages, annotation
// appearances, forms, images and patterns.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/content/content_summary.hpp>
#include <tessik/content/tagged_text_language.hpp>
#include <tessik/content/font_reading.hpp>
#include <tessik/content/shown_text.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/pdf/content.hpp>
#include <tessik/work_ledger.hpp>

namespace tessik::content_support {

// What a content stream knows of colour, fonts and overprint. Copied by q, restored by Q and
// handed, as a copy, to forms and patterns: small, with the font shared rather than copied, and
// its flags side by side so that a copy moves a few words.
struct GraphicsState {
    std::shared_ptr<const SelectedFont> font;  // null when no font is selected
    std::int64_t rendering_mode = 0;
    std::int64_t overprint_mode = 0;
    bool stroking_pattern = false;
    bool nonstroking_pattern = false;
    bool stroking_overprint = false;
    bool nonstroking_overprint = false;
    bool stroking_icc_cmyk = false;
    bool nonstroking_icc_cmyk = false;
    bool stroking_color_space_selected = false;
    bool nonstroking_color_space_selected = false;
};

// The resources in force for one content stream and the switches of its origin.
struct ResourceContext {
    std::optional<pdf::Dictionary> resources;
    std::optional<pdf::Dictionary> page_resources;  // fallback for names missing from `resources`
    bool resources_are_inherited = false;           // `resources` came from an ancestor page-tree node
    bool inspect_pdfua_content = false;  // page content and the forms it paints, not appearances or patterns
    bool uncolored_type3_glyph = false;  // colour operators are ignored
    bool page_listing = false;           // the page's own /Contents, not what they paint
};

// The open marked-content sequences, innermost last. Each level also keeps what holds for it and
// every level below it, so that the questions the checks ask ("is some open sequence an
// artifact?") cost the same however deep the stack is.
class MarkedContentStack {
public:
    // `structure_language`: the sequence has an MCID whose marked content gets its language from
    // the structure tree on the page being executed. Inline, as pop: every BDC and EMC runs them.
    [[gnu::always_inline]] void push(const MarkedContent& sequence, bool structure_language)
    {
        Level level = open_ == 0 ? Level{} : levels_[open_ - 1];
        level.artifact_open = level.artifact_open || sequence.is_artifact;
        level.tagged_content_open = level.tagged_content_open || sequence.is_tagged_content;
        level.language_open = level.language_open || sequence.lang_present || structure_language;
        level.actual_text_open = level.actual_text_open || sequence.actual_text_present;
        if (sequence.mcid) {
            level.innermost_mcid = sequence.mcid;
        }
        push_level(level);
    }
    // Nothing when the stack is empty.
    [[gnu::always_inline]] void pop()
    {
        if (open_ == 0) {
            return;
        }
        if (open_ <= low_water_) {
            closed_.push_back(levels_[open_ - 1]);
        }
        --open_;
        low_water_ = std::min(low_water_, open_);
    }

    bool empty() const { return open_ == 0; }
    std::size_t size() const { return open_; }
    bool artifact_open() const { return open_ != 0 && levels_[open_ - 1].artifact_open; }
    bool tagged_content_open() const { return open_ != 0 && levels_[open_ - 1].tagged_content_open; }
    // Content here is neither in an /Artifact sequence nor tagged real content.
    bool untagged() const
    {
        return open_ == 0 || !(levels_[open_ - 1].artifact_open || levels_[open_ - 1].tagged_content_open);
    }
    // Some open sequence has /Lang, or an MCID with a language from the structure tree.
    bool language_open() const { return open_ != 0 && levels_[open_ - 1].language_open; }
    bool actual_text_open() const { return open_ != 0 && levels_[open_ - 1].actual_text_open; }
    // The MCID of the innermost open sequence that has one.
    std::optional<std::int64_t> innermost_mcid() const
    {
        return open_ == 0 ? std::nullopt : levels_[open_ - 1].innermost_mcid;
    }

    // One open sequence with what holds for it and every sequence below it.
    struct Level {
        bool artifact_open = false;
        bool tagged_content_open = false;
        bool language_open = false;
        bool actual_text_open = false;
        std::optional<std::int64_t> innermost_mcid;

        bool operator==(const Level&) const = default;
        std::size_t hash() const;
    };
    std::span<const Level> levels() const { return std::span<const Level>(levels_.data(), open_); }

    // What an execution closed of the sequences open when it started, and the most it had open:
    // a mark notes them, marks nest, and an outer mark learns what an inner one closed below its
    // own and how high it went.
    struct Mark {
        std::size_t low_water = 0;
        std::size_t high_water = 0;
        std::vector<Level> closed;
    };
    struct Closed {
        std::size_t low_water = 0;   // the fewest sequences open since the mark
        std::size_t high_water = 0;  // the most sequences open since the mark
        std::vector<Level> levels;   // those closed below the mark, innermost first
    };
    Mark begin_mark();
    Closed end_mark(Mark outer);
    // Closes the sequences above the first `size` and opens `levels` as they were recorded.
    void restore(std::size_t size, std::span<const Level> levels);
    // A replayed execution had `open` sequences open at its height.
    void note_high_water(std::size_t open) { high_water_ = std::max(high_water_, open); }

private:
    // Opens a level over the open ones. A level closed leaves its slot made, so that content
    // opening and closing sequences over and over fills slots without a call.
    [[gnu::always_inline]] void push_level(const Level& level)
    {
        if (open_ == levels_.size()) [[unlikely]] {
            add_slot();
        }
        levels_[open_] = level;
        ++open_;
        note_high_water(open_);
    }
    void add_slot();

    std::vector<Level> levels_;   // the open levels first, then slots left by closed ones
    std::size_t open_ = 0;
    std::size_t low_water_ = 0;   // nothing is noted below it; 0 without a mark
    std::size_t high_water_ = 0;  // the most open since the mark
    std::vector<Level> closed_;   // closed below the mark, innermost first
};

// The graphics state of one execution with its q stack, and the marked-content stack it shares
// with everything it invokes.
struct ExecutionFrame {
    GraphicsState& state;
    std::vector<GraphicsState>& saved_states;
    MarkedContentStack& marked_content;
};

// The findings a stream repeats word for word, described once per stream.
enum class RepeatedFinding : std::uint8_t;

// What the executor does with an operator.
enum class ContentOperator : std::uint8_t;

// What a marked-content property list says of the sequence it opens.
struct PropertyFacts;

// What a stream found under the names its operators used.
template <typename Value>
class KeptNames;

// Objects being executed or followed on the current path, in order: a cycle guard. Entries come
// and go in nesting order (PathEntry) and the walk's nesting ceiling bounds them, so one sorted
// array holds them, and entering a form painted again and again allocates nothing.
class ObjectPath {
public:
    bool contains(PdfObjectId id) const { return std::ranges::binary_search(ids_, id); }
    bool empty() const { return ids_.empty(); }
    void clear() { ids_.clear(); }
    void enter(PdfObjectId id) { ids_.insert(std::ranges::upper_bound(ids_, id), id); }
    // Takes one entry of `id` away, if there is one.
    void leave(PdfObjectId id)
    {
        const auto found = std::ranges::lower_bound(ids_, id);
        if (found != ids_.end() && *found == id) {
            ids_.erase(found);
        }
    }

private:
    std::vector<PdfObjectId> ids_;
};

// Forms, patterns and glyph procedures being executed on the current path: the cycle guard.
using ActiveForms = ObjectPath;

// What of an image the walk follows once per page, however often the page paints it: its masks,
// and its alternates (which an image reached as an alternate itself does not have).
enum class ImagePart : std::uint8_t { Masks, Alternates };
using ImageWalk = std::pair<PdfObjectId, ImagePart>;

// Remembers executions and replays their repeats (content_replayer.hpp).
class ContentReplayer;

class ContentExecutor {
public:
    // Nested executions (forms, patterns, /Contents arrays, images) run on the native stack;
    // whatever max_reference_depth says, nesting deeper than this fails with ReferenceDepth.
    static constexpr std::size_t native_nesting_ceiling = fixed_ceilings::content_nesting;

    // When `work` reuses repeated work (WorkLedger::reuses_repeated_work): a form, glyph
    // procedure, pattern or page content stream executed again under the same input adds the
    // records of its first execution instead of running its operators again, a resource name a
    // stream uses again adds the counts of its first use there instead of being looked up and
    // recorded again, and a page listed again paints only the appearances its /Annots array
    // holds (the summary is the same either way; tests turn it off to show that). `fonts` reads the fonts that text is shown with.
    ContentExecutor(const pdf::Document& document, work_ledger::WorkLedger& work, DecodeCache& cache,
                    const TaggedTextLanguage& tagged_text_language, FontReading& fonts);
    ~ContentExecutor();
    ContentExecutor(const ContentExecutor&) = delete;
    ContentExecutor& operator=(const ContentExecutor&) = delete;

    // A page's /Contents, its transparency group and its annotation appearances.
    PdfResult<void> execute_page(std::uint32_t page_number, std::optional<PdfObjectId> page_id,
                                 const pdf::Dictionary& page);

    // One content stream, or an array of them executed in order with one state as one sequence of
    // tokens. Content that cannot be read to its end is reported.
    PdfResult<void> execute_contents(const pdf::Object& contents, const ResourceContext& context,
                                     ExecutionFrame frame, std::string_view context_text, std::size_t depth);

    // What a paint of a form stream reads of it before running it: the same on every paint, for
    // the document does not change.
    struct FormPaint {
        std::optional<PdfObjectId> identity;
        FormXObjectUse* use = nullptr;  // its record, for an indirect form
        bool transparent = false;       // its group is a transparency group
        std::optional<pdf::Dictionary> resources;
        const pdf::Object* stream = nullptr;  // the form, resolved
    };

    // What the first use of a named resource in a stream recorded, where a later use of the name
    // in the stream adds only counts to the same records: an image (not its masks, walked once
    // per page) or a shading. Filled by the first use when given.
    struct FirstUse {
        bool repeatable = false;                 // a repeat adds the counts below and nothing else
        XObjectUse* xobject = nullptr;           // the XObject's record, counted again
        std::optional<std::size_t> color_space;  // where its colour space is held in selected_color_spaces
        // A form's: where the colour space of its transparency group is held, recorded again on
        // each paint of the form.
        std::optional<std::size_t> group_color_space;
        // A form stream's, once painted through: a later paint neither looks it up nor reads its
        // dictionary again, and runs it (or replays it) from here.
        std::optional<FormPaint> form;
    };

    // An XObject reached in one role: recorded, and executed when it is a form; an image's masks
    // and alternates are followed.
    PdfResult<void> execute_xobject(const pdf::Object& object, XObjectUseKind kind, const ResourceContext& context,
                                    const GraphicsState& state, MarkedContentStack& marked_content,
                                    std::string_view context_text, std::size_t depth, FirstUse* first_use = nullptr);

    // A pattern selected by SCN or scn.
    PdfResult<void> execute_pattern(const pdf::Object& object, const ResourceContext& context,
                                    const GraphicsState& state, MarkedContentStack& marked_content,
                                    std::string_view context_text, std::size_t depth, FirstUse* first_use = nullptr);

    // A colour space as recorded: what the graphics state keeps of it, and where the summary
    // holds the record, so that selecting it again counts it there.
    struct HeldSelection {
        ColorSpaceSelection selection;
        std::size_t position = 0;
    };

    // Resolves a colour space through the resources, records it with its context and tells
    // whether it is a pattern space or an ICC-based CMYK space. `inherited_names` is the
    // stream's set for selections made by its own operators, nullptr for dictionaries.
    PdfResult<HeldSelection> record_color_space(const pdf::Object& color_space,
                                                const std::optional<pdf::Dictionary>& resources,
                                                const std::optional<pdf::Dictionary>& page_resources,
                                                bool resources_are_inherited, std::string_view context_text,
                                                InheritedNames* inherited_names);

    // A colour-space selection as the summary records it, with what the graphics state keeps.
    struct RecordedSelection {
        SelectedColorSpace record;
        ColorSpaceSelection selection;
    };

    // The colour space that G, g, RG, rg, K or k select: the Default space of the resources when
    // there is one, else the device space; returned, not yet recorded.
    PdfResult<RecordedSelection> default_color_space_selection(std::string_view default_name,
                                                               std::string_view device_name,
                                                               const std::optional<pdf::Dictionary>& resources,
                                                               const std::optional<pdf::Dictionary>& page_resources,
                                                               std::string_view context_text);

    // A graphics-state dictionary asks for transparency: /CA or /ca below 1, a soft mask, or a
    // blend mode other than Normal and Compatible.
    PdfResult<bool> extgstate_has_transparency(const pdf::Dictionary& dictionary);

    // The summary filled so far, with the decoded-byte total; the executor is done after it.
    ContentExecutionSummary take_summary();

private:
    struct StreamRun;  // one stream being executed: its identity, context, names and operations
    struct NamedResource;  // what a stream found under a Do, SCN or scn name, and its first use recorded
    struct PropertyList;   // a marked-content property list with the entries the checks read
    struct ShownFont;      // a font a stream showed text with, and what it read of it
    // The language findings of a property list's /Lang, one per tag grammar (see language_grammars).
    using LanguageFindings = std::array<std::optional<RuleFailure>, 3>;

    // The streams of a /Contents array are one sequence of tokens: what one leaves unfinished at
    // its end (operands without their operator, an open string, array or dictionary) is read at
    // the start of the next.
    struct UnfinishedEnd {
        std::string tail;         // the bytes of the unfinished operation
        bool unclosed = false;    // it holds a string, array or dictionary that never closes
    };
    PdfResult<void> execute_stream(std::optional<PdfObjectId> identity, const pdf::Stream& stream,
                                   const ResourceContext& context, ExecutionFrame frame,
                                   std::string_view context_text, std::size_t depth, UnfinishedEnd& unfinished);
    // A stream's decoded bytes, to be executed. Executing bytes again costs what decoding them
    // again would, so a stream executed before counts again toward the total-content limit.
    PdfResult<std::shared_ptr<const std::string>> bytes_to_execute(const pdf::Object& stream,
                                                                   std::optional<PdfObjectId> identity);
    // Charges as content executed again the Type 0 text that replays made readings read again,
    // from carried states they had not read it from (the first reading counts nothing: its stream
    // was counted). Charged as each page and each stream to execute starts, off the frames that
    // nested content holds.
    PdfResult<void> count_text_read_again();
    // Bytes already decoded, held by the caller for the whole run. Tokens that cannot stand where
    // they are written are passed over and reported. With `unfinished`, the bytes continue its
    // tail and what they leave unfinished becomes its tail; without, an unclosed string, array
    // or dictionary at their end is reported as content that cannot be read to its end.
    PdfResult<void> execute_decoded(std::optional<PdfObjectId> identity, std::string_view bytes,
                                    const ResourceContext& context, ExecutionFrame frame,
                                    std::string_view context_text, std::size_t depth,
                                    UnfinishedEnd* unfinished = nullptr);
    // Reports content whose string, array or dictionary never closes.
    void record_unclosed_content(std::optional<PdfObjectId> identity, std::string_view context_text);
    // One inline image of the stream, in the stream's context for inline images.
    PdfResult<void> record_inline_image(StreamRun& run, const InlineImage& image, std::string_view image_context);
    // Inline, defined where execute_decoded runs it for every operation.
    inline PdfResult<void> execute_operation(StreamRun& run, const pdf::ContentOperation& operation,
                                             ContentOperator code);
    // The operators that select a resource by name are inline where execute_decoded runs them: a
    // name used again costs a look at the name used last. Their first use of a name is out of line.
    inline PdfResult<void> select_color_space(StreamRun& run, const pdf::ContentOperation& operation, bool stroking);
    PdfResult<const HeldSelection*> first_color_space_selection(StreamRun& run, const pdf::Object& name,
                                                                std::string_view operator_text, bool stroking);
    // The device families of G/g, RG/rg and K/k, in this order.
    enum class DeviceColorFamily : std::uint8_t { Gray, Rgb, Cmyk };
    static constexpr std::size_t device_color_families = 3;
    PdfResult<void> select_device_color(StreamRun& run, DeviceColorFamily family, bool stroking);
    // SCN or scn in a pattern space.
    inline PdfResult<void> paint_with_pattern(StreamRun& run, const pdf::ContentOperation& operation);
    PdfResult<void> execute_named_pattern(StreamRun& run, NamedResource& pattern);
    inline PdfResult<void> apply_graphics_state(StreamRun& run, std::string_view name);
    // What a gs operator naming a graphics-state dictionary records and sets.
    struct GraphicsStateEffect {
        ExtGStateUse use;
        bool transparent = false;
        std::optional<bool> stroking_overprint;
        std::optional<bool> nonstroking_overprint;
        std::optional<std::int64_t> overprint_mode;
        std::optional<std::size_t> held;  // where the summary holds `use`, once recorded
    };
    PdfResult<std::optional<GraphicsStateEffect>> graphics_state_effect(StreamRun& run, std::string_view name);
    // The effect of a name the stream's gs operators had not used, kept for their later uses.
    PdfResult<std::optional<GraphicsStateEffect>*> first_graphics_state_effect(StreamRun& run, std::string_view name);
    // Inline, defined where execute_operation runs it: a font selected again by the name the
    // stream selected last costs a compare of the name.
    inline PdfResult<void> select_font(StreamRun& run, const pdf::ContentOperation& operation);
    // Tf with a name the stream did not select last.
    PdfResult<void> select_named_font(StreamRun& run, std::string_view name);
    // Inline, defined where execute_operation runs it for every text operator.
    inline PdfResult<void> show_text(StreamRun& run, const pdf::ContentOperation& operation);
    inline PdfResult<void> paint_shading(StreamRun& run, std::string_view name);
    // What the first sh of a name in the stream records; nothing when it names no shading.
    PdfResult<std::optional<FirstUse>> first_shading_paint(StreamRun& run, std::string_view name);
    // The same, kept for the stream's later sh of the name.
    PdfResult<std::optional<FirstUse>*> kept_first_shading_paint(StreamRun& run, std::string_view name);
    inline PdfResult<void> paint_xobject(StreamRun& run, std::string_view name);
    // A Do that runs or walks its XObject: any but an image painted again.
    PdfResult<void> execute_named_xobject(StreamRun& run, NamedResource& xobject);
    // An image painted again in the stream, after a first paint there that walked its masks.
    inline void paint_image_again(StreamRun& run, NamedResource& image);
    // The entry a Do, SCN or scn name finds in the stream's resources, with its context text.
    PdfResult<NamedResource> named_resource(StreamRun& run, std::string_view category, std::string_view name);
    // The same, kept in `kept` for the stream's later uses of the name.
    PdfResult<NamedResource*> first_named_resource(StreamRun& run, KeptNames<NamedResource>& kept,
                                                   std::string_view category, std::string_view name);
    void paint_path(StreamRun& run, bool strokes, bool fills);
    // Out of paint_path, which every path operator runs: the finding for ICCBased CMYK painted
    // with overprinting and a nonzero overprint mode.
    [[gnu::cold]] void record_icc_cmyk_overprint(StreamRun& run);
    // A rendering intent outside the standard four, by its name as written.
    void record_rendering_intent(StreamRun& run, std::string_view name, std::string_view context_text);
    // Where the summary records the uses of this font, the record made at its first use.
    std::size_t font_use_position(const SelectedFont& font, std::int64_t rendering_mode);
    // Text shown with the state's font: the first with it in the stream, or the first since it
    // was last among the fonts the stream remembers.
    ShownFont& first_shown_font(StreamRun& run);
    // Text shown with a font that may be a Type 3 font runs its glyph procedures.
    PdfResult<void> show_type3_text(StreamRun& run, ShownFont& shown_font, std::string_view shown);

    // What glyph procedures need of a Type 3 font.
    struct Type3Font {
        pdf::Dictionary char_procs;
        std::optional<pdf::Dictionary> resources;
        GlyphNamesShown glyph_names;
    };
    // The font read once per font dictionary; nullptr for a font that is not a Type 3 dictionary
    // with a /CharProcs dictionary.
    PdfResult<const Type3Font*> type3_font(const pdf::Object& font);
    PdfResult<std::optional<Type3Font>> read_type3_font(const pdf::Dictionary& font);

    // The context texts of a Type 3 font's glyph procedures by glyph name, written at their first
    // run in a stream: a font has at most one name per code.
    using GlyphContexts = std::map<std::string, std::string, std::less<>>;
    // Text shown with a Type 3 font runs the glyph procedures its bytes select, once each, in
    // ascending glyph-name order, with the current state; a procedure already on the execution
    // path is not run again.
    PdfResult<void> execute_type3_glyphs(const Type3Font& glyphs, std::string_view font_description,
                                         GlyphContexts& glyph_contexts, std::string_view shown_bytes,
                                         const ResourceContext& context, ExecutionFrame frame, std::size_t depth);
    // One glyph procedure, with its own /Resources when it has them, else the font's; it runs
    // uncoloured when the context says so or when it starts with six numbers and d1.
    PdfResult<void> execute_standalone_stream(const pdf::Object& object, const ResourceContext& context,
                                              const GraphicsState& state, MarkedContentStack& marked_content,
                                              std::string_view context_text, std::size_t depth);
    // A glyph procedure's stream decoded and executed: what execute_standalone_stream remembers.
    PdfResult<void> execute_procedure(const pdf::Object& object, const pdf::Object& stream,
                                      const ResourceContext& context, const GraphicsState& state,
                                      MarkedContentStack& marked_content, std::string_view context_text,
                                      std::size_t depth);

    // Marked content and the tagged-content checks.
    // Sequences open at once are bounded like graphics-state nesting, by max_reference_depth, and
    // whatever it says by marked_content_ceiling: one more past either fails with ReferenceDepth.
    static constexpr std::size_t marked_content_ceiling = fixed_ceilings::marked_content_nesting;
    std::size_t marked_content_room() const
    {
        return std::min(limits_.max_reference_depth, marked_content_ceiling);
    }
    // Inline, defined where BMC and BDC ask it.
    inline PdfResult<void> check_marked_content_room(const MarkedContentStack& marked_content) const;
    PdfResult<void> begin_marked_content(StreamRun& run, const pdf::ContentOperation& operation, bool opens,
                                         bool is_bdc);
    // The property list a BDC or DP name finds in /Properties; nothing when it names no dictionary.
    PdfResult<std::optional<PropertyList>> named_property_list(StreamRun& run, std::string_view name);
    // The language findings of a property list with /Lang, described in the stream's context:
    // checked at the list's first use in the stream.
    const LanguageFindings& language_findings(StreamRun& run, const PropertyList& properties);
    LanguageFindings checked_language(StreamRun& run, const pdf::Dictionary& properties);
    // The findings of a Span whose /ActualText, /Alt or /E has no language, once known to be some.
    void record_span_language_failures(StreamRun& run, const PropertyFacts& facts, bool is_span);
    // A BDC opens `mcid`: the forms being executed hold an MCID, and its content may take its
    // language from the structure tree.
    inline void open_mcid(StreamRun& run, std::int64_t mcid);
    // An /Artifact sequence opened in tagged content, and tagged content opened in an artifact.
    void record_artifact_if_nested(StreamRun& run);
    void record_tagged_content_inside_artifact(StreamRun& run);
    void record_untagged_content(std::optional<PdfObjectId> identity, const MarkedContentStack& marked_content,
                                 std::string_view context_text, std::string_view kind);
    // The same for content of the stream being run, whose finding is described once per stream.
    // Inline where the compiler finds room: in paint_path and check_text_language, which every path
    // and text operator runs.
    inline void record_untagged_content(StreamRun& run, RepeatedFinding kind);
    // What that finding says, written once per stream and kind.
    static std::string untagged_content_description(std::string_view context_text, RepeatedFinding kind);
    // The first untagged paint of an image the stream paints again: describes, with the image's
    // identity, the finding its later untagged paints offer.
    [[gnu::cold]] void offer_first_untagged_image(StreamRun& run, NamedResource& image);
    void check_text_language(StreamRun& run);
    // Marks the forms being executed as holding an MCID.
    void record_form_mcid();

    // Colour spaces.
    PdfResult<pdf::Object> resolve_color_space(const pdf::Object& color_space,
                                               const std::optional<pdf::Dictionary>& resources,
                                               const std::optional<pdf::Dictionary>& page_resources,
                                               bool resources_are_inherited, InheritedNames* inherited_names,
                                               std::size_t depth, bool inside_default_space);
    PdfResult<RecordedSelection> resolved_selection(const pdf::Object& color_space,
                                                    const std::optional<pdf::Dictionary>& resources,
                                                    const std::optional<pdf::Dictionary>& page_resources,
                                                    bool resources_are_inherited, std::string_view context_text,
                                                    InheritedNames* inherited_names, bool inside_default_space);

    // The walk.
    // A page's /Contents from the page's initial state; remembered as a whole for a page listed
    // more than once, so that its later listings cost what they add to the summary.
    PdfResult<void> execute_page_contents(const pdf::Object& contents, const ResourceContext& context,
                                          std::string_view page_context);
    // The appearances of a page's /Annots; remembered as a whole for an array listed again, so
    // that its later listings cost what they add to the summary.
    PdfResult<void> execute_annotation_appearances(const pdf::Dictionary& page,
                                                   const std::optional<pdf::Dictionary>& page_resources,
                                                   std::string_view page_context);
    // One element of a page's /Annots, painted in the context `page_context` names the page by;
    // true when it painted an appearance stream.
    PdfResult<bool> execute_annotation(const pdf::Object& element, std::size_t position,
                                       const std::optional<pdf::Dictionary>& page_resources,
                                       std::string_view page_context);
    // An appearance, or a dictionary of appearance states; true when it painted a stream.
    PdfResult<bool> execute_appearance_entry(const pdf::Object& entry,
                                             const std::optional<pdf::Dictionary>& page_resources,
                                             std::string_view context_text, std::size_t depth);
    PdfResult<void> execute_image(const pdf::Object& object, const pdf::Dictionary& image, XObjectUseKind kind,
                                  const ResourceContext& context, const GraphicsState& state,
                                  MarkedContentStack& marked_content, std::string_view context_text,
                                  std::size_t depth, FirstUse* first_use);
    PdfResult<void> execute_form(const pdf::Object& object, const pdf::Dictionary& form, bool is_stream,
                                 const ResourceContext& context, const GraphicsState& state,
                                 MarkedContentStack& marked_content, std::string_view context_text,
                                 std::size_t depth, FirstUse* first_use);
    // A form painted again by the name that painted it first in the same stream.
    PdfResult<void> paint_form_again(const pdf::Object& object, const FirstUse& first_use,
                                     const ResourceContext& context, const GraphicsState& state,
                                     MarkedContentStack& marked_content, std::string_view context_text,
                                     std::size_t depth);
    // Counts a paint of the form: its references, and the transparency its group brings.
    void count_form_paint(const FormPaint& paint);
    // Runs the form stream `object` (as written) from `state`, or replays what an earlier run from
    // the same entry did.
    PdfResult<void> run_form(const pdf::Object& object, const FormPaint& paint, const ResourceContext& context,
                             const GraphicsState& state, MarkedContentStack& marked_content,
                             std::string_view context_text, std::size_t depth);
    // Executions inside a pattern or a glyph procedure can fan out exponentially within the depth
    // bound, so patterns and glyph procedures run there count like form invocations.
    bool inside_pattern_or_glyph() const { return pattern_nesting_ > 0 || glyph_nesting_ > 0; }
    PdfResult<void> execute_shading_pattern(const pdf::Dictionary& pattern,
                                            const std::optional<pdf::Dictionary>& resources,
                                            const std::optional<pdf::Dictionary>& page_resources,
                                            bool resources_are_inherited, std::string_view context_text,
                                            FirstUse* first_use);
    // The colour space of a transparency group of `owner`, recorded in the context
    // "{owner_context}/Group" (written only when there is one to record); where it is held, when
    // it was recorded.
    PdfResult<std::optional<std::size_t>> record_group_color_space(const pdf::Dictionary& owner,
                                                                   const std::optional<pdf::Dictionary>& resources,
                                                                   const std::optional<pdf::Dictionary>& page_resources,
                                                                   std::string_view owner_context);
    PdfResult<bool> transparency_group_present(const pdf::Dictionary& owner);
    std::optional<pdf::Dictionary> pattern_fallback_resources(const std::optional<pdf::Dictionary>& page_resources);

    // The entry `name` of a resource category, as content_support::resource finds it with the
    // page's resources noted for the recording under way; counted in the ledger.
    PdfResult<const pdf::Object*> find_resource(const std::optional<pdf::Dictionary>& resources,
                                                const std::optional<pdf::Dictionary>& page_resources,
                                                bool resources_are_inherited, std::string_view category,
                                                std::string_view name, InheritedNames* inherited_names);

    PdfResult<void> check_depth(std::size_t depth) const;
    PdfError depth_error() const;
    PdfResult<const pdf::Object*> resolve(const pdf::Object& object) const;

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    DecodeCache& cache_;
    const TaggedTextLanguage& tagged_text_language_;
    ContentExecutionSummary summary_;
    std::map<ResourceKey, std::size_t> font_indices_;
    // How each font's text is read, decided at its first use.
    FontReading& fonts_;

    // The indirect forms being executed, innermost last, each with whether an MCID was already
    // opened during this execution of it (then every outer one is marked too).
    struct ExecutingForm {
        FormXObjectUse* use;
        bool marked = false;
    };
    std::vector<ExecutingForm> form_stack_;
    // The ledger's count of decoded content bytes when the walk began: the summary reports what
    // the walk added to it.
    std::uint64_t decoded_content_before_ = work_.counts().decoded_content_bytes;
    std::uint32_t current_page_ = 0;
    std::optional<PdfObjectId> current_page_object_id_;

    std::size_t pattern_nesting_ = 0;  // patterns being executed on the current path
    std::size_t glyph_nesting_ = 0;    // glyph procedures being executed on the current path
    // Type 3 fonts by their dictionary's entries, read once: a font shown by every text operator
    // of a document is not read again for each. Read again at every use when the validation does
    // repeated work again, each reading kept beside the others (a glyph procedure being executed
    // points into one).
    std::multimap<const pdf::DictionaryEntry*, std::optional<Type3Font>> type3_fonts_;
    ObjectPath image_path_;                // images whose masks or alternates are being followed
    // Page resources without /ColorSpace, as tiling patterns see them, by the page resources; kept
    // for the whole walk, since remembered executions name them. Made again at every use (and
    // kept beside the others) when the validation does repeated work again.
    std::multimap<const pdf::DictionaryEntry*, std::vector<pdf::DictionaryEntry>> pattern_fallbacks_;
    // The pages' /Annots arrays walked so far: a page listed again paints only their appearances.
    page_annotations::AnnotationListings annotation_listings_;

    // Remembered executions, and the path state (cycle guard, images walked on the page) that
    // decides whether a repeat may be replayed, read only through it.
    std::unique_ptr<ContentReplayer> replayer_;

    // One operation decoder per level of nested stream execution: the operations of an outer
    // stream stay valid while an inner one (a form) is decoded.
    std::vector<std::unique_ptr<pdf::ContentDecoder>> decoders_;
    // What page content streams run with nothing carried in left unfinished, by stream: a stream
    // that a replay stands in for hands the same on.
    std::map<PdfObjectId, UnfinishedEnd> unfinished_ends_;
    std::size_t stream_nesting_ = 0;
    // Names that the streams being run may still keep with what they made of them, between them
    // (see KeptNames): a few kilobytes a stream, and a fixed amount however deep streams nest.
    static constexpr std::size_t kept_names_ceiling = 16384;
    std::size_t names_left_;
};

}  // namespace tessik::content_support
