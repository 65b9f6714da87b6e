// How annotations and form fields find their structure elements: the ParentTree number tree and
// the role map, each read once per inspection.

#include <tessik/structure/annotations.hpp>

#include <tessik/intake/catalog.hpp>
#include <tessik/intake/keyed_tree.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/structure/role_map.hpp>

#include <unordered_set>
#include <vector>

namespace tessik::annotations {

namespace {

// The depth-first search of a number tree that every look-up performs, in its exact order: a
// node's /Nums before its /Kids, kids in order, each kid's subtree before the next kid. Gives true
// when `visit_nums` stopped the walk.
PdfResult<bool> walk_number_tree(const pdf::Document& document, const pdf::Dictionary& root,
                                 work_ledger::WorkLedger& work, const keyed_tree::EntriesVisit& visit_nums)
{
    return keyed_tree::visit_entries(document, work, pdf::Object(root), keyed_tree::number_tree, visit_nums);
}

// Calls `visit` with the key and value of every /Nums pair whose key is an integer as written,
// in order; a trailing odd element is no pair. True when `visit` asks to stop.
template <typename Visit>
bool for_each_number_pair(pdf::Array nums, Visit&& visit)
{
    for (std::size_t position = 0; position + 1 < nums.size(); position += 2) {
        if (const auto key = nums[position].as_integer(); key && visit(*key, nums[position + 1])) {
            return true;
        }
    }
    return false;
}

bool is_nesting_type(std::string_view name) { return name == "Annot" || name == "Link" || name == "Form"; }

// The static spelling of a nesting type, so the answer does not depend on the document's storage.
std::string_view nesting_type(std::string_view name)
{
    if (name == "Annot") {
        return "Annot";
    }
    return name == "Link" ? std::string_view("Link") : std::string_view("Form");
}

}  // namespace

PdfResult<const pdf::Object*> find_number_tree_entry_outside_validation(const pdf::Document& document,
                                                                        const pdf::Dictionary& node, std::int64_t key,
                                                                        const limits::SafetyLimits& limits)
{
    work_ledger::WorkLedger work(limits);
    return find_number_tree_entry(document, node, key, work);
}

PdfResult<const pdf::Object*> find_number_tree_entry(const pdf::Document& document, const pdf::Dictionary& node,
                                                     std::int64_t key, work_ledger::WorkLedger& work)
{
    const pdf::Object* found = nullptr;
    const auto walked = walk_number_tree(document, node, work, [&](pdf::Array nums) {
        return for_each_number_pair(nums, [&](std::int64_t pair_key, const pdf::Object& value) {
            if (pair_key == key) {
                found = &value;
                return true;
            }
            return false;
        });
    });
    if (!walked) {
        return std::unexpected(walked.error());
    }
    return found;
}

PdfResult<std::optional<pdf::Dictionary>> StructureLookup::structure_tree_root() const
{
    const auto catalog = catalog::resolve_catalog(document_, limits_);
    if (!catalog) {
        return std::unexpected(catalog.error());
    }
    if (!*catalog) {
        return std::nullopt;
    }
    const auto root = resolver_.resolved_entry((*catalog)->dictionary, "StructTreeRoot");
    if (!root) {
        return std::unexpected(root.error());
    }
    return *root != nullptr ? object_resolution::dictionary_based(**root) : std::nullopt;
}

// Walks the whole ParentTree in the order of a single search and keeps, per key, the value a
// search would stop at: the first pair with that key. A search for a key the walk met stops
// before the walk's error; a search for any other key would run into that error too.
const PdfResult<std::optional<StructureLookup::ParentTreeIndex>>& StructureLookup::parent_tree_index()
{
    if (parent_tree_index_) {
        return *parent_tree_index_;
    }
    auto build = [&]() -> PdfResult<std::optional<ParentTreeIndex>> {
        const auto root = structure_tree_root();
        if (!root) {
            return std::unexpected(root.error());
        }
        if (!*root) {
            return std::nullopt;
        }
        const auto tree = resolver_.resolved_entry(**root, "ParentTree");
        if (!tree) {
            return std::unexpected(tree.error());
        }
        const auto tree_dictionary = *tree != nullptr ? object_resolution::dictionary_based(**tree) : std::nullopt;
        if (!tree_dictionary) {
            return std::nullopt;
        }
        ParentTreeIndex index;
        const auto walked = walk_number_tree(document_, *tree_dictionary, work_, [&](pdf::Array nums) {
            return for_each_number_pair(nums, [&](std::int64_t key, const pdf::Object& value) {
                index.first_values.emplace(key, &value);
                return false;
            });
        });
        if (!walked) {
            index.stopped_by = walked.error();
        }
        return index;
    };
    parent_tree_index_ = build();
    return *parent_tree_index_;
}

PdfResult<std::optional<pdf::Dictionary>> StructureLookup::annotation_structure_element(const pdf::Dictionary& object)
{
    const auto key = resolver_.resolved_integer(object, "StructParent");
    if (!key) {
        return std::unexpected(key.error());
    }
    if (!*key) {
        return std::nullopt;
    }
    const auto& index = parent_tree_index();
    if (!index) {
        return std::unexpected(index.error());
    }
    if (!*index) {
        return std::nullopt;
    }
    const auto found = (*index)->first_values.find(**key);
    if (found == (*index)->first_values.end()) {
        if ((*index)->stopped_by) {
            return std::unexpected(*(*index)->stopped_by);
        }
        return std::nullopt;
    }
    const auto element = resolver_.resolve_optional(*found->second);
    if (!element) {
        return std::unexpected(element.error());
    }
    return *element != nullptr ? (*element)->as_dictionary() : std::nullopt;
}

const PdfResult<StructureLookup::RoleMap>& StructureLookup::role_map()
{
    if (role_map_) {
        return *role_map_;
    }
    auto build = [&]() -> PdfResult<RoleMap> {
        const auto root = structure_tree_root();
        if (!root) {
            return std::unexpected(root.error());
        }
        RoleMap map;
        if (!*root) {
            return map;
        }
        const auto value = resolver_.resolved_entry(**root, "RoleMap");
        if (!value) {
            return std::unexpected(value.error());
        }
        const auto dictionary = *value != nullptr ? object_resolution::dictionary_based(**value) : std::nullopt;
        if (!dictionary) {
            return map;
        }
        const auto entries = document_features::role_map_entries(*dictionary, limits_);
        if (!entries) {
            return std::unexpected(entries.error());
        }
        for (const pdf::DictionaryEntry& entry : *entries) {
            map.entries.emplace(entry.key, &entry.value);
        }
        return map;
    };
    role_map_ = build();
    return *role_map_;
}

// Follows the role map from a name that is not a nesting type itself: the first nesting type met,
// else nothing. A role-map value that fails to resolve is an error when the chain looks it up. A
// repeated name is a cycle that can never reach a nesting type; a standard type mapped to itself
// ends the chain there, as it does in the structure walk.
PdfResult<std::optional<std::string_view>> StructureLookup::role_map_target(std::string_view name)
{
    const auto& map = role_map();
    if (!map) {
        return std::unexpected(map.error());
    }
    if (!role_chains_) {
        const auto nesting = [](std::string_view type) -> std::optional<std::string_view> {
            return is_nesting_type(type) ? std::optional(nesting_type(type)) : std::nullopt;
        };
        const auto look_up = [this, read = &*map](std::string_view type) -> PdfResult<std::optional<std::string_view>> {
            const auto entry = read->entries.find(type);
            if (entry == read->entries.end()) {
                return std::nullopt;
            }
            const auto resolved = resolver_.resolve_optional(*entry->second);
            if (!resolved) {
                return std::unexpected(resolved.error());
            }
            const auto next = *resolved != nullptr ? (*resolved)->as_name() : std::nullopt;
            if (!next || document_features::keeps_standard_type(type, *next)) {
                return std::nullopt;
            }
            return *next;
        };
        role_chains_.emplace(nesting, look_up);
    }
    using Kind = document_features::RoleChains::Ending::Kind;
    const auto& end = role_chains_->ending(name);
    if (end.kind == Kind::Failed) {
        return std::unexpected(role_chains_->error(end));
    }
    return end.terminal;
}

PdfResult<std::optional<std::string_view>> StructureLookup::annotation_struct_parent_standard_type(
    const std::optional<pdf::Dictionary>& element)
{
    if (!element) {
        return std::nullopt;
    }
    const pdf::Object* type = element->find("S");
    const auto name = type != nullptr ? type->as_name() : std::nullopt;
    if (!name) {
        return std::nullopt;
    }
    if (is_nesting_type(*name)) {
        return nesting_type(*name);
    }
    return role_map_target(*name);
}

}  // namespace tessik::annotations
