/*
 * Implements lookup, conversion and comparison for PDF values. An Object built from an Array or
 * Dictionary keeps a pointer and a size rather than copying elements, so that storage must outlive
 * it. The as_ functions here check the type tag and rebuild a view from those fields, or return
 * nullopt. Equality uses these views to descend into nested values.
 */
#include <tessik/pdf/object.hpp>

#include <algorithm>
#include <functional>
#include <limits>

namespace tessik::pdf {

// Converting a double beyond float's range is undefined in C++, so 1e39 is turned into infinity
// explicitly. NaN fails both comparisons and reaches the cast.
float to_single_precision(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -largest) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// Returns a pointer into the entries, or null. A keyed dictionary is searched through positions
// that must be sorted by key; otherwise the first match in stored order wins.
const Object* Dictionary::find(std::string_view key) const
{
    if (keyed_) {
        const std::span<const std::uint32_t> order = keyed_order();
        const auto found = std::ranges::lower_bound(order, key, std::less<>(),
                                                    [&](std::uint32_t position) { return entries_[position].key.view(); });
        // lower_bound stops at the first key not less than the one sought, which may be a
        // different key.
        if (found != order.end() && entries_[*found].key == key) {
            return &entries_[*found].value;
        }
        return nullptr;
    }
    for (const DictionaryEntry& entry : entries_) {
        if (entry.key == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

// Order matters: the same entries in another order compare unequal.
bool Dictionary::operator==(const Dictionary& other) const
{
    return std::equal(entries_.begin(), entries_.end(), other.entries_.begin(), other.entries_.end());
}

// Separate bodies with identical content still differ if their data offsets do.
bool Stream::operator==(const Stream& other) const
{
    return body_ == other.body_ || (body_->dictionary == other.body_->dictionary && body_->data == other.body_->data &&
                                    body_->data_offset == other.body_->data_offset);
}

Object::Object(Array array) : type_(Type::Array), size_(static_cast<std::uint32_t>(array.size())), items_(array.data()) {}

// flag_ remembers whether the dictionary was keyed, so as_dictionary restores the same lookup.
Object::Object(Dictionary dictionary)
    : type_(Type::Dictionary), flag_(dictionary.keyed()), size_(static_cast<std::uint32_t>(dictionary.size())), entries_(dictionary.entries().data())
{
}

Object::Object(Stream stream) : type_(Type::Stream), stream_(stream.body()) {}

std::optional<Array> Object::as_array() const
{
    return type_ == Type::Array ? std::optional<Array>(Array(items_, size_)) : std::nullopt;
}

std::optional<Dictionary> Object::as_dictionary() const
{
    return type_ == Type::Dictionary ? std::optional<Dictionary>(Dictionary(std::span<const DictionaryEntry>(entries_, size_), flag_))
                                     : std::nullopt;
}

std::optional<Stream> Object::as_stream() const
{
    return type_ == Type::Stream ? std::optional<Stream>(Stream(stream_)) : std::nullopt;
}

std::optional<ObjectId> Object::as_reference() const
{
    return type_ == Type::Reference ? std::optional<ObjectId>(ObjectId{number_, generation_}) : std::nullopt;
}

bool Object::operator==(const Object& other) const
{
    // An integer 1 and a real 1.0 are therefore unequal.
    if (type_ != other.type_) {
        return false;
    }
    switch (type_) {
    case Type::Null: return true;
    case Type::Boolean:
    case Type::Integer: return integer_ == other.integer_;
    case Type::Real: return real_ == other.real_;
    case Type::Name: return as_name() == other.as_name();
    case Type::String: return as_string() == other.as_string();
    case Type::Array: {
        const Array left = *as_array();
        const Array right = *other.as_array();
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }
    case Type::Dictionary: return *as_dictionary() == *other.as_dictionary();
    case Type::Stream: return *as_stream() == *other.as_stream();
    // Compares number and generation without resolving the target.
    case Type::Reference: return as_reference() == other.as_reference();
    }
    return false;
}

}  // namespace tessik::pdf
