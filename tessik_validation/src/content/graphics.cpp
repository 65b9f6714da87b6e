/*
 * Checks the graphics parameters of a PDF against PDF/A rules and collects what breaks them as
 * lists of failures in a GraphicsSummary. One call makes four passes that share an Inspection:
 * over the extended graphics states and then the XObjects recorded by the content walk, over the
 * page dictionaries, and over the document's indirect objects. The first three follow references,
 * and a failed resolution ends the call with an error and drops the partial summary. A broken rule
 * is an entry in a list, not an error. The content walk has to be finished first, since its
 * summary is an input.
 */
#include <tessik/content/graphics.hpp>

#include <tessik/content/content_lexer.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/utf8.hpp>
#include <tessik/report_text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace tessik::graphics {
namespace {

using content_support::ResourceKey;
using object_resolution::contains_key;
using object_resolution::dictionary_based;

// Names are held without the slash and compared whole, case included. A name added here must also
// stand in the longer list below, because inspect_blend_mode tests the two lists independently.
constexpr std::array<std::string_view, 2> pdfa1_blend_modes{"Normal", "Compatible"};
constexpr std::array<std::string_view, 17> pdfa2_blend_modes{
    "Normal",     "Compatible", "Multiply",  "Screen",     "Overlay",    "Darken",
    "Lighten",    "ColorDodge", "ColorBurn", "HardLight",  "SoftLight",  "Difference",
    "Exclusion",  "Hue",        "Saturation", "Color",     "Luminosity",
};
// Colorants whose halftone components must not carry their own transfer function.
constexpr std::array<std::string_view, 4> primary_colorants{"Cyan", "Magenta", "Yellow", "Black"};

bool is_one_of(std::string_view name, std::span<const std::string_view> names)
{
    return std::ranges::find(names, name) != names.end();
}

// What the checks of one call share: where to read, where to write.
struct Inspection {
    const pdf::Document& document;
    const limits::SafetyLimits& limits;
    // Being a reference, it lets the checks append to the summary although they receive the
    // Inspection as const. The summary must outlive the Inspection.
    GraphicsSummary& summary;

    std::size_t depth() const { return limits.max_reference_depth; }

    // A null pointer comes back both when the key is absent and when resolution yields no object,
    // so callers test for an error first and for null second.
    PdfResult<const pdf::Object*> resolved(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        const pdf::Object* value = dictionary.find(key);
        if (value == nullptr) {
            return nullptr;
        }
        return object_resolution::resolve_optional(document, *value, depth());
    }

