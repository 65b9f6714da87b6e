/*
 * Turns the raw bytes of an XMP packet into one flat record of facts for validation. The packet is
 * decoded and parsed, its RDF root is selected, and CDATA use and RDF grammar are checked; a
 * failure in loading or in either check ends the parse with an error. After that, problems are
 * recorded as facts instead of stopping the work. The property lists, the RDF node and the decoded
 * text all describe the same packet and are passed together to the inspection functions.
 */
#include <tessik/metadata/metadata.hpp>

#include <algorithm>
#include <utility>

#include <tessik/metadata/identification.hpp>
#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/packet.hpp>
#include <tessik/metadata/rdf.hpp>
#include <tessik/metadata/schemas.hpp>
#include <tessik/metadata/xmp.hpp>

namespace tessik::metadata {

namespace {

// The PDF/A-2 and PDF/A-3 property table applies when some part value is exactly "2" or "3".
bool declares_pdfa_2_or_3(const std::vector<std::string>& parts) {
    return std::ranges::any_of(parts, [](const std::string& part) { return part == "2" || part == "3"; });
}

void read_dublin_core(const xml::Node& rdf, XmpMetadata& facts) {
    const std::vector<xml::Node> titles = property_nodes(rdf, dublin_core_namespace, "title");
    // Presence depends on the element alone: a title with no readable localized value still counts
    // as present but adds nothing to title_x_default.
    facts.dc_title_present = !titles.empty();
    for (const xml::Node& title : titles) {
        if (const std::optional<std::string_view> value = localized_text_value(title)) {
            facts.title_x_default.emplace_back(*value);
        }
    }
    const std::vector<xml::Node> creators = property_nodes(rdf, dublin_core_namespace, "creator");
    // Counts the creator elements themselves, including those whose content is not an ordered
    // array, so the count cannot be derived from the creators list, which joins the entries of the
    // arrays that were read.
    facts.creator_container_count = creators.size();
    for (const xml::Node& creator : creators) {
        if (std::optional<std::vector<std::string>> values = ordered_array_values(creator)) {
            std::ranges::move(*values, std::back_inserter(facts.creators));
        }
    }
    facts.description_x_default = localized_text_values(rdf, dublin_core_namespace, "description");
}

}  // namespace

PdfResult<XmpMetadata> parse_xmp(std::string_view bytes) {
    PdfResult<XmpPacket> packet = load_xmp_packet(bytes);
    if (!packet) {
        return std::unexpected(std::move(packet.error()));
    }
    const std::optional<XmpRoot> root = select_xmp_root(packet->tree);
    // XML without an RDF root is not an error. The caller gets default facts, and nothing below
    // runs, not even the encoding check.
    if (!root) {
        return XmpMetadata{};
    }
    const xml::Node& rdf = root->rdf;
    const std::string_view xml_text = packet->text;
    // Both checks come before the extraction, so the property readers below work only on a tree
    // that the grammar walk has accepted.
    if (PdfResult<void> cdata = validate_cdata_usage(rdf, xml_text); !cdata) {
        return std::unexpected(std::move(cdata.error()));
    }
    if (PdfResult<void> grammar = validate_rdf_package(rdf, xml_text); !grammar) {
        return std::unexpected(std::move(grammar.error()));
    }

    // Two views of the same RDF: the prefix checks take the top-level list, while the value
    // lookups and presence tests take the list from xmp_properties.
    const std::vector<XmpProperty> top_level = top_level_properties(rdf, xml_text);
    const std::vector<XmpProperty> properties = xmp_properties(rdf, xml_text);

    XmpMetadata facts;
    // The part values have to be read before the schema inspection, because they select the
    // property table it uses.
    facts.pdfa_parts = property_values(properties, pdfa_identification_namespace, "part");
    const bool pdfa_2_or_3 = declares_pdfa_2_or_3(facts.pdfa_parts);

    XmpSchemaFindings schemas = inspect_xmp_schemas(rdf, xml_text, pdfa_2_or_3);
    facts.extension_schema_failed_tests = std::move(schemas.extension_schema_failed_tests);
    facts.invalid_predefined_xmp_properties = std::move(schemas.invalid_predefined_xmp_properties);
    facts.invalid_predefined_xmp_value_types = std::move(schemas.invalid_predefined_xmp_value_types);
    facts.undefined_extension_xmp_properties = std::move(schemas.undefined_extension_xmp_properties);
    facts.invalid_extension_xmp_value_types = std::move(schemas.invalid_extension_xmp_value_types);
    facts.identification_prefix_failed_tests = inspect_identification_prefixes(top_level, xml_text);
    facts.pdfua_identification_prefix_failed_tests = inspect_pdfua_identification_prefixes(top_level, xml_text);

    facts.lang_alt_without_x_default =
        std::ranges::any_of(properties, [](const XmpProperty& property) { return lang_alt_without_x_default(property); });

    facts.pdfa_identification_present = contains_namespace_property(properties, pdfa_identification_namespace);
    facts.pdfua_identification_present = contains_namespace_property(properties, pdfua_identification_namespace);
    facts.pdfa_conformances = property_values(properties, pdfa_identification_namespace, "conformance");
    facts.pdfua_parts = property_values(properties, pdfua_identification_namespace, "part");

    read_dublin_core(rdf, facts);

    // The singular fields hold the first value found and stay at their default when there is none;
    // the plural lists keep every value, so repeated declarations remain visible.
    if (!facts.pdfa_parts.empty()) {
        facts.pdfa_part = facts.pdfa_parts.front();
    }
    if (!facts.pdfa_conformances.empty()) {
        facts.pdfa_conformance = facts.pdfa_conformances.front();
    }

    facts.keywords = property_values(properties, pdf_schema_namespace, "Keywords");
    facts.creator_tools = property_values(properties, xmp_basic_namespace, "CreatorTool");
    facts.producers = property_values(properties, pdf_schema_namespace, "Producer");
    facts.create_dates = property_values(properties, xmp_basic_namespace, "CreateDate");
    facts.modify_dates = property_values(properties, xmp_basic_namespace, "ModifyDate");

    if (root->packet_header) {
        facts.packet_header_has_bytes = has_quoted_assignment(*root->packet_header, "bytes");
        facts.packet_header_has_encoding = has_quoted_assignment(*root->packet_header, "encoding");
    }
    // Judged on the original bytes, since the decoded text is UTF-8 whatever the packet was stored
    // in.
    facts.actual_encoding_is_utf8 = corvane_actual_encoding_is_utf8(bytes);
    return facts;
}

}  // namespace tessik::metadata
