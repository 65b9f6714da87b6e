#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/pdf/parser.hpp>

#include "stream_decode.hpp"

namespace tessik::pdf {

struct Document::Storage {
    std::shared_ptr<const std::string> input;
    Arena arena;
};

namespace {

constexpr std::string_view header_marker = "%PDF-";
// Stream lengths and object streams may lead to other objects while one is loaded; this bounds
// how many such steps one object may take.
constexpr std::size_t max_load_nesting = 32;
// Cross-reference sections are read once per distinct offset; this bounds the chain as well.
constexpr std::size_t max_xref_sections = 65536;
// Fields of a cross-reference stream entry are at most this many bytes wide.
constexpr std::int64_t max_xref_field_width = 8;

Error invalid_object(std::string message) { return Error{ErrorKind::InvalidIndirectObject, std::move(message)}; }
Error broken_xref(std::string message) { return Error{ErrorKind::BrokenXref, std::move(message)}; }

bool keyword_at(std::string_view bytes, std::size_t position, std::string_view keyword)
{
    return position <= bytes.size() && bytes.substr(position).starts_with(keyword) &&
           (position == 0 || is_pdf_boundary(static_cast<unsigned char>(bytes[position - 1]))) &&
           is_pdf_boundary_at(bytes, position + keyword.size());
}

// The first occurrence of the keyword at or after `from` with a boundary on both sides.
std::size_t find_keyword(std::string_view bytes, std::string_view keyword, std::size_t from)
{
    for (std::size_t position = bytes.find(keyword, from); position != std::string_view::npos;
         position = bytes.find(keyword, position + 1)) {
        if (keyword_at(bytes, position, keyword)) {
            return position;
        }
    }
    return std::string_view::npos;
}

bool is_unsigned_integer(const Lexer& lexer, const Token& token, std::int64_t largest)
{
    if (token.kind != TokenKind::Integer || token.integer < 0 || token.integer > largest) {
        return false;
    }
    const std::string_view text = lexer.text(token);
    return text[0] != '+' && text[0] != '-';
}

std::optional<std::uint64_t> non_negative(const Object* object)
{
    const std::optional<std::int64_t> value = object ? object->as_integer() : std::nullopt;
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*value);
}

// The end of stream data that runs up to `endstream`: one end-of-line marker before the
// keyword belongs to the framing, not to the data.
std::size_t data_end_before(std::string_view bytes, std::size_t data_start, std::size_t endstream)
{
    std::size_t end = endstream;
    if (end > data_start && bytes[end - 1] == '\n') {
        --end;
        if (end > data_start && bytes[end - 1] == '\r') {
            --end;
        }
    } else if (end > data_start && bytes[end - 1] == '\r') {
        --end;
    }
    return end;
}

// The stream of an object whose dictionary has /Type with this name.
std::optional<Stream> stream_of_type(const Object& object, std::string_view type)
{
    const std::optional<Stream> stream = object.as_stream();
    const Object* value = stream ? stream->dictionary().find("Type") : nullptr;
    return value != nullptr && value->is_name(type) ? stream : std::nullopt;
}

std::uint64_t read_big_endian(std::string_view bytes, std::size_t position, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[position + index]);
    }
    return value;
}

}  // namespace

Document::Document() : storage_(std::make_shared<Storage>()) {}
Document::~Document() = default;

std::string_view Document::bytes() const { return *storage_->input; }

bool Document::is_encrypted() const
{
    const Object* encrypt = trailer_.find("Encrypt");
    return encrypt != nullptr && !encrypt->is_null();
}

const Object* Document::find(ObjectId id) const
{
    const auto found = std::lower_bound(objects_.begin(), objects_.end(), id,
                                        [](const IndirectObject& object, ObjectId key) { return object.id < key; });
    return found != objects_.end() && found->id == id ? &found->object : nullptr;
}

Object Document::resolve(const Object& object) const
{
    // A handful of hops covers real documents; longer chains and cycles read as null.
    constexpr int max_hops = 32;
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
    return current->is_reference() ? Object() : *current;
}

