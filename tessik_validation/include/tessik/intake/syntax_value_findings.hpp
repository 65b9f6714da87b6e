#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <tessik/intake/syntax_raw_parser.hpp>

// What the PDF/A implementation limits and the hexadecimal-string rules find in one raw value.
// The raw scan keeps these counts per object and per trailer instead of the value itself, so
// that its memory does not grow with how often nested objects re-read the same bytes.
namespace tessik::syntax {

// The implementation limits a value is measured against (ISO 19005-1 6.1.12, ISO 19005-2 6.1.13).
namespace value_limits {
inline constexpr std::int64_t smallest_integer = -2147483648LL;
inline constexpr std::int64_t largest_integer = 2147483647LL;
inline constexpr double largest_real = 32767.0;
inline constexpr double largest_real_pdfa_2 = 3.403e38;
inline constexpr double smallest_real_pdfa_2 = 1.175e-38;
inline constexpr std::size_t longest_string = 65535;
inline constexpr std::size_t longest_string_pdfa_2 = 32767;
inline constexpr std::size_t longest_name = 127;
inline constexpr std::size_t oversized_array = 8192;       // elements, this many or more
inline constexpr std::size_t oversized_dictionary = 4096;  // non-null entries, this many or more
}  // namespace value_limits

// One kind of finding. The first nine each feed a list of offending objects; the last two are
// document-wide flags.
enum class ValueFinding : unsigned char {
    OutOfRangeInteger,      // outside the signed 32-bit range
    OutOfRangeReal,         // not finite, or magnitude above 32767.0
    OutOfRangeRealPdfa2,    // not finite, or magnitude above 3.403e38
    UnderflowRealPdfa2,     // finite, not zero, magnitude below 1.175e-38
    OverlongString,         // more than 65535 decoded bytes
    OverlongStringPdfa2,    // more than 32767 decoded bytes
    OverlongName,           // more than 127 decoded bytes
    OversizedArray,         // 8192 elements or more
    OversizedDictionary,    // 4096 or more non-null values among its effective entries
    OddHexString,           // a hexadecimal string with an odd number of digit positions
    NonHexCharacter,        // a hexadecimal string holding a character that is not a digit
};

// How often each kind occurs in one value. One object's findings are consecutive in every list,
// so the counts say everything a list needs; their order inside the value does not matter.
struct RawValueFindings {
    // The kinds that occur, each once, in enumeration order. A clean value (the usual case)
    // holds nothing and allocates nothing.
    std::vector<std::pair<ValueFinding, std::size_t>> counts;

    std::size_t count(ValueFinding finding) const;
    bool empty() const { return counts.empty(); }
    bool operator==(const RawValueFindings&) const = default;
};

// Measures a value and everything inside it. A dictionary counts in its effective form: for a key
// written twice only the last value is measured. Walks with an explicit stack.
RawValueFindings find_value_findings(const RawValue& value);

}  // namespace tessik::syntax
