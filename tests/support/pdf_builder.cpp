/*
 * Appends PDF syntax to one growing string and keeps beside it the entries that the next
 * cross-reference section has to list. Writing an object stores the string's current length as its
 * offset, and streams and object streams go through the same step. A section merges these entries
 * with the overrides, writes them as a table or a stream, and then ends the revision, which
 * empties both maps. Objects and overrides must therefore come before the section that is to list
 * them. Numbers and dictionary text are not checked, so a malformed file is written as asked.
 */
#include "pdf_builder.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace tessik::test {

namespace {

// The number of bytes a big-endian field needs for a value (at least one).
int bytes_needed(std::uint64_t value)
{
    int width = 1;
    // For 300, a shift by 8 leaves 1 and a shift by 16 leaves 0, so the width is 2. The limit of 8
    // also stops the loop before a shift by 64 bits, which is undefined.
    while (width < 8 && (value >> (8 * width)) != 0) {
        ++width;
    }
    return width;
}

// 300 in two bytes becomes 01 2C. A width of 0 writes nothing, and a width too small for the value
// keeps only its low bytes.
void append_big_endian(std::string& out, std::uint64_t value, int width)
{
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Runs of consecutive object numbers, as (first, count) pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> subsections(
    const std::map<std::uint32_t, PdfBuilder::XrefEntry>& entries)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const auto& [number, entry] : entries) {
        // The map yields numbers in ascending order, so comparing with the end of the last run is
        // enough: 0, 1, 2, 5 gives (0, 3) and (5, 1).
        if (!runs.empty() && runs.back().first + runs.back().second == number) {
            ++runs.back().second;
        } else {
            runs.emplace_back(number, 1);
        }
    }
    return runs;
}

}  // namespace

std::string flate_compress(std::string_view data)
{
    // capacity goes in as the upper bound for the compressed size and comes back from compress2 as
    // the real size, to which the string is then cut.
    uLongf capacity = compressBound(static_cast<uLong>(data.size()));
    std::string out(capacity, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &capacity, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib compression failed");
    }
    out.resize(capacity);
    return out;
}

PdfBuilder& PdfBuilder::header(std::string_view version_line, bool binary_comment)
{
    output_.append(version_line);
    output_.push_back('\n');
    if (binary_comment) {
        output_.append("%\xE2\xE3\xCF\xD3\n");
    }
    return *this;
}

PdfBuilder& PdfBuilder::raw(std::string_view bytes)
{
    output_.append(bytes);
    return *this;
}

PdfBuilder& PdfBuilder::object(std::uint32_t number, std::uint16_t generation, std::string_view body)
{
    // The offset must be taken before anything is appended, so that it points at the object
    // number. Writing a number again in the same revision leaves both bodies in the file, but the
    // later one is listed. offsets_ is kept across revisions, unlike entries_.
    offsets_[number] = output_.size();
    entries_[number] = XrefEntry{XrefEntry::Kind::InUse, output_.size(), generation};
    output_.append(fmt::format("{} {} obj\n", number, generation));
    output_.append(body);
    output_.append("\nendobj\n");
    return *this;
}

PdfBuilder& PdfBuilder::stream(std::uint32_t number, std::uint16_t generation, std::string_view dictionary_entries,
                               std::string_view data, const StreamOptions& options)
{
    const std::string payload = options.flate ? flate_compress(data) : std::string(data);
    std::string dictionary = "<<";
    if (!dictionary_entries.empty()) {
        dictionary.append(" ").append(dictionary_entries);
    }
    if (options.flate) {
        dictionary.append(" /Filter /FlateDecode");
    }
    // The real length is that of the payload after compression, without the line ends around it. A
    // given text is written as it stands, even when it is wrong.
    const std::string length = options.length.value_or(std::to_string(payload.size()));
    if (!length.empty()) {
        dictionary.append(" /Length ").append(length);
    }
    dictionary.append(" >>");

    std::string body = dictionary + "\nstream" + options.eol_after_stream;
    body.append(payload);
    body.append(options.eol_before_endstream);
    body.append("endstream");
    return object(number, generation, body);
}

