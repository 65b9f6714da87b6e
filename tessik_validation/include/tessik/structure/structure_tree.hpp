#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/findings.hpp>
#include <tessik/error.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/document_features.hpp>
#include <tessik/structure/role_map.hpp>
#include <tessik/structure/structure_tree_summary.hpp>

// The walk over the logical structure tree: the root, its role map, and every structure element
// reachable through /K, depth first and in document order. The element rules hang off this walk
// (structure_elements.hpp); what they find is gathered in one StructureTreeSummary.
namespace tessik::document_features {

// What a structure element hands to the walk of its kids.
struct StructureTraversalContext {
    // The parent's standard type after role mapping; absent at the root, for a parent without
    // one, and whenever the tagged-structure rules are not asked for.
    std::optional<std::string_view> parent_standard_type;
    bool parent_has_lang = false;  // the parent or an ancestor has a non-null /Lang
    std::optional<PdfObjectId> parent_page_id;  // the nearest /Pg reference on the path
};

// The state of one walk. Kids waiting to be walked are kept on an explicit stack, so the depth
// of a tree costs heap, not native stack, whatever the limits say.
class StructureWalk {
public:
    // `root_id` starts the ancestor path, so that a /K leading back to the root is a cycle.
    StructureWalk(const pdf::Document& document, const limits::SafetyLimits& limits, FeatureDemand demand,
                  StructureTreeSummary& summary, const RoleMappings& role_map, std::optional<PdfObjectId> root_id);

    const pdf::Document& document() const { return document_; }
    const limits::SafetyLimits& limits() const { return limits_; }
    object_resolution::Resolver object_resolver() const { return {document_, limits_}; }
    FeatureDemand demand() const { return demand_; }
    StructureTreeSummary& summary() { return summary_; }
    const RoleMappings& role_map() const { return role_map_; }

    // The standard type of a name through the role map, bounded by max_object_count look-ups.
    std::optional<std::string_view> standard_type(std::string_view name) { return resolver_.standard_type(name); }
    bool resolves_to_standard_type(std::string_view name) { return resolver_.resolves_to_standard(name); }
    // The same answers for analyses that read many elements of one part of the tree (tables).
    RoleMapResolver& standard_types() { return resolver_; }

    // Schedules a kid value (a /K entry, as written) to be walked at `depth`.
    void schedule_kids(const pdf::Object& value, std::size_t depth, const StructureTraversalContext& context);

    // Walks everything scheduled, depth first, in document order; the first error ends it.
    PdfResult<void> run();

private:
    // One entry of the stack: a kid value, the rest of an array being walked, or the marker
    // that takes an element off the ancestor path once its kids are done.
    struct Pending {
        enum class Kind : std::uint8_t { Value, ArrayRest, Leave } kind = Kind::Value;
        pdf::Object value{};       // Value
        pdf::Array array{};        // ArrayRest: the elements not walked yet
        std::size_t depth = 0;     // of the value, or of every element of the array
        StructureTraversalContext context{};
        PdfObjectId element_id{};  // Leave
    };

    // The next kid value off the stack, with its depth and context; nothing when the stack is
    // empty. Leave markers are applied on the way.
    std::optional<Pending> next_kid();
    // One kid value: bounds, resolution, arrays, marked-content references and elements.
    PdfResult<void> inspect_structure_kids(const Pending& kid);
    void record_marked_content_reference(const pdf::Dictionary& reference, const StructureTraversalContext& context);

    const pdf::Document& document_;
    const limits::SafetyLimits& limits_;
    FeatureDemand demand_;
    StructureTreeSummary& summary_;
    const RoleMappings& role_map_;
    RoleMapResolver resolver_;
    std::set<PdfObjectId> ancestors_;  // structure elements on the current path
    std::size_t steps_ = 0;            // every kid value walked
    std::vector<Pending> pending_;
};

// The structure tree of the catalog: the root checks, the role map (demand bit role_map), the
// walk, the unmapped-type flag and the H findings. Fails with ReferenceDepth for a walk deeper
// than max_reference_depth or an element among its own ancestors, with TooManyObjects for more
// than max_object_count kid values, and with the errors of the element rules.
PdfResult<StructureTreeSummary> inspect_structure_tree(const pdf::Document& document,
                                                        const pdf::Dictionary& catalog,
                                                        const limits::SafetyLimits& limits, FeatureDemand demand);

// The last step of every structure element: its text languages, the marked-content identifiers
// of its /K that get a language through the tree, and its kids, scheduled with the context they
// inherit.
PdfResult<void> inspect_structure_children(StructureWalk& walk, const pdf::Dictionary& element,
                                           std::optional<PdfObjectId> element_id, std::size_t depth,
                                           const StructureTraversalContext& context, std::string_view name);

}  // namespace tessik::document_features
