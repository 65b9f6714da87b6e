/*
 * Checks a PDF's interactive form: the language of field tooltips, /NeedAppearances, dynamic XFA,
 * and the structure, tooltip and appearance of page widgets. Control enters at inspect, which runs
 * one FormInspector first over the catalog's AcroForm and then over the page annotations, both
 * writing into one FormSummary. Field trees are walked from /Fields through /Kids, and a callback
 * receives each field with a readable context string. The work ledger supplies the limits and the
 * memo that the steps share. Broken rules become summary entries, while errors in reading the
 * document travel up as unexpected values and end the inspection.
 */
#include <tessik/structure/forms.hpp>

#include <tessik/decoded_streams.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/catalog.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/metadata/xml.hpp>
#include <tessik/metadata/xml_safety.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/structure/annotations.hpp>
#include <tessik/utf8.hpp>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace tessik::forms {

namespace {

// What a field hands to its kids: its context, shared by all of them, so a wide field costs one
// string, not one per kid; a kid builds its own from it and its position when the walk comes to
// it. The walk's root carries its own context (`names_itself`) and whether it is a top-level
// field.
struct FieldState {
    std::shared_ptr<const std::string> context;
    // Set only on the root state that visit_form_field builds; the state handed to kids leaves it
    // false, so a kid derives its context from its position.
    bool names_itself = false;
    // Read only together with names_itself, so it speaks for the root of a walk and never for its
    // kids.
    bool top_level = false;
};
using FieldStep = object_walk::Step<FieldState>;

// The field walk's visitor: a field met first is handed to `visit`; a kid met again is not.
struct FieldTree {
    const pdf::Document& document;
    const limits::SafetyLimits& limits;
    const FieldVisit& visit;

