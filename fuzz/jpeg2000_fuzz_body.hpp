#pragma once

// The work of the JPEG 2000 fuzz target, shared with the test that replays kept inputs: reads the
// bytes as JP2 boxes and as a raw codestream and runs the image checks on the facts. The readers
// never fail; besides a crash, a hang or a sanitizer finding, facts that the bytes could not hold
// (more depths or colour specifications than whole headers fit in the data) are a fault.
#include <tessik/content/xobject_jpeg2000.hpp>

#include <cstdlib>
#include <string_view>

namespace tessik::fuzz {

inline void read_jpeg2000(std::string_view data)
{
    constexpr std::size_t smallest_ihdr_box = 8 + 11;
    constexpr std::size_t smallest_colr_box = 8 + 3;
    constexpr std::size_t ssiz_bytes = 3;
    xobject::Jpeg2000Facts boxes;
    xobject::parse_jp2_boxes(data, boxes);
    if (boxes.depths.size() * smallest_ihdr_box > data.size() || boxes.methods.size() * smallest_colr_box > data.size() ||
        boxes.approx_one > boxes.methods.size()) {
        std::abort();
    }
    if (const auto size = xobject::parse_j2k_siz(data)) {
        if (size->depths.size() > size->channels || size->depths.size() * ssiz_bytes > data.size()) {
            std::abort();
        }
    }
    for (const auto& [check, description] : xobject::failed_jpeg2000_checks(xobject::read_jpeg2000_facts(data))) {
        if (check >= 5 || description.empty()) {
            std::abort();
        }
    }
}

}  // namespace tessik::fuzz
