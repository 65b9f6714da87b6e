#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

// The PDF object model as the file wrote it.
//
// Ownership: objects are small immutable values that own nothing. Names, strings, stream data
// and the elements of arrays and dictionaries live in an Arena (tessik/pdf/arena.hpp) or in the
// source buffer; a loaded Document keeps both alive. Every Object, and every copy of one, must
// not outlive the storage it points into. Copying an Object is a 16-byte copy, and destroying
// one does nothing, so no depth of nesting can exhaust the stack on destruction.
namespace tessik::pdf {

// Identity of an indirect object: object number and generation.
struct ObjectId {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;

    auto operator<=>(const ObjectId&) const = default;
};

class Object;
struct DictionaryEntry;
class Arena;

// Narrows to single precision; values beyond its range become infinite, NaN stays NaN.
float to_single_precision(double value);

// A name's bytes after the solidus, with #-escapes decoded.
struct Name {
    std::string_view bytes;
    bool operator==(const Name&) const = default;
};

// A string's decoded bytes, and whether the file wrote it in angle brackets.
struct String {
    std::string_view bytes;
    bool hex = false;
    bool operator==(const String&) const = default;
};

using Array = std::span<const Object>;

// Entries in file order, null-valued entries included. A key written more than once keeps the
// position of its first occurrence and the value written last, so every key appears once
// (Arena::dictionary merges them).
//
// A dictionary the arena makes with many entries is also ordered by key (see keyed_order()), so
// that looking a key up costs a binary search rather than a walk over every entry: a page may
// name thousands of images in one resource dictionary and select each by name, and a page
// dictionary with thousands of keys may be listed thousands of times.
class Dictionary {
public:
    Dictionary() = default;
    // The entries must already have distinct keys.
    explicit Dictionary(std::span<const DictionaryEntry> entries) : entries_(entries) {}

    std::span<const DictionaryEntry> entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // The value stored under the key, a null value included; nullptr when the key is absent.
    const Object* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Whether the entries are ordered by key as well, which makes find() a binary search.
    bool keyed() const { return keyed_; }

    bool operator==(const Dictionary& other) const;

private:
    friend class Arena;
    friend class Object;
    Dictionary(std::span<const DictionaryEntry> entries, bool keyed) : entries_(entries), keyed_(keyed) {}

    // The positions of the entries in the order of their keys, stored right before the first
    // entry (only where keyed_ says so).
    std::span<const std::uint32_t> keyed_order() const
    {
        return {reinterpret_cast<const std::uint32_t*>(entries_.data()) - entries_.size(), entries_.size()};
    }

    std::span<const DictionaryEntry> entries_;
    bool keyed_ = false;
};

// A stream object: its dictionary, the bytes stored between the stream keywords (not decoded)
// and the offset of those bytes in the buffer the document was loaded from.
class Stream {
public:
    struct Body {
        Dictionary dictionary;
        std::string_view data;
        std::size_t data_offset = 0;
    };

    explicit Stream(const Body* body) : body_(body) {}

    const Dictionary& dictionary() const { return body_->dictionary; }
    std::string_view data() const { return body_->data; }
    std::size_t data_offset() const { return body_->data_offset; }
    const Body* body() const { return body_; }

    bool operator==(const Stream& other) const;

private:
    const Body* body_;
};

class Object {
public:
    enum class Type : unsigned char { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Stream, Reference };

    constexpr Object() : integer_(0) {}
    Object(bool value) : type_(Type::Boolean), integer_(value ? 1 : 0) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Object(T value) : type_(Type::Integer), integer_(static_cast<std::int64_t>(value))
    {
    }
    // Reals are held in single precision, as PDF readers conventionally do.
    template <std::floating_point T>
    Object(T value) : type_(Type::Real), real_(to_single_precision(static_cast<double>(value)))
    {
    }
    // Sizes are 32-bit: the parser refuses longer names, strings and containers. Names and
    // strings are made inline, as the content decoder makes one for every such operand it reads.
    Object(Name name) : type_(Type::Name), size_(static_cast<std::uint32_t>(name.bytes.size())), bytes_(name.bytes.data()) {}
    Object(String string)
        : type_(Type::String), flag_(string.hex), size_(static_cast<std::uint32_t>(string.bytes.size())), bytes_(string.bytes.data())
    {
    }
    Object(Array array);
    Object(Dictionary dictionary);
    Object(Stream stream);
    Object(ObjectId reference) : type_(Type::Reference), generation_(reference.generation), number_(reference.number) {}

