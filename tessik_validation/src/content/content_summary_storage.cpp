/*
 * Decides when two PDF values count as the same stored value, and keeps one copy of each text and
 * array in a summary's store. Hashing and comparison work as a pair: the store finds candidates by
 * hash and settles the match by comparing, so an array equal to a held one but hashed differently
 * would be kept twice. Names and strings are matched by their bytes, arrays, dictionaries and
 * streams by the address of what they view.
 */
#include <tessik/content/content_summary_storage.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

namespace tessik::content_support {
namespace {

// A value reduced to what makes it the same stored value: its type and two words (a scalar, or
// the address and size of what it views).
using Identity = std::tuple<pdf::Object::Type, std::uintptr_t, std::uint64_t>;

std::uintptr_t address_of(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// Containers are not looked into: two arrays with equal elements at different addresses have
// different identities. The type is part of the tuple, so the integer 1 and the real 1.0 differ
// too.
Identity identity_of(const pdf::Object& value)
{
    using Type = pdf::Object::Type;
    const Type type = value.type();
    switch (type) {
    case Type::Null: return {type, 0, 0};
    case Type::Boolean: return {type, *value.as_bool() ? 1 : 0, 0};
    case Type::Integer: return {type, 0, std::bit_cast<std::uint64_t>(*value.as_integer())};
    // Reals go by their bit pattern, so 0.0 and -0.0 are different values.
    case Type::Real: return {type, 0, std::bit_cast<std::uint32_t>(*value.as_real())};
    case Type::Name: {
        const std::string_view name = *value.as_name();
        return {type, address_of(name.data()), name.size()};
    }
    case Type::String: {
        const pdf::String string = *value.as_string();
        // The low bit holds the hex flag and the size sits above it: five bytes written in hex
        // give 5 * 2 + 1 = 11.
        return {type, address_of(string.bytes.data()), (std::uint64_t{string.bytes.size()} << 1) | (string.hex ? 1 : 0)};
    }
    case Type::Array: {
        const pdf::Array array = *value.as_array();
        return {type, address_of(array.data()), array.size()};
    }
    case Type::Dictionary: {
        const pdf::Dictionary dictionary = *value.as_dictionary();
        return {type, address_of(dictionary.entries().data()), dictionary.size()};
    }
    case Type::Stream: return {type, address_of(value.as_stream()->body()), 0};
    case Type::Reference: {
        const pdf::ObjectId id = *value.as_reference();
        return {type, id.number, id.generation};
    }
    }
    return {type, 0, 0};
}

std::size_t elements_hash(std::span<const pdf::Object> elements)
{
    std::size_t hash = elements.size();
    for (const pdf::Object& element : elements) {
        hash = hash_combine(hash, value_hash(element));
    }
    return hash;
}

bool same_elements(std::span<const pdf::Object> left, std::span<const pdf::Object> right)
{
    return std::ranges::equal(left, right, same_value);
}

}  // namespace

bool same_value(const pdf::Object& left, const pdf::Object& right)
{
    // Two names or two strings with equal bytes are the same value wherever they are stored.
    if (left.type() == pdf::Object::Type::Name && right.type() == pdf::Object::Type::Name) {
        return *left.as_name() == *right.as_name();
    }
    if (left.type() == pdf::Object::Type::String && right.type() == pdf::Object::Type::String) {
        return *left.as_string() == *right.as_string();
    }
    return identity_of(left) == identity_of(right);
}

std::size_t value_hash(const pdf::Object& value)
{
    if (const auto name = value.as_name()) {
        return hash_combine(std::hash<std::string_view>{}(*name), 1);
    }
    if (const auto string = value.as_string()) {
        return hash_combine(std::hash<std::string_view>{}(string->bytes), string->hex ? 3 : 2);
    }
    const auto [type, word, size] = identity_of(value);
    return hash_combine(hash_combine(static_cast<std::size_t>(type), word), size);
}

// Numbers slots by address in order of first sight, from 0, and gives a slot seen before its old
// number. Equal values in two slots get two numbers.
std::uint32_t PlaceNumbers::number(const pdf::Object& slot)
{
    return numbers_.try_emplace(&slot, static_cast<std::uint32_t>(numbers_.size())).first->second;
}

SharedText SummaryStore::text(std::string_view bytes)
{
    const std::deque<std::string>& texts = *texts_;
    const std::size_t hash = text_hash(bytes);
    const auto held = text_index_.find(
        hash, [&](std::uint32_t position) { return text_hashes_[position] == hash && texts[position] == bytes; });
    if (held) {
        return SharedText(texts_, &texts[*held]);
    }
    // The position is the size before the append, so the hash and the text must each be appended
    // once after this to land at that index.
    text_index_.insert(hash, static_cast<std::uint32_t>(texts.size()),
                       [this](std::uint32_t position) { return text_hashes_[position]; });
    text_hashes_.push_back(hash);
    // A deque does not move its elements when it grows at the end, so texts handed out earlier
    // still point at valid strings.
    texts_->emplace_back(bytes);
    return SharedText(texts_, &texts_->back());
}

pdf::Object SummaryStore::array(std::span<const pdf::Object> elements)
{
    const std::size_t hash = elements_hash(elements);
    const auto [first, last] = arrays_.equal_range(hash);
    // Different arrays can share a hash, so candidates are compared element by element. A nested
    // array matches only by address and size, as it does when both sides hold the store's own
    // copy.
    for (auto candidate = first; candidate != last; ++candidate) {
        if (same_elements(candidate->second, elements)) {
            return pdf::Object(candidate->second);
        }
    }
    const pdf::Array kept = arena_.array(elements);
    arrays_.emplace(hash, kept);
    return pdf::Object(kept);
}

}  // namespace tessik::content_support
