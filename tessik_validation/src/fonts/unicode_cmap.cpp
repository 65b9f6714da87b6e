#include <tessik/fonts/unicode_cmap.hpp>

#include <algorithm>
#include <bit>
#include <limits>

#include <tessik/fonts/cmap.hpp>

namespace tessik::font_embedding {

namespace {

constexpr std::uint64_t largest_code_value = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t code_value_bytes = 8;  // code bytes a Segment holds as a number

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool is_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool is_reserved_unit(std::uint32_t unit) { return unit == 0x0000 || unit == 0xFEFF || unit == 0xFFFE; }

bool is_private_use(char32_t character)
{
    return (character >= 0xE000 && character <= 0xF8FF) || (character >= 0xF0000 && character <= 0xFFFFD) ||
           (character >= 0x100000 && character <= 0x10FFFD);
}

char32_t combine_surrogates(std::uint32_t high, std::uint32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint32_t byte_at(std::string_view bytes, std::size_t position)
{
    return static_cast<std::uint8_t>(bytes[position]);
}

// Adds `offset` to big-endian bytes in place, modulo 256 to the power of their length.
void add_big_endian(std::string& bytes, std::uint64_t offset)
{
    for (std::size_t position = bytes.size(); position > 0 && offset != 0; --position) {
        const std::uint64_t sum = byte_at(bytes, position - 1) + (offset & 0xFF);
        bytes[position - 1] = static_cast<char>(sum & 0xFF);
        offset = (offset >> 8) + (sum >> 8);
    }
}

// The units of `head` (an even number of bytes) read as UTF-16 big-endian.
UnicodeCmap::Head scan_head(std::string_view head)
{
    UnicodeCmap::Head result;
    for (std::size_t position = 0; position + 1 < head.size(); position += 2) {
        const std::uint32_t unit = byte_at(head, position) << 8 | byte_at(head, position + 1);
        result.reserved = result.reserved || is_reserved_unit(unit);
        if (result.pending_high != 0) {
            if (!is_low_surrogate(unit)) {
                result.broken = true;
                return result;
            }
            result.private_use = result.private_use || is_private_use(combine_surrogates(result.pending_high, unit));
            result.pending_high = 0;
        } else if (is_high_surrogate(unit)) {
            result.pending_high = static_cast<std::uint16_t>(unit);
        } else if (is_low_surrogate(unit)) {
            result.broken = true;
            return result;
        } else {
            result.private_use = result.private_use || is_private_use(unit);
        }
    }
    return result;
}

// The head of a value: every byte before the last two; of an odd-length value, its units are
// all but its last byte, which the last unit straddles.
UnicodeCmap::Head head_of(std::string_view head)
{
    if (head.size() % 2 == 0) {
        return scan_head(head);
    }
    auto result = scan_head(head.substr(0, head.size() - 1));
    result.odd_byte = static_cast<std::uint8_t>(head.back());
    return result;
}

// A value at one offset from its entry's value, told by its last whole unit.
struct ValueAt {
    const UnicodeCmap::Head& head;
    std::uint32_t last_unit;
};

}  // namespace

// Reads the bfchar and bfrange blocks into entries, then decides which entry wins each code.
class UnicodeCmapBuilder {
public:
    explicit UnicodeCmapBuilder(const limits::SafetyLimits& limits) : limits_(limits) {}

    PdfResult<std::optional<UnicodeCmap>> build(std::string_view bytes);

private:
    // One entry's codes within one group: the numbers of their last eight bytes.
    struct Piece {
        std::uint64_t first;
        std::uint64_t last;
        std::size_t entry;
        std::uint32_t offset;
    };
    using GroupKey = std::pair<std::size_t, std::string>;

    enum class Read : unsigned char { Stored, Malformed };

    // One entry each, its tokens taken from `tokens`; an entry whose tokens run out is malformed.
    PdfResult<Read> read_char(CmapTokenizer& tokens);
    PdfResult<Read> read_range(CmapTokenizer& tokens);
    PdfResult<Read> read_range_array(std::string_view low, std::uint32_t span, CmapTokenizer& tokens);
    void store(std::string_view low, std::string_view high, std::uint32_t span, std::string_view value);
    static std::vector<UnicodeCmap::Segment> winning_segments(std::vector<Piece>& pieces);
    bool values_valid();

