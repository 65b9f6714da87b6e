#include <tessik/content/icc_based.hpp>

#include <tessik/content/icc_based_spot_colors.hpp>
#include <tessik/decoded_streams.hpp>
#include <tessik/report_text.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/intake/object_resolution.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace tessik::icc_based {
namespace {

using content_support::ResourceKey;
using object_resolution::resolve_optional;

enum class DeviceColorSpace : unsigned char { Gray, Rgb, Cmyk };

// The context of a selection as a chain of alternates and bases extends it: copied only once a
// step extends it, since nearly every selection names a space with no chain.
class ChainContext {
public:
    explicit ChainContext(std::string_view context) : current_(context) {}

    void extend(std::string_view step)
    {
        if (!extended_) {
            owned_.assign(current_);
            extended_ = true;
        }
        owned_ += step;
        current_ = owned_;
    }

    operator std::string_view() const { return current_; }

private:
    std::string owned_;
    std::string_view current_;
    bool extended_ = false;
};

PdfError depth_error(const limits::SafetyLimits& limits)
{
    return error::ReferenceDepth{limits.max_reference_depth};
}

std::optional<DeviceColorSpace> device_family(std::string_view name)
{
    if (name == "G" || name == "DeviceGray") {
        return DeviceColorSpace::Gray;
    }
    if (name == "RGB" || name == "DeviceRGB") {
        return DeviceColorSpace::Rgb;
    }
    if (name == "CMYK" || name == "DeviceCMYK") {
        return DeviceColorSpace::Cmyk;
    }
    return std::nullopt;
}

// The family name of a colour-space array (its first element as written), when it has one.
std::optional<std::string_view> family_of(pdf::Array array)
{
    return array.empty() ? std::nullopt : array.front().as_name();
}

// The space a chain continues with after an array of `family`: the base of an Indexed space, the
// alternate of a Separation or DeviceN space; none after any other array.
const pdf::Object* next_in_chain(pdf::Array array, std::string_view family)
{
    if (family == "Indexed" && array.size() >= 2) {
        return &array[1];
    }
    if ((family == "Separation" || family == "DeviceN") && array.size() >= 3) {
        return &array[2];
    }
    return nullptr;
}

// /N fits the profile's data colour space.
bool components_fit(std::int64_t components, std::string_view color_space)
{
    return (components == 1 && color_space == "GRAY") ||
           (components == 3 && (color_space == "RGB " || color_space == "Lab ")) ||
           (components == 4 && color_space == "CMYK");
}

std::vector<RuleFailure> values_in_key_order(std::map<ResourceKey, RuleFailure>&& map)
{
    std::vector<RuleFailure> values;
    values.reserve(map.size());
    for (auto& [key, failure] : map) {
        values.push_back(std::move(failure));
    }
    return values;
}

// The walker of one inspection.
class Inspector {
public:
    Inspector(const pdf::Document& document, work_ledger::WorkLedger& work)
        : document_(document), work_(work), limits_(work.limits()), colorant_answers_(work)
    {
    }

    void record_device_color(DeviceColorSpace device, std::string_view context);
    PdfResult<void> inspect_color_space(const pdf::Object& value, std::string_view context);
    // Whether the last inspect_color_space named its context where a selection of the same value
    // in another context would name that one instead: in a DeviceN finding. Otherwise the value
    // inspected again adds nothing: first device contexts are held and profiles inspected once.
    bool context_named() const { return context_named_; }
    // The colorant answers of the content's DeviceN spaces, which the walk over every object
    // shares.
    ColorantAnswers& colorant_answers() { return colorant_answers_; }
    IccBasedSummary finish(DeviceNFindings&& document_devicen, FindingList&& inconsistent_separations) &&;

private:
    struct ChainLink {
        const pdf::Object* resolved = nullptr;  // nullptr when the value resolves to nothing
        std::optional<pdf::Array> array;        // a colour-space array with a family name
        std::string_view family;
    };
    PdfResult<ChainLink> chain_step(const pdf::Object& value, std::size_t depth) const;
    // Follows a chain of alternates and bases from `value`: `visit` sees each link in turn and
    // answers the value to follow next, nullptr to end the walk, or an error.
    template <typename Visit>
    PdfResult<void> follow_chain(const pdf::Object& value, Visit visit) const;
    PdfResult<void> inspect_device_color_space(const pdf::Object& value, std::string_view context);
    PdfResult<void> inspect_icc_color_space(const pdf::Object& value);
    PdfResult<void> inspect_profile(const pdf::Object& profile);
    PdfResult<void> inspect_profile_bytes(const ResourceKey& key, const pdf::Dictionary& dictionary,
                                          std::string_view bytes);