    // Decides whether the object at this step is a field, reports it, then hands its /Kids back to
    // the walk. Anything that does not resolve to a dictionary is passed over without an error.
    PdfResult<object_walk::Visit<FieldState>> first(const FieldStep& step)
    {
        using Visit = object_walk::Visit<FieldState>;
        const auto resolved = object_resolution::resolve_optional(document, step.written, limits.max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const auto dictionary = *resolved != nullptr ? object_resolution::dictionary_based(**resolved) : std::nullopt;
        if (!dictionary) {
            return Visit::not_a_node();
        }
        // Entries of /Fields count as fields even without /T, because the root exemption holds for
        // them; the same dictionary reached as a kid would need /T.
        const bool top_level = step.parent.names_itself && step.parent.top_level;
        // Below the top level a kid without /T is a widget of its parent field, not a field.
        if (!top_level && !object_resolution::contains_key(*dictionary, "T")) {
            return Visit::not_a_node();
        }
        // Contexts grow by one part per level: the kid at position 0 of "AcroForm field 2" is
        // "AcroForm field 2 child 0", and that kid's own kid at position 1 is "AcroForm field 2
        // child 0 child 1".
        auto context = step.parent.names_itself
                           ? step.parent.context
                           : std::make_shared<const std::string>(
                                 fmt::format("{} child {}", *step.parent.context, step.position.value_or(0)));
        // The parent is visited before its kids are queued, so a failure here ends the walk
        // without descending.
        if (auto visited = visit(*dictionary, step.id, *context, step.depth); !visited) {
            return std::unexpected(visited.error());
        }
        const pdf::Object* kids = dictionary->find("Kids");
        if (kids == nullptr) {
            return Visit::leaf();
        }
        // The context can be moved out because the visit above was its last use; for a root this
        // gives away a shared pointer copy and leaves the parent's state intact.
        return Visit::node(object_walk::Children<FieldState>::array(kids, FieldState{.context = std::move(context)}));
    }
};

// The double-precision machine epsilon, 2^-52: the tolerance of a widget's zero-size /Rect.
constexpr double double_precision_epsilon = 2.220446049250313e-16;

// The node cap of a parsed XFA packet.
constexpr std::uint32_t max_xfa_nodes = fixed_ceilings::xfa_nodes;

// The start tag of a dynamicRender element (any prefix) whose content begins with the text
// "required" and nothing more before the next markup. One pass over the bytes, comments skipped
// and every tag's end found once: the fallback for packets the bounded reader refuses, so that
// a form too large or too deep to parse is not taken for a static one.
bool scan_for_required_dynamic_render(std::string_view text)
{
    constexpr std::string_view element_name = "dynamicRender";
    constexpr std::string_view required = "required";
    std::size_t position = text.find('<');
    while (position != std::string_view::npos) {
        // Comments have to be recognised before tags, or a commented-out dynamicRender element
        // would count as a real one. The search for the closer starts four bytes on, past the
        // opener, so the dashes of the opener cannot double as those of the closer.
        if (text.substr(position).starts_with("<!--")) {
            const std::size_t closer = text.find("-->", position + 4);
            if (closer == std::string_view::npos) {
                return false;
            }
            position = text.find('<', closer + 3);
            continue;
        }
        // A tag without an end stops the scan with false, since nothing after it can be told apart
        // reliably as markup or text.
        const auto end = xml_safety::find_xml_tag_end(text, position + 1);
        if (!end) {
            return false;
        }
        // The text between the angle brackets. For "<dynamicRender>" at position 0 the end is at
        // 14, so 13 characters are taken, which is the bare name.
        const std::string_view tag = text.substr(position + 1, end->position - position - 1);
        // A slash also ends the name, so a closing tag such as "</dynamicRender>" yields an empty
        // name and cannot match.
        const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/>"));
        const std::size_t colon = name.rfind(':');
        const std::string_view local_name = colon == std::string_view::npos ? name : name.substr(colon + 1);
        const std::string_view content = text.substr(end->position + 1);
        // The text after the tag is compared as raw bytes: "required<" matches, while "required <"
        // and "requiredX<" do not. A self-closing element has no content, so the text following it
        // is not considered.
        if (local_name == element_name && !end->self_closing && content.starts_with(required) &&
            content.substr(required.size()).starts_with('<')) {
            return true;
        }
        position = text.find('<', end->position + 1);
    }
    return false;
}

// Some element of the tree is named dynamicRender (in any namespace) and its first child is the
// text "required", exactly.
bool tree_requires_dynamic_render(const xml::Document& tree)
{
    for (std::size_t index = 0; index < tree.node_count(); ++index) {
        const xml::Node node = tree.node(static_cast<xml::NodeIndex>(index));
        if (!node.is_element() || node.name().local_name != "dynamicRender") {
            continue;
        }
        const auto first = node.first_child();
        // The comparison covers the whole text node without trimming, so surrounding white space
        // that the parser keeps makes the answer false.
        if (first && first->is_text() && first->text() == "required") {
            return true;
        }
    }
    return false;
}

// Whether a decoded XFA packet asks for dynamic rendering. Text that the XML bounds refuse is
// scanned byte by byte instead of parsed; text that is malformed in any other way asks for
// nothing. Text that does not even hold the element's name asks for nothing either, whatever its
// markup: a packet of megabytes is then searched, never parsed.
bool xfa_text_is_dynamic(std::string_view text)
{
    // The name search comes first because it is the cheaper way out. Invalid UTF-8 is also settled
    // here, so the fallback scan below never runs on it.
    if (text.find("dynamicRender") == std::string_view::npos || !utf8::is_valid(text)) {
        return false;
    }
    // Depth is screened on the raw text before the parser sees it, so a deeply nested packet is
    // refused without building a tree.
    if (const auto screened = xml_safety::preflight_xml_depth(text, xml_safety::max_xml_depth); !screened) {
        return xml_safety::is_bound_refusal(screened.error()) && scan_for_required_dynamic_render(text);
    }
    const auto tree = xml::parse(text, xml_safety::bounded_parsing_options(max_xfa_nodes));
    if (!tree) {
        // Too many nodes is a refusal by the bounds and leads to the scan; a plain syntax error
        // makes the first operand false, and the packet counts as not dynamic.
        return xml_safety::is_bound_refusal(tree.error()) && scan_for_required_dynamic_render(text);
    }
    // Here a failure goes straight to the scan with no look at the kind of error, because the text
    // has already parsed and its depth is what was refused.
    if (!xml_safety::validate_xml_depth(*tree, xml_safety::max_xml_depth)) {
        return scan_for_required_dynamic_render(text);
    }
    return tree_requires_dynamic_render(*tree);
}

// The checks of one forms inspection. Each XFA packet stream is decoded and read once, however
// often /XFA names it, and the structure look-ups share one ParentTree walk.
class FormInspector {
public:
    // The document, ledger and summary are kept by reference, so they must outlive the inspector.
    // Findings appear in the caller's summary as the checks run.
    FormInspector(const pdf::Document& document, work_ledger::WorkLedger& work, FormSummary& summary)
        : document_(document), work_(work), limits_(work.limits()), structure_(document, work), summary_(summary),
          widget_findings_(work)
    {
    }