    const limits::SafetyLimits& limits_;
    UnicodeCmap cmap_;
    std::map<GroupKey, std::vector<Piece>> pieces_;
};

namespace {

// The span of a bfrange (high minus low, both the same length); none when it passes 65,535.
std::optional<std::uint32_t> range_span(std::string_view low, std::string_view high)
{
    std::uint32_t span = 0;
    std::uint32_t borrow = 0;
    for (std::size_t position = low.size(); position > 0; --position) {
        const std::uint32_t minuend = byte_at(high, position - 1);
        const std::uint32_t subtrahend = byte_at(low, position - 1) + borrow;
        borrow = minuend < subtrahend ? 1 : 0;
        const std::uint32_t difference = minuend + (borrow << 8) - subtrahend;
        const std::size_t from_end = low.size() - position;
        if (from_end < 2) {
            span |= difference << (8 * from_end);
        } else if (difference != 0) {
            return std::nullopt;
        }
    }
    return span;
}

std::pair<std::size_t, std::string> group_key(std::string_view code)
{
    const auto upper = code.size() > code_value_bytes ? code.substr(0, code.size() - code_value_bytes) : std::string_view();
    return {code.size(), std::string(upper)};
}

}  // namespace

PdfResult<std::optional<UnicodeCmap>> UnicodeCmapBuilder::build(std::string_view bytes)
{
    // Any token followed by "beginbfchar" or "beginbfrange" and read as a count opens a block of
    // that many entries; the tokens are read one at a time, so a count is only believed as far
    // as entries actually follow.
    CmapTokenizer tokens(bytes);
    auto current = tokens.next();
    while (current) {
        const auto following = tokens.next();
        if (!following) {
            break;
        }
        const auto count = parse_cmap_integer(*current);
        const bool chars = *following == "beginbfchar";
        if (!count || (!chars && *following != "beginbfrange")) {
            current = following;
            continue;
        }
        for (std::uint32_t entry = 0; entry < *count; ++entry) {
            const auto read = chars ? read_char(tokens) : read_range(tokens);
            if (!read) {
                return std::unexpected(read.error());
            }
            if (*read == Read::Malformed) {
                return std::nullopt;
            }
        }
        current = tokens.next();
    }
    if (cmap_.entries_.empty() || !values_valid()) {
        return std::nullopt;
    }
    return std::move(cmap_);
}

PdfResult<UnicodeCmapBuilder::Read> UnicodeCmapBuilder::read_char(CmapTokenizer& tokens)
{
    const auto source = tokens.next();
    const auto destination = tokens.next();
    const auto code = source ? parse_cmap_bytes(*source) : std::nullopt;
    const auto value = destination ? parse_cmap_bytes(*destination) : std::nullopt;
    if (!code || !value) {
        return Read::Malformed;
    }
    if (auto counted = add_unicode_cmap_mappings(cmap_.mapping_count_, 1, limits_); !counted) {
        return std::unexpected(std::move(counted.error()));
    }
    store(as_text(*code), as_text(*code), 0, as_text(*value));
    return Read::Stored;
}

PdfResult<UnicodeCmapBuilder::Read> UnicodeCmapBuilder::read_range(CmapTokenizer& tokens)
{
    const auto low_token = tokens.next();
    const auto high_token = tokens.next();
    const auto destination = tokens.next();
    if (!low_token || !high_token || !destination) {
        return Read::Malformed;
    }
    const auto low = parse_cmap_bytes(*low_token);
    const auto high = parse_cmap_bytes(*high_token);
    if (!low || !high || low->size() != high->size() || as_text(*high) < as_text(*low)) {
        return Read::Malformed;
    }
    const auto span = range_span(as_text(*low), as_text(*high));
    if (!span) {
        return Read::Malformed;
    }
    if (*destination == "[") {
        return read_range_array(as_text(*low), *span, tokens);
    }
    const auto value = parse_cmap_bytes(*destination);
    if (!value) {
        return Read::Malformed;
    }
    if (auto counted = add_unicode_cmap_mappings(cmap_.mapping_count_, std::size_t{*span} + 1, limits_); !counted) {
        return std::unexpected(std::move(counted.error()));
    }
    store(as_text(*low), as_text(*high), *span, as_text(*value));
    return Read::Stored;
}

// "low high [value1 ... valueN]": code low + i maps to the (i + 1)-th value, each a mapping of
// its own. Values past the range's last code are read (a malformed one spoils the map like any
// other) but map nothing; codes past the last value stay unmapped.
PdfResult<UnicodeCmapBuilder::Read> UnicodeCmapBuilder::read_range_array(std::string_view low, std::uint32_t span,
                                                                         CmapTokenizer& tokens)
{
    std::string code(low);
    for (std::size_t index = 0;; ++index) {
        const auto token = tokens.next();
        if (!token) {
            return Read::Malformed;
        }
        if (*token == "]") {
            return Read::Stored;
        }
        const auto value = parse_cmap_bytes(*token);
        if (!value) {
            return Read::Malformed;
        }
        if (index > span) {
            continue;
        }
        if (auto counted = add_unicode_cmap_mappings(cmap_.mapping_count_, 1, limits_); !counted) {
            return std::unexpected(std::move(counted.error()));
        }
        if (index > 0) {
            add_big_endian(code, 1);
        }
        store(code, code, 0, as_text(*value));
    }
}

void UnicodeCmapBuilder::store(std::string_view low, std::string_view high, std::uint32_t span,
                               std::string_view value)
{
    const std::size_t index = cmap_.entries_.size();
    UnicodeCmap::Entry entry;
    entry.value_at = cmap_.values_.size();
    entry.value_length = value.size();
    cmap_.values_.append(value);
    if (value.size() >= 2) {
        const auto head = value.substr(0, value.size() - 2);
        entry.tail = static_cast<std::uint16_t>(byte_at(value, value.size() - 2) << 8 | byte_at(value, value.size() - 1));
        entry.heads[0] = head_of(head);
        entry.heads[1] = entry.heads[0];
        // Offsets that carry out of the last unit raise the head by one: its trailing 0xFF
        // bytes become 0x00 and the byte before them grows.
        if (!head.empty() && std::uint32_t{entry.tail} + span > 0xFFFF) {
            std::string raised(head);
            add_big_endian(raised, 1);
            entry.heads[1] = head_of(raised);
        }
    }
    cmap_.entries_.push_back(entry);

    // A range longer than eight bytes may carry into the bytes before its last eight once.
    const auto low_key = group_key(low);
    const auto high_key = group_key(high);
    const std::uint64_t first = bytes_value(low);
    const std::uint64_t last = bytes_value(high);
    if (low_key == high_key) {
        pieces_[low_key].push_back(Piece{first, last, index, 0});
        return;
    }
    pieces_[low_key].push_back(Piece{first, largest_code_value, index, 0});
    pieces_[high_key].push_back(Piece{0, last, index, static_cast<std::uint32_t>(largest_code_value - first + 1)});
}

std::vector<UnicodeCmap::Segment> UnicodeCmapBuilder::winning_segments(std::vector<Piece>& pieces)
{
    // A sweep over the codes in ascending order with the pieces open at each code in a heap by
    // entry: the latest entry wins. Pieces that have ended are dropped when they reach the top.
    std::ranges::sort(pieces, {}, &Piece::first);
    const bool disjoint = std::ranges::adjacent_find(pieces, [](const Piece& left, const Piece& right) {
                              return right.first <= left.last;
                          }) == pieces.end();
    if (disjoint) {
        // The common case: every code has one entry, nothing to decide.
        std::vector<UnicodeCmap::Segment> segments;
        segments.reserve(pieces.size());
        for (const Piece& piece : pieces) {
            segments.push_back(UnicodeCmap::Segment{piece.first, piece.last, piece.entry, piece.offset});
        }
        return segments;
    }
    const auto later_entry_first = [&](std::size_t left, std::size_t right) {
        return pieces[left].entry < pieces[right].entry;
    };
    std::vector<std::size_t> open;
    std::vector<UnicodeCmap::Segment> segments;
    std::size_t next = 0;
    std::uint64_t code = pieces.empty() ? 0 : pieces.front().first;
    while (true) {
        while (next < pieces.size() && pieces[next].first == code) {
            open.push_back(next++);
            std::ranges::push_heap(open, later_entry_first);
        }
        while (!open.empty() && pieces[open.front()].last < code) {
            std::ranges::pop_heap(open, later_entry_first);
            open.pop_back();
        }
        if (open.empty()) {
            if (next == pieces.size()) {
                break;
            }
            code = pieces[next].first;
            continue;
        }
        const Piece& winner = pieces[open.front()];
        std::uint64_t last = winner.last;
        if (next < pieces.size()) {
            last = std::min(last, pieces[next].first - 1);
        }
        const auto offset = static_cast<std::uint32_t>(winner.offset + (code - winner.first));
        if (!segments.empty() && segments.back().entry == winner.entry && segments.back().last + 1 == code) {
            segments.back().last = last;
        } else {
            segments.push_back(UnicodeCmap::Segment{code, last, winner.entry, offset});
        }
        if (last == largest_code_value) {
            break;
        }
        code = last + 1;
    }
    return segments;
}

bool UnicodeCmapBuilder::values_valid()
{
    // Every code that an entry wins maps to its value plus the code's offset: check the values
    // of each run of offsets at once. The last unit grows with the offset; the head changes only
    // where the last unit carries over, which splits a run in two at most.
    bool reserved = false;
    const auto run_valid = [&](const UnicodeCmap::Entry& entry, std::uint32_t first, std::uint32_t last) {
        if (entry.value_length < 2 || entry.value_length % 2 != 0) {
            return false;
        }
        const std::uint32_t carry_from = 0x10000 - entry.tail;
        for (const std::size_t carry : {0, 1}) {
            const std::uint32_t from = carry == 0 ? first : std::max(first, carry_from);
            const std::uint32_t to = carry == 0 ? std::min(last, carry_from - 1) : last;
            if (from > to) {
                continue;
            }
            const auto& head = entry.heads[carry];
            const std::uint32_t lowest = (entry.tail + from) & 0xFFFF;
            const std::uint32_t highest = (entry.tail + to) & 0xFFFF;
            const auto holds = [&](std::uint32_t unit) { return lowest <= unit && unit <= highest; };
            const bool all_low_surrogates = is_low_surrogate(lowest) && is_low_surrogate(highest);
            const bool any_surrogate = lowest <= 0xDFFF && highest >= 0xD800;
            if (head.broken || (head.pending_high != 0 ? !all_low_surrogates : any_surrogate)) {
                return false;
            }
            reserved = reserved || head.reserved || holds(0x0000) || holds(0xFEFF) || holds(0xFFFE);
        }
        return true;
    };
    for (auto& [key, pieces] : pieces_) {
        auto segments = winning_segments(pieces);
        std::vector<Piece>().swap(pieces);
        for (const UnicodeCmap::Segment& segment : segments) {
            const auto last_offset = static_cast<std::uint32_t>(segment.offset + (segment.last - segment.first));
            if (!run_valid(cmap_.entries_[segment.entry], segment.offset, last_offset)) {
                return false;
            }
        }
        cmap_.groups_.emplace(key, UnicodeCmap::CodeGroup(std::move(segments)));
    }
    cmap_.has_reserved_values_ = reserved;
    return true;
}

PdfResult<std::optional<UnicodeCmap>> UnicodeCmap::parse(std::string_view bytes, const limits::SafetyLimits& limits)
{
    return UnicodeCmapBuilder(limits).build(bytes);
}

UnicodeCmap::CodeGroup::CodeGroup(std::vector<Segment> segments) : segments_(std::move(segments))
{
    firsts_.reserve(segments_.size());
    for (const Segment& segment : segments_) {
        firsts_.push_back(segment.first);
    }
    // About four segments a bucket, at most 65,536 buckets; small groups are searched whole.
    constexpr std::size_t smallest_indexed = 1024;
    if (segments_.size() < smallest_indexed) {
        return;
    }
    const std::size_t buckets = std::min<std::size_t>(std::bit_ceil(segments_.size() / 4), 65536);
    const auto bucket_bits = static_cast<unsigned>(std::countr_zero(buckets));
    const auto value_bits = static_cast<unsigned>(std::bit_width(firsts_.back()));
    shift_ = value_bits > bucket_bits ? value_bits - bucket_bits : 0;
    directory_.resize(buckets + 1);
    std::size_t index = 0;
    for (std::size_t bucket = 0; bucket <= buckets; ++bucket) {
        while (index < firsts_.size() && (firsts_[index] >> shift_) < bucket) {
            ++index;
        }
        directory_[bucket] = static_cast<std::uint32_t>(index);
    }
}

const UnicodeCmap::Segment* UnicodeCmap::CodeGroup::find(std::uint64_t value) const
{
    // The segment is the last whose first code is at most the value: past every segment of
    // earlier buckets and before every segment of later ones.
    auto low = firsts_.begin();
    auto high = firsts_.end();
    if (!directory_.empty()) {
        const std::uint64_t bucket = value >> shift_;
        const std::size_t buckets = directory_.size() - 1;
        low = firsts_.begin() + directory_[std::min<std::uint64_t>(bucket, buckets)];
        high = bucket + 1 <= buckets ? firsts_.begin() + directory_[bucket + 1] : firsts_.end();
    }
    const auto after = std::upper_bound(low, high, value);
    if (after == firsts_.begin()) {
        return nullptr;
    }
    const Segment& segment = segments_[static_cast<std::size_t>(after - firsts_.begin()) - 1];
    return value <= segment.last ? &segment : nullptr;
}

std::optional<UnicodeCmap::Found> UnicodeCmap::find(std::string_view code) const
{
    const auto group = groups_.find(group_key(code));
    if (group == groups_.end()) {
        return std::nullopt;
    }
    const std::uint64_t value = bytes_value(code);
    const Segment* segment = group->second.find(value);
    if (segment == nullptr) {
        return std::nullopt;
    }
    return Found{&entries_[segment->entry], static_cast<std::uint32_t>(segment->offset + (value - segment->first))};
}

namespace {

// The head and the last whole unit of an entry's value at an offset (the value is at least two
// bytes long). An odd-length value's last unit is its byte before the last two and the first of
// them; its final byte stands alone.
ValueAt value_at(const UnicodeCmap::Head& plain, const UnicodeCmap::Head& raised, std::uint16_t tail,
                 std::size_t length, std::uint32_t offset)
{
    const std::uint32_t sum = tail + offset;
    const auto& head = sum > 0xFFFF ? raised : plain;
    const std::uint32_t last_two = sum & 0xFFFF;
    const std::uint32_t unit = length % 2 == 0 ? last_two : (std::uint32_t{head.odd_byte} << 8 | last_two >> 8);
    return ValueAt{head, unit};
}

// The value's units decode without an unpaired surrogate.
bool decodes(const ValueAt& value)
{
    if (value.head.broken) {
        return false;
    }
    return value.head.pending_high != 0 ? is_low_surrogate(value.last_unit) : !is_surrogate(value.last_unit);
}

}  // namespace

bool UnicodeCmap::maps_usable(std::string_view code) const
{
    const auto found = find(code);
    if (!found || found->entry->value_length < 2 || found->entry->value_length % 2 != 0) {
        return false;
    }
    const Entry& entry = *found->entry;
    return decodes(value_at(entry.heads[0], entry.heads[1], entry.tail, entry.value_length, found->offset));
}

bool UnicodeCmap::maps_pua(std::string_view code) const
{
    const auto found = find(code);
    if (!found || found->entry->value_length < 2) {
        return false;
    }
    const Entry& entry = *found->entry;
    const auto value = value_at(entry.heads[0], entry.heads[1], entry.tail, entry.value_length, found->offset);
    if (!decodes(value)) {
        return false;
    }
    const char32_t last = value.head.pending_high != 0 ? combine_surrogates(value.head.pending_high, value.last_unit)
                                                       : value.last_unit;
    return value.head.private_use || is_private_use(last);
}

std::optional<std::string> UnicodeCmap::value(std::string_view code) const
{
    const auto found = find(code);
    if (!found) {
        return std::nullopt;
    }
    std::string bytes = values_.substr(found->entry->value_at, found->entry->value_length);
    add_big_endian(bytes, found->offset);
    return bytes;
}

PdfResult<void> add_unicode_cmap_mappings(std::size_t& total, std::size_t additional,
                                          const limits::SafetyLimits& limits)
{
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    total = additional > most - total ? most : total + additional;
    if (total > limits.max_unicode_cmap_mappings) {
        return std::unexpected(PdfError(error::UnicodeCmapMappingLimit{total, limits.max_unicode_cmap_mappings}));
    }
    return {};
}

std::uint64_t bytes_value(std::string_view bytes)
{
    std::uint64_t value = 0;
    const auto start = bytes.size() > code_value_bytes ? bytes.size() - code_value_bytes : 0;
    for (std::size_t position = start; position < bytes.size(); ++position) {
        value = value << 8 | byte_at(bytes, position);
    }
    return value;
}

std::string value_bytes(std::uint64_t value, std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t position = length; position > 0 && value != 0; --position) {
        bytes[position - 1] = static_cast<char>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

}  // namespace tessik::font_embedding
