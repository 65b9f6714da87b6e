/*
 * Gives recorded resources, color space selections and graphics state uses an identity, as hashes
 * and matching equality tests, so that equal ones can be counted together. A selection's context
 * may be held unwritten, as recorded text with one stretch replaced, and is then read through as
 * pieces rather than built. Selections on a page with an identifier are keyed by that page and by
 * what follows the "page n" listing in their context.
 */
#include <tessik/content/content_summary.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tessik::content_support {
namespace {

// An absent identifier hashes to one fixed value, so records without one still hash alike when the
// rest of them is equal.
std::size_t id_hash(std::optional<PdfObjectId> id)
{
    return id ? hash_combine(id->object_number, id->generation) : 0x51ed27;
}

}  // namespace

std::size_t ResourceKey::identity_hash() const
{
    if (const auto* key = std::get_if<Indirect>(&value)) {
        return id_hash(key->id);
    }
    return hash_combine(0x2d7ec7, std::get<Direct>(value).place);
}

// The text in order, less its first `skip` bytes, as views that must not outlive the context. What
// one piece cannot absorb of the skip passes to the next: with pieces of 7 and 5 bytes, a skip of
// 9 empties the first and takes 2 from the second.
std::array<std::string_view, 3> SelectionContext::pieces(std::size_t skip) const
{
    const std::string_view recorded = *recorded_;
    std::array<std::string_view, 3> pieces{recorded, {}, {}};
    if (!written_) {
        pieces = {recorded.substr(0, stand_in_at_), replayed_, recorded.substr(stand_in_at_ + stand_in_size_)};
    }
    for (std::string_view& piece : pieces) {
        const std::size_t dropped = std::min(skip, piece.size());
        piece.remove_prefix(dropped);
        skip -= dropped;
    }
    return pieces;
}

std::string SelectionContext::operator*() const
{
    if (written_) {
        return *recorded_;
    }
    std::string text;
    text.reserve(size());
    for (const std::string_view piece : pieces()) {
        text.append(piece);
    }
    return text;
}

std::string SelectionContext::prefix(std::size_t bytes) const
{
    std::string text;
    for (const std::string_view piece : pieces()) {
        // The subtraction cannot wrap, since no append takes the text past `bytes`; a shorter
        // context is returned whole.
        text.append(piece.substr(0, bytes - text.size()));
    }
    return text;
}

std::size_t SelectionContext::size() const
{
    std::size_t size = 0;
    for (const std::string_view piece : pieces()) {
        size += piece.size();
    }
    return size;
}

std::size_t SelectionContext::hash(std::size_t skip) const
{
    // Byte by byte (FNV-1a), so that the pieces of a context not written out hash as its text.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::string_view piece : pieces(skip)) {
        for (const char byte : piece) {
            hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
        }
    }
    return static_cast<std::size_t>(hash);
}

bool SelectionContext::same_after(std::size_t skip, const SelectionContext& other, std::size_t other_skip) const
{
    // Equal recorded text settles it only when both are written out: otherwise the replaced
    // stretch may still differ.
    if (skip == 0 && other_skip == 0 && recorded_ == other.recorded_ && written_ && other.written_) {
        return true;
    }
    // The pieces may be cut at different places: "ab" + "cde" against "abcd" + "e" compares 2, 2
    // and then 1 byte.
    const auto left = pieces(skip);
    const auto right = other.pieces(other_skip);
    const auto total = [](const std::array<std::string_view, 3>& parts) {
        return parts[0].size() + parts[1].size() + parts[2].size();
    };
    if (total(left) != total(right)) {
        return false;
    }
    std::size_t left_index = 0;
    std::size_t right_index = 0;
    std::string_view left_rest = left[0];
    std::string_view right_rest = right[0];
    // Equal sizes: both run out together, and each round takes at least one byte from each.
    for (;;) {
        while (left_rest.empty() && left_index + 1 < left.size()) {
            left_rest = left[++left_index];
        }
        while (right_rest.empty() && right_index + 1 < right.size()) {
            right_rest = right[++right_index];
        }
        if (left_rest.empty() || right_rest.empty()) {
            return left_rest.empty() && right_rest.empty();
        }
        const std::size_t common = std::min(left_rest.size(), right_rest.size());
        if (left_rest.substr(0, common) != right_rest.substr(0, common)) {
            return false;
        }
        left_rest.remove_prefix(common);
        right_rest.remove_prefix(common);
    }
}

SelectedColorSpace SelectedColorSpace::selected(pdf::Object value, SelectionContext context,
                                                std::optional<PdfObjectId> page, std::uint32_t page_number)
{
    SelectedColorSpace selection{value, std::move(context), std::nullopt, 0};
    if (!page) {
        return selection;
    }
    // The walk names a listing "page {n}" and what follows names a place on that page, after a
    // solidus or a space.
    const std::string listing = fmt::format("page {}", page_number);
    // One byte more than the listing is read, so that page 1 does not match "page 12": its head
    // ends in '2' and the selection stays keyed by its whole context.
    const std::string head = selection.context.prefix(listing.size() + 1);
    if (!head.starts_with(listing) || (head.size() > listing.size() && head.back() != '/' && head.back() != ' ')) {
        return selection;
    }
    // Set together: "page 9/X" and "page 10/X" with the same page identifier skip 6 and 7 bytes,
    // and so compare equal.
    selection.page = page;
    selection.listing_size = listing.size();
    return selection;
}

// Must cover nothing that same_as ignores, or equal selections would hash apart.
std::size_t SelectedColorSpace::identity_hash() const
{
    return hash_combine(hash_combine(value_hash(value), id_hash(page)), context.hash(listing_size));
}

bool SelectedColorSpace::same_as(const SelectedColorSpace& other) const
{
    return page == other.page && same_value(value, other.value) &&
           context.same_after(listing_size, other.context, other.listing_size);
}

std::size_t ExtGStateUse::identity_hash() const { return hash_combine(id_hash(object_id), value_hash(dictionary)); }

bool ExtGStateUse::same_as(const ExtGStateUse& other) const
{
    return object_id == other.object_id && same_value(dictionary, other.dictionary);
}

}  // namespace tessik::content_support
