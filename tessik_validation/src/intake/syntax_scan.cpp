#include <tessik/intake/syntax_scan.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>

#include <tessik/pdf/lexical.hpp>

namespace tessik::syntax {
namespace {

using pdf::is_decimal_digit;
using pdf::is_pdf_boundary;
using pdf::is_pdf_boundary_at;
using pdf::is_pdf_whitespace;

constexpr std::string_view endstream_keyword = "endstream";
constexpr std::string_view endobj_keyword = "endobj";

using limits::saturating_add;
using pdf::byte_at;

// An Integer value that fits an unsigned machine-size integer.
std::optional<std::size_t> as_size(const RawValue* value)
{
    const auto integer = value == nullptr ? std::nullopt : value->integer();
    if (!integer || *integer < 0 || static_cast<unsigned __int128>(*integer) > std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*integer);
}

bool is_line_start(std::string_view input, std::size_t offset)
{
    return offset == 0 || pdf::is_pdf_eol(byte_at(input, offset - 1));
}

// Where the data ends when endstream closes it: the end-of-line marker before the keyword is
// not data. A marker that lies before the data start belongs to the keyword stream (an empty
// body) and is left alone, so a range never ends before it starts.
std::size_t stream_data_end_before_eol(std::string_view input, std::size_t data_start, std::size_t endstream)
{
    if (endstream >= data_start + 2 && byte_at(input, endstream - 2) == '\r' && byte_at(input, endstream - 1) == '\n') {
        return endstream - 2;
    }
    if (endstream >= data_start + 1 && pdf::is_pdf_eol(byte_at(input, endstream - 1))) {
        return endstream - 1;
    }
    return endstream;
}

}  // namespace

std::optional<ByteRange> raw_stream_range(std::string_view input, const RawStreamLocation& location)
{
    if (location.declared_length) {
        if (*location.declared_length > std::numeric_limits<std::size_t>::max() - location.data_start) {
            return std::nullopt;
        }
        return ByteRange{location.data_start, location.data_start + *location.declared_length};
    }
    if (location.endstream) {
        return ByteRange{location.data_start, stream_data_end_before_eol(input, location.data_start, *location.endstream)};
    }
    return std::nullopt;
}

namespace {

bool lies_within(std::string_view input, const ByteRange& range)
{
    return range.start <= range.end && range.end <= input.size();
}

// Any 64-bit hash serves: matching always compares the bytes themselves.
std::uint64_t content_hash(std::string_view bytes)
{
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    return std::hash<std::string_view>{}(bytes);
}

std::optional<std::size_t> first_at_or_after(const std::vector<std::size_t>& offsets, std::size_t start)
{
    const auto found = std::lower_bound(offsets.begin(), offsets.end(), start);
    return found == offsets.end() ? std::nullopt : std::optional<std::size_t>(*found);
}

// ---- Cross-reference chain --------------------------------------------------------------------

// Parsers of trailers and cross-reference stream dictionaries get at least 1024 values, so that a
// strict object limit still lets the chain be read.
RawParser chain_parser(std::string_view input, std::size_t position, const limits::SafetyLimits& limits)
{
    return RawParser(input, position, limits.max_reference_depth, std::max<std::size_t>(limits.max_object_count, 1024));
}

RawTrailer keep_trailer(const RawValue& trailer)
{
    return RawTrailer{trailer_id(trailer), find_value_findings(trailer)};
}

// NUL, TAB, FF and space.
bool is_horizontal_space(unsigned char byte) { return byte == 0x00 || byte == '\t' || byte == 0x0C || byte == ' '; }

// Splits at ASCII white-space (TAB, LF, FF, CR, space) and tells whether the third piece is "n".
bool xref_entry_is_normal(std::string_view line)
{
    const auto is_ascii_space = [](unsigned char byte) {
        return byte == '\t' || byte == '\n' || byte == 0x0C || byte == '\r' || byte == ' ';
    };
    int piece = 0;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && is_ascii_space(byte_at(line, position))) {
            ++position;
        }
        const std::size_t start = position;
        while (position < line.size() && !is_ascii_space(byte_at(line, position))) {
            ++position;
        }
        if (position > start && ++piece == 3) {
            return line.substr(start, position - start) == "n";
        }
    }
    return false;
}

