#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/pdf/error.hpp>
#include <tessik/pdf/filters.hpp>
#include <tessik/pdf/input_bytes.hpp>
#include <tessik/pdf/object.hpp>

namespace tessik::pdf {

// What the streams decoded while loading (object streams and cross-reference streams) add up to,
// across every load that shares the record: a caller that loads one input several ways (strictly,
// leniently, a repaired copy) hands each load the same one, to bound and to count what they decode
// together.
struct LoadDecodeTotal {
    // The most bytes the loads may decode together. A stream that would take the total past it
    // fails its load with ErrorKind::DecodeLimit, and the record is then exhausted.
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    // What the loads decoded so far, the bytes of streams that failed to decode and those that
    // whole-buffer inflates let go on the way included; never more than the limit.
    std::size_t decoded = 0;
    bool exhausted = false;
};

class ReadMeter;

// How the cross-reference information of the newest revision was obtained.
enum class XrefForm : unsigned char { Table, Stream, Reconstructed };

// One entry of the merged cross-reference table (the newest revision of each object number).
// A document keeps one entry per listed object, so the entry takes 16 bytes: an in-use entry's
// offset and a compressed entry's place share their storage. Read only the members of the kind.
struct XrefEntry {
    enum class Kind : unsigned char { Free, InUse, Compressed };

    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    Kind kind = Kind::Free;
    union {
        // InUse: the byte offset as written, counted from the %PDF- header (which is the start
        // of the buffer unless bytes precede the header). Free: 0.
        std::uint64_t offset = 0;
        // Compressed: the object stream that holds the object and the object's index in it.
        struct {
            std::uint32_t stream;
            std::uint32_t index;
        };
    };

    bool operator==(const XrefEntry& other) const
    {
        if (number != other.number || generation != other.generation || kind != other.kind) {
            return false;
        }
        return kind == Kind::Compressed ? stream == other.stream && index == other.index : offset == other.offset;
    }
};
static_assert(sizeof(XrefEntry) == 16, "documents hold an entry per object");

struct LoadOptions {
    // Strict loading fails with ErrorKind::InvalidIndirectObject when the object at a
    // cross-reference offset is not a valid indirect object, and with BrokenXref when the
    // cross-reference data cannot be read. Lenient loading rebuilds the object table by scanning
    // for object headers, recovers wrong stream lengths from endstream and leaves out damaged
    // objects, listing them (Document::unread_objects).
    bool strict = true;
    // Largest decoded size of any stream decoded while loading (object streams and
    // cross-reference streams); going past it fails the load with ErrorKind::DecodeLimit.
    std::size_t max_decoded_size = std::numeric_limits<std::size_t>::max();
    // When set, every byte decoded while loading counts toward this total, and is bounded by it.
    LoadDecodeTotal* decode_total = nullptr;
    // The entries that a repair of the bytes pointed at objects it found, where the table it
    // read was wrong, ascending by number: an object loaded through one of them is among
    // Document::placed_objects().
    std::span<const XrefEntry> placed_by_repair{};
    // When set, the load charges its work to this meter as it goes, so that loading the same
    // bytes again and again (a retry, a file embedded many times) ends at the meter's ceiling:
    // a unit per 8 bytes its parsing examines (objects, object-stream members and their tables,
    // tables and trailers) and per 64 its search of a damaged file reads, and a look-up's worth
    // (fixed_ceilings::work_units_per_object_read) per cross-reference entry it reads. A charge
    // the meter refuses fails the load with ErrorKind::LimitExceeded.
    ReadMeter* meter = nullptr;
};

struct IndirectObject {
    ObjectId id;
    Object object;
};

// An object that a lenient load left out because its definition could not be read: its identity
// as the cross-reference data lists it (as its header reads, in a file rebuilt by scanning), and
// the reader's error for it.
struct UnreadObject {
    ObjectId id;
    Error error;
};

// What reading the objects of documents costs one reader that meters it (Document::meter_reads):
// a count of units under a ceiling. Past the ceiling the meter is exhausted for good, and every
// metered read finds nothing from then on, so that no work grows past it however the reader
// loops; the reader learns of it from the meter and ends.
class ReadMeter {
public:
    explicit ReadMeter(std::uint64_t ceiling) : ceiling_(ceiling) {}
    ReadMeter(const ReadMeter&) = delete;
    ReadMeter& operator=(const ReadMeter&) = delete;

    // Adds `units`, or refuses when they would pass the ceiling (or the meter is exhausted
    // already) and is then exhausted.
    bool charge(std::uint64_t units)
    {
        if (exhausted_ || units > ceiling_ - charged_) {
            exhausted_ = true;
            return false;
        }
        charged_ += units;
        return true;
    }
    bool fits(std::uint64_t units) const { return !exhausted_ && units <= ceiling_ - charged_; }
    bool exhausted() const { return exhausted_; }
    std::uint64_t charged() const { return charged_; }
    std::uint64_t ceiling() const { return ceiling_; }
    // A ceiling below what was charged already exhausts the meter.
    void set_ceiling(std::uint64_t ceiling)
    {
        ceiling_ = ceiling;
        if (charged_ > ceiling_) {
            exhausted_ = true;
        }
    }

private:
    std::uint64_t ceiling_;
    std::uint64_t charged_ = 0;
    bool exhausted_ = false;
};

// A loaded document: immutable, and safe to read from several threads while it is not metered.
//
// Ownership: the document shares ownership of the input buffer and owns the arena of bytes
// decoded while parsing. Every Object obtained from it (and every copy of one) points into
// those bytes and must not outlive the document.
class Document {
public:
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document();

