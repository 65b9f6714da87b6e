#pragma once

#include <vector>

#include <tessik/object_id.hpp>

namespace tessik::pdf {
class Object;
class Dictionary;
}  // namespace tessik::pdf

namespace tessik::object_limits {

// Stands in the lists below for a trailer dictionary, which is no object: object 0 is never in
// use, and a finding there names no object.
inline constexpr PdfObjectId trailer_dictionary{0, 0};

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

// The limit tests over one object of the loaded document and everything inside it (for objects
// the raw bytes were not read for, such as those inside object streams). Strings and names count
// their decoded bytes; reals are the reader's single-precision values. Stream data is not
// examined. Walks with an explicit stack.
void collect_document_value_findings(const pdf::Object& object, PdfObjectId object_id, ObjectLimitsSummary& summary);
// Its dictionary case: every value in the dictionary's order, then the size test.
void collect_document_dictionary_findings(const pdf::Dictionary& dictionary, PdfObjectId object_id,
                                          ObjectLimitsSummary& summary);

}  // namespace tessik::object_limits
