#pragma once

// Content and graphics: executes every content stream with its resources and records what it
// uses; colour spaces and ICC profiles, graphics states and transparency, images and XObjects.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <tessik/structure/document_features.hpp>
#include <tessik/engine/model_inputs.hpp>
#include <tessik/object_id.hpp>
#include <tessik/engine/report.hpp>

namespace tessik::pdf {
class Object;
}  // namespace tessik::pdf

// What one walk over every content stream of a document records: the only channel through
// which fonts, colour spaces, graphics states, XObjects, marked content and content-syntax
// findings reach the later inspections and the rule catalogue. The walk only collects; no
// field is a verdict.
namespace tessik::content_support {

using report::RuleFailure;

// A PDF value kept beyond the walk. The loaded document outlives every summary, so values are
// shared rather than deep-copied (an image XObject would otherwise be copied with its data).
using SharedObject = std::shared_ptr<const pdf::Object>;

// Identity of a resource in the per-resource bookkeeping of content and font code. Every
// indirect key sorts before every direct key; indirect keys by object number then generation,
// direct keys by their text byte by byte (std::string compares its bytes as unsigned char).
struct ResourceKey {
    struct Indirect {
        PdfObjectId id;
        auto operator<=>(const Indirect&) const = default;
    };
    struct Direct {
        std::string text;
        auto operator<=>(const Direct&) const = default;
    };

    std::variant<Indirect, Direct> value;

    static ResourceKey indirect(PdfObjectId id) { return ResourceKey{Indirect{id}}; }
    static ResourceKey direct(std::string text) { return ResourceKey{Direct{std::move(text)}}; }

    // The object identifier that findings about the resource carry: present only for an
    // indirect key.
    std::optional<PdfObjectId> object_id() const
    {
        if (const auto* key = std::get_if<Indirect>(&value)) {
            return key->id;
        }
        return std::nullopt;
    }

    auto operator<=>(const ResourceKey&) const = default;
};

// One colour-space selection, in execution order; duplicates are kept.
struct SelectedColorSpace {
    SharedObject value;   // resolved; Separation/DeviceN alternates and Indexed bases resolved too
    std::string context;  // where it was selected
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
    ResourceKey key;  // the reference's identifier, else the context text where it was reached
    SharedObject object;  // the resolved XObject
    bool painted = false;
    bool alternate = false;
    bool explicit_mask = false;
    bool soft_mask = false;
    bool appearance = false;
    std::size_t occurrences = 0;  // reaches in any role