    // The version from the header as written, e.g. "1.7"; empty when a lenient load found no
    // header.
    std::string_view version() const { return version_; }
    // Where %PDF- starts in the buffer; cross-reference offsets count from there.
    std::size_t header_offset() const { return header_offset_; }
    // The buffer the document was loaded from; stream data offsets index into it.
    std::string_view bytes() const;

    // The trailer dictionary of the newest revision (for a cross-reference stream, the stream's
    // dictionary).
    const Dictionary& trailer() const { return trailer_; }
    // True when the trailer holds an /Encrypt entry that is not null: the empty user password did
    // not open the document. Strings and streams are then still encrypted, and objects inside
    // object streams are not loaded.
    bool is_encrypted() const;
    // True when the document was encrypted and the loader decrypted it with the empty user
    // password: every string and stream holds its decrypted bytes, object streams are read, and
    // /Encrypt is no longer in the trailer.
    bool was_decrypted() const { return decrypted_; }
    // After decryption: /P of the encryption dictionary as written.
    std::optional<std::int64_t> encryption_permissions() const { return encryption_permissions_; }
    // After decryption: the identity of the encryption dictionary; nothing when the trailer held
    // the dictionary directly.
    std::optional<ObjectId> encryption_dictionary() const { return encryption_dictionary_; }

    // Every indirect object, in ascending (number, generation) order. Reading them here is not
    // metered: a walk over them all is bounded by the document's size.
    std::span<const IndirectObject> objects() const { return objects_; }
    std::size_t object_count() const { return objects_.size(); }
    // The object with this identity; nullptr when the document has none (a null object is
    // found as a null object). A metered document charges its meter the work of each object
    // found (fixed_ceilings::work_units_per_object_read), and finds nothing once the meter is
    // exhausted. That is the find's own work, a look-up however large the object: a caller that
    // goes through the object's values pays for that walk where it bounds it, so that an object
    // shared by many uses and read once (through a memo or a seen set) costs each use no more
    // than the look-up.
    const Object* find(ObjectId id) const;

    // Meters every later find() (and so resolve()) with `meter`, which the document shares, so
    // that a document kept past the validation that metered it still reads safely; nullptr stops
    // metering. A metered document is read by one thread at a time.
    void meter_reads(std::shared_ptr<ReadMeter> meter) { meter_ = std::move(meter); }
    // The meter of find(), if any.
    const ReadMeter* read_meter() const { return meter_.get(); }

    // The objects whose definition a lenient load could not read, ascending by identity. They
    // are not among objects(), and no other definition of their number stands in for them: an
    // older revision's copy is never taken for the one the cross-reference data points to. Empty
    // after a strict load.
    std::span<const UnreadObject> unread_objects() const { return unread_objects_; }
    // The objects placed where the cross-reference data was wrong, ascending: by a lenient load,
    // found by scanning the bytes for an entry whose offset holds no definition of its number,
    // found at another index of its object stream, or every object of a table rebuilt by
    // scanning; and those loaded through an entry that a repair of the bytes pointed at them
    // (LoadOptions::placed_by_repair). Every other object among objects() was read from exactly
    // where the cross-reference data points, with the number and generation it lists.
    std::span<const ObjectId> placed_objects() const { return placed_objects_; }

    // The merged cross-reference table, ascending by object number.
    std::span<const XrefEntry> xref_entries() const { return xref_entries_; }
    XrefForm xref_form() const { return xref_form_; }
    // True when any cross-reference section read was a stream (hybrid files included).
    bool has_xref_stream() const { return has_xref_stream_; }

    // Follows references (a fixed, small number of hops); a missing object reads as null.
    Object resolve(const Object& object) const;

    // Decodes a stream's data through its /Filter chain (with /DecodeParms). Fails with
    // DecodeLimit when the output would exceed `max_output` bytes and with DecodeFailure on
    // corrupt data or an unsupported filter.
    [[nodiscard]] std::expected<std::string, Error> decode_stream(const Stream& stream, std::size_t max_output) const;
    // The same into a buffer that the caller reuses from stream to stream (cleared first). On
    // DecodeLimit the buffer holds the first bytes of the output, as decode_filters says, which
    // `options` are handed to.
    [[nodiscard]] std::expected<void, Error> decode_stream(const Stream& stream, std::size_t max_output,
                                                         std::string& out, DecodeOptions options = {}) const;
    // Only the first `length` decoded bytes (all when there are fewer), for a reader that needs no
    // more than a header: decoding stops within a chunk past them (decode_filters_prefix). Fails as
    // decode_stream does on what it decodes; the prefix counts against `max_output`.
    [[nodiscard]] std::expected<void, Error> decode_stream_prefix(const Stream& stream, std::size_t length,
                                                                std::size_t max_output, std::string& out,
                                                                DecodeOptions options = {}) const;

private:
    friend class Loader;
    struct Storage;

    Document();

    std::shared_ptr<Storage> storage_;
    std::string_view version_;
    std::size_t header_offset_ = 0;
    Dictionary trailer_;
    std::vector<IndirectObject> objects_;
    std::shared_ptr<ReadMeter> meter_;
    std::vector<XrefEntry> xref_entries_;
    std::vector<UnreadObject> unread_objects_;
    std::vector<ObjectId> placed_objects_;
    XrefForm xref_form_ = XrefForm::Table;
    bool has_xref_stream_ = false;
    bool decrypted_ = false;
    std::optional<std::int64_t> encryption_permissions_;
    std::optional<ObjectId> encryption_dictionary_;
};

// Loads a whole document from memory: every object listed by the cross-reference information
// is parsed. The document keeps a shared buffer alive; lent bytes must outlive it.
[[nodiscard]] std::expected<Document, Error> load_document(InputBytes bytes, const LoadOptions& options);

}  // namespace tessik::pdf
