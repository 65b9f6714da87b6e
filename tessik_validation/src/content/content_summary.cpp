#include <tessik/content/content_summary.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace tessik::content_support {
namespace {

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
    return std::hash<std::string_view>{}(std::get<Direct>(value).text);
}

std::array<std::string_view, 3> SelectionContext::pieces() const
{
    const std::string_view recorded = *recorded_;
    if (written_) {
        return {recorded, {}, {}};
    }
    return {recorded.substr(0, stand_in_at_), replayed_, recorded.substr(stand_in_at_ + stand_in_size_)};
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

std::size_t SelectionContext::size() const
{
    std::size_t size = 0;
    for (const std::string_view piece : pieces()) {
        size += piece.size();
    }
    return size;
}

std::size_t SelectionContext::hash() const
{
    // Byte by byte (FNV-1a), so that the pieces of a context not written out hash as its text.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const std::string_view piece : pieces()) {
        for (const char byte : piece) {
            hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
        }
    }
    return static_cast<std::size_t>(hash);
}

bool SelectionContext::operator==(const SelectionContext& other) const
{
    if (recorded_ == other.recorded_ && written_ && other.written_) {
        return true;
    }
    if (size() != other.size()) {
        return false;
    }
    const auto left = pieces();
    const auto right = other.pieces();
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

std::size_t SelectedColorSpace::identity_hash() const { return hash_combine(value_hash(value), context.hash()); }

bool SelectedColorSpace::same_as(const SelectedColorSpace& other) const
{
    return same_value(value, other.value) && context == other.context;
}

std::size_t ExtGStateUse::identity_hash() const { return hash_combine(key.identity_hash(), value_hash(dictionary)); }

bool ExtGStateUse::same_as(const ExtGStateUse& other) const
{
    return key == other.key && same_value(dictionary, other.dictionary);
}

}  // namespace tessik::content_support