// A classic section at offset ("xref" already seen there); nothing when its table is malformed.
std::optional<Revision> parse_xref_table(std::string_view input, std::size_t offset, const limits::SafetyLimits& limits)
{
    Revision revision;
    revision.offset = offset;
    std::size_t cursor = offset + 4;
    std::size_t markers = 0;
    while (const auto next = after_eol(input, cursor)) {
        cursor = *next;
        ++markers;
    }
    const std::size_t before_space = cursor;
    while (cursor < input.size() && is_horizontal_space(byte_at(input, cursor))) {
        ++cursor;
    }
    revision.eol_compliant = markers == 1 && cursor == before_space;

    while (!pdf::starts_with_at(input, cursor, "trailer")) {
        const auto line = read_line(input, cursor);
        if (!line) {
            return std::nullopt;
        }
        cursor = line->next;
        if (line->text.empty()) {
            continue;
        }
        const auto header = parse_subsection_header(line->text);
        if (!header) {
            return std::nullopt;
        }
        revision.spacing_compliant = revision.spacing_compliant && header->single_space;
        for (std::size_t entry = 0; entry < header->count; ++entry) {
            const auto entry_line = read_line(input, cursor);
            if (!entry_line) {
                return std::nullopt;
            }
            cursor = entry_line->next;
            if (xref_entry_is_normal(entry_line->text)) {
                revision.object_count = saturating_add(revision.object_count, std::size_t{1});
            }
        }
    }

    RawParser parser = chain_parser(input, cursor + 7, limits);
    parser.skip_space_and_comments();
    if (const auto trailer = parser.parse_value(0)) {
        revision.previous = as_size(trailer->dictionary_value("Prev"));
        revision.xref_stream = as_size(trailer->dictionary_value("XRefStm"));
        revision.trailer = keep_trailer(*trailer);
    }
    return revision;
}

template <typename Number>
std::optional<Number> header_number(std::optional<std::string_view> digits)
{
    Number number{};
    if (!digits || std::from_chars(digits->data(), digits->data() + digits->size(), number).ec != std::errc{}) {
        return std::nullopt;
    }
    return number;
}

// A cross-reference stream object at offset: its identity and its dictionary, when one is there.
struct XrefStreamObject {
    std::optional<PdfObjectId> id;  // absent when a number does not fit
    RawValue dictionary;
};

std::optional<XrefStreamObject> parse_xref_stream_dictionary(std::string_view input, std::size_t offset,
                                                             const limits::SafetyLimits& limits)
{
    if (offset > input.size()) {
        return std::nullopt;
    }
    RawParser header = chain_parser(input, offset, limits);
    const auto number = header_number<std::uint32_t>(header.take_unsigned_integer_token());
    header.skip_space_and_comments();
    const auto generation = header_number<std::uint16_t>(header.take_unsigned_integer_token());
    RawParser parser = chain_parser(input, offset, limits);
    if (read_object_keyword(parser) != ObjectKeywordRead::Read) {
        return std::nullopt;
    }
    auto value = parser.parse_value(0);
    if (!value || !value->is<RawValue::Dictionary>()) {
        return std::nullopt;
    }
    const RawValue* type = value->dictionary_value("Type");
    const auto* type_name = type == nullptr ? nullptr : type->get_if<RawValue::Name>();
    if (type_name == nullptr || type_name->bytes != "XRef") {
        return std::nullopt;
    }
    const std::optional<PdfObjectId> id =
        number && generation ? std::optional(PdfObjectId{*number, *generation}) : std::nullopt;
    return XrefStreamObject{id, std::move(*value)};
}

// One section at offset; nothing when a cross-reference table there is malformed. Anything that
// is not a table is read as a cross-reference stream, and kept even when none is there.
std::optional<Revision> parse_revision(std::string_view input, std::size_t offset, const limits::SafetyLimits& limits)
{
    if (pdf::starts_with_at(input, offset, "xref")) {
        return parse_xref_table(input, offset, limits);
    }
    Revision revision;
    revision.offset = offset;
    if (const auto stream = parse_xref_stream_dictionary(input, offset, limits)) {
        revision.previous = as_size(stream->dictionary.dictionary_value("Prev"));
        revision.object_count = xref_stream_object_count(stream->dictionary);
        revision.trailer = keep_trailer(stream->dictionary);
        revision.stream_object = stream->id;
    }
    return revision;
}

