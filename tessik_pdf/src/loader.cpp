// Loading objects: indirect objects at offsets, streams, object streams and the whole run.
#include "loader.hpp"
#include "stream_decode.hpp"

#include <tessik/checked_arithmetic.hpp>

#include <algorithm>
#include <utility>

namespace tessik::pdf {

using namespace detail;

// Finds a slot by object number in either phase of the table: through the hash map until freeze(),
// by binary search over the sorted entries afterwards. The Ref refers to the stored fields, so
// callers change the slot through it, and one obtained before freeze() must not be used after it.
std::optional<SlotTable::Ref> SlotTable::find(std::uint32_t number)
{
    if (!frozen_) {
        const auto found = growing_.find(number);
        if (found == growing_.end()) {
            return std::nullopt;
        }
        Slot& slot = found->second;
        return Ref{slot.entry, slot.state, slot.id, slot.object};
    }
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), number,
                                        [](const XrefEntry& entry, std::uint32_t key) { return entry.number < key; });
    if (found == entries_.end() || found->number != number) {
        return std::nullopt;
    }
    return ref(static_cast<std::size_t>(found - entries_.begin()));
}

// Moves the slots from the hash map into three parallel vectors ordered by object number. The same
// index means the same object in each of them, and both find() and the order of the finished
// document rest on this.
void SlotTable::freeze()
{
    std::vector<Slot*> ordered;
    ordered.reserve(growing_.size());
    for (auto& [number, slot] : growing_) {
        ordered.push_back(&slot);
    }
    std::sort(ordered.begin(), ordered.end(), [](const Slot* left, const Slot* right) { return left->entry.number < right->entry.number; });
    entries_.reserve(ordered.size());
    states_.reserve(ordered.size());
    loaded_.reserve(ordered.size());
    for (Slot* slot : ordered) {
        entries_.push_back(slot->entry);
        states_.push_back(slot->state);
        loaded_.push_back(IndirectObject{slot->id, slot->object});
    }
    // Swapping with an empty map gives the memory back, which clear() need not do.
    std::unordered_map<std::uint32_t, Slot>().swap(growing_);
    frozen_ = true;
}

// Packs the loaded objects to the front, keeping their order, and hands them over. It empties the
// states as well, so the table cannot be searched or loaded from afterwards.
std::vector<IndirectObject> SlotTable::take_loaded()
{
    std::size_t kept = 0;
    for (std::size_t index = 0; index < loaded_.size(); ++index) {
        if (states_[index] == LoadState::Loaded) {
            // The write index never passes the read index, so no object is overwritten before it
            // has been looked at.
            loaded_[kept++] = loaded_[index];
        }
    }
    loaded_.resize(kept);
    // Free and missing entries leave room behind; give it back when it is more than a little.
    if (loaded_.capacity() - kept > kept / 8) {
        // With 800 objects kept, the vector is shrunk once more than 100 places are unused.
        loaded_.shrink_to_fit();
    }
    std::vector<LoadState>().swap(states_);
    return std::move(loaded_);
}

// Decodes a stream under two limits: max_decoded_size for this stream alone and, where a total is
// given, what is left of it for all streams decoded during loading. The output reuses the buffer
// in spare_decoded_, which is empty until keep_spare() returns one.
std::expected<std::string, Error> Loader::decode_while_loading(const Stream& stream)
{
    LoadDecodeTotal* total = options_.decode_total;
    // The decoded count must not exceed the limit, or this subtraction would wrap; the capped
    // addition below keeps it so.
    const std::size_t room = total != nullptr ? total->limit - total->decoded : std::numeric_limits<std::size_t>::max();
    const std::size_t cap = std::min(options_.max_decoded_size, room);
    // Filters and their parameters are direct in practice; references are followed only to
    // objects already loaded, so that decoding never starts another load.
    std::string decoded = std::move(spare_decoded_);
    std::size_t discarded = 0;
    auto status = detail::decode_stream_data(stream.dictionary(), stream.data(), cap,
                                             [this](const Object& object) -> Object {
                                                 const std::optional<ObjectId> reference = object.as_reference();
                                                 if (!reference) {
                                                     return object;
                                                 }
                                                 const auto slot = slots_.find(reference->number);
                                                 // The generation has to match as well; a reference
                                                 // to another generation, or to an object not loaded
                                                 // yet, reads as a null object.
                                                 if (!slot || slot->state != State::Loaded || slot->id != *reference) {
                                                     return Object();
                                                 }
                                                 return slot->object;
                                             },
                                             decoded, DecodeOptions{.discarded_bytes = &discarded});
    if (total != nullptr) {
        // The output, and what whole-buffer inflates let go on the way, which may pass the room.
        const std::size_t produced = checked::saturating_add(decoded.size(), discarded);
        // With a limit of 100 and 70 used, the room is 30. An output of 20 with 25 discarded makes
        // 45: 30 are added, the total stands at its limit, and the call fails because 45 is more
        // than 30.
        total->decoded += std::min(produced, room);
        // A decode limit is put down to the total only where the room was the smaller of the two
        // caps. Otherwise the stream broke its own limit, and its error is returned unchanged
        // below.
        const bool capped_by_total =
            !status && status.error().kind == ErrorKind::DecodeLimit && cap < options_.max_decoded_size;
        if (produced > room || capped_by_total) {
            total->exhausted = true;
            return std::unexpected(Error{ErrorKind::DecodeLimit,
                                         fmt::format("streams decoded while loading exceed the total of {} bytes",
                                                     total->limit)});
        }
    }
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    return decoded;
}

