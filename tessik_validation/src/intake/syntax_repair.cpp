#include <tessik/intake/syntax_repair.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/intake/syntax_raw_parser.hpp>
#include <tessik/intake/syntax_scan.hpp>
#include <tessik/text_search.hpp>

namespace tessik::syntax {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view header_marker = "%PDF-";
// Trailer dictionaries and stream dictionaries read during repair stay small.
constexpr std::size_t repair_parser_depth = fixed_ceilings::repair_nesting;
constexpr std::size_t repair_parser_values = fixed_ceilings::repair_values;
// Cross-reference entries write offsets as exactly ten digits.
constexpr std::size_t entry_offset_digits = 10;

using pdf::byte_at;
using pdf::starts_with_at;

bool is_digit(unsigned char byte) { return pdf::is_decimal_digit(byte); }

// TAB, LF, FF, CR and space; unlike PDF white-space, NUL is not among them.
bool is_ascii_whitespace(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

std::string zero_padded(std::size_t value, std::size_t width)
{
    return fmt::format("{:0>{}}", value, width);
}

// The pieces of a line between runs of ASCII white-space.
std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && is_ascii_whitespace(byte_at(line, position))) {
            ++position;
        }
        const std::size_t start = position;
        while (position < line.size() && !is_ascii_whitespace(byte_at(line, position))) {
            ++position;
        }
        if (position > start) {
            fields.push_back(line.substr(start, position - start));
        }
    }
    return fields;
}

bool is_entry_type(std::string_view field) { return field == "f"sv || field == "n"sv; }

// The first line at or after `from` that is exactly `text`: a line starts at offset 0 or one byte
// after a CR or LF and runs to the next CR or LF, or to the end of the data.
std::optional<std::size_t> next_line_equal_to(std::string_view data, std::string_view text, std::size_t from)
{
    for (std::size_t found = text_search::find(data, text, from); found != std::string_view::npos;
         found = text_search::find(data, text, found + 1)) {
        const bool starts_line = found == 0 || pdf::is_pdf_eol(byte_at(data, found - 1));
        const std::size_t end = found + text.size();
        if (starts_line && (end == data.size() || pdf::is_pdf_eol(byte_at(data, end)))) {
            return found;
        }
    }
    return std::nullopt;
}

// Visits the lines of the cross-reference sections. A line runs to the next CR or LF (the last
// one to the end of the data) and the next starts one byte after that CR or LF, so CR LF yields an
// empty line. A section starts at a line "xref" and ends before the next line "trailer";
// `visit(line_start, line, keyword)` sees its lines, the "xref" ones with keyword set. The bytes
// between sections are only searched for the next "xref" line, not walked line by line.
template <typename Visit>
void walk_xref_lines(std::string_view data, Visit visit)
{
    std::optional<std::size_t> start = next_line_equal_to(data, "xref"sv, 0);
    while (start && *start < data.size()) {
        const std::size_t end = eol_position(data, *start);
        const std::string_view line = data.substr(*start, end - *start);
        if (line == "trailer"sv) {
            start = next_line_equal_to(data, "xref"sv, end);
            continue;
        }
        visit(*start, line, line == "xref"sv);
        start = end + 1;
    }
}

