#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The facts the image checks need from JPEG 2000 data: the JP2 box headers (ihdr, colr) or, for a
// raw codestream, its SIZ marker segment. Only headers are read; no image data is decoded, and
// malformed data is never an error: a walk stops at the first box or segment that does not fit
// and the facts read so far stand.
namespace tessik::xobject {

struct Jpeg2000Facts {
    std::optional<std::uint32_t> channels;  // colour channels (ihdr NC, or the codestream's Csiz)
    std::vector<std::uint32_t> depths;      // component bit depths
    std::vector<std::uint8_t> methods;      // METH of each colour specification box, in order
    std::size_t approx_one = 0;             // colour specification boxes whose APPROX is 1
    std::optional<std::uint32_t> enum_cs;   // enumerated space of the last colr box with METH 1
};

// Walks JP2 boxes from the start of `bytes`, descending into jp2h and jp2c, and adds what their
// ihdr and colr boxes say to `facts`. Boxes nested deeper than any real file nests them are
// passed over, so no input drives the walk deeper than a small fixed bound.
void parse_jp2_boxes(std::string_view bytes, Jpeg2000Facts& facts);

struct CodestreamSize {
    std::uint32_t channels = 0;          // Csiz
    std::vector<std::uint32_t> depths;   // one per component whose Ssiz lies within the segment
};

// The component count and depths from the first SIZ marker segment of a raw codestream; absent
// when there is no SIZ marker, its segment runs past the data or is too short.
std::optional<CodestreamSize> parse_j2k_siz(std::string_view bytes);

// The facts of JPEG 2000 data: a raw codestream (starting with the SOC marker FF 4F) is read from
// its SIZ segment, anything else as JP2 boxes.
Jpeg2000Facts read_jpeg2000_facts(std::string_view bytes);

// The checks of JPEG 2000 facts that fail, in check order, as (check index, description); the
// indices are those of XObjectSummary::jpeg2000_failures.
std::vector<std::pair<std::size_t, std::string>> failed_jpeg2000_checks(const Jpeg2000Facts& facts);

}  // namespace tessik::xobject
