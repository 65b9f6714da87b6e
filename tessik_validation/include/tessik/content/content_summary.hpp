#pragma once

// Content and graphics: executes every content stream with its resources and records what it
// uses; colour spaces and ICC profiles, graphics states and transparency, images and XObjects.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/object_id.hpp>
#include <tessik/content/content_summary_storage.hpp>
#include <tessik/content/font_reading.hpp>
#include <tessik/content/shown_text.hpp>
#include <tessik/content/tagged_text_language.hpp>
#include <tessik/findings.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/object.hpp>

// What one walk over every content stream of a document records: the only channel through
// which fonts, colour spaces, graphics states, XObjects, marked content and content-syntax
// findings reach the later inspections and the rule catalogue. The walk only collects; no
// field is a verdict.
namespace tessik::content_support {

using report::RuleFailure;

// Identity of a resource in the per-resource bookkeeping of content and font code: an indirect
// resource by its identifier, one written in place by the place where the document holds it
// (PlaceNumbers), whatever path and context reached it. Every indirect key sorts before every
// direct key; indirect keys by object number then generation, direct keys by the order their
// places were first met. Two direct fonts of one stream are held in two entries of its resources,
// so they never share a key; a page listed again reaches its fonts in the same places.
struct ResourceKey {
    struct Indirect {
        PdfObjectId id;
        auto operator<=>(const Indirect&) const = default;
    };
    struct Direct {
        std::uint32_t place = 0;
        auto operator<=>(const Direct&) const = default;
    };

    std::variant<Indirect, Direct> value;

    static ResourceKey indirect(PdfObjectId id) { return ResourceKey{Indirect{id}}; }
    static ResourceKey direct(std::uint32_t place) { return ResourceKey{Direct{place}}; }

    // The object identifier that findings about the resource carry: present only for an
    // indirect key.
    std::optional<PdfObjectId> object_id() const
    {
        if (const auto* key = std::get_if<Indirect>(&value)) {
            return key->id;
        }
        return std::nullopt;
    }

    std::size_t identity_hash() const;

    auto operator<=>(const ResourceKey&) const = default;
};

// Values the summary keeps are views (pdf::Object) into the loaded document, which outlives every
// summary, or into the summary's own store for arrays built while resolving; nothing is
// deep-copied (an image XObject would otherwise be copied with its data).

// Where a colour space was selected: a text written out, or a recorded text whose stand-in stands
// for a replay's context, written only when read. A page the page tree lists thousands of times
// selects its colour spaces again in each listing's own context, and the inspections read the
// context of few of those selections. Written out or not, two contexts with the same bytes are the
// same context.
class SelectionContext {
public:
    // A text written out; converts as the shared text it is.
    SelectionContext(SharedText text) : recorded_(std::move(text)) {}
    // `recorded` with its `stand_in_size` bytes at `stand_in_at` standing for `replayed`.
    SelectionContext(SharedText recorded, std::size_t stand_in_at, std::size_t stand_in_size, std::string_view replayed)
        : recorded_(std::move(recorded)),
          replayed_(replayed),
          stand_in_at_(stand_in_at),
          stand_in_size_(stand_in_size),
          written_(false)
    {
    }

    // The text written out, where it is.
    const SharedText* written() const { return written_ ? &recorded_ : nullptr; }
    // The context's bytes (read as the shared text a written context is).
    std::string operator*() const;
    // The first `bytes` bytes (all of them when there are fewer).
    std::string prefix(std::size_t bytes) const;
    std::size_t size() const;
    // A hash of the bytes after the first `skip`, the same for a context written out or not.
    std::size_t hash(std::size_t skip = 0) const;
    bool operator==(const SelectionContext& other) const { return same_after(0, other, 0); }
    // The bytes after the first `skip` are those of `other` after its first `other_skip`.
    bool same_after(std::size_t skip, const SelectionContext& other, std::size_t other_skip) const;

private:
    // The bytes in order, the first `skip` left out: before the stand-in, the replay's context,
    // after the stand-in.
    std::array<std::string_view, 3> pieces(std::size_t skip = 0) const;

