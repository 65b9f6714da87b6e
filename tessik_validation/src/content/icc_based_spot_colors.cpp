#include <tessik/content/icc_based_spot_colors.hpp>

#include <tessik/checked_arithmetic.hpp>
#include <tessik/decoded_streams.hpp>
#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_text.hpp>
#include <tessik/report_text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

namespace tessik::icc_based {
namespace {

using object_resolution::object_id_of;
using object_resolution::resolve_optional;

constexpr std::size_t pdfa_1_component_limit = 8;
constexpr std::size_t pdfa_2_component_limit = 32;
constexpr std::array<std::string_view, 4> process_colorants = {"Cyan", "Magenta", "Yellow", "Black"};

PdfError depth_error(const limits::SafetyLimits& limits)
{
    return error::ReferenceDepth{limits.max_reference_depth};
}

// The array or dictionary an element resolves to; nothing when it resolves to anything else or
// to nothing.
template <auto view>
auto resolved_as(const pdf::Document& document, const pdf::Object& object, const limits::SafetyLimits& limits)
    -> PdfResult<decltype((std::declval<const pdf::Object&>().*view)())>
{
    const auto resolved = resolve_optional(document, object, limits.max_reference_depth);
    if (!resolved) {
        return std::unexpected(resolved.error());
    }
    return *resolved != nullptr ? ((*resolved)->*view)() : std::nullopt;
}

constexpr auto resolved_array = [](const pdf::Document& document, const pdf::Object& object,
                                   const limits::SafetyLimits& limits) {
    return resolved_as<&pdf::Object::as_array>(document, object, limits);
};
constexpr auto resolved_dictionary = [](const pdf::Document& document, const pdf::Object& object,
                                        const limits::SafetyLimits& limits) {
    return resolved_as<&pdf::Object::as_dictionary>(document, object, limits);
};

// The /Colorants dictionary of a DeviceN array's attributes, when every step is usable.
PdfResult<std::optional<pdf::Dictionary>> colorants_dictionary(const pdf::Document& document,
                                                               std::span<const pdf::Object> items,
                                                               const limits::SafetyLimits& limits)
{
    if (items.size() < 5) {
        return std::nullopt;
    }
    const auto attributes = resolved_dictionary(document, items[4], limits);
    if (!attributes || !*attributes) {
        return attributes;
    }
    const pdf::Object* colorants = (*attributes)->find("Colorants");
    if (colorants == nullptr) {
        return std::nullopt;
    }
    return resolved_dictionary(document, *colorants, limits);
}

bool is_array_starting_with(const pdf::Object& object, std::string_view name)
{
    const auto array = object.as_array();
    return array && !array->empty() && array->front().is_name(name);
}

// The DeviceN rules, described for one caller: `user` names what uses the space, in a
// description that the component count completes; `colorants_text` is the whole description
// of a missing colorant. The user's name may come from the document, so it is never part of a
// format string.
PdfResult<void> apply_devicen_rules(const pdf::Document& document, std::span<const pdf::Object> items,
                                    const std::optional<PdfObjectId>& owner, std::string_view user,
                                    std::string_view colorants_text, const limits::SafetyLimits& limits,
                                    ColorantAnswers& answers, DeviceNFindings& findings)
{
    const auto count = devicen_component_count(document, items, limits);
    if (!count) {
        return std::unexpected(count.error());
    }
    if (*count > pdfa_1_component_limit) {
        std::string description = fmt::format("{} uses a DeviceN colour space with {} components", user, *count);
        if (*count > pdfa_2_component_limit) {
            findings.components_pdfa2.offer(RuleFailure{owner, description});
        }
        findings.components.offer(RuleFailure{owner, std::move(description)});
    }
    const auto present = answers.present(document, items, limits);
    if (!present) {
        return std::unexpected(present.error());
    }
    if (!*present) {
        findings.colorants.offer(RuleFailure{owner, std::string(colorants_text)});
    }
    return {};
}

}  // namespace

void DeviceNFindings::append(DeviceNFindings&& other)
{
    components.merge(std::move(other.components));
    components_pdfa2.merge(std::move(other.components_pdfa2));
    colorants.merge(std::move(other.colorants));
}

bool is_process_colorant(const pdf::Object& value)
{
    const auto name = value.as_name();
    return name && std::ranges::find(process_colorants, *name) != process_colorants.end();
}

PdfResult<std::size_t> devicen_component_count(const pdf::Document& document, std::span<const pdf::Object> items,
                                               const limits::SafetyLimits& limits)
{
    if (items.size() < 2) {
        return 0;
    }
    const auto names = resolved_array(document, items[1], limits);
    if (!names) {
        return std::unexpected(names.error());
    }
    return *names ? (*names)->size() : 0;
}

PdfResult<bool> ColorantAnswers::present(const pdf::Document& document, std::span<const pdf::Object> items,
                                         const limits::SafetyLimits& limits)
{
    if (items.size() < 2) {
        return true;
    }
    const auto names = resolved_array(document, items[1], limits);
    if (!names) {
        return std::unexpected(names.error());
    }
    if (!*names || (*names)->empty()) {
        return true;
    }
    const auto colorants = colorants_dictionary(document, items, limits);
    if (!colorants) {
        return std::unexpected(colorants.error());
    }
    // Without usable /Colorants, or with an empty one, the answer is the same.
    const pdf::DictionaryEntry* colorants_place =
        *colorants && !(*colorants)->empty() ? (*colorants)->entries().data() : nullptr;
    const auto [answer, unknown] = answers_.try_emplace({(*names)->data(), colorants_place}, false);
    if (unknown || !work_.reuses_repeated_work()) {
        answer->second = std::ranges::all_of(**names, [&](const pdf::Object& colorant) {
            ++work_.counts().devicen_colorant_names_read;
            if (is_process_colorant(colorant)) {
                return true;
            }
            const auto name = colorant.as_name();
            return colorants_place != nullptr && name && (*colorants)->contains(*name);
        });
    }
    return answer->second;
}

PdfResult<void> check_content_devicen(const pdf::Document& document, std::span<const pdf::Object> items,
                                      std::string_view context, const limits::SafetyLimits& limits,
                                      ColorantAnswers& answers, DeviceNFindings& findings)
{
    const std::string colorants_text =
        fmt::format("{} uses a spot colour without a matching DeviceN /Colorants entry", context);
    return apply_devicen_rules(document, items, std::nullopt, context, colorants_text, limits, answers, findings);
}

PdfResult<DeviceNFindings> inspect_all_devicen_components(const pdf::Document& document,
                                                          const limits::SafetyLimits& limits,
                                                          ColorantAnswers& answers)
{
    // A work stack in place of recursion: a chain of arrays as long as the object table is
    // walked without growing the native stack. Elements are pushed in reverse, so objects are
    // visited in the same depth-first order as a recursive walk would.
    struct Pending {
        const pdf::Object* object;
        PdfObjectId owner;
    };
    DeviceNFindings findings;
    object_resolution::ObjectMarks visited(document);
    std::vector<Pending> pending;
    const auto push_reversed = [&](std::span<const pdf::Object> objects, PdfObjectId owner) {
        for (auto object = objects.rbegin(); object != objects.rend(); ++object) {
            pending.push_back({&*object, owner});
        }
    };

    for (const pdf::IndirectObject& indirect : document.objects()) {
        if (!visited.insert(object_id_of(indirect.id))) {
            continue;
        }
        pending.push_back({&indirect.object, object_id_of(indirect.id)});
        while (!pending.empty()) {
            const auto [object, owner] = pending.back();
            pending.pop_back();
            if (const auto reference = object->as_reference()) {
                const PdfObjectId id = object_id_of(*reference);
                if (!visited.insert(id)) {
                    continue;
                }
                const pdf::Object* stored = document.find(*reference);
                if (stored == nullptr) {
                    continue;
                }
                const auto target = resolve_optional(document, *stored, limits.max_reference_depth);
                if (!target) {
                    return std::unexpected(target.error());
                }
                if (*target != nullptr) {
                    pending.push_back({*target, id});
                }
            } else if (const auto array = object->as_array()) {
                if (is_array_starting_with(*object, "DeviceN")) {
                    if (auto applied = apply_devicen_rules(
                            document, *array, owner, "an object",
                            "a DeviceN colour space has a spot colour without a matching /Colorants entry", limits,
                            answers, findings);
                        !applied) {
                        return std::unexpected(applied.error());
                    }
                }
                push_reversed(*array, owner);
            } else if (const auto dictionary = object_resolution::dictionary_based(*object)) {
                for (auto entry = dictionary->entries().rbegin(); entry != dictionary->entries().rend(); ++entry) {
                    pending.push_back({&entry->value, owner});
                }
            }
        }
    }
    return findings;
}

// ---- Equivalence ------------------------------------------------------------------------------

PdfResult<const Equivalence::Decoded*> Equivalence::decoded(const pdf::Stream& stream)
{
    if (const auto found = decoded_.find(stream.body()); found != decoded_.end()) {
        return &found->second;
    }
    Decoded result;
    auto charged = decoded_streams::decode(document_, stream, work_, std::move(buffer_));
    if (!charged) {
        return std::unexpected(std::move(charged.error()));
    }
    auto& bytes = *charged;
    if (bytes) {
        // The digest stands for the bytes, which go at once: however many tint transforms are
        // compared, one decoded stream at a time is held, in one buffer.
        result = Decoded{true, pdf::sha256(*bytes)};
        buffer_ = std::move(*bytes);
    } else if (bytes.error().kind == pdf::ErrorKind::DecodeLimit) {
        return std::unexpected(PdfError(error::UnexpectedObject{"could not decode Separation stream"}));
    }
    return &decoded_.emplace(stream.body(), result).first->second;
}

PdfResult<bool> Equivalence::same_stream_data(const pdf::Stream& left, const pdf::Stream& right)
{
    if (left.body() == right.body()) {
        return true;
    }
    const auto left_bytes = decoded(left);
    if (!left_bytes) {
        return std::unexpected(left_bytes.error());
    }
    const auto right_bytes = decoded(right);
    if (!right_bytes) {
        return std::unexpected(right_bytes.error());
    }
    // A tint transform that cannot be decoded cannot be shown to agree with another one.
    return (*left_bytes)->decodable && (*right_bytes)->decodable && (*left_bytes)->digest == (*right_bytes)->digest;
}

namespace {

bool is_filter_key(std::string_view key) { return key == "Filter" || key == "DecodeParms"; }

std::size_t entries_without_filters(const pdf::Dictionary& dictionary)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        dictionary.entries(), [](const pdf::DictionaryEntry& entry) { return !is_filter_key(entry.key); }));
}

