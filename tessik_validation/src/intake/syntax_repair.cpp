#include <tessik/intake/syntax_repair.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include <tessik/pdf/lexical.hpp>
#include <tessik/intake/syntax_raw_parser.hpp>
#include <tessik/intake/syntax_scan.hpp>

namespace tessik::syntax {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view header_marker = "%PDF-";
// Trailer dictionaries and stream dictionaries read during repair stay small.
constexpr std::size_t repair_parser_depth = 128;
constexpr std::size_t repair_parser_values = 32768;
// Cross-reference entries write offsets as exactly ten digits.
constexpr std::size_t entry_offset_digits = 10;

unsigned char byte_at(std::string_view data, std::size_t position)
{
    return static_cast<unsigned char>(data[position]);
}

bool is_digit(unsigned char byte) { return pdf::is_decimal_digit(byte); }

// TAB, LF, FF, CR and space; unlike PDF white-space, NUL is not among them.
bool is_ascii_whitespace(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// A whole text of decimal digits as an unsigned number; nothing when it has other bytes or
// does not fit.
template <typename Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text)
{
    if (text.empty() || !is_digit(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    Unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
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

// The bytes at position start with the word; false for positions outside the data.
bool starts_with_at(std::string_view data, std::size_t position, std::string_view word)
{
    return position <= data.size() && data.substr(position).starts_with(word);
}

bool is_entry_type(std::string_view field) { return field == "f"sv || field == "n"sv; }

// Visits every line from offset 0: a line runs to the next CR or LF (the last one to the end of
// the data) and the next starts one byte after that CR or LF, so CR LF yields an empty line.
// Tracks the "xref" ... "trailer" regions; `visit(line_start, line, in_xref)` sees the lines in
// between with in_xref set and the keyword lines themselves with the new mode and `switched`.
template <typename Visit>
void walk_xref_lines(std::string_view data, Visit visit)
{
    bool in_xref = false;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = data.size();
        }
        const std::string_view line = data.substr(start, end - start);
        if (line == "xref"sv) {
            in_xref = true;
            visit(start, line, in_xref, true);
        } else if (line == "trailer"sv) {
            in_xref = false;
            visit(start, line, in_xref, true);
        } else {
            visit(start, line, in_xref, false);
        }
        start = end + 1;
    }
}

// Overwrites bytes in place and reports whether any byte changed.
bool overwrite(std::string& data, std::size_t position, std::string_view replacement)
{
    if (data.compare(position, replacement.size(), replacement) == 0) {
        return false;
    }
    data.replace(position, replacement.size(), replacement);
    return true;
}

// After the keyword "stream" (spaces and tabs, then CR LF, CR or LF): where the data starts.
std::optional<std::size_t> stream_data_start(std::string_view data, std::size_t position)
{
    while (position < data.size() && (data[position] == ' ' || data[position] == '\t')) {
        ++position;
    }
    if (position >= data.size()) {
        return std::nullopt;
    }
    if (data[position] == '\r') {
        return position + 1 < data.size() && data[position + 1] == '\n' ? position + 2 : position + 1;
    }
    if (data[position] == '\n') {
        return position + 1;
    }
    return std::nullopt;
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
    const auto value = parser.parse_value(0);
    if (!value || !value->is<RawValue::Dictionary>()) {
        return header.next_line;
    }
    parser.skip_space_and_comments();
    if (!parser.consume_keyword("stream")) {
        return header.next_line;
    }
    const auto data_start = stream_data_start(data, parser.position);
    if (!data_start) {
        return header.next_line;
    }
    std::optional<std::size_t> endstream;
    if (const auto length = direct_length(*value);
        length && *length <= std::numeric_limits<std::size_t>::max() - *data_start) {
        endstream = find_bounded_keyword(data, "endstream", *data_start + *length);
    }
    if (!endstream) {
        endstream = find_bounded_keyword(data, "endstream", *data_start);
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
        const std::size_t end = data.find_first_of("\r\n", cursor);
        if (end == std::string_view::npos) {
            break;
        }
        cursor = end + 1;
    }
    return index;
}

}  // namespace

bool header_is_offset(std::string_view input)
{
    const std::size_t header = input.find(header_marker);
    return header != std::string_view::npos && header > 0;
}

bool repair_header_syntax(std::string& data)
{
    const std::size_t header = data.find(header_marker);
    if (header == std::string::npos) {
        return false;
    }
    bool changed = header > 0;
    data.erase(0, header);
    const std::size_t line_end = data.find_first_of("\r\n", header_marker.size());
    if (line_end == std::string::npos) {
        return changed;
    }
    if (data.size() >= 8 && data[6] == '.' && is_digit(byte_at(data, 7)) && !is_digit(byte_at(data, 5))) {
        data[5] = '1';
        changed = true;
    }
    const auto is_padding = [](char byte) { return byte == ' ' || byte == '\t'; };
    if (line_end >= header_marker.size() + 4 &&
        std::all_of(data.begin() + 8, data.begin() + static_cast<std::ptrdiff_t>(line_end), is_padding)) {
        data[8] = '\n';
        changed = true;
    }
    return changed;
}

bool repair_offsets_for_header(std::string& data, std::size_t header_offset)
{
    bool changed = false;
    walk_xref_lines(data, [&](std::size_t start, std::string_view line, bool in_xref, bool keyword) {
        if (!in_xref || keyword || line.size() < 18) {
            return;
        }
        const bool entry_shape = std::all_of(line.begin(), line.begin() + 10, [](char c) { return is_digit(c); }) &&
                                 line[10] == ' ' && line[16] == ' ' && (line[17] == 'f' || line[17] == 'n');
        if (!entry_shape) {
            return;
        }
        const auto offset = parse_unsigned<std::size_t>(line.substr(0, entry_offset_digits));
        if (offset && *offset >= header_offset) {
            changed |= overwrite(data, start, zero_padded(*offset - header_offset, entry_offset_digits));
        }
    });

    const std::size_t keyword = data.rfind("startxref");
    if (keyword == std::string::npos) {
        return changed;
    }
    const std::size_t digits_start = data.find_first_of("0123456789", keyword + "startxref"sv.size());
    if (digits_start == std::string::npos) {
        return changed;
    }
    std::size_t digits_end = digits_start;
    while (digits_end < data.size() && is_digit(byte_at(data, digits_end))) {
        ++digits_end;
    }
    const auto value = parse_unsigned<std::size_t>(std::string_view(data).substr(digits_start, digits_end - digits_start));
    if (value && *value >= header_offset) {
        const std::string lowered = fmt::format("{}", *value - header_offset);
        if (std::string_view(data).substr(digits_start, digits_end - digits_start) != lowered) {
            data.replace(digits_start, digits_end - digits_start, lowered);
            changed = true;
        }
    }
    return changed;
}

bool repair_startxref_whitespace(std::string& data)
{
    const auto parts = final_startxref_parts(data);
    if (!parts || parts->value >= data.size()) {
        return false;
    }
    std::size_t target = parts->value;
    while (target < data.size() && pdf::is_pdf_whitespace(byte_at(data, target))) {
        ++target;
    }
    if (target == parts->value || !starts_with_at(data, target, "xref"sv)) {
        return false;
    }
    const std::string digits = fmt::format("{}", target);
    if (digits.size() != parts->digits_end - parts->digits_start) {
        return false;
    }
    return overwrite(data, parts->digits_start, digits);
}

bool repair_xref_entry_eols(std::string& data)
{
    const auto xref_start = final_startxref(data);
    if (!xref_start || !starts_with_at(data, *xref_start, "xref"sv)) {
        return false;
    }
    // Collect the insertion points first and rebuild once, so a long table costs one copy.
    std::vector<std::size_t> insertions;
    std::size_t cursor = *xref_start;
    while (const auto line = read_line(data, cursor)) {
        if (line->text == "trailer"sv) {
            break;
        }
        const std::size_t eol = cursor + line->text.size();
        const std::vector<std::string_view> fields = split_fields(line->text);
        const bool crlf = data[eol] == '\r' && eol + 1 < data.size() && data[eol + 1] == '\n';
        if (fields.size() >= 3 && is_entry_type(fields[2]) && line->text.back() != ' ' && !crlf) {
            insertions.push_back(eol);
        }
        cursor = line->next;
    }
    if (insertions.empty()) {
        return false;
    }
    std::string repaired;
    repaired.reserve(data.size() + insertions.size());
    std::size_t copied = 0;
    for (const std::size_t position : insertions) {
        repaired.append(data, copied, position - copied);
        repaired += ' ';
        copied = position;
    }
    repaired.append(data, copied, std::string::npos);
    data = std::move(repaired);
    if (const auto parts = final_startxref_parts(data)) {
        data.replace(parts->digits_start, parts->digits_end - parts->digits_start, fmt::format("{}", *xref_start));
    }
    return true;
}

namespace {

// Leading ASCII white-space followed by a digit becomes zeros, which keeps the number's value
// and the file length.
bool zero_leading_whitespace(std::string& data, std::size_t line_start)
{
    std::size_t position = line_start;
    while (position < data.size() && is_ascii_whitespace(byte_at(data, position))) {
        ++position;
    }
    if (position == line_start || position >= data.size() || !is_digit(byte_at(data, position))) {
        return false;
    }
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(line_start), data.begin() + static_cast<std::ptrdiff_t>(position), '0');
    return true;
}

// The bytes between the first number of a line and the next digit become one space followed by
// zeros, so both numbers keep their values. False when the line has no such separator.
bool normalise_separator(std::string& data, std::size_t line_start, std::size_t line_length, bool& changed)
{
    const std::string_view line = std::string_view(data).substr(line_start, line_length);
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
        data[line_start + separator] = ' ';
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(line_start + separator + 1),
                  data.begin() + static_cast<std::ptrdiff_t>(line_start + next_digit), '0');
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
std::optional<std::size_t> repair_one_xref_table(std::string& data, std::size_t start, bool& changed)
{
    const std::size_t keyword_end = start + "xref"sv.size();
    if (keyword_end + 1 < data.size() && data[keyword_end] == '\n' && data[keyword_end + 1] == '\n') {
        data[keyword_end] = ' ';
        changed = true;
    }
    const std::size_t first_lf = data.find('\n', keyword_end);
    std::size_t cursor = first_lf == std::string::npos ? data.size() : first_lf + 1;
    while (true) {
        changed |= zero_leading_whitespace(data, cursor);
        const auto line = read_line(data, cursor);
        if (!line) {
            return std::nullopt;
        }
        if (line->text.empty()) {
            cursor = line->next;
            continue;
        }
        if (line->text == "trailer"sv) {
            return trailer_previous(data, cursor);
        }
        if (!normalise_separator(data, cursor, line->text.size(), changed)) {
            return std::nullopt;
        }
        const auto subsection = parse_subsection_header(line->text);
        if (!subsection) {
            return std::nullopt;
        }
        cursor = line->next;
        for (std::size_t entry = 0; entry < subsection->count; ++entry) {
            const auto entry_line = read_line(data, cursor);
            if (!entry_line) {
                return std::nullopt;
            }
            cursor = entry_line->next;
        }
    }
}

}  // namespace

