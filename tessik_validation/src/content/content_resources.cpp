/*
 * Finds what a resource name used in page content stands for, and makes from the entry found the
 * keys and font selections a summary holds. A page's resources come from a climb through its node,
 * shared through the work memo when the page has an object id. A name is then tried in the
 * stream's own resources and after that in the page's. Look-ups hand back the entry as written,
 * with its reference unfollowed, since identity is taken from that reference or from the place of
 * a direct value. A missing name is a null pointer, apart from the error of a failed resolution.
 */
#include <tessik/content/content_summary.hpp>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/utf8.hpp>
#include <tessik/report_text.hpp>

#include <fmt/format.h>

#include <array>
#include <algorithm>

namespace tessik::content_support {
namespace {

// No entry, an entry that leads nowhere and a value that is not a dictionary all give an empty
// optional; only a failed climb or resolution is an error.
PdfResult<std::optional<pdf::Dictionary>> climb_to_resources(const pdf::Document& document,
                                                             work_ledger::WorkLedger& work,
                                                             const pdf::Dictionary& node)
{
    const auto written = object_walk::inherited_entry(document, work, node, "Resources", object_walk::WrittenNull::PassedOver);
    if (!written) {
        return std::unexpected(written.error());
    }
    if (*written == nullptr) {
        return std::nullopt;
    }
    const auto resolved =
        object_resolution::resolve_optional(document, **written, work.limits().max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    if (*resolved == nullptr) {
        return std::nullopt;
    }
    return (*resolved)->as_dictionary();
}

}  // namespace

// The memo is keyed by the page's id alone, so `node` must be the node of that very page. Without
// an id there is no key, and each call climbs again.
PdfResult<std::optional<pdf::Dictionary>> inherited_page_resources(const pdf::Document& document,
                                                                   work_ledger::WorkLedger& work,
                                                                   const pdf::Dictionary& node,
                                                                   std::optional<PdfObjectId> page_id)
{
    if (!page_id) {
        return climb_to_resources(document, work, node);
    }
    const auto resources = work.memo().derived<object_memo::Derived::PageResources>(
        object_resolution::reader_id_of(*page_id), [&] { return climb_to_resources(document, work, node); });
    if (!resources) {
        return std::unexpected(resources.error());
    }
    return **resources;
}

PdfResult<const pdf::Object*> resource_once(const pdf::Document& document, const limits::SafetyLimits& limits,
                                            const std::optional<pdf::Dictionary>& resources,
                                            std::string_view category, std::string_view name)
{
    if (!resources) {
        return nullptr;
    }
    const pdf::Object* entries = resources->find(category);
    if (entries == nullptr) {
        return nullptr;
    }
    // The category may itself be a reference and is followed; the entry under `name` is not, so
    // callers can still read its object id.
    const auto resolved = object_resolution::resolve_optional(document, *entries, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    return dictionary ? dictionary->find(name) : nullptr;
}

PdfResult<const pdf::Object*> resource(const pdf::Document& document, const limits::SafetyLimits& limits,
                                       const std::optional<pdf::Dictionary>& resources,
                                       const std::optional<pdf::Dictionary>& page_resources,
                                       bool resources_are_inherited, std::string_view category,
                                       std::string_view name, InheritedNames* inherited_names,
                                       PageResourceReads* page_reads)
{
    const auto record = [&] {
        if (inherited_names != nullptr) {
            inherited_names->insert(utf8::decode_lossy(name));
        }
    };
    // An error here ends the look-up: the page's resources are tried only when the name is absent,
    // not when the stream's own could not be read.
    const auto own = resource_once(document, limits, resources, category, name);
    if (!own) {
        return own;
    }
    if (*own != nullptr) {
        if (resources_are_inherited) {
            record();
        }
        return own;
    }
    const auto from_page = resource_once(document, limits, page_resources, category, name);
    // A miss is noted too: a recording made where the page lacks /F1 must not serve a page that
    // defines it. Names found in the stream's own resources return earlier and are not noted.
    if (from_page && page_reads != nullptr) {
        page_reads->note(category, name, *from_page);
    }
    if (from_page && *from_page != nullptr) {
        record();
    }
    return from_page;
}

std::optional<PdfObjectId> resource_object_id(const pdf::Object& entry)
{
    if (const auto reference = entry.as_reference()) {
        return object_resolution::object_id_of(*reference);
    }
    return std::nullopt;
}

// Fonts and XObjects need more than equal values, because resource_key tells direct ones apart by
// place. Equal font dictionaries written directly in two pages differ here, while two entries
// reading 5 0 R match.
bool same_resource(std::string_view category, const pdf::Object& found, const pdf::Object& recorded)
{
    if (!same_value(found, recorded)) {
        return false;
    }
    const bool keyed_by_place = category == "Font" || category == "XObject";
    return !keyed_by_place || &found == &recorded || resource_object_id(found).has_value();
}

ResourceKey resource_key(const pdf::Object& entry, PlaceNumbers& places)
{
    if (const auto id = resource_object_id(entry)) {
        return ResourceKey::indirect(*id);
    }
    return ResourceKey::direct(places.number(entry));
}

SelectedFont select_font(const pdf::Object& entry, std::string_view stream_context, std::string_view name,
                         SummaryStore& store)
{
    // An indirect font is described alike wherever it is selected, as "font object 5 0"; a direct
    // one has no number, so its name and stream stand in.
    const std::string description =
        entry.as_reference()
            ? fmt::format("font object {} {}", entry.as_reference()->number, entry.as_reference()->generation)
            : fmt::format("direct font /{} in {}", report_text::name_excerpt(name), stream_context);
    return SelectedFont{resource_key(entry, store.places()), entry, store.text(description)};
}

// Only a name counts, after following references: an array such as [/DeviceRGB] gives false, and
// so does an entry that resolves to nothing.
PdfResult<bool> resolves_to_device_color_space(const pdf::Document& document, const pdf::Object& object,
                                               const limits::SafetyLimits& limits)
{
    static constexpr std::array<std::string_view, 6> device_names = {"G",          "RGB",       "CMYK",
                                                                     "DeviceGray", "DeviceRGB", "DeviceCMYK"};
    const auto resolved = object_resolution::resolve_optional(document, object, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto name = *resolved == nullptr ? std::nullopt : (*resolved)->as_name();
    return name && std::ranges::find(device_names, *name) != device_names.end();
}

bool is_standard_rendering_intent(std::string_view name)
{
    return name == "RelativeColorimetric" || name == "AbsoluteColorimetric" || name == "Perceptual" ||
           name == "Saturation";
}

}  // namespace tessik::content_support