// Scalars (and references that lead nowhere) are equal when of one kind with one value; an
// integer never equals a real, and strings agree in bytes and in their written form.
bool same_scalar(const pdf::Object& left, const pdf::Object& right)
{
    return left.type() == right.type() && left == right;
}

}  // namespace

PdfResult<bool> Equivalence::equivalent(const pdf::Object& left, const pdf::Object& right, std::size_t depth)
{
    // Pairs still to compare, and stream data to compare once the stream's dictionary entries
    // (pushed above it) agreed. Popped in the order a recursive comparison would visit them, so
    // the first disagreement or error is the same.
    struct Task {
        const pdf::Object* left;
        const pdf::Object* right;  // nullptr: the key is missing on the right
        std::size_t depth;
        bool stream_data = false;
    };
    std::vector<Task> tasks{{&left, &right, depth}};
    while (!tasks.empty()) {
        const Task task = tasks.back();
        tasks.pop_back();
        if (task.stream_data) {
            const auto same = same_stream_data(*task.left->as_stream(), *task.right->as_stream());
            if (!same) {
                return std::unexpected(same.error());
            }
            if (!*same) {
                return false;
            }
            continue;
        }
        if (task.right == nullptr) {
            return false;
        }
        if (task.depth > limits_.max_reference_depth) {
            return std::unexpected(depth_error(limits_));
        }
        // Two references to one object are the same object, whatever it holds.
        if (task.left->is_reference() && task.right->is_reference() &&
            *task.left->as_reference() == *task.right->as_reference()) {
            continue;
        }
        const auto left_resolved = resolve_optional(document_, *task.left, limits_.max_reference_depth);
        if (!left_resolved) {
            return std::unexpected(left_resolved.error());
        }
        const auto right_resolved = resolve_optional(document_, *task.right, limits_.max_reference_depth);
        if (!right_resolved) {
            return std::unexpected(right_resolved.error());
        }
        const pdf::Object& l = *left_resolved != nullptr ? **left_resolved : *task.left;
        const pdf::Object& r = *right_resolved != nullptr ? **right_resolved : *task.right;
        if (&l == &r || (l.type() == r.type() && content_support::same_value(l, r))) {
            continue;
        }
        const std::size_t next = task.depth + 1;
        if (const auto left_array = l.as_array()) {
            const auto right_array = r.as_array();
            if (!right_array || right_array->size() != left_array->size()) {
                return false;
            }
            for (std::size_t index = left_array->size(); index-- > 0;) {
                tasks.push_back({&(*left_array)[index], &(*right_array)[index], next});
            }
        } else if (l.type() == pdf::Object::Type::Dictionary || l.type() == pdf::Object::Type::Stream) {
            const bool streams = l.type() == pdf::Object::Type::Stream;
            if (r.type() != l.type()) {
                return false;
            }
            const pdf::Dictionary left_dictionary = *object_resolution::dictionary_based(l);
            const pdf::Dictionary right_dictionary = *object_resolution::dictionary_based(r);
            const auto counted = [&](const pdf::Dictionary& dictionary) {
                return streams ? entries_without_filters(dictionary) : dictionary.size();
            };
            if (counted(left_dictionary) != counted(right_dictionary)) {
                return false;
            }
            if (streams) {
                tasks.push_back({&l, &r, next, true});
            }
            const auto entries = left_dictionary.entries();
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                if (streams && is_filter_key(entry->key)) {
                    continue;
                }
                // A key missing on the right decides only when its turn comes, as an entry
                // before it may still end the comparison with an error.
                tasks.push_back({&entry->value, right_dictionary.find(entry->key), next});
            }
        } else if (!same_scalar(l, r)) {
            return false;
        }
    }
    return true;
}