// The /Length of a stream dictionary when it is a direct integer that fits.
std::optional<std::size_t> direct_length(const RawValue& dictionary)
{
    const RawValue* length = dictionary.dictionary_value("Length");
    if (length == nullptr) {
        return std::nullopt;
    }
    const auto value = length->integer();
    if (!value || *value < 0 || *value > static_cast<__int128>(std::numeric_limits<std::size_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value);
}

// Where scanning for object headers continues after the header line of an object: past its
// stream when the object has one, else at header.next_line.
std::size_t continue_after_object(std::string_view data, const ObjectHeader& header)
{
    RawParser parser(data, header.next_line, repair_parser_depth, repair_parser_values);
    parser.skip_space_and_comments();
    // Only a dictionary opens a stream: any other value, however long, need not be read.
    if (!starts_with_at(data, parser.position, "<<"sv)) {
        return header.next_line;
    }
    const auto value = parser.parse_value(0);
    if (!value || !value->is<RawValue::Dictionary>()) {
        return header.next_line;
    }
    parser.skip_space_and_comments();
    if (!parser.consume_keyword("stream")) {
        return header.next_line;
    }
    const auto data_start = stream_data_start_after_keyword(data, parser.position);
    if (!data_start) {
        return header.next_line;
    }
    std::optional<std::size_t> endstream;
    if (const auto length = direct_length(*value);
        length && *length <= std::numeric_limits<std::size_t>::max() - *data_start) {
        endstream = pdf::find_keyword(data, "endstream", *data_start + *length);
    }
    if (!endstream) {
        endstream = pdf::find_keyword(data, "endstream", *data_start);
    }
    return endstream ? *endstream + "endstream"sv.size() : data.size();
}

struct HeaderKey {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    bool operator==(const HeaderKey&) const = default;
};

struct HeaderKeyHash {
    std::size_t operator()(const HeaderKey& key) const noexcept
    {
        return std::hash<std::uint64_t>{}((std::uint64_t{key.number} << 16) | key.generation);
    }
};

using HeaderIndex = std::unordered_map<HeaderKey, std::size_t, HeaderKeyHash>;

// Where each object header starts; a later header of the same object replaces an earlier one.
HeaderIndex index_object_headers(std::string_view data)
{
    HeaderIndex index;
    std::size_t cursor = 0;
    while (cursor < data.size()) {
        if (const auto header = indirect_object_header(data, cursor)) {
            index[HeaderKey{header->object_number, header->generation}] = cursor;
            cursor = continue_after_object(data, *header);
            continue;
        }
        const std::size_t end = eol_position(data, cursor);
        if (end == data.size()) {
            break;
        }
        cursor = end + 1;
    }
    return index;
}

// An in-use entry of a cross-reference table: where its line starts, the object it lists and the
// offset its first ten bytes hold (none when they are not ten digits).
struct ListedEntry {
    std::size_t line_start = 0;
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::optional<std::size_t> offset;
};

struct ListedPlace {
    std::uint32_t number = 0;
    std::size_t offset = 0;
    bool operator==(const ListedPlace&) const = default;
};

struct ListedPlaceHash {
    std::size_t operator()(const ListedPlace& place) const noexcept
    {
        return std::hash<std::uint64_t>{}(place.offset * 0x9E3779B97F4A7C15ULL ^ place.number);
    }
};

// The in-use entries of every table, in file order: a line of two unsigned numbers starts a
// subsection (`xref` and `trailer` lines forget it), a line whose third piece is `f` or `n` is
// the next entry of it; `n` entries of at least ten bytes with a 16-bit generation are kept.
std::vector<ListedEntry> listed_in_use_entries(std::string_view data)
{
    std::vector<ListedEntry> entries;
    std::optional<std::uint32_t> next_number;
    walk_xref_lines(data, [&](std::size_t start, std::string_view line, bool keyword) {
        if (keyword) {
            next_number.reset();
            return;
        }
        const std::vector<std::string_view> fields = split_fields(line);
        if (fields.size() == 2 && unsigned_from_digits<std::uint64_t>(fields[0]) && unsigned_from_digits<std::uint64_t>(fields[1])) {
            next_number = unsigned_from_digits<std::uint32_t>(fields[0]);
            return;
        }
        if (fields.size() < 3 || !is_entry_type(fields[2]) || !next_number) {
            return;
        }
        const std::uint32_t number = *next_number;
        next_number = number == std::numeric_limits<std::uint32_t>::max() ? std::nullopt : std::optional(number + 1);
        if (fields[2] != "n"sv || line.size() < entry_offset_digits) {
            return;
        }
        const auto generation = unsigned_from_digits<std::uint16_t>(fields[1]);
        if (!generation) {
            return;
        }
        entries.push_back(ListedEntry{.line_start = start,
                                      .number = number,
                                      .generation = *generation,
                                      .offset = unsigned_from_digits<std::size_t>(line.substr(0, entry_offset_digits))});
    });
    return entries;
}

}  // namespace

