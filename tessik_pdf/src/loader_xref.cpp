// Reading the cross-reference chain: tables, streams, hybrid files and /Prev.
#include <unordered_set>

#include "loader.hpp"

#include <tessik/checked_arithmetic.hpp>

namespace tessik::pdf {

using namespace detail;

// The first occurrence of the marker fixes header_offset_, and the offsets stored in the file are
// later counted from there, so leading bytes before the marker are tolerated: with the marker at
// byte 10, a stored offset of 500 means byte 510. Without a marker both fields keep their earlier
// values. The version is whatever text runs up to the next boundary character, and its form is not
// checked.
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

// Lenient on purpose: the last startxref anywhere and the next token, comments allowed; the raw
// scan's stricter reading (before %%EOF, white-space only) is a syntax check, not a way to load.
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
    // Comparing with the bytes left after the header avoids adding first, which could overflow for
    // a huge value. With 1000 bytes and the header at 10, 989 is accepted and becomes 999, while
    // 990 is refused.
    if (value >= bytes_.size() - document_.header_offset_) {
        return std::nullopt;
    }
    return document_.header_offset_ + value;
}

// Handles one half of a section per call: the free entries, or those that are not free. An
// existing slot stays as it is, so the order of calls decides which entry wins. An in-use entry
// that comes too late leaves its offset in superseded_offsets_; free and compressed ones leave no
// trace.
void Loader::merge(const std::vector<XrefEntry>& entries, bool free_entries)
{
    for (const XrefEntry& entry : entries) {
        if ((entry.kind == XrefEntry::Kind::Free) == free_entries && !slots_.try_emplace(Slot{.entry = entry}) &&
            entry.kind == XrefEntry::Kind::InUse) {
            superseded_offsets_[entry.number].push_back(entry.offset);
        }
    }
}

// Walks from the newest section to older ones through /Prev, merging each before moving on. A
// /Prev that leads back to a section already read ends the walk without an error, because the
// insertion into visited fails. Slots merged before a failure stay in slots_.
std::expected<void, Error> Loader::read_xref_chain(std::size_t position)
{
    std::unordered_set<std::size_t> visited;
    std::size_t next = position;
    bool has_next = true;
    bool newest = true;
    while (has_next && visited.insert(next).second) {
        if (visited.size() > max_xref_sections) {
            return std::unexpected(
                Error{ErrorKind::LimitExceeded, fmt::format("more than {} cross-reference sections", max_xref_sections)});
        }
        auto section = read_section(next);
        if (!section) {
            return std::unexpected(section.error());
        }
        // Both offsets must be taken before the first pass moves the dictionary into
        // document_.trailer_. The hidden stream is looked up for tables only.
        const auto previous = non_negative(section->dictionary.find("Prev"));
        const auto hidden_stream = section->stream ? std::nullopt : non_negative(section->dictionary.find("XRefStm"));

        // Newer revisions win: an entry only fills a number no newer section has listed. In a
        // hybrid file the hidden stream lists objects that the table marks free for older readers.
        merge(section->entries, false);
        // An /XRefStm outside the file is skipped, whereas a /Prev outside it is an error. Only
        // the entries of the hidden stream are used; a /Prev in its own dictionary is not
        // followed.
        if (hidden_stream && *hidden_stream < bytes_.size() - document_.header_offset_) {
            auto hidden = read_xref_stream(document_.header_offset_ + *hidden_stream);
            if (!hidden) {
                return std::unexpected(hidden.error());
            }
            merge(hidden->entries, false);
            merge(hidden->entries, true);
            document_.has_xref_stream_ = true;
        }
        // The table's free entries must come last. If the table marks object 7 free and the hidden
        // stream places it in an object stream, the stream's entry already holds the slot and the
        // free one is dropped. Merged earlier, the free entry would hide the object.
        merge(section->entries, true);

        if (section->stream) {
            document_.has_xref_stream_ = true;
        }
        // The trailer and the form describe the newest section alone; older sections add entries
        // but do not change either.
        if (newest) {
            document_.trailer_ = std::move(section->dictionary);
            document_.xref_form_ = section->stream ? XrefForm::Stream : XrefForm::Table;
            newest = false;
        }
        has_next = false;
        // A /Prev that yields no usable number simply ends the chain. The range check keeps the
        // next position inside bytes_, which read_section relies on.
        if (previous && *previous < bytes_.size() - document_.header_offset_) {
            has_next = true;
            next = document_.header_offset_ + static_cast<std::size_t>(*previous);
        } else if (previous) {
            return std::unexpected(broken_xref(fmt::format("/Prev {} points outside the file", *previous)));
        }
    }
    return {};
}

// Charges a fixed amount of work per entry and returns an error once the budget is used up. The
// multiplication saturates, so an enormous count becomes the largest charge instead of wrapping
// round to a small one.
std::optional<Error> Loader::charge_entries(std::uint64_t count)
{
    return charge_meter(checked::saturating_multiply(count, fixed_ceilings::work_units_per_object_read));
}