    PdfResult<void> inspect_acro_form(const pdf::Dictionary& catalog);
    PdfResult<void> inspect_page_widgets(std::span<const page_tree::PageEntry> pages);

private:
    PdfResult<const pdf::Object*> resolved(const pdf::Object& value) const
    {
        return object_resolution::resolve_optional(document_, value, limits_.max_reference_depth);
    }
    PdfResult<const pdf::Object*> resolved_entry(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        return object_resolution::resolved_entry(document_, dictionary, key, limits_.max_reference_depth);
    }

    PdfResult<bool> xfa_is_dynamic(const pdf::Object* xfa);
    PdfResult<bool> xfa_stream_is_dynamic(const pdf::Stream& stream);
    PdfResult<void> inspect_field_language(const pdf::Dictionary& field, std::optional<PdfObjectId> object_id,
                                           std::string_view context, bool catalog_has_language);
    PdfResult<void> inspect_widget(std::string_view page_context, std::size_t index,
                                   std::optional<PdfObjectId> object_id, const pdf::Dictionary& page,
                                   const pdf::Dictionary& widget);
    PdfResult<bool> widget_has_non_empty_tu(const pdf::Dictionary& widget) const;
    PdfResult<bool> has_appearance_dictionary(const pdf::Dictionary& widget) const;
    PdfResult<bool> zero_widget_rect(const pdf::Dictionary& widget) const;

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    annotations::StructureLookup structure_;
    FormSummary& summary_;
    std::string packet_buffer_;  // the decoded packet, its memory reused by the next one
    page_annotations::ListingFindings widget_findings_;
};

// Answers from the memo in the ledger, with the lambda supplying the answer for a stream not yet
// judged. Errors from the lambda and from the memo leave by the same path.
PdfResult<bool> FormInspector::xfa_stream_is_dynamic(const pdf::Stream& stream)
{
    const auto answer = work_.memo().derived<object_memo::Derived::XfaDynamic>(stream, [&]() -> PdfResult<bool> {
        // The whole packet is read: the answer rests on all of its text being valid UTF-8 and XML.
        auto charged = decoded_streams::decode(document_, stream, work_, std::move(packet_buffer_));
        if (!charged) {
            return std::unexpected(charged.error());
        }
        auto& decoded = *charged;
        if (!decoded) {
            // Exceeding the decoded size limit is raised as an error, because a packet that was
            // not fully read cannot be called static. Other decoding failures count as not
            // dynamic.
            if (decoded.error().kind == pdf::ErrorKind::DecodeLimit) {
                return std::unexpected(PdfError(error::XfaDecodeLimit{limits_.max_decoded_stream_size}));
            }
            return false;
        }
        const bool dynamic = xfa_text_is_dynamic(*decoded);
        // This must follow the check above, which reads the text through a view into the same
        // string.
        packet_buffer_ = std::move(*decoded);
        return dynamic;
    });
    if (!answer) {
        return std::unexpected(answer.error());
    }
    return **answer;
}

// A packet stream, or the packet list of alternating names and streams, in which the config
// packet alone decides when there is one.
PdfResult<bool> FormInspector::xfa_is_dynamic(const pdf::Object* xfa)
{
    if (xfa == nullptr) {
        return false;
    }
    const auto value = resolved(*xfa);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return false;
    }
    if (const auto stream = (*value)->as_stream()) {
        return xfa_stream_is_dynamic(*stream);
    }
    const auto packets = (*value)->as_array();
    if (!packets) {
        return false;
    }
    std::vector<pdf::Stream> streams;
    const pdf::Object* config = nullptr;
    for (std::size_t position = 0; position < packets->size(); ++position) {
        const auto element = resolved((*packets)[position]);
        if (!element) {
            return std::unexpected(element.error());
        }
        // A null element is skipped but still takes its position, so the alternation of names at
        // even positions and packets at odd ones is not shifted.
        if (*element == nullptr) {
            continue;
        }
        if (position % 2 == 1) {
            if (const auto stream = (*element)->as_stream()) {
                streams.push_back(*stream);
            }
        } else if (const auto name = (*element)->as_string(); name && name->bytes == "config") {
            // In [(template) 1 0 R (config) 2 0 R] the name sits at position 2 and the pointer
            // goes to position 3. A later "config" replaces an earlier one, and one at the very
            // end of the array has no packet and resets the pointer. The pointer refers into the
            // packets array, which lives until the function returns.
            config = position + 1 < packets->size() ? &(*packets)[position + 1] : nullptr;
        }
    }
    // A config stream gives the final answer even when it is not dynamic and another packet is. If
    // the entry after the name is null or not a stream, the decision falls to the collected
    // streams instead.
    if (config != nullptr) {
        const auto packet = resolved(*config);
        if (!packet) {
            return std::unexpected(packet.error());
        }
        if (*packet != nullptr) {
            if (const auto stream = (*packet)->as_stream()) {
                return xfa_stream_is_dynamic(*stream);
            }
        }
    }
    for (const pdf::Stream& stream : streams) {
        const auto dynamic = xfa_stream_is_dynamic(stream);
        // Stops at the first stream that fails or is dynamic; the returned result then holds
        // either that error or true.
        if (!dynamic || *dynamic) {
            return dynamic;
        }
    }
    return false;
}

// Reports a field that has a tooltip whose language cannot be told. The /Lang of the associated
// structure element or that of the catalog is enough, and a field without /TU passes whatever its
// language.
PdfResult<void> FormInspector::inspect_field_language(const pdf::Dictionary& field,
                                                      std::optional<PdfObjectId> object_id, std::string_view context,
                                                      bool catalog_has_language)
{
    const auto element = structure_.annotation_structure_element(field);
    if (!element) {
        return std::unexpected(element.error());
    }
    bool element_has_language = false;
    if (*element) {
        const auto language =
            object_resolution::has_non_null_entry(document_, **element, "Lang", limits_.max_reference_depth);
        if (!language) {
            return std::unexpected(language.error());
        }
        element_has_language = *language;
    }
    // Looks at the field's own entry alone, with no inheritance, unlike the tooltip check for
    // widgets.
    const auto tooltip = object_resolution::has_non_null_entry(document_, field, "TU", limits_.max_reference_depth);
    if (!tooltip) {
        return std::unexpected(tooltip.error());
    }
    if (*tooltip && !element_has_language && !catalog_has_language) {
        summary_.tu_language_failures.push(
            RuleFailure{object_id, fmt::format("{} has /TU without an associated structure or catalog /Lang", context)});
    }
    return {};
}

// The catalog must contain /AcroForm, because the entry is dereferenced below without a null test;
// inspect checks for the key before calling.
PdfResult<void> FormInspector::inspect_acro_form(const pdf::Dictionary& catalog)
{
    const pdf::Object* written = catalog.find("AcroForm");
    // The identifier is taken from the entry as written, before resolving it, so that findings can
    // name the form object. A form written directly in the catalog has none.
    const auto reference = written->as_reference();
    const std::optional<PdfObjectId> object_id =
        reference ? std::optional(object_resolution::object_id_of(*reference)) : std::nullopt;
    const auto value = resolved(*written);
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto acro_form = *value != nullptr ? object_resolution::dictionary_based(**value) : std::nullopt;
    if (!acro_form) {
        return {};
    }
    const auto need_appearances = resolved_entry(*acro_form, "NeedAppearances");
    if (!need_appearances) {
        return std::unexpected(need_appearances.error());
    }
    // Comparing optionals catches two cases at once: true differs from false, and a non-boolean
    // gives an empty optional, which differs as well. An absent or null entry is accepted.
    if (*need_appearances != nullptr && !(*need_appearances)->is_null() &&
        (*need_appearances)->as_bool() != std::optional(false)) {
        summary_.invalid_need_appearances.push(
            RuleFailure{object_id, "the catalog AcroForm has /NeedAppearances true or a non-boolean value"});
    }
    const auto dynamic = xfa_is_dynamic(acro_form->find("XFA"));
    if (!dynamic) {
        return std::unexpected(dynamic.error());
    }
    if (*dynamic) {
        summary_.dynamic_xfa_forms.push(RuleFailure{object_id, "the catalog AcroForm contains dynamic XFA"});
    }
    // Presence of the key is enough here and its value is not resolved. It is looked up once, as
    // it is the same for every field.
    const bool catalog_has_language = object_resolution::contains_key(catalog, "Lang");
    return for_each_form_field(document_, *acro_form, work_,
                               [&](const pdf::Dictionary& field, std::optional<PdfObjectId> field_id,
                                   std::string_view context, std::size_t) {
                                   return inspect_field_language(field, field_id, context, catalog_has_language);
                               });
}

// The tooltip of the widget's field: the parent field decides when the widget is a kid of one
// (its parent has /FT), else the widget itself; either way inherited through /Parent.
PdfResult<bool> FormInspector::widget_has_non_empty_tu(const pdf::Dictionary& widget) const
{
    // Starts from the widget itself, which stands when there is no parent or the parent has no /FT
    // of its own.
    pdf::Dictionary start = widget;
    const auto parent = resolved_entry(widget, "Parent");
    if (!parent) {
        return std::unexpected(parent.error());
    }
    if (*parent != nullptr) {
        if (const auto field = object_resolution::dictionary_based(**parent);
            field && object_resolution::contains_key(*field, "FT")) {
            start = *field;
        }
    }
    const auto tooltip = object_walk::walk_inherited(
        document_, work_, start, "TU",
        [&](const pdf::Document& owner, const pdf::Object& value) -> PdfResult<std::optional<bool>> {
            const auto text = object_resolution::resolve_optional(owner, value, limits_.max_reference_depth);
            if (!text) {
                return std::unexpected(text.error());
            }
            const auto string = *text != nullptr ? (*text)->as_string() : std::nullopt;
            // A /TU that is empty or not a string gives false rather than an empty optional, so it
            // is reported to the walk as a found value and not as a missing one.
            return string && !string->bytes.empty();
        });
    if (!tooltip) {
        return std::unexpected(tooltip.error());
    }
    return tooltip->value_or(false);
}

// /Rect has no extent in either direction, compared in double precision.
PdfResult<bool> FormInspector::zero_widget_rect(const pdf::Dictionary& widget) const
{
    const auto value = resolved_entry(widget, "Rect");
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto corners = *value != nullptr ? annotations::rectangle(**value) : std::nullopt;
    // Both extents must vanish: [100 200 100 200] qualifies, whereas [100 200 300 200] is 200 wide
    // and does not. The tolerance is absolute, not scaled to the coordinates. A missing or
    // unusable /Rect is not taken as zero-sized.
    return corners && std::fabs((*corners)[0] - (*corners)[2]) <= double_precision_epsilon &&
           std::fabs((*corners)[1] - (*corners)[3]) <= double_precision_epsilon;
}

PdfResult<bool> FormInspector::has_appearance_dictionary(const pdf::Dictionary& widget) const
{
    const auto appearance = resolved_entry(widget, "AP");
    if (!appearance) {
        return std::unexpected(appearance.error());
    }
    // It is enough that /AP is a dictionary; the appearances inside it are not examined.
    return *appearance != nullptr && (*appearance)->as_dictionary().has_value();
}

// Applies the widget rules in turn, so one widget can produce several findings. Nesting and
// tooltip are asked of visible widgets alone, the appearance of hidden ones too.
PdfResult<void> FormInspector::inspect_widget(std::string_view page_context, std::size_t index,
                                              std::optional<PdfObjectId> object_id, const pdf::Dictionary& page,
                                              const pdf::Dictionary& widget)
{
    const auto flags = object_resolution::resolved_integer(document_, widget, "F", limits_.max_reference_depth);
    if (!flags) {
        return std::unexpected(flags.error());
    }
    const auto outside = annotations::annotation_is_outside_crop_box(document_, page, widget, work_);
    if (!outside) {
        return std::unexpected(outside.error());
    }
    const auto element = structure_.annotation_structure_element(widget);
    if (!element) {
        return std::unexpected(element.error());
    }
    // The value 2 is the Hidden flag of /F. With /F 4 the test gives 0 and the widget is visible;
    // with /F 6 it gives 2 and the widget is hidden. A missing /F hides nothing, but lying outside
    // the crop box does.
    const bool visible = !(*flags && (**flags & 2) != 0) && !*outside;
    const auto describe = [&](std::string_view detail) {
        return RuleFailure{object_id, fmt::format("Widget annotation {} on {} {}", index, page_context, detail)};
    };
    if (visible) {
        const auto nesting = structure_.annotation_struct_parent_standard_type(*element);
        if (!nesting) {
            return std::unexpected(nesting.error());
        }
        if (*nesting != "Form") {
            widget_findings_.report(summary_.widgets_not_nested_in_form,
                                    describe("is not nested within a Form structure element"));
        }
    }
    // Stays false without a structure element, leaving the tooltip as the only way to satisfy the
    // check below.
    bool alt = false;
    if (*element) {
        const auto has_alt =
            object_resolution::has_non_empty_string_entry(document_, **element, "Alt", limits_.max_reference_depth);
        if (!has_alt) {
            return std::unexpected(has_alt.error());
        }
        alt = *has_alt;
    }
    if (visible) {
        const auto tooltip = widget_has_non_empty_tu(widget);
        if (!tooltip) {
            return std::unexpected(tooltip.error());
        }
        if (!*tooltip && !alt) {
            widget_findings_.report(summary_.widgets_missing_tu_or_alt,
                                    describe("has neither a non-empty inherited /TU entry nor a non-empty /Alt "
                                             "entry in its enclosing structure element"));
        }
    }
    // The variable first holds whether the rectangle is empty, and true there excuses the widget
    // from needing an appearance. Otherwise it is overwritten with whether /AP is a dictionary, so
    // a final false means a sized widget without one.
    auto appearance = zero_widget_rect(widget);
    if (appearance && !*appearance) {
        appearance = has_appearance_dictionary(widget);
    }
    if (!appearance) {
        return std::unexpected(appearance.error());
    }
    if (!*appearance) {
        widget_findings_.report(summary_.widgets_without_appearances, describe("has no appearance dictionary"));
    }
    return {};
}

PdfResult<void> FormInspector::inspect_page_widgets(std::span<const page_tree::PageEntry> pages)
{
    // The walk and inspect_widget share widget_findings_, so both work on the same listing state.
    // An error returned from the callback is passed on, whereas annotations of other subtypes
    // simply return success.
    return page_annotations::for_each_page_annotation(
        document_, pages, work_, widget_findings_,
        [&](const pdf::Dictionary& page) { return annotations::page_box_facts(document_, page, work_); },
        [&](std::string_view page_context, std::size_t index, std::optional<PdfObjectId> object_id,
            const pdf::Dictionary& page, const pdf::Object& annotation) -> PdfResult<void> {
            const auto widget = annotation.as_dictionary();
            if (!widget) {
                return {};
            }
            const auto subtype =
                object_resolution::resolved_name(document_, *widget, "Subtype", limits_.max_reference_depth);
            if (!subtype) {
                return std::unexpected(subtype.error());
            }
            if (*subtype != "Widget") {
                return {};
            }
            return inspect_widget(page_context, index, object_id, page, *widget);
        });
}

}  // namespace

