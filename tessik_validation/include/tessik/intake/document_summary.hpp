#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/metadata/metadata.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/input_bytes.hpp>

namespace tessik::pdf {
class Document;
}  // namespace tessik::pdf

namespace tessik::model {

struct ValidationPreparation;  // tessik/intake/validation_preparation.hpp

// The header facts of an ICC profile that the PDF/A profile tests read.
struct IccHeader {
    std::string device_class;  // 4 characters, e.g. "prtr"
    std::string color_space;   // 4 characters, e.g. "RGB "
    std::uint8_t version_major = 0;
    std::uint8_t version_minor = 0;

    // The bytes of a profile that parse reads: a profile is decoded no further than that.
    static constexpr std::size_t read_length = 20;

    // The header of a profile's bytes; nothing when they are shorter than read_length bytes.
    static std::optional<IccHeader> parse(std::string_view bytes);

    // Whether the profile may serve as an input profile or as the output intent's destination
    // profile under PDF/A-1 (ICC version below 3) or PDF/A-2 and 3 (below 5).
    bool conforms_to_pdfa_1_input_profile() const;
    bool conforms_to_pdfa_2_input_profile() const;
    bool conforms_to_pdfa_1_output_intent() const;
    bool conforms_to_pdfa_2_output_intent() const;

    bool operator==(const IccHeader&) const = default;
};

// What the catalog's /Metadata entry is, read without decoding it.
struct CatalogMetadataStream {
    bool present = false;           // the catalog has /Metadata
    bool is_stream = false;         // it resolves to a stream
    bool type_is_metadata = false;  // /Type is directly the name Metadata
    bool subtype_is_xml = false;    // /Subtype is directly the name XML
    bool has_filter = false;        // /Filter is present and not the direct null object

    // A metadata stream of type Metadata and subtype XML; the filter plays no part.
    bool is_valid() const { return present && is_stream && type_is_metadata && subtype_is_xml; }

    bool operator==(const CatalogMetadataStream&) const = default;
};

// One element of the catalog's /OutputIntents array.
struct OutputIntentSummary {
    std::optional<PdfObjectId> object_id{};          // the element when it is a reference
    bool is_dictionary_based = false;              // resolves to a dictionary or a stream
    bool subtype_present = false;                  // /S exists (any value)
    std::optional<std::string> subtype{};            // /S as Latin-1 text when it is a name
    bool dest_output_profile_present = false;      // /DestOutputProfile exists (any value)
    bool dest_output_profile_ref_present = false;  // /DestOutputProfileRef is not the direct null
    std::optional<PdfObjectId> dest_output_profile_id{};  // /DestOutputProfile when a reference
    bool dest_output_profile_is_stream = false;
    std::optional<IccHeader> dest_output_profile_header{};  // header of the decoded profile
    std::optional<std::string> dest_output_profile_decode_error{};  // why decoding failed

    bool operator==(const OutputIntentSummary&) const = default;
};

struct OutputIntentsSummary {
    bool present = false;   // the catalog has /OutputIntents
    bool is_array = false;  // it resolves to an array
    std::vector<OutputIntentSummary> entries;  // in array order

    bool operator==(const OutputIntentsSummary&) const = default;
};

struct FontSummary {
    std::size_t total = 0;
    std::size_t embedded = 0;

    bool operator==(const FontSummary&) const = default;
};

// The intermediate result of reading the catalog's XMP packet.
struct XmpExtraction {
    std::optional<metadata::XmpMetadata> xmp;
    std::optional<PdfObjectId> object_id;
    std::optional<std::string> parse_error;

    bool operator==(const XmpExtraction&) const = default;
};

// The normalised summary of one loaded document: the document-level facts gathered once so
// that the rule catalogue, the profile choice and the report never walk the object graph
// again for them. Built once per validation and not changed afterwards. The default value
// (empty texts and lists, absent optionals, false flags, zero counts) is also the base of the
// reduced record of a document whose content stays encrypted.
struct PdfDocument {
    std::string version;  // from the file header, e.g. "1.7"
    bool encrypted = false;
    // /P of the encryption dictionary as unsigned bits (a negative /P keeps its two's
    // complement form), else the bits recorded when the reader decrypted the document.
    std::optional<std::uint64_t> encryption_permissions;
    std::optional<PdfObjectId> encryption_dictionary_object;
    // Bit 10 (counted from 1) of the permissions: content may be extracted for accessibility.
    bool permits_accessibility_extraction() const
    {
        return encryption_permissions && (*encryption_permissions & 0x200) != 0;
    }
    bool encrypted_content_unavailable = false;  // /Encrypt remains: the reader did not decrypt
    std::optional<PdfObjectId> catalog_reference;  // the trailer's /Root when a reference
    bool catalog_present = false;
    std::size_t page_count = 0;
    std::vector<std::string> trailer_keys;  // as UTF-8 text, sorted by bytes
    // The trailer's /ID when it is a direct array of exactly two direct strings.
    std::optional<std::vector<std::string>> trailer_id;
    metadata::DocumentMetadata info;
    std::optional<PdfObjectId> info_object;  // the trailer's /Info when a reference
    std::optional<metadata::XmpMetadata> xmp;
    std::optional<PdfObjectId> xmp_object;  // the catalog's /Metadata when a reference
    // Why there is no xmp although the catalog names a metadata stream.
    std::optional<std::string> xmp_parse_error;
    CatalogMetadataStream catalog_metadata;
    OutputIntentsSummary output_intents_summary;
    FontSummary fonts;
    std::size_t object_count = 0;  // objects in the reader's object table

    // Gathers the facts from a loaded document. page_count is the length of the page list the
    // caller collected; without one the pages are collected here. Only exceeded limits, deep or
    // cyclic references and page-tree errors fail; every other fault of the metadata, the
    // output intents or the Info values is recorded as data.
    static PdfResult<PdfDocument> normalize(const pdf::Document& document, work_ledger::WorkLedger& work,
                                            std::optional<std::size_t> page_count, bool include_font_summary);

    // Prepares one input for validation: size check, raw scan, loading (with a repaired copy
    // where the file is damaged), object-count check, catalog, page list and normalisation; what
    // it decodes is charged to `work`, the ledger of the validation.
    static PdfResult<ValidationPreparation> prepare_for_validation_with_font_summary(
        pdf::InputBytes bytes, work_ledger::WorkLedger& work, bool include_font_summary);
    // The same with the font counts, and without them. Both the report and the yes/no check
    // prepare with the counts, so that a document one of them refuses the other refuses alike.
    static PdfResult<ValidationPreparation> prepare_for_validation(pdf::InputBytes bytes,
                                                                   work_ledger::WorkLedger& work);
    static PdfResult<ValidationPreparation> prepare_for_validation_without_font_summary(
        pdf::InputBytes bytes, work_ledger::WorkLedger& work);

    bool operator==(const PdfDocument&) const = default;
};

}  // namespace tessik::model

namespace tessik {
using model::PdfDocument;
}  // namespace tessik
