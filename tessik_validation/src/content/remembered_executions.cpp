/*
 * Keeps recordings of content executions and finds them again by the conditions they started from.
 * A ReplayKey combines the procedure, resources, graphics states and nesting, with a hash to
 * narrow the search and an equality to settle it. ContentMemory chains recordings of one hash in a
 * linked list: recorded filters the chain by full equality, and keep appends to it within a byte
 * budget. The limit on recordings per key is checked in has_room and not in keep, so has_room has
 * to be asked first.
 */
#include "remembered_executions.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tessik::content_support {
namespace {

// ---- Keys ----------------------------------------------------------------------------------

const void* entries_of(const std::optional<pdf::Dictionary>& dictionary)
{
    // A dictionary is known by the address of its entries, not by their content, and an absent one
    // gives null. This must agree with same_dictionary, or equal keys would hash apart.
    return dictionary ? static_cast<const void*>(dictionary->entries().data()) : nullptr;
}

bool same_font(const std::shared_ptr<const SelectedFont>& left, const std::shared_ptr<const SelectedFont>& right)
{
    if (left == right) {
        return true;
    }
    // Two null fonts already matched above, so a null on either side here means the fonts differ.
    return left && right && left->key == right->key && *left->description == *right->description &&
           same_value(left->object, right->object);
}

// Every member of the state is compared and hashed, each named once here: a member added to
// GraphicsState does not compile until both take it in.
bool same_state(const GraphicsState& left, const GraphicsState& right)
{
    const auto& [font, rendering_mode, overprint_mode, stroking_pattern, nonstroking_pattern, stroking_overprint,
                 nonstroking_overprint, stroking_icc_cmyk, nonstroking_icc_cmyk, stroking_color_space_selected,
                 nonstroking_color_space_selected] = left;
    return stroking_pattern == right.stroking_pattern && nonstroking_pattern == right.nonstroking_pattern &&
           rendering_mode == right.rendering_mode && stroking_overprint == right.stroking_overprint &&
           nonstroking_overprint == right.nonstroking_overprint && overprint_mode == right.overprint_mode &&
           stroking_icc_cmyk == right.stroking_icc_cmyk && nonstroking_icc_cmyk == right.nonstroking_icc_cmyk &&
           stroking_color_space_selected == right.stroking_color_space_selected &&
           nonstroking_color_space_selected == right.nonstroking_color_space_selected && same_font(font, right.font);
}

std::size_t state_hash(const GraphicsState& state)
{
    const auto& [font, rendering_mode, overprint_mode, stroking_pattern, nonstroking_pattern, stroking_overprint,
                 nonstroking_overprint, stroking_icc_cmyk, nonstroking_icc_cmyk, stroking_color_space_selected,
                 nonstroking_color_space_selected] = state;
    const std::array<bool, 8> flags{stroking_pattern,      nonstroking_pattern,
                                    stroking_overprint,    nonstroking_overprint,
                                    stroking_icc_cmyk,     nonstroking_icc_cmyk,
                                    stroking_color_space_selected, nonstroking_color_space_selected};
    std::size_t bits = 0;
    for (const bool flag : flags) {
        // The first flag ends up highest: stroking_pattern alone gives 128, and
        // nonstroking_color_space_selected alone gives 1.
        bits = (bits << 1) | (flag ? 1U : 0U);
    }
    std::size_t hash = hash_combine(bits, static_cast<std::size_t>(rendering_mode));
    hash = hash_combine(hash, static_cast<std::size_t>(overprint_mode));
    // Only the font's key is hashed. Fonts that differ in description or object may share a hash,
    // and same_font tells them apart.
    return font ? hash_combine(hash, font->key.identity_hash()) : hash;
}

// The same for the resources in force and the switches of their origin.
bool same_context(const ResourceContext& left, const ResourceContext& right)
{
    const auto& [resources, page_resources, resources_are_inherited, inspect_pdfua_content, uncolored_type3_glyph,
                 page_listing] = left;
    // The page's resources are compared by ContentReplayer::replayable, by what was looked up there.
    (void)page_resources;
    return same_dictionary(resources, right.resources) && resources_are_inherited == right.resources_are_inherited &&
           inspect_pdfua_content == right.inspect_pdfua_content &&
           uncolored_type3_glyph == right.uncolored_type3_glyph && page_listing == right.page_listing;
}

std::size_t context_flags(const ResourceContext& context)
{
    // Fills bits 0 to 3, and ReplayKey::hash relies on that width when it places these flags below
    // the kind.
    return (context.resources_are_inherited ? 1U : 0U) | (context.inspect_pdfua_content ? 2U : 0U) |
           (context.uncolored_type3_glyph ? 4U : 0U) | (context.page_listing ? 8U : 0U);
}

}  // namespace