// The sections from the final startxref on, each /XRefStm before the /Prev of the same section.
PdfResult<std::vector<Revision>> inspect_revisions(std::string_view input, const limits::SafetyLimits& limits)
{
    std::vector<Revision> revisions;
    const auto start = final_startxref(input);
    if (!start) {
        return revisions;
    }
    std::vector<std::size_t> pending{*start};
    std::unordered_set<std::size_t> visited;
    while (!pending.empty()) {
        const std::size_t offset = pending.back();
        pending.pop_back();
        if (revisions.size() >= limits.max_xref_revisions) {
            return std::unexpected(PdfError(error::ReferenceDepth{limits.max_xref_revisions, {}, true}));
        }
        if (!visited.insert(offset).second) {
            break;
        }
        auto revision = parse_revision(input, offset, limits);
        if (!revision) {
            break;
        }
        if (revision->previous) {
            pending.push_back(*revision->previous);
        }
        if (revision->xref_stream) {
            pending.push_back(*revision->xref_stream);
        }
        revisions.push_back(std::move(*revision));
    }
    return revisions;
}

// ---- Keywords, objects and streams ------------------------------------------------------------

// Every "endobj" and "endstream" keyword, ascending. Both begin with "end": one pass over the
// occurrences of that (found by the library's byte search, far faster than stepping byte by byte)
// visits the candidates of each.
RawKeywordPositions index_raw_keyword_positions(std::string_view input)
{
    constexpr std::string_view shared_prefix = "end";
    static_assert(endobj_keyword.starts_with(shared_prefix) && endstream_keyword.starts_with(shared_prefix));
    RawKeywordPositions positions;
    for (std::size_t found = input.find(shared_prefix); found != std::string_view::npos;
         found = input.find(shared_prefix, found + 1)) {
        if (pdf::keyword_at(input, found, endobj_keyword)) {
            positions.endobj.push_back(found);
        } else if (pdf::keyword_at(input, found, endstream_keyword)) {
            positions.endstream.push_back(found);
        }
    }
    return positions;
}

// endstream for a stream: the first one at or after the declared end, else the first one after
// the data start.
void complete_raw_stream_location(RawStreamLocation& location, const RawKeywordPositions& positions)
{
    if (location.declared_length &&
        *location.declared_length <= std::numeric_limits<std::size_t>::max() - location.data_start) {
        location.endstream = positions.next_endstream(location.data_start + *location.declared_length);
        if (location.endstream) {
            return;
        }
    }
    location.endstream = positions.next_endstream(location.data_start);
}

// The work of reading object values over one scan, counted as bytes the parser moved over plus
// values it started. Headers may be written inside other objects' values, and each is read on its
// own, so nested headers read the same bytes again and again: 255 of them ahead of one wide
// array would read that array 255 times. The scan therefore allows a fixed amount of work plus
// four units per input byte. A value costs at most two units per byte it spans (every value
// started either consumes a byte or ends the parse), so a file whose object values do not overlap
// spends at most half of the per-byte share, damaged objects that run on into their successors
// fit in the rest, and the fixed part (a fraction of a second of reading) lets small files nest
// objects freely. Once the allowance is spent, the values of later objects are left unread
// (absent); only inputs built to read the same bytes over and over get there. The check comes
// before each value, so the last value read may overshoot by one value's work, itself linear in
// the input.
class ValueWorkBudget {
public:
    static constexpr std::size_t units_per_input_byte = 4;
    static constexpr std::size_t fixed_units = std::size_t{1} << 22;

    explicit ValueWorkBudget(std::size_t input_size)
        : allowance_(input_size > (std::numeric_limits<std::size_t>::max() - fixed_units) / units_per_input_byte
                         ? std::numeric_limits<std::size_t>::max()
                         : fixed_units + input_size * units_per_input_byte)
    {
    }
    // A budget already spent: values are left unread.
    static ValueWorkBudget used_up()
    {
        ValueWorkBudget budget(0);
        budget.spent_ = budget.allowance_;
        return budget;
    }

    bool exhausted() const { return spent_ >= allowance_; }
    void charge(std::size_t bytes, std::size_t nodes) { spent_ = saturating_add(spent_, saturating_add(bytes, nodes)); }
    std::size_t spent() const { return spent_; }

private:
    std::size_t allowance_;
    std::size_t spent_ = 0;
};

