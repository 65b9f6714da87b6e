/*
 * Keeps each distinct text, context or array once and hands out numbers or shared handles for it.
 * Shown text goes through ShownTextStore, which numbers texts and contexts; ShownBytes then
 * records only runs of a text number and a repeat count, and copies its run data before changing
 * it if that data is shared. Those numbers mean something only together with the store that gave
 * them, so appending between objects with different stores goes back through the bytes.
 * SummaryStore does the same for summary strings and arrays, where value_hash and same_value
 * decide what counts as equal.
 */
#include <tessik/content/content_support_storage.hpp>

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

// Containers are identified by where their contents lie, not by what they hold: two arrays with
// equal elements at different addresses get different identities. Reals are compared by bit
// pattern, so 0.0 and -0.0 differ. The type comes first, which keeps integer 1 apart from real
// 1.0.
Identity identity_of(const pdf::Object& value)
{
    using Type = pdf::Object::Type;
    const Type type = value.type();
    switch (type) {
    case Type::Null: return {type, 0, 0};
    case Type::Boolean: return {type, *value.as_bool() ? 1 : 0, 0};
    case Type::Integer: return {type, 0, std::bit_cast<std::uint64_t>(*value.as_integer())};
    case Type::Real: return {type, 0, std::bit_cast<std::uint32_t>(*value.as_real())};
    case Type::Name: {
        const std::string_view name = *value.as_name();
        return {type, address_of(name.data()), name.size()};
    }
    case Type::String: {
        const pdf::String string = *value.as_string();
        // The low bit carries the hex flag and the rest the size: five bytes give 11 when written
        // as hex and 10 otherwise.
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

// Starting from the size and using value_hash for each element keeps this in step with
// same_elements: sequences that compare equal must hash equal, or SummaryStore::array would miss
// the one it holds.
std::size_t elements_hash(std::span<const pdf::Object> elements)
{
    std::size_t hash = elements.size();
    for (const pdf::Object& element : elements) {
        hash = hash_combine(hash, value_hash(element));
    }
    return hash;
}

// Equality goes one level deep: names and strings among the elements compare by content, but a
// nested array or dictionary matches only if it views the same storage.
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

// Names and strings are hashed by their bytes because same_value compares them by content; hashing
// their address would give equal names different hashes. The tags 1, 2 and 3 separate a name, a
// literal string and a hex string with the same bytes.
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

// Returns the number of the text, adding it if it is new. A repeat of the text asked for last is
// answered without hashing.
std::uint32_t ShownTextStore::text(std::string_view bytes)
{
    if (!texts_.empty() && texts_[last_text_] == bytes) {
        return last_text_;
    }
    // Cutting the hash to 32 bits may make more texts share one, but the lookup also compares the
    // bytes, so a collision costs a comparison and never yields the wrong number.
    const auto hash = static_cast<std::uint32_t>(text_hash(bytes));
    const auto held = text_index_.find(
        hash, [&](std::uint32_t number) { return text_hashes_[number] == hash && texts_[number] == bytes; });
    if (held) {
        last_text_ = *held;
        return last_text_;
    }
    // The new number is the position that the two pushes below fill, so texts_ and text_hashes_
    // must grow together; otherwise later lookups would pair a hash with another text.
    last_text_ = static_cast<std::uint32_t>(texts_.size());
    text_index_.insert(hash, last_text_, [this](std::uint32_t number) { return text_hashes_[number]; });
    texts_.push_back(keep(bytes));
    text_hashes_.push_back(hash);
    return last_text_;
}

// Copies the bytes into storage that does not move: growth of chunks_ moves only the owning
// pointers, so views returned earlier stay valid while the store lives.
std::string_view ShownTextStore::keep(std::string_view bytes)
{
    if (bytes.empty()) {
        return {};
    }
    // Chunks grow with what is kept, up to a size past which a chunk's unused tail stays small
    // beside the whole; a text too long for one gets an allocation of its own.
    constexpr std::size_t largest_chunk = 64 * 1024;
    if (bytes.size() > chunk_left_) {
        // With nothing kept yet the size is 1024, so a text of 300 bytes (over 256) gets its own
        // allocation, while one of 200 starts a chunk and leaves 824. A later text of 300 then
        // fits in that rest and goes there. At the upper limit the threshold is 16384 bytes.
        const std::size_t chunk_size = std::clamp<std::size_t>(kept_bytes_, 1024, largest_chunk);
        if (bytes.size() > chunk_size / 4) {
            // chunk_next_ and chunk_left_ stay as they are, so the current chunk goes on being
            // filled by later, shorter texts.
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes.size()));
            kept_bytes_ += bytes.size();
            std::ranges::copy(bytes, chunks_.back().get());
            return std::string_view(chunks_.back().get(), bytes.size());
        }
        // The rest of the previous chunk is given up here. It is shorter than this text, which is
        // at most a quarter of the new chunk, so the loss stays below that quarter.
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_size));
        chunk_next_ = chunks_.back().get();
        chunk_left_ = chunk_size;
    }
    char* const kept = chunk_next_;
    std::ranges::copy(bytes, kept);
    chunk_next_ += bytes.size();
    chunk_left_ -= bytes.size();
    kept_bytes_ += bytes.size();
    return std::string_view(kept, bytes.size());
}