std::expected<std::string, Error> Document::decode_stream(const Stream& stream, std::size_t max_output) const
{
    return detail::decode_stream_data(stream.dictionary(), stream.data(), max_output,
                                      [this](const Object& object) -> Object { return resolve(object); });
}

// Builds a Document from a buffer: header, cross-reference chain (or a scan of the bytes when
// lenient and the chain is unusable), then every listed object.
class Loader {
public:
    Loader(std::shared_ptr<const std::string> input, const LoadOptions& options)
        : bytes_(*input), options_(options), parser_(bytes_, document_.storage_->arena)
    {
        document_.storage_->input = std::move(input);
    }

    std::expected<Document, Error> run();

private:
    enum class State : unsigned char { Pending, Loading, Loaded, Missing };

    struct Slot {
        XrefEntry entry;
        State state = State::Pending;
        ObjectId id{};
        Object object{};
    };

    struct ParsedObject {
        ObjectId id{};
        Object object{};
        std::size_t end = 0;
    };

    struct Section {
        Dictionary dictionary;
        std::vector<XrefEntry> entries;
        bool stream = false;
    };

    struct ObjectStreamContents {
        // Decoded; released once every member the cross-reference lists has been loaded, since
        // members copy the bytes they keep into the arena.
        std::string data;
        std::size_t first = 0;
        std::vector<std::pair<std::uint32_t, std::size_t>> members;  // object number, offset
    };

    struct ScannedObject {
        std::size_t position = 0;
        ObjectId id;
        Object object;
    };

    Arena& arena() { return document_.storage_->arena; }
    bool fatal(const Error& error) const { return options_.strict || error.kind == ErrorKind::DecodeLimit; }

    void read_header();
    std::optional<std::size_t> find_startxref() const;
    std::expected<void, Error> read_xref_chain(std::size_t position);
    std::expected<Section, Error> read_section(std::size_t position);
    std::expected<Section, Error> read_xref_table(std::size_t position);
    std::expected<Section, Error> read_xref_stream(std::size_t position);
    void merge(const std::vector<XrefEntry>& entries, bool free_entries);

    std::expected<ParsedObject, Error> parse_indirect_at(std::size_t position, std::size_t depth);
    std::expected<std::optional<std::uint64_t>, Error> stream_length(const Dictionary& dictionary, std::size_t depth);
    std::expected<const Object*, Error> load(std::uint32_t number, std::size_t depth);
    std::expected<Object, Error> load_entry(const XrefEntry& entry, std::size_t depth, ObjectId& id);
    std::expected<const ObjectStreamContents*, Error> object_stream(std::uint32_t number, std::size_t depth);
    std::expected<std::string, Error> decode_while_loading(const Stream& stream);
    void member_loaded(std::uint32_t stream);

    const std::unordered_map<std::uint32_t, ScannedObject>& scanned_objects();
    std::expected<void, Error> reconstruct();
    std::optional<Dictionary> find_trailer_by_scanning();
    void finish();

    Document document_;
    std::string_view bytes_;
    LoadOptions options_;
    Parser parser_;

    std::unordered_map<std::uint32_t, Slot> slots_;
    std::unordered_map<std::uint32_t, std::optional<ObjectStreamContents>> object_streams_;
    // Per object stream, how many listed members are still to be loaded.
    std::unordered_map<std::uint32_t, std::size_t> members_pending_;
    std::optional<std::unordered_map<std::uint32_t, ScannedObject>> scanned_;
    bool scanning_ = false;
    bool encrypted_ = false;
};

void Loader::read_header()
{
    const std::size_t header = bytes_.find(header_marker);
    if (header == std::string_view::npos) {
        return;
    }
    document_.header_offset_ = header;
    std::size_t end = header + header_marker.size();
    while (end < bytes_.size() && !is_pdf_boundary(static_cast<unsigned char>(bytes_[end]))) {
        ++end;
    }
    document_.version_ = bytes_.substr(header + header_marker.size(), end - header - header_marker.size());
}

