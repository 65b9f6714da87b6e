/*
 * Keeps walks over PDF object graphs within a depth ceiling and a step budget, and builds the
 * search for inherited entries on top of that. A walk counts its steps both for itself, where the
 * limit applies, and in a ledger counter chosen by the caller. The inherited lookup is a
 * depth-first walk in which a node has at most one child, its /Parent, so it runs up a single
 * chain until a node holds the key.
 */
#include <tessik/intake/object_walk.hpp>

#include <algorithm>

namespace tessik::object_walk {

ObjectWalk::ObjectWalk(const pdf::Document& document, work_ledger::WorkLedger& work,
                       std::uint64_t work_ledger::WorkCounts::*steps_count)
    : document_(document), work_(work), steps_count_(steps_count)
{
}

std::size_t ObjectWalk::depth_ceiling() const
{
    return std::min(limits().max_reference_depth, fixed_ceilings::tree_walk_levels);
}

PdfResult<void> ObjectWalk::check_depth(std::size_t depth) const
{
    // The ceiling itself is still allowed: with a ceiling of 10, depth 10 passes and depth 11
    // fails.
    if (depth <= depth_ceiling()) {
        return {};
    }
    return std::unexpected(too_deep());
}

PdfError ObjectWalk::too_deep() const
{
    // Names the ceiling that was in force, the smaller of the two. On a tie the configured limit
    // is reported.
    if (limits().max_reference_depth <= fixed_ceilings::tree_walk_levels) {
        return PdfError(error::ReferenceDepth{limits().max_reference_depth});
    }
    return PdfError(error::ReferenceDepth{fixed_ceilings::tree_walk_levels, "tree walk levels"});
}

PdfError ObjectWalk::cycle() const { return PdfError(error::ReferenceDepth{limits().max_reference_depth}); }

PdfResult<void> ObjectWalk::charge_step()
{
    // The ledger is charged before the limit is tested, so the refused step is counted too. With a
    // limit of 100, the step that brings steps_ to 101 fails.
    ++(work_.counts().*steps_count_);
    steps_ = limits::saturating_add<std::size_t>(steps_, 1);
    if (steps_ > limits().max_object_count) {
        return std::unexpected(PdfError(error::TooManyObjects{steps_, limits().max_object_count}));
    }
    return {};
}

// Adds to the ledger alone: these entries do not use up the walk's own step budget.
void ObjectWalk::charge_leaf_entries(std::size_t entries)
{
    work_.counts().walk_leaf_entries += entries;
}

namespace {

// The climb's visitor: each node holds the key or hands on its /Parent as its one child.
struct ParentClimb {
    ObjectWalk& walk;
    std::string_view key;
    WrittenNull nulls;
    const pdf::Object* found = nullptr;

    PdfResult<Visit<NoState>> first(const Step<NoState>& step)
    {
        const auto resolved = object_resolution::resolve_optional(walk.document(), step.written,
                                                                  walk.limits().max_reference_depth);
        if (!resolved) {
            return std::unexpected(resolved.error());
        }
        const auto node = *resolved == nullptr ? std::nullopt : object_resolution::dictionary_based(**resolved);
        // A parent that resolves to nothing, or to something not based on a dictionary, ends the
        // climb quietly; a failed resolution is passed on as an error.
        if (!node) {
            return Visit<NoState>::leaf();
        }
        // Unless nulls is Holds, an entry written as null counts as absent and the climb goes on
        // to the parent. With Holds, that null is the answer and hides any value further up.
        if (const pdf::Object* value = node->find(key);
            value != nullptr && (nulls == WrittenNull::Holds || !value->is_null())) {
            found = value;
            return Visit<NoState>::leaf();
        }
        const pdf::Object* parent = node->find("Parent");
        if (parent == nullptr) {
            return Visit<NoState>::leaf();
        }
        return Visit<NoState>::node(Children<NoState>::one(parent));
    }
};

}  // namespace

PdfResult<const pdf::Object*> inherited_entry(const pdf::Document& document, work_ledger::WorkLedger& work,
                                              const pdf::Dictionary& node, std::string_view key, WrittenNull nulls)
{
    ObjectWalk walk(document, work, &work_ledger::WorkCounts::parent_climb_steps);
    ParentClimb climb{walk, key, nulls};
    // A node met again on a chain is its own ancestor: the climb ends there, and the entry is what
    // the nodes below the loop hold. Real forms have widgets that name themselves as /Parent.
    if (auto climbed = walk_depth_first(walk, pdf::Object(node), 0, NoState{}, climb, OnCycle::Pass); !climbed) {
        return std::unexpected(climbed.error());
    }
    // Still nullptr if the chain ended without a holder, which is not an error.
    return climb.found;
}

}  // namespace tessik::object_walk
