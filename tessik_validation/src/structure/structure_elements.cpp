// The element rules are not written yet. Until they land an element only records its /S name
// and hands its kids on, so the walk, the role-map flags and the tagged-text language set are
// complete and every rule list stays empty.

#include <tessik/structure/structure_elements.hpp>

#include <string>

namespace tessik::document_features {

PdfResult<void> inspect_structure_element(StructureWalk& walk, const pdf::Dictionary& element,
                                          std::optional<PdfObjectId> element_id, std::size_t depth,
                                          const StructureTraversalContext& context)
{
    const pdf::Object* type = element.find("S");
    const auto name = type == nullptr ? std::nullopt : type->as_name();
    if (!name) {
        return {};
    }
    auto& types = walk.summary().structure_types;
    if (!types.contains(*name)) {
        types.emplace(*name);
    }
    return inspect_structure_children(walk, element, element_id, depth, context, *name);
}

}  // namespace tessik::document_features
