#include <tessik/structure/optional_content.hpp>

#include <tessik/report_text.hpp>
#include <tessik/intake/object_text.hpp>
#include <tessik/intake/object_resolution.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

namespace tessik::document_features {

namespace {

using object_resolution::Resolver;

// /D, then every dictionary-based element of /Configs, in that order; entries that are not
// dictionary-based take no position.
PdfResult<std::vector<pdf::Dictionary>> configurations(const pdf::Document& document,
                                                       const pdf::Dictionary& properties,
                                                       const limits::SafetyLimits& limits)
{
    std::vector<pdf::Dictionary> found;
    const auto default_configuration = Resolver(document, limits).resolved_entry(properties, "D");
    if (!default_configuration) {
        return std::unexpected(default_configuration.error());
    }
    if (*default_configuration != nullptr) {
        if (auto dictionary = object_resolution::dictionary_based(**default_configuration)) {
            found.push_back(*dictionary);
        }
    }
    const auto alternates = Resolver(document, limits).resolved_entry(properties, "Configs");
    if (!alternates) {
        return std::unexpected(alternates.error());
    }
    const auto array = *alternates != nullptr ? (*alternates)->as_array() : std::nullopt;
    for (const pdf::Object& element : array.value_or(pdf::Array{})) {
        const auto resolved = object_resolution::resolve_optional(document, element, limits.max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        if (*resolved != nullptr) {
            if (auto dictionary = object_resolution::dictionary_based(**resolved)) {
                found.push_back(*dictionary);
            }
        }
    }
    return found;
}

// The identifiers of the groups listed by reference in /OCGs; direct group dictionaries have no
// identity an /Order array could name.
PdfResult<std::set<PdfObjectId>> group_ids(const pdf::Document& document, const pdf::Dictionary& properties,
                                           const limits::SafetyLimits& limits)
{
    std::set<PdfObjectId> ids;
    const auto groups = Resolver(document, limits).resolved_entry(properties, "OCGs");
    if (!groups) {
        return std::unexpected(groups.error());
    }
    const auto array = *groups != nullptr ? (*groups)->as_array() : std::nullopt;
    for (const pdf::Object& element : array.value_or(pdf::Array{})) {
        if (const auto reference = element.as_reference()) {
            ids.insert(object_resolution::object_id_of(*reference));
        }
    }
    return ids;
}

// The /Order arrays judged so far, by where the loaded document holds their elements: the
// configurations of /Configs may all name one configuration, or one /Order, and each distinct
// array is read once (at every use when the validation does repeated work again).
class OrderVerdicts {
public:
    OrderVerdicts(const std::set<PdfObjectId>& groups, work_ledger::WorkCounts& counts)
        : groups_(groups), counts_(counts)
    {
    }

    // True when the configuration has an /Order array that leaves out a group of `groups`. An
    // absent /Order, or one that is not an array, is not judged.
    PdfResult<bool> omits_a_group(object_walk::ObjectWalk& walk, const pdf::Dictionary& configuration)
    {
        if (groups_.empty()) {
            return false;
        }
        const auto order = Resolver(walk.document(), walk.limits()).resolved_entry(configuration, "Order");
        if (!order) {
            return std::unexpected(order.error());
        }
        const auto array = *order != nullptr ? (*order)->as_array() : std::nullopt;
        if (!array) {
            return false;
        }
        const auto [known, added] = omits_.try_emplace(std::pair{array->data(), array->size()}, false);
        if (added || !walk.work().reuses_repeated_work()) {
            std::set<PdfObjectId> named;
            const auto read = collect_object_references(walk, **order, named);
            if (!read) {
                return std::unexpected(read.error());
            }
            counts_.order_entries_walked += *read;
            known->second = !std::ranges::includes(named, groups_);
        }
        return known->second;
    }

private:
    const std::set<PdfObjectId>& groups_;
    work_ledger::WorkCounts& counts_;
    std::map<std::pair<const pdf::Object*, std::size_t>, bool> omits_;
};

// The configuration names met so far. A decoded name that many configurations share (the same
// string object) is compared and quoted once, not once per position.
class ConfigurationNames {
public:
    // True when an earlier configuration had the same name.
    bool repeats(const std::shared_ptr<const std::string>& name)
    {
        const auto [met, added] = by_string_.try_emplace(name.get(), false);
        if (added) {
            met->second = !texts_.insert(*name).second;
            held_.push_back(name);
            return met->second;
        }
        return true;
    }

    // The name's quoted excerpt, written once per decoded name.
    const std::string& quoted(const std::shared_ptr<const std::string>& name)
    {
        const auto [known, added] = quoted_.try_emplace(name.get());
        if (added) {
            known->second = report_text::quoted_excerpt(*name).text();
        }
        return known->second;
    }

private:
    std::set<std::string, std::less<>> texts_;
    // By decoded text: the memo hands one text out for one string object. The texts are held
    // here, so that their addresses stay theirs while the check runs.
    std::map<const std::string*, bool> by_string_;
    std::map<const std::string*, std::string> quoted_;
    std::vector<std::shared_ptr<const std::string>> held_;
};

}  // namespace

PdfResult<std::size_t> collect_object_references(object_walk::ObjectWalk& walk, const pdf::Object& values,
                                                 std::set<PdfObjectId>& ids)
{
    // A reference names a group and is not followed; a nested array is walked.
    struct OrderEntries {
        std::set<PdfObjectId>& ids;
        std::size_t read = 0;

        PdfResult<object_walk::Visit<object_walk::NoState>> first(const object_walk::Step<object_walk::NoState>& step)
        {
            using Visit = object_walk::Visit<object_walk::NoState>;
            if (step.position) {
                ++read;
            }
            if (step.id) {
                ids.insert(*step.id);
                return Visit::not_a_node();
            }
            return step.written.as_array() ? Visit::node(object_walk::Children<object_walk::NoState>::array(&step.written))
                                           : Visit::leaf();
        }
    };
    OrderEntries entries{ids};
    if (auto walked = object_walk::walk_depth_first(walk, values, 0, object_walk::NoState{}, entries,
                                                    object_walk::OnCycle::Pass);
        !walked) {
        return std::unexpected(walked.error());
    }
    return entries.read;
}

PdfResult<std::shared_ptr<const std::string>> configuration_name(const pdf::Document& document,
                                                                 const pdf::Dictionary& configuration,
                                                                 work_ledger::WorkLedger& work)
{
    const auto value = Resolver(document, work.limits()).resolved_entry(configuration, "Name");
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr || !(*value)->as_string()) {
        return nullptr;
    }
    auto name = model::decoded_text_string(**value, work);
    if (name->empty()) {
        return nullptr;
    }
    return name;
}

PdfResult<OptionalContentFindings> inspect_optional_content(const pdf::Document& document,
                                                            const pdf::Dictionary& catalog,
                                                            work_ledger::WorkLedger& work, FeatureDemand demand)
{
    const limits::SafetyLimits& limits = work.limits();
    OptionalContentFindings findings;
    const auto properties_value = Resolver(document, limits).resolved_entry(catalog, "OCProperties");
    if (!properties_value) {
        return std::unexpected(properties_value.error());
    }
    const auto properties =
        *properties_value != nullptr ? object_resolution::dictionary_based(**properties_value) : std::nullopt;
    if (!properties) {
        return findings;
    }
    const auto found = configurations(document, *properties, limits);
    if (!found) {
        return std::unexpected(found.error());
    }
    const bool names_and_order = demand.contains(FeatureDemand::optional_content_orders);
    std::set<PdfObjectId> groups;
    if (names_and_order) {
        auto ids = group_ids(document, *properties, limits);
        if (!ids) {
            return std::unexpected(ids.error());
        }
        groups = std::move(*ids);
    }

    OrderVerdicts orders(groups, work.counts());
    object_walk::ObjectWalk order_walk(document, work);
    ConfigurationNames names;
    for (std::size_t position = 0; position < found->size(); ++position) {
        const pdf::Dictionary& configuration = (*found)[position];
        const auto name = configuration_name(document, configuration, work);
        if (!name) {
            return std::unexpected(name.error());
        }
        if (!*name) {
            findings.missing_names.push(
                {std::nullopt, fmt::format("optional-content configuration {} has no nonempty /Name", position)});
        } else if (names_and_order && names.repeats(*name)) {
            findings.duplicate_names.push(
                {std::nullopt, fmt::format("optional-content configuration {} duplicates /Name {}", position,
                                           names.quoted(*name))});
        }
        if (object_resolution::contains_key(configuration, "AS")) {
            findings.as_entries.push(
                {std::nullopt, fmt::format("optional-content configuration {} contains /AS", position)});
        }
        if (names_and_order) {
            const auto omits = orders.omits_a_group(order_walk, configuration);
            if (!omits) {
                return std::unexpected(omits.error());
            }
            if (*omits) {
                findings.invalid_orders.push(
                    {std::nullopt, fmt::format("optional-content configuration {} /Order omits an OCG", position)});
            }
        }
    }
    return findings;
}

}  // namespace tessik::document_features
