#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/model_inputs.hpp>
#include <tessik/object_id.hpp>
#include <tessik/object_limits.hpp>
#include <tessik/syntax_scan.hpp>

// Facts about the raw syntax of the input file, judged on the bytes as they came (never on a
// repaired copy).
namespace tessik::syntax {

// The header line, the binary comment, data after the last end-of-file marker and the
// linearisation facts.
struct HeaderSummary {
    std::size_t offset = 0;  // of the first "%PDF-"; 0 when there is none
    bool has_valid_header = false;         // "%PDF-d.d" at offset 0, line ending at offset 8
    bool has_valid_pdfa23_header = false;  // the same, with a version from 1.0 to 1.7
    bool has_binary_comment = false;  // next line is a comment whose first four bytes are >= 0x80
    bool has_post_eof_data = false;   // more than one end-of-line marker after the last %%EOF, or none
    bool is_linearized = false;
    bool has_first_linearized_trailer_id = false;
    std::optional<std::string> first_linearized_trailer_id;  // raw bytes of the first-page trailer /ID
    std::optional<std::string> last_trailer_id;               // raw bytes of the last trailer /ID

    bool operator==(const HeaderSummary&) const = default;
};

// Every raw-syntax fact of the input that the rules judge.
struct SyntaxSummary {
    HeaderSummary header;
    object_limits::ObjectLimitsSummary object_limits;
    // The raw stream of every in-use object reached through the cross-reference table.
    std::map<PdfObjectId, RawStreamLocation> raw_stream_locations;
    bool has_odd_hex_string = false;      // a hexadecimal string with an odd number of digits
    bool has_non_hex_character = false;  // a hexadecimal string with a non-hexadecimal character
    bool has_invalid_xref_subsection_spacing = false;
    bool has_invalid_xref_eol = false;
    bool has_invalid_indirect_object_syntax = false;

    bool operator==(const SyntaxSummary&) const = default;
};

// Collects the raw-syntax facts of the input as it came, with the loaded document and the raw
// scan index of the same input.
PdfResult<SyntaxSummary> inspect(std::string_view input, const pdf::Document& document, const limits::SafetyLimits& limits,
                                 const RawScanIndex& raw_scan);

}  // namespace tessik::syntax