std::optional<std::size_t> Loader::find_startxref() const
{
    const std::size_t keyword = bytes_.rfind("startxref");
    if (keyword == std::string_view::npos) {
        return std::nullopt;
    }
    Lexer lexer(bytes_, keyword + 9);
    const Token offset = lexer.next();
    if (!is_unsigned_integer(lexer, offset, std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    const auto value = static_cast<std::uint64_t>(offset.integer);
    if (value >= bytes_.size() - document_.header_offset_) {
        return std::nullopt;
    }
    return document_.header_offset_ + value;
}

void Loader::merge(const std::vector<XrefEntry>& entries, bool free_entries)
{
    for (const XrefEntry& entry : entries) {
        if ((entry.kind == XrefEntry::Kind::Free) == free_entries) {
            slots_.try_emplace(entry.number, Slot{.entry = entry});
        }
    }
}

std::expected<void, Error> Loader::read_xref_chain(std::size_t position)
{
    std::unordered_set<std::size_t> visited;
    std::size_t next = position;
    bool has_next = true;
    bool newest = true;
    while (has_next && visited.insert(next).second) {
        if (visited.size() > max_xref_sections) {
            return std::unexpected(Error{ErrorKind::LimitExceeded, "too many cross-reference sections"});
        }
        auto section = read_section(next);
        if (!section) {
            return std::unexpected(section.error());
        }
        const auto previous = non_negative(section->dictionary.find("Prev"));
        const auto hidden_stream = section->stream ? std::nullopt : non_negative(section->dictionary.find("XRefStm"));

        // Newer revisions win: an entry only fills a number no newer section has listed. In a
        // hybrid file the hidden stream lists objects that the table marks free for older readers.
        merge(section->entries, false);
        if (hidden_stream && *hidden_stream < bytes_.size() - document_.header_offset_) {
            auto hidden = read_xref_stream(document_.header_offset_ + *hidden_stream);
            if (!hidden) {
                return std::unexpected(hidden.error());
            }
            merge(hidden->entries, false);
            merge(hidden->entries, true);
            document_.has_xref_stream_ = true;
        }
        merge(section->entries, true);

        if (section->stream) {
            document_.has_xref_stream_ = true;
        }
        if (newest) {
            document_.trailer_ = std::move(section->dictionary);
            document_.xref_form_ = section->stream ? XrefForm::Stream : XrefForm::Table;
            newest = false;
        }
        has_next = false;
        if (previous && *previous < bytes_.size() - document_.header_offset_) {
            has_next = true;
            next = document_.header_offset_ + static_cast<std::size_t>(*previous);
        } else if (previous) {
            return std::unexpected(broken_xref(fmt::format("/Prev {} points outside the file", *previous)));
        }
    }
    return {};
}

std::expected<Loader::Section, Error> Loader::read_section(std::size_t position)
{
    if (bytes_.substr(position).starts_with("xref")) {
        return read_xref_table(position);
    }
    return read_xref_stream(position);
}

std::expected<Loader::Section, Error> Loader::read_xref_table(std::size_t position)
{
    Section section;
    Lexer& lexer = parser_.lexer();
    lexer.seek(position + 4);
    const auto malformed = [&](const Token& token) {
        return std::unexpected(broken_xref(fmt::format("malformed cross-reference table at offset {}", token.start)));
    };
    for (;;) {
        const Token first = lexer.next();
        if (lexer.is_keyword(first, "trailer")) {
            break;
        }
        const Token count = lexer.next();
        if (!is_unsigned_integer(lexer, first, std::numeric_limits<std::uint32_t>::max()) ||
            !is_unsigned_integer(lexer, count, std::numeric_limits<std::uint32_t>::max())) {
            return malformed(first);
        }
        // The count is untrusted: entries are read until it is reached or a token is missing,
        // so the work is bounded by the input.
        for (std::int64_t index = 0; index < count.integer; ++index) {
            const Token offset = lexer.next();
            const Token generation = lexer.next();
            const Token kind = lexer.next();
            const std::int64_t number = first.integer + index;
            const bool in_use = lexer.is_keyword(kind, "n");
            if (!is_unsigned_integer(lexer, offset, std::numeric_limits<std::int64_t>::max()) ||
                !is_unsigned_integer(lexer, generation, std::numeric_limits<std::uint16_t>::max()) ||
                (!in_use && !lexer.is_keyword(kind, "f")) || number > std::numeric_limits<std::uint32_t>::max()) {
                return malformed(offset);
            }
            section.entries.push_back(XrefEntry{
                .number = static_cast<std::uint32_t>(number),
                .generation = static_cast<std::uint16_t>(generation.integer),
                .kind = in_use ? XrefEntry::Kind::InUse : XrefEntry::Kind::Free,
                .offset = in_use ? static_cast<std::uint64_t>(offset.integer) : 0,
            });
        }
    }
    auto trailer = parser_.read_object();
    if (!trailer || !trailer->as_dictionary()) {
        return std::unexpected(broken_xref(fmt::format("no trailer dictionary after the table at offset {}", position)));
    }
    section.dictionary = *trailer->as_dictionary();
    return section;
}

std::expected<Loader::Section, Error> Loader::read_xref_stream(std::size_t position)
{
    auto parsed = parse_indirect_at(position, 0);
    if (!parsed) {
        if (parsed.error().kind == ErrorKind::DecodeLimit) {
            return std::unexpected(parsed.error());
        }
        return std::unexpected(broken_xref(fmt::format("no cross-reference data at offset {}: {}", position, parsed.error().message)));
    }
    const std::optional<Stream> stream = stream_of_type(parsed->object, "XRef");
    if (!stream) {
        return std::unexpected(broken_xref(fmt::format("no cross-reference stream at offset {}", position)));
    }
    const Dictionary& dictionary = stream->dictionary();
    auto data = decode_while_loading(*stream);
    if (!data) {
        if (data.error().kind == ErrorKind::DecodeLimit) {
            return std::unexpected(data.error());
        }
        return std::unexpected(broken_xref(fmt::format("cross-reference stream at offset {}: {}", position, data.error().message)));
    }

    const std::optional<Array> widths = dictionary.find("W") ? dictionary.find("W")->as_array() : std::nullopt;
    if (!widths || widths->size() != 3) {
        return std::unexpected(broken_xref("cross-reference stream without a usable /W"));
    }
    std::size_t width[3] = {};
    for (std::size_t field = 0; field < 3; ++field) {
        const auto value = non_negative(&(*widths)[field]);
        if (!value || static_cast<std::int64_t>(*value) > max_xref_field_width) {
            return std::unexpected(broken_xref("cross-reference stream with an invalid /W"));
        }
        width[field] = static_cast<std::size_t>(*value);
    }
    const std::size_t entry_size = width[0] + width[1] + width[2];
    if (entry_size == 0) {
        return std::unexpected(broken_xref("cross-reference stream with empty entries"));
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    if (const Object* index = dictionary.find("Index")) {
        const std::optional<Array> pairs = index->as_array();
        if (!pairs || pairs->size() % 2 != 0) {
            return std::unexpected(broken_xref("cross-reference stream with an invalid /Index"));
        }
        for (std::size_t item = 0; item < pairs->size(); item += 2) {
            const auto first = non_negative(&(*pairs)[item]);
            const auto count = non_negative(&(*pairs)[item + 1]);
            if (!first || !count) {
                return std::unexpected(broken_xref("cross-reference stream with an invalid /Index"));
            }
            ranges.emplace_back(*first, *count);
        }
    } else {
        const auto size = non_negative(dictionary.find("Size"));
        if (!size) {
            return std::unexpected(broken_xref("cross-reference stream without /Size"));
        }
        ranges.emplace_back(0, *size);
    }

    Section section;
    section.stream = true;
    std::size_t cursor = 0;
    const std::string_view entries = *data;
    for (const auto& [first, count] : ranges) {
        // Counts are checked against the data before anything is read or stored.
        if (count > (entries.size() - cursor) / entry_size || first + count > std::uint64_t{1} << 32) {
            return std::unexpected(broken_xref("cross-reference stream /Index goes past its data"));
        }
        for (std::uint64_t item = 0; item < count; ++item, cursor += entry_size) {
            const std::uint64_t type = width[0] == 0 ? 1 : read_big_endian(entries, cursor, width[0]);
            const std::uint64_t second = read_big_endian(entries, cursor + width[0], width[1]);
            const std::uint64_t third = read_big_endian(entries, cursor + width[0] + width[1], width[2]);
            XrefEntry entry{.number = static_cast<std::uint32_t>(first + item)};
            if (type == 0) {
                entry.generation = static_cast<std::uint16_t>(std::min<std::uint64_t>(third, 65535));
            } else if (type == 1) {
                if (third > std::numeric_limits<std::uint16_t>::max()) {
                    return std::unexpected(broken_xref("cross-reference stream entry with an invalid generation"));
                }
                entry.kind = XrefEntry::Kind::InUse;
                entry.offset = second;
                entry.generation = static_cast<std::uint16_t>(third);
            } else if (type == 2) {
                if (second > std::numeric_limits<std::uint32_t>::max() || third > std::numeric_limits<std::uint32_t>::max()) {
                    return std::unexpected(broken_xref("cross-reference stream entry with an invalid object stream"));
                }
                entry.kind = XrefEntry::Kind::Compressed;
                entry.stream = static_cast<std::uint32_t>(second);
                entry.index = static_cast<std::uint32_t>(third);
            } else {
                continue;  // unknown entry types stand for the null object
            }
            section.entries.push_back(entry);
        }
    }
    section.dictionary = dictionary;
    return section;
}

std::expected<std::string, Error> Loader::decode_while_loading(const Stream& stream)
{
    // Filters and their parameters are direct in practice; references are followed only to
    // objects already loaded, so that decoding never starts another load.
    return detail::decode_stream_data(stream.dictionary(), stream.data(), options_.max_decoded_size,
                                      [this](const Object& object) -> Object {
                                          const std::optional<ObjectId> reference = object.as_reference();
                                          if (!reference) {
                                              return object;
                                          }
                                          const auto slot = slots_.find(reference->number);
                                          if (slot == slots_.end() || slot->second.state != State::Loaded ||
                                              slot->second.id != *reference) {
                                              return Object();
                                          }
                                          return slot->second.object;
                                      });
}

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
    auto target = load(reference->number, depth + 1);
    if (!target) {
        return std::unexpected(target.error());
    }
    return non_negative(*target);
}

std::expected<Loader::ParsedObject, Error> Loader::parse_indirect_at(std::size_t position, std::size_t depth)
{
    Lexer& lexer = parser_.lexer();
    lexer.seek(position);
    const Token number = lexer.next();
    const Token generation = lexer.next();
    const Token keyword = lexer.next();
    if (!is_unsigned_integer(lexer, number, std::numeric_limits<std::uint32_t>::max()) ||
        !is_unsigned_integer(lexer, generation, std::numeric_limits<std::uint16_t>::max()) ||
        !lexer.is_keyword(keyword, "obj")) {
        return std::unexpected(invalid_object(fmt::format("no object header at offset {}", position)));
    }
    ParsedObject parsed{.id = ObjectId{static_cast<std::uint32_t>(number.integer), static_cast<std::uint16_t>(generation.integer)}};
    auto value = parser_.read_object();
    if (!value) {
        return std::unexpected(invalid_object(fmt::format("object {} {} at offset {}: {}", parsed.id.number,
                                                          parsed.id.generation, position, value.error().message)));
    }
    std::size_t after_value = lexer.position();
    const Token next = lexer.next();
    if (!lexer.is_keyword(next, "stream") || !value->as_dictionary()) {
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
        data_start = next.end;
    }

    const Dictionary dictionary = *value->as_dictionary();
    auto length = stream_length(dictionary, depth);
    if (!length) {
        return std::unexpected(length.error());
    }
    std::optional<std::size_t> data_end;
    std::size_t endstream = std::string_view::npos;
    if (*length && **length <= bytes_.size() - data_start) {
        lexer.seek(data_start + static_cast<std::size_t>(**length));
        lexer.skip_whitespace_and_comments();
        if (keyword_at(bytes_, lexer.position(), "endstream")) {
            data_end = data_start + static_cast<std::size_t>(**length);
            endstream = lexer.position();
        }
    }
    if (!data_end) {
        if (options_.strict && !scanning_) {
            return std::unexpected(invalid_object(fmt::format("object {} {} at offset {}: stream /Length does not reach endstream",
                                                              parsed.id.number, parsed.id.generation, position)));
        }
        endstream = find_keyword(bytes_, "endstream", data_start);
        if (endstream == std::string_view::npos) {
            return std::unexpected(invalid_object(fmt::format("object {} {} at offset {}: stream without endstream",
                                                              parsed.id.number, parsed.id.generation, position)));
        }
        data_end = data_end_before(bytes_, data_start, endstream);
    }
    parsed.object = Object(arena().stream(dictionary, bytes_.substr(data_start, *data_end - data_start), data_start));
    parsed.end = endstream + 9;
    lexer.seek(parsed.end);
    const Token closing = lexer.next();
    if (lexer.is_keyword(closing, "endobj")) {
        parsed.end = closing.end;
    }
    return parsed;
}

std::expected<const Loader::ObjectStreamContents*, Error> Loader::object_stream(std::uint32_t number, std::size_t depth)
{
    const auto cached = object_streams_.find(number);
    if (cached != object_streams_.end()) {
        return cached->second ? &*cached->second : nullptr;
    }
    const auto fail = [&](std::string message) -> std::expected<const ObjectStreamContents*, Error> {
        if (options_.strict) {
            return std::unexpected(invalid_object(fmt::format("object stream {}: {}", number, message)));
        }
        object_streams_[number] = std::nullopt;
        return nullptr;
    };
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
    contents.first = static_cast<std::size_t>(*first);
    Lexer lexer(std::string_view(contents.data).substr(0, contents.first));
    for (std::uint64_t member = 0; member < *count; ++member) {
        const Token object_number = lexer.next();
        const Token offset = lexer.next();
        if (!is_unsigned_integer(lexer, object_number, std::numeric_limits<std::uint32_t>::max()) ||
            !is_unsigned_integer(lexer, offset, static_cast<std::int64_t>(contents.data.size() - contents.first))) {
            return fail("malformed member table");
        }
        contents.members.emplace_back(static_cast<std::uint32_t>(object_number.integer), static_cast<std::size_t>(offset.integer));
    }
    auto& stored = object_streams_[number];
    stored = std::move(contents);
    return &*stored;
}

void Loader::member_loaded(std::uint32_t stream)
{
    const auto pending = members_pending_.find(stream);
    if (pending == members_pending_.end() || --pending->second > 0) {
        return;
    }
    const auto contents = object_streams_.find(stream);
    if (contents != object_streams_.end() && contents->second) {
        std::string().swap(contents->second->data);
    }
}

std::expected<Object, Error> Loader::load_entry(const XrefEntry& entry, std::size_t depth, ObjectId& id)
{
    if (entry.kind == XrefEntry::Kind::InUse) {
        if (entry.offset >= bytes_.size() - document_.header_offset_) {
            return std::unexpected(invalid_object(fmt::format("object {} has offset {} outside the file", entry.number, entry.offset)));
        }
        auto parsed = parse_indirect_at(document_.header_offset_ + static_cast<std::size_t>(entry.offset), depth);
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        if (parsed->id != ObjectId{entry.number, entry.generation}) {
            return std::unexpected(invalid_object(fmt::format("expected object {} {} at offset {}, found {} {}", entry.number,
                                                              entry.generation, entry.offset, parsed->id.number,
                                                              parsed->id.generation)));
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
    const ObjectStreamContents& stream = **contents;
    std::optional<std::size_t> offset;
    if (entry.index < stream.members.size() && stream.members[entry.index].first == entry.number) {
        offset = stream.members[entry.index].second;
    } else if (!options_.strict) {
        for (const auto& [number, member_offset] : stream.members) {
            if (number == entry.number) {
                offset = member_offset;
            }
        }
    }
    if (!offset) {
        return std::unexpected(invalid_object(fmt::format("object {} is not at index {} of object stream {}", entry.number,
                                                          entry.index, entry.stream)));
    }
    Parser parser(stream.data, arena(), Parser::Options{.borrow_source = false});
    parser.lexer().seek(stream.first + *offset);
    auto value = parser.read_object();
    if (!value) {
        return std::unexpected(invalid_object(fmt::format("object {} in object stream {}: {}", entry.number, entry.stream,
                                                          value.error().message)));
    }
    id = ObjectId{entry.number, 0};
    return std::move(*value);
}

std::expected<const Object*, Error> Loader::load(std::uint32_t number, std::size_t depth)
{
    const auto found = slots_.find(number);
    if (found == slots_.end()) {
        return nullptr;
    }
    Slot& slot = found->second;
    switch (slot.state) {
    case State::Loaded:
        return &slot.object;
    case State::Missing:
        return nullptr;
    case State::Loading:
        if (options_.strict) {
            return std::unexpected(invalid_object(fmt::format("object {} depends on itself while loading", number)));
        }
        return nullptr;
    case State::Pending:
        break;
    }
    if (slot.entry.kind == XrefEntry::Kind::Free || (encrypted_ && slot.entry.kind == XrefEntry::Kind::Compressed)) {
        // Objects in object streams of an encrypted document need decryption first.
        slot.state = State::Missing;
        return nullptr;
    }
    if (depth > max_load_nesting) {
        if (options_.strict) {
            return std::unexpected(invalid_object(fmt::format("object {} is nested too deeply in other objects", number)));
        }
        return nullptr;
    }
    slot.state = State::Loading;
    auto object = load_entry(slot.entry, depth, slot.id);
    if (slot.entry.kind == XrefEntry::Kind::Compressed) {
        member_loaded(slot.entry.stream);
    }
    if (object) {
        slot.object = std::move(*object);
        slot.state = State::Loaded;
        return &slot.object;
    }
    if (fatal(object.error())) {
        slot.state = State::Missing;
        return std::unexpected(object.error());
    }
    // Lenient: the object may still be found where the bytes really hold it.
    const auto& scanned = scanned_objects();
    const auto recovered = scanned.find(number);
    if (recovered != scanned.end()) {
        slot.id = recovered->second.id;
        slot.object = recovered->second.object;
        slot.state = State::Loaded;
        return &slot.object;
    }
    slot.state = State::Missing;
    return nullptr;
}

const std::unordered_map<std::uint32_t, Loader::ScannedObject>& Loader::scanned_objects()
{
    if (scanned_) {
        return *scanned_;
    }
    scanned_.emplace();
    scanning_ = true;
    std::size_t resume = 0;
    for (std::size_t keyword = bytes_.find("obj"); keyword != std::string_view::npos; keyword = bytes_.find("obj", keyword + 3)) {
        if (keyword < resume || !keyword_at(bytes_, keyword, "obj")) {
            continue;
        }
        // Walk back over "number generation " to the start of the header.
        std::size_t start = keyword;
        int numbers = 0;
        while (numbers < 2) {
            std::size_t space = start;
            while (space > 0 && is_pdf_whitespace(static_cast<unsigned char>(bytes_[space - 1]))) {
                --space;
            }
            std::size_t digits = space;
            while (digits > 0 && is_decimal_digit(static_cast<unsigned char>(bytes_[digits - 1]))) {
                --digits;
            }
            if (space == start || digits == space) {
                break;
            }
            start = digits;
            ++numbers;
        }
        if (numbers < 2 || (start > 0 && !is_pdf_boundary(static_cast<unsigned char>(bytes_[start - 1])))) {
            continue;
        }
        auto parsed = parse_indirect_at(start, 0);
        if (!parsed) {
            continue;
        }
        resume = parsed->end;
        // A later copy of the same object number is a newer revision.
        (*scanned_)[parsed->id.number] = ScannedObject{start, parsed->id, std::move(parsed->object)};
    }
    scanning_ = false;
    return *scanned_;
}

std::optional<Dictionary> Loader::find_trailer_by_scanning()
{
    std::optional<Dictionary> best;
    bool best_has_root = false;
    const auto consider = [&](const Dictionary& dictionary) {
        const bool has_root = dictionary.contains("Root");
        if (has_root || !best_has_root) {
            best = dictionary;
            best_has_root = has_root;
        }
    };
    for (std::size_t keyword = find_keyword(bytes_, "trailer", 0); keyword != std::string_view::npos;
         keyword = find_keyword(bytes_, "trailer", keyword + 7)) {
        parser_.lexer().seek(keyword + 7);
        auto trailer = parser_.read_object();
        if (trailer && trailer->as_dictionary()) {
            consider(*trailer->as_dictionary());
        }
    }
    if (best) {
        return best;
    }
    // Without a trailer keyword, the newest cross-reference stream dictionary serves.
    std::vector<const ScannedObject*> streams;
    for (const auto& [number, scanned] : scanned_objects()) {
        if (stream_of_type(scanned.object, "XRef")) {
            streams.push_back(&scanned);
        }
    }
    std::sort(streams.begin(), streams.end(), [](auto* left, auto* right) { return left->position < right->position; });
    for (const ScannedObject* scanned : streams) {
        consider(scanned->object.as_stream()->dictionary());
        document_.has_xref_stream_ = true;
    }
    return best;
}

std::expected<void, Error> Loader::reconstruct()
{
    slots_.clear();
    object_streams_.clear();
    document_.xref_form_ = XrefForm::Reconstructed;
    document_.has_xref_stream_ = false;
    auto trailer = find_trailer_by_scanning();
    if (!trailer) {
        return std::unexpected(broken_xref("no trailer dictionary found while reconstructing the file"));
    }
    document_.trailer_ = std::move(*trailer);
    encrypted_ = document_.is_encrypted();

    for (const auto& [number, scanned] : scanned_objects()) {
        if (scanned.position < document_.header_offset_) {
            continue;
        }
        slots_.emplace(number, Slot{.entry = XrefEntry{.number = number,
                                                       .generation = scanned.id.generation,
                                                       .kind = XrefEntry::Kind::InUse,
                                                       .offset = scanned.position - document_.header_offset_},
                                    .state = State::Loaded,
                                    .id = scanned.id,
                                    .object = scanned.object});
    }
    if (encrypted_) {
        return {};
    }
    // Objects that only exist inside object streams.
    std::vector<std::uint32_t> holders;
    for (const auto& [number, slot] : slots_) {
        if (stream_of_type(slot.object, "ObjStm")) {
            holders.push_back(number);
        }
    }
    std::sort(holders.begin(), holders.end());
    for (const std::uint32_t holder : holders) {
        auto contents = object_stream(holder, 0);
        if (!contents) {
            return std::unexpected(contents.error());
        }
        if (*contents == nullptr) {
            continue;
        }
        for (std::size_t index = 0; index < (*contents)->members.size(); ++index) {
            const std::uint32_t member = (*contents)->members[index].first;
            slots_.try_emplace(member, Slot{.entry = XrefEntry{.number = member,
                                                               .kind = XrefEntry::Kind::Compressed,
                                                               .stream = holder,
                                                               .index = static_cast<std::uint32_t>(index)}});
        }
    }
    return {};
}

void Loader::finish()
{
    std::vector<IndirectObject>& objects = document_.objects_;
    std::vector<XrefEntry>& entries = document_.xref_entries_;
    entries.reserve(slots_.size());
    for (auto& [number, slot] : slots_) {
        entries.push_back(slot.entry);
        if (slot.state == State::Loaded) {
            objects.push_back(IndirectObject{slot.id, std::move(slot.object)});
        }
    }
    slots_.clear();
    std::sort(entries.begin(), entries.end(), [](const XrefEntry& left, const XrefEntry& right) { return left.number < right.number; });
    std::sort(objects.begin(), objects.end(), [](const IndirectObject& left, const IndirectObject& right) { return left.id < right.id; });
}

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

    std::vector<std::uint32_t> numbers;
    numbers.reserve(slots_.size());
    for (const auto& [number, slot] : slots_) {
        numbers.push_back(number);
        if (slot.entry.kind == XrefEntry::Kind::Compressed) {
            ++members_pending_[slot.entry.stream];
        }
    }
    std::sort(numbers.begin(), numbers.end());
    for (const std::uint32_t number : numbers) {
        auto loaded = load(number, 0);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
    }
    finish();
    return std::move(document_);
}

std::expected<Document, Error> load_document(std::shared_ptr<const std::string> bytes, const LoadOptions& options)
{
    if (bytes == nullptr) {
        return std::unexpected(Error{ErrorKind::Syntax, "no input"});
    }
    Loader loader(std::move(bytes), options);
    return loader.run();
}

}  // namespace tessik::pdf
