#pragma once

// The one way to walk the document's trees and chains: depth first in document order, with an
// explicit stack. What walks through it:
// - the page tree (/Kids), intake/page_tree;
// - the keyed trees: the /EmbeddedFiles name tree and the number trees such as /ParentTree
//   (/Kids, with their leaf /Names and /Nums counted), intake/keyed_tree;
// - the field tree (/Fields, /Kids), structure/forms;
// - action chains (/Next, one action or an array of them), structure/actions;
// - the outline (/First, and /Next as a sibling at its first's level), structure/actions;
// - the structure tree (/K kids, nested arrays of kids included), structure/structure_tree;
// - nested optional-content /Order arrays, structure/optional_content;
// - the pages' /Annots arrays, whose walk (intake/page_annotations) keeps its own order of
//   listings but takes its seen set and step charge from an ObjectWalk;
// - the signature dictionaries' /Reference arrays under DocMDP, structure/catalog_features;
// - the /Parent climb of an inherited entry (page resources and boxes, a field's type and
//   tooltip), inherited_entry below, charged in the ledger's parent_climb_steps;
// - the media clips of rendition actions (and the entries of their /Alt), structure/actions.
// Not through it: the scans that read every value an object holds, dictionary values and array
// items alike, rather than the links of a tree or chain (the Unicode-name check of the pages'
// resources, fonts/unicode_names; the DeviceN scan of every object, content/icc_based_spot_colors).
// Each expands an indirect object once, so its work grows with the values the document holds;
// charged as walk steps, the values of a large document's fonts alone could pass max_object_count.
//
// The walk owns what makes such a walk bounded, so that no tree can be walked around it:
// - the seen set: an indirect object is marked before anything below it is queued, and an object
//   met again (a node reached by a second path, or an ancestor of itself) is handed to the
//   visitor's `again`, if it has one, which can queue nothing; so each indirect node is inspected
//   once per walk, and a node shared by many paths costs one step per extra path, however large
//   its subtree;
// - the cycle policy, chosen once per walk (OnCycle): a node among its own ancestors either fails
//   the walk with ObjectWalk::cycle(), in the trees where a loop is an error (the page tree, the
//   keyed trees, the structure tree), or is met again like a node of another path, where a loop
//   only ends a chain (actions, the outline, fields, the /Parent climb);
// - the arrays of children: an array written as a reference is walked once per walk too, so nodes
//   sharing one padded /Kids or /Next array read its entries once;
// - the depth check: past max_reference_depth levels, and past fixed_ceilings::tree_walk_levels
//   whatever the limits say, the walk fails with ReferenceDepth;
// - the step charge: each value read as a child (an entry of an array of children, a single child,
//   a sibling, and the root) is one step, counted in the ledger's walk_visits; past
//   max_object_count steps in one walk, TooManyObjects.
//
// What depends on the path (an inherited value, the context a finding names) travels in the
// visitor's `State`, one per open level: a small value the visitor chooses, never a copy of the
// path.
//
// A node that several paths reach is judged by its first path, the first in document order: its
// subtree is walked with the state that path hands it, and later paths only meet it again. So a
// /Pages node that two /Kids arrays name lists its pages once, and a structure element that two
// parents name is checked in the first parent's context (a language inherited on the second path
// alone does not count for it). Why: judged once per path, a shared node would cost work that
// grows with the number of paths, which doubles with every level of a DAG (a file of a few
// kilobytes can hold 2^40 paths), and no bound on steps could then tell a real document from a
// hostile one; the first path of document order makes the verdict follow from the bytes alone.
// Where a repeat must still show (a page listed twice is two pages), the visitor's `again`
// records it without walking below the node.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/intake/object_resolution.hpp>