// Finds the value of /Length, following a reference if need be. An empty result is no error: it
// sends parse_indirect_at() to search for endstream. An error comes only from the nested load and
// is passed up.
std::expected<std::optional<std::uint64_t>, Error> Loader::stream_length(const Dictionary& dictionary, std::size_t depth)
{
    const Object* length = dictionary.find("Length");
    if (length == nullptr) {
        return std::nullopt;
    }
    const std::optional<ObjectId> reference = length->as_reference();
    if (!reference) {
        return non_negative(length);
    }
    if (scanning_) {
        return std::nullopt;  // the scan finds data by endstream instead of loading objects
    }
    // The nested load uses the same parser and moves its lexer, so the caller has to seek again
    // before it reads on. The raised depth bounds chains of such loads.
    auto target = load(reference->number, depth + 1);
    if (!target) {
        return std::unexpected(target.error());
    }
    return non_negative(*target);
}

// Adds bytes read to the work done so far and returns an error once the budget is passed. Bytes
// covered by several objects count once for each reading, which stops a small file from causing
// endless work. The bytes then go to the meter too.
std::optional<Error> Loader::charge(std::size_t bytes)
{
    work_ += bytes;
    if (work_ > work_budget_) {
        return Error{ErrorKind::LimitExceeded, "the file's objects overlap too much to be read in reasonable time"};
    }
    return charge_parsed(bytes);
}

// Converts bytes to meter units and carries the remainder over, so that many small objects are not
// free. If a unit were 1000 bytes, two calls of 600 would charge 0 and then 1, leaving 200 for the
// next call.
std::optional<Error> Loader::charge_parsed(std::size_t bytes)
{
    parsed_unmetered_ += bytes;
    const std::size_t units = parsed_unmetered_ / parsed_bytes_per_unit;
    parsed_unmetered_ %= parsed_bytes_per_unit;
    return charge_meter(units);
}

// Without a meter there is no ceiling, and nothing is charged.
std::optional<Error> Loader::charge_meter(std::uint64_t units)
{
    if (options_.meter == nullptr || options_.meter->charge(units)) {
        return std::nullopt;
    }
    return Error{ErrorKind::LimitExceeded,
                 fmt::format("the work of reading the document exceeds the work meter's ceiling of {} units",
                             options_.meter->ceiling())};
}

// Reads "number generation obj" at position and leaves the lexer behind the keyword, where
// parse_indirect_at() reads the value. After a failure the lexer stands wherever reading stopped.
std::optional<ObjectId> Loader::object_header_at(std::size_t position)
{
    Lexer& lexer = parser_.lexer();
    lexer.seek(position);
    // An object number is digits alone: where anything else stands, there is no header, and it is
    // not read on (an offset that misses its object may land in a run of megabytes).
    lexer.skip_whitespace_and_comments();
    const std::string_view bytes = lexer.bytes();
    if (lexer.position() >= bytes.size() || !is_decimal_digit(byte_at(bytes, lexer.position()))) {
        return std::nullopt;
    }
    const Token number = lexer.next();
    const Token generation = lexer.next();
    const Token keyword = lexer.next();
    // The upper bounds make the narrowing casts below lossless: numbers up to 4294967295 and
    // generations up to 65535.
    if (!is_unsigned_integer(lexer, number, std::numeric_limits<std::uint32_t>::max()) ||
        !is_unsigned_integer(lexer, generation, std::numeric_limits<std::uint16_t>::max()) ||
        !lexer.is_keyword(keyword, "obj")) {
        return std::nullopt;
    }
    return ObjectId{static_cast<std::uint32_t>(number.integer), static_cast<std::uint16_t>(generation.integer)};
}