// Walks one field and its descendants, starting at the given depth and context. The caller
// supplies the walk, so several fields can go through the same one.
PdfResult<void> visit_form_field(object_walk::ObjectWalk& walk, const pdf::Object& value, std::string context,
                                 std::size_t depth, bool top_level, const FieldVisit& visit)
{
    // Holds references to the document, limits and callback, which is sufficient because the walk
    // finishes before this function returns.
    FieldTree tree{walk.document(), walk.limits(), visit};
    const FieldState root{.context = std::make_shared<const std::string>(std::move(context)),
                          .names_itself = true,
                          .top_level = top_level};
    return object_walk::walk_depth_first(walk, value, depth, root, tree, object_walk::OnCycle::Pass);
}

PdfResult<void> for_each_form_field(const pdf::Document& document, const pdf::Dictionary& acro_form,
                                    work_ledger::WorkLedger& work, const FieldVisit& visit)
{
    const limits::SafetyLimits& limits = work.limits();
    const auto fields = object_resolution::resolved_entry(document, acro_form, "Fields", limits.max_reference_depth);
    if (!fields) {
        return std::unexpected(fields.error());
    }
    // A missing /Fields, or one that is not an array, means there are no fields to visit and is
    // not an error.
    const auto array = *fields != nullptr ? (*fields)->as_array() : std::nullopt;
    if (!array) {
        return {};
    }
    // Created outside the loop so that the entries of /Fields share one walk and the state it
    // keeps, instead of starting afresh at each entry.
    object_walk::ObjectWalk walk(document, work);
    for (std::size_t position = 0; position < array->size(); ++position) {
        // The number in the context is the index in the array, counting entries that turn out not
        // to be fields: in [null 7 0 R] the field is "AcroForm field 1".
        auto visited =
            visit_form_field(walk, (*array)[position], fmt::format("AcroForm field {}", position), 0, true, visit);
        if (!visited) {
            return visited;
        }
    }
    return {};
}

