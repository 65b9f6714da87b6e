#pragma once

// The XMP property model over a parsed packet: which nodes of the tree are properties, how a
// property's value, array items and language alternatives are read, and the collections of
// properties that the metadata facts and the schema checks share.
//
// Everything here refers into the tree and the decoded text of one packet and lives no longer
// than they do.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/xml.hpp>

namespace tessik::metadata {

enum class ArrayKind : std::uint8_t { Bag, Seq, Alt };

// One XMP property: a property element (a child element of an rdf:Description, of a struct or
// of an array item) or an attribute of an rdf:Description used as a simple property. A small
// copyable handle, valid while the packet's tree lives.
class XmpProperty {
public:
    static XmpProperty element(xml::Node element) { return XmpProperty(element, std::nullopt); }
    static XmpProperty attribute(xml::Node owner, xml::Attribute attribute) {
        return XmpProperty(owner, std::move(attribute));
    }

    bool is_attribute() const { return attribute_.has_value(); }
    // The element itself, or the element that carries the attribute.
    xml::Node node() const { return node_; }

    // The namespace URI, the legacy Dublin Core URI read as the elements URI; none for a name
    // in no namespace.
    std::optional<std::string_view> namespace_uri() const;
    std::string_view name() const;
    // The prefix as written in the source, none when the name was written without one.
    std::optional<std::string_view> prefix(std::string_view xml_text) const;

    // The rdf:value element of a value written with qualifiers; none for attributes.
    std::optional<XmpProperty> qualified_value() const;
    // The simple value (looking through a qualified value); none for a structure or array.
    std::optional<std::string_view> value() const;
    bool is_simple() const;
    std::optional<ArrayKind> array_kind() const;
    // The rdf:li children of the property's rdf:Bag, rdf:Seq or rdf:Alt.
    std::vector<xml::Node> array_items() const;

private:
    XmpProperty(xml::Node node, std::optional<xml::Attribute> attribute)
        : node_(node), attribute_(std::move(attribute)) {}

    // The element whose content holds the value: the innermost rdf:value of a chain of
    // qualified values, else the element itself.
    xml::Node value_element() const;

    xml::Node node_;
    std::optional<xml::Attribute> attribute_;
};

// The properties of every top-level rdf:Description in document order, each giving its
// attributes (other than rdf:about, rdf:ID and rdf:nodeID) and then its element children
// (ignored iX:changes properties left out).
std::vector<XmpProperty> top_level_properties(const xml::Node& rdf, std::string_view xml_text);

// The top-level properties without pdfaExtension:schemas.
std::vector<XmpProperty> xmp_properties(const xml::Node& rdf, std::string_view xml_text);

// The fields of one struct-like node: its attributes in a namespace other than the RDF and XML
// namespaces, then its element children.
std::vector<XmpProperty> child_properties(const xml::Node& node);

// The rdf:Description that a property element holds as its only content (comments and white
// space aside): the plain RDF/XML spelling of a structure, which rdf:parseType="Resource"
// abbreviates.
std::optional<xml::Node> sole_description_child(const xml::Node& element);

// The fields of a structure written as `element`: the child properties of its sole
// rdf:Description, else its own (written with rdf:parseType="Resource" or as attributes). Both
// spellings of a structure give the same fields.
std::vector<XmpProperty> structure_fields(const xml::Node& element);

// The element children of the top-level rdf:Description elements with that name.
std::vector<xml::Node> property_nodes(const xml::Node& rdf, std::string_view namespace_uri,
                                      std::string_view local_name);

// The values of the properties with that name, those without a simple value left out.
std::vector<std::string> property_values(std::span<const XmpProperty> properties,
                                         std::string_view namespace_uri, std::string_view local_name);

bool contains_namespace_property(std::span<const XmpProperty> properties, std::string_view namespace_uri);

// The first property with that name, none when there is none.
std::optional<XmpProperty> first_property(std::span<const XmpProperty> properties,
                                          std::string_view namespace_uri, std::string_view local_name);

// The chosen text of a language alternative: the x-default item, else the first item whose
// language starts with "x", else the first item. None unless the property is a non-empty
// rdf:Alt whose items are all simple and carry xml:lang.
std::optional<std::string_view> localized_text_value(const xml::Node& property);

// `localized_text_value` of every `property_nodes` element that has one.
std::vector<std::string> localized_text_values(const xml::Node& rdf, std::string_view namespace_uri,
                                               std::string_view local_name);

// The item values of an rdf:Seq or rdf:Alt whose items are all simple with a value.
std::optional<std::vector<std::string>> ordered_array_values(const xml::Node& property);

// Two or more array items, all with xml:lang, none of them x-default.
bool lang_alt_without_x_default(const XmpProperty& property);

// A language tag in the case convention of RFC 5646: spaces dropped, "_" written "-", the
// second subtag upper case, every other lower case; "x-default" stays as it is.
std::string normalize_xmp_language(std::string_view value);

// Whether some occurrence of `name` in an xpacket header is followed by "=" and a value in
// matching quotation marks, white space allowed around the "=".
bool has_quoted_assignment(std::string_view header, std::string_view name);

// Where the RDF of a packet starts: the rdf:RDF element and the last xpacket header met before
// it (none when there was none, or the last one had no data).
struct XmpRoot {
    xml::Node rdf;
    std::optional<std::string_view> packet_header;
};

// Searches the tree in document order for rdf:RDF; inside an x:xmpmeta or x:xapmeta element
// the search goes no further than that element.
std::optional<XmpRoot> select_xmp_root(const xml::Document& tree);

}  // namespace tessik::metadata