bool header_is_offset(std::string_view input)
{
    const std::size_t header = input.find(header_marker);
    return header != std::string_view::npos && header > 0;
}

bool repair_header_syntax(RepairBuffer& data)
{
    const std::size_t header = data.view().find(header_marker);
    if (header == std::string::npos) {
        return false;
    }
    bool changed = header > 0;
    if (changed) {
        data.erase_front(header);
    }
    const std::string_view bytes = data.view();
    const std::size_t line_end = eol_position(bytes, header_marker.size());
    if (line_end == bytes.size()) {
        return changed;
    }
    if (bytes.size() >= 8 && bytes[6] == '.' && is_digit(byte_at(bytes, 7)) && !is_digit(byte_at(bytes, 5))) {
        data.set(5, '1');
        changed = true;
    }
    const auto is_padding = [](char byte) { return byte == ' ' || byte == '\t'; };
    if (line_end >= header_marker.size() + 4 &&
        std::all_of(bytes.begin() + 8, bytes.begin() + static_cast<std::ptrdiff_t>(line_end), is_padding)) {
        data.set(8, '\n');
        changed = true;
    }
    return changed;
}

bool repair_offsets_for_header(RepairBuffer& data, std::size_t header_offset)
{
    bool changed = false;
    // The walk reads the bytes as they were; the writes are as long as what they replace and
    // fall on lines already read.
    walk_xref_lines(data.view(), [&](std::size_t start, std::string_view line, bool keyword) {
        if (keyword || line.size() < 18) {
            return;
        }
        const bool entry_shape = std::all_of(line.begin(), line.begin() + 10, [](char c) { return is_digit(c); }) &&
                                 line[10] == ' ' && line[16] == ' ' && (line[17] == 'f' || line[17] == 'n');
        if (!entry_shape) {
            return;
        }
        const auto offset = unsigned_from_digits<std::size_t>(line.substr(0, entry_offset_digits));
        if (offset && *offset >= header_offset) {
            changed |= data.overwrite(start, zero_padded(*offset - header_offset, entry_offset_digits));
        }
    });

    const std::string_view bytes = data.view();
    // The startxref the reader will follow (the last one, %%EOF after it or not), not the raw scan's.
    const std::size_t keyword = bytes.rfind("startxref");
    if (keyword == std::string::npos) {
        return changed;
    }
    const std::size_t digits_start = bytes.find_first_of("0123456789", keyword + "startxref"sv.size());
    if (digits_start == std::string::npos) {
        return changed;
    }
    std::size_t digits_end = digits_start;
    while (digits_end < bytes.size() && is_digit(byte_at(bytes, digits_end))) {
        ++digits_end;
    }
    const auto value = unsigned_from_digits<std::size_t>(bytes.substr(digits_start, digits_end - digits_start));
    if (value && *value >= header_offset) {
        const std::string lowered = fmt::format("{}", *value - header_offset);
        if (bytes.substr(digits_start, digits_end - digits_start) != lowered) {
            data.replace(digits_start, digits_end - digits_start, lowered);
            changed = true;
        }
    }
    return changed;
}

bool repair_startxref_whitespace(RepairBuffer& data)
{
    const std::string_view bytes = data.view();
    const auto parts = final_startxref_parts(bytes);
    if (!parts || parts->value >= bytes.size()) {
        return false;
    }
    std::size_t target = parts->value;
    while (target < bytes.size() && pdf::is_pdf_whitespace(byte_at(bytes, target))) {
        ++target;
    }
    if (target == parts->value || !starts_with_at(bytes, target, "xref"sv)) {
        return false;
    }
    const std::string digits = fmt::format("{}", target);
    if (digits.size() != parts->digits_end - parts->digits_start) {
        return false;
    }
    return data.overwrite(parts->digits_start, digits);
}

