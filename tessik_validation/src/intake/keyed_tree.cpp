/*
 * Walks a keyed tree depth first and offers the entries arrays it reaches to the caller's visit.
 * EntriesWalk tells the generic object walk whether a value is a node with children, a leaf or no
 * node at all. When a visit asks to stop, the visitor sets a flag and ends the walk with a private
 * error, which visit_entries turns back into a plain true.
 */
#include <tessik/intake/keyed_tree.hpp>

#include <optional>

#include <tessik/intake/object_resolution.hpp>
#include <tessik/intake/object_walk.hpp>

namespace tessik::keyed_tree {
namespace {

using object_walk::NoState;
using Step = object_walk::Step<NoState>;
using Visit = object_walk::Visit<NoState>;

// The visitor: a node's entries array, then its /Kids as its children.
class EntriesWalk {
public:
    EntriesWalk(object_walk::ObjectWalk& walk, const TreeKind& kind, const EntriesVisit& visit)
        : walk_(walk), kind_(kind), visit_(visit)
    {
    }

    // The node's own entries are offered before its /Kids are handed back to the walk, so a stop
    // here keeps the children from being visited.
    PdfResult<Visit> first(const Step& step)
    {
        // The root, at depth 0, is exempt: it may be written directly even where the kind wants
        // nodes to be indirect.
        if (step.depth > 0 && kind_.nodes == Nodes::IndirectDictionaries && !step.id) {
            return Visit::not_a_node();
        }
        const auto node = node_at(step.written);
        if (!node) {
            return std::unexpected(node.error());
        }
        if (!*node) {
            return Visit::not_a_node();
        }
        if (const pdf::Object* entries = (*node)->find(kind_.entries_key); entries != nullptr) {
            // Three outcomes meet here: a real error is passed on, true becomes the stop error,
            // and false carries on to /Kids.
            if (auto read = read_entries(*entries); !read || *read) {
                return std::unexpected(read ? PdfError(stop) : read.error());
            }
        }
        const pdf::Object* kids = (*node)->find("Kids");
        if (kids == nullptr) {
            return Visit::leaf();
        }
        return Visit::node(object_walk::Children<NoState>::array(kids));
    }

    bool stopped() const { return stopped_; }

private:
    // The node the value resolves to, as the tree's kind takes nodes; absent for anything else.
    PdfResult<std::optional<pdf::Dictionary>> node_at(const pdf::Object& written) const
    {
        const auto resolved =
            object_resolution::resolve_optional(walk_.document(), written, walk_.limits().max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        if (*resolved == nullptr) {
            return std::nullopt;
        }
        // Under DictionaryBased a stream also counts as a node, through its dictionary.
        return kind_.nodes == Nodes::DictionaryBased ? object_resolution::dictionary_based(**resolved)
                                                     : (*resolved)->as_dictionary();
    }

    // Offers the entries; true when the visit stopped the walk.
    PdfResult<bool> read_entries(const pdf::Object& written)
    {
        // An array held by reference is read only if its identifier can be marked; a refused mark
        // counts as nothing to offer, not as an error. A direct array has no identifier and skips
        // this test.
        if (const auto reference = written.as_reference();
            reference && !walk_.mark(object_resolution::object_id_of(*reference))) {
            return false;
        }
        const auto resolved =
            object_resolution::resolve_optional(walk_.document(), written, walk_.limits().max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const auto entries = *resolved != nullptr ? (*resolved)->as_array() : std::nullopt;
        if (!entries) {
            return false;
        }
        // The charge is the number of array elements and is made before the visit, so it counts
        // even if the visit fails or stops.
        walk_.charge_leaf_entries(entries->size());
        auto visited = visit_(*entries);
        if (!visited) {
            return visited;
        }
        stopped_ = *visited;
        return stopped_;
    }

    // The error that ends the walk once a visit stopped it: never seen by a caller.
    static constexpr error::UnexpectedObject stop{"keyed tree walk stopped"};

    // These three are references to objects owned by visit_entries or its caller, so the visitor
    // must not outlive that call.
    object_walk::ObjectWalk& walk_;
    const TreeKind& kind_;
    const EntriesVisit& visit_;
    bool stopped_ = false;
};

}  // namespace

PdfResult<bool> visit_entries(const pdf::Document& document, work_ledger::WorkLedger& work, const pdf::Object& root,
                              const TreeKind& kind, const EntriesVisit& visit)
{
    object_walk::ObjectWalk walk(document, work);
    EntriesWalk entries(walk, kind, visit);
    const auto walked =
        object_walk::walk_depth_first(walk, root, 0, NoState{}, entries, object_walk::OnCycle::Fail);
    // The flag has to be tested before the result, because a stopped walk also comes back as an
    // error.
    if (entries.stopped()) {
        return true;
    }
    if (!walked) {
        return std::unexpected(walked.error());
    }
    return false;
}

}  // namespace tessik::keyed_tree