PdfResult<void> for_each_form_field_outside_validation(const pdf::Document& document,
                                                       const pdf::Dictionary& acro_form,
                                                       const limits::SafetyLimits& limits, const FieldVisit& visit)
{
    // The ledger exists for this call alone, so its counts and memo start empty and are gone when
    // it returns.
    work_ledger::WorkLedger work(limits);
    return for_each_form_field(document, acro_form, work, visit);
}

PdfResult<FormSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                               work_ledger::WorkLedger& work, model::InspectionNeed need)
{
    const limits::SafetyLimits& limits = work.limits();
    FormSummary summary;
    // Returns before the document is read, so an empty summary can also mean that the checks did
    // not apply.
    if (need == model::InspectionNeed::NotApplicable) {
        return summary;
    }
    FormInspector inspector(document, work, summary);
    const auto catalog = catalog::resolve_catalog(document, limits);
    if (!catalog) {
        return std::unexpected(catalog.error());
    }
    // A document without an AcroForm skips this part only; its page widgets are still inspected
    // below.
    if (*catalog && object_resolution::contains_key((*catalog)->dictionary, "AcroForm")) {
        if (auto inspected = inspector.inspect_acro_form((*catalog)->dictionary); !inspected) {
            return std::unexpected(inspected.error());
        }
    }
    // An error here, as in the form part above, replaces the whole summary, so findings gathered
    // up to that point are not returned.
    if (auto inspected = inspector.inspect_page_widgets(pages); !inspected) {
        return std::unexpected(inspected.error());
    }
    return summary;
}

}  // namespace tessik::forms
