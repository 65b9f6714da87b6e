#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The one way every inspection reads the object graph of a loaded document. A hostile document
// can make that graph cyclic, arbitrarily deep or full of dangling references, so the rules are
// strict and shared: the only errors are an exceeded depth (every detected cycle included) and,
// for the walks that count steps, an exceeded step budget; a missing, unresolvable or mistyped
// value is simply absent.
//
// Every operation takes the depth limit of the caller (max_reference_depth) and works without
// native recursion, so the limits may be as large as they like.
namespace tessik::object_resolution {

// The engine's identity of an object the reader names.
constexpr PdfObjectId object_id_of(pdf::ObjectId id) { return PdfObjectId{id.number, id.generation}; }
constexpr pdf::ObjectId reader_id_of(PdfObjectId id) { return pdf::ObjectId{id.object_number, id.generation}; }

// The identifiers met along one chain. Chains are nearly always short, so the first eight are
// held without touching the heap; a longer chain moves to a hash set so that following it stays
// linear.
class Visited {
public:
    // True when the identifier was not held before (it is now).
    bool insert(PdfObjectId id);
    bool contains(PdfObjectId id) const;

private:
    static constexpr std::size_t inline_capacity = 8;
    std::array<PdfObjectId, inline_capacity> inline_{};
    std::size_t inline_count_ = 0;
    std::unordered_set<PdfObjectId> spilled_;  // used once a ninth identifier arrives
};

// Identifiers seen by a walk that may reach every object of a document. An identifier the
// document holds is a bit at its place in document.objects(), so a walk over a hundred thousand
// objects needs a bit each rather than a hash-set node each; any other identifier (a dangling
// reference) goes to a hash set. It answers as a hash set of identifiers would.
class ObjectMarks {
public:
    explicit ObjectMarks(const pdf::Document& document);

    // True when the identifier was not held before (it is now).
    bool insert(PdfObjectId id);

private:
    std::span<const pdf::IndirectObject> objects_;
    std::vector<bool> marked_;                  // by place in objects_
    std::unordered_set<PdfObjectId> elsewhere_;  // identifiers the document does not hold
};

// The object at the end of the reference chain starting at `object` (a non-reference is its own
// end); never null on success. At most maximum_depth references are followed. Fails with
// ReferenceDepth(maximum_depth) for a cycle or a longer chain, with WorkMeterCeiling once the
// document's work meter is exhausted (pdf::Document::find charges it), and with UnexpectedObject
// "missing indirect object" for a reference the document does not hold.
PdfResult<const pdf::Object*> resolve(const pdf::Document& document, const pdf::Object& object,
                                      std::size_t maximum_depth);

// As resolve, but a missing object gives nullptr; only ReferenceDepth and WorkMeterCeiling are
// errors.
PdfResult<const pdf::Object*> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                               std::size_t maximum_depth);

// The entry's value resolved; nullptr for a missing key or an unresolvable value.
PdfResult<const pdf::Object*> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                             std::string_view key, std::size_t maximum_depth);

// Typed entries read through references. A missing key, an unresolvable value or another type
// is absent (false); only ReferenceDepth is an error. Integer entries accept integers only.
PdfResult<std::optional<std::string_view>> resolved_name(const pdf::Document& document,
                                                         const pdf::Dictionary& dictionary, std::string_view key,
                                                         std::size_t maximum_depth);
PdfResult<std::optional<bool>> resolved_bool(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                             std::string_view key, std::size_t maximum_depth);
PdfResult<std::optional<std::int64_t>> resolved_integer(const pdf::Document& document,
                                                        const pdf::Dictionary& dictionary, std::string_view key,
                                                        std::size_t maximum_depth);
// The entry resolves to a string of at least one byte.
PdfResult<bool> has_non_empty_string_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                           std::string_view key, std::size_t maximum_depth);
// The entry is present and resolves to something other than null.
PdfResult<bool> has_non_null_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                   std::string_view key, std::size_t maximum_depth);

// A document bound with the caller's depth limit, for code that resolves many values under one
// set of limits: each member is the free function of the same name with that document and depth.
struct Resolver {
    const pdf::Document& document;
    std::size_t maximum_depth;

    Resolver(const pdf::Document& document, const limits::SafetyLimits& limits)
        : document(document), maximum_depth(limits.max_reference_depth)
    {
    }

    PdfResult<const pdf::Object*> resolve_optional(const pdf::Object& object) const
    {
        return object_resolution::resolve_optional(document, object, maximum_depth);
    }
    PdfResult<const pdf::Object*> resolved_entry(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        return object_resolution::resolved_entry(document, dictionary, key, maximum_depth);
    }
    PdfResult<std::optional<std::string_view>> resolved_name(const pdf::Dictionary& dictionary,
                                                             std::string_view key) const
    {
        return object_resolution::resolved_name(document, dictionary, key, maximum_depth);
    }
    PdfResult<std::optional<std::int64_t>> resolved_integer(const pdf::Dictionary& dictionary,
                                                            std::string_view key) const
    {
        return object_resolution::resolved_integer(document, dictionary, key, maximum_depth);
    }
    PdfResult<bool> has_non_empty_string_entry(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        return object_resolution::has_non_empty_string_entry(document, dictionary, key, maximum_depth);
    }
    PdfResult<bool> has_non_null_entry(const pdf::Dictionary& dictionary, std::string_view key) const
    {
        return object_resolution::has_non_null_entry(document, dictionary, key, maximum_depth);
    }
};

// The key is present and its value as written is not null; a reference counts as present even
// when it leads to null or to nothing.
bool contains_key(const pdf::Dictionary& dictionary, std::string_view key);

// An integer or a real as a double; anything else, a reference included, is absent.
std::optional<double> object_number(const pdf::Object& object);

// A dictionary, or the dictionary of a stream; anything else, a reference included, is absent.
std::optional<pdf::Dictionary> dictionary_based(const pdf::Object& object);

}  // namespace tessik::object_resolution
