#pragma once

// Namespace URIs that XMP metadata is read by. Namespaces are always compared by URI.

#include <string_view>

namespace tessik::metadata {

inline constexpr std::string_view rdf_namespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view dublin_core_namespace = "http://purl.org/dc/elements/1.1/";
// The older Dublin Core 1.1 URI, read as the elements URI above wherever a property's namespace
// is read.
inline constexpr std::string_view legacy_dublin_core_namespace = "http://purl.org/dc/1.1/";

// Schemas whose properties the metadata facts are read from.
inline constexpr std::string_view xmp_basic_namespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view pdf_schema_namespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view pdfa_identification_namespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view pdfua_identification_namespace = "http://www.aiim.org/pdfua/ns/id/";
inline constexpr std::string_view pdfa_extension_namespace = "http://www.aiim.org/pdfa/ns/extension/";
// The namespace of the x:xmpmeta (or older x:xapmeta) wrapper around rdf:RDF.
inline constexpr std::string_view xmp_meta_namespace = "adobe:ns:meta/";

constexpr std::string_view normalized_xmp_namespace(std::string_view uri) {
    return uri == legacy_dublin_core_namespace ? dublin_core_namespace : uri;
}

}  // namespace tessik::metadata