    Type type() const { return type_; }
    bool is_null() const { return type_ == Type::Null; }
    bool is_reference() const { return type_ == Type::Reference; }
    // True when the object is the name with these bytes.
    bool is_name(std::string_view bytes) const { return as_name() == bytes; }

    // Typed views; nothing when the object has another type. No reference is followed. The
    // scalar views are inline: the executor and the operand checks ask them of every operand.
    std::optional<bool> as_bool() const
    {
        return type_ == Type::Boolean ? std::optional<bool>(integer_ != 0) : std::nullopt;
    }
    std::optional<std::int64_t> as_integer() const
    {
        return type_ == Type::Integer ? std::optional<std::int64_t>(integer_) : std::nullopt;
    }
    std::optional<float> as_real() const { return type_ == Type::Real ? std::optional<float>(real_) : std::nullopt; }
    std::optional<std::string_view> as_name() const
    {
        return type_ == Type::Name ? std::optional<std::string_view>(std::string_view(bytes_, size_)) : std::nullopt;
    }
    std::optional<String> as_string() const
    {
        return type_ == Type::String ? std::optional<String>(String{std::string_view(bytes_, size_), flag_}) : std::nullopt;
    }
    std::optional<Array> as_array() const;
    std::optional<Dictionary> as_dictionary() const;
    std::optional<Stream> as_stream() const;
    std::optional<ObjectId> as_reference() const;

    // Deep comparison of values (a reference compares by identity, not by target).
    bool operator==(const Object& other) const;

private:
    Type type_ = Type::Null;
    // A string written in hexadecimal; a dictionary ordered by key (Dictionary::keyed()).
    bool flag_ = false;
    std::uint16_t generation_ = 0;
    std::uint32_t size_ = 0;  // bytes of a name or string, elements of an array or dictionary
    union {
        std::int64_t integer_;
        float real_;
        const char* bytes_;
        const Object* items_;
        const DictionaryEntry* entries_;
        const Stream::Body* stream_;
        std::uint32_t number_;
    };
};

// A dictionary key: the bytes of a name, with #-escapes decoded. Documents hold millions of
// entries but a few dozen distinct keys, so an arena stores each key once, right behind its
// length (Arena::key), and a key is a single pointer: an entry then takes 24 bytes, not 32.
// Reads, compares and orders like the std::string_view it converts to.
class DictionaryKey {
public:
    // The empty name.
    constexpr DictionaryKey() = default;

    std::string_view view() const
    {
        if (bytes_ == nullptr) {
            return {};
        }
        std::uint32_t size = 0;
        std::memcpy(&size, bytes_ - sizeof size, sizeof size);
        return {bytes_, size};
    }
    operator std::string_view() const { return view(); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return bytes_ == nullptr; }

    // Keys from one arena are equal exactly when they are the same pointer.
    friend bool operator==(DictionaryKey left, DictionaryKey right)
    {
        return left.bytes_ == right.bytes_ || left.view() == right.view();
    }
    friend bool operator==(DictionaryKey left, std::string_view right) { return left.view() == right; }
    friend std::strong_ordering operator<=>(DictionaryKey left, DictionaryKey right) { return left.view() <=> right.view(); }
    friend std::strong_ordering operator<=>(DictionaryKey left, std::string_view right) { return left.view() <=> right; }

private:
    friend class Arena;
    explicit DictionaryKey(const char* bytes) : bytes_(bytes) {}

    const char* bytes_ = nullptr;  // preceded by the length as a native std::uint32_t
};

struct DictionaryEntry {
    DictionaryKey key;
    Object value;

    bool operator==(const DictionaryEntry&) const = default;
};

static_assert(sizeof(Object) == 16 && sizeof(DictionaryEntry) == 24, "the object model's layout is part of its memory budget");

}  // namespace tessik::pdf
