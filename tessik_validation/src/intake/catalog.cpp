/*
 * Finds the document catalog through the trailer's Root entry, giving an empty optional when there
 * is no usable catalog and an error only when resolving the entry fails.
 */
#include <tessik/intake/catalog.hpp>

#include <tessik/intake/object_resolution.hpp>

namespace tessik::catalog {

std::optional<PdfObjectId> root_reference_id(const pdf::Document& document)
{
    // Root counts only when written as a reference; a dictionary placed directly in the trailer
    // gives no id, and so no catalog either.
    const pdf::Object* root = document.trailer().find("Root");
    const auto reference = root == nullptr ? std::nullopt : root->as_reference();
    if (!reference) {
        return std::nullopt;
    }
    return object_resolution::object_id_of(*reference);
}

PdfResult<std::optional<Catalog>> resolve_catalog(const pdf::Document& document, const limits::SafetyLimits& limits)
{
    const auto root_id = root_reference_id(document);
    if (!root_id) {
        return std::nullopt;
    }
    const auto resolved =
        object_resolution::resolve_optional(document, *document.trailer().find("Root"), limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto dictionary = *resolved == nullptr ? std::nullopt : (*resolved)->as_dictionary();
    const pdf::Object* type = dictionary ? dictionary->find("Type") : nullptr;
    // Type is compared as written, without following a reference.
    if (type == nullptr || !type->is_name("Catalog")) {
        return std::nullopt;
    }
    return Catalog{*dictionary, *root_id};
}

}  // namespace tessik::catalog