// ---- Separation consistency ---------------------------------------------------------------------

namespace {

// A Separation array with a colorant name and both an alternate space and a tint transform.
bool is_complete_separation(const pdf::Object& object)
{
    const auto array = object.as_array();
    return array && array->size() >= 4 && array->front().is_name("Separation") && (*array)[1].as_name();
}

// One Separation array reachable from a selected colour space: how many walk paths lead to it
// and the deepest walk depth among them (comparisons start one deeper).
struct SeparationUse {
    pdf::Array items;
    std::size_t count = 0;
    std::size_t depth = 0;
};

// Everything reachable from one selected colour space value, walked as the object graph it is:
// each indirect object once, with the number of walk paths leading to it and the deepest of
// their depths carried along afterwards, so that shared sub-objects cost nothing extra while
// every path still counts. The order of first occurrences is the order of a depth-first walk.
class ReachableSeparations {
public:
    ReachableSeparations(const pdf::Document& document, const limits::SafetyLimits& limits)
        : document_(document), limits_(limits)
    {
    }

    PdfResult<std::vector<SeparationUse>> collect(const pdf::Object& root);

private:
    // What a node's own (direct) objects hold, in walk order: Separation arrays and references.
    struct Event {
        const pdf::Object* object;
        std::size_t local_depth;
        std::size_t target = no_target;  // the node a reference leads to
    };
    struct Node {
        const pdf::Object* object;
        std::vector<Event> events;
        std::size_t height = 0;  // deepest local depth of the node's own objects
        std::size_t paths = 0;
        std::size_t depth = 0;
    };
    static constexpr std::size_t no_target = static_cast<std::size_t>(-1);

