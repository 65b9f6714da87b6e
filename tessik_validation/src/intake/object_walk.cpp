#include <tessik/intake/object_walk.hpp>

#include <algorithm>

namespace tessik::object_walk {

ObjectWalk::ObjectWalk(const pdf::Document& document, work_ledger::WorkLedger& work)
    : document_(document), work_(work)
{
}

std::size_t ObjectWalk::depth_ceiling() const
{
    return std::min(limits().max_reference_depth, fixed_ceilings::tree_walk_levels);
}

PdfResult<void> ObjectWalk::check_depth(std::size_t depth) const
{
    if (depth <= depth_ceiling()) {
        return {};
    }
    if (limits().max_reference_depth <= fixed_ceilings::tree_walk_levels) {
        return std::unexpected(PdfError(error::ReferenceDepth{limits().max_reference_depth}));
    }
    return std::unexpected(PdfError(error::ReferenceDepth{fixed_ceilings::tree_walk_levels, "tree walk levels"}));
}

PdfResult<void> ObjectWalk::charge_step()
{
    ++work_.counts().walk_visits;
    steps_ = limits::saturating_add<std::size_t>(steps_, 1);
    if (steps_ > limits().max_object_count) {
        return std::unexpected(PdfError(error::TooManyObjects{steps_, limits().max_object_count}));
    }
    return {};
}

void ObjectWalk::charge_leaf_entries(std::size_t entries)
{
    work_.counts().walk_leaf_entries += entries;
}

}  // namespace tessik::object_walk