PdfBuilder& PdfBuilder::object_stream(std::uint32_t number,
                                      const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                                      const ObjectStreamOptions& options)
{
    std::string pairs;
    std::string bodies;
    for (const auto& [object_number, body] : objects) {
        // Each pair holds an object number and the offset of its body from /First, which is the
        // length of the pairs text. Objects 7 "null" and 8 "true" give "7 0 8 5 " and /First 8,
        // since "null" and its line end take 5 bytes.
        pairs.append(fmt::format("{} {} ", object_number, bodies.size()));
        bodies.append(body);
        bodies.push_back('\n');
    }
    const std::string entries = fmt::format("/Type /ObjStm /N {} /First {} {}", objects.size(), pairs.size(),
                                            options.extra_entries);
    StreamOptions stream_options;
    stream_options.flate = options.flate;
    stream(number, 0, entries, pairs + bodies, stream_options);
    for (std::uint32_t index = 0; index < objects.size(); ++index) {
        // Members are recorded by container number and index. They get no file offset, so
        // offset_of() does not learn of them here.
        entries_[objects[index].first] = XrefEntry{XrefEntry::Kind::Compressed, number, index};
    }
    return *this;
}

PdfBuilder& PdfBuilder::entry(std::uint32_t number, XrefEntry value)
{
    // Kept apart from entries_ so that it wins even if the object is written after this call. It
    // lasts until the next section is finished.
    overrides_[number] = value;
    return *this;
}

std::uint16_t PdfBuilder::generation_of(std::uint32_t number) const
{
    // In a compressed entry field3 is an index, not a generation, so only in-use entries are read.
    // Only the current revision is searched: once a section is finished, its objects give 0.
    const auto found = entries_.find(number);
    return found == entries_.end() || found->second.kind != XrefEntry::Kind::InUse
               ? 0
               : static_cast<std::uint16_t>(found->second.field3);
}

std::uint64_t PdfBuilder::offset_of(std::uint32_t number) const
{
    const auto found = offsets_.find(number);
    return found == offsets_.end() ? 0 : found->second;
}

std::map<std::uint32_t, PdfBuilder::XrefEntry> PdfBuilder::revision_entries() const
{
    auto entries = entries_;
    for (const auto& [number, value] : overrides_) {
        // An override may also add a number that was never written.
        entries[number] = value;
    }
    return entries;
}

PdfBuilder& PdfBuilder::xref_table(std::string_view trailer_dictionary, const XrefOptions& options)
{
    auto entries = revision_entries();
    // An entry 0 set by the caller is kept. Later revisions get no automatic one.
    if (first_revision_ && options.free_head && !entries.contains(0)) {
        entries[0] = XrefEntry{XrefEntry::Kind::Free, 0, 65535};
    }
    // A table cannot list objects inside object streams; only a stream section can.
    std::erase_if(entries, [](const auto& item) { return item.second.kind == XrefEntry::Kind::Compressed; });
    const std::uint64_t xref_offset = output_.size();
    output_.append("xref\n");
    for (const auto& [first, count] : subsections(entries)) {
        output_.append(fmt::format("{} {}\n", first, count));
        for (std::uint32_t number = first; number < first + count; ++number) {
            const XrefEntry& value = entries.at(number);
            const char kind = value.kind == XrefEntry::Kind::InUse ? 'n' : 'f';
            // Ten digits, five digits, the letter, two spaces and the two-byte line end make
            // exactly 20 bytes, the fixed entry size that lets readers jump to an entry.
            output_.append(fmt::format("{:010} {:05} {}\r\n", value.field2, value.field3, kind));
        }
    }
    output_.append("trailer\n");
    output_.append(trailer_dictionary);
    output_.push_back('\n');
    finish_revision(xref_offset, options);
    return *this;
}

