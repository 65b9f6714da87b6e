#include <tessik/structure/role_map.hpp>

#include <tessik/intake/object_resolution.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tessik::document_features {
namespace {

// Following mappings from some key meets a name twice. Each name maps to at most one other, so
// the mappings form a graph in which every chain runs into a terminal name or into one cycle; one
// pass that follows each chain until it meets a name already followed answers for all keys.
bool has_cycle(const RoleMappings& mappings, StandardTypes list)
{
    // Names on the chain being followed are marked open; names of chains already followed are
    // done and lead to no new cycle.
    std::unordered_map<std::string_view, bool> open;
    std::vector<std::string_view> path;
    for (const auto& [key, ignored] : mappings) {
        path.clear();
        std::string_view name = key;
        while (true) {
            if (const auto seen = open.find(name); seen != open.end()) {
                if (seen->second) {
                    return true;
                }
                break;
            }
            const auto mapped = mappings.find(name);
            if (mapped == mappings.end() || keeps_standard_type(name, mapped->second, list)) {
                break;
            }
            open.emplace(name, true);
            path.push_back(name);
            name = mapped->second;
        }
        for (const std::string_view followed : path) {
            open[followed] = false;
        }
    }
    return false;
}

bool has_standard_remap(const RoleMappings& mappings, StandardTypes list)
{
    return std::ranges::any_of(mappings, [list](const auto& entry) {
        return is_standard_structure_type(entry.first, list) && !keeps_standard_type(entry.first, entry.second, list);
    });
}

bool has_standard_key(const RoleMappings& mappings)
{
    return std::ranges::any_of(mappings, [](const auto& entry) { return is_standard_structure_type(entry.first); });
}

}  // namespace

PdfResult<std::span<const pdf::DictionaryEntry>> role_map_entries(const pdf::Dictionary& map,
                                                                  const limits::SafetyLimits& limits)
{
    if (map.size() > limits.max_object_count) {
        return std::unexpected(PdfError(error::TooManyObjects{map.size(), limits.max_object_count}));
    }
    return map.entries();
}

PdfResult<RoleMapSummary> inspect_role_map(const pdf::Document& document, const pdf::Object& value,
                                           const limits::SafetyLimits& limits)
{
    const auto resolved = object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    const auto dictionary = resolved && *resolved != nullptr ? object_resolution::dictionary_based(**resolved)
                                                             : std::nullopt;
    if (!dictionary) {
        return RoleMapSummary{};
    }
    const auto entries = role_map_entries(*dictionary, limits);
    if (!entries) {
        return std::unexpected(entries.error());
    }
    RoleMapSummary summary;
    for (const pdf::DictionaryEntry& entry : *entries) {
        const auto target = object_resolution::resolve_optional(document, entry.value, limits.max_reference_depth);
        const auto name = target && *target != nullptr ? (*target)->as_name() : std::nullopt;
        if (name) {
            summary.mappings.emplace(std::string(entry.key), std::string(*name));
        }
    }
    summary.has_standard_remap = has_standard_remap(summary.mappings, StandardTypes::Iso32000_1);
    summary.has_standard_remap_pdfua1 = has_standard_key(summary.mappings);
    summary.has_cycle = has_cycle(summary.mappings, StandardTypes::Iso32000_1);
    summary.has_standard_remap_pdfa1 = has_standard_remap(summary.mappings, StandardTypes::Pdf14);
    summary.has_cycle_pdfa1 = has_cycle(summary.mappings, StandardTypes::Pdf14);
    return summary;
}

// Each look-up takes a different key unless the chain has met a name twice, so a chain that
// ends does so within one look-up per mapping; one more step finds its terminal name.
std::optional<std::string_view> resolved_standard_type(std::string_view name, const RoleMappings& mappings)
{
    for (std::size_t step = 0; step <= mappings.size(); ++step) {
        if (const auto standard = standard_structure_type(name)) {
            return standard;
        }
        const auto mapped = mappings.find(name);
        if (mapped == mappings.end()) {
            return std::nullopt;
        }
        name = mapped->second;
    }
    return std::nullopt;
}

bool resolves_to_standard_type(std::string_view name, const RoleMappings& mappings)
{
    for (std::size_t step = 0; step <= mappings.size(); ++step) {
        if (is_standard_structure_type(name)) {
            return true;
        }
        const auto mapped = mappings.find(name);
        if (mapped == mappings.end()) {
            return false;
        }
        name = mapped->second;
    }
    return true;
}

// Follows the chain of `name` until a name whose ending is known, a terminal name, a name whose
// look-up ends or fails, or a name already on this chain (a cycle), then gives every name on the
// chain its ending.
const RoleChains::Ending& RoleChains::ending(std::string_view name)
{
    if (const auto known = endings_.find(name); known != endings_.end()) {
        return known->second;
    }
    std::vector<std::string_view> chain;  // the names looked up, in order
    std::unordered_set<std::string_view> on_chain;
    Ending end;
    std::string_view current = name;
    while (true) {
        if (const auto known = endings_.find(current); known != endings_.end()) {
            end = known->second;
            break;
        }
        if (on_chain.contains(current)) {
            end = Ending{};  // a cycle: no look-up ever ends
            break;
        }
        if (const auto terminal = terminal_(current)) {
            end = Ending{.kind = Ending::Kind::Terminal, .terminal = terminal, .error = 0};
            endings_.emplace(std::string(current), end);
            break;
        }
        const auto next = look_up_(current);
        if (!next || !*next) {
            end = Ending{.kind = Ending::Kind::Unmapped, .terminal = std::nullopt, .error = 0};
            if (!next) {
                end.kind = Ending::Kind::Failed;
                end.error = errors_.size();
                errors_.push_back(next.error());
            }
            endings_.emplace(std::string(current), end);
            break;
        }
        chain.push_back(current);
        on_chain.insert(current);
        current = **next;
    }
    for (const std::string_view link : chain) {
        endings_.emplace(std::string(link), end);
    }
    return endings_.find(name)->second;
}

RoleMapResolver::RoleMapResolver(const RoleMappings& mappings, StandardTypes list)
    : chains_([list](std::string_view name) { return standard_structure_type(name, list); },
              [&mappings](std::string_view name) -> PdfResult<std::optional<std::string_view>> {
                  const auto mapped = mappings.find(name);
                  if (mapped == mappings.end()) {
                      return std::nullopt;
                  }
                  return std::string_view(mapped->second);
              })
{
}

std::optional<std::string_view> RoleMapResolver::standard_type(std::string_view name)
{
    const RoleChains::Ending& end = chains_.ending(name);
    return end.kind == RoleChains::Ending::Kind::Terminal ? end.terminal : std::nullopt;
}

bool RoleMapResolver::resolves_to_standard(std::string_view name)
{
    return chains_.ending(name).kind != RoleChains::Ending::Kind::Unmapped;
}

}  // namespace tessik::document_features