bool same_dictionary(const std::optional<pdf::Dictionary>& left, const std::optional<pdf::Dictionary>& right)
{
    // Two absent dictionaries match. Present ones must share the same entries in memory, so equal
    // content stored twice counts as different, which costs a missed match but avoids comparing
    // values.
    return left.has_value() == right.has_value() &&
           (!left || (left->entries().data() == right->entries().data() && left->size() == right->size()));
}

std::size_t ReplayKey::hash() const
{
    std::size_t value =
        hash_combine(std::hash<const void*>{}(procedure), std::hash<const void*>{}(entries_of(context.resources)));
    // The kind starts at bit 6, the context flags take bits 2 to 5, and the last two switches bits
    // 0 and 1. Kind 1 with inherited resources and an unread font gives 64 + 4 + 2 = 70.
    const std::size_t flags = (static_cast<std::size_t>(kind) << 6U) | (context_flags(context) << 2U) |
                              (inside_pattern_or_glyph ? 1U : 0U) | (font_unread ? 2U : 0U);
    value = hash_combine(value, flags);
    value = hash_combine(value, state_hash(state));
    value = hash_combine(value, marked_top ? marked_top->hash() : 0);
    for (const GraphicsState& saved : saved_states) {
        value = hash_combine(value, state_hash(saved));
    }
    return hash_combine(value, depth);
}

bool ReplayKey::operator==(const ReplayKey& other) const
{
    // Cheap comparisons come first. The saved states must match in number and order as well as in
    // value.
    return procedure == other.procedure && kind == other.kind && font_unread == other.font_unread &&
           same_context(context, other.context) && inside_pattern_or_glyph == other.inside_pattern_or_glyph &&
           depth == other.depth && same_state(state, other.state) && marked_top == other.marked_top &&
           std::ranges::equal(saved_states, other.saved_states, same_state);
}

const RememberedExecution::RareReads RememberedExecution::no_rare_reads{};

KeptResourceReads::KeptResourceReads(const PageResourceReads& reads)
{
    this->reads.reserve(reads.found.size());
    for (const auto& [lookup, entry] : reads.found) {
        const auto& [category, name] = lookup;
        // Category and name share one string, and the stored length marks the split: "Font" and
        // "F1" become "FontF1" with 4.
        this->reads.push_back(Read{category + name, category.size(), entry});
    }
}

ContentMemory::~ContentMemory()
{
    // One at a time: a long run of recordings under one hash is not let go by recursion.
    for (auto& [hash, first] : by_hash_) {
        for (std::unique_ptr<RememberedExecution> next = std::move(first); next != nullptr;) {
            // The rest of the chain is moved out before the old node is destroyed, so that node
            // has no successor left to destroy in turn.
            next = std::move(next->next_of_hash);
        }
    }
}

// Gives the recordings whose whole key matches, oldest first, or an empty list. The pointers
// remain owned by this memory.
std::vector<const RememberedExecution*> ContentMemory::recorded(const ReplayKey& key) const
{
    std::vector<const RememberedExecution*> found;
    const auto bucket = by_hash_.find(key.hash());
    if (bucket == by_hash_.end()) {
        return found;
    }
    for (const RememberedExecution* execution = bucket->second.get(); execution != nullptr;
         execution = execution->next_of_hash.get()) {
        // Different keys can share a hash, so being in the same chain is not enough.
        if (execution->key == key) {
            found.push_back(execution);
        }
    }
    return found;
}

bool ContentMemory::has_room(const ReplayKey& key) const
{
    // Passing this does not promise that a recording will be kept, because its size is not known
    // here; keep checks that.
    return bytes_ < byte_budget && recorded(key).size() < variants_per_key;
}

void ContentMemory::keep(std::unique_ptr<RememberedExecution> execution)
{
    // The min stops the unsigned subtraction from wrapping if the total ever exceeds the budget.
    // With a budget of 100 and 90 used, a size of 10 is kept and 11 is dropped, which destroys the
    // recording.
    if (execution->size > byte_budget - std::min(bytes_, byte_budget)) {
        return;
    }
    bytes_ += execution->size;
    share_texts(execution->records);
    // A new hash gets an empty slot here. The loop then moves to the null link at the end of the
    // chain, so earlier recordings stay in place and pointers to them remain valid.
    std::unique_ptr<RememberedExecution>* last = &by_hash_[execution->key.hash()];
    while (*last != nullptr) {
        last = &(*last)->next_of_hash;
    }
    *last = std::move(execution);
}

}  // namespace tessik::content_support