std::size_t ShownTextStore::PackedContext::hash() const
{
    // Flags take the low 8 bits, a generation up to 65535 the next 16, and the page number the
    // bits above. Any overlap from a larger generation would only cause collisions, since
    // context() compares whole contexts.
    const std::uint64_t page = (std::uint64_t{page_number} << 24) | (std::uint64_t{page_generation} << 8) | flags;
    return hash_combine(page, static_cast<std::uint64_t>(marked_content_id));
}

// The flag bits are 1 for actual text, 2 for a page and 4 for a marked content id. They keep an
// absent id apart from an id of 0: a context with a page and a marked content id but no actual
// text has flags 6.
ShownTextStore::PackedContext ShownTextStore::packed(const Context& context)
{
    PackedContext packed;
    packed.flags = context.actual_text_present ? 1 : 0;
    if (context.page_object_id) {
        packed.page_number = context.page_object_id->object_number;
        packed.page_generation = context.page_object_id->generation;
        packed.flags |= 2;
    }
    if (context.marked_content_id) {
        packed.marked_content_id = *context.marked_content_id;
        packed.flags |= 4;
    }
    return packed;
}

// Works like text(): first the context used last, then the index, then a new number equal to the
// position about to be filled. No separate hash list is kept; the index recomputes hashes from
// contexts_.
std::uint32_t ShownTextStore::context(const Context& context)
{
    const PackedContext wanted = packed(context);
    if (!contexts_.empty() && contexts_[last_context_] == wanted) {
        return last_context_;
    }
    const std::size_t hash = wanted.hash();
    const auto held =
        context_index_.find(hash, [&](std::uint32_t number) { return contexts_[number] == wanted; });
    if (held) {
        last_context_ = *held;
        return last_context_;
    }
    last_context_ = static_cast<std::uint32_t>(contexts_.size());
    context_index_.insert(hash, last_context_, [this](std::uint32_t number) { return contexts_[number].hash(); });
    contexts_.push_back(wanted);
    return last_context_;
}

// Reverses packed(): the ids are set only where their flag bits are. The number must be one that
// context() of this same store returned.
ShownTextStore::Context ShownTextStore::context_at(std::uint32_t number) const
{
    const PackedContext& packed = contexts_[number];
    Context context;
    context.actual_text_present = (packed.flags & 1) != 0;
    if ((packed.flags & 2) != 0) {
        context.page_object_id = PdfObjectId{packed.page_number, packed.page_generation};
    }
    if ((packed.flags & 4) != 0) {
        context.marked_content_id = packed.marked_content_id;
    }
    return context;
}

ShownTextStore& ShownBytes::store()
{
    if (!store_) {
        store_ = std::make_shared<ShownTextStore>();
    }
    return *store_;
}

ShownBytes::Data& ShownBytes::writable()
{
    // Copies share the runs; the first to append gets its own.
    if (!data_) {
        data_ = std::make_shared<Data>();
        // The runs hold only text numbers, so they need the store to find the bytes. This is a
        // plain pointer; store_ is what keeps the store alive.
        data_->runs.store = &store();
    } else if (data_.use_count() > 1) {
        // Copies the runs with their numbers and store pointer; the texts themselves stay shared
        // in the store.
        data_ = std::make_shared<Data>(*data_);
    }
    return *data_;
}

void ShownBytes::append(std::string_view piece, std::size_t count)
{
    if (piece.empty() || count == 0) {
        return;
    }
    append_numbered(store().text(piece), piece.size(), count);
}

