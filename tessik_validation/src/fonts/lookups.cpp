/*
 * Reads dictionary entries through their references, so that callers need not care whether a value
 * is direct or indirect. The lookups keep two outcomes apart: an error when resolving fails, and
 * an empty optional or null pointer when the value is missing, leads nowhere or has the wrong
 * type. Reference chains are followed under the limit max_reference_depth, and a typed view then
 * reads the object at the end.
 */
#include <tessik/fonts/lookups.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <type_traits>

namespace tessik::font_embedding {

namespace {

// The object at the end of its reference chain; nullptr when the chain leads nowhere.
PdfResult<const pdf::Object*> resolved(const pdf::Document& document, const limits::SafetyLimits& limits,
                                       const pdf::Object& object)
{
    return object_resolution::resolve_optional(document, object, limits.max_reference_depth);
}

// The object resolved and read through a typed view; absent when it leads nowhere.
template <typename View>
auto resolved_as(const pdf::Document& document, const limits::SafetyLimits& limits, const pdf::Object& object,
                 View view) -> PdfResult<std::invoke_result_t<View, const pdf::Object&>>
{
    const auto value = resolved(document, limits, object);
    if (!value) {
        return std::unexpected(value.error());
    }
    // The empty optional becomes the view's result type, so every view passed in must return an
    // optional.
    if (*value == nullptr) {
        return std::nullopt;
    }
    return view(**value);
}

}  // namespace

PdfResult<std::optional<std::string_view>> resolved_name(const pdf::Document& document,
                                                         const pdf::Dictionary& dictionary, std::string_view key,
                                                         const limits::SafetyLimits& limits)
{
    return object_resolution::resolved_name(document, dictionary, key, limits.max_reference_depth);
}

PdfResult<std::optional<std::int64_t>> resolved_integer(const pdf::Document& document,
                                                        const limits::SafetyLimits& limits,
                                                        const pdf::Object& object)
{
    return resolved_as(document, limits, object, [](const pdf::Object& value) { return value.as_integer(); });
}

PdfResult<std::optional<float>> resolved_float(const pdf::Document& document, const limits::SafetyLimits& limits,
                                               const pdf::Object& object)
{
    // PDF allows a whole number to be written without a decimal point, so 600 is read as 600.0. A
    // float holds whole numbers exactly up to 16777216; larger ones may be rounded.
    return resolved_as(document, limits, object, [](const pdf::Object& value) -> std::optional<float> {
        if (const auto integer = value.as_integer()) {
            return static_cast<float>(*integer);
        }
        return value.as_real();
    });
}

// A null pointer stands for a missing key as well as for a reference that leads nowhere; a caller
// that must tell them apart has to look at the dictionary itself.
PdfResult<const pdf::Object*> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                             std::string_view key, const limits::SafetyLimits& limits)
{
    const pdf::Object* entry = dictionary.find(key);
    if (entry == nullptr) {
        return nullptr;
    }
    return resolved(document, limits, *entry);
}

PdfResult<std::optional<pdf::Dictionary>> font_descriptor_dictionary(const pdf::Document& document,
                                                                     const pdf::Dictionary& font,
                                                                     const limits::SafetyLimits& limits)
{
    // Only the font's own entry is looked at. A Type0 font keeps its descriptor in its descendant
    // font, so that dictionary is the one to pass.
    const pdf::Object* entry = font.find("FontDescriptor");
    if (entry == nullptr) {
        return std::nullopt;
    }
    return resolved_as(document, limits, *entry, [](const pdf::Object& value) { return value.as_dictionary(); });
}

PdfResult<std::optional<DescriptorStream>> descriptor_stream(const pdf::Document& document,
                                                             const pdf::Dictionary& descriptor, std::string_view key,
                                                             const limits::SafetyLimits& limits)
{
    const pdf::Object* source = descriptor.find(key);
    if (source == nullptr) {
        return std::nullopt;
    }
    const auto value = resolved(document, limits, *source);
    if (!value) {
        return std::unexpected(value.error());
    }
    // A chain that leads nowhere is sorted out before the object is touched, and ends up the same
    // as an object that is not a stream.
    const auto stream = *value == nullptr ? std::nullopt : (*value)->as_stream();
    if (!stream) {
        return std::nullopt;
    }
    // The source is the entry as the descriptor holds it, not the resolved object: FontPrograms
    // takes its reference as the cache key. It is a plain pointer and must not be used after the
    // object it points to is gone.
    return DescriptorStream{source, *stream};
}

}  // namespace tessik::font_embedding