bool repair_xref_entry_eols(RepairBuffer& data)
{
    const std::string_view bytes = data.view();
    const auto xref_start = final_startxref(bytes);
    if (!xref_start || !starts_with_at(bytes, *xref_start, "xref"sv)) {
        return false;
    }
    // Collect the insertion points first and rebuild once, so a long table costs one copy.
    std::vector<std::size_t> insertions;
    std::size_t cursor = *xref_start;
    while (const auto line = read_line(bytes, cursor)) {
        if (line->text == "trailer"sv) {
            break;
        }
        const std::size_t eol = cursor + line->text.size();
        const std::vector<std::string_view> fields = split_fields(line->text);
        const bool crlf = bytes[eol] == '\r' && eol + 1 < bytes.size() && bytes[eol + 1] == '\n';
        if (fields.size() >= 3 && is_entry_type(fields[2]) && line->text.back() != ' ' && !crlf) {
            insertions.push_back(eol);
        }
        cursor = line->next;
    }
    if (insertions.empty()) {
        return false;
    }
    std::string repaired;
    repaired.reserve(bytes.size() + insertions.size());
    std::size_t copied = 0;
    for (const std::size_t position : insertions) {
        repaired.append(bytes, copied, position - copied);
        repaired += ' ';
        copied = position;
    }
    repaired.append(bytes.substr(copied));
    data.assign(std::move(repaired));
    if (const auto parts = final_startxref_parts(data.view())) {
        data.replace(parts->digits_start, parts->digits_end - parts->digits_start, fmt::format("{}", *xref_start));
    }
    return true;
}

