/*
 * Judges page annotations by subtype, flags, tagging, language, opacity, colour and appearance,
 * and gathers the failures in one summary. The entry point checks the tab order of the pages
 * first, then lets a page walk hand each annotation dictionary to a single inspector, so structure
 * look-ups cached for one annotation serve the next. A broken rule becomes a finding and the
 * checks go on, while an error that comes back from the walk discards the summary. The crop box
 * helpers decide which annotations get the tagging checks and also give the walk its facts about a
 * page.
 */
#include <tessik/structure/annotations.hpp>

#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/intake/page_tree.hpp>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <utility>

namespace tessik::annotations {

namespace {

using object_resolution::Resolver;

// Flag bits of /F.
constexpr std::int64_t hidden_flag = 2;
// Print set, Invisible, Hidden and NoView clear (ISO 19005-1 6.5.3).
constexpr std::int64_t required_flags_mask = 0x27;
// PDF/A-2 and PDF/A-3 also need ToggleNoView clear, a flag PDF 1.5 added (ISO 19005-2 6.3.2).
constexpr std::int64_t required_flags_mask_pdfa2 = required_flags_mask | 0x100;
// The masked flags must equal this value exactly. /F 4 passes; /F 6 gives 6 & 0x27 = 6 and fails
// because Hidden is set; /F 0 fails because Print is clear.
constexpr std::int64_t print_flag = 4;

// The single-precision machine epsilon, 2^-23: the tolerance of /CA and of zero-size rectangles.
constexpr float single_precision_epsilon = 1.1920929e-7F;

// The context is the subject and the detail the predicate of one sentence, so a detail text has to
// start with a verb.
RuleFailure annotation_failure(std::optional<PdfObjectId> object_id, std::string_view context,
                               std::string_view detail)
{
    return RuleFailure{object_id, fmt::format("{} {}", context, detail)};
}

// An empty array counts as present. A missing entry or a value of another type gives false, and
// only a failed resolution is an error.
PdfResult<bool> contains_array(const pdf::Document& document, const pdf::Dictionary& dictionary, std::string_view key,
                               const limits::SafetyLimits& limits)
{
    const auto value = Resolver(document, limits).resolved_entry(dictionary, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value != nullptr && (*value)->as_array().has_value();
}

// /Rect has no extent in either direction, compared in single precision.
PdfResult<bool> zero_annotation_rect(const pdf::Document& document, const pdf::Dictionary& annotation,
                                     const limits::SafetyLimits& limits)
{
    const auto value = Resolver(document, limits).resolved_entry(annotation, "Rect");
    if (!value) {
        return std::unexpected(value.error());
    }
    const auto corners = *value != nullptr ? rectangle(**value) : std::nullopt;
    // A missing or malformed /Rect is not taken as zero-size, so inspect_appearance still demands
    // an /AP.
    if (!corners) {
        return false;
    }
    // Narrowing has to come before the subtraction: 100 and 100.000001 become the same float and
    // differ by 0, while as doubles they differ by about 1e-6, more than the tolerance.
    const auto single = [&](std::size_t position) { return pdf::to_single_precision((*corners)[position]); };
    return std::fabs(single(0) - single(2)) <= single_precision_epsilon &&
           std::fabs(single(1) - single(3)) <= single_precision_epsilon;
}

// The smaller and the larger of a pair; a NaN coordinate takes the other's value.
std::pair<double, double> ordered_pair(double first, double second)
{
    // Without this step a NaN would make the comparison below false and merely swap the pair. If
    // both are NaN the result stays NaN, and the crop box comparisons on that axis are all false.
    if (std::isnan(first)) {
        first = second;
    } else if (std::isnan(second)) {
        second = first;
    }
    return first <= second ? std::pair{first, second} : std::pair{second, first};
}

// (minimum x, minimum y, maximum x, maximum y).
std::array<double, 4> normalized_rectangle(const std::array<double, 4>& corners)
{
    // A rectangle may be written from any two opposite corners: [200 50 100 10] becomes (100, 10,
    // 200, 50).
    const auto [min_x, max_x] = ordered_pair(corners[0], corners[2]);
    const auto [min_y, max_y] = ordered_pair(corners[1], corners[3]);
    return {min_x, min_y, max_x, max_y};
}

// The page box an inherited entry gives, resolved; nullptr when no node of the chain has it.
PdfResult<const pdf::Object*> inherited_box(const pdf::Document& document, const pdf::Dictionary& page,
                                            std::string_view key, work_ledger::WorkLedger& work)
{
    const auto box = object_walk::walk_inherited(
        document, work, page, key,
        [&](const pdf::Document& owner, const pdf::Object& value) -> PdfResult<std::optional<const pdf::Object*>> {
            const auto resolved =
                object_resolution::resolve_optional(owner, value, work.limits().max_reference_depth);
            if (!resolved) {
                return std::unexpected(resolved.error());
            }
            // This makes an optional that holds a pointer even when the pointer is null, which is
            // not the same answer to the walk as nullopt.
            return *resolved;
        });
    if (!box) {
        return std::unexpected(box.error());
    }
    // Folds "no node has the key" and "the value resolved to null" into one nullptr, which
    // climb_to_page_box reads as an absent box.
    return box->value_or(nullptr);
}

// The /FT of the annotation or of the nearest /Parent field that has one, when it is a name.
PdfResult<std::optional<std::string_view>> inherited_field_type(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                work_ledger::WorkLedger& work)
{
    return object_walk::walk_inherited(
        document, work, dictionary, "FT",
        [&](const pdf::Document& owner, const pdf::Object& value) -> PdfResult<std::optional<std::string_view>> {
            const auto resolved =
                object_resolution::resolve_optional(owner, value, work.limits().max_reference_depth);
            if (!resolved) {
                return std::unexpected(resolved.error());
            }
            return *resolved != nullptr ? (*resolved)->as_name() : std::nullopt;
        });
}

// Some entry of the appearance states resolves to a stream.
PdfResult<bool> contains_appearance_stream(const pdf::Document& document, const pdf::Dictionary& states,
                                           const limits::SafetyLimits& limits)
{
    // The loop ends at the first stream, so a state that fails to resolve is an error only when it
    // comes before one. An empty dictionary gives false.
    for (const pdf::DictionaryEntry& entry : states.entries()) {
        const auto state = object_resolution::resolve_optional(document, entry.value, limits.max_reference_depth);
        if (!state) {
            return std::unexpected(state.error());
        }
        if (*state != nullptr && (*state)->as_stream()) {
            return true;
        }
    }
    return false;
}

// Everything one annotation inspection needs besides the annotation itself.
class AnnotationInspector {
public:
    // Members are initialised in the order of their declaration, so limits_ must stay declared
    // above resolver_, which is built from it.
    AnnotationInspector(const pdf::Document& document, bool catalog_contains_lang, work_ledger::WorkLedger& work,
                        AnnotationSummary& summary, page_annotations::ListingFindings& findings)
        : document_(document),
          catalog_contains_lang_(catalog_contains_lang),
          work_(work),
          limits_(work.limits()),
          resolver_(document, limits_),
          structure_(document, work),
          summary_(summary),
          findings_(findings)
    {
    }

    PdfResult<void> inspect_annotation(const pdf::Dictionary& page, const pdf::Dictionary& annotation,
                                       std::optional<PdfObjectId> object_id, std::string_view context);

private:
    // The target list is passed as a pointer to member, so a caller names only the list of its
    // rule. The failure goes through the findings object shared with the page walk; a direct push
    // to the list would bypass it.
    void add(report::FindingList AnnotationSummary::*list, std::optional<PdfObjectId> object_id,
             std::string_view context, std::string_view detail)
    {
        findings_.report(summary_.*list, annotation_failure(object_id, context, detail));
    }

    PdfResult<bool> has_non_empty_string(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        return resolver_.has_non_empty_string_entry(dictionary, key);
    }

    // The element can be set while the type is empty, when its /S is missing or leads through the
    // role map to no nesting type. The type is never set without an element.
    struct Nesting {
        std::optional<pdf::Dictionary> element;
        std::optional<std::string_view> type;
    };

    // The annotation's structure element and the nesting type it stands for.
    PdfResult<Nesting> nesting_type(const pdf::Dictionary& annotation)
    {
        auto element = structure_.annotation_structure_element(annotation);
        if (!element) {
            return std::unexpected(element.error());
        }
        const auto type = structure_.annotation_struct_parent_standard_type(*element);
        if (!type) {
            return std::unexpected(type.error());
        }
        return Nesting{*element, *type};
    }

    // The checks of annotations that are visible and inside the crop box.
    PdfResult<void> inspect_tagged_annotation(const pdf::Dictionary& annotation, std::optional<std::string_view> subtype,
                                              std::optional<PdfObjectId> object_id, std::string_view context);
    PdfResult<bool> annotation_has_language(const pdf::Dictionary& annotation);
    PdfResult<void> inspect_appearance(const pdf::Dictionary& annotation, std::optional<std::string_view> subtype,
                                       std::optional<PdfObjectId> object_id, std::string_view context);

    // The inspector borrows the document, ledger, summary and findings, so all four must outlive
    // it.
    const pdf::Document& document_;
    bool catalog_contains_lang_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    object_resolution::Resolver resolver_;
    StructureLookup structure_;
    AnnotationSummary& summary_;
    page_annotations::ListingFindings& findings_;
};

// Widget, PrinterMark and Link have their own branches that return early; any other subtype, a
// missing one included, reaches the general Annot rule at the end. The messages say "visible,
// in-crop-box" without testing it, because inspect_annotation calls this only after ruling out
// hidden and outside annotations.
PdfResult<void> AnnotationInspector::inspect_tagged_annotation(const pdf::Dictionary& annotation,
                                                               std::optional<std::string_view> subtype,
                                                               std::optional<PdfObjectId> object_id,
                                                               std::string_view context)
{
    if (subtype == "Widget") {
        return {};  // the forms inspection judges widgets
    }
    if (subtype == "PrinterMark") {
        // The rule is reversed here: having a structure element is the failure. Its type does not
        // matter, so the role map is not consulted and cannot cause an error.
        const auto element = structure_.annotation_structure_element(annotation);
        if (!element) {
            return std::unexpected(element.error());
        }
        if (*element) {
            add(&AnnotationSummary::printer_mark_annotations, object_id, context,
                "is a visible, in-crop-box PrinterMark annotation included in logical structure");
        }
        return {};
    }
    if (subtype == "Link") {
        const auto nesting = nesting_type(annotation);
        if (!nesting) {
            return std::unexpected(nesting.error());
        }
        // An empty type compares unequal to any name, so a link without a structure element fails
        // here as well.
        if (nesting->type != "Link") {
            add(&AnnotationSummary::links_not_nested_in_link, object_id, context,
                "is not nested within a Link structure element");
        }
        // Only the link's own /Contents counts; an /Alt on the structure element does not replace
        // it, unlike in the general case below.
        const auto contents = has_non_empty_string(annotation, "Contents");
        if (!contents) {
            return std::unexpected(contents.error());
        }
        if (!*contents) {
            add(&AnnotationSummary::links_missing_contents, object_id, context,
                "does not include a non-empty /Contents alternate description");
        }
        return {};
    }
    // There is no return here, so a TrapNet must also meet the nesting and description rules below
    // and can bring up to three findings.
    if (subtype == "TrapNet") {
        add(&AnnotationSummary::trapnet_annotations, object_id, context,
            "is a visible, in-crop-box TrapNet annotation");
    }
    const auto nesting = nesting_type(annotation);
    if (!nesting) {
        return std::unexpected(nesting.error());
    }
    // A Link or Form element does not satisfy this rule either, nor does having no element.
    if (nesting->type != "Annot") {
        add(&AnnotationSummary::annotations_not_nested_in_annot, object_id, context,
            "is not nested within an Annot structure element");
    }
    // Stays false without a structure element, which leaves /Contents as the only way to pass.
    bool alt = false;
    if (nesting->element) {
        const auto has_alt = has_non_empty_string(*nesting->element, "Alt");
        if (!has_alt) {
            return std::unexpected(has_alt.error());
        }
        alt = *has_alt;
    }
    // Read even when /Alt is already enough, so a /Contents that fails to resolve is still
    // returned as an error.
    const auto contents = has_non_empty_string(annotation, "Contents");
    if (!contents) {
        return std::unexpected(contents.error());
    }
    if (!alt && !*contents) {
        add(&AnnotationSummary::annotations_missing_contents_or_alt, object_id, context,
            "has neither a non-empty /Contents entry nor a non-empty /Alt entry in its enclosing structure element");
    }
    return {};
}

// Without a structure element the answer is false, and inspect_annotation falls back on the
// catalog's /Lang. It tests that fallback only afterwards, so an error from the structure look-up
// is returned even when the catalog has a language.
PdfResult<bool> AnnotationInspector::annotation_has_language(const pdf::Dictionary& annotation)
{
    const auto element = structure_.annotation_structure_element(annotation);
    if (!element) {
        return std::unexpected(element.error());
    }
    if (!*element) {
        return false;
    }
    return resolver_.has_non_null_entry(**element, "Lang");
}

// Works in stages: whether /AP exists, which entries it has, then what kind of object /N is. A
// stage that finds a failure ends the method, so one annotation gets at most one appearance
// finding.
PdfResult<void> AnnotationInspector::inspect_appearance(const pdf::Dictionary& annotation,
                                                        std::optional<std::string_view> subtype,
                                                        std::optional<PdfObjectId> object_id, std::string_view context)
{
    if (!object_resolution::contains_key(annotation, "AP")) {
        // These two subtypes are excused only from having an /AP; when they carry one, it is
        // judged below like any other.
        if (subtype == "Popup" || subtype == "Link") {
            return {};
        }
        const auto zero = zero_annotation_rect(document_, annotation, limits_);
        if (!zero) {
            return std::unexpected(zero.error());
        }
        if (!*zero) {
            add(&AnnotationSummary::missing_appearances_pdfa2, object_id, context,
                "has no required /AP appearance dictionary");
        }
        return {};
    }
    const auto appearance = resolver_.resolved_entry(annotation, "AP");
    if (!appearance) {
        return std::unexpected(appearance.error());
    }
    const auto dictionary = *appearance != nullptr ? (*appearance)->as_dictionary() : std::nullopt;
    if (!dictionary) {
        return {};
    }
    // The size is tested first because an empty dictionary has no front entry. /N together with /D
    // gives size 2 and fails, and so does a lone /D.
    if (dictionary->size() != 1 || dictionary->entries().front().key != "N") {
        add(&AnnotationSummary::invalid_appearance_entries, object_id, context,
            "has an /AP dictionary with entries other than only /N");
        return {};
    }
    const auto normal = resolver_.resolved_entry(*dictionary, "N");
    if (!normal) {
        return std::unexpected(normal.error());
    }
    // A button's /FT may stand on a parent field, so reading the annotation's own entry would miss
    // it. The look-up runs for every subtype that gets this far, so its error can end the
    // inspection of annotations that are not widgets too.
    const auto field_type = inherited_field_type(document_, annotation, work_);
    if (!field_type) {
        return std::unexpected(field_type.error());
    }
    // Here /N must be a dictionary of states, and a single state that resolves to a stream is
    // enough. An empty dictionary or one without streams fails.
    if (subtype == "Widget" && *field_type == "Btn") {
        const auto states = *normal != nullptr ? (*normal)->as_dictionary() : std::nullopt;
        bool has_stream = false;
        if (states) {
            const auto found = contains_appearance_stream(document_, *states, limits_);
            if (!found) {
                return std::unexpected(found.error());
            }
            has_stream = *found;
        }
        if (!has_stream) {
            add(&AnnotationSummary::invalid_button_appearances, object_id, context,
                "is a button Widget whose normal appearance is not a nonempty subdictionary");
        }
        return {};
    }
    // For everything but button widgets the demand is the opposite: a dictionary of states in /N
    // is a failure.
    if (*normal == nullptr || !(*normal)->as_stream()) {
        add(&AnnotationSummary::invalid_other_appearances, object_id, context,
            "has a normal appearance that is not a stream");
    }
    return {};
}

// Findings do not stop the checks, so one annotation can land in several lists, but the first
// failed resolution returns at once. The order of the checks therefore decides which error is
// reported when several entries fail to resolve.
PdfResult<void> AnnotationInspector::inspect_annotation(const pdf::Dictionary& page,
                                                        const pdf::Dictionary& annotation,
                                                        std::optional<PdfObjectId> object_id,
                                                        std::string_view context)
{
    const auto depth = limits_.max_reference_depth;
    const auto subtype = object_resolution::resolved_name(document_, annotation, "Subtype", depth);
    if (!subtype) {
        return std::unexpected(subtype.error());
    }
    if (!*subtype || !is_pdfa1_annotation_subtype(**subtype)) {
        add(&AnnotationSummary::invalid_subtypes, object_id, context, "has a missing or forbidden /Subtype");
    }
    const auto flags = object_resolution::resolved_integer(document_, annotation, "F", depth);
    if (!flags) {
        return std::unexpected(flags.error());
    }
    // Worked out for hidden annotations as well, so a box or /Rect that fails to resolve is an
    // error for them too.
    const auto outside = annotation_is_outside_crop_box(document_, page, annotation, work_);
    if (!outside) {
        return std::unexpected(outside.error());
    }
    // A missing /F counts as not hidden. Only the Hidden bit matters here: /F 32 gives 32 & 2 = 0,
    // so the tagging checks still run.
    const bool hidden = *flags && (**flags & hidden_flag) != 0;
    if (!hidden && !*outside) {
        if (auto tagged = inspect_tagged_annotation(annotation, *subtype, object_id, context); !tagged) {
            return tagged;
        }
    }
    // The profile families keep separate lists. A FileAttachment lands only in the PDF/A-1 list, a
    // missing /Subtype in both.
    if (!*subtype || !is_pdfa2_annotation_subtype(**subtype)) {
        add(&AnnotationSummary::invalid_subtypes_pdfa2, object_id, context, "has a missing or forbidden /Subtype");
    }
    // This check stands outside the visibility test, so it also covers hidden annotations and
    // those outside the crop box.
    const auto has_contents = object_resolution::has_non_null_entry(document_, annotation, "Contents", depth);
    if (!has_contents) {
        return std::unexpected(has_contents.error());
    }
    if (*has_contents) {
        const auto has_language = annotation_has_language(annotation);
        if (!has_language) {
            return std::unexpected(has_language.error());
        }
        if (!*has_language && !catalog_contains_lang_) {
            add(&AnnotationSummary::contents_language_failures, object_id, context,
                "has /Contents without a tagged-structure or catalog /Lang");
        }
    }
    const auto opacity = resolver_.resolved_entry(annotation, "CA");
    if (!opacity) {
        return std::unexpected(opacity.error());
    }
    // The value is narrowed before the comparison, so 0.9999999999 becomes 1 and passes, while 0.5
    // is off by 0.5 and fails. An absent /CA gives no finding.
    if (const auto value = *opacity != nullptr ? object_resolution::object_number(**opacity) : std::nullopt;
        value && std::fabs(pdf::to_single_precision(*value) - 1.0F) > single_precision_epsilon) {
        add(&AnnotationSummary::invalid_opacities, object_id, context, "has /CA other than 1");
    }
    // For PDF/A-2 and PDF/A-3 an absent /F and a wrong /F go to different lists, and Popup is
    // excused from the first. The PDF/A-1 check below puts both cases in one list and excuses no
    // subtype.
    if (!*flags && *subtype != "Popup") {
        add(&AnnotationSummary::missing_flags_pdfa2, object_id, context, "has no required /F annotation flags");
    }
    if (!*flags || (**flags & required_flags_mask) != print_flag) {
        add(&AnnotationSummary::invalid_flags, object_id, context,
            "is not printable or is hidden, invisible, or not viewable");
    }
    // The wider mask matters for a value such as 260, which is 256 + 4: it passes the check above,
    // since 260 & 0x27 = 4, but fails here, since 260 & 0x127 = 260.
    if (*flags && (**flags & required_flags_mask_pdfa2) != print_flag) {
        add(&AnnotationSummary::invalid_flags_pdfa2, object_id, context, "has invalid PDF/A-2/3 annotation flags");
    }
    // /IC is read only when /C is not an array, so with a /C array an /IC that fails to resolve
    // goes unnoticed. The variable ends up with the result of the last look-up made, which is why
    // one error test after both is enough.
    auto uses_color = contains_array(document_, annotation, "C", limits_);
    if (uses_color && !*uses_color) {
        uses_color = contains_array(document_, annotation, "IC", limits_);
    }
    if (!uses_color) {
        return std::unexpected(uses_color.error());
    }
    if (*uses_color) {
        add(&AnnotationSummary::color_uses, object_id, context, "contains /C or /IC");
    }
    return inspect_appearance(annotation, *subtype, object_id, context);
}

// Pages whose /Annots holds annotations need the structure tab order.
PdfResult<void> inspect_tab_orders(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                   const limits::SafetyLimits& limits, AnnotationSummary& summary)
{
    for (std::size_t position = 0; position < pages.size(); ++position) {
        const auto page = pages[position].resolve(document);
        // A page that does not resolve is passed over here rather than ending the inspection.
        if (!page) {
            continue;
        }
        const auto annots = Resolver(document, limits).resolved_entry(*page, "Annots");
        if (!annots) {
            return std::unexpected(annots.error());
        }
        const auto array = *annots != nullptr ? (*annots)->as_array() : std::nullopt;
        if (!array || array->empty()) {
            continue;
        }
        const auto tabs = object_resolution::resolved_name(document, *page, "Tabs", limits.max_reference_depth);
        if (!tabs) {
            return std::unexpected(tabs.error());
        }
        // A missing /Tabs is an empty optional, which compares unequal to "S" and so fails like a
        // wrong value.
        if (*tabs != "S") {
            // Pushed straight to the list, because inspect creates the findings object only after
            // this function has run. Pages are counted from 1 in the message, so position 0 is
            // reported as page 1.
            summary.pages_missing_tabs.push(RuleFailure{
                pages[position].object_id(), fmt::format("page {} has annotations but no /Tabs /S entry", position + 1)});
        }
    }
    return {};
}

}  // namespace

// Gives the numbers in the order written, so callers that compare edges must pass them through
// normalized_rectangle first. A length other than four or a single element that is not a number
// discards the whole rectangle.
std::optional<std::array<double, 4>> rectangle(const pdf::Object& value)
{
    const auto array = value.as_array();
    if (!array || array->size() != 4) {
        return std::nullopt;
    }
    std::array<double, 4> corners{};
    for (std::size_t position = 0; position < 4; ++position) {
        const auto number = object_resolution::object_number((*array)[position]);
        if (!number) {
            return std::nullopt;
        }
        corners[position] = *number;
    }
    return corners;
}

// Without a usable /Rect or page box the answer is false, so such an annotation still gets the
// tagging checks. /Rect is read first, which saves the box look-up when there is nothing to
// compare.
PdfResult<bool> annotation_is_outside_crop_box(const pdf::Document& document, const pdf::Dictionary& page,
                                               const pdf::Dictionary& annotation, work_ledger::WorkLedger& work)
{
    const auto rect_value = Resolver(document, work.limits()).resolved_entry(annotation, "Rect");
    if (!rect_value) {
        return std::unexpected(rect_value.error());
    }
    const auto rect = *rect_value != nullptr ? rectangle(**rect_value) : std::nullopt;
    if (!rect) {
        return false;
    }
    const auto box = page_box(document, page, work);
    if (!box) {
        return std::unexpected(box.error());
    }
    if (!*box) {
        return false;
    }
    const auto [min_x, min_y, max_x, max_y] = normalized_rectangle(*rect);
    const auto [box_min_x, box_min_y, box_max_x, box_max_y] = **box;
    // One edge beyond the box is enough, even if the rest overlaps it. With a box of (0, 0, 612,
    // 792), a rectangle from x 600 to 620 is outside because 620 > 612, while one ending at
    // exactly 612 is not.
    return max_x > box_max_x || min_x < box_min_x || min_y < box_min_y || max_y > box_max_y;
}

namespace {

// The crop box is sought along the whole chain before the media box is considered, so an inherited
// /CropBox wins over a /MediaBox on the page itself.
PdfResult<std::optional<std::array<double, 4>>> climb_to_page_box(const pdf::Document& document,
                                                                  const pdf::Dictionary& page,
                                                                  work_ledger::WorkLedger& work)
{
    const auto crop = inherited_box(document, page, "CropBox", work);
    if (!crop) {
        return std::unexpected(crop.error());
    }
    // Looked up even when a crop box was found, so a /MediaBox that fails to resolve is an error
    // in either case.
    const auto media = inherited_box(document, page, "MediaBox", work);
    if (!media) {
        return std::unexpected(media.error());
    }
    // The choice goes by presence, not by form: once a /CropBox value exists, the media box is not
    // used, and a value that is no rectangle gives an empty result.
    const pdf::Object* box_value = *crop != nullptr ? *crop : *media;
    const auto box = box_value != nullptr ? rectangle(*box_value) : std::nullopt;
    if (!box) {
        return std::nullopt;
    }
    return std::optional(normalized_rectangle(*box));
}

}  // namespace

// Derived once per page dictionary, however often the page tree lists the page.
PdfResult<std::optional<std::array<double, 4>>> page_box(const pdf::Document& document, const pdf::Dictionary& page,
                                                         work_ledger::WorkLedger& work)
{
    // Every annotation with a usable /Rect asks for this box, so without the memo each would
    // repeat both climbs up the page tree.
    const auto box = work.memo().derived<object_memo::Derived::PageBox>(
        page, [&] { return climb_to_page_box(document, page, work); });
    if (!box) {
        return std::unexpected(box.error());
    }
    // The first dereference opens the result and the second the stored value, which is itself an
    // optional and may be empty.
    return **box;
}

// Condenses the box into five integers. The box is all that inspect_annotation takes from the page
// dictionary, so a new check that reads another page entry would depend on something these facts
// do not carry.
std::optional<page_annotations::PageFacts> page_box_facts(const pdf::Document& document, const pdf::Dictionary& page,
                                                          work_ledger::WorkLedger& work)
{
    const auto box = page_box(document, page, work);
    if (!box) {
        return std::nullopt;  // the visits meet the error; the page dictionary stands for its box
    }
    // Zeroed at the start, so a page without a box gives all zeros. A box of four zeros still
    // differs from it, because its first fact is 1.
    page_annotations::PageFacts facts{};
    if (*box) {
        facts[0] = 1;
        for (std::size_t corner = 0; corner < 4; ++corner) {
            // Bit patterns keep the corners exact, with no rounding or tolerance; 0.0 and -0.0
            // therefore give different facts although they compare equal as numbers.
            facts[corner + 1] = std::bit_cast<std::uint64_t>((**box)[corner]);
        }
    }
    return facts;
}

// When the need is NotApplicable the summary comes back empty, just as when no rule was broken, so
// the caller has to tell the two apart by the need it passed.
PdfResult<AnnotationSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                     bool catalog_contains_lang, work_ledger::WorkLedger& work,
                                     model::InspectionNeed need)
{
    AnnotationSummary summary;
    if (need == model::InspectionNeed::NotApplicable) {
        return summary;
    }
    const limits::SafetyLimits& limits = work.limits();
    if (auto tabs = inspect_tab_orders(document, pages, limits, summary); !tabs) {
        return std::unexpected(tabs.error());
    }
    // Must be created before the inspector, which keeps a reference to it, and the same object
    // goes to the walk.
    page_annotations::ListingFindings findings(work);
    // One inspector serves all pages; building one per annotation would read the ParentTree and
    // the role map again each time.
    AnnotationInspector inspector(document, catalog_contains_lang, work, summary, findings);
    const auto walked = page_annotations::for_each_page_annotation(
        document, pages, work, findings,
        [&](const pdf::Dictionary& page) { return page_box_facts(document, page, work); },
        [&](std::string_view page_context, std::size_t index, std::optional<PdfObjectId> object_id,
            const pdf::Dictionary& page, const pdf::Object& annotation) -> PdfResult<void> {
            const auto dictionary = annotation.as_dictionary();
            // An entry that is not a dictionary is skipped without a finding or an error.
            if (!dictionary) {
                return {};
            }
            // The formatted context is a temporary that lives only until this call returns. The
            // inspector receives it as a view and must not keep it.
            return inspector.inspect_annotation(page, *dictionary, object_id,
                                                fmt::format("annotation {} on {}", index, page_context));
        });
    if (!walked) {
        return std::unexpected(walked.error());
    }
    return summary;
}

}  // namespace tessik::annotations
