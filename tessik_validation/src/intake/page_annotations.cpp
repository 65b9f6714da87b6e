#include <tessik/intake/page_annotations.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <algorithm>
#include <set>
#include <vector>

namespace tessik::page_annotations {

namespace {

// The references a walk has met. A document with a hundred thousand annotations would spend
// megabytes on a tree of them, so the identifiers the document can hold (generation 0, numbered
// up to its highest object) take one bit each; only the rare others go to a tree. The bits are
// bounded by the object count, so sparse numbering in a hostile file costs no more than that.
class MetReferences {
public:
    explicit MetReferences(const pdf::Document& document)
    {
        const auto objects = document.objects();
        if (!objects.empty()) {
            const std::size_t highest = objects.back().id.number;
            met_numbers_.resize(std::min(highest, bits_per_object * objects.size()) + 1);
        }
    }

    // True when the identifier was not met before (it is now).
    bool insert(PdfObjectId id)
    {
        if (id.generation == 0 && id.object_number < met_numbers_.size()) {
            if (met_numbers_[id.object_number]) {
                return false;
            }
            met_numbers_[id.object_number] = true;
            return true;
        }
        return others_.insert(id).second;
    }

private:
    static constexpr std::size_t bits_per_object = 64;

    std::vector<bool> met_numbers_;  // generation 0, by object number
    std::set<PdfObjectId> others_;
};

}  // namespace

PdfResult<void> for_each_page_annotation(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                         const limits::SafetyLimits& limits, const PageAnnotationVisit& visit)
{
    MetReferences inspected(document);
    std::uint32_t page_number = 0;
    for (const page_tree::PageEntry& entry : pages) {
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
                if (!inspected.insert(*object_id)) {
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

}  // namespace tessik::page_annotations