    SharedText recorded_;
    // Held here, not shared: a replay's context is mostly a page's, short enough to need no
    // storage of its own.
    std::string replayed_;
    std::size_t stand_in_at_ = 0;
    std::size_t stand_in_size_ = 0;
    bool written_ = true;
};

// One colour-space selection. The summary holds each distinct (value, place) once, in order of
// first selection, with the number of selections. The place is the context, except that a context
// naming a listing of a page with an identifier ("page {n}" first) is keyed by the page object in
// place of the listing: every listing of one page selects in one place, whose record keeps the
// context of its first listing, which findings quote.
struct SelectedColorSpace {
    pdf::Object value;         // resolved; Separation/DeviceN alternates and Indexed bases resolved too
    SelectionContext context;  // where it was first selected
    std::optional<PdfObjectId> page;  // the page whose listing the context names first
    std::size_t listing_size = 0;     // the bytes of the context that name that listing

    // A selection made in `context` while the walk runs the listing `page_number` of the page
    // `page`.
    static SelectedColorSpace selected(pdf::Object value, SelectionContext context, std::optional<PdfObjectId> page,
                                       std::uint32_t page_number);

    std::size_t identity_hash() const;
    bool same_as(const SelectedColorSpace& other) const;
};

// The roles in which an XObject was reached.
enum class XObjectUseKind : std::uint8_t {
    Painted = 0,       // the Do operator
    Appearance = 1,    // an annotation appearance stream
    Alternate = 2,     // an /Image entry of an image's /Alternates
    ExplicitMask = 3,  // an image's /Mask
    SoftMask = 4,      // an image's /SMask
};

// One XObject identity reached by the walk, with every role it was reached in.
struct XObjectUse {
    ResourceKey key;      // the reference's identifier, else the place that holds it
    pdf::Object object;   // the resolved XObject
    bool painted = false;
    bool alternate = false;
    bool explicit_mask = false;
    bool soft_mask = false;
    bool appearance = false;
    std::size_t occurrences = 0;  // reaches in any role

    void record(XObjectUseKind kind)
    {
        occurrences = saturating_add(occurrences, 1);
        switch (kind) {
        case XObjectUseKind::Painted: painted = true; break;
        case XObjectUseKind::Appearance: appearance = true; break;
        case XObjectUseKind::Alternate: alternate = true; break;
        case XObjectUseKind::ExplicitMask: explicit_mask = true; break;
        case XObjectUseKind::SoftMask: soft_mask = true; break;
        }
    }

    bool is_ordinary_image() const { return painted || alternate || soft_mask; }

    // An XObject reached only as an appearance stream has no declared role.
    bool has_declared_xobject_role() const { return is_ordinary_image() || explicit_mask; }
};

// One form XObject reached through an indirect reference.
struct FormXObjectUse {
    bool contains_mcid = false;   // marked content with an MCID opened while it (or anything it invoked) ran
    std::size_t references = 0;  // how many times the form was reached, cycles included
};

// A gs operator that found a graphics-state dictionary. The summary holds each dictionary once, in
// order of first use, with the number of uses, whatever path reached it: one reached through a
// reference by its identifier, one written in place by where the loaded document holds it (its
// entry in the resource dictionary that holds it), so that a page listed again and again adds no
// record.
struct ExtGStateUse {
    std::optional<PdfObjectId> object_id;  // the resource's identifier; none for a dictionary written in place
    pdf::Object dictionary;                // the resolved graphics-state dictionary

    std::size_t identity_hash() const;
    bool same_as(const ExtGStateUse& other) const;
};

// The font in force in a graphics state (set by Tf). Small and shared, so that q copies it cheaply.
struct SelectedFont {
    ResourceKey key;          // the font resource's identifier, else the place that holds it
    pdf::Object object;       // the /Font resource entry as found, unresolved (possibly a reference)
    SharedText description;   // "font object {} {}" or "direct font /{} in {}"
};

// One font key, in order of first text-showing use.
struct FontUse {
    ResourceKey key;
    pdf::Object object;
    SharedText description;
    std::int64_t rendering_mode = 0;  // in force at the first text-showing use; later uses keep it
    // What the font checks read of the text shown with the font, drawn (rendering mode other
    // than 3) or not.
    ShownText shown_text;
};

// What recording a colour space tells the executor to keep in its graphics state.
struct ColorSpaceSelection {
    bool is_pattern = false;   // the name Pattern, or an array starting with it
    bool is_icc_cmyk = false;  // an ICCBased array whose stream has /N 4
};

// One open marked-content sequence on the executor's marked-content stack.
struct MarkedContent {
    std::optional<std::int64_t> mcid;   // a direct integer /MCID of the property list
    bool actual_text_present = false;   // /ActualText is a direct string
    bool lang_present = false;          // /Lang is present and not null
    bool is_artifact = false;           // the tag is /Artifact
    bool is_tagged_content = false;     // an MCID is present
};

// One inline image cut out of a content stream, with the facts the checks need.
struct InlineImage {
    std::optional<std::string> color_space;       // the /ColorSpace or /CS name, decoded
    std::optional<std::string> rendering_intent;  // the /Intent name, decoded
    bool has_lzw = false;
    bool has_invalid_pdfa2_filter = false;
    bool has_interpolate = false;

