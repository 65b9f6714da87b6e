#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The standard structure types and the structure tree's /RoleMap, which maps custom structure
// types onto other types until a standard one is reached.
namespace tessik::document_features {

// Which standard structure types a reading knows: the 49 of ISO 32000-1 (PDF/A-2, PDF/A-3 and
// PDF/UA-1 are based on it), or the 38 of PDF 1.4, on which PDF/A-1 is based. PDF 1.4 has no Ruby,
// RB, RT, RP, Warichu, WT, WP, THead, TBody, TFoot or Annot: there they are custom types that a
// role map may map and must map.
enum class StandardTypes : unsigned char { Iso32000_1, Pdf14 };

// True for exactly the standard structure type names of `list`, compared byte for byte. The
// answer is a view of the standard name with static lifetime, so callers can keep it.
std::optional<std::string_view> standard_structure_type(std::string_view name,
                                                        StandardTypes list = StandardTypes::Iso32000_1);
inline bool is_standard_structure_type(std::string_view name, StandardTypes list = StandardTypes::Iso32000_1)
{
    return standard_structure_type(name, list).has_value();
}

// A standard type mapped to itself, as some writers put every standard type they use into the
// role map: the entry changes no type and its chain ends at once, so it is no cycle, and PDF/A
// counts it as no remap. PDF/UA-1 forbids any entry for a standard type, this one included. A
// custom type mapped to itself never reaches a standard type and stays a cycle.
inline bool keeps_standard_type(std::string_view key, std::string_view mapped,
                                StandardTypes list = StandardTypes::Iso32000_1)
{
    return key == mapped && is_standard_structure_type(key, list);
}

using RoleMappings = std::map<std::string, std::string, std::less<>>;

struct RoleMapSummary {
    RoleMappings mappings;  // a role-map key to the name it maps to
    // Following mappings from some key meets a name twice; the chain of a standard type that
    // keeps its type (keeps_standard_type) ends there.
    bool has_cycle = false;
    // Some standard type is mapped to a name other than itself.
    bool has_standard_remap = false;
    // Some standard type has an entry at all, whatever it maps to: PDF/UA-1 allows none.
    bool has_standard_remap_pdfua1 = false;
    // The first two read with PDF 1.4's standard types, as PDF/A-1 judges them.
    bool has_cycle_pdfa1 = false;
    bool has_standard_remap_pdfa1 = false;
};

// The entries of a role-map dictionary, all of them: more than max_object_count is
// TooManyObjects. A chain of look-ups takes a different key at each step until it ends or meets a
// name twice, so no chain is longer than the map and the map's size bounds every chain.
PdfResult<std::span<const pdf::DictionaryEntry>> role_map_entries(const pdf::Dictionary& map,
                                                                  const limits::SafetyLimits& limits);

// Reads a /RoleMap value: its entries whose values resolve to names. An unreadable map
// (unresolvable, cyclic, too deep, of another type) is an empty one; only a map of more entries
// than max_object_count is an error (role_map_entries).
PdfResult<RoleMapSummary> inspect_role_map(const pdf::Document& document, const pdf::Object& value,
                                           const limits::SafetyLimits& limits);

// The standard type a name reaches through the mappings; a standard name is its own type and is
// never looked up. Nothing for an unmapped name or a cycle of custom names.
std::optional<std::string_view> resolved_standard_type(std::string_view name, const RoleMappings& mappings);

// False only when the chain ends at a custom name without mapping: a cycle does not count as
// unmapped (the cycle is reported on its own).
bool resolves_to_standard_type(std::string_view name, const RoleMappings& mappings);

// Follows role-map chains from name to name. A chain ends at a name `terminal` accepts (that name
// is never looked up), at a name whose look-up gives nothing, at a name already on the chain (a
// cycle), or at a look-up that fails. Every name followed learns where its chain ends, so a walk
// over many names and a long role map looks each name up once.
class RoleChains {
public:
    // A terminal name's spelling with static lifetime; nothing for any other name.
    using Terminal = std::function<std::optional<std::string_view>(std::string_view name)>;
    // The name `name` maps to, nothing when its chain ends there. The views handed out stay valid
    // as long as the role map they come from.
    using LookUp = std::function<PdfResult<std::optional<std::string_view>>(std::string_view name)>;

    struct Ending {
        enum class Kind : std::uint8_t { Terminal, Unmapped, Failed, Cycle } kind = Kind::Cycle;
        std::optional<std::string_view> terminal;  // for Terminal
        std::size_t error = 0;                     // for Failed: the look-up's error, in error()
    };

    RoleChains(Terminal terminal, LookUp look_up) : terminal_(std::move(terminal)), look_up_(std::move(look_up)) {}

    const Ending& ending(std::string_view name);
    // The error that ended a Failed chain.
    const PdfError& error(const Ending& failed) const { return errors_[failed.error]; }

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    Terminal terminal_;
    LookUp look_up_;
    std::unordered_map<std::string, Ending, NameHash, std::equal_to<>> endings_;
    std::vector<PdfError> errors_;  // kept apart: an ending stays small, and few chains fail
};

// The two answers above for one walk, where the mappings are fixed: the standard names of `list`
// are the terminal names, and every name is followed once.
class RoleMapResolver {
public:
    explicit RoleMapResolver(const RoleMappings& mappings, StandardTypes list = StandardTypes::Iso32000_1);

    std::optional<std::string_view> standard_type(std::string_view name);
    bool resolves_to_standard(std::string_view name);

private:
    RoleChains chains_;
};

}  // namespace tessik::document_features
