#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <optional>

#include <tessik/error.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/structure_tree.hpp>

// The rules applied to each structure element the walk meets: its /Lang, its /S name, and the
// tagged-PDF rules on parents, containment, children, headings, notes, alternate text and tables.
namespace tessik::document_features {

// 1 to 6 for exactly the standard types H1 to H6.
std::optional<std::uint8_t> heading_level(std::optional<std::string_view> standard_type);

// Applied by the walk to every dictionary among the kids of the structure tree, with the
// identifier it was reached through (absent for a direct dictionary). A dictionary without a
// name /S is not a structure element: nothing past its /Lang checks is done for it. Ends with
// inspect_structure_children, which schedules the element's kids.
PdfResult<void> inspect_structure_element(StructureWalk& walk, const pdf::Dictionary& element,
                                          std::optional<PdfObjectId> element_id,
                                          const StructureTraversalContext& context);

}  // namespace tessik::document_features