namespace tessik::object_walk {

// What a walk makes of a node among its own ancestors.
enum class OnCycle : unsigned char {
    Fail,  // the walk fails with ObjectWalk::cycle()
    Pass,  // the node is met again, as one reached by another path is
};

// The bookkeeping of one walk: seen set, open path, depth ceiling and step count. One walk may run
// from several roots (each /Fields entry, each action of a document), sharing its seen set.
class ObjectWalk {
public:
    // Each step is counted in `steps_count` of the ledger's counts.
    ObjectWalk(const pdf::Document& document, work_ledger::WorkLedger& work,
               std::uint64_t work_ledger::WorkCounts::*steps_count = &work_ledger::WorkCounts::walk_visits);
    ObjectWalk(const ObjectWalk&) = delete;
    ObjectWalk& operator=(const ObjectWalk&) = delete;

    const pdf::Document& document() const { return document_; }
    const limits::SafetyLimits& limits() const { return work_.limits(); }
    work_ledger::WorkLedger& work() { return work_; }

    // The deepest level a walk may reach: the caller's max_reference_depth within the fixed
    // ceiling.
    std::size_t depth_ceiling() const;
    // ReferenceDepth (naming the limit that holds) for a level below the ceiling.
    PdfResult<void> check_depth(std::size_t depth) const;
    // The ReferenceDepth error of a level below the ceiling (naming the limit that holds).
    PdfError too_deep() const;
    // The error of a walk that fails on a cycle, the same for every such walk: ReferenceDepth
    // naming max_reference_depth, since a loop is a chain without end; with that limit switched
    // off, its message says that the chain refers back to an object on it.
    PdfError cycle() const;
    // One more value read from an array of children; past max_object_count, TooManyObjects.
    PdfResult<void> charge_step();
    // Entries of a leaf array read (/Names, /Nums, a clip's /Alt): counted, bounded by the seen set.
    void charge_leaf_entries(std::size_t entries);

    // Marks the object seen; true when it was not seen before.
    bool mark(PdfObjectId id) { return seen_.insert(id).second; }
    bool seen(PdfObjectId id) const { return seen_.contains(id); }
    // The nodes whose children are being walked.
    bool on_path(PdfObjectId id) const { return path_.contains(id); }
    void open(PdfObjectId id) { path_.insert(id); }
    void close(PdfObjectId id) { path_.erase(id); }

private:
    const pdf::Document& document_;
    work_ledger::WorkLedger& work_;
    std::uint64_t work_ledger::WorkCounts::*steps_count_;
    std::size_t steps_ = 0;
    std::unordered_set<PdfObjectId> seen_;
    std::unordered_set<PdfObjectId> path_;
};

// The state of a walk whose nodes need nothing from their parents.
struct NoState {};

// Where a node stands: the value as written, its identifier when written as a reference, its level
// (the root's is the one the walk starts at), its place in its parent's array (none for the root
// and for a single value such as a /Next dictionary) and the state its parent handed on.
template <typename State>
struct Step {
    const pdf::Object& written;
    std::optional<PdfObjectId> id;
    std::size_t depth = 0;
    std::optional<std::size_t> position;
    const State& parent;
};

// What a node hands to the walk: the value that holds its children as written (an array, a
// reference to one, or a single child when `single` is set), and the state that goes with them.
template <typename State>
struct Children {
    const pdf::Object* written = nullptr;
    bool single = false;
    State state{};

    static Children array(const pdf::Object* written, State state = {}) { return {written, false, std::move(state)}; }
    static Children one(const pdf::Object* written, State state = {}) { return {written, true, std::move(state)}; }
};

// What the visitor made of a node met for the first time: whether it is a node of this walk (an
// indirect one is then marked seen; one that is not, such as a widget among field kids, may be
// met again), what lies below it, and the sibling that follows it at its own level once its
// children are walked (an outline item's /Next): a chain of siblings is as deep as its first.
template <typename State>
struct Visit {
    bool counted = true;
    std::optional<Children<State>> children;
    std::optional<Children<State>> sibling;