// The number must come from the store this object already has; unlike append, this creates none.
void ShownBytes::append_held(std::uint32_t text) { append_numbered(text, store_->bytes(text).size(), 1); }

void ShownBytes::append(const ShownBytes& other)
{
    if (other.empty()) {
        return;
    }
    // With no runs of its own yet, the object takes over the other's runs and store, so nothing
    // has to be numbered again.
    if (!data_) {
        *this = other;
        return;
    }
    // Held while appending: `other` may be these very bytes.
    const ShownBytes source = other;
    // The extra owner also makes writable() copy the data if both sides share it, so this loop
    // walks runs that do not change while new ones are added.
    for (const Run& run : source.runs()) {
        // With a common store the numbers can be used directly; otherwise the bytes are looked up
        // in, or added to, this object's store.
        if (source.store_ == store_) {
            append_numbered(run.text, run.piece.size(), run.count);
        } else {
            append(run.piece, run.count);
        }
    }
}

void ShownBytes::append_numbered(std::uint32_t text, std::size_t piece_size, std::size_t count)
{
    if (piece_size == 0 || count == 0) {
        return;
    }
    Data& data = writable();
    const std::size_t most = static_cast<std::size_t>(-1);
    // The division detects a product that would overflow, and the size then stays at the maximum
    // instead of wrapping around.
    data.size = saturating_add(data.size, piece_size > most / count ? most : piece_size * count);
    std::deque<Runs::Held>& held = data.runs.held;
    constexpr std::uint32_t most_in_run = std::numeric_limits<std::uint32_t>::max();
    // Appending a text twice and then three times more leaves one run with count 5. Filling the
    // last run before starting another makes the runs independent of how the repeats were split
    // over calls, which operator== relies on.
    if (!held.empty() && held.back().text == text) {
        const std::size_t added = std::min<std::size_t>(count, most_in_run - held.back().count);
        held.back().count += static_cast<std::uint32_t>(added);
        count -= added;
    }
    // Repeats beyond the 32-bit limit spill into further runs: 5000000000 repeats of a new text
    // become runs of 4294967295 and 705032705.
    while (count > 0) {
        const std::size_t added = std::min<std::size_t>(count, most_in_run);
        held.push_back(Runs::Held{text, static_cast<std::uint32_t>(added)});
        count -= added;
    }
}

const ShownBytes::Runs& ShownBytes::runs() const
{
    static const Runs none;
    return data_ ? data_->runs : none;
}

std::string ShownBytes::joined() const
{
    std::string bytes;
    bytes.reserve(size());
    for (const Run& run : runs()) {
        for (std::size_t repeat = 0; repeat < run.count; ++repeat) {
            bytes += run.piece;
        }
    }
    return bytes;
}

// Compares run by run, not the joined bytes: "ab" appended twice is not equal to "abab" appended
// once, though joined() gives the same for both. Pieces are compared by content, so the two sides
// may use different stores.
bool ShownBytes::operator==(const ShownBytes& other) const
{
    return size() == other.size() &&
           std::ranges::equal(runs(), other.runs(), [](const Run& left, const Run& right) {
               return left.count == right.count && left.piece == right.piece;
           });
}

// Handles point at elements of the deque, which stay in place when it grows at the end; a vector
// would move the strings and leave earlier handles dangling.
SharedText SummaryStore::text(std::string_view bytes)
{
    const std::deque<std::string>& texts = *texts_;
    const std::size_t hash = text_hash(bytes);
    const auto held = text_index_.find(
        hash, [&](std::uint32_t position) { return text_hashes_[position] == hash && texts[position] == bytes; });
    if (held) {
        return SharedText(texts_, &texts[*held]);
    }
    text_index_.insert(hash, static_cast<std::uint32_t>(texts.size()),
                       [this](std::uint32_t position) { return text_hashes_[position]; });
    text_hashes_.push_back(hash);
    texts_->emplace_back(bytes);
    return SharedText(texts_, &texts_->back());
}

// Equal elements give back the array kept the first time. As same_value compares arrays by
// address, this is what makes arrays built separately from equal elements compare equal.
pdf::Object SummaryStore::array(std::span<const pdf::Object> elements)
{
    const std::size_t hash = elements_hash(elements);
    const auto [first, last] = arrays_.equal_range(hash);
    // Arrays of different content may share a hash, so each candidate is checked element by
    // element.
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