// Reads one indirect object: the header, the value and, where a dictionary is followed by the
// stream keyword, the data. The end it reports lies after endobj, or after the last part read when
// endobj is absent. load_entry() passes the expected identity so that an offset leading to another
// object is refused.
std::expected<Loader::ParsedObject, Error> Loader::parse_indirect_at(std::size_t position, std::size_t depth,
                                                                     std::optional<ObjectId> expected)
{
    // The budget is already passed here, so charging 0 bytes is certain to return the error that
    // is dereferenced.
    if (work_ > work_budget_) {
        return std::unexpected(*charge(0));
    }
    const std::optional<ObjectId> header = object_header_at(position);
    if (!header) {
        return std::unexpected(invalid_object(fmt::format("no object header at offset {}", position)));
    }
    Lexer& lexer = parser_.lexer();
    ParsedObject parsed{.id = *header};
    if (expected && parsed.id != *expected) {
        return std::unexpected(invalid_object(fmt::format("expected object {} {} at offset {}, found {} {}", expected->number,
                                                          expected->generation, position, parsed.id.number,
                                                          parsed.id.generation)));
    }
    auto value = parser_.read_object();
    // Charged before the value is checked, so that failed attempts use up the budget as well.
    if (auto exhausted = charge(lexer.position() - position)) {
        return std::unexpected(std::move(*exhausted));
    }
    if (!value) {
        return std::unexpected(invalid_object(fmt::format("object {} {} at offset {}: {}", parsed.id.number,
                                                          parsed.id.generation, position, value.error().message)));
    }
    std::size_t after_value = lexer.position();
    const Token next = lexer.next();
    if (!lexer.is_keyword(next, "stream") || !value->as_dictionary()) {
        // Any other token after the value may belong to the next object, so the end falls back to
        // where the value stopped.
        parsed.end = lexer.is_keyword(next, "endobj") ? next.end : after_value;
        parsed.object = std::move(*value);
        return parsed;
    }

    // Stream data starts after the end-of-line marker that follows the keyword (spaces before
    // it and a lone CR are tolerated).
    std::size_t data_start = next.end;
    while (data_start < bytes_.size() && (bytes_[data_start] == ' ' || bytes_[data_start] == '\t')) {
        ++data_start;
    }
    if (data_start < bytes_.size() && bytes_[data_start] == '\r') {
        ++data_start;
        if (data_start < bytes_.size() && bytes_[data_start] == '\n') {
            ++data_start;
        }
    } else if (data_start < bytes_.size() && bytes_[data_start] == '\n') {
        ++data_start;
    } else {
        // Without an end-of-line marker the blanks skipped above may be data, so the data starts
        // directly after the keyword.
        data_start = next.end;
    }

    const Dictionary dictionary = *value->as_dictionary();
    auto length = stream_length(dictionary, depth);
    if (!length) {
        return std::unexpected(length.error());
    }
    std::optional<std::size_t> data_end;
    std::size_t endstream = std::string_view::npos;
    // Comparing with the bytes that remain, and not adding to data_start first, keeps a huge
    // /Length from overflowing. The length is then believed only if endstream really follows it.
    if (*length && **length <= bytes_.size() - data_start) {
        lexer.seek(data_start + static_cast<std::size_t>(**length));
        lexer.skip_whitespace_and_comments();
        // Charges just what was skipped after the data, which can be long when it looks like a
        // comment.
        if (auto exhausted = charge(lexer.position() - data_start - static_cast<std::size_t>(**length))) {
            return std::unexpected(std::move(*exhausted));
        }
        // Data may run right up to the keyword: only the byte after it must be a boundary.
        if (bytes_.substr(lexer.position()).starts_with("endstream") && is_pdf_boundary_at(bytes_, lexer.position() + 9)) {
            data_end = data_start + static_cast<std::size_t>(**length);
            endstream = lexer.position();
        }
    }
    if (!data_end) {
        // The scan is exempt from the strict rule because stream_length() does not resolve
        // references during it, so a correct indirect /Length is unknown there.
        if (options_.strict && !scanning_) {
            return std::unexpected(invalid_object(fmt::format("object {} {} at offset {}: stream /Length does not reach endstream",
                                                              parsed.id.number, parsed.id.generation, position)));
        }
        endstream = find_keyword(bytes_, "endstream", data_start).value_or(std::string_view::npos);
        // The search is charged for the bytes it went over, found or not; otherwise many streams
        // without endstream could each search the rest of the file at no cost.
        if (auto exhausted = charge((endstream == std::string_view::npos ? bytes_.size() : endstream) - data_start)) {
            return std::unexpected(std::move(*exhausted));
        }
        if (endstream == std::string_view::npos) {
            return std::unexpected(invalid_object(fmt::format("object {} {} at offset {}: stream without endstream",
                                                              parsed.id.number, parsed.id.generation, position)));
        }
        data_end = data_end_before(bytes_, data_start, endstream);
    }
    parsed.object = Object(arena().stream(dictionary, bytes_.substr(data_start, *data_end - data_start), data_start));
    // The keyword endstream is 9 bytes long. The lexer is moved behind it to see whether endobj
    // follows, which then becomes the end.
    parsed.end = endstream + 9;
    lexer.seek(parsed.end);
    const Token closing = lexer.next();
    if (lexer.is_keyword(closing, "endobj")) {
        parsed.end = closing.end;
    }
    return parsed;
}

