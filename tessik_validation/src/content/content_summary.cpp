#include <tessik/content/content_summary.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>

namespace tessik::content_support {
namespace {

bool same_text(const SharedText& left, const SharedText& right) { return left == right || *left == *right; }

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

std::size_t SelectedColorSpace::identity_hash() const { return hash_combine(value_hash(value), text_hash(*context)); }

bool SelectedColorSpace::same_as(const SelectedColorSpace& other) const
{
    return same_value(value, other.value) && same_text(context, other.context);
}

std::size_t ExtGStateUse::identity_hash() const { return hash_combine(key.identity_hash(), value_hash(dictionary)); }

bool ExtGStateUse::same_as(const ExtGStateUse& other) const
{
    return key == other.key && same_value(dictionary, other.dictionary);
}

}  // namespace tessik::content_support
