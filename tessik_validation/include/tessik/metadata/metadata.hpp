#pragma once

// XMP metadata: the XMP packet under XML safety bounds, its RDF syntax, property model,
// identification and schemas, and PDF and XMP dates.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/error.hpp>

namespace tessik::metadata {

// The document information dictionary as text: Info key to decoded value, ordered by key.
struct DocumentMetadata {
    std::map<std::string, std::string> values;

    bool operator==(const DocumentMetadata&) const = default;
};

// The facts of one XMP packet, written once when the packet is parsed and read by the
// profile choice and the metadata rules. Every list keeps document order. A packet without
// rdf:RDF gives the default value: empty lists and sets, absent optionals, count 0 and every
// flag false.
struct XmpMetadata {
    std::optional<std::string> pdfa_part;         // the first of pdfa_parts
    std::optional<std::string> pdfa_conformance;  // the first of pdfa_conformances
    bool pdfa_identification_present = false;     // a top-level property in the pdfaid namespace
    std::vector<std::string> pdfa_parts;          // every top-level pdfaid:part
    std::vector<std::string> pdfa_conformances;   // every top-level pdfaid:conformance
    bool pdfua_identification_present = false;    // a top-level property in the pdfuaid namespace
    std::vector<std::string> pdfua_parts;         // every top-level pdfuaid:part

    bool dc_title_present = false;              // at least one dc:title property element
    std::vector<std::string> title_x_default;   // the chosen language alternative of each dc:title
    std::vector<std::string> creators;          // items of every ordered dc:creator array, concatenated
    std::size_t creator_container_count = 0;    // number of dc:creator property elements
    std::vector<std::string> description_x_default;  // as title_x_default, for dc:description
    std::vector<std::string> keywords;          // every top-level pdf:Keywords
    std::vector<std::string> creator_tools;     // every top-level xmp:CreatorTool
    std::vector<std::string> producers;         // every top-level pdf:Producer
    std::vector<std::string> create_dates;      // every top-level xmp:CreateDate
    std::vector<std::string> modify_dates;      // every top-level xmp:ModifyDate

    bool packet_header_has_bytes = false;     // the xpacket header quotes a value for "bytes"
    bool packet_header_has_encoding = false;  // the xpacket header quotes a value for "encoding"
    bool actual_encoding_is_utf8 = false;     // the raw stream bytes are UTF-8

    std::set<std::uint8_t> extension_schema_failed_tests;  // extension-schema tests 1 to 19
    std::set<std::string> invalid_predefined_xmp_properties;
    std::set<std::string> invalid_predefined_xmp_value_types;
    std::set<std::string> undefined_extension_xmp_properties;
    std::set<std::string> invalid_extension_xmp_value_types;
    std::set<std::uint8_t> identification_prefix_failed_tests;
    std::set<std::uint8_t> pdfua_identification_prefix_failed_tests;

    // Some top-level array of two or more items, all with xml:lang, has no x-default item.
    bool lang_alt_without_x_default = false;

    bool operator==(const XmpMetadata&) const = default;
};

// Reads the facts of one XMP packet from the decoded bytes of the catalog's metadata stream:
// decodes and screens the text, parses it under the XML safety bounds, checks the RDF syntax and
// reads the properties. The error is the text kept as the document's XMP parse error; a packet
// that parses but holds no rdf:RDF is no error and gives the default record.
PdfResult<XmpMetadata> parse_xmp(std::string_view bytes);

}  // namespace tessik::metadata
