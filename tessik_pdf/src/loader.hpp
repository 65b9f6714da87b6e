#pragma once

// The loader's internal pieces, shared by the sources that read cross-reference data
// (loader_xref.cpp), objects (loader.cpp) and damaged files (loader_reconstruct.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/arena.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/pdf/parser.hpp>

#include "security_handler.hpp"

namespace tessik::pdf {

struct Document::Storage {
    InputBytes input;
    Arena arena;
};

namespace detail {

inline constexpr std::string_view header_marker = "%PDF-";
// Stream lengths and object streams may lead to other objects while one is loaded; this bounds
// how many such steps one object may take.
inline constexpr std::size_t max_load_nesting = fixed_ceilings::load_nesting;
// Cross-reference sections are read once per distinct offset; this bounds the chain as well.
inline constexpr std::size_t max_xref_sections = fixed_ceilings::xref_sections;
// How many times over the parsing work may examine the input (see Loader::work_).
inline constexpr std::size_t work_per_byte = 32;
// What the loader's work costs the meter (LoadOptions::meter): parsing reads a few bytes in the
// time of a work unit, and a search through the whole input for object headers many more. A plain
// load then costs about what finding each of its objects once does.
inline constexpr std::size_t parsed_bytes_per_unit = fixed_ceilings::parsed_bytes_per_work_unit;
inline constexpr std::size_t scanned_bytes_per_unit = fixed_ceilings::scanned_bytes_per_work_unit;
// Fields of a cross-reference stream entry are at most this many bytes wide.
inline constexpr std::int64_t max_xref_field_width = 8;

inline Error invalid_object(std::string message) { return Error{ErrorKind::InvalidIndirectObject, std::move(message)}; }
inline Error broken_xref(std::string message) { return Error{ErrorKind::BrokenXref, std::move(message)}; }

inline bool is_unsigned_integer(const Lexer& lexer, const Token& token, std::int64_t largest)
{
    if (token.kind != TokenKind::Integer || token.integer < 0 || token.integer > largest) {
        return false;
    }
    const std::string_view text = lexer.text(token);
    return text[0] != '+' && text[0] != '-';
}

inline std::optional<std::uint64_t> non_negative(const Object* object)
{
    const std::optional<std::int64_t> value = object ? object->as_integer() : std::nullopt;
    if (!value || *value < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*value);
}

// The end of stream data that runs up to `endstream`: one end-of-line marker before the
// keyword belongs to the framing, not to the data.
inline std::size_t data_end_before(std::string_view bytes, std::size_t data_start, std::size_t endstream)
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
inline std::optional<Stream> stream_of_type(const Object& object, std::string_view type)
{
    const std::optional<Stream> stream = object.as_stream();
    const Object* value = stream ? stream->dictionary().find("Type") : nullptr;
    return value != nullptr && value->is_name(type) ? stream : std::nullopt;
}

inline std::uint64_t read_big_endian(std::string_view bytes, std::size_t position, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[position + index]);
    }
    return value;
}

enum class LoadState : unsigned char { Pending, Loading, Loaded, Missing };

struct Slot {
    XrefEntry entry;
    LoadState state = LoadState::Pending;
    ObjectId id{};
    Object object{};
};

// The listed objects by number: cross-reference entry, loading state and the object once read.
//
// While cross-reference data is read (and while a damaged file is rebuilt) slots arrive in any
// order, so they live in a hash map. freeze() lays them out sorted by number in parallel vectors
// that become the document's tables: at the end of the load, when the arena is largest, each
// object is then held once and compactly instead of in a map node and again in the document.
class SlotTable {
public:
    // Views one slot; stable until the table is frozen, and from then on until it is taken.
    struct Ref {
        XrefEntry& entry;
        LoadState& state;
        ObjectId& id;
        Object& object;
    };

    // Keeps the slot already listed under the number (newer revisions are merged first); false
    // when one was.
    bool try_emplace(Slot slot)
    {
        const std::uint32_t number = slot.entry.number;
        return growing_.try_emplace(number, std::move(slot)).second;
    }
    // Forgets every slot; only before freeze().
    void clear() { growing_.clear(); }
    std::size_t size() const { return frozen_ ? entries_.size() : growing_.size(); }

    std::optional<Ref> find(std::uint32_t number);

    template <typename Visit>
    void for_each(Visit visit)
    {
        if (frozen_) {
            for (std::size_t index = 0; index < entries_.size(); ++index) {
                visit(ref(index));
            }
            return;
        }
        for (auto& [number, slot] : growing_) {
            visit(Ref{slot.entry, slot.state, slot.id, slot.object});
        }
    }

