// Font and colourant names must be valid UTF-8 wherever the page resources reach them, whether or
// not the content uses them, so this walk looks at every object the resources lead to. Each
// indirect object is expanded once per validation, under the owner of its first visit, however
// many pages share it. A resources dictionary is walked once too: what its objects written in
// place report is remembered and reported again under each further page that lists it, so a page
// listed many times, or many pages sharing one resources dictionary, cost one walk.

#include <tessik/fonts/unicode_names.hpp>

#include <tessik/content/content_summary.hpp>
#include <tessik/fonts/scanner.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/page_annotations.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/utf8.hpp>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessik::unicode_names {
namespace {

using object_resolution::resolve_optional;
using object_resolution::resolved_name;


// One resources dictionary as the document holds it.
using ResourcesIdentity = std::pair<const pdf::DictionaryEntry*, std::size_t>;

// What the walk of one resources dictionary found in the objects written in place in it, which
// report under the owner the walk started with; the owners it was reported under.
struct WalkedResources {
    std::vector<std::string> in_place_descriptions;
    std::set<std::optional<PdfObjectId>> owners;
};

// What one call shares across pages.
struct Walk {
    const pdf::Document& document;
    const limits::SafetyLimits& limits;
    work_ledger::WorkCounts& counts;
    // The resources of a page listed again are not walked again, nor colourant arrays read again.
    bool reuse_repeated_work;
    object_resolution::ObjectMarks visited;
    // Sorted and without repeats as they are made: a shared colourant array named by many DeviceN
    // arrays under one owner gives one finding, not one per name and array.
    std::set<RuleFailure, font_embedding::FindingOrder> findings;
    std::map<ResourcesIdentity, WalkedResources> walked_resources;
    // The descriptions reported in place by the resources walk under way.
    std::set<std::string> in_place_descriptions;
    // Arrays of DeviceN colourant names, as the document holds them, and whether one of their
    // names is not UTF-8: DeviceN spaces that share one long array read it once.
    std::map<const pdf::Object*, bool> colourant_arrays;
};

// An object reached from the resources without following a reference, or through one.
enum class Reach : unsigned char { InPlace, ThroughReference };

void report_finding(Walk& walk, std::optional<PdfObjectId> owner, Reach reach, std::string description)
{
    if (reach == Reach::InPlace) {
        walk.in_place_descriptions.insert(description);
    }
    walk.findings.insert(RuleFailure{owner, std::move(description)});
}

// The children of one container still to walk, with the owner and depth they inherit. Dictionary
// values and array items are read in place, so the stack holds one small frame per nesting level
// instead of one native call per level.
struct Frame {
    std::span<const pdf::DictionaryEntry> entries;
    std::span<const pdf::Object> items;
    std::size_t next = 0;
    std::optional<PdfObjectId> owner;
    std::size_t depth = 0;
    Reach reach = Reach::InPlace;

