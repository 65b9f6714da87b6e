#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <tessik/error.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The page-by-page walk over the annotations of the pages' /Annots arrays, shared by every
// inspection that looks at annotations.
namespace tessik::page_annotations {

// One annotation of the walk: the page number (from 1, counting every entry of the page list),
// the position in the page's /Annots (from 0, counting every element), the identifier when the
// element is a reference, the page dictionary and the resolved element, which need not be a
// dictionary. An error ends the walk.
using PageAnnotationVisit =
    std::function<PdfResult<void>(std::uint32_t page_number, std::size_t index, std::optional<PdfObjectId> object_id,
                                  const pdf::Dictionary& page, const pdf::Object& annotation)>;

// Visits the annotations of every page in order. An element written as a reference is visited
// under its first position only. Pages that are not dictionaries, /Annots values that are not arrays and
// elements that do not resolve are passed over; only a resolution error (ReferenceDepth) or an
// error of `visit` ends the walk.
PdfResult<void> for_each_page_annotation(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                         const limits::SafetyLimits& limits, const PageAnnotationVisit& visit);

}  // namespace tessik::page_annotations