// The object whose header line starts at line_start. The parser is shared by all objects (its
// scratch space then grows once); each object starts it afresh at its line with a full budget.
RawObjectLocation index_indirect_object(std::string_view input, std::size_t line_start, RawParser& parser,
                                        const RawKeywordPositions& positions, ValueWorkBudget& work)
{
    RawObjectLocation object;
    object.offset = line_start;
    parser.position = line_start;
    parser.nodes = 0;
    const bool has_number = parser.take_unsigned_integer_token().has_value();
    const std::size_t number_end = parser.position;
    parser.skip_space_and_comments();
    const std::size_t generation_start = parser.position;
    const bool has_generation = parser.take_unsigned_integer_token().has_value();
    const std::size_t generation_end = parser.position;
    parser.skip_space_and_comments();
    const std::size_t keyword_start = parser.position;
    const bool has_keyword = parser.consume_keyword("obj");
    object.header_valid = has_number && has_generation && has_keyword && generation_start - number_end == 1 &&
                          keyword_start - generation_end == 1 && is_line_start(input, line_start) &&
                          parser.position < input.size() && pdf::is_pdf_eol(byte_at(input, parser.position));

    parser.skip_space_and_comments();
    const std::size_t value_start = parser.position;
    std::optional<RawValue> value;
    if (!work.exhausted()) {
        value = parser.parse_value(0);
        work.charge(parser.position - value_start, parser.nodes);
    }
    const std::size_t after_value = parser.position;
    if (value) {
        object.value = find_value_findings(*value);
        if (value->is<RawValue::Dictionary>()) {
            parser.skip_space_and_comments();
            if (parser.consume_keyword("stream")) {
                if (const auto data_start = stream_data_start_after_keyword(input, parser.position)) {
                    object.stream = RawStreamLocation{*data_start, as_size(value->dictionary_value("Length")), std::nullopt};
                }
            }
        }
    }
    if (!object.stream) {
        object.endobj = positions.next_endobj(after_value);
    }
    return object;
}

// A stream keyword not owned by an indexed object: its data start, when the keyword is bounded
// and an end of line follows.
std::optional<std::size_t> orphan_stream_data_start(std::string_view input, std::size_t offset)
{
    constexpr std::string_view keyword = "stream";
    if (!pdf::starts_with_at(input, offset, keyword) || (offset > 0 && !is_pdf_boundary(byte_at(input, offset - 1)))) {
        return std::nullopt;
    }
    const std::size_t after = offset + keyword.size();
    if (after >= input.size() || !is_pdf_boundary(byte_at(input, after))) {
        return std::nullopt;
    }
    return stream_data_start_after_keyword(input, after);
}

// The object at line_start, with its stream location completed and its endobj found as the scan
// does for the objects it indexes.
RawObjectLocation index_object_at(std::string_view input, std::size_t line_start, RawParser& parser,
                                  const RawKeywordPositions& positions, ValueWorkBudget& work)
{
    RawObjectLocation object = index_indirect_object(input, line_start, parser, positions, work);
    if (object.stream) {
        complete_raw_stream_location(*object.stream, positions);
        if (object.stream->endstream) {
            object.endobj = positions.next_endobj(*object.stream->endstream + endstream_keyword.size());
        }
    }
    return object;
}

void index_raw_objects_and_streams(std::string_view input, const limits::SafetyLimits& limits, RawScanIndex& index)
{
    const RawKeywordPositions& positions = index.keyword_positions;
    RawParser parser(input, 0, limits.max_reference_depth, limits.max_object_count);
    ValueWorkBudget work(input.size());
    std::size_t cursor = 0;
    while (cursor < input.size()) {
        if (is_line_start(input, cursor)) {
            if (const auto header = indirect_object_header(input, cursor)) {
                if (index.object_offsets.size() > limits.max_object_count) {
                    break;
                }
                if (!work.exhausted()) {
                    index.objects_with_values = index.object_offsets.size() + 1;
                }
                const std::size_t work_before = work.spent();
                const RawObjectLocation object = index_object_at(input, cursor, parser, positions, work);
                index.object_offsets.push_back(cursor);
                if (work.spent() - work_before >= RawScanIndex::costly_value_work) {
                    index.costly_objects.push_back(object);
                }
                if (!object.stream) {
                    cursor = header->next_line;
                    continue;
                }
                index.streams.push(*object.stream);
                const auto endstream = object.stream->endstream;
                if (!endstream) {
                    break;
                }
                cursor = *endstream + endstream_keyword.size();
                continue;
            }
        }
        if (byte_at(input, cursor) == 's') {
            if (const auto data_start = orphan_stream_data_start(input, cursor)) {
                const RawStreamLocation location{*data_start, std::nullopt, positions.next_endstream(*data_start)};
                index.streams.push(location);
                cursor = location.endstream ? *location.endstream + endstream_keyword.size() : *data_start + 1;
                continue;
            }
        }
        ++cursor;
    }
    index.object_header_count = index.object_offsets.size();
    index.object_offsets.shrink_to_fit();
    index.streams.shrink_to_fit();
    index.value_work = work.spent();
}

}  // namespace