    std::size_t size() const { return entries.empty() ? items.size() : entries.size(); }
    const pdf::Object& child(std::size_t index) const
    {
        return entries.empty() ? items[index] : entries[index].value;
    }
};

// False for a value that resolves to a name that is not UTF-8; true for anything else.
PdfResult<bool> valid_name(const Walk& walk, const pdf::Object& value)
{
    const auto resolved = resolve_optional(walk.document, value, walk.limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    const auto name = *resolved == nullptr ? std::nullopt : (*resolved)->as_name();
    return !name || is_valid_utf8(*name);
}

PdfResult<void> inspect_name(Walk& walk, const pdf::Object* value, std::optional<PdfObjectId> owner, Reach reach,
                             std::string_view context)
{
    if (value == nullptr) {
        return {};
    }
    const auto valid = valid_name(walk, *value);
    if (!valid) {
        return std::unexpected(valid.error());
    }
    if (!*valid) {
        report_finding(walk, owner, reach, fmt::format("a {} name is not valid UTF-8", context));
    }
    return {};
}

// The first item is read as written: an array that starts with a reference is not taken for a
// colour space, although its items are still walked as any array's are.
PdfResult<void> inspect_color_space(Walk& walk, pdf::Array items, std::optional<PdfObjectId> owner, Reach reach)
{
    if (items.empty()) {
        return {};
    }
    if (items[0].is_name("Separation")) {
        return inspect_name(walk, items.size() > 1 ? &items[1] : nullptr, owner, reach, "Separation colourant");
    }
    if (!items[0].is_name("DeviceN") || items.size() < 2) {
        return {};
    }
    const auto names = resolve_optional(walk.document, items[1], walk.limits.max_reference_depth);
    if (!names) {
        return std::unexpected(names.error());
    }
    const auto colourants = *names == nullptr ? std::nullopt : (*names)->as_array();
    if (!colourants || colourants->empty()) {
        return {};
    }
    const auto [known, first_read] = walk.colourant_arrays.try_emplace(colourants->data(), false);
    if (first_read || !walk.reuse_repeated_work) {
        known->second = false;
        for (const pdf::Object& colourant : *colourants) {
            ++walk.counts.unicode_colorant_names_read;
            const auto valid = valid_name(walk, colourant);
            if (!valid) {
                return std::unexpected(valid.error());
            }
            known->second = known->second || !*valid;
        }
    }
    if (known->second) {
        report_finding(walk, owner, reach, "a DeviceN colourant name is not valid UTF-8");
    }
    return {};
}

PdfResult<void> inspect_font_name(Walk& walk, const pdf::Dictionary& dictionary, std::optional<PdfObjectId> owner,
                                  Reach reach)
{
    const std::size_t depth = walk.limits.max_reference_depth;
    const auto type = resolved_name(walk.document, dictionary, "Type", depth);
    if (!type) {
        return std::unexpected(type.error());
    }
    if (*type != "Font") {
        return {};
    }
    const auto base_font = resolved_name(walk.document, dictionary, "BaseFont", depth);
    if (!base_font) {
        return std::unexpected(base_font.error());
    }
    if (*base_font && !is_valid_utf8(**base_font)) {
        report_finding(walk, owner, reach, "a font /BaseFont name is not valid UTF-8");
    }
    return {};
}

PdfError too_deep(const limits::SafetyLimits& limits) { return error::ReferenceDepth{limits.max_reference_depth}; }

// One object at `depth`: its own checks, and a frame for its children when it has any. A
// reference is followed once per call; its target is walked one level deeper under the
// reference's identifier.
PdfResult<void> inspect_object(Walk& walk, const pdf::Object& object, std::optional<PdfObjectId> owner,
                               std::size_t depth, Reach reach, std::vector<Frame>& stack)
{
    ++walk.counts.unicode_name_objects_walked;
    if (depth > walk.limits.max_reference_depth) {
        return std::unexpected(too_deep(walk.limits));
    }
    const pdf::Object* current = &object;
    if (const auto reference = object.as_reference()) {
        const PdfObjectId id = object_resolution::object_id_of(*reference);
        if (!walk.visited.insert(id)) {
            return {};
        }
        const auto target = resolve_optional(walk.document, object, walk.limits.max_reference_depth);
        if (!target) {
            return std::unexpected(target.error());
        }
        if (*target == nullptr) {
            return {};
        }
        current = *target;
        owner = id;
        reach = Reach::ThroughReference;
        if (++depth > walk.limits.max_reference_depth) {
            return std::unexpected(too_deep(walk.limits));
        }
    }
    if (const auto dictionary = object_resolution::dictionary_based(*current)) {
        if (auto checked = inspect_font_name(walk, *dictionary, owner, reach); !checked) {
            return checked;
        }
        stack.push_back(
            Frame{.entries = dictionary->entries(), .items = {}, .owner = owner, .depth = depth + 1, .reach = reach});
    } else if (const auto array = current->as_array()) {
        if (auto checked = inspect_color_space(walk, *array, owner, reach); !checked) {
            return checked;
        }
        stack.push_back(Frame{.entries = {}, .items = *array, .owner = owner, .depth = depth + 1, .reach = reach});
    }
    return {};
}

// Depth first, children in order, exactly as a recursive walk would visit them.
PdfResult<void> walk_resources(Walk& walk, const pdf::Dictionary& resources, std::optional<PdfObjectId> owner)
{
    std::vector<Frame> stack;
    if (auto started = inspect_object(walk, pdf::Object(resources), owner, 0, Reach::InPlace, stack); !started) {
        return started;
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.size()) {
            stack.pop_back();
            continue;
        }
        // Copied before the call, which may grow the stack and move `top`.
        const pdf::Object child = top.child(top.next++);
        const std::optional<PdfObjectId> child_owner = top.owner;
        const std::size_t child_depth = top.depth;
        const Reach child_reach = top.reach;
        if (auto checked = inspect_object(walk, child, child_owner, child_depth, child_reach, stack); !checked) {
            return checked;
        }
    }
    return {};
}

// The resources of one page, owned by the page. A later walk of the same dictionary would expand
// no reference again (each was expanded at the first) and meet the objects written in place at
// the same depths, so it would find nothing but the first walk's in-place findings under its own
// owner: those are reported instead.
PdfResult<void> walk_page_resources(Walk& walk, const pdf::Dictionary& resources, std::optional<PdfObjectId> owner)
{
    const ResourcesIdentity identity{resources.entries().data(), resources.size()};
    if (const auto walked = walk.walked_resources.find(identity);
        walked != walk.walked_resources.end() && walk.reuse_repeated_work) {
        if (walked->second.owners.insert(owner).second) {
            for (const std::string& description : walked->second.in_place_descriptions) {
                walk.findings.insert(RuleFailure{owner, description});
            }
        }
        return {};
    }
    walk.in_place_descriptions.clear();
    if (auto walked = walk_resources(walk, resources, owner); !walked) {
        return walked;
    }
    WalkedResources& walked = walk.walked_resources[identity];
    walked.in_place_descriptions.assign(walk.in_place_descriptions.begin(), walk.in_place_descriptions.end());
    walked.owners.insert(owner);
    return {};
}

}  // namespace

PdfResult<UnicodeNameSummary> inspect(const pdf::Document& document, std::span<const page_tree::PageEntry> pages,
                                      work_ledger::WorkLedger& work, model::InspectionNeed need)
{
    if (need == model::InspectionNeed::NotApplicable) {
        return UnicodeNameSummary{};
    }
    const limits::SafetyLimits& limits = work.limits();
    Walk walk{.document = document,
              .limits = limits,
              .counts = work.counts(),
              .reuse_repeated_work = work.reuses_repeated_work(),
              .visited = object_resolution::ObjectMarks(document),
              .findings = {},
              .walked_resources = {},
              .in_place_descriptions = {},
              .colourant_arrays = {}};
    for (const page_tree::PageEntry& page : pages) {
        const auto dictionary = page.resolve(document);
        if (!dictionary) {
            continue;
        }
        const auto resources = content_support::inherited_page_resources(document, work, *dictionary, page.object_id());
        if (!resources) {
            return std::unexpected(resources.error());
        }
        if (!*resources) {
            continue;
        }
        if (auto walked = walk_page_resources(walk, **resources, page.object_id()); !walked) {
            return std::unexpected(walked.error());
        }
    }
    return UnicodeNameSummary{std::vector<RuleFailure>(walk.findings.begin(), walk.findings.end())};
}

bool is_valid_utf8(std::string_view name)
{
    return utf8::is_valid(name);
}

}  // namespace tessik::unicode_names
