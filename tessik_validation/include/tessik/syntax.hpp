#pragma once

#include <cstddef>
#include <optional>
#include <string>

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

}  // namespace tessik::syntax