// Returns the decoded contents of an object stream, decoding them on the first request and caching
// them. A null pointer means the stream is unusable but loading may go on; an error ends the
// request.
std::expected<Loader::ObjectStreamContents*, Error> Loader::object_stream(std::uint32_t number, std::size_t depth)
{
    const auto cached = object_streams_.find(number);
    if (cached != object_streams_.end()) {
        return cached->second.get();
    }
    // A count of 0 means that the listed members have been dealt with and member_loaded() has let
    // the contents go, so the stream is not decoded a second time.
    if (const auto pending = members_pending_.find(number); pending != members_pending_.end() && pending->second == 0) {
        return &released_object_stream_;
    }
    const auto fail = [&](std::string message) -> std::expected<ObjectStreamContents*, Error> {
        if (options_.strict) {
            return std::unexpected(invalid_object(fmt::format("object stream {}: {}", number, message)));
        }
        // The failure is cached as null, so that the stream's other members do not decode it
        // again.
        object_streams_[number] = nullptr;
        return nullptr;
    };
    // The holder is an object of its own and goes through load(), which also decrypts it and
    // catches a stream that depends on itself.
    auto holder = load(number, depth + 1);
    if (!holder) {
        return std::unexpected(holder.error());
    }
    const std::optional<Stream> stream = *holder ? stream_of_type(**holder, "ObjStm") : std::nullopt;
    if (!stream) {
        return fail("not an object stream");
    }
    const auto count = non_negative(stream->dictionary().find("N"));
    const auto first = non_negative(stream->dictionary().find("First"));
    auto decoded = decode_while_loading(*stream);
    if (!decoded) {
        // Running into a decode limit is an error even in lenient mode; other decoding failures
        // make just this stream unusable.
        if (decoded.error().kind == ErrorKind::DecodeLimit) {
            return std::unexpected(decoded.error());
        }
        return fail(decoded.error().message);
    }
    // Each member needs at least two numbers and their separators, which bounds /N by the data.
    if (!count || !first || *first > decoded->size() || *count > decoded->size() / 2) {
        return fail("invalid /N or /First");
    }
    ObjectStreamContents contents;
    contents.data = std::move(*decoded);
    // Members are read from the decoded bytes, which earn their own share of parsing work.
    work_budget_ += work_per_byte * contents.data.size();
    contents.first = static_cast<std::size_t>(*first);
    // The lexer sees only the bytes before /First, so a short member table cannot run on into the
    // objects.
    Lexer lexer(std::string_view(contents.data).substr(0, contents.first));
    for (std::uint64_t member = 0; member < *count; ++member) {
        const Token object_number = lexer.next();
        const Token offset = lexer.next();
        if (!is_unsigned_integer(lexer, object_number, std::numeric_limits<std::uint32_t>::max()) ||
            !is_unsigned_integer(lexer, offset, static_cast<std::int64_t>(contents.data.size() - contents.first))) {
            // An offset may be at most the size of the data after /First, which keeps the later
            // seek to first + offset within the data.
            return fail("malformed member table");
        }
        contents.members.emplace_back(static_cast<std::uint32_t>(object_number.integer), static_cast<std::size_t>(offset.integer));
    }
    if (auto exhausted = charge_parsed(lexer.position())) {
        return std::unexpected(std::move(*exhausted));
    }
    auto& stored = object_streams_[number];
    stored = std::make_unique<ObjectStreamContents>(std::move(contents));
    // Once run() has filled members_listed_, the listed members are parsed together here and the
    // decoded bytes are let go. The list is erased because this is done once for a stream.
    if (const auto listed = members_listed_.find(number); listed != members_listed_.end()) {
        parse_listed_members(*stored, listed->second);
        members_listed_.erase(listed);
    }
    return stored.get();
}

