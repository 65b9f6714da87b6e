#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

// The PDF object model as the file wrote it.
//
// Ownership: an Object never owns bytes. Names, strings and stream data are views into storage
// that must outlive every object pointing into it: a loaded Document's input buffer and arena
// (tessik/pdf/document.hpp), or a ByteArena and source buffer that the caller keeps
// (tessik/pdf/parser.hpp). Containers (arrays, dictionaries, stream bodies) are owned values, so
// copying an Object copies its structure but never its bytes.
namespace tessik::pdf {

// Identity of an indirect object: object number and generation.
struct ObjectId {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;

    auto operator<=>(const ObjectId&) const = default;
};

class Object;
struct DictionaryEntry;

// Narrows to single precision; values beyond its range become infinite, NaN stays NaN.
float to_single_precision(double value);

struct Null {
    bool operator==(const Null&) const = default;
};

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

struct Reference {
    ObjectId id;
    bool operator==(const Reference&) const = default;
};

using Array = std::vector<Object>;

// Entries in file order, null-valued entries included. A key written more than once keeps the
// position of its first occurrence and the value written last, so every key appears once.
class Dictionary {
public:
    Dictionary() = default;
    // Takes entries in file order and merges repeated keys as described above.
    explicit Dictionary(std::vector<DictionaryEntry> entries);

    std::span<const DictionaryEntry> entries() const;
    std::size_t size() const;
    bool empty() const;

    // The value stored under the key, a null value included; nullptr when the key is absent.
    const Object* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    bool operator==(const Dictionary&) const;

private:
    std::vector<DictionaryEntry> entries_;
};

// A stream object: its dictionary, the bytes stored between the stream keywords (not decoded)
// and the offset of those bytes in the buffer the document was loaded from.
class Stream {
public:
    Stream(Dictionary dictionary, std::string_view data, std::size_t data_offset);

    const Dictionary& dictionary() const;
    std::string_view data() const;
    std::size_t data_offset() const;

    bool operator==(const Stream&) const;

private:
    struct Body;
    // Shared and immutable: stream bodies are large and copied along with the objects that
    // hold them.
    std::shared_ptr<const Body> body_;
};

class Object {
public:
    // The type code is the variant index.
    enum class Type : unsigned char { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Stream, Reference };
    using Value = std::variant<Null, bool, std::int64_t, float, Name, String, Array, Dictionary, Stream, Reference>;

    Object() = default;
    Object(Null) {}
    Object(bool value) : value_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Object(T value) : value_(static_cast<std::int64_t>(value))
    {
    }
    // Reals are held in single precision, as PDF readers conventionally do.
    template <std::floating_point T>
    Object(T value) : value_(to_single_precision(static_cast<double>(value)))
    {
    }
    Object(Name value) : value_(value) {}
    Object(String value) : value_(value) {}
    Object(Array value) : value_(std::move(value)) {}
    Object(Dictionary value) : value_(std::move(value)) {}
    Object(Stream value) : value_(std::move(value)) {}
    Object(Reference value) : value_(value) {}
    Object(ObjectId id) : value_(Reference{id}) {}

    Type type() const { return static_cast<Type>(value_.index()); }
    const Value& value() const { return value_; }

    // A shared null object, for lookups that need to return one by reference.
    static const Object& null_object();

    bool is_null() const { return type() == Type::Null; }
    bool is_reference() const { return type() == Type::Reference; }

    // Typed views; nullptr when the object has another type. No reference is followed.
    const bool* as_bool() const { return std::get_if<bool>(&value_); }
    const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&value_); }
    const float* as_real() const { return std::get_if<float>(&value_); }
    const Name* as_name() const { return std::get_if<Name>(&value_); }
    const String* as_string() const { return std::get_if<String>(&value_); }
    const Array* as_array() const { return std::get_if<Array>(&value_); }
    const Dictionary* as_dictionary() const { return std::get_if<Dictionary>(&value_); }
    const Stream* as_stream() const { return std::get_if<Stream>(&value_); }
    const Reference* as_reference() const { return std::get_if<Reference>(&value_); }

    // True when the object is the name with these bytes.
    bool is_name(std::string_view bytes) const;

    bool operator==(const Object&) const = default;

private:
    Value value_;
};

struct DictionaryEntry {
    std::string_view key;
    Object value;

    bool operator==(const DictionaryEntry&) const = default;
};

}  // namespace tessik::pdf