    // An empty optional, meaning no name was found, is distinct from the error of a failed
    // resolution. Callers decide what it means: harmless for /BM, a failure for a /TR2 that is
    // present.
    PdfResult<std::optional<std::string_view>> name(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        return object_resolution::resolved_name(document, dictionary, key, depth());
    }
};

// The identifier may be empty, as it is for rendering intents set by content; the description then
// has to say where the failure lies.
void push(std::vector<RuleFailure>& list, std::optional<PdfObjectId> object_id, std::string description)
{
    list.push_back(RuleFailure{object_id, std::move(description)});
}

// The value as written, when it is an integer (a reference is not followed).
std::optional<std::int64_t> written_integer(const pdf::Dictionary& dictionary, std::string_view key)
{
    const pdf::Object* value = dictionary.find(key);
    return value == nullptr ? std::nullopt : value->as_integer();
}

// Serves graphics states and images alike; the context opens the message and is the one thing that
// tells the two apart there.
PdfResult<void> inspect_rendering_intent(const Inspection& inspection, const pdf::Dictionary& dictionary,
                                         std::optional<PdfObjectId> object_id, std::string_view context)
{
    // When /RI is there it wins, and /Intent is not tried even if /RI turns out to hold no name.
    const std::string_view key = contains_key(dictionary, "RI") ? "RI" : "Intent";
    const auto intent = inspection.name(dictionary, key);
    if (!intent) {
        return std::unexpected(intent.error());
    }
    if (!*intent) {
        return {};
    }
    // The bytes of a name need not be valid UTF-8. Decoding them first gives the test and the
    // message the same text.
    const std::string text = utf8::decode_lossy(**intent);
    if (!content_support::is_standard_rendering_intent(text)) {
        push(inspection.summary.rendering_intents, object_id,
             fmt::format("{} uses rendering intent /{}", context, report_text::excerpt(text)));
    }
    return {};
}

// The value of /Group when it is a transparency group dictionary.
PdfResult<std::optional<pdf::Dictionary>> transparency_group(const Inspection& inspection, const pdf::Dictionary& owner)
{
    const auto group = inspection.resolved(owner, "Group");
    if (!group) {
        return std::unexpected(group.error());
    }
    // A /Group that is absent or is no dictionary counts as having no transparency group rather
    // than as an error.
    const auto dictionary = *group == nullptr ? std::nullopt : (*group)->as_dictionary();
    if (!dictionary) {
        return std::nullopt;
    }
    const auto kind = inspection.name(*dictionary, "S");
    if (!kind) {
        return std::unexpected(kind.error());
    }
    // A group without a usable /S leaves the optional empty, which compares unequal to the name,
    // so it is not taken for a transparency group.
    return *kind == "Transparency" ? dictionary : std::nullopt;
}

// The owner is a page or a form. The mere presence of a transparency group is recorded, whatever
// else the group holds.
PdfResult<void> inspect_group(const Inspection& inspection, const pdf::Dictionary& owner,
                              std::optional<PdfObjectId> object_id, std::string_view context)
{
    const auto group = transparency_group(inspection, owner);
    if (!group) {
        return std::unexpected(group.error());
    }
    if (*group) {
        push(inspection.summary.transparency_groups, object_id, fmt::format("{} contains a transparency group", context));
    }
    return {};
}

// False covers two cases, a page without a transparency group and one whose group lacks /CS, and
// the caller reports both in the same way.
PdfResult<bool> page_has_group_cs(const Inspection& inspection, const pdf::Dictionary& page)
{
    const auto group = transparency_group(inspection, page);
    if (!group) {
        return std::unexpected(group.error());
    }
    // A /CS written as null still counts: only the key is asked for.
    return *group && (*group)->contains("CS");
}

// Constant alpha must be 1. The value is held in single precision, as the object model keeps
// reals; its distance from 1 is taken in double precision so that the tolerance of 1e-6 does not
// itself round.
PdfResult<void> inspect_alpha(const Inspection& inspection, const pdf::Dictionary& dictionary, std::string_view key,
                              std::optional<PdfObjectId> object_id, std::string_view kind,
                              std::vector<RuleFailure>& failures)
{
    const auto value = inspection.resolved(dictionary, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return {};
    }
    // A value that is neither a real nor an integer leaves this empty and is passed over without a
    // record.
    std::optional<float> alpha = (*value)->as_real();
    if (const auto integer = (*value)->as_integer()) {
        alpha = static_cast<float>(*integer);
    }
    // An alpha of 0.5 is 0.5 away from 1 and is recorded; the integer 1 is 0 away and passes. The
    // next float above 1 is about 1.2e-7 away and passes too, while 0.99999 is about 1e-5 away and
    // is recorded.
    if (alpha && std::abs(static_cast<double>(*alpha) - 1.0) >= 1e-6) {
        push(failures, object_id,
             fmt::format("used ExtGState dictionary has {} alpha {} instead of 1", kind,
                         content_support::shortest_decimal(*alpha)));
    }
    return {};
}

// Shared by the check of used halftones and the pass over all objects, so that both word the
// failure alike.
std::string halftone_type_description(std::int64_t type)
{
    return fmt::format("a halftone dictionary has /HalftoneType {} instead of 1 or 5", type);
}

// The colorant name is empty for the halftone itself and is the entry's key for a component of a
// type 5 halftone. An entry present where it must not be and one absent where it must be give the
// same message.
PdfResult<void> inspect_halftone_transfer_function(const Inspection& inspection, const pdf::Dictionary& halftone,
                                                   std::optional<PdfObjectId> object_id,
                                                   std::optional<std::string_view> colorant_name)
{
    // The /Default component is exempt in both directions: neither having a transfer function nor
    // lacking one is recorded.
    if (colorant_name == "Default") {
        return {};
    }
    const auto present =
        object_resolution::has_non_null_entry(inspection.document, halftone, "TransferFunction", inspection.depth());
    if (!present) {
        return std::unexpected(present.error());
    }
    // A halftone used directly and the primary colorants use the transfer function of the
    // graphics state; every other colorant must bring its own.
    const bool must_have = colorant_name && !is_one_of(*colorant_name, primary_colorants);
    // For /Cyan must_have is false, so an entry that is present fails. For a colorant called
    // /Orange it is true, so a missing entry fails. The halftone itself follows the same rule as
    // /Cyan.
    if (*present != must_have) {
        // Both texts bring their own leading space, because the format string has none after its
        // "a": the results read "a root halftone" and "a /Orange halftone".
        const std::string which = colorant_name ? fmt::format(" /{}", report_text::name_excerpt(*colorant_name)) : " root";
        push(inspection.summary.halftone_transfer_functions, object_id,
             fmt::format("a{} halftone has an invalid /TransferFunction entry", which));
    }
    return {};
}

// Type, name and transfer function are judged separately, so one halftone can add to three lists.
PdfResult<void> inspect_halftone_dictionary(const Inspection& inspection, const pdf::Dictionary& halftone,
                                            std::optional<PdfObjectId> object_id)
{
    GraphicsSummary& summary = inspection.summary;
    const std::optional<std::int64_t> type = written_integer(halftone, "HalftoneType");
    if (type && *type != 1 && *type != 5) {
        push(summary.halftone_types, object_id, halftone_type_description(*type));
    }
    if (contains_key(halftone, "HalftoneName")) {
        push(summary.halftone_names, object_id, "a halftone dictionary contains /HalftoneName");
    }
    if (auto checked = inspect_halftone_transfer_function(inspection, halftone, object_id, std::nullopt); !checked) {
        return checked;
    }
    // An empty type also compares unequal to 5, so a halftone whose type is not written as an
    // integer ends here, without a look at its components.
    if (type != 5) {
        return {};
    }
    // Components are keyed by colorant names that the document chooses, so each entry is tried,
    // and those that are not dictionaries, such as /HalftoneType itself, are skipped. This goes
    // one level down: a component's own entries are not searched for further components.
    for (const pdf::DictionaryEntry& entry : halftone.entries()) {
        const auto component = object_resolution::resolve_optional(inspection.document, entry.value, inspection.depth());
        if (!component) {
            return std::unexpected(component.error());
        }
        const auto component_dictionary = *component == nullptr ? std::nullopt : dictionary_based(**component);
        if (!component_dictionary) {
            continue;
        }
        // A component's failure is filed under the object identifier of the enclosing state, so
        // the key is what tells the reader which component is meant.
        if (auto checked = inspect_halftone_transfer_function(inspection, *component_dictionary, object_id, entry.key);
            !checked) {
            return checked;
        }
    }
    return {};
}

PdfResult<void> inspect_extgstate_halftone(const Inspection& inspection, const pdf::Dictionary& state,
                                           std::optional<PdfObjectId> object_id)
{
    const auto halftone = inspection.resolved(state, "HT");
    if (!halftone) {
        return std::unexpected(halftone.error());
    }
    // A name such as /Default names the device's own halftone: nothing to examine.
    const auto dictionary = *halftone == nullptr ? std::nullopt : dictionary_based(**halftone);
    if (!dictionary) {
        return {};
    }
    return inspect_halftone_dictionary(inspection, *dictionary, object_id);
}

// Present and not resolving to the given name.
PdfResult<bool> present_other_than(const Inspection& inspection, const pdf::Dictionary& dictionary,
                                   std::string_view key, std::string_view name)
{
    // An absent key has to be told apart here, because further down having no name counts as
    // having another name.
    if (!contains_key(dictionary, key)) {
        return false;
    }
    const auto value = inspection.name(dictionary, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    // A value that is not a name gives an empty optional, which differs from the given name and so
    // yields true. A soft mask dictionary under /SMask is therefore reported, while /None is not.
    return *value != name;
}

// One name is tested against two lists. /Multiply is recorded for PDF/A-1 alone, whereas a name
// found in neither list is recorded twice, once in each summary list.
PdfResult<void> inspect_blend_mode(const Inspection& inspection, const pdf::Dictionary& state,
                                   std::optional<PdfObjectId> object_id)
{
    if (!contains_key(state, "BM")) {
        return {};
    }
    // An array of blend modes is not examined.
    const auto mode = inspection.name(state, "BM");
    if (!mode) {
        return std::unexpected(mode.error());
    }
    if (!*mode) {
        return {};
    }
    // The excerpt serves the messages; the tests below use the full name, so shortening cannot
    // change a verdict.
    const report_text::Excerpt text = report_text::name_excerpt(**mode);
    if (!is_one_of(**mode, pdfa1_blend_modes)) {
        push(inspection.summary.blend_modes, object_id,
             fmt::format("used ExtGState dictionary has /BM /{} outside PDF/A-1's allowed set", text));
    }
    if (!is_one_of(**mode, pdfa2_blend_modes)) {
        push(inspection.summary.blend_modes_pdfa2, object_id,
             fmt::format("used ExtGState dictionary has unsupported blend mode /{}", text));
    }
    return {};
}

// The checks do not depend on one another, and one dictionary can add to several lists. The first
// failed resolution skips those that remain.
PdfResult<void> inspect_extgstate(const Inspection& inspection, const pdf::Dictionary& state,
                                  std::optional<PdfObjectId> object_id)
{
    GraphicsSummary& summary = inspection.summary;
    if (contains_key(state, "HTP")) {
        push(summary.extgstate_htp, object_id, "a used ExtGState dictionary contains /HTP");
    }
    // For /TR presence is enough, whatever the value, whereas /TR2 and /SMask below each have one
    // permitted name.
    if (contains_key(state, "TR")) {
        push(summary.transfer_functions, object_id, "used ExtGState dictionary contains /TR");
    }
    const auto tr2 = present_other_than(inspection, state, "TR2", "Default");
    if (!tr2) {
        return std::unexpected(tr2.error());
    }
    if (*tr2) {
        push(summary.transfer_functions_2, object_id, "used ExtGState dictionary has /TR2 other than /Default");
    }
    const auto soft_mask = present_other_than(inspection, state, "SMask", "None");
    if (!soft_mask) {
        return std::unexpected(soft_mask.error());
    }
    if (*soft_mask) {
        push(summary.extgstate_soft_masks, object_id, "used ExtGState dictionary has /SMask other than /None");
    }
    if (auto checked = inspect_blend_mode(inspection, state, object_id); !checked) {
        return checked;
    }
    // The two keys differ in case alone: /CA is the stroke alpha and /ca the fill alpha, each with
    // its own list.
    if (auto checked = inspect_alpha(inspection, state, "CA", object_id, "stroke", summary.stroke_alpha); !checked) {
        return checked;
    }
    if (auto checked = inspect_alpha(inspection, state, "ca", object_id, "fill", summary.fill_alpha); !checked) {
        return checked;
    }
    if (auto checked = inspect_rendering_intent(inspection, state, object_id, "used ExtGState"); !checked) {
        return checked;
    }
    return inspect_extgstate_halftone(inspection, state, object_id);
}

PdfResult<void> inspect_used_extgstates(const Inspection& inspection,
                                        const content_support::ContentExecutionSummary& content)
{
    // The summary holds each dictionary once, however many paths reached it.
    for (const auto& entry : content.extgstates) {
        const content_support::ExtGStateUse& use = entry.record;
        // A recorded value that is not a dictionary is passed over without an error.
        if (const auto state = dictionary_based(use.dictionary)) {
            if (auto checked = inspect_extgstate(inspection, *state, use.object_id); !checked) {
                return checked;
            }
        }
    }
    return {};
}

PdfResult<void> inspect_reached_xobjects(const Inspection& inspection,
                                         const content_support::ContentExecutionSummary& content)
{
    for (const auto& [key, use] : content.xobjects) {
        const auto dictionary = dictionary_based(use.object);
        if (!dictionary) {
            continue;
        }
        const std::optional<PdfObjectId> object_id = key.object_id();
        // Asked before the subtype is known, so it applies to forms, images and other XObjects
        // alike.
        if (contains_key(*dictionary, "SMask")) {
            push(inspection.summary.xobject_soft_masks, object_id, "invoked XObject dictionary contains /SMask");
        }
        const auto subtype = inspection.name(*dictionary, "Subtype");
        if (!subtype) {
            return std::unexpected(subtype.error());
        }
        // An appearance stream is drawn as a form whatever its /Subtype says.
        if ((*subtype == "Form" && use.has_declared_xobject_role()) || use.appearance) {
            if (auto checked = inspect_group(inspection, *dictionary, object_id, "invoked Form"); !checked) {
                return checked;
            }
        }
        // A separate test rather than an else branch, so having had the group check as an
        // appearance does not by itself rule this one out.
        if (*subtype == "Image" && use.is_ordinary_image()) {
            if (auto checked = inspect_rendering_intent(inspection, *dictionary, object_id, "invoked image"); !checked) {
                return checked;
            }
        }
    }
    return {};
}

// A transparency group is reported on whichever page has one, but a missing /CS matters just on
// pages where the content walk found transparency.
PdfResult<void> inspect_pages(const Inspection& inspection, const content_support::ContentExecutionSummary& content,
                              std::span<const page_tree::PageEntry> pages)
{
    for (std::size_t index = 0; index < pages.size(); ++index) {
        const auto page = pages[index].resolve(inspection.document);
        // The page is skipped but the index still advances, which keeps the numbers of later pages
        // right.
        if (!page) {
            continue;
        }
        const std::optional<PdfObjectId> object_id = pages[index].object_id();
        if (auto checked = inspect_group(inspection, *page, object_id, "page"); !checked) {
            return checked;
        }
        // The set counts pages from 1, so the page at index 0 is looked up as 1.
        if (!content.pages_with_transparency.contains(static_cast<std::uint32_t>(index + 1))) {
            continue;
        }
        const auto has_cs = page_has_group_cs(inspection, *page);
        if (!has_cs) {
            return std::unexpected(has_cs.error());
        }
        if (!*has_cs) {
            push(inspection.summary.pages_with_transparency_missing_cs, object_id,
                 "page contains transparency without a /Group /CS blending colour space");
        }
    }
    return {};
}

// Every dictionary object of the document, used or not: /HTP and halftone types and names are
// looked for wherever they are written. Reads entries as written only, so it cannot fail.
void inspect_all_halftones_and_extgstates(const pdf::Document& document, GraphicsSummary& summary)
{
    // Looks at the indirect objects themselves; a dictionary written inside another one is not
    // entered.
    for (const pdf::IndirectObject& indirect : document.objects()) {
        const auto dictionary = indirect.object.as_dictionary();
        if (!dictionary) {
            continue;
        }
        const std::optional<PdfObjectId> object_id = object_resolution::object_id_of(indirect.id);
        // A used state may already have been recorded by inspect_extgstate, so the list can name
        // one object twice, with different descriptions.
        if (contains_key(*dictionary, "HTP")) {
            push(summary.extgstate_htp, object_id, "an ExtGState dictionary contains /HTP");
        }
        // An integer /HalftoneType is what marks a dictionary as a halftone here, so a
        // /HalftoneName without one is not recorded by this pass.
        const std::optional<std::int64_t> type = written_integer(*dictionary, "HalftoneType");
        if (!type) {
            continue;
        }
        if (*type != 1 && *type != 5) {
            push(summary.halftone_types, object_id, halftone_type_description(*type));
        }
        if (contains_key(*dictionary, "HalftoneName")) {
            push(summary.halftone_names, object_id, "a halftone dictionary contains /HalftoneName");
        }
    }
}

}  // namespace

// The pages must be in the order the content walk numbered them, since inspect_pages matches the
// two by position.
PdfResult<GraphicsSummary> inspect(const pdf::Document& document, const content_support::ContentExecutionSummary& content,
                                   std::span<const page_tree::PageEntry> pages, const limits::SafetyLimits& limits)
{
    GraphicsSummary summary;
    // Holds a reference to the local summary, which is why the summary is declared first and
    // returned after the last pass has written to it.
    const Inspection inspection{document, limits, summary};
    // These are recorded without a further test of the intent and without an object identifier;
    // the context says where they were used.
    for (const auto& [intent, context] : content.invalid_rendering_intents) {
        push(summary.rendering_intents, std::nullopt, fmt::format("content in {} uses rendering intent /{}", context, report_text::excerpt(intent)));
    }
    if (auto checked = inspect_used_extgstates(inspection, content); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = inspect_reached_xobjects(inspection, content); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = inspect_pages(inspection, content, pages); !checked) {
        return std::unexpected(checked.error());
    }
    inspect_all_halftones_and_extgstates(document, summary);
    return summary;
}

}  // namespace tessik::graphics
