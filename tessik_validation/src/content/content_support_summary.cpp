#include <tessik/content/content_support.hpp>

#include <functional>
#include <string_view>

namespace tessik::content_support {
namespace {

std::size_t text_hash(const SharedText& text) { return std::hash<std::string_view>{}(*text); }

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

std::size_t SelectedColorSpace::identity_hash() const { return hash_combine(value_hash(value), text_hash(context)); }

bool SelectedColorSpace::same_as(const SelectedColorSpace& other) const
{
    return same_value(value, other.value) && same_text(context, other.context);
}

std::size_t ExtGStateUse::identity_hash() const { return hash_combine(key.identity_hash(), value_hash(dictionary)); }

bool ExtGStateUse::same_as(const ExtGStateUse& other) const
{
    return key == other.key && same_value(dictionary, other.dictionary);
}

std::size_t FontTextRun::identity_hash() const
{
    std::size_t hash = hash_combine(text_hash(shown_bytes), actual_text_present ? 1 : 0);
    hash = hash_combine(hash, id_hash(page_object_id));
    return hash_combine(hash, marked_content_id ? static_cast<std::size_t>(*marked_content_id) : 0x7a11);
}

bool FontTextRun::same_as(const FontTextRun& other) const
{
    return same_text(shown_bytes, other.shown_bytes) && actual_text_present == other.actual_text_present &&
           page_object_id == other.page_object_id && marked_content_id == other.marked_content_id;
}

}  // namespace tessik::content_support