std::size_t eol_position(std::string_view input, std::size_t start)
{
    // The repairs look for line ends through whole files, binary stream data included.
    const std::size_t found = pdf::find_any<'\r', '\n'>(input, start);
    return found == std::string_view::npos ? input.size() : found;
}

// Past one end-of-line marker (CR LF, CR or LF) at offset; nothing when none is there.
std::optional<std::size_t> after_eol(std::string_view input, std::size_t offset)
{
    if (offset >= input.size()) {
        return std::nullopt;
    }
    if (byte_at(input, offset) == '\r') {
        return offset + 1 < input.size() && byte_at(input, offset + 1) == '\n' ? offset + 2 : offset + 1;
    }
    return byte_at(input, offset) == '\n' ? std::optional<std::size_t>(offset + 1) : std::nullopt;
}

// The data start after the keyword stream ending at offset: spaces and tabs, then one end of
// line.
std::optional<std::size_t> stream_data_start_after_keyword(std::string_view input, std::size_t offset)
{
    while (offset < input.size() && (byte_at(input, offset) == ' ' || byte_at(input, offset) == '\t')) {
        ++offset;
    }
    return after_eol(input, offset);
}


// ---- Public helpers ---------------------------------------------------------------------------

ObjectKeywordRead read_object_keyword(RawParser& parser)
{
    if (!parser.take_unsigned_integer_token()) {
        return ObjectKeywordRead::MissingNumber;
    }
    parser.skip_space_and_comments();
    if (!parser.take_unsigned_integer_token()) {
        return ObjectKeywordRead::MissingNumber;
    }
    parser.skip_space_and_comments();
    if (!parser.consume_keyword("obj")) {
        return ObjectKeywordRead::MissingKeyword;
    }
    parser.skip_space_and_comments();
    return ObjectKeywordRead::Read;
}

RawObjectLocation read_indirect_object(std::string_view input, std::size_t offset, const limits::SafetyLimits& limits,
                                       const RawKeywordPositions& positions)
{
    RawParser parser(input, offset, limits.max_reference_depth, limits.max_object_count);
    // One object read on its own: its budget is that of a scan of the whole input.
    ValueWorkBudget work(input.size());
    return index_object_at(input, std::min(offset, input.size()), parser, positions, work);
}

std::optional<StartxrefParts> final_startxref_parts(std::string_view input)
{
    constexpr std::string_view keyword = "startxref";
    const std::size_t eof = input.rfind("%%EOF");
    if (eof == std::string_view::npos || eof < keyword.size()) {
        return std::nullopt;
    }
    const std::size_t found = input.rfind(keyword, eof - keyword.size());
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t position = found + keyword.size();
    while (position < input.size() && is_pdf_whitespace(byte_at(input, position))) {
        ++position;
    }
    const std::size_t digits_start = position;
    while (position < input.size() && is_decimal_digit(byte_at(input, position))) {
        ++position;
    }
    if (position == digits_start) {
        return std::nullopt;
    }
    const auto value = unsigned_from_digits<std::size_t>(input.substr(digits_start, position - digits_start));
    if (!value) {
        return std::nullopt;
    }
    return StartxrefParts{digits_start, position, *value};
}

std::optional<std::size_t> final_startxref(std::string_view input)
{
    const auto parts = final_startxref_parts(input);
    if (!parts) {
        return std::nullopt;
    }
    std::size_t offset = parts->value;
    while (offset < input.size() && is_pdf_whitespace(byte_at(input, offset))) {
        ++offset;
    }
    return offset;
}

std::optional<Line> read_line(std::string_view input, std::size_t start)
{
    if (start >= input.size()) {
        return std::nullopt;
    }
    const std::size_t end = eol_position(input, start);
    if (end == input.size()) {
        return std::nullopt;
    }
    return Line{input.substr(start, end - start), *after_eol(input, end)};
}