    void record(XObjectUseKind kind)
    {
        ++occurrences;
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

// One gs operator that found a graphics-state dictionary; duplicates are kept.
struct ExtGStateUse {
    ResourceKey key;  // the resource's identifier, else "{context}/ExtGState"
    SharedObject dictionary;  // the resolved graphics-state dictionary
};

// One text-showing operator run with a font, whatever the rendering mode.
struct FontTextRun {
    std::string shown_bytes;
    bool actual_text_present = false;  // an open marked-content sequence has an /ActualText string
    std::optional<PdfObjectId> page_object_id;  // absent for a page written directly in /Kids
    std::optional<std::int64_t> marked_content_id;  // MCID of the innermost open sequence that has one
};

// One font key, in order of first text-showing use.
struct FontUse {
    ResourceKey key;  // the font resource's identifier, else "{context}/Font"
    SharedObject object;  // the /Font resource entry as found, unresolved (possibly a reference)
    std::string description;  // "font object {} {}" or "direct font /{} in {}"
    std::int64_t rendering_mode = 0;  // in force at the first text-showing use; later uses keep it
    std::string shown_bytes;  // every byte shown with this font while the rendering mode was not 3
    std::vector<FontTextRun> text_runs;
};

struct ContentExecutionSummary {
    // Running total of decoded content bytes (cached streams counted once); the font
    // inspection continues the same total so both share max_total_decoded_content_size.
    std::size_t decoded_content_bytes = 0;
    std::vector<SelectedColorSpace> selected_color_spaces;
    std::map<ResourceKey, XObjectUse> xobjects;
    bool has_annotations = false;                 // some page has a non-empty /Annots array
    bool has_widget_annotations = false;          // some annotation has /Subtype /Widget
    bool has_page_or_annotation_actions = false;  // a page /AA, or an annotation /A or /AA
    std::map<PdfObjectId, FormXObjectUse> form_xobjects;
    std::vector<ExtGStateUse> extgstates;
    std::vector<FontUse> fonts;  // at most one per key
    std::vector<RuleFailure> excessive_graphics_state_nesting;
    // Rendering intent name outside the four standard ones -> context of its first use.
    std::map<std::string, std::string> invalid_rendering_intents;
    // Operator outside PDF 1.4 -> context of its first occurrence.
    std::map<std::string, std::string> undefined_operators;
    std::optional<std::string> inline_image_lzw_context;
    std::optional<std::string> inline_image_invalid_filter_context;
    std::optional<std::string> inline_image_interpolate_context;
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    std::vector<RuleFailure> out_of_range_integers;
    std::vector<RuleFailure> out_of_range_reals;
    std::vector<RuleFailure> underflow_reals_pdfa_2;
    std::vector<RuleFailure> overlong_names;
    std::vector<RuleFailure> overlong_strings;
    std::vector<RuleFailure> overlong_strings_pdfa_2;
    std::vector<RuleFailure> language_failures;
    std::vector<RuleFailure> language_failures_pdfa23;
    std::vector<RuleFailure> language_failures_pdfua1;
    std::vector<RuleFailure> text_language_failures;
    std::vector<RuleFailure> span_actual_text_language_failures;
    std::vector<RuleFailure> span_alt_text_language_failures;
    std::vector<RuleFailure> span_expansion_text_language_failures;
    std::vector<RuleFailure> artifacts_inside_tagged_content;
    std::vector<RuleFailure> tagged_content_inside_artifacts;
    std::vector<RuleFailure> untagged_content;
    // Text shown, or a path painted, on a side for which no colour space was ever selected.
    bool uses_default_gray = false;
    std::vector<RuleFailure> inherited_resources;
    std::vector<RuleFailure> icc_cmyk_overprint;
    std::set<std::uint32_t> pages_with_transparency;  // page numbers counted from 1
};

// Decoded content streams of one validation by object identity, so that a stream reached from
// several places is decoded, and counted against the limits, once.
using DecodeCache = std::unordered_map<PdfObjectId, std::shared_ptr<const std::string>>;

// Walks every content stream of the document once. `tagged_text_language` names the marked
// content that takes its language from the structure tree.
PdfResult<ContentExecutionSummary> execute_content(const pdf::Document& document,
                                                   std::span<const page_tree::PageEntry> pages, DecodeCache& cache,
                                                   const document_features::TaggedTextLanguage& tagged_text_language,
                                                   const limits::SafetyLimits& limits);

// One content stream decoded through its filters under max_decoded_stream_size. Data the reader
// cannot decode (an unknown filter, corrupt data) is taken as it is stored, within the same cap.
PdfResult<std::string> decode_content_stream(const pdf::Document& document, const pdf::Object& stream,
                                             const limits::SafetyLimits& limits);

// As decode_content_stream, through the cache: a stream with an identity is decoded and added to
// `running_total` once; the total may not pass max_total_decoded_content_size.
PdfResult<std::shared_ptr<const std::string>> decode_content_stream_cached(const pdf::Document& document,
                                                                          const pdf::Object& stream,
                                                                          std::optional<PdfObjectId> identity,
                                                                          DecodeCache& cache,
                                                                          const limits::SafetyLimits& limits,
                                                                          std::size_t& running_total);

// Decodes every stream of a /Contents value (a stream, or arrays of them) under the content
// limits, to the depth limit, without executing anything.
PdfResult<void> check_content_streams(const pdf::Document& document, const pdf::Object& contents,
                                      DecodeCache& cache, const limits::SafetyLimits& limits,
                                      std::size_t& running_total, std::size_t depth);

// Decodes the content streams of every page once against the content limits, so that a limit
// error can win over an answer that needed no inspection. Nothing of it is kept.
PdfResult<void> check_content_limits(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                     const limits::SafetyLimits& limits);

}  // namespace tessik::content_support