    bool operator==(const InlineImage&) const = default;
};

// Finding lists of the summary are report::FindingList: equal findings in a row are held once
// and the list stops keeping (not counting) findings past a fixed number of runs; the rules read
// only what stays exact (emptiness, first finding, length, whether all equal the first).
using report::FindingList;

struct ReplayTarget;     // content_summary_merge.hpp
struct RecordedSummary;  // content_summary_merge.hpp: what a recorded execution added, held compactly

// Replayed forms and glyph procedures add recorded summaries to this one with add(): a new field,
// or a new finding list (content_summary_finding_lists.hpp), is added there too, and the build
// stops until it is (content_summary_merge.cpp).
struct ContentExecutionSummary {
    // Decoded content bytes the walk charged to the validation's ledger (cached streams counted
    // once, content executed again left out); the ledger holds the total that the limits bound.
    std::size_t decoded_content_bytes = 0;
    Tally<SelectedColorSpace> selected_color_spaces;
    std::map<ResourceKey, XObjectUse> xobjects;
    bool has_annotations = false;                 // some page has a non-empty /Annots array
    bool has_widget_annotations = false;          // some annotation has /Subtype /Widget
    bool has_page_or_annotation_actions = false;  // a page /AA, or an annotation /A or /AA
    std::map<PdfObjectId, FormXObjectUse> form_xobjects;
    Tally<ExtGStateUse> extgstates;
    std::vector<FontUse> fonts;  // at most one per key
    FindingList excessive_graphics_state_nesting;
    // Rendering intent name outside the four standard ones -> context of its first use.
    std::map<std::string, std::string> invalid_rendering_intents;
    // Operator outside PDF 1.4 -> context of its first occurrence.
    std::map<std::string, std::string> undefined_operators;
    std::optional<std::string> inline_image_lzw_context;
    std::optional<std::string> inline_image_invalid_filter_context;
    std::optional<std::string> inline_image_interpolate_context;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    FindingList out_of_range_integers;
    FindingList out_of_range_reals;
    FindingList out_of_range_reals_pdfa_2;  // read from the written token, in double precision
    FindingList underflow_reals_pdfa_2;
    FindingList overlong_names;
    FindingList overlong_strings;
    FindingList overlong_strings_pdfa_2;
    FindingList language_failures;
    FindingList language_failures_pdfa23;
    FindingList language_failures_pdfua1;
    FindingList text_language_failures;
    FindingList span_actual_text_language_failures;
    FindingList span_alt_text_language_failures;
    FindingList span_expansion_text_language_failures;
    FindingList artifacts_inside_tagged_content;
    FindingList tagged_content_inside_artifacts;
    FindingList untagged_content;
    // Text shown, or a path painted, on a side for which no colour space was ever selected.
    bool uses_default_gray = false;
    FindingList inherited_resources;
    FindingList icc_cmyk_overprint;
    // Tokens of content passed over because they cannot stand where they are written.
    FindingList passed_over_content;
    // Content that cannot be read to its end: a string, array or dictionary never closes.
    FindingList unreadable_content;
    std::set<std::uint32_t> pages_with_transparency;  // page numbers counted from 1

    // Texts and built arrays the records above hold, shared by copies of the summary.
    std::shared_ptr<SummaryStore> store = std::make_shared<SummaryStore>();

