#include <tessik/fonts/cmap.hpp>

#include <algorithm>
#include <bit>
#include <limits>

namespace tessik::font_embedding {

namespace {

using FirstMatchIndex = CmapLookup::FirstMatchIndex;
using Interval = FirstMatchIndex::Interval;

constexpr unsigned largest_directory_bits = 12;
constexpr std::size_t dense_segments = 64;

// The segment after `segment` that no earlier interval has claimed yet, with path halving so
// that claiming stays near linear however the intervals overlap.
std::size_t next_unclaimed(std::vector<std::size_t>& next, std::size_t segment)
{
    while (next[segment] != segment) {
        next[segment] = next[next[segment]];
        segment = next[segment];
    }
    return segment;
}

// CMaps mostly list each kind of entry in ascending order, so the boundaries form a few sorted
// runs: merging the runs is linear where a general sort is not.
void sort_nearly_sorted(std::vector<std::uint32_t>& values)
{
    constexpr std::size_t most_runs = 16;
    std::vector<std::size_t> run_starts{0};
    for (std::size_t index = 1; index < values.size() && run_starts.size() <= most_runs; ++index) {
        if (values[index] < values[index - 1]) {
            run_starts.push_back(index);
        }
    }
    if (run_starts.size() > most_runs) {
        std::ranges::sort(values);
        return;
    }
    for (std::size_t run = 1; run < run_starts.size(); ++run) {
        const auto next = run + 1 < run_starts.size() ? run_starts[run + 1] : values.size();
        std::inplace_merge(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(run_starts[run]),
                           values.begin() + static_cast<std::ptrdiff_t>(next));
    }
}

}  // namespace

FirstMatchIndex::FirstMatchIndex(std::span<const Interval> intervals, unsigned value_bits)
{
    if (intervals.empty()) {
        return;
    }
    // Cut the value line at every interval boundary; each elementary segment then lies wholly
    // inside or outside each interval.
    starts_.reserve(intervals.size() * 2 + 1);
    starts_.push_back(0);
    for (const auto& interval : intervals) {
        starts_.push_back(interval.start);
        if (interval.end != std::numeric_limits<std::uint32_t>::max()) {
            starts_.push_back(interval.end + 1);
        }
    }
    sort_nearly_sorted(starts_);
    starts_.erase(std::ranges::unique(starts_).begin(), starts_.end());

    // Intervals claim their unclaimed segments in priority order: a segment's owner is the first
    // interval that holds it.
    const auto segment_count = starts_.size();
    owners_.assign(segment_count, none);
    std::vector<std::size_t> next(segment_count + 1);
    for (std::size_t segment = 0; segment <= segment_count; ++segment) {
        next[segment] = segment;
    }
    for (std::size_t position = 0; position < intervals.size(); ++position) {
        const auto& interval = intervals[position];
        const auto first = static_cast<std::size_t>(std::ranges::lower_bound(starts_, interval.start) - starts_.begin());
        const auto past = static_cast<std::size_t>(std::ranges::upper_bound(starts_, interval.end) - starts_.begin());
        for (auto segment = next_unclaimed(next, first); segment < past; segment = next_unclaimed(next, segment)) {
            owners_[segment] = static_cast<std::uint32_t>(position);
            next[segment] = segment + 1;
        }
    }

    // Neighbours with one owner are one segment.
    std::size_t kept = 0;
    for (std::size_t segment = 0; segment < segment_count; ++segment) {
        if (kept == 0 || owners_[kept - 1] != owners_[segment]) {
            starts_[kept] = starts_[segment];
            owners_[kept] = owners_[segment];
            ++kept;
        }
    }
    starts_.resize(kept);
    owners_.resize(kept);

    // directory_[b]: the segment holding the first value whose leading bits are b.
    const auto directory_bits = std::clamp<unsigned>(static_cast<unsigned>(std::bit_width(kept)), 1,
                                                     std::min(value_bits, largest_directory_bits));
    shift_ = value_bits - directory_bits;
    directory_.resize((std::size_t{1} << directory_bits) + 1);
    for (std::size_t bucket = 0; bucket + 1 < directory_.size(); ++bucket) {
        const auto first_value = static_cast<std::uint32_t>(std::uint64_t{bucket} << shift_);
        directory_[bucket] =
            static_cast<std::uint32_t>(std::ranges::upper_bound(starts_, first_value) - starts_.begin() - 1);
    }
    directory_.back() = static_cast<std::uint32_t>(kept - 1);
}

std::size_t FirstMatchIndex::segment_count() const { return starts_.size(); }

FirstMatchIndex::Segment FirstMatchIndex::segment(std::size_t index) const
{
    const std::uint64_t end = index + 1 < starts_.size() ? std::uint64_t{starts_[index + 1]} : std::uint64_t{1} << 32;
    return Segment{starts_[index], end, owners_[index]};
}

std::uint32_t FirstMatchIndex::find(std::uint32_t value) const
{
    if (starts_.empty()) {
        return none;
    }
    const auto bucket = std::min<std::size_t>(value >> shift_, directory_.size() - 2);
    const auto* first = starts_.data() + directory_[bucket];
    const auto* last = starts_.data() + directory_[bucket + 1] + 1;
    const auto* found = std::upper_bound(first, last, value) - 1;
    return owners_[static_cast<std::size_t>(found - starts_.data())];
}

CmapLookup::CmapLookup(const ParsedCmap& cmap)
{
    std::array<std::vector<Interval>, longest_code> spaces;
    std::size_t previous_length = 0;
    for (std::size_t position = 0; position < cmap.code_spaces.size(); ++position) {
        const auto& space = cmap.code_spaces[position];
        code_spaces_by_length_ = code_spaces_by_length_ && space.bytes >= previous_length;
        previous_length = space.bytes;
        // Only codes of 1 to 4 bytes can be read; a hand-built space of another length never fits.
        if (space.bytes >= 1 && space.bytes <= longest_code && space.start <= space.end) {
            spaces[space.bytes - 1].push_back({space.start, space.end});
            code_space_positions_[space.bytes - 1].push_back(position);
            longest_code_space_ = std::max(longest_code_space_, std::size_t{space.bytes});
        }
    }

    // One priority list per length: single codes, then ranges, then notdef codes, then notdef
    // ranges, each in list order, as the lookup order of a code's CID demands.
    std::array<std::vector<Interval>, longest_code> mapped;
    const auto add = [&](std::size_t bytes, std::uint32_t start, std::uint32_t end, Mapping mapping) {
        if (bytes >= 1 && bytes <= longest_code && start <= end) {
            mapped[bytes - 1].push_back({start, end});
            mappings_[bytes - 1].push_back(mapping);
        }
    };
    for (const auto& [code, cid] : cmap.chars) {
        add(code.first, code.second, code.second, {code.second, cid, true});
    }
    for (const auto& range : cmap.ranges) {
        add(range.bytes, range.start, range.end, {range.start, range.first_cid, false});
    }
    for (const auto& [code, cid] : cmap.notdef_chars) {
        add(code.first, code.second, code.second, {code.second, cid, true});
    }
    for (const auto& range : cmap.notdef_ranges) {
        add(range.bytes, range.start, range.end, {range.start, range.cid, true});
    }

    for (std::size_t length = 1; length <= longest_code; ++length) {
        const auto bits = static_cast<unsigned>(length * 8);
        code_spaces_[length - 1] = FirstMatchIndex(spaces[length - 1], bits);
        cids_[length - 1] = FirstMatchIndex(mapped[length - 1], bits);
    }
    for (std::size_t length = 1; length <= dense_cids_.size(); ++length) {
        fill_dense_cids(length);
    }
}

// Codes of one or two bytes in a CMap with many segments get a table of every code's CID: at
// most 136 KiB, paid only by CMaps whose text is itself tens of kilobytes, and decoding then
// reads one entry per code.
void CmapLookup::fill_dense_cids(std::size_t length)
{
    const auto& index = cids_[length - 1];
    if (index.segment_count() <= dense_segments) {
        return;
    }
    auto& table = dense_cids_[length - 1];
    auto& found = dense_found_[length - 1];
    table.assign(std::size_t{1} << (8 * length), 0);
    found.assign((table.size() + 63) / 64, 0);
    for (std::size_t position = 0; position < index.segment_count(); ++position) {
        const auto segment = index.segment(position);
        if (segment.owner == FirstMatchIndex::none) {
            continue;
        }
        const auto& mapping = mappings_[length - 1][segment.owner];
        const auto end = std::min<std::uint64_t>(segment.end, table.size());
        for (auto value = std::min<std::uint64_t>(segment.start, end); value < end; ++value) {
            const auto cid = mapping.constant ? mapping.cid : static_cast<std::uint16_t>(mapping.cid + (value - mapping.start));
            table[value] = cid;
            found[value / 64] |= std::uint64_t{1} << (value % 64);
        }
    }
}

CmapLookup::FoundCode CmapLookup::find_code(std::string_view rest) const
{
    CmapCode best{0, 0};
    std::size_t best_position = 0;
    std::uint32_t value = 0;
    const auto longest = std::min(longest_code, rest.size());
    for (std::size_t length = 1; length <= longest; ++length) {
        value = value << 8 | static_cast<unsigned char>(rest[length - 1]);
        const auto& index = code_spaces_[length - 1];
        if (index.empty()) {
            continue;
        }
        const auto owner = index.find(value);
        if (owner == FirstMatchIndex::none) {
            continue;
        }
        const auto position = code_space_positions_[length - 1][owner];
        if (code_spaces_by_length_) {
            return {{length, value}, position};  // every longer space comes later in the list
        }
        if (best.first == 0 || position < best_position) {
            best = {length, value};
            best_position = position;
        }
    }
    return {best, best_position};
}

std::size_t CmapLookup::decided_code_length(std::string_view rest) const
{
    const auto [code, position] = find_code(rest);
    if (code.first == 0 || code_spaces_by_length_) {
        return code.first;
    }
    // A longer space listed before the one that fits would win, were its bytes to fit it.
    for (std::size_t length = rest.size() + 1; length <= longest_code; ++length) {
        const auto& positions = code_space_positions_[length - 1];
        if (!positions.empty() && positions.front() < position) {
            return 0;
        }
    }
    return code.first;
}

std::size_t CmapLookup::code_length(std::string_view rest) const { return read_code(rest).first; }

std::optional<std::uint16_t> CmapLookup::cid(CmapCode code) const
{
    const auto [length, value] = code;
    if (length < 1 || length > longest_code) {
        return std::nullopt;
    }
    // A hand-built CMap may hold values too large for their length; those take the index.
    if (length <= dense_cids_.size() && value < dense_cids_[length - 1].size()) {
        if ((dense_found_[length - 1][value / 64] >> (value % 64) & 1) == 0) {
            return std::nullopt;
        }
        return dense_cids_[length - 1][value];
    }
    const auto owner = cids_[length - 1].find(value);
    if (owner == FirstMatchIndex::none) {
        return std::nullopt;
    }
    const auto& mapping = mappings_[length - 1][owner];
    return mapping.constant ? mapping.cid : static_cast<std::uint16_t>(mapping.cid + (value - mapping.start));
}

std::optional<std::vector<std::uint16_t>> CmapLookup::decode(std::string_view shown) const
{
    std::vector<std::uint16_t> cids;
    cids.reserve(shown.size());
    while (!shown.empty()) {
        const auto code = read_code(shown);
        if (code.first == 0) {
            return std::nullopt;
        }
        const auto found = cid(code);
        if (!found) {
            return std::nullopt;
        }
        cids.push_back(*found);
        shown.remove_prefix(code.first);
    }
    return cids;
}

std::optional<std::vector<std::string_view>> CmapLookup::codes(std::string_view shown) const
{
    std::vector<std::string_view> codes;
    while (!shown.empty()) {
        const auto length = read_code(shown).first;
        if (length == 0) {
            return std::nullopt;
        }
        codes.push_back(shown.substr(0, length));
        shown.remove_prefix(length);
    }
    return codes;
}

}  // namespace tessik::font_embedding