// Parses one member of a decoded object stream. The index in the cross-reference entry counts only
// if the member table has the same object number there; strict mode accepts nothing else, while
// lenient mode looks the number up in the table.
std::expected<Object, Error> Loader::parse_member(ObjectStreamContents& stream, const XrefEntry& entry)
{
    std::optional<std::size_t> offset;
    if (entry.index < stream.members.size() && stream.members[entry.index].first == entry.number) {
        offset = stream.members[entry.index].second;
    } else if (!options_.strict) {
        // The entry's index is wrong; look the number up (the last listing wins).
        if (stream.by_number.empty()) {
            for (const auto& [number, member_offset] : stream.members) {
                stream.by_number[number] = member_offset;
            }
        }
        const auto found = stream.by_number.find(entry.number);
        if (found != stream.by_number.end()) {
            offset = found->second;
            // Finding the object by its number means the entry was wrong, so it is reported as
            // placed.
            record_placed(ObjectId{entry.number, 0});
        }
    }
    if (!offset) {
        return std::unexpected(invalid_object(fmt::format("object {} is not at index {} of object stream {}", entry.number,
                                                          entry.index, entry.stream)));
    }
    // Members are read as leniently as objects outside object streams.
    Parser parser(stream.data, arena(), Parser::Options{.borrow_source = false, .invalid_hex_digits = !options_.strict});
    // Offsets in the member table count from /First. The parser must not borrow from the source,
    // because parse_listed_members() moves stream.data away while the parsed objects live on.
    parser.lexer().seek(stream.first + *offset);
    auto value = parser.read_object();
    if (auto exhausted = charge(parser.lexer().position() - stream.first - *offset)) {
        return std::unexpected(std::move(*exhausted));
    }
    if (!value) {
        return std::unexpected(invalid_object(fmt::format("object {} in object stream {}: {}", entry.number, entry.stream,
                                                          value.error().message)));
    }
    return value;
}

// Parses the listed members that are still needed and then releases the decoded bytes. Failures
// are stored like results and come to light when load_entry() takes the member.
void Loader::parse_listed_members(ObjectStreamContents& stream, std::span<const std::uint32_t> numbers)
{
    for (const std::uint32_t number : numbers) {
        const auto slot = slots_.find(number);
        // Loading is included because the member whose load caused this decoding is already in
        // that state.
        if (slot && (slot->state == State::Pending || slot->state == State::Loading)) {
            stream.parsed.emplace(number, parse_member(stream, slot->entry));
        }
    }
    // The exchange leaves a proper empty string in the stream, while the old buffer is offered for
    // the next decoding.
    keep_spare(std::exchange(stream.data, std::string()));
}

// Keeps the larger of two buffers for decode_while_loading(), which saves allocating again for
// each stream.
void Loader::keep_spare(std::string&& decoded)
{
    if (decoded.capacity() > spare_decoded_.capacity()) {
        spare_decoded_ = std::move(decoded);
    }
}

// Counts down the members of an object stream still to be loaded and drops its cached contents at
// zero. Before run() has filled members_pending_ there is no count to find, and nothing is
// released.
void Loader::member_loaded(std::uint32_t stream)
{
    const auto pending = members_pending_.find(stream);
    if (pending == members_pending_.end() || --pending->second > 0) {
        return;
    }
    const auto contents = object_streams_.find(stream);
    if (contents != object_streams_.end() && contents->second) {
        // No member is left to read: the bytes, the member table and the cache entry go.
        keep_spare(std::move(contents->second->data));
        object_streams_.erase(contents);
    }
}

// Reads the object an entry points to, either at a file offset or from an object stream. On
// success id receives the identity, which for an offset is the one in the object's header; on
// failure it is left alone.
std::expected<Object, Error> Loader::load_entry(const XrefEntry& entry, std::size_t depth, ObjectId& id)
{
    if (entry.kind == XrefEntry::Kind::InUse) {
        // Offsets count from the header, not from the start of the file. With 100 bytes and a
        // header at 10, offset 89 is the last one accepted. Subtracting on this side avoids an
        // overflow in the sum.
        if (entry.offset >= bytes_.size() - document_.header_offset_) {
            return std::unexpected(invalid_object(fmt::format("object {} has offset {} outside the file", entry.number, entry.offset)));
        }
        auto parsed = parse_indirect_at(document_.header_offset_ + static_cast<std::size_t>(entry.offset), depth,
                                        ObjectId{entry.number, entry.generation});
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        id = parsed->id;
        return std::move(parsed->object);
    }

    auto contents = object_stream(entry.stream, depth);
    if (!contents) {
        return std::unexpected(contents.error());
    }
    if (*contents == nullptr) {
        return std::unexpected(invalid_object(fmt::format("object {} is in an unusable object stream", entry.number)));
    }
    ObjectStreamContents& stream = **contents;
    // A member parsed in advance is moved out and then erased, which is enough because load()
    // reads a slot once; otherwise it is parsed now.
    const auto parsed = stream.parsed.find(entry.number);
    std::expected<Object, Error> member =
        parsed != stream.parsed.end() ? std::move(parsed->second) : parse_member(stream, entry);
    if (parsed != stream.parsed.end()) {
        stream.parsed.erase(parsed);
    }
    if (member) {
        id = ObjectId{entry.number, 0};
    }
    return member;
}