    void freeze();
    // After freeze(): the object number of the slot at a position in number order.
    std::uint32_t number_at(std::size_t index) const { return entries_[index].number; }
    // After freeze(): the entries ascending by number, and the loaded objects in the same order.
    std::vector<XrefEntry> take_entries() { return std::move(entries_); }
    std::vector<IndirectObject> take_loaded();

private:
    Ref ref(std::size_t index) { return Ref{entries_[index], states_[index], loaded_[index].id, loaded_[index].object}; }

    bool frozen_ = false;
    std::unordered_map<std::uint32_t, Slot> growing_;
    std::vector<XrefEntry> entries_;
    std::vector<LoadState> states_;
    std::vector<IndirectObject> loaded_;
};

}  // namespace detail

// Builds a Document from a buffer: header, cross-reference chain (or a scan of the bytes when
// lenient and the chain is unusable), then every listed object.
class Loader {
public:
    Loader(InputBytes input, const LoadOptions& options)
        : bytes_(input.view()), options_(options),
          parser_(bytes_, document_.storage_->arena, Parser::Options{.invalid_hex_digits = !options.strict}),
          work_budget_(detail::work_per_byte * bytes_.size() + (std::size_t{1} << 20))
    {
        document_.storage_->input = std::move(input);
    }

    [[nodiscard]] std::expected<Document, Error> run();

private:
    using State = detail::LoadState;
    using Slot = detail::Slot;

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
        // Decoded; let go once the members the cross-reference lists are parsed, since members
        // copy the bytes they keep into the arena. A stream padded far beyond its members is then
        // held no longer than it takes to parse them, however the members of several streams
        // interleave in the object order.
        std::string data;
        std::size_t first = 0;
        std::vector<std::pair<std::uint32_t, std::size_t>> members;  // object number, offset
        std::unordered_map<std::uint32_t, std::size_t> by_number;     // built when an index is wrong
        // The listed members parsed ahead of their loading, by object number, until loaded.
        std::unordered_map<std::uint32_t, std::expected<Object, Error>> parsed;
    };

    struct ScannedObject {
        std::size_t position = 0;
        ObjectId id;
        Object object;
    };
    // The newest header of a number whose definition does not parse.
    struct UnparsedObject {
        std::size_t position = 0;
        ObjectId id;
        Error error;
    };

    Arena& arena() { return document_.storage_->arena; }
    bool fatal(const Error& error) const
    {
        return options_.strict || error.kind == ErrorKind::DecodeLimit || error.kind == ErrorKind::LimitExceeded;
    }

    void read_header();
    std::optional<std::size_t> find_startxref() const;
    [[nodiscard]] std::expected<void, Error> read_xref_chain(std::size_t position);
    [[nodiscard]] std::expected<Section, Error> read_section(std::size_t position);
    [[nodiscard]] std::expected<Section, Error> read_xref_table(std::size_t position);
    [[nodiscard]] std::expected<Section, Error> read_xref_stream(std::size_t position);
    void merge(const std::vector<XrefEntry>& entries, bool free_entries);
    // Charges the meter for reading and merging cross-reference entries, a look-up each.
    std::optional<Error> charge_entries(std::uint64_t count);

    // The identity that "n g obj" at the position names, when one is there.
    std::optional<ObjectId> object_header_at(std::size_t position);
    // Reads "n g obj" and the object at the position; with `expected`, a header naming another
    // object fails before the value is read.
    [[nodiscard]] std::expected<ParsedObject, Error> parse_indirect_at(std::size_t position, std::size_t depth,
                                                                       std::optional<ObjectId> expected = std::nullopt);
    // Counts bytes the parsing examined toward the load's own budget, and charges them to the
    // meter; an error once either is exhausted.
    std::optional<Error> charge(std::size_t bytes);
    // Charges the meter alone for bytes parsed that the budget does not count.
    std::optional<Error> charge_parsed(std::size_t bytes);
    // Charges the meter alone (LoadOptions::meter).
    std::optional<Error> charge_meter(std::uint64_t units);
    [[nodiscard]] std::expected<std::optional<std::uint64_t>, Error> stream_length(const Dictionary& dictionary,
                                                                                   std::size_t depth);
    [[nodiscard]] std::expected<const Object*, Error> load(std::uint32_t number, std::size_t depth);
    [[nodiscard]] std::expected<Object, Error> load_entry(const XrefEntry& entry, std::size_t depth, ObjectId& id);
    [[nodiscard]] std::expected<ObjectStreamContents*, Error> object_stream(std::uint32_t number, std::size_t depth);
    [[nodiscard]] std::expected<std::string, Error> decode_while_loading(const Stream& stream);
    // The member the entry names, parsed from the decoded bytes (its id is the entry's number).
    [[nodiscard]] std::expected<Object, Error> parse_member(ObjectStreamContents& stream, const XrefEntry& entry);
    // Parses the members of these numbers whose loading is still to come, then lets the bytes go.
    void parse_listed_members(ObjectStreamContents& stream, std::span<const std::uint32_t> numbers);
    // Keeps the bytes of an object stream that is done with as spare_decoded_, the larger buffer winning.
    void keep_spare(std::string&& decoded);
    void member_loaded(std::uint32_t stream);

    // The newest definition of each object number found in the bytes, when it parses (a number
    // whose newest definition does not parse is in scanned_unparsed_ instead).
    const std::unordered_map<std::uint32_t, ScannedObject>& scanned_objects();
    // Lenient: what stands for an entry whose object did not load. Only an in-use entry whose
    // offset holds no definition of its number at all (the table is wrong there) is looked up in
    // the bytes, and only the newest copy found with the entry's generation is taken, unless an
    // older cross-reference section lists it (an earlier revision's copy). A definition where the
    // entry points, however broken, or in an object stream, is the object's own and nothing
    // replaces it.
    [[nodiscard]] std::expected<const ScannedObject*, Error> recovered_by_scanning(const XrefEntry& entry);
    // Whether an older cross-reference section lists this number at this offset.
    bool listed_by_older_section(std::uint32_t number, std::size_t position) const;
    void record_unread(ObjectId id, Error error);
    void record_placed(ObjectId id);
    // Whether a repair of the bytes pointed this entry at the object (LoadOptions::placed_by_repair).
    bool placed_by_repair(const XrefEntry& entry) const;
    [[nodiscard]] std::expected<void, Error> reconstruct();
    [[nodiscard]] std::expected<void, Error> add_object_stream_members();
    [[nodiscard]] std::expected<void, Error> open_encryption();
    Object decrypted(const Object& object, ObjectId id);
    void finish_decryption();
    std::optional<Dictionary> find_trailer_by_scanning();
    // Leaves out every loaded object that is not the one its entry lists.
    void reconcile();
    void finish();

    Document document_;
    std::string_view bytes_;
    LoadOptions options_;
    Parser parser_;

    detail::SlotTable slots_;
    // Object streams read so far; nullptr for one that cannot be used.
    std::unordered_map<std::uint32_t, std::unique_ptr<ObjectStreamContents>> object_streams_;
    // The bytes of the last object stream whose members were all read, whose memory the next
    // decode fills: a file of many large object streams maps the memory of one.
    std::string spare_decoded_;
    // Per object stream, how many listed members are still to be loaded. A stream whose count
    // reached zero has left object_streams_ and reads as released_object_stream_.
    std::unordered_map<std::uint32_t, std::size_t> members_pending_;
    // Per object stream not yet decoded, the numbers of the members the cross-reference lists.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> members_listed_;
    ObjectStreamContents released_object_stream_;
    // The offsets (from the header) at which older sections list in-use objects that a newer
    // section lists again, by number.
    std::unordered_map<std::uint32_t, std::vector<std::uint64_t>> superseded_offsets_;
    std::optional<std::unordered_map<std::uint32_t, ScannedObject>> scanned_;
    std::unordered_map<std::uint32_t, UnparsedObject> scanned_unparsed_;
    bool scanning_ = false;
    // Bytes examined while parsing objects. Objects may overlap (an offset inside another
    // object's string, nested without end), so the total is capped at a multiple of the input
    // to keep hostile files from taking quadratic time; real files stay far below it.
    std::size_t work_ = 0;
    std::optional<Error> scan_error_;  // why scanning the bytes stopped early
    std::size_t work_budget_ = 0;
    // Bytes parsed that were not yet a whole unit of the meter's.
    std::size_t parsed_unmetered_ = 0;
    bool encrypted_ = false;
    // Set once the empty user password opened the document; objects loaded from then on are
    // decrypted as they are read.
    std::optional<detail::SecurityHandler> security_;
    std::optional<ObjectId> encryption_object_;
};

}  // namespace tessik::pdf