PdfBuilder& PdfBuilder::xref_stream(std::uint32_t number, std::string_view extra_entries,
                                    const XrefStreamOptions& options)
{
    const std::uint64_t xref_offset = output_.size();
    // The stream lists itself, so its entry has to exist before the data is built. The offset is
    // already right because the stream is the next thing appended.
    entries_[number] = XrefEntry{XrefEntry::Kind::InUse, xref_offset, 0};
    auto entries = revision_entries();
    if (first_revision_ && options.end.free_head && !entries.contains(0)) {
        entries[0] = XrefEntry{XrefEntry::Kind::Free, 0, 65535};
    }

    std::array<int, 3> widths{1, 1, 1};
    for (const auto& [entry_number, value] : entries) {
        // Each column is as wide as its largest value needs. The first stays at one byte, enough
        // for the kinds 0 to 2.
        widths[1] = std::max(widths[1], bytes_needed(value.field2));
        widths[2] = std::max(widths[2], bytes_needed(value.field3));
    }
    // Widths from the options replace the computed ones without a check, so a narrow column drops
    // high bytes.
    widths = options.widths.value_or(widths);

    std::string data;
    std::string index;
    for (const auto& [first, count] : subsections(entries)) {
        index.append(fmt::format("{} {} ", first, count));
        for (std::uint32_t entry_number = first; entry_number < first + count; ++entry_number) {
            const XrefEntry& value = entries.at(entry_number);
            // The order of the Kind enumerators matters: their values 0, 1 and 2 are the entry
            // types written to the file. With widths 1, 2, 1, an object in use at offset 300
            // becomes 01 01 2C 00.
            append_big_endian(data, static_cast<std::uint64_t>(value.kind), widths[0]);
            append_big_endian(data, value.field2, widths[1]);
            append_big_endian(data, value.field3, widths[2]);
        }
    }
    if (!index.empty()) {
        index.pop_back();
    }

    std::string dictionary =
        fmt::format("/Type /XRef /W [{} {} {}] /Index [{}]", widths[0], widths[1], widths[2], index);
    if (extra_entries.find("/Size") == std::string_view::npos) {
        // One more than the highest number in this section. Earlier revisions are not considered.
        const std::uint32_t size = entries.empty() ? 0 : entries.rbegin()->first + 1;
        dictionary.append(fmt::format(" /Size {}", size));
    }
    if (!extra_entries.empty()) {
        dictionary.push_back(' ');
        dictionary.append(extra_entries);
    }
    StreamOptions stream_options;
    stream_options.flate = options.flate;
    stream(number, 0, dictionary, data, stream_options);
    finish_revision(xref_offset, options.end);
    return *this;
}

PdfBuilder& PdfBuilder::end_of_file(std::uint64_t startxref_offset)
{
    output_.append(fmt::format("startxref\n{}\n%%EOF\n", startxref_offset));
    return *this;
}

void PdfBuilder::finish_revision(std::uint64_t xref_offset, const XrefOptions& options)
{
    if (options.end_of_file) {
        end_of_file(options.startxref.value_or(xref_offset));
    }
    // Stores the real offset even when another was written after startxref, so a later /Prev can
    // still point to this section.
    last_xref_offset_ = xref_offset;
    // Must come after the section is written, since the next one lists only what is added from
    // here on.
    entries_.clear();
    overrides_.clear();
    first_revision_ = false;
}

std::string file_of_objects(const std::vector<std::pair<std::uint32_t, std::string>>& objects,
                            std::string_view trailer)
{
    PdfBuilder builder;
    builder.header();
    // A number given twice is written twice, and the table points to the later body.
    for (const auto& [number, body] : objects) {
        builder.object(number, 0, body);
    }
    builder.xref_table(trailer);
    return builder.build();
}

}  // namespace tessik::test