    // Not a node of this walk: left unmarked.
    static Visit not_a_node() { return {false, std::nullopt, std::nullopt}; }
    // A node with nothing below it.
    static Visit leaf() { return {true, std::nullopt, std::nullopt}; }
    static Visit node(Children<State> children) { return {true, std::move(children), std::nullopt}; }
};

// A visitor that hears of each indirect node met again: by another path, or as its own ancestor
// in a walk that passes cycles. It can queue nothing below the node and cannot fail.
template <typename Visitor, typename State>
concept HearsRepeats = requires(Visitor& visitor, const Step<State>& step) {
    { visitor.again(step) } -> std::same_as<void>;
};

// A visitor of the walk: `first` is told of each node met for the first time and says what lies
// below it; its error ends the walk. `again` is optional, and a member of that name must be the
// one HearsRepeats describes, so that a misspelt one is a compile error rather than never called.
template <typename Visitor, typename State>
concept WalkVisitor = requires(Visitor& visitor, const Step<State>& step) {
    { visitor.first(step) } -> std::same_as<PdfResult<Visit<State>>>;
} && (HearsRepeats<Visitor, State> || !requires { &Visitor::again; });

// The walk itself.
template <typename State, WalkVisitor<State> Visitor>
class DepthFirst {
public:
    DepthFirst(ObjectWalk& walk, Visitor& visitor, OnCycle on_cycle)
        : walk_(walk), visitor_(visitor), on_cycle_(on_cycle)
    {
    }

    PdfResult<void> run(const pdf::Object& root, std::size_t depth, const State& state)
    {
        auto walked = walk(root, depth, state);
        for (const Frame& frame : frames_) {
            if (frame.id) {
                walk_.close(*frame.id);
            }
        }
        frames_.clear();
        return walked;
    }

private:
    struct Frame {
        pdf::Array values;
        bool single = false;
        std::size_t next = 0;
        std::size_t depth = 0;  // the level of its values
        std::optional<PdfObjectId> id;  // on the walk's path while its children are walked
        State state;
    };

    PdfResult<void> walk(const pdf::Object& root, std::size_t depth, const State& state)
    {
        if (auto entered = enter(Step<State>{root, id_of(root), depth, std::nullopt, state}); !entered) {
            return entered;
        }
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.next == frame.values.size()) {
                if (frame.id) {
                    walk_.close(*frame.id);
                }
                frames_.pop_back();
                continue;
            }
            const std::size_t position = frame.next++;
            const pdf::Object& value = frame.values[position];
            const std::optional<std::size_t> place = frame.single ? std::nullopt : std::optional(position);
            if (!frame.id && frame.next == frame.values.size()) {
                // The last value of a frame off the path (a sibling): its frame goes first, so that a
                // chain of siblings holds one frame, not one per sibling.
                const State state = std::move(frame.state);
                const std::size_t level = frame.depth;
                frames_.pop_back();
                if (auto entered = enter(Step<State>{value, id_of(value), level, place, state}); !entered) {
                    return entered;
                }
                continue;
            }
            // `frame` may move once a child is pushed: the step refers to its state only until then.
            if (auto entered = enter(Step<State>{value, id_of(value), frame.depth, place, frame.state}); !entered) {
                return entered;
            }
        }
        return {};
    }

    static std::optional<PdfObjectId> id_of(const pdf::Object& value)
    {
        const auto reference = value.as_reference();
        return reference ? std::optional(object_resolution::object_id_of(*reference)) : std::nullopt;
    }

    PdfResult<void> enter(const Step<State>& step)
    {
        if (auto deep_enough = walk_.check_depth(step.depth); !deep_enough) {
            return deep_enough;
        }
        if (auto charged = walk_.charge_step(); !charged) {
            return charged;
        }
        if (step.id && walk_.seen(*step.id)) {
            return meet_again(step);
        }
        auto visit = visitor_.first(step);
        if (!visit) {
            return std::unexpected(std::move(visit.error()));
        }
        if (step.id && visit->counted) {
            walk_.mark(*step.id);
        }
        if (!visit->counted) {
            return {};
        }
        // The sibling waits below the children, so that the node's whole subtree comes first.
        if (visit->sibling && visit->sibling->written != nullptr) {
            frames_.push_back(Frame{.values = pdf::Array(visit->sibling->written, 1), .single = true, .next = 0,
                                    .depth = step.depth, .id = std::nullopt,
                                    .state = std::move(visit->sibling->state)});
        }
        if (!visit->children) {
            return {};
        }
        return open(step, std::move(*visit->children));
    }

    PdfResult<void> meet_again(const Step<State>& step)
    {
        if (on_cycle_ == OnCycle::Fail && walk_.on_path(*step.id)) {
            return std::unexpected(walk_.cycle());
        }
        if constexpr (HearsRepeats<Visitor, State>) {
            visitor_.again(step);
        }
        return {};
    }

    // Queues the children: nothing for an array of children walked before.
    PdfResult<void> open(const Step<State>& step, Children<State> children)
    {
        if (children.written == nullptr) {
            return {};
        }
        Frame frame{.values = {}, .single = children.single, .next = 0, .depth = step.depth + 1, .id = step.id,
                    .state = std::move(children.state)};
        if (children.single) {
            frame.values = pdf::Array(children.written, 1);
        } else {
            const std::optional<PdfObjectId> array_id = id_of(*children.written);
            if (array_id && !walk_.mark(*array_id)) {
                return {};
            }
            const auto resolved = object_resolution::resolve_optional(walk_.document(), *children.written,
                                                                      walk_.limits().max_reference_depth);
            if (!resolved) {
                return std::unexpected(resolved.error());
            }
            const auto array = *resolved != nullptr ? (*resolved)->as_array() : std::nullopt;
            if (!array || array->empty()) {
                return {};
            }
            frame.values = *array;
        }
        if (frame.id) {
            walk_.open(*frame.id);
        }
        frames_.push_back(std::move(frame));
        return {};
    }

    ObjectWalk& walk_;
    Visitor& visitor_;
    OnCycle on_cycle_;
    std::vector<Frame> frames_;
};