// Returns the object with this number, reading it on the first request. Null stands for an object
// that is unlisted, free or could not be read; an error is kept for what must stop the load. A
// slot goes from Pending through Loading to Loaded or Missing, and those last two are answered
// without reading again. The pointer leads into the slot table, so it does not outlast freeze().
std::expected<const Object*, Error> Loader::load(std::uint32_t number, std::size_t depth)
{
    const auto found = slots_.find(number);
    if (!found) {
        return nullptr;
    }
    const SlotTable::Ref slot = *found;
    switch (slot.state) {
    case State::Loaded:
        return &slot.object;
    case State::Missing:
        return nullptr;
    // Reached when an object needs itself, such as a stream whose /Length refers to the stream. In
    // lenient mode it counts as absent, which breaks the circle.
    case State::Loading:
        if (options_.strict) {
            return std::unexpected(invalid_object(fmt::format("object {} depends on itself while loading", number)));
        }
        return nullptr;
    case State::Pending:
        break;
    }
    if (number == 0 || slot.entry.kind == XrefEntry::Kind::Free ||
        (encrypted_ && !security_ && slot.entry.kind == XrefEntry::Kind::Compressed)) {
        // Object 0 heads the free list, whatever its entry says: it is never an object to read.
        // Objects in object streams of a document that stays encrypted cannot be read.
        slot.state = State::Missing;
        return nullptr;
    }
    if (depth > max_load_nesting) {
        if (options_.strict) {
            return std::unexpected(invalid_object(
                fmt::format("object {} is nested in other objects more than {} deep", number, max_load_nesting)));
        }
        // The slot stays Pending, so a later request at a lower depth can still read the object.
        return nullptr;
    }
    // Set before reading, because load_entry() may come back to load() for the same number.
    slot.state = State::Loading;
    auto object = load_entry(slot.entry, depth, slot.id);
    // Counted whether or not the read succeeded, since a failed member will not be asked for
    // again. The object has already been moved out of the stream's contents, so these may go.
    if (slot.entry.kind == XrefEntry::Kind::Compressed) {
        member_loaded(slot.entry.stream);
    }
    if (object) {
        if (placed_by_repair(slot.entry)) {
            record_placed(slot.id);
        }
        // Members of object streams are plain text inside their decrypted holder.
        slot.object = slot.entry.kind == XrefEntry::Kind::InUse ? decrypted(*object, slot.id) : *object;
        slot.state = State::Loaded;
        return &slot.object;
    }
    // A fatal error ends the load here; after any other, a definition elsewhere in the file is
    // tried before the object is given up.
    if (fatal(object.error())) {
        slot.state = State::Missing;
        return std::unexpected(object.error());
    }
    auto recovered = recovered_by_scanning(slot.entry);
    if (!recovered) {
        return std::unexpected(recovered.error());
    }
    if (*recovered != nullptr) {
        // The slot takes the identity found by the scan, and decryption uses it too.
        record_placed((*recovered)->id);
        slot.id = (*recovered)->id;
        slot.object = decrypted((*recovered)->object, slot.id);
        slot.state = State::Loaded;
        return &slot.object;
    }
    slot.state = State::Missing;
    // The first error is the one recorded, since it tells why the place the entry lists could not
    // be read.
    record_unread(ObjectId{slot.entry.number, slot.entry.generation}, std::move(object.error()));
    return nullptr;
}

// Looks for another definition of an object whose entry points to the wrong place. Null means
// there is no replacement. Only entries with a file offset are considered, since a scan position
// cannot stand in for a place in an object stream.
std::expected<const Loader::ScannedObject*, Error> Loader::recovered_by_scanning(const XrefEntry& entry)
{
    if (entry.kind != XrefEntry::Kind::InUse) {
        return nullptr;
    }
    if (entry.offset < bytes_.size() - document_.header_offset_ &&
        opens_definition_of(bytes_, document_.header_offset_ + static_cast<std::size_t>(entry.offset), entry.number)) {
        // The entry leads to the right object, so the object itself is damaged; taking another
        // definition would silently replace it.
        return nullptr;
    }
    const auto& scanned = scanned_objects();
    // Looked at after scanned_objects(), since it tells whether that scan came through.
    if (scan_error_) {
        return std::unexpected(*scan_error_);
    }
    const auto found = scanned.find(entry.number);
    // A definition with another generation, or one at an offset that an older section listed, is
    // refused: it could bring back content that a later update replaced.
    if (found == scanned.end() || found->second.id.generation != entry.generation ||
        listed_by_older_section(entry.number, found->second.position)) {
        return nullptr;
    }
    return &found->second;
}

