#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/intake/inspection_inputs.hpp>
#include <tessik/object_id.hpp>
#include <tessik/intake/syntax.hpp>

// Findings about how streams are stored and framed, and about digital signatures.
namespace tessik::stream_safety {

// A stream whose dictionary points at external data.
struct StreamFailure {
    PdfObjectId object_id;
    std::vector<std::string> keys;  // among "F", "FFilter", "FDecodeParms", in that order

    bool operator==(const StreamFailure&) const = default;
};

// Lists in ascending object order; an object enters each list at most once.
struct StreamSafetySummary {
    std::vector<StreamFailure> external_stream_entries;
    std::vector<PdfObjectId> lzw_filters;
    std::vector<PdfObjectId> invalid_filters_pdfa2;  // a filter outside the PDF/A-2 list
    std::vector<PdfObjectId> xref_streams;           // stream dictionaries with /Type /XRef
    bool has_xref_stream = false;  // the reader read the cross-reference data from a stream
    std::vector<PdfObjectId> invalid_lengths;      // /Length differs from the stored data
    std::vector<PdfObjectId> invalid_eol_markers;  // stream or endstream without its end-of-line marker
    // Copies of the syntax summary's flags and list of the same names.
    bool has_odd_hex_string = false;
    bool has_non_hex_character = false;
    bool has_invalid_xref_subsection_spacing = false;
    bool has_invalid_xref_eol = false;
    bool has_rebuilt_xref = false;
    bool has_invalid_indirect_object_syntax = false;
    std::vector<PdfObjectId> unread_objects;
    std::vector<PdfObjectId> invalid_signature_byte_ranges;    // /ByteRange does not cover the file
    std::vector<PdfObjectId> invalid_signature_certificates;   // PKCS#7 data without certificates
    std::vector<PdfObjectId> invalid_signature_signer_counts;  // not exactly one signer

    bool operator==(const StreamSafetySummary&) const = default;
};

// How the streams of the document are stored and framed, judged on the input as it came, and
// its signatures. Only object resolution fails.
PdfResult<StreamSafetySummary> inspect(const pdf::Document& document, const limits::SafetyLimits& limits,
                                       std::string_view input, const syntax::SyntaxSummary& syntax,
                                       const syntax::RawScanIndex& raw_scan);

// What the measurement of one raw stream body found.
struct StreamMeasurement {
    bool invalid_eol_marker = false;  // "stream" lacks CR LF or LF, or nothing ends the data before endstream
    bool invalid_length = false;      // the declared length differs from the stored data
    bool operator==(const StreamMeasurement&) const = default;
};

// Measures the body starting at data_start in the input against the declared length. Without a
// known endstream the data has no measurable end, which is an end-of-line finding, and a length
// finding when a length is declared.
StreamMeasurement measure_raw_stream(std::string_view input, std::size_t data_start,
                                     std::optional<std::size_t> endstream, std::optional<std::size_t> declared_length);

// The certificates flag and the signer count of DER-encoded PKCS#7 signed data; nothing when the
// bytes do not have that shape. Trailing bytes after the outer element (padding) are ignored.
struct Pkcs7SignedDataFacts {
    bool has_certificates = false;
    std::size_t signer_count = 0;
    bool operator==(const Pkcs7SignedDataFacts&) const = default;
};
std::optional<Pkcs7SignedDataFacts> parse_pkcs7_signed_data(std::string_view contents);

}  // namespace tessik::stream_safety
