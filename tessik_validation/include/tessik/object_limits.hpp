#pragma once

#include <vector>

#include <tessik/object_id.hpp>

namespace tessik::object_limits {

// Objects holding values beyond the PDF/A implementation limits, in the order the findings were
// made; an object appears once per offending value.
struct ObjectLimitsSummary {
    std::vector<PdfObjectId> out_of_range_integers;      // outside the signed 32-bit range
    std::vector<PdfObjectId> out_of_range_reals;         // not finite, or magnitude above 32767.0
    std::vector<PdfObjectId> out_of_range_reals_pdfa_2;  // not finite, or magnitude above 3.403e38
    std::vector<PdfObjectId> underflow_reals_pdfa_2;     // finite, non-zero, magnitude below 1.175e-38
    std::vector<PdfObjectId> overlong_strings;           // more than 65535 bytes
    std::vector<PdfObjectId> overlong_strings_pdfa_2;    // more than 32767 bytes
    std::vector<PdfObjectId> overlong_names;             // more than 127 bytes
    std::vector<PdfObjectId> oversized_arrays;           // 8192 elements or more
    std::vector<PdfObjectId> oversized_dictionaries;     // 4096 or more non-null entries
    bool too_many_indirect_objects = false;              // more than 8388607 in-use objects

    bool operator==(const ObjectLimitsSummary&) const = default;
};

}  // namespace tessik::object_limits