    // Adds the records to this summary as executing their procedure here would have, the
    // stand-in replaced with the target's context text; the text runs were made on the page
    // `recorded_page` and are counted on the target's page. Answers the bytes of kept Type 0 text
    // that adding them read again (ShownText::add_recorded): work the walk charges as content
    // executed again. Records added again where the target's plan placed them are counted there,
    // not written again; with the target's deferred repeats, many such repeats count in one step.
    std::size_t add(const RecordedSummary& records, std::optional<PdfObjectId> recorded_page,
                    const ReplayTarget& target);
};

// Decoded content streams of one validation by object identity, so that a stream reached from
// several places is decoded, and counted against the limits, once. Most streams a page lists in
// /Contents are listed by that page alone and reached from nowhere else, and a document can have
// thousands of them: their bytes are let go once the last page listing them has run. Should
// something reach such a stream after that (a form that is also a page's content), it is
// decoded again, not charged again, and kept from then on.
class DecodeCache {
public:
    // Counts, for every stream the pages list in /Contents (directly or in arrays), how many
    // times the walk will run it as a page listing, and notes the pages the page tree lists more
    // than once. Such a page runs its /Contents on its first listing only (the later ones repeat
    // what it recorded), so its /Contents are read, and its streams counted, once per page, not
    // once per listing; a later listing that runs them all the same decodes them again. Values
    // the walk would refuse are not counted; their streams are simply kept.
    void expect_page_listings(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                              work_ledger::WorkLedger& work);
    // One run of the stream as a page listing has ended; after the last expected run its bytes go.
    void page_listing_ran(PdfObjectId id);
    // The pages list the stream more than once in all (several pages or /Contents entries share
    // it).
    bool listed_repeatedly(PdfObjectId id) const;
    // The page whose /Contents value this is (one page dictionary: one value at one address) is
    // listed more than once by the page tree.
    bool page_listed_repeatedly(const pdf::Object& contents) const;

    // The bytes kept for the stream; null when it was never decoded or its bytes went.
    std::shared_ptr<const std::string> kept(PdfObjectId id) const;
    // The stream was decoded before, and its decode charged to the ledger.
    bool counted(PdfObjectId id) const;
    // Keeps the decoded bytes of the stream, counted from now on.
    void keep(PdfObjectId id, std::shared_ptr<const std::string> bytes);
    // The stream is counted from now on; its bytes are not kept.
    void mark_counted(PdfObjectId id);

private:
    struct Entry {
        std::shared_ptr<const std::string> bytes;
        bool counted = false;
        std::uint32_t page_listings_left = 0;
        bool listed_repeatedly = false;
    };
    std::unordered_map<PdfObjectId, Entry> entries_;
    std::unordered_set<const pdf::Object*> repeated_pages_;  // by their /Contents value
};

// Walks every content stream of the document once, charging the validation's ledger.
// `tagged_text_language` names the marked content that takes its language from the structure
// tree. When `work` reuses repeated work (WorkLedger::reuses_repeated_work) a form, glyph
// procedure, tiling pattern or shared page content stream repeated under the same input is not
// executed again, nor a resource name used again in a stream resolved again (see
// ContentExecutor); the summary is the same without it.
// `fonts` reads the fonts that text is shown with.
PdfResult<ContentExecutionSummary> execute_content(const pdf::Document& document,
                                                   std::span<const page_tree::PageEntry> pages, DecodeCache& cache,
                                                   const TaggedTextLanguage& tagged_text_language,
                                                   work_ledger::WorkLedger& work, FontReading& fonts);

// One content stream decoded through its filters under max_decoded_stream_size and the room left
// in the ledger's decoded total, and charged for what the decode produced, whether it succeeded
// or not (decoded_streams::decode_content). Data the reader cannot decode (an unknown filter,
// corrupt data) is taken as it is stored, within the same cap, and charged as well.
PdfResult<std::string> decode_content_stream(const pdf::Document& document, const pdf::Object& stream,
                                             work_ledger::WorkLedger& work, bool charged_before = false);

// As decode_content_stream, through the cache: a stream with an identity is decoded, and charged,
// once while the cache keeps its bytes.
PdfResult<std::shared_ptr<const std::string>> decode_content_stream_cached(const pdf::Document& document,
                                                                          const pdf::Object& stream,
                                                                          std::optional<PdfObjectId> identity,
                                                                          DecodeCache& cache,
                                                                          work_ledger::WorkLedger& work);

// One stream of a /Contents value, with its identifier when it is reached through a reference and
// its depth below the value.
struct ListedContentStream {
    std::optional<PdfObjectId> identity;
    pdf::Stream stream;  // a view of the document's stream
    std::size_t depth = 0;
};

// The streams of a /Contents value (a stream, or arrays of them) in the order they are read, from
// `depth` on and to the depth limit; each entry visited is counted in the ledger. An indirect
// array that the value reaches again is not followed again.
PdfResult<std::vector<ListedContentStream>> listed_content_streams(const pdf::Document& document,
                                                                  const pdf::Object& contents, std::size_t max_depth,
                                                                  std::size_t depth, work_ledger::WorkLedger& work);

// Decodes every stream of a /Contents value (a stream, or arrays of them) under the content
// limits, to the depth limit, without executing anything.
PdfResult<void> check_content_streams(const pdf::Document& document, const pdf::Object& contents,
                                      DecodeCache& cache, work_ledger::WorkLedger& work, std::size_t depth);

// Decodes the content streams of every page once against the content limits, so that a limit
// error can win over an answer that needed no inspection. Nothing of it is kept.
PdfResult<void> check_content_limits(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                     work_ledger::WorkLedger& work);

// ---- Resources -------------------------------------------------------------------------------

// Names looked up only in the page's resources (or in resources the page inherited), as
// "/Name" texts of the inherited-resources finding. Names are read as UTF-8 with replacement.
using InheritedNames = std::set<std::string>;

// The resources in force for a page-tree node: /Resources of the node or, when the node has no
// such key, of its nearest ancestor that has it (the /Parent climb of object_walk); absent when
// that value is not a dictionary or no node has the key. A node that is its own ancestor, or an
// ancestor beyond max_reference_depth parent steps, fail with ReferenceDepth. For a page object
// (`page_id`), the climb is made once per validation however often the page tree lists the page.
PdfResult<std::optional<pdf::Dictionary>> inherited_page_resources(const pdf::Document& document,
                                                                   work_ledger::WorkLedger& work,
                                                                   const pdf::Dictionary& node,
                                                                   std::optional<PdfObjectId> page_id = std::nullopt);

// The entry `name` of the category dictionary (ColorSpace, ExtGState, Font, Pattern, Properties,
// Shading, XObject) of `resources`, as written (unresolved); nullptr when any part is missing.
PdfResult<const pdf::Object*> resource_once(const pdf::Document& document, const limits::SafetyLimits& limits,
                                            const std::optional<pdf::Dictionary>& resources,
                                            std::string_view category, std::string_view name);

// The names looked up in a page's resources, with the slot of the entry each found (nullptr when
// missing), which the loaded document holds for as long as the walk runs.
struct PageResourceReads {
    std::map<std::pair<std::string, std::string>, const pdf::Object*> found;  // by category and name