    void scan(Node& node);
    PdfResult<void> explore();
    PdfResult<std::vector<SeparationUse>> count_paths();

    const pdf::Document& document_;
    const limits::SafetyLimits& limits_;
    std::vector<Node> nodes_;
    std::unordered_map<const pdf::Object*, std::size_t> node_of_;
    std::vector<std::size_t> postorder_;
    std::vector<const pdf::Object*> first_met_;  // Separation arrays in order of first occurrence
};

void ReachableSeparations::scan(Node& node)
{
    struct Pending {
        const pdf::Object* object;
        std::size_t depth;
    };
    std::vector<Pending> pending{{node.object, 0}};
    while (!pending.empty()) {
        const auto [object, depth] = pending.back();
        pending.pop_back();
        node.height = std::max(node.height, depth);
        if (object->is_reference()) {
            node.events.push_back({object, depth});
            continue;
        }
        if (const auto array = object->as_array()) {
            if (is_complete_separation(*object)) {
                node.events.push_back({object, depth});
            }
            for (std::size_t index = array->size(); index-- > 0;) {
                pending.push_back({&(*array)[index], depth + 1});
            }
        } else if (const auto dictionary = object_resolution::dictionary_based(*object)) {
            const auto entries = dictionary->entries();
            for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
                pending.push_back({&entry->value, depth + 1});
            }
        }
    }
}