// Tells whether position is among the superseded offsets kept for this number. Those count from
// the header, so position is converted first, and one before the header is ruled out because the
// subtraction would wrap.
bool Loader::listed_by_older_section(std::uint32_t number, std::size_t position) const
{
    const auto listed = superseded_offsets_.find(number);
    if (listed == superseded_offsets_.end() || position < document_.header_offset_) {
        return false;
    }
    return std::ranges::find(listed->second, position - document_.header_offset_) != listed->second.end();
}

void Loader::record_unread(ObjectId id, Error error)
{
    document_.unread_objects_.push_back(UnreadObject{id, std::move(error)});
}

void Loader::record_placed(ObjectId id) { document_.placed_objects_.push_back(id); }

// Tells whether this exact entry came from a repair. The list has to be sorted by number for the
// binary search; since one number may occur more than once, the entries that share it are compared
// in full.
bool Loader::placed_by_repair(const XrefEntry& entry) const
{
    const std::span<const XrefEntry> placed = options_.placed_by_repair;
    auto candidate = std::ranges::lower_bound(placed, entry.number, {}, &XrefEntry::number);
    for (; candidate != placed.end() && candidate->number == entry.number; ++candidate) {
        if (*candidate == entry) {
            return true;
        }
    }
    return false;
}

// Sets security_ when the document can be decrypted. Returning without an error and without a
// handler means that it stays encrypted and loading goes on. The trailer must contain Encrypt,
// because the lookup is dereferenced unchecked; run() calls this only for an encrypted document.
std::expected<void, Error> Loader::open_encryption()
{
    const Object entry = *document_.trailer_.find("Encrypt");
    std::optional<Dictionary> encrypt = entry.as_dictionary();
    if (const auto reference = entry.as_reference()) {
        // No handler exists yet, so load() returns the encryption dictionary just as it was read.
        auto loaded = load(reference->number, 0);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        // An object with the right number but another generation is not the one referred to. The
        // slot is certain to exist, as load() has just returned its object.
        if (*loaded == nullptr || slots_.find(reference->number)->id != *reference) {
            return {};
        }
        encrypt = (*loaded)->as_dictionary();
        // Remembered so that decrypted() and the pass at the end of this method leave this object
        // alone.
        encryption_object_ = *reference;
    }
    if (!encrypt) {
        return {};
    }
    // The first identifier of the file takes part in the key; a file without one uses nothing.
    std::string_view first_identifier;
    const Object* identifiers = document_.trailer_.find("ID");
    if (const auto array = identifiers ? identifiers->as_array() : std::nullopt; array && !array->empty() && array->front().as_string()) {
        first_identifier = array->front().as_string()->bytes;
    }
    auto opened = SecurityHandler::open(*encrypt, first_identifier);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    security_ = std::move(*opened);
    if (!security_) {
        encryption_object_.reset();
        return {};
    }
    // Objects read before the key was known (all of them when the file was rebuilt by scanning).
    slots_.for_each([&](const SlotTable::Ref& slot) {
        if (slot.state == State::Loaded && slot.id != encryption_object_) {
            slot.object = decrypted(slot.object, slot.id);
        }
    });
    return {};
}

// Returns the object unchanged when there is no handler. The identity takes part in decryption, so
// callers pass the one the object was found under.
Object Loader::decrypted(const Object& object, ObjectId id)
{
    // The encryption dictionary itself is never encrypted.
    if (!security_ || id == encryption_object_) {
        return object;
    }
    return security_->decrypt(object, id, arena());
}

// Records the outcome of decryption and takes Encrypt out of the trailer, as the loaded objects
// are now in plain form. It drops the handler, so it has to run after the last load; objects read
// later would stay encrypted.
void Loader::finish_decryption()
{
    if (!security_) {
        return;
    }
    document_.decrypted_ = true;
    document_.encryption_permissions_ = security_->permissions();
    document_.encryption_dictionary_ = encryption_object_;
    std::vector<DictionaryEntry> kept;
    for (const DictionaryEntry& entry : document_.trailer_.entries()) {
        if (entry.key != "Encrypt") {
            kept.push_back(entry);
        }
    }
    document_.trailer_ = arena().dictionary(kept);
    security_.reset();
}