    void note(std::string_view category, std::string_view name, const pdf::Object* entry)
    {
        found.try_emplace({std::string(category), std::string(name)}, entry);
    }
};

// Whether an entry found under a name of `category` stands for the resource `recorded` found
// before: the same value and, where the records key a resource written in place by its place
// (fonts and XObjects), the same place; two places may hold values that the loaded document
// stores once.
bool same_resource(std::string_view category, const pdf::Object& found, const pdf::Object& recorded);

// As resource_once in `resources`, else in `page_resources`. With `inherited_names`, a name found
// only in the page resources, or found in resources that are themselves inherited, is recorded.
// With `page_reads`, a look-up that `resources` does not answer is noted there.
PdfResult<const pdf::Object*> resource(const pdf::Document& document, const limits::SafetyLimits& limits,
                                       const std::optional<pdf::Dictionary>& resources,
                                       const std::optional<pdf::Dictionary>& page_resources,
                                       bool resources_are_inherited, std::string_view category,
                                       std::string_view name, InheritedNames* inherited_names,
                                       PageResourceReads* page_reads = nullptr);

// The identifier of a resource entry written as a reference; none for one written in place.
std::optional<PdfObjectId> resource_object_id(const pdf::Object& entry);

// The key of a resource entry: the reference's identifier, else the number of its place.
// `entry` is the slot that holds the entry (where a dictionary or array holds it), not a copy.
ResourceKey resource_key(const pdf::Object& entry, PlaceNumbers& places);

// The font that Tf selects from the /Font entry found under `name`: its key, the entry as found,
// and the description "font object {} {}" or "direct font /{} in {}". `entry` is the slot that
// holds the entry.
SelectedFont select_font(const pdf::Object& entry, std::string_view stream_context, std::string_view name,
                         SummaryStore& store);

// A boolean entry read through references; absent when missing or of another type.
using object_resolution::resolved_bool;

// The object resolves to one of the names G, RGB, CMYK, DeviceGray, DeviceRGB, DeviceCMYK.
PdfResult<bool> resolves_to_device_color_space(const pdf::Document& document, const pdf::Object& object,
                                               const limits::SafetyLimits& limits);

// RelativeColorimetric, AbsoluteColorimetric, Perceptual or Saturation, exactly.
bool is_standard_rendering_intent(std::string_view name);

}  // namespace tessik::content_support