    void record_failure(const ResourceKey& key, std::string description);
    void record_failure_pdfa2(const ResourceKey& key, std::string description);
    void record_component_failure(const ResourceKey& key, std::string description);

    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    const limits::SafetyLimits& limits_;  // the ledger's
    content_support::PlaceNumbers places_;  // of profiles written in place
    std::set<ResourceKey> inspected_profiles_;
    std::map<ResourceKey, RuleFailure> failures_;
    std::map<ResourceKey, RuleFailure> failures_pdfa2_;
    std::map<ResourceKey, RuleFailure> component_failures_;
    std::optional<std::string> device_gray_context_;
    std::optional<std::string> device_rgb_context_;
    std::optional<std::string> device_cmyk_context_;
    DeviceNFindings devicen_;
    ColorantAnswers colorant_answers_;
    bool context_named_ = false;
};

void insert_first(std::map<ResourceKey, RuleFailure>& map, const ResourceKey& key, std::string description)
{
    map.try_emplace(key, RuleFailure{key.object_id(), std::move(description)});
}

void Inspector::record_failure(const ResourceKey& key, std::string description)
{
    insert_first(failures_, key, std::move(description));
}

void Inspector::record_failure_pdfa2(const ResourceKey& key, std::string description)
{
    insert_first(failures_pdfa2_, key, std::move(description));
}

void Inspector::record_component_failure(const ResourceKey& key, std::string description)
{
    insert_first(component_failures_, key, std::move(description));
}

void Inspector::record_device_color(DeviceColorSpace device, std::string_view context)
{
    std::optional<std::string>& first = device == DeviceColorSpace::Gray  ? device_gray_context_
                                        : device == DeviceColorSpace::Rgb ? device_rgb_context_
                                                                          : device_cmyk_context_;
    if (!first) {
        first = std::string(context);
    }
}

PdfResult<void> Inspector::inspect_color_space(const pdf::Object& value, std::string_view context)
{
    context_named_ = false;
    if (auto device = inspect_device_color_space(value, context); !device) {
        return device;
    }
    return inspect_icc_color_space(value);
}

// One step along a chain of alternates and bases: the value resolved and, for an array whose
// first element as written is a name, that family name; unless the chain is already too deep.
PdfResult<Inspector::ChainLink> Inspector::chain_step(const pdf::Object& value, std::size_t depth) const
{
    if (depth > limits_.max_reference_depth) {
        return std::unexpected(depth_error(limits_));
    }
    const auto resolved = resolve_optional(document_, value, limits_.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    ChainLink link;
    link.resolved = *resolved;
    const auto array = *resolved != nullptr ? (*resolved)->as_array() : std::nullopt;
    if (const auto family = array ? family_of(*array) : std::nullopt) {
        link.array = array;
        link.family = *family;
    }
    return link;
}

template <typename Visit>
PdfResult<void> Inspector::follow_chain(const pdf::Object& value, Visit visit) const
{
    const pdf::Object* current = &value;
    for (std::size_t depth = 0; current != nullptr; ++depth) {
        const auto link = chain_step(*current, depth);
        if (!link) {
            return std::unexpected(link.error());
        }
        const PdfResult<const pdf::Object*> next = visit(*link);
        if (!next) {
            return std::unexpected(next.error());
        }
        current = *next;
    }
    return {};
}

PdfResult<void> Inspector::inspect_device_color_space(const pdf::Object& value, std::string_view context)
{
    ChainContext current_context(context);
    return follow_chain(value, [&](const ChainLink& link) -> PdfResult<const pdf::Object*> {
        if (link.resolved == nullptr) {
            return nullptr;
        }
        if (const auto name = link.resolved->as_name()) {
            if (const auto device = device_family(*name)) {
                record_device_color(*device, current_context);
            }
            return nullptr;
        }
        if (!link.array) {
            return nullptr;
        }
        if (link.family == "DeviceN") {
            context_named_ = true;
            if (auto checked = check_content_devicen(document_, *link.array, current_context, limits_,
                                                 colorant_answers_, devicen_);
                !checked) {
                return std::unexpected(checked.error());
            }
        }
        current_context.extend("/alternate or base");
        return next_in_chain(*link.array, link.family);
    });
}

PdfResult<void> Inspector::inspect_icc_color_space(const pdf::Object& value)
{
    return follow_chain(value, [&](const ChainLink& link) -> PdfResult<const pdf::Object*> {
        if (!link.array) {
            return nullptr;
        }
        if (link.family == "ICCBased" && link.array->size() >= 2) {
            if (auto inspected = inspect_profile((*link.array)[1]); !inspected) {
                return std::unexpected(inspected.error());
            }
            return nullptr;
        }
        return next_in_chain(*link.array, link.family);
    });
}

PdfResult<void> Inspector::inspect_profile(const pdf::Object& profile)
{
    const ResourceKey key = content_support::resource_key(profile, places_);
    if (!inspected_profiles_.insert(key).second) {
        return {};
    }
    const auto resolved = resolve_optional(document_, profile, limits_.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto stream = *resolved != nullptr ? (*resolved)->as_stream() : std::nullopt;
    if (!stream) {
        return {};
    }
    // Only the header is judged, so only its bytes are decoded.
    auto charged = decoded_streams::decode_prefix(document_, *stream, model::IccHeader::read_length, work_);
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& decoded = *charged;
    if (!decoded) {
        std::string reader_text = utf8::to_valid_utf8(std::move(decoded.error().message));
        if (decoded.error().kind == pdf::ErrorKind::DecodeLimit) {
            return std::unexpected(error::IccDecodeLimit{fmt::format("ICCBased profile: {}", reader_text)});
        }
        record_failure(key, fmt::format("could not decode ICCBased profile stream: {}", reader_text));
        record_component_failure(key, "could not decode the ICCBased profile colour space");
        return {};
    }
    return inspect_profile_bytes(key, stream->dictionary(), *decoded);
}

PdfResult<void> Inspector::inspect_profile_bytes(const ResourceKey& key, const pdf::Dictionary& dictionary,
                                                 std::string_view bytes)
{
    const auto header = model::IccHeader::parse(bytes);
    if (!header) {
        record_failure(key, "ICCBased profile is shorter than the 20-byte header prefix required by this check");
        record_component_failure(key, "ICCBased profile is too short to determine its data colour space");
        return {};
    }
    const bool pdfa_1 = header->conforms_to_pdfa_1_input_profile();
    const bool pdfa_2 = header->conforms_to_pdfa_2_input_profile();
    if (!pdfa_1 || !pdfa_2) {
        const std::string description = fmt::format(
            "ICCBased profile has class {}, colour space {}, and version {}.{}", report_text::quoted_form(header->device_class),
            report_text::quoted_form(header->color_space), unsigned{header->version_major}, unsigned{header->version_minor});
        if (!pdfa_1) {
            record_failure(key, description);
        }
        if (!pdfa_2) {
            record_failure_pdfa2(key, description);
        }
    }
    const auto components = object_resolution::resolved_integer(document_, dictionary, "N", limits_.max_reference_depth);
    if (!components) {
        return std::unexpected(components.error());
    }
    if (!*components || !components_fit(**components, header->color_space)) {
        const std::string written = *components ? fmt::format("Some({})", **components) : std::string("None");
        record_component_failure(key, fmt::format("ICCBased profile has /N {} and data colour space {}", written,
                                                  report_text::quoted_form(header->color_space)));
    }
    return {};
}

IccBasedSummary Inspector::finish(DeviceNFindings&& document_devicen, FindingList&& inconsistent_separations) &&
{
    devicen_.append(std::move(document_devicen));
    return IccBasedSummary{
        .failures = values_in_key_order(std::move(failures_)),
        .failures_pdfa2 = values_in_key_order(std::move(failures_pdfa2_)),
        .component_failures = values_in_key_order(std::move(component_failures_)),
        .device_gray_context = std::move(device_gray_context_),
        .device_rgb_context = std::move(device_rgb_context_),
        .device_cmyk_context = std::move(device_cmyk_context_),
        .invalid_devicen_components = std::move(devicen_.components).take(),
        .invalid_devicen_components_pdfa2 = std::move(devicen_.components_pdfa2).take(),
        .invalid_devicen_colorants = std::move(devicen_.colorants).take(),
        .inconsistent_separations = std::move(inconsistent_separations),
    };
}

}  // namespace

PdfResult<IccBasedSummary> inspect(const pdf::Document& document, const content_support::ContentExecutionSummary& content,
                                   work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    Inspector inspector(document, work);
    if (content.uses_default_gray) {
        // Set before any selection is looked at, so that this context wins.
        inspector.record_device_color(DeviceColorSpace::Gray, "content default DeviceGray");
    }
    // The summary holds each distinct selection once, in order of first selection; repeats
    // could change neither a first-use context, nor a profile inspected once, nor the sorted
    // and reduced DeviceN lists.
    // Values whose inspection named no context: selected again, in whatever context, they add
    // nothing, so a value selected on each of thousands of pages is walked once.
    content_support::ValueMemo<bool> alike;
    for (const auto& entry : content.selected_color_spaces) {
        if (alike.find(entry.record.value) != nullptr) {
            continue;
        }
        if (auto inspected = inspector.inspect_color_space(entry.record.value, *entry.record.context); !inspected) {
            return std::unexpected(inspected.error());
        }
        if (!inspector.context_named()) {
            alike.add(entry.record.value, true);
        }
    }
    auto document_devicen = inspect_all_devicen_components(document, limits, inspector.colorant_answers());
    if (!document_devicen) {
        return std::unexpected(document_devicen.error());
    }
    auto separations = inspect_separation_consistency(document, content, work);
    if (!separations) {
        return std::unexpected(separations.error());
    }
    return std::move(inspector).finish(std::move(*document_devicen), std::move(*separations));
}

}  // namespace tessik::icc_based
