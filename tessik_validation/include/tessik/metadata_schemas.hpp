#pragma once

// The checks of a packet's properties against the predefined XMP schemas and against the
// schemas it declares through PDF/A extension schemas.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <tessik/xml.hpp>

namespace tessik::metadata {

// What the schema checks found; each set becomes the XmpMetadata field of the same name.
struct XmpSchemaFindings {
    std::set<std::uint8_t> extension_schema_failed_tests;
    std::set<std::string> invalid_predefined_xmp_properties;
    std::set<std::string> invalid_predefined_xmp_value_types;
    std::set<std::string> undefined_extension_xmp_properties;
    std::set<std::string> invalid_extension_xmp_value_types;

    bool operator==(const XmpSchemaFindings&) const = default;
};

// Runs every schema check over rdf:RDF; `pdfa_2_or_3` selects the PDF/A-2 and PDF/A-3 property
// table as well. Never fails.
XmpSchemaFindings inspect_xmp_schemas(const xml::Node& rdf, std::string_view xml_text, bool pdfa_2_or_3);

}  // namespace tessik::metadata