namespace {

// Leading ASCII white-space followed by a digit becomes zeros, which keeps the number's value
// and the file length.
bool zero_leading_whitespace(RepairBuffer& data, std::size_t line_start)
{
    const std::string_view bytes = data.view();
    std::size_t position = line_start;
    while (position < bytes.size() && is_ascii_whitespace(byte_at(bytes, position))) {
        ++position;
    }
    if (position == line_start || position >= bytes.size() || !is_digit(byte_at(bytes, position))) {
        return false;
    }
    data.fill(line_start, position, '0');
    return true;
}

// The bytes between the first number of a line and the next digit become one space followed by
// zeros, so both numbers keep their values. False when the line has no such separator.
bool normalise_separator(RepairBuffer& data, std::size_t line_start, std::size_t line_length, bool& changed)
{
    const std::string_view line = data.view().substr(line_start, line_length);
    std::size_t separator = 0;
    while (separator < line.size() && is_digit(byte_at(line, separator))) {
        ++separator;
    }
    if (separator == line.size()) {
        return false;
    }
    std::size_t next_digit = separator + 1;
    while (next_digit < line.size() && !is_digit(byte_at(line, next_digit))) {
        ++next_digit;
    }
    if (next_digit >= line.size()) {
        return false;
    }
    if (line.substr(separator, next_digit - separator) != " "sv) {
        data.set(line_start + separator, ' ');
        data.fill(line_start + separator + 1, line_start + next_digit, '0');
        changed = true;
    }
    return true;
}

// The /Prev of the trailer dictionary that follows the keyword at `keyword_start`.
std::optional<std::size_t> trailer_previous(std::string_view data, std::size_t keyword_start)
{
    RawParser parser(data, keyword_start + "trailer"sv.size(), repair_parser_depth, repair_parser_values);
    parser.skip_space_and_comments();
    const auto trailer = parser.parse_value(0);
    if (!trailer || !trailer->is<RawValue::Dictionary>()) {
        return std::nullopt;
    }
    const RawValue* previous = trailer->dictionary_value("Prev");
    const auto value = previous != nullptr ? previous->integer() : std::nullopt;
    if (!value || *value < 0 || *value > static_cast<__int128>(std::numeric_limits<std::size_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value);
}

// Repairs one cross-reference table at `start` (which holds "xref"); gives where the /Prev of
// its trailer points, if anywhere.
std::optional<std::size_t> repair_one_xref_table(RepairBuffer& data, std::size_t start, bool& changed)
{
    const std::size_t keyword_end = start + "xref"sv.size();
    if (keyword_end + 1 < data.view().size() && data.view()[keyword_end] == '\n' &&
        data.view()[keyword_end + 1] == '\n') {
        data.set(keyword_end, ' ');
        changed = true;
    }
    const std::size_t first_lf = data.view().find('\n', keyword_end);
    std::size_t cursor = first_lf == std::string::npos ? data.view().size() : first_lf + 1;
    while (true) {
        changed |= zero_leading_whitespace(data, cursor);
        const auto line = read_line(data.view(), cursor);
        if (!line) {
            return std::nullopt;
        }
        if (line->text.empty()) {
            cursor = line->next;
            continue;
        }
        if (line->text == "trailer"sv) {
            return trailer_previous(data.view(), cursor);
        }
        if (!normalise_separator(data, cursor, line->text.size(), changed)) {
            return std::nullopt;
        }
        // Read again: the first write made the copy, which the line read before does not show.
        const auto subsection = parse_subsection_header(data.view().substr(cursor, line->text.size()));
        if (!subsection) {
            return std::nullopt;
        }
        cursor = line->next;
        for (std::size_t entry = 0; entry < subsection->count; ++entry) {
            const auto entry_line = read_line(data.view(), cursor);
            if (!entry_line) {
                return std::nullopt;
            }
            cursor = entry_line->next;
        }
    }
}

}  // namespace

bool repair_xref_syntax(RepairBuffer& data)
{
    auto cursor = final_startxref(data.view());
    std::unordered_set<std::size_t> visited;
    bool changed = false;
    while (cursor && *cursor < data.view().size() && visited.insert(*cursor).second) {
        if (!starts_with_at(data.view(), *cursor, "xref"sv)) {
            break;
        }
        cursor = repair_one_xref_table(data, *cursor, changed);
    }
    return changed;
}

bool repair_xref_offsets(RepairBuffer& data, std::vector<pdf::XrefEntry>* placed)
{
    // Without a cross-reference table there is no entry to point anywhere: the headers are not
    // looked for (files with cross-reference streams only).
    if (!next_line_equal_to(data.view(), "xref"sv, 0)) {
        return false;
    }
    const HeaderIndex index = index_object_headers(data.view());
    if (index.empty()) {
        return false;
    }
    const std::vector<ListedEntry> entries = listed_in_use_entries(data.view());
    // Where any section lists each number: a copy listed there is an earlier revision's (or the
    // entry's own), never one to point another entry at.
    std::unordered_set<ListedPlace, ListedPlaceHash> listed;
    for (const ListedEntry& entry : entries) {
        if (entry.offset) {
            listed.insert(ListedPlace{entry.number, *entry.offset});
        }
    }
    bool changed = false;
    for (const ListedEntry& entry : entries) {
        // An entry that points at a definition of its own number, however broken, points at the
        // object: the table is right there, and no other copy takes the object's place.
        if (entry.offset && *entry.offset < data.view().size() &&
            pdf::opens_definition_of(data.view(), *entry.offset, entry.number)) {
            continue;
        }
        const auto found = index.find(HeaderKey{entry.number, entry.generation});
        if (found == index.end() || listed.contains(ListedPlace{entry.number, found->second})) {
            continue;
        }
        const std::string offset = zero_padded(found->second, entry_offset_digits);
        if (offset.size() == entry_offset_digits && data.overwrite(entry.line_start, offset)) {
            changed = true;
            if (placed != nullptr) {
                placed->push_back(pdf::XrefEntry{.number = entry.number,
                                                 .generation = entry.generation,
                                                 .kind = pdf::XrefEntry::Kind::InUse,
                                                 .offset = found->second});
            }
        }
    }
    return changed;
}

bool repair_hex_strings(RepairBuffer& data)
{
    // Reads the bytes as they were; each write replaces one byte already read by '0'.
    const std::string_view bytes = data.view();
    bool changed = false;
    std::size_t literal_depth = 0;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const unsigned char byte = byte_at(bytes, position);
        if (literal_depth > 0) {
            if (byte == '(') {
                ++literal_depth;
            } else if (byte == ')') {
                --literal_depth;
            } else if (byte == '\\') {
                ++position;
            }
            ++position;
            continue;
        }
        if (byte == '%') {
            position = eol_position(bytes, position);
        } else if (byte == '(') {
            literal_depth = 1;
            ++position;
        } else if (byte == '<') {
            if (position + 1 < bytes.size() && bytes[position + 1] == '<') {
                position += 2;
                continue;
            }
            ++position;
            for (; position < bytes.size() && bytes[position] != '>'; ++position) {
                const unsigned char inside = byte_at(bytes, position);
                if (!pdf::is_pdf_whitespace(inside) && !pdf::hex_value(inside)) {
                    data.set(position, '0');
                    changed = true;
                }
            }
            position = position < bytes.size() ? position + 1 : bytes.size();
        } else if (byte == 's' && pdf::keyword_at(bytes, position, "stream")) {
            // Stream data is binary: never look inside it.
            const auto endstream = pdf::find_keyword(bytes, "endstream", position + "stream"sv.size());
            position = endstream ? *endstream + "endstream"sv.size() : bytes.size();
        } else {
            ++position;
        }
    }
    return changed;
}

