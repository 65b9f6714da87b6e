/*
 * Gives access to a loaded PDF: looks up indirect objects by id, follows references to their
 * values, and hands stream data to the filter decoders. References are followed in resolve(),
 * which makes one find() per hop, and the stream decoders get resolve() as a callback. Each
 * successful lookup is therefore charged to the meter, when there is one, also during a decode.
 */
#include <tessik/pdf/document.hpp>

#include <tessik/fixed_ceilings.hpp>

#include "loader.hpp"
#include "stream_decode.hpp"

namespace tessik::pdf {

using namespace detail;

Document::Document() : storage_(std::make_shared<Storage>()) {}
Document::~Document() = default;

std::string_view Document::bytes() const { return storage_->input.view(); }

bool Document::is_encrypted() const
{
    // The entry is tested as it stands, without following a reference.
    const Object* encrypt = trailer_.find("Encrypt");
    return encrypt != nullptr && !encrypt->is_null();
}

const Object* Document::find(ObjectId id) const
{
    // The binary search relies on objects_ being sorted by id.
    const auto found = std::lower_bound(objects_.begin(), objects_.end(), id,
                                        [](const IndirectObject& object, ObjectId key) { return object.id < key; });
    if (found == objects_.end() || found->id != id) {
        return nullptr;
    }
    // Only a hit is charged. A refused charge returns the same null as a missing id, so callers
    // cannot tell the two apart.
    if (meter_ != nullptr && !meter_->charge(fixed_ceilings::work_units_per_object_read)) {
        return nullptr;
    }
    return &found->object;
}

Object Document::resolve(const Object& object) const
{
    // A handful of hops covers real documents; longer chains and cycles read as null.
    constexpr int max_hops = fixed_ceilings::reference_hops;
    const Object* current = &object;
    for (int hop = 0; hop < max_hops; ++hop) {
        const std::optional<ObjectId> reference = current->as_reference();
        if (!reference) {
            return *current;
        }
        current = find(*reference);
        if (current == nullptr) {
            return Object();
        }
    }
    // The last hop's result has not been tested yet. With a limit of 2, a reference to A, where A
    // refers to B and B holds a number, ends the loop on that number and returns it; if B held
    // another reference, the result would be null.
    return current->is_reference() ? Object() : *current;
}

std::expected<std::string, Error> Document::decode_stream(const Stream& stream, std::size_t max_output) const
{
    return detail::decode_stream_data(stream.dictionary(), stream.data(), max_output,
                                      [this](const Object& object) -> Object { return resolve(object); });
}

std::expected<void, Error> Document::decode_stream(const Stream& stream, std::size_t max_output, std::string& out,
                                                   DecodeOptions options) const
{
    return detail::decode_stream_data(stream.dictionary(), stream.data(), max_output,
                                      [this](const Object& object) -> Object { return resolve(object); }, out,
                                      options);
}

std::expected<void, Error> Document::decode_stream_prefix(const Stream& stream, std::size_t length,
                                                        std::size_t max_output, std::string& out,
                                                        DecodeOptions options) const
{
    return detail::decode_stream_prefix_data(stream.dictionary(), stream.data(), length, max_output,
                                             [this](const Object& object) -> Object { return resolve(object); }, out,
                                             options);
}

std::expected<Document, Error> load_document(InputBytes bytes, const LoadOptions& options)
{
    Loader loader(std::move(bytes), options);
    return loader.run();
}

}  // namespace tessik::pdf