PdfResult<void> ReachableSeparations::explore()
{
    // Depth-first over nodes with an explicit stack. A node met again while it is still being
    // walked is a cycle, which a walk by depth could never finish.
    struct Frame {
        std::size_t node;
        std::size_t next_event = 0;
    };
    std::vector<bool> on_path{true};
    std::unordered_set<const pdf::Object*> met;
    std::vector<Frame> frames{{0}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next_event == nodes_[frame.node].events.size()) {
            on_path[frame.node] = false;
            postorder_.push_back(frame.node);
            frames.pop_back();
            continue;
        }
        const std::size_t node_index = frame.node;
        Event& event = nodes_[node_index].events[frame.next_event++];
        if (!event.object->is_reference()) {
            if (met.insert(event.object).second) {
                first_met_.push_back(event.object);
            }
            continue;
        }
        const auto target = resolve_optional(document_, *event.object, limits_.max_reference_depth);
        if (!target) {
            return std::unexpected(target.error());
        }
        if (*target == nullptr) {
            continue;
        }
        const auto [known, added] = node_of_.try_emplace(*target, nodes_.size());
        event.target = known->second;
        if (!added) {
            if (on_path[known->second]) {
                return std::unexpected(depth_error(limits_));
            }
            continue;
        }
        nodes_.push_back(Node{*target, {}, 0, 0, 0});
        scan(nodes_.back());
        on_path.push_back(true);
        frames.push_back({nodes_.size() - 1});
    }
    return {};
}

PdfResult<std::vector<SeparationUse>> ReachableSeparations::count_paths()
{
    // Reverse postorder is a topological order of the (acyclic) graph: every node comes after
    // all nodes that refer to it, so its path count and deepest depth are final when reached.
    std::unordered_map<const pdf::Object*, SeparationUse> uses;
    nodes_[0].paths = 1;
    for (auto position = postorder_.rbegin(); position != postorder_.rend(); ++position) {
        const Node& node = nodes_[*position];
        if (node.paths == 0) {
            continue;
        }
        if (node.depth > limits_.max_reference_depth ||
            node.height > limits_.max_reference_depth - node.depth) {
            return std::unexpected(depth_error(limits_));
        }
        for (const Event& event : node.events) {
            const std::size_t depth = node.depth + event.local_depth;
            if (!event.object->is_reference()) {
                SeparationUse& use = uses[event.object];
                use.items = *event.object->as_array();
                use.count = content_support::saturating_add(use.count, node.paths);
                use.depth = std::max(use.depth, depth);
            } else if (event.target != no_target) {
                Node& target = nodes_[event.target];
                target.paths = content_support::saturating_add(target.paths, node.paths);
                target.depth = std::max(target.depth, content_support::saturating_add(depth, 1));
            }
        }
    }
    std::vector<SeparationUse> ordered;
    ordered.reserve(first_met_.size());
    for (const pdf::Object* object : first_met_) {
        ordered.push_back(uses.at(object));
    }
    return ordered;
}

