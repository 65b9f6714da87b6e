/*
 * Answers questions about a file specification: whether it has an /EF entry, and whether the keys
 * that name the file are present and hold non-empty strings. The functions keep no state. Those
 * that resolve objects are bound by limits.max_reference_depth and hand errors back, while
 * has_file_name_keys looks at the keys alone.
 */
#include <tessik/structure/file_spec.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace tessik::file_spec {

PdfResult<std::optional<report::RuleFailure>> inspect(const pdf::Document& document, const pdf::Object& value,
                                                      const limits::SafetyLimits& limits, std::string_view context)
{
    // Stays empty for a value written directly; otherwise it is the id of the reference as
    // written.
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
        // An empty optional is a success that means nothing to report, unlike the error above.
        return std::nullopt;
    }
    return report::RuleFailure{object_id, fmt::format("{} contains an EF entry", context)};
}

bool has_file_name_keys(const pdf::Dictionary& file_dictionary)
{
    return std::ranges::all_of(file_name_keys,
                               [&](std::string_view key) { return object_resolution::contains_key(file_dictionary, key); });
}

PdfResult<bool> has_non_empty_file_names(const pdf::Document& document, const pdf::Dictionary& file_dictionary,
                                         const limits::SafetyLimits& limits, FileNameReading reading)
{
    bool all_non_empty = true;
    for (const std::string_view key : file_name_keys) {
        const auto non_empty =
            object_resolution::has_non_empty_string_entry(document, file_dictionary, key, limits.max_reference_depth);
        if (!non_empty) {
            return std::unexpected(non_empty.error());
        }
        // Once false, the result stays false. Under ReadBoth the loop still goes on, so an error
        // at a later key is returned instead of false.
        all_non_empty = all_non_empty && *non_empty;
        if (!all_non_empty && reading == FileNameReading::StopAtFirstFailure) {
            break;
        }
    }
    return all_non_empty;
}

}  // namespace tessik::file_spec
