/*
 * Follows PDF references to the values they stand for and reads dictionary entries through them.
 * resolve walks the chain and reports each failure, while resolve_optional turns most failures
 * into a null pointer. resolved_entry and the typed readers build on the latter, so to them a
 * missing key and a dangling reference look alike. Two sets of identifiers support walks: a small
 * one that starts in a fixed array, and one that keeps a flag per document object.
 */
#include <tessik/intake/object_resolution.hpp>

#include <algorithm>

namespace tessik::object_resolution {
namespace {

// Serves both a chain that is too long and one that loops; the error carries the permitted depth,
// not the depth reached.
PdfError depth_exceeded(std::size_t maximum_depth) { return PdfError(error::ReferenceDepth{maximum_depth}); }

// What a reference that finds nothing reads as: a missing object, unless the document's work
// meter is exhausted, which finds nothing from then on and ends the validation.
PdfError missing_object(const pdf::Document& document)
{
    const pdf::ReadMeter* meter = document.read_meter();
    // The meter is optional, so it is tested for null before being asked.
    if (meter != nullptr && meter->exhausted()) {
        return error::WorkMeterCeiling{meter->ceiling()};
    }
    return error::UnexpectedObject{"missing indirect object"};
}

// The resolved entry seen through a typed view (as_name, as_bool, ...).
template <typename View>
auto resolved_as(const pdf::Document& document, const pdf::Dictionary& dictionary, std::string_view key,
                 std::size_t maximum_depth, View view)
    -> PdfResult<decltype(view(std::declval<const pdf::Object&>()))>
{
    // Errors pass through. A missing key, an unreachable target and a value of another type all
    // end as an empty optional inside a successful result.
    const auto value = resolved_entry(document, dictionary, key, maximum_depth);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (*value == nullptr) {
        return std::nullopt;
    }
    return view(**value);
}

}  // namespace

// A successful result may hold a null pointer, so callers must test both the result and the
// pointer before reading the value.
PdfResult<const pdf::Object*> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                             std::string_view key, std::size_t maximum_depth)
{
    const pdf::Object* value = dictionary.find(key);
    if (value == nullptr) {
        return nullptr;
    }
    return resolve_optional(document, *value, maximum_depth);
}

// Returns false if the identifier is already held. Identifiers go into the fixed array until it is
// full; the next new one moves them all to spilled_, which is used alone from then on. Whether
// spilled_ is empty tells which store is in use.
bool Visited::insert(PdfObjectId id)
{
    if (contains(id)) {
        return false;
    }
    if (spilled_.empty() && inline_count_ < inline_capacity) {
        inline_[inline_count_++] = id;
        return true;
    }
    if (spilled_.empty()) {
        // The array's contents must move along, because contains looks only in spilled_ once that
        // holds something.
        spilled_.insert(inline_.begin(), inline_.end());
        inline_count_ = 0;
    }
    spilled_.insert(id);
    return true;
}

bool Visited::contains(PdfObjectId id) const
{
    if (!spilled_.empty()) {
        return spilled_.contains(id);
    }
    // Only the first inline_count_ slots are in use; searching the rest could match a leftover or
    // default value.
    const auto held = inline_.begin() + static_cast<std::ptrdiff_t>(inline_count_);
    return std::find(inline_.begin(), held, id) != held;
}

// The flags are matched to objects by position, so marked_ needs as many places as objects_ has
// entries.
ObjectMarks::ObjectMarks(const pdf::Document& document)
    : objects_(document.objects()), marked_(document.object_count(), false)
{
}

// Returns true the first time an identifier is given and false after that. The binary search
// relies on objects_ being sorted by identifier.
bool ObjectMarks::insert(PdfObjectId id)
{
    const pdf::ObjectId wanted = reader_id_of(id);
    const auto found = std::ranges::lower_bound(objects_, wanted, {}, &pdf::IndirectObject::id);
    if (found == objects_.end() || found->id != wanted) {
        // Identifiers with no object in the document have no flag, so they are kept in a separate
        // set and their repeats are still noticed.
        return elsewhere_.insert(id).second;
    }
    const auto place = static_cast<std::size_t>(found - objects_.begin());
    if (marked_[place]) {
        return false;
    }
    marked_[place] = true;
    return true;
}

