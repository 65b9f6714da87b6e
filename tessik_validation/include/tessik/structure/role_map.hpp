#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The standard structure types and the structure tree's /RoleMap, which maps custom structure
// types onto other types until a standard one is reached.
namespace tessik::document_features {

// True for exactly the 49 standard structure type names, compared byte for byte. The answer is
// a view of the standard name with static lifetime, so callers can keep it.
std::optional<std::string_view> standard_structure_type(std::string_view name);
inline bool is_standard_structure_type(std::string_view name) { return standard_structure_type(name).has_value(); }

// A standard type mapped to itself, as some writers put every standard type they use into the
// role map: the entry changes no type and its chain ends at once, so it is neither a remap nor a
// cycle. A custom type mapped to itself never reaches a standard type and stays a cycle.
inline bool keeps_standard_type(std::string_view key, std::string_view mapped)
{
    return key == mapped && is_standard_structure_type(key);
}

using RoleMappings = std::map<std::string, std::string, std::less<>>;

struct RoleMapSummary {
    RoleMappings mappings;  // a role-map key to the name it maps to
    // Following mappings from some key meets a name twice within max_object_count look-ups; the
    // chain of a standard type that keeps its type (keeps_standard_type) ends there.
    bool has_cycle = false;
    // Some standard type is mapped to a name other than itself.
    bool has_standard_remap = false;
};

// Reads a /RoleMap value: the first max_object_count entries whose values resolve to names. An
// unreadable map (unresolvable, cyclic, too deep, of another type) is an empty one: never an
// error.
RoleMapSummary inspect_role_map(const pdf::Document& document, const pdf::Object& value,
                                const limits::SafetyLimits& limits);

// The standard type a name reaches in fewer than maximum_steps look-ups; a standard name is its
// own type and is never looked up. Nothing for an unmapped name, a cycle of custom names, or a
// chain too long for the bound (so with 0 steps nothing, not even for a standard name).
std::optional<std::string_view> resolved_standard_type(std::string_view name, const RoleMappings& mappings,
                                                       std::size_t maximum_steps);

// False only when the chain ends, within the bound, at a custom name without mapping: a cycle or a
// chain too long for the bound does not count as unmapped (the cycle is reported on its own).
bool resolves_to_standard_type(std::string_view name, const RoleMappings& mappings, std::size_t maximum_steps);

// The two answers above for one walk, where the mappings and the bound are fixed: every name is
// followed once, and every name met on its chain learns its answer on the way back, so a walk
// over many elements and a long role map stays linear in both.
class RoleMapResolver {
public:
    RoleMapResolver(const RoleMappings& mappings, std::size_t maximum_steps)
        : mappings_(mappings), maximum_steps_(maximum_steps)
    {
    }

    std::optional<std::string_view> standard_type(std::string_view name);
    bool resolves_to_standard(std::string_view name);

private:
    // Where the chain of a name ends, and after how many look-ups.
    struct Ending {
        enum class Kind : std::uint8_t { Standard, Unmapped, Cycle } kind = Kind::Cycle;
        std::optional<std::string_view> standard;  // for Standard
        std::size_t look_ups = 0;                  // for Standard and Unmapped
    };

    const Ending& ending(std::string_view name);

    const RoleMappings& mappings_;
    std::size_t maximum_steps_;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    std::unordered_map<std::string, Ending, NameHash, std::equal_to<>> endings_;
};

}  // namespace tessik::document_features
