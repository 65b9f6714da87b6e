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
// The other schemas of the 2004 XMP specification that PDF/A predefines.
inline constexpr std::string_view xmp_rights_namespace = "http://ns.adobe.com/xap/1.0/rights/";
inline constexpr std::string_view xmp_media_management_namespace = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view xmp_basic_job_ticket_namespace = "http://ns.adobe.com/xap/1.0/bj/";
inline constexpr std::string_view xmp_paged_text_namespace = "http://ns.adobe.com/xap/1.0/t/pg/";
inline constexpr std::string_view photoshop_namespace = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view tiff_namespace = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view exif_namespace = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view exif_aux_namespace = "http://ns.adobe.com/exif/1.0/aux/";
inline constexpr std::string_view camera_raw_namespace = "http://ns.adobe.com/camera-raw-settings/1.0/";
inline constexpr std::string_view xmp_dynamic_media_namespace = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

// The fields of the structured value types of those schemas.
inline constexpr std::string_view job_type_namespace = "http://ns.adobe.com/xap/1.0/sType/Job#";
inline constexpr std::string_view font_type_namespace = "http://ns.adobe.com/xap/1.0/sType/Font#";
inline constexpr std::string_view version_type_namespace = "http://ns.adobe.com/xap/1.0/sType/Version#";
inline constexpr std::string_view resource_ref_type_namespace = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
inline constexpr std::string_view resource_event_type_namespace = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
inline constexpr std::string_view dimensions_type_namespace = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
inline constexpr std::string_view colorant_type_namespace = "http://ns.adobe.com/xap/1.0/g/";
inline constexpr std::string_view thumbnail_type_namespace = "http://ns.adobe.com/xap/1.0/g/img/";

// The description schemas of PDF/A extension schemas (ISO 19005-1).
inline constexpr std::string_view pdfa_schema_namespace = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr std::string_view pdfa_property_namespace = "http://www.aiim.org/pdfa/ns/property#";
inline constexpr std::string_view pdfa_type_namespace = "http://www.aiim.org/pdfa/ns/type#";
inline constexpr std::string_view pdfa_field_namespace = "http://www.aiim.org/pdfa/ns/field#";
// The namespace of the x:xmpmeta (or older x:xapmeta) wrapper around rdf:RDF.
inline constexpr std::string_view xmp_meta_namespace = "adobe:ns:meta/";

constexpr std::string_view normalized_xmp_namespace(std::string_view uri) {
    return uri == legacy_dublin_core_namespace ? dublin_core_namespace : uri;
}

}  // namespace tessik::metadata