// The bytes exactly at the position decide: "xref" means a table, and anything else is tried as a
// stream object. No white-space is skipped before the keyword. The position must not exceed the
// size of bytes_, since substr throws beyond it.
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
    // This is the parser's own lexer, so once the loop has consumed the trailer keyword,
    // read_object continues right behind it with the dictionary.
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
        // Each subsection opens with its first object number and its count: "3 2" announces
        // entries for objects 3 and 4. Entries are read as tokens, so they need not have the fixed
        // line width.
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
            // Computed in 64 bits so that the sum cannot wrap before it is checked below. A
            // subsection "4294967295 2" fails at index 1, where the number would be 4294967296.
            const std::int64_t number = first.integer + index;
            const bool in_use = lexer.is_keyword(kind, "n");
            // A free entry's generation is only the one a reuse of its number would get. Files
            // written by hand often give the head of the free list 65536, one past the largest
            // generation; readers take any larger number as the largest.
            const std::int64_t largest_generation =
                in_use ? std::numeric_limits<std::uint16_t>::max() : std::numeric_limits<std::int64_t>::max();
            if (!is_unsigned_integer(lexer, offset, std::numeric_limits<std::int64_t>::max()) ||
                !is_unsigned_integer(lexer, generation, largest_generation) ||
                (!in_use && !lexer.is_keyword(kind, "f")) || number > std::numeric_limits<std::uint32_t>::max()) {
                return malformed(offset);
            }
            // The first field of a free entry is not a byte position, so it is dropped and the
            // offset stays 0.
            section.entries.push_back(XrefEntry{
                .number = static_cast<std::uint32_t>(number),
                .generation = static_cast<std::uint16_t>(
                    std::min<std::int64_t>(generation.integer, std::numeric_limits<std::uint16_t>::max())),
                .kind = in_use ? XrefEntry::Kind::InUse : XrefEntry::Kind::Free,
                .offset = in_use ? static_cast<std::uint64_t>(offset.integer) : 0,
            });
        }
    }
    auto trailer = parser_.read_object();
    // The work is charged before the trailer is checked, so a table without a usable trailer is
    // paid for too, and a used-up budget is reported in preference to the missing trailer.
    if (auto exhausted = charge_entries(section.entries.size())) {
        return std::unexpected(std::move(*exhausted));
    }
    if (auto exhausted = charge_parsed(lexer.position() - position)) {
        return std::unexpected(std::move(*exhausted));
    }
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

    // /W gives the byte widths of the three fields in an entry. Exactly three are required, each
    // between 0 and max_xref_field_width.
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
    // This also protects the division by entry_size below.
    if (entry_size == 0) {
        return std::unexpected(broken_xref("cross-reference stream with empty entries"));
    }

    // Holds pairs of first object number and count. /Index [0 1 5 2] covers objects 0, 5 and 6;
    // without /Index, one range runs from 0 up to /Size.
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
    // The ranges share one cursor, as their entries lie back to back in the data. The count is
    // compared by division because a product could overflow: with 12 bytes, the cursor at 4 and
    // entries of 4 bytes, at most 2 fit. The limit of 2^32 on first plus count keeps each number
    // within 32 bits.
    for (const auto& [first, count] : ranges) {
        // Counts are checked against the data before anything is read or stored.
        if (count > (entries.size() - cursor) / entry_size || first + count > std::uint64_t{1} << 32) {
            return std::unexpected(broken_xref("cross-reference stream /Index goes past its data"));
        }
        // Every entry read is charged, kept or not: a stream named by many sections is read
        // again for each.
        if (auto exhausted = charge_entries(count)) {
            return std::unexpected(std::move(*exhausted));
        }
        // The cursor advances in the loop header, so an entry skipped by continue still uses up
        // its bytes.
        for (std::uint64_t item = 0; item < count; ++item, cursor += entry_size) {
            // A type width of 0 means that type 1 is implied. With /W [1 2 1], the bytes 01 01 F4
            // 00 give type 1, offset 500 and generation 0.
            const std::uint64_t type = width[0] == 0 ? 1 : read_big_endian(entries, cursor, width[0]);
            const std::uint64_t second = read_big_endian(entries, cursor + width[0], width[1]);
            const std::uint64_t third = read_big_endian(entries, cursor + width[0] + width[1], width[2]);
            XrefEntry entry;
            entry.number = static_cast<std::uint32_t>(first + item);
            if (type == 0) {
                // Free entries have an oversized generation lowered to 65535, as in tables, while
                // in-use entries with one are refused.
                entry.generation = static_cast<std::uint16_t>(std::min<std::uint64_t>(third, 65535));
            } else if (type == 1) {
                if (third > std::numeric_limits<std::uint16_t>::max()) {
                    return std::unexpected(broken_xref("cross-reference stream entry with an invalid generation"));
                }
                entry.kind = XrefEntry::Kind::InUse;
                entry.offset = second;
                entry.generation = static_cast<std::uint16_t>(third);
            } else if (type == 2) {
                // For a compressed entry the second field is the number of the object stream that
                // holds it and the third its index there. Both are checked before being narrowed
                // to 32 bits.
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
    // The stream's own dictionary takes the place of a trailer, so read_xref_chain finds /Prev in
    // it the same way as for a table.
    section.dictionary = dictionary;
    return section;
}

}  // namespace tessik::pdf