// A value that is not a reference is returned as it is. With a maximum depth of 2, a chain of two
// references resolves; a third one finds followed equal to 2 and fails, provided its target
// exists.
PdfResult<const pdf::Object*> resolve(const pdf::Document& document, const pdf::Object& object,
                                      std::size_t maximum_depth)
{
    Visited visited;
    const pdf::Object* current = &object;
    std::size_t followed = 0;
    while (const auto reference = current->as_reference()) {
        const PdfObjectId id = object_id_of(*reference);
        // A loop is reported as soon as an identifier comes round again, even with depth to spare:
        // A to B to A fails on the second sight of A.
        if (visited.contains(id)) {
            return std::unexpected(depth_exceeded(maximum_depth));
        }
        const pdf::Object* target = document.find(*reference);
        // This test comes before the depth test, so a dangling reference at the limit is reported
        // as missing, which resolve_optional reads as null.
        if (target == nullptr) {
            return std::unexpected(missing_object(document));
        }
        if (followed == maximum_depth) {
            return std::unexpected(depth_exceeded(maximum_depth));
        }
        visited.insert(id);
        current = target;
        ++followed;
    }
    return current;
}

// Exceeded depth and an exhausted work meter remain errors; any other failure becomes a null
// pointer, in line with PDF, where a reference to an undefined object means null.
PdfResult<const pdf::Object*> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                               std::size_t maximum_depth)
{
    auto resolved = resolve(document, object, maximum_depth);
    if (!resolved && !resolved.error().is<error::ReferenceDepth>() && !resolved.error().is<error::WorkMeterCeiling>()) {
        return nullptr;
    }
    return resolved;
}

PdfResult<std::optional<std::string_view>> resolved_name(const pdf::Document& document,
                                                         const pdf::Dictionary& dictionary, std::string_view key,
                                                         std::size_t maximum_depth)
{
    return resolved_as(document, dictionary, key, maximum_depth,
                       [](const pdf::Object& object) { return object.as_name(); });
}

PdfResult<std::optional<bool>> resolved_bool(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                             std::string_view key, std::size_t maximum_depth)
{
    return resolved_as(document, dictionary, key, maximum_depth,
                       [](const pdf::Object& object) { return object.as_bool(); });
}

PdfResult<std::optional<std::int64_t>> resolved_integer(const pdf::Document& document,
                                                        const pdf::Dictionary& dictionary, std::string_view key,
                                                        std::size_t maximum_depth)
{
    return resolved_as(document, dictionary, key, maximum_depth,
                       [](const pdf::Object& object) { return object.as_integer(); });
}

// False covers a missing entry, a value that is not a string and a string of zero bytes; an error
// is returned only when resolving fails.
PdfResult<bool> has_non_empty_string_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                           std::string_view key, std::size_t maximum_depth)
{
    const auto string = resolved_as(document, dictionary, key, maximum_depth,
                                    [](const pdf::Object& object) { return object.as_string(); });
    if (!string) {
        return std::unexpected(string.error());
    }
    return string->has_value() && !(*string)->bytes.empty();
}

// References are followed, so an entry that leads to a null object counts as absent.
PdfResult<bool> has_non_null_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                   std::string_view key, std::size_t maximum_depth)
{
    const auto value = resolved_entry(document, dictionary, key, maximum_depth);
    if (!value) {
        return std::unexpected(value.error());
    }
    return *value != nullptr && !(*value)->is_null();
}

// Looks at the value as written, without resolving it, so what a reference leads to does not
// matter here.
bool contains_key(const pdf::Dictionary& dictionary, std::string_view key)
{
    const pdf::Object* value = dictionary.find(key);
    return value != nullptr && !value->is_null();
}

// Takes integers and reals alike, but does not follow references. Integers beyond 2^53 in
// magnitude may be rounded by the conversion to double.
std::optional<double> object_number(const pdf::Object& object)
{
    if (const auto integer = object.as_integer()) {
        return static_cast<double>(*integer);
    }
    if (const auto real = object.as_real()) {
        return static_cast<double>(*real);
    }
    return std::nullopt;
}

// Gives a stream's dictionary or the dictionary itself, and nothing for other values.
std::optional<pdf::Dictionary> dictionary_based(const pdf::Object& object)
{
    if (const auto stream = object.as_stream()) {
        return stream->dictionary();
    }
    return object.as_dictionary();
}

}  // namespace tessik::object_resolution
