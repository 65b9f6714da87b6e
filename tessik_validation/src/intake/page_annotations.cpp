#include <tessik/intake/page_annotations.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <utility>

namespace tessik::page_annotations {

namespace {

thread_local std::uint64_t positions_visited = 0;
thread_local bool every_listing_in_full = false;

}  // namespace

std::uint64_t annotation_positions_visited() { return positions_visited; }

EveryListingInFull::EveryListingInFull() : previous_(std::exchange(every_listing_in_full, true)) {}

EveryListingInFull::~EveryListingInFull() { every_listing_in_full = previous_; }

bool later_listings_may_be_served() { return !every_listing_in_full; }

ArrayIdentity identity_of(pdf::Array array) { return {array.data(), array.size()}; }

PdfResult<void> AnnotationListings::for_each_position(pdf::Array array, const PositionVisit& visit)
{
    const ArrayIdentity key = identity_of(array);
    if (const auto listed = revisited_.find(key); listed != revisited_.end() && !every_listing_in_full) {
        for (const std::size_t position : listed->second) {
            ++positions_visited;
            if (auto visited = visit(position); !visited) {
                return std::unexpected(visited.error());
            }
        }
        return {};
    }
    std::vector<std::size_t> again;
    for (std::size_t position = 0; position < array.size(); ++position) {
        ++positions_visited;
        const auto visited = visit(position);
        if (!visited) {
            return std::unexpected(visited.error());
        }
        if (*visited) {
            again.push_back(position);
        }
    }
    revisited_.insert_or_assign(key, std::move(again));
    return {};
}

PageAnnotationWalk::PageAnnotationWalk(const pdf::Document& document, const limits::SafetyLimits& limits)
    : document_(document), limits_(limits), visited_references_(document)
{
}

PdfResult<void> PageAnnotationWalk::visit_page(std::uint32_t page_number, const pdf::Dictionary& page,
                                               const PageAnnotationVisit& visit)
{
    const auto array = annotations_of(page);
    if (!array) {
        return std::unexpected(array.error());
    }
    if (!*array) {
        return {};
    }
    // A reference is visited once, at its first listing. A dictionary written in place is part of
    // the page and is visited again with each listing of it; whatever else is written in place
    // names no annotation, and one visit shows that.
    return listings_.for_each_position(**array, [&](std::size_t index) -> PdfResult<bool> {
        const pdf::Object& element = (**array)[index];
        std::optional<PdfObjectId> object_id;
        if (const auto reference = element.as_reference()) {
            object_id = object_resolution::object_id_of(*reference);
            if (!visited_references_.insert(*object_id)) {
                return false;
            }
        }
        const auto annotation = object_resolution::resolve_optional(document_, element, limits_.max_reference_depth);
        if (!annotation) {
            return std::unexpected(annotation.error());
        }
        if (*annotation == nullptr) {
            return false;
        }
        if (auto visited = visit(page_number, index, object_id, page, **annotation); !visited) {
            return std::unexpected(visited.error());
        }
        return !object_id && object_resolution::dictionary_based(**annotation).has_value();
    });
}

PdfResult<std::optional<pdf::Array>> PageAnnotationWalk::annotations_of(const pdf::Dictionary& page) const
{
    const auto annots = object_resolution::resolved_entry(document_, page, "Annots", limits_.max_reference_depth);
    if (!annots) {
        return std::unexpected(annots.error());
    }
    return *annots != nullptr ? (*annots)->as_array() : std::nullopt;
}

PdfResult<void> for_each_page_annotation(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                         const limits::SafetyLimits& limits, const PageAnnotationVisit& visit)
{
    PageAnnotationWalk walk(document, limits);
    std::uint32_t page_number = 0;
    for (const page_tree::PageEntry& entry : pages) {
        ++page_number;
        const auto page = entry.resolve(document);
        if (!page) {
            continue;
        }
        if (auto visited = walk.visit_page(page_number, *page, visit); !visited) {
            return visited;
        }
    }
    return {};
}

}  // namespace tessik::page_annotations
