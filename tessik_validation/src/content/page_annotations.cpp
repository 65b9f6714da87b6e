/*
 * Walks the annotations of the given pages in order and hands each to the visitor with its page
 * number, array index, object id if it was a reference, and page. Pages that do not resolve or
 * have no annotation array are passed over, while a failed lookup or a visitor's error ends the
 * walk and is returned.
 */
#include <tessik/content/page_annotations.hpp>

#include <tessik/intake/object_resolution.hpp>

namespace tessik::content_support {

PdfResult<void> for_each_page_annotation(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                         const limits::SafetyLimits& limits, std::set<PdfObjectId>& inspected,
                                         const PageAnnotationVisit& visit)
{
    std::uint32_t page_number = 0;
    for (const page_tree::PageEntry& entry : pages) {
        // Counted before the page is resolved, so that if page 2 cannot be resolved the next one
        // is still page 3.
        ++page_number;
        const auto page = entry.resolve(document);
        if (!page) {
            continue;
        }
        const auto annots = object_resolution::resolved_entry(document, *page, "Annots", limits.max_reference_depth);
        if (!annots) {
            return std::unexpected(annots.error());
        }
        const auto array = *annots != nullptr ? (*annots)->as_array() : std::nullopt;
        if (!array) {
            continue;
        }
        for (std::size_t index = 0; index < array->size(); ++index) {
            const pdf::Object& element = (*array)[index];
            std::optional<PdfObjectId> object_id;
            if (const auto reference = element.as_reference()) {
                object_id = object_resolution::object_id_of(*reference);
                // The set belongs to the caller and spans pages, so an annotation listed on two
                // pages is visited for the first. Direct objects have no id and skip this check.
                if (!inspected.insert(*object_id).second) {
                    continue;
                }
            }
            const auto annotation = object_resolution::resolve_optional(document, element, limits.max_reference_depth);
            if (!annotation) {
                return std::unexpected(annotation.error());
            }
            if (*annotation == nullptr) {
                continue;
            }
            if (auto visited = visit(page_number, index, object_id, *page, **annotation); !visited) {
                return visited;
            }
        }
    }
    return {};
}

}  // namespace tessik::content_support