std::optional<std::string> repair_for_loading(std::string_view input, std::vector<pdf::XrefEntry>* placed)
{
    RepairBuffer data(input);
    if (input.size() >= header_marker.size()) {
        const std::size_t header = input.find(header_marker);
        repair_header_syntax(data);
        if (header != std::string_view::npos && header > 0) {
            repair_offsets_for_header(data, header);
        }
    }
    repair_startxref_whitespace(data);
    repair_xref_entry_eols(data);
    repair_xref_syntax(data);
    repair_xref_offsets(data, placed);
    repair_hex_strings(data);
    return std::move(data).take();
}

namespace {

// The innermost scope of this thread; a plain pointer, which registers no destructor.
thread_local SharedRepairs* innermost_repairs = nullptr;

LoadingRepair repair_now(std::string_view input)
{
    LoadingRepair repair;
    if (std::optional<std::string> copy = repair_for_loading(input, &repair.placed)) {
        // Back to the thread's spares once no load holds it, for the next file's copy.
        repair.copy = pdf::spare_buffers::shared_string(std::move(*copy));
        std::ranges::sort(repair.placed, {}, &pdf::XrefEntry::number);
    } else {
        repair.placed.clear();
    }
    return repair;
}

}  // namespace

SharedRepairs::SharedRepairs(std::shared_ptr<const std::string> input)
    : input_(std::move(input)), outer_(std::exchange(innermost_repairs, this))
{
}

SharedRepairs::~SharedRepairs() { innermost_repairs = outer_; }

LoadingRepair loading_repair(std::string_view input)
{
    for (SharedRepairs* scope = innermost_repairs; scope != nullptr; scope = scope->outer_) {
        const std::string& held = *scope->input_;
        if (held.data() == input.data() && held.size() == input.size()) {
            if (!scope->repair_) {
                scope->repair_ = repair_now(input);
            }
            return *scope->repair_;
        }
    }
    return repair_now(input);
}

}  // namespace tessik::syntax
