#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/intake/syntax_raw_parser.hpp>
#include <tessik/intake/syntax_value_findings.hpp>

// One pass over the raw bytes before the object-model reader loads them: the chain of
// cross-reference sections with their trailers, where every endobj and endstream keyword is,
// every indirect object whose header stands on a line of its own, and every stream body. The
// syntax checks judge the file's framing from it, the loader checks the object count on it and
// the stream checks match loaded streams back to their bytes through it.
//
// The scan never fails on malformed input: what it cannot read is not indexed. Its only error
// is a cross-reference chain longer than max_xref_revisions.
namespace tessik::syntax {

// What the scan keeps of a trailer dictionary (or of a cross-reference stream's dictionary).
struct RawTrailer {
    std::optional<std::string> id;  // trailer_id() of the dictionary
    RawValueFindings findings;
};

// One cross-reference section.
struct Revision {
    std::size_t offset = 0;                   // where the section was read
    std::optional<std::size_t> previous;      // /Prev
    std::optional<std::size_t> xref_stream;   // /XRefStm (tables only)
    std::optional<RawTrailer> trailer;        // absent when it could not be read
    // A cross-reference stream's identity, as its header names it; absent for a table.
    std::optional<PdfObjectId> stream_object;
    std::size_t object_count = 0;             // in-use entries the section declares
    // Every subsection header separates its two numbers with exactly one space.
    bool spacing_compliant = true;
    // "xref" is followed by exactly one end-of-line marker and nothing else before the first
    // subsection header.
    bool eol_compliant = true;
};

struct RawStreamLocation {
    std::size_t data_start = 0;  // first data byte, after the end of line that follows "stream"
    // /Length when it is written as a direct non-negative integer.
    std::optional<std::size_t> declared_length;
    std::optional<std::size_t> endstream;  // the endstream keyword that ends the data

    bool operator==(const RawStreamLocation&) const = default;
};

// One indirect object whose header line the scan found.
struct RawObjectLocation {
    std::size_t offset = 0;  // where the header line starts
    // What the value holds, measured against the implementation limits; absent when the value
    // could not be parsed.
    std::optional<RawValueFindings> value;
    // Number, one byte, generation, one byte, "obj", then CR or LF, at the start of a line.
    bool header_valid = false;
    // Present when the value is a dictionary followed by "stream" and an end of line.
    std::optional<RawStreamLocation> stream;
    std::optional<std::size_t> endobj;  // the endobj keyword that closes the object
};

// Every bounded occurrence (a boundary or the edge of the data on both sides) of the two
// keywords, ascending.
struct RawKeywordPositions {
    std::vector<std::size_t> endobj;
    std::vector<std::size_t> endstream;

    // The first recorded offset at or after start.
    std::optional<std::size_t> next_endobj(std::size_t start) const;
    std::optional<std::size_t> next_endstream(std::size_t start) const;
};

// A byte range [start, end) of the input.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// The data range the scan understands for a stream body of the input: /Length when it is
// written directly, else up to the end of line before endstream; none when neither bounds it.
std::optional<ByteRange> raw_stream_range(std::string_view input, const RawStreamLocation& location);

class RawStreamIndex;

// The data starts already matched to loaded streams. The set only grows, so locate can remember,
// per content, how many leading candidates are used and step over them once instead of on every
// call: matching many equal streams stays linear.
class UsedStreamStarts {
public:
    // True when the start was not held before.
    bool insert(std::size_t data_start) { return starts_.insert(data_start).second; }
    bool contains(std::size_t data_start) const { return starts_.contains(data_start); }

private:
    friend class RawStreamIndex;
    std::unordered_set<std::size_t> starts_;
    // For the index last searched: per content hash, the length of the used front of its
    // candidate list.
    const RawStreamIndex* searched_ = nullptr;
    std::unordered_map<std::uint64_t, std::size_t> used_front_;
};

// The stream bodies found, by data start and by content.
class RawStreamIndex {
public:
    // In the order pushed (raw_stream_range gives the data range of each).
    const std::vector<RawStreamLocation>& locations() const { return locations_; }

    const RawStreamLocation* location_at(std::size_t data_start) const;

    // The first location, in push order, whose data start is not used and whose bytes in the
    // input (the one the locations were pushed with) equal the content. The caller adds the start
    // it receives to the used set, so equal streams are matched to distinct raw bodies in order.
    const RawStreamLocation* locate(std::string_view input, std::string_view content,
                                    UsedStreamStarts& used_starts) const;

    // Adds a location. The scan finds bodies front to back, so data starts arrive ascending: a
    // location that does not start after the last one added (a second one at the same start) is
    // ignored, and the locations stay ordered for location_at's binary search.
    void push(const RawStreamLocation& location);
    // Gives back the room the vectors grew beyond what they hold, once every location is in.
    void shrink_to_fit();

private:
    // Hashes the contents of the locations pushed since the last search. Most validations never
    // search by content, so bodies are hashed when a search needs them, not as they are pushed.
    void index_contents(std::string_view input) const;