PdfResult<std::vector<SeparationUse>> ReachableSeparations::collect(const pdf::Object& root)
{
    nodes_.push_back(Node{&root, {}, 0, 0, 0});
    scan(nodes_.back());
    if (auto explored = explore(); !explored) {
        return std::unexpected(explored.error());
    }
    return count_paths();
}

// The first Separation space met for each colorant name, and what later ones are compared with.
class SeparationCheck {
public:
    SeparationCheck(const pdf::Document& document, work_ledger::WorkLedger& work)
        : work_(work), equivalence_(document, work)
    {
    }

    PdfResult<void> add(const SeparationUse& use, std::size_t selections);
    FindingList take() { return std::move(failures_); }

private:
    PdfResult<bool> agrees(pdf::Array first, const SeparationUse& use);

    work_ledger::WorkLedger& work_;
    Equivalence equivalence_;
    std::map<std::string, pdf::Array> by_name_;
    // Whether a Separation array agrees with the first of its name, by array and walk depth;
    // compared again at every use when the validation does repeated work again.
    std::map<std::pair<const pdf::Object*, std::size_t>, bool> agreement_;
    FindingList failures_;
};

PdfResult<bool> SeparationCheck::agrees(pdf::Array first, const SeparationUse& use)
{
    if (first.data() == use.items.data()) {
        return true;
    }
    const auto key = std::make_pair(use.items.data(), use.depth);
    if (const auto known = agreement_.find(key); known != agreement_.end() && work_.reuses_repeated_work()) {
        return known->second;
    }
    ++work_.counts().separation_agreements_tested;
    auto same = equivalence_.equivalent(first[2], use.items[2], use.depth + 1);
    if (same && *same) {
        same = equivalence_.equivalent(first[3], use.items[3], use.depth + 1);
    }
    if (!same) {
        return std::unexpected(same.error());
    }
    agreement_.emplace(key, *same);
    return *same;
}

PdfResult<void> SeparationCheck::add(const SeparationUse& use, std::size_t selections)
{
    std::string name = model::decode_corvane_pdf_string(*use.items[1].as_name());
    const auto [first, added] = by_name_.try_emplace(name, use.items);
    if (added) {
        // Every later occurrence of this very array is compared with itself and agrees.
        return {};
    }
    const auto same = agrees(first->second, use);
    if (!same) {
        return std::unexpected(same.error());
    }
    if (!*same) {
        failures_.push(RuleFailure{std::nullopt,
                                   fmt::format("Separation /{} has inconsistent alternate space or tint transform",
                                               report_text::excerpt(name))},
                       checked::saturating_multiply(use.count, selections));
    }
    return {};
}

}  // namespace

PdfResult<FindingList> inspect_separation_consistency(const pdf::Document& document,
                                                      const content_support::ContentExecutionSummary& execution,
                                                      work_ledger::WorkLedger& work)
{
    const limits::SafetyLimits& limits = work.limits();
    // Selections repeat (per operator, per context); the walk of one value gives the same
    // Separation arrays whatever the context, so each distinct value is walked once. Counts
    // multiply by the selections, which keeps the number of findings of a walk per selection.
    // With repeated work done again, every selection walks its value again.
    content_support::ValueMemo<std::vector<SeparationUse>> walked;
    std::vector<SeparationUse> walked_again;
    SeparationCheck check(document, work);
    for (const auto& entry : execution.selected_color_spaces) {
        const pdf::Object& value = entry.record.value;
        const std::vector<SeparationUse>* uses = work.reuses_repeated_work() ? walked.find(value) : nullptr;
        if (uses == nullptr) {
            auto collected = ReachableSeparations(document, limits).collect(value);
            if (!collected) {
                return std::unexpected(collected.error());
            }
            ++work.counts().separation_values_walked;
            if (work.reuses_repeated_work()) {
                uses = &walked.add(value, std::move(*collected));
            } else {
                walked_again = std::move(*collected);
                uses = &walked_again;
            }
        }
        // The first occurrence of an array in this value comes before its later ones, which
        // agree with it when it was the first of its name.
        for (const SeparationUse& use : *uses) {
            if (auto added = check.add(use, entry.count); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    return check.take();
}

}  // namespace tessik::icc_based