std::optional<ObjectHeader> indirect_object_header(std::string_view input, std::size_t line_start)
{
    // Most lines the scan asks about are not headers; only a digit can start one.
    if (line_start >= input.size() || !is_decimal_digit(byte_at(input, line_start))) {
        return std::nullopt;
    }
    const auto line = read_line(input, line_start);
    if (!line) {
        return std::nullopt;
    }
    const std::string_view text = line->text;
    std::size_t position = 0;
    // A digit run, then at least one byte of white-space or a comment (which runs to the end of
    // the line).
    const auto take_digits = [&]() {
        const std::size_t start = position;
        while (position < text.size() && is_decimal_digit(byte_at(text, position))) {
            ++position;
        }
        return text.substr(start, position - start);
    };
    const auto skip_separator = [&]() {
        const std::size_t start = position;
        while (position < text.size() && is_pdf_whitespace(byte_at(text, position))) {
            ++position;
        }
        if (position < text.size() && text[position] == '%') {
            position = text.size();
        }
        return position > start;
    };
    const auto number = unsigned_from_digits<std::uint32_t>(take_digits());
    if (!number || !skip_separator()) {
        return std::nullopt;
    }
    const auto generation = unsigned_from_digits<std::uint16_t>(take_digits());
    if (!generation || !skip_separator() || !text.substr(position).starts_with("obj")) {
        return std::nullopt;
    }
    position += 3;
    if (position < text.size() && !is_pdf_whitespace(byte_at(text, position)) && text[position] != '%') {
        return std::nullopt;
    }
    skip_separator();
    if (position != text.size()) {
        return std::nullopt;
    }
    return ObjectHeader{*number, *generation, line->next};
}

std::optional<SubsectionHeader> parse_subsection_header(std::string_view line)
{
    std::size_t position = 0;
    while (position < line.size() && is_decimal_digit(byte_at(line, position))) {
        ++position;
    }
    const std::size_t first_end = position;
    if (first_end == 0 || first_end == line.size()) {
        return std::nullopt;
    }
    while (position < line.size() && !is_decimal_digit(byte_at(line, position))) {
        ++position;
    }
    const std::size_t second_start = position;
    while (position < line.size() && is_decimal_digit(byte_at(line, position))) {
        ++position;
    }
    if (second_start == line.size() || position != line.size()) {
        return std::nullopt;
    }
    const auto count = unsigned_from_digits<std::size_t>(line.substr(second_start));
    if (!count) {
        return std::nullopt;
    }
    const bool single_space = second_start - first_end == 1 && line[first_end] == ' ';
    return SubsectionHeader{*count, single_space};
}

std::optional<std::string> trailer_id(const RawValue& trailer)
{
    const RawValue* id = trailer.dictionary_value("ID");
    const auto* elements = id == nullptr ? nullptr : id->get_if<RawValue::Array>();
    if (elements == nullptr) {
        return std::nullopt;
    }
    std::string joined;
    for (const RawValue& element : *elements) {
        if (const auto* string = element.get_if<RawString>()) {
            joined += string->bytes;
        }
    }
    return joined;
}

