#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/object_id.hpp>
#include <tessik/intake/object_limits.hpp>
#include <tessik/intake/syntax_raw_parser.hpp>
#include <tessik/intake/syntax_scan.hpp>
#include <tessik/intake/syntax_value_findings.hpp>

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
    // The raw stream of every in-use object reached through the cross-reference table, ascending
    // by object (find one with raw_stream_location).
    std::vector<std::pair<PdfObjectId, RawStreamLocation>> raw_stream_locations;
    bool has_odd_hex_string = false;      // a hexadecimal string with an odd number of digits
    bool has_non_hex_character = false;  // a hexadecimal string with a non-hexadecimal character
    bool has_invalid_xref_subsection_spacing = false;
    bool has_invalid_xref_eol = false;
    // The cross-reference data could not be used, and the loaded document's object table was
    // rebuilt by scanning the file for objects (pdf::XrefForm::Reconstructed).
    bool has_rebuilt_xref = false;
    bool has_invalid_indirect_object_syntax = false;
    // The objects whose definition could not be read, which the loaded document therefore lacks
    // (pdf::Document::unread_objects), ascending.
    std::vector<PdfObjectId> unread_objects;

    bool operator==(const SyntaxSummary&) const = default;
};

// The raw stream the summary holds for the object; nullptr when it holds none.
const RawStreamLocation* raw_stream_location(const SyntaxSummary& summary, PdfObjectId id);

// Collects the raw-syntax facts of the input as it came, with the loaded document and the raw
// scan index of the same input.
PdfResult<SyntaxSummary> inspect(std::string_view input, const pdf::Document& document, const limits::SafetyLimits& limits,
                                 const RawScanIndex& raw_scan);

// The header line, the binary comment and data after the last %%EOF (no linearisation or
// trailer facts).
HeaderSummary inspect_header(std::string_view input);

// The first indirect object of the file: the offset of its first digit and its value, when it
// is written within the first 1024 bytes after the header line and nothing but white-space and
// comments comes before it.
struct FirstIndirectObject {
    std::size_t offset = 0;
    RawValue value;
};
std::optional<FirstIndirectObject> first_indirect_dictionary(std::string_view input);

// The file starts with a linearisation dictionary whose /L is the file's length.
bool is_linearized(std::string_view input);

// Adds what the raw scan measured in one value to the summary: one entry per finding in the
// limit lists under `object_id`, and the two hexadecimal-string flags.
void collect_value_findings(const RawValueFindings& findings, PdfObjectId object_id, SyntaxSummary& summary);

// The loaded document's buffer is the input itself (not a repaired copy), so the positions the
// reader recorded are positions in the input.
bool loaded_from_input(const pdf::Document& document, std::string_view input);

}  // namespace tessik::syntax