// Walks from `root` at level `depth` with `visitor`, meeting a cycle as `on_cycle` says.
template <typename State, WalkVisitor<State> Visitor>
PdfResult<void> walk_depth_first(ObjectWalk& walk, const pdf::Object& root, std::size_t depth, const State& state,
                                 Visitor& visitor, OnCycle on_cycle)
{
    return DepthFirst<State, Visitor>(walk, visitor, on_cycle).run(root, depth, state);
}

// ---- The /Parent climb ---------------------------------------------------------------------

// How a climb takes an entry written as null: as the value, which ends the climb (a field's null
// /TU ends its inheritance), or as no entry, so that the climb goes on (a page's /Resources).
enum class WrittenNull : unsigned char { Holds, PassedOver };

// The value of `key`, as written, in the nearest of `node` and its /Parent ancestors that holds it;
// nullptr when the chain ends first (no /Parent, one that is no dictionary, or one that leads back
// to a node already climbed through). The climb is a walk of its own from `node` at level 0, one
// level per /Parent: past the walk's depth ceiling it fails with ReferenceDepth.
PdfResult<const pdf::Object*> inherited_entry(const pdf::Document& document, work_ledger::WorkLedger& work,
                                              const pdf::Dictionary& node, std::string_view key,
                                              WrittenNull nulls = WrittenNull::Holds);

// Inherited attribute lookup (page boxes, a field's type or tooltip): `extract`
// (document, value as written) -> PdfResult<std::optional<T>> is applied to the value
// inherited_entry finds, and its answer, absent included, is the result. Absent when no node
// holds the key.
template <typename Extract>
auto walk_inherited(const pdf::Document& document, work_ledger::WorkLedger& work, const pdf::Dictionary& node,
                    std::string_view key, Extract&& extract)
    -> std::invoke_result_t<Extract, const pdf::Document&, const pdf::Object&>
{
    const auto value = inherited_entry(document, work, node, key);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return std::nullopt;
    }
    return extract(document, **value);
}

}  // namespace tessik::object_walk