std::size_t xref_stream_object_count(const RawValue& dictionary)
{
    const auto without_free_head = [](std::size_t count) { return count == 0 ? 0 : count - 1; };
    const RawValue* index = dictionary.dictionary_value("Index");
    if (index == nullptr) {
        const auto size = as_size(dictionary.dictionary_value("Size"));
        return size ? without_free_head(*size) : 0;
    }
    const auto* pairs = index->get_if<RawValue::Array>();
    if (pairs == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    bool lists_free_head = false;
    for (std::size_t pair = 0; pair + 1 < pairs->size(); pair += 2) {
        const RawValue& first = (*pairs)[pair];
        const auto start = as_size(&first);
        const auto length = as_size(&(*pairs)[pair + 1]);
        if (start && length) {
            count = saturating_add(count, *length);
        }
        lists_free_head = lists_free_head || first.integer() == 0;
    }
    return lists_free_head ? without_free_head(count) : count;
}

// ---- Index types ------------------------------------------------------------------------------

std::optional<std::size_t> RawKeywordPositions::next_endobj(std::size_t start) const
{
    return first_at_or_after(endobj, start);
}

std::optional<std::size_t> RawKeywordPositions::next_endstream(std::size_t start) const
{
    return first_at_or_after(endstream, start);
}

const RawStreamLocation* RawStreamIndex::location_at(std::size_t data_start) const
{
    const auto found = std::ranges::lower_bound(locations_, data_start, {}, &RawStreamLocation::data_start);
    return found == locations_.end() || found->data_start != data_start ? nullptr : &*found;
}

const RawStreamLocation* RawStreamIndex::locate(std::string_view input, std::string_view content,
                                                UsedStreamStarts& used_starts) const
{
    index_contents(input);
    const std::uint64_t hash = content_hash(content);
    const auto candidates = by_content_hash_.find(hash);
    if (candidates == by_content_hash_.end()) {
        return nullptr;
    }
    if (used_starts.searched_ != this) {
        used_starts.searched_ = this;
        used_starts.used_front_.clear();
    }
    const std::vector<std::size_t>& indices = candidates->second;
    std::size_t& used_front = used_starts.used_front_[hash];
    while (used_front < indices.size() && used_starts.contains(locations_[indices[used_front]].data_start)) {
        ++used_front;
    }
    for (std::size_t candidate = used_front; candidate < indices.size(); ++candidate) {
        const RawStreamLocation& location = locations_[indices[candidate]];
        // Only locations with a range within the input are indexed by content.
        const ByteRange range = *raw_stream_range(input, location);
        if (!used_starts.contains(location.data_start) && range.end <= input.size() &&
            input.substr(range.start, range.end - range.start) == content) {
            return &location;
        }
    }
    return nullptr;
}

void RawStreamIndex::push(const RawStreamLocation& location)
{
    if (!locations_.empty() && location.data_start <= locations_.back().data_start) {
        return;
    }
    locations_.push_back(location);
}

void RawStreamIndex::shrink_to_fit() { locations_.shrink_to_fit(); }

void RawStreamIndex::index_contents(std::string_view input) const
{
    for (; contents_indexed_ < locations_.size(); ++contents_indexed_) {
        const std::optional<ByteRange> range = raw_stream_range(input, locations_[contents_indexed_]);
        if (range && lies_within(input, *range)) {
            by_content_hash_[content_hash(input.substr(range->start, range->end - range->start))].push_back(
                contents_indexed_);
        }
    }
}

bool RawScanIndex::has_object_at(std::size_t offset) const { return std::ranges::binary_search(object_offsets, offset); }

std::optional<RawObjectLocation> RawScanIndex::object_at(std::string_view input, std::size_t offset,
                                                         const limits::SafetyLimits& limits) const
{
    const auto found = std::ranges::lower_bound(object_offsets, offset);
    if (found == object_offsets.end() || *found != offset) {
        return std::nullopt;
    }
    const auto kept = std::ranges::lower_bound(costly_objects, offset, {}, &RawObjectLocation::offset);
    if (kept != costly_objects.end() && kept->offset == offset) {
        return *kept;
    }
    // Read afresh each object parses with the budgets the scan gave it; its value only when the
    // scan's work budget still allowed one.
    RawParser parser(input, offset, limits.max_reference_depth, limits.max_object_count);
    const bool value_read = static_cast<std::size_t>(found - object_offsets.begin()) < objects_with_values;
    ValueWorkBudget work = value_read ? ValueWorkBudget(input.size()) : ValueWorkBudget::used_up();
    return index_object_at(input, offset, parser, keyword_positions, work);
}

PdfResult<void> RawScanIndex::enforce_object_limit(const limits::SafetyLimits& limits) const
{
    std::size_t declared = 0;
    for (const Revision& revision : revisions) {
        declared = saturating_add(declared, revision.object_count);
    }
    const std::size_t actual = std::max(declared, object_header_count);
    if (actual > limits.max_object_count) {
        return std::unexpected(PdfError(error::TooManyObjects{actual, limits.max_object_count}));
    }
    return {};
}

void RawScanIndex::release_object_tables()
{
    // Assigning fresh containers gives the memory back; clear() would keep it.
    object_offsets = std::vector<std::size_t>();
    costly_objects = std::vector<RawObjectLocation>();
    keyword_positions = RawKeywordPositions();
}

PdfResult<RawScanIndex> scan_raw_index(std::string_view input, const limits::SafetyLimits& limits)
{
    RawScanIndex index;
    auto revisions = inspect_revisions(input, limits);
    if (!revisions) {
        return std::unexpected(std::move(revisions.error()));
    }
    index.revisions = std::move(*revisions);
    index.keyword_positions = index_raw_keyword_positions(input);
    index_raw_objects_and_streams(input, limits, index);
    return index;
}

}  // namespace tessik::syntax