void Loader::reconcile()
{
    // The account of the load: each listed object is the one read where its entry points, with
    // the number and generation the entry lists (members of object streams have generation 0), or
    // one placed where the cross-reference data was wrong, which has them too; any other
    // definition that a reading path might have taken for it is left out and listed as unread.
    slots_.for_each([&](const SlotTable::Ref& slot) {
        if (slot.state != State::Loaded) {
            return;
        }
        // An entry listing object 12 generation 0 where the slot holds 12 generation 1 ends as
        // Missing, with 12 0 among the unread objects.
        const ObjectId listed{slot.entry.number,
                              slot.entry.kind == XrefEntry::Kind::Compressed ? std::uint16_t{0} : slot.entry.generation};
        if (slot.id == listed) {
            return;
        }
        slot.state = State::Missing;
        record_unread(listed, invalid_object(fmt::format("object {} {} was read as object {} {}", listed.number,
                                                         listed.generation, slot.id.number, slot.id.generation)));
    });
}

// Moves the results from the slot table into the document. reconcile() has to come first, because
// it turns mismatched objects to Missing, and take_loaded() leaves those out.
void Loader::finish()
{
    reconcile();
    // Both come ascending by number. Every object keeps the number of its slot, so the objects
    // are in order by identity already; the check only guards that.
    document_.xref_entries_ = slots_.take_entries();
    document_.objects_ = slots_.take_loaded();
    std::vector<IndirectObject>& objects = document_.objects_;
    const auto by_identity = [](const IndirectObject& left, const IndirectObject& right) { return left.id < right.id; };
    if (!std::is_sorted(objects.begin(), objects.end(), by_identity)) {
        std::sort(objects.begin(), objects.end(), by_identity);
    }
    std::ranges::sort(document_.unread_objects_, {}, &UnreadObject::id);
    std::ranges::sort(document_.placed_objects_);
    // Needs the sorting above, as it drops equal neighbours only. An object can be recorded twice,
    // by parse_member() for a wrong index and by load() for a repaired entry.
    const auto repeated = std::ranges::unique(document_.placed_objects_);
    document_.placed_objects_.erase(repeated.begin(), repeated.end());
}

// Runs the whole load in a fixed order: header, cross-reference data or a rebuild by scanning,
// encryption, then the objects. The key has to be known before most objects are read, and the slot
// table is frozen after the last step that may add to it. The document is moved out at the end, so
// a Loader serves for one run.
std::expected<Document, Error> Loader::run()
{
    read_header();
    if (bytes_.substr(document_.header_offset_).starts_with(header_marker) == false) {
        if (options_.strict) {
            return std::unexpected(Error{ErrorKind::Syntax, "no %PDF- header"});
        }
    }

    bool chain_read = false;
    if (const auto startxref = find_startxref()) {
        auto chain = read_xref_chain(*startxref);
        if (chain) {
            // If the chain fails with an error that is not fatal, the flag stays false and the
            // file is rebuilt below, as it is when lenient mode finds no startxref.
            chain_read = true;
        } else if (fatal(chain.error())) {
            return std::unexpected(chain.error());
        }
    } else if (options_.strict) {
        return std::unexpected(broken_xref("no usable startxref"));
    }
    if (!chain_read) {
        auto rebuilt = reconstruct();
        if (!rebuilt) {
            return std::unexpected(rebuilt.error());
        }
    }
    encrypted_ = document_.is_encrypted();
    if (encrypted_) {
        auto opened = open_encryption();
        if (!opened) {
            return std::unexpected(opened.error());
        }
    }
    // Comes after the key is known, since object streams are encrypted as a whole. It is skipped
    // when the document stays encrypted, because load() would refuse their members anyway.
    if (!chain_read && (!encrypted_ || security_)) {
        auto members = add_object_stream_members();
        if (!members) {
            return std::unexpected(members.error());
        }
    }

    slots_.freeze();
    // Prepares the release of object streams: the counts serve member_loaded(), and the lists tell
    // object_stream() which members to parse at once. A stream with three listed members starts
    // with a count of 3.
    slots_.for_each([&](const SlotTable::Ref& slot) {
        if (slot.entry.kind == XrefEntry::Kind::Compressed) {
            ++members_pending_[slot.entry.stream];
            members_listed_[slot.entry.stream].push_back(slot.entry.number);
        }
    });
    // Streams decoded already (all of them when the file was rebuilt by scanning) let their
    // bytes go now; the others do as they are decoded.
    for (auto& [number, contents] : object_streams_) {
        const auto listed = members_listed_.find(number);
        // Contents are null for a stream that was found unusable; its list can stay, as nothing
        // will be parsed from it.
        if (contents && listed != members_listed_.end()) {
            parse_listed_members(*contents, listed->second);
            members_listed_.erase(listed);
        }
    }
    // Loading fills slots but never adds one, so the frozen order holds throughout.
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        // Starts at depth 0 for each object; those already read for another object or for
        // decryption return at once from their slot.
        auto loaded = load(slots_.number_at(index), 0);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
    }
    finish_decryption();
    finish();
    return std::move(document_);
}


}  // namespace tessik::pdf
