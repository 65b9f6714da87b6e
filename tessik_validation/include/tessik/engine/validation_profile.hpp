#pragma once

// Public header: the engine's interface to tessik_python and C++ callers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/profiles.hpp>
#include <tessik/metadata/metadata.hpp>
#include <tessik/intake/document_summary.hpp>

namespace tessik::report {

// The short name ("1b" ... "ua1"): the profile's value in JSON and in the Python enumeration.
std::string_view as_str(ValidationProfile profile);

// The display name: "PDF/A-1b" ... "PDF/UA-1".
std::string_view display_name(ValidationProfile profile);

// The rule total of a report. A fixed constant of the profile, not a count of the catalogue.
std::size_t implemented_check_count(ValidationProfile profile);

// 1, 2 or 3 for the PDF/A profiles; none for PDF/UA-1.
std::optional<std::uint8_t> pdfa_part(ValidationProfile profile);

// 'B', 'A' or 'U' for the PDF/A profiles; none for PDF/UA-1. Compared only, never printed.
std::optional<char> pdfa_conformance(ValidationProfile profile);

// Whether a pdfaid:conformance value is one the profile accepts: its own letter, and for
// PDF/A-1b also A. None for PDF/UA-1.
bool accepts_pdfa_conformance(ValidationProfile profile, std::string_view value);

bool is_pdfa_2_or_3(ValidationProfile profile);
bool permits_xref_streams(ValidationProfile profile);
bool permits_transparency(ValidationProfile profile);

struct ParseValidationProfileError {
    std::string input;  // the caller's text as given, untrimmed

    // "unknown validation profile: {}" with the input, or with its first 64 characters and "..."
    // when it is longer.
    std::string message() const;
    bool operator==(const ParseValidationProfileError&) const = default;
};

// Reads a profile from caller text, leniently: surrounding white space, '-', '/', '_' and the
// case of ASCII letters do not matter, and a "pdfa" or "pdfua" prefix may be written, so
// " PDF/A-2u ", "2u" and "pdf_ua_1" are all accepted.
std::expected<ValidationProfile, ParseValidationProfileError> profile_from_str(std::string_view text);

// The profile the document declares in its XMP identification schemas. Fails with
// MissingProfileDeclaration or InvalidProfileDeclaration only; never reads the PDF again.
ValidationResult<ValidationProfile> declared_profile(const model::PdfDocument& document);
ValidationResult<ValidationProfile> declared_pdfa_profile(const metadata::XmpMetadata& xmp);
ValidationResult<ValidationProfile> declared_pdfua_profile(const metadata::XmpMetadata& xmp);

}  // namespace tessik::report

namespace tessik {
using report::ValidationProfile;
}  // namespace tessik