    std::vector<RawStreamLocation> locations_;
    // Indices in push order, of the locations whose range lies within the input (no other can
    // ever match); it covers the first contents_indexed_ locations.
    mutable std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_content_hash_;
    mutable std::size_t contents_indexed_ = 0;
};

struct RawScanIndex {
    std::vector<Revision> revisions;  // the section startxref names first
    RawStreamIndex streams;
    RawKeywordPositions keyword_positions;
    // Where the header lines of the objects found start, ascending. Only the offsets are kept:
    // an object is read again, as the scan read it, when the syntax inspection asks for it.
    std::vector<std::size_t> object_offsets;
    std::size_t object_header_count = 0;
    // The work spent reading object values (bytes moved over plus values started); once it
    // reaches 2^22 units plus four per input byte, later objects' values are left unread. The
    // first `objects_with_values` objects had their values read.
    std::size_t value_work = 0;
    std::size_t objects_with_values = 0;
    // The objects whose values took the scan at least costly_value_work units each (a page tree
    // naming 50,000 pages), kept as the scan read them, ascending: object_at gives these without
    // reading them again. The work allowance bounds their number.
    static constexpr std::size_t costly_value_work = std::size_t{1} << 16;
    std::vector<RawObjectLocation> costly_objects;

    // Whether the scan found an object whose header line starts exactly at offset.
    bool has_object_at(std::size_t offset) const;
    // That object as the scan read it (from `input`, the bytes scanned, with the limits of the
    // scan); none when the scan found no object there.
    std::optional<RawObjectLocation> object_at(std::string_view input, std::size_t offset,
                                               const limits::SafetyLimits& limits) const;

    // TooManyObjects when the declared or the found objects outnumber max_object_count.
    PdfResult<void> enforce_object_limit(const limits::SafetyLimits& limits) const;

    // Frees the object locations and keyword positions, which only the syntax inspection reads;
    // object_at finds nothing afterwards. The stream index, revisions and counts stay.
    void release_object_tables();
};

// Reads the whole input once. Fails only with ReferenceDepth(max_xref_revisions).
PdfResult<RawScanIndex> scan_raw_index(std::string_view input, const limits::SafetyLimits& limits);

// Reads "N G obj" at the parser's position, white-space and comments allowed between the
// tokens and skipped after the keyword; on success the parser stands at the object's value.
enum class ObjectKeywordRead : unsigned char { MissingNumber, MissingKeyword, Read };
ObjectKeywordRead read_object_keyword(RawParser& parser);

// Reads the indirect object at offset as the scan reads the objects it indexes (header test,
// value findings, stream location, endobj), for an object the scan did not find there. The
// header need not stand alone on its line. Budgets: max_reference_depth and max_object_count.
RawObjectLocation read_indirect_object(std::string_view input, std::size_t offset, const limits::SafetyLimits& limits,
                                       const RawKeywordPositions& positions);

// A whole text of decimal digits as an unsigned T; nothing when it is empty, holds any other byte
// (a sign included) or does not fit.
template <typename T>
std::optional<T> unsigned_from_digits(std::string_view digits)
{
    T value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

// The number after the last startxref before the last %%EOF. The syntax rules judge the file as
// written by this one reading; the reader (and the header repair that serves it) differ on purpose.
struct StartxrefParts {
    std::size_t digits_start = 0;
    std::size_t digits_end = 0;
    std::size_t value = 0;
    bool operator==(const StartxrefParts&) const = default;
};
std::optional<StartxrefParts> final_startxref_parts(std::string_view input);
// That number, moved past white-space found at it in the input.
std::optional<std::size_t> final_startxref(std::string_view input);

// The first CR or LF at or after start; the input's size when there is none.
std::size_t eol_position(std::string_view input, std::size_t start);
// Past one end-of-line marker (CR LF, CR or LF) at offset; nothing when none is there.
std::optional<std::size_t> after_eol(std::string_view input, std::size_t offset);
// The data start after the keyword stream ending at offset: spaces and tabs, then one end of
// line. The repairs and the scan find stream data by this one rule.
std::optional<std::size_t> stream_data_start_after_keyword(std::string_view input, std::size_t offset);

// One line from start up to its CR or LF, and where the next line starts (past CR LF, CR or
// LF); nothing when start is outside the input or no end of line follows.
struct Line {
    std::string_view text;
    std::size_t next = 0;
};
std::optional<Line> read_line(std::string_view input, std::size_t start);

// "N G obj" alone on the line at line_start (white-space or a comment may follow).
struct ObjectHeader {
    std::uint32_t object_number = 0;
    std::uint16_t generation = 0;
    std::size_t next_line = 0;  // where the line after the header starts
    bool operator==(const ObjectHeader&) const = default;
};
std::optional<ObjectHeader> indirect_object_header(std::string_view input, std::size_t line_start);

// A cross-reference subsection header line: its entry count and whether one space separates
// the two numbers.
struct SubsectionHeader {
    std::size_t count = 0;
    bool single_space = false;
    bool operator==(const SubsectionHeader&) const = default;
};
std::optional<SubsectionHeader> parse_subsection_header(std::string_view line);

// The bytes of every string in the trailer's /ID array, joined.
std::optional<std::string> trailer_id(const RawValue& trailer);

// The in-use objects a cross-reference stream dictionary declares through /Index or /Size.
std::size_t xref_stream_object_count(const RawValue& dictionary);

}  // namespace tessik::syntax
