#include <tessik/structure/file_spec.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <fmt/format.h>

namespace tessik::file_spec {

PdfResult<std::optional<report::RuleFailure>> inspect(const pdf::Document& document, const pdf::Object& value,
                                                      const limits::SafetyLimits& limits, std::string_view context)
{
    std::optional<PdfObjectId> object_id;
    if (const auto reference = value.as_reference()) {
        object_id = object_resolution::object_id_of(*reference);
    }
    const auto resolved = object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved != nullptr ? object_resolution::dictionary_based(**resolved) : std::nullopt;
    if (!dictionary || !object_resolution::contains_key(*dictionary, "EF")) {
        return std::nullopt;
    }
    return report::RuleFailure{object_id, fmt::format("{} contains an EF entry", context)};
}

}  // namespace tessik::file_spec