bool repair_xref_syntax(std::string& data)
{
    auto cursor = final_startxref(data);
    std::unordered_set<std::size_t> visited;
    bool changed = false;
    while (cursor && *cursor < data.size() && visited.insert(*cursor).second) {
        if (!starts_with_at(data, *cursor, "xref"sv)) {
            break;
        }
        cursor = repair_one_xref_table(data, *cursor, changed);
    }
    return changed;
}

bool repair_xref_offsets(std::string& data)
{
    const HeaderIndex index = index_object_headers(data);
    if (index.empty()) {
        return false;
    }
    bool changed = false;
    std::optional<std::uint32_t> next_number;
    walk_xref_lines(data, [&](std::size_t start, std::string_view line, bool in_xref, bool keyword) {
        if (keyword) {
            next_number.reset();
            return;
        }
        if (!in_xref) {
            return;
        }
        const std::vector<std::string_view> fields = split_fields(line);
        if (fields.size() == 2 && parse_unsigned<std::uint64_t>(fields[0]) && parse_unsigned<std::uint64_t>(fields[1])) {
            next_number = parse_unsigned<std::uint32_t>(fields[0]);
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
        const auto generation = parse_unsigned<std::uint16_t>(fields[1]);
        if (!generation) {
            return;
        }
        const auto found = index.find(HeaderKey{number, *generation});
        if (found == index.end()) {
            return;
        }
        const std::string offset = zero_padded(found->second, entry_offset_digits);
        if (offset.size() == entry_offset_digits) {
            changed |= overwrite(data, start, offset);
        }
    });
    return changed;
}

bool repair_hex_strings(std::string& data)
{
    bool changed = false;
    std::size_t literal_depth = 0;
    std::size_t position = 0;
    while (position < data.size()) {
        const unsigned char byte = byte_at(data, position);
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
            const std::size_t end = data.find_first_of("\r\n", position);
            position = end == std::string::npos ? data.size() : end;
        } else if (byte == '(') {
            literal_depth = 1;
            ++position;
        } else if (byte == '<') {
            if (position + 1 < data.size() && data[position + 1] == '<') {
                position += 2;
                continue;
            }
            ++position;
            for (; position < data.size() && data[position] != '>'; ++position) {
                const unsigned char inside = byte_at(data, position);
                if (!pdf::is_pdf_whitespace(inside) && !pdf::hex_value(inside)) {
                    data[position] = '0';
                    changed = true;
                }
            }
            position = position < data.size() ? position + 1 : data.size();
        } else if (byte == 's' && bounded_keyword_at(data, position, "stream")) {
            // Stream data is binary: never look inside it.
            const auto endstream = find_bounded_keyword(data, "endstream", position + "stream"sv.size());
            position = endstream ? *endstream + "endstream"sv.size() : data.size();
        } else {
            ++position;
        }
    }
    return changed;
}

std::optional<std::string> repair_for_loading(std::string_view input)
{
    std::string copy(input);
    bool changed = false;
    if (input.size() >= header_marker.size()) {
        const std::size_t header = input.find(header_marker);
        changed |= repair_header_syntax(copy);
        if (header != std::string_view::npos && header > 0) {
            changed |= repair_offsets_for_header(copy, header);
        }
    }
    changed |= repair_startxref_whitespace(copy);
    changed |= repair_xref_entry_eols(copy);
    changed |= repair_xref_syntax(copy);
    changed |= repair_xref_offsets(copy);
    changed |= repair_hex_strings(copy);
    if (!changed) {
        return std::nullopt;
    }
    return copy;
}

}  // namespace tessik::syntax
