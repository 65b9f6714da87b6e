#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The page-by-page walk over the annotations of the pages' /Annots arrays, shared by every
// inspection that looks at annotations.
namespace tessik::page_annotations {

// Positions of /Annots arrays looked at on this thread so far, by every walk over them: tests
// measure the work a document costs with it.
std::uint64_t annotation_positions_visited();

// One /Annots array as the document holds it: listings of the same array have the same identity.
using ArrayIdentity = std::pair<const pdf::Object*, std::size_t>;
ArrayIdentity identity_of(pdf::Array array);

// The /Annots arrays one walk over the pages has met, and for each the positions that a later
// listing of the same array looks at again. The page tree may list one page many times, and pages
// may share one array: a later listing names the same annotations, and what the walk learnt at the
// first listing spares it the rest, so that the listing costs what it adds under its own page
// number, not the length of the array.
class AnnotationListings {
public:
    // Looks at one position of the array; answers whether later listings of the array look at it
    // again.
    using PositionVisit = std::function<PdfResult<bool>(std::size_t position)>;

    // Calls visit(position) for the positions of `array` that this listing looks at: every one at
    // the array's first listing, later only those whose visit answered true. An error of visit
    // ends the call, and the array then counts as not listed yet.
    PdfResult<void> for_each_position(pdf::Array array, const PositionVisit& visit);

private:
    // By the array's identity: the positions to look at again.
    std::map<ArrayIdentity, std::vector<std::size_t>> revisited_;
};

// While one lives, the walks on this thread look at every position of every listing, as they did
// before AnnotationListings learnt anything, and walk each listed page's resources again: tests
// compare the two with it.
class EveryListingInFull {
public:
    EveryListingInFull();
    EveryListingInFull(const EveryListingInFull&) = delete;
    EveryListingInFull& operator=(const EveryListingInFull&) = delete;
    ~EveryListingInFull();

private:
    bool previous_;
};

// False while an EveryListingInFull lives on this thread: an inspection that serves a later
// listing from what it learnt at earlier ones then looks at that listing in full instead.
bool later_listings_may_be_served();

// One annotation of the walk: the page number (from 1, counting every entry of the page list),
// the position in the page's /Annots (from 0, counting every element), the identifier when the
// element is a reference, the page dictionary and the resolved element, which need not be a
// dictionary. An error ends the walk.
using PageAnnotationVisit =
    std::function<PdfResult<void>(std::uint32_t page_number, std::size_t index, std::optional<PdfObjectId> object_id,
                                  const pdf::Dictionary& page, const pdf::Object& annotation)>;

// The walk of for_each_page_annotation one page at a time, for an inspection that looks at more of
// each page between the pages' annotations.
class PageAnnotationWalk {
public:
    PageAnnotationWalk(const pdf::Document& document, const limits::SafetyLimits& limits);

    // Visits the annotations of `page`, the page list's entry `page_number`.
    PdfResult<void> visit_page(std::uint32_t page_number, const pdf::Dictionary& page, const PageAnnotationVisit& visit);

    // The /Annots array of `page`; absent when its value is not an array.
    PdfResult<std::optional<pdf::Array>> annotations_of(const pdf::Dictionary& page) const;

private:
    const pdf::Document& document_;
    const limits::SafetyLimits& limits_;
    object_resolution::ObjectMarks visited_references_;
    AnnotationListings listings_;
};

// Visits the annotations of every page in order. An element written as a reference is visited
// under its first position only; a dictionary written in place is visited at every listing of its
// page, anything else written in place at the first listing only. Pages that are not dictionaries, /Annots values that are not arrays and elements that do
// not resolve are passed over; only a resolution error (ReferenceDepth) or an error of `visit`
// ends the walk.
PdfResult<void> for_each_page_annotation(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                         const limits::SafetyLimits& limits, const PageAnnotationVisit& visit);

}  // namespace tessik::page_annotations
