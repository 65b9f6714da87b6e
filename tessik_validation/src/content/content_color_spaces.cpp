// Colour-space selection in content: every place where content selects a colour space resolves
// it through the resources in force, with Default spaces in place of device spaces, and records
// the result for the colour-space inspection.

#include <tessik/content/content_executor.hpp>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/utf8.hpp>

#include <vector>

namespace tessik::content_support {
namespace {

// Pairs a device space with the resource name that may replace it. Both views refer to string
// literals, so a copy stays valid after the name it was looked up by is gone.
struct DeviceFamily {
    std::string_view device_name;
    std::string_view default_name;
};

// The device space a name denotes, in full or abbreviated form.
std::optional<DeviceFamily> device_family(std::string_view name)
{
    if (name == "G" || name == "DeviceGray") {
        return DeviceFamily{"DeviceGray", "DefaultGray"};
    }
    if (name == "RGB" || name == "DeviceRGB") {
        return DeviceFamily{"DeviceRGB", "DefaultRGB"};
    }
    if (name == "CMYK" || name == "DeviceCMYK") {
        return DeviceFamily{"DeviceCMYK", "DefaultCMYK"};
    }
    return std::nullopt;
}

}  // namespace

// Follows names through the ColorSpace resources until it meets a device space, an unlisted name
// or an array, then looks into an array for the one space it builds on. With DefaultRGB set to an
// ICCBased array, [/Indexed /DeviceRGB 255 table] comes back as [/Indexed [/ICCBased profile] 255
// table].
PdfResult<pdf::Object> ContentExecutor::resolve_color_space(const pdf::Object& color_space,
                                                            const std::optional<pdf::Dictionary>& resources,
                                                            const std::optional<pdf::Dictionary>& page_resources,
                                                            bool resources_are_inherited,
                                                            InheritedNames* inherited_names, std::size_t depth,
                                                            bool inside_default_space)
{
    // Resources can name each other in a circle, /A giving /B and /B giving /A. Since
    // resolve_entry adds one to depth at each step, this test turns such a circle into an error.
    if (auto checked = check_depth(depth); !checked) {
        return std::unexpected(checked.error());
    }
    const auto resolved = resolve(color_space);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const pdf::Object& value = *resolved == nullptr ? color_space : **resolved;
    const auto resolve_entry = [&](const pdf::Object& entry, bool inside_default) {
        return resolve_color_space(entry, resources, page_resources, resources_are_inherited, inherited_names,
                                   depth + 1, inside_default);
    };
    if (const auto name = value.as_name()) {
        if (const auto family = device_family(*name)) {
            const pdf::Object device(pdf::Name{family->device_name});
            // A Default space that names its own device family means that device space, not
            // another Default lookup.
            if (inside_default_space) {
                return device;
            }
            // Passes no list of inherited names: the content did not write the Default name
            // itself, so a Default space found through the page is not noted as one.
            const auto found = find_resource(resources, page_resources, resources_are_inherited, "ColorSpace",
                                             family->default_name, nullptr);
            if (!found) {
                return std::unexpected(found.error());
            }
            // The true marks the step into a Default space. If DefaultRGB is just /DeviceRGB, the
            // next call returns that device space instead of finding DefaultRGB again.
            return *found == nullptr ? PdfResult<pdf::Object>(device) : resolve_entry(**found, true);
        }
        const auto found =
            find_resource(resources, page_resources, resources_are_inherited, "ColorSpace", *name, inherited_names);
        if (!found) {
            return std::unexpected(found.error());
        }
        if (*found == nullptr) {
            // The name may come from the content bytes, which the summary does not keep.
            return pdf::Object(pdf::Name{*summary_.store->text(*name)});
        }
        const auto renames_device = resolves_to_device_color_space(document_, **found, limits_);
        if (!renames_device) {
            return std::unexpected(renames_device.error());
        }
        // The lookup was given the list and may have added the name. A name that merely stands for
        // a device space is taken off again, in decoded form.
        if (*renames_device && inherited_names != nullptr) {
            inherited_names->erase(utf8::decode_lossy(*name));
        }
        return resolve_entry(**found, inside_default_space);
    }
    const auto elements = value.as_array();
    if (!elements || elements->empty()) {
        return value;
    }
    const pdf::Object& family = (*elements)[0];
    // Index of the space to replace: [/Separation name alternate tint] and DeviceN hold it at 2,
    // [/Indexed base high table] at 1. Zero is the family name itself.
    std::size_t replaced = 0;
    if (family.is_name("Separation") || family.is_name("DeviceN")) {
        replaced = 2;
    } else if (family.is_name("Indexed")) {
        replaced = 1;
    } else {
        return value;
    }
    // A cut-short array such as [/Separation name] has size 2 and no element 2, so it is returned
    // as written.
    if (elements->size() <= replaced) {
        return value;
    }
    const auto inner = resolve_entry((*elements)[replaced], inside_default_space);
    if (!inner) {
        return inner;
    }
    // The replacement goes into a copy, which leaves the array of the document as it was; the new
    // array is made by the summary's store.
    std::vector<pdf::Object> copy(elements->begin(), elements->end());
    copy[replaced] = *inner;
    return summary_.store->array(copy);
}

auto ContentExecutor::record_color_space(const pdf::Object& color_space,
                                         const std::optional<pdf::Dictionary>& resources,
                                         const std::optional<pdf::Dictionary>& page_resources,
                                         bool resources_are_inherited, std::string_view context_text,
                                         InheritedNames* inherited_names) -> PdfResult<HeldSelection>
{
    // Starts outside a Default space. The position from add_held goes back with the selection, so
    // callers can count later uses with add_again instead of resolving once more.
    auto recorded = resolved_selection(color_space, resources, page_resources, resources_are_inherited, context_text,
                                       inherited_names, false);
    if (!recorded) {
        return std::unexpected(recorded.error());
    }
    return HeldSelection{recorded->selection, summary_.selected_color_spaces.add_held(std::move(recorded->record))};
}

auto ContentExecutor::resolved_selection(const pdf::Object& color_space, const std::optional<pdf::Dictionary>& resources,
                                         const std::optional<pdf::Dictionary>& page_resources,
                                         bool resources_are_inherited, std::string_view context_text,
                                         InheritedNames* inherited_names, bool inside_default_space)
    -> PdfResult<RecordedSelection>
{
    const auto value = resolve_color_space(color_space, resources, page_resources, resources_are_inherited,
                                           inherited_names, 0, inside_default_space);
    if (!value) {
        return std::unexpected(value.error());
    }
    ColorSpaceSelection selection;
    const auto elements = value->as_array();
    // Both /Pattern and an array such as [/Pattern /DeviceCMYK] count. resolve_color_space leaves
    // the latter as it is, underlying space included.
    selection.is_pattern = value->is_name("Pattern") || (elements && !elements->empty() && (*elements)[0].is_name("Pattern"));
    if (elements && elements->size() >= 2 && (*elements)[0].is_name("ICCBased")) {
        const auto profile = resolve((*elements)[1]);
        if (!profile) {
            return std::unexpected(profile.error());
        }
        const auto stream = *profile == nullptr ? std::nullopt : (*profile)->as_stream();
        if (stream) {
            const auto components =
                object_resolution::resolved_integer(document_, stream->dictionary(), "N", limits_.max_reference_depth);
            if (!components) {
                return std::unexpected(components.error());
            }
            // An absent /N is an empty optional, which is unequal to 4, so just a profile with N 4
            // sets the flag.
            selection.is_icc_cmyk = *components == 4;
        }
    }
    return RecordedSelection{SelectedColorSpace::selected(*value, summary_.store->text(context_text),
                                                          current_page_object_id_, current_page_),
                             selection};
}

auto ContentExecutor::default_color_space_selection(std::string_view default_name, std::string_view device_name,
                                                    const std::optional<pdf::Dictionary>& resources,
                                                    const std::optional<pdf::Dictionary>& page_resources,
                                                    std::string_view context_text) -> PdfResult<RecordedSelection>
{
    const auto found = find_resource(resources, page_resources, false, "ColorSpace", default_name, nullptr);
    if (!found) {
        return std::unexpected(found.error());
    }
    // Collects names met on the way and is then dropped, so the device colour operators add
    // nothing to the stream's inherited names.
    InheritedNames discarded;
    if (*found == nullptr) {
        // Without a Default entry the device name is resolved with the flag off:
        // resolve_color_space repeats the lookup, finds nothing and returns the device space.
        return resolved_selection(pdf::Object(pdf::Name{device_name}), resources, page_resources, false, context_text,
                                  &discarded, false);
    }
    // Here the object is the Default space, so a device name inside it stays that device space.
    return resolved_selection(**found, resources, page_resources, false, context_text, &discarded, true);
}

}  // namespace tessik::content_support
