#pragma once

// The work of the raw scan fuzz target, shared with the test that replays kept inputs: scans the
// bytes as they came under the default, tight and unlimited limits, reads what the scan found
// again, and runs the header, startxref and linearisation readers that look at the same bytes.
// Beyond crashes it aborts when the scan fails with anything but its one documented error or
// indexes a position outside the input, or when an object it read reads differently alone.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include <tessik/intake/syntax.hpp>
#include <tessik/intake/syntax_scan.hpp>
#include <tessik/pdf/lexical.hpp>
#include <tessik/limits.hpp>

#include "fuzz_check.hpp"

namespace tessik::fuzz {

// Small budgets, so that the fuzzer reaches the paths where they run out.
inline limits::SafetyLimits tight_scan_limits()
{
    limits::SafetyLimits limits = limits::SafetyLimits::defaults();
    limits.max_object_count = 16;
    limits.max_reference_depth = 4;
    limits.max_xref_revisions = 2;
    return limits;
}

inline bool ascending(const std::vector<std::size_t>& offsets)
{
    return std::ranges::is_sorted(offsets) && std::ranges::adjacent_find(offsets) == offsets.end();
}

inline void check_scan_index(std::string_view input, const syntax::RawScanIndex& index)
{
    const auto& positions = index.keyword_positions;
    require(ascending(positions.endobj) && ascending(positions.endstream), "keyword positions ascend");
    for (const std::size_t offset : positions.endobj) {
        require(pdf::keyword_at(input, offset, "endobj"), "an endobj position holds the keyword");
    }
    for (const std::size_t offset : positions.endstream) {
        require(pdf::keyword_at(input, offset, "endstream"), "an endstream position holds the keyword");
    }
    require(ascending(index.object_offsets), "object headers ascend");
    for (const std::size_t offset : index.object_offsets) {
        require(offset < input.size(), "object headers lie in the input");
        require(index.has_object_at(offset), "every indexed object is found");
    }
    require(index.objects_with_values <= index.object_offsets.size(), "no more objects read than found");
    const auto& locations = index.streams.locations();
    for (std::size_t i = 0; i < locations.size(); ++i) {
        require(locations[i].data_start <= input.size(), "stream data starts in the input");
        require(i == 0 || locations[i - 1].data_start < locations[i].data_start, "stream data starts ascend");
        require(index.streams.location_at(locations[i].data_start) == &locations[i], "every stream is found by its start");
        if (const auto range = syntax::raw_stream_range(input, locations[i])) {
            require(range->start <= range->end, "stream ranges are ordered");
        }
    }
}

inline bool same_location(const syntax::RawObjectLocation& left, const syntax::RawObjectLocation& right)
{
    return left.offset == right.offset && left.value == right.value && left.header_valid == right.header_valid &&
           left.stream == right.stream && left.endobj == right.endobj;
}

// Reads the first indexed objects again as the index gives them and on their own, as the syntax
// checks do for objects the scan missed: an object whose value the scan read (its work budget not
// yet spent) reads the same both ways, and one whose value it left unread has none.
inline void reread_objects(std::string_view input, const syntax::RawScanIndex& index, const limits::SafetyLimits& limits)
{
    constexpr std::size_t reread_count = 32;
    for (std::size_t i = 0; i < index.object_offsets.size() && i < reread_count; ++i) {
        const std::size_t offset = index.object_offsets[i];
        const auto scanned = index.object_at(input, offset, limits);
        require(scanned && scanned->offset == offset, "the index reads every object it found");
        const syntax::RawObjectLocation alone = syntax::read_indirect_object(input, offset, limits, index.keyword_positions);
        if (i < index.objects_with_values) {
            require(same_location(alone, *scanned), "an object reads alone as the scan read it");
        } else {
            require(!scanned->value, "an object past the work budget has no value");
        }
    }
    if (const auto startxref = syntax::final_startxref(input); startxref && *startxref < input.size()) {
        static_cast<void>(syntax::read_indirect_object(input, *startxref, limits, index.keyword_positions));
    }
}

inline void scan_raw_bytes(std::string_view input)
{
    for (const limits::SafetyLimits& limits :
         {limits::SafetyLimits::defaults(), tight_scan_limits(), limits::SafetyLimits::unlimited()}) {
        const auto index = syntax::scan_raw_index(input, limits);
        if (!index) {
            require(index.error().is<error::ReferenceDepth>(), "the scan fails only on a long cross-reference chain");
            continue;
        }
        check_scan_index(input, *index);
        static_cast<void>(index->enforce_object_limit(limits));
        reread_objects(input, *index, limits);
    }
    if (const auto parts = syntax::final_startxref_parts(input)) {
        require(parts->digits_start < parts->digits_end && parts->digits_end <= input.size(), "startxref digits lie in the input");
    }
    static_cast<void>(syntax::inspect_header(input));
    static_cast<void>(syntax::first_indirect_dictionary(input));
    static_cast<void>(syntax::is_linearized(input));
}

}  // namespace tessik::fuzz
