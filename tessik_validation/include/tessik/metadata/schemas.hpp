#pragma once

// The checks of a packet's properties against the predefined XMP schemas and against the
// schemas it declares through PDF/A extension schemas: type keys, the value-type rules, the
// predefined-property checks, the form tests of the extension-schema container and the judging
// of other namespaces' properties against their declarations.
//
// Everything here reads the tree and the text of one packet; nothing fails, every fault is an
// answer (false, none, a test number or an entry of a result set).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/metadata/xmp.hpp>
#include <tessik/metadata/xml.hpp>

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

// ---------------------------------------------------------------------------------------------
// Type texts and value types

// The normalised key of a type text: lower case, the words of closed and open choices dropped,
// a bare array kind read as an array of text; "Closed Choice of Text" gives "text",
// "Bag ProperName" gives "bag propername", "Lang Alt" gives "lang alt".
std::string xmp_type_key(std::string_view value_type);

using TypeKeys = std::set<std::string, std::less<>>;

// Whether the key of `value_type` is one of `known_types`, possibly behind array words
// ("bag seq t" is known when "t" is).
bool xmp_type_is_known(std::string_view value_type, const TypeKeys& known_types);

// A value type declared by an extension schema: any simple value, or a structure whose fields
// are in one namespace and have declared types.
struct ExtensionTypeDefinition {
    enum class Kind : std::uint8_t { Simple, Structured };

    Kind kind = Kind::Simple;
    std::string namespace_uri;                  // Structured: the namespace of the fields
    std::map<std::string, std::string> fields;  // Structured: field name to its type text as written

    bool operator==(const ExtensionTypeDefinition&) const = default;
};

// The value types one namespace declares, by type key.
using ExtensionTypes = std::map<std::string, ExtensionTypeDefinition, std::less<>>;

// Whether a property has the form of a type; `extension_types` are the types declared for the
// property's namespace (none for predefined properties) and take precedence over the built-in
// structures and scalars of the same key.
bool value_type_matches(const XmpProperty& property, std::string_view value_type,
                        const ExtensionTypes* extension_types);

// The test of one simple value against a scalar type key.
bool scalar_xmp_value_matches(std::string_view value, std::string_view type_key);

// Whether a text compiles to an XPath 1.0 expression (function names must be known to the
// compiler; variables are taken as declared).
bool is_xpath_expression(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Predefined schemas

// The type text of a predefined property (the PDF/A-2 and PDF/A-3 table first when
// `pdfa_2_or_3`), none when no table lists it.
std::optional<std::string_view> predefined_xmp2004_type(std::string_view namespace_uri, std::string_view name,
                                                        bool pdfa_2_or_3);

// Whether a table in force lists some property of the namespace.
bool predefined_xmp2004_namespace(std::string_view namespace_uri, bool pdfa_2_or_3);

// ---------------------------------------------------------------------------------------------
// Extension schemas

// The numbers (1 to 19) of the form tests of pdfaExtension:schemas that some description fails.
std::set<std::uint8_t> inspect_extension_schemas(std::span<const XmpProperty> top_level_properties,
                                                 std::string_view xml_text);

// The declarations of a packet's extension schemas.
struct ExtensionSchemaDefinitions {
    // (namespace URI, local name) to the declared value type text as written.
    std::map<std::pair<std::string, std::string>, std::string> properties;
    // Namespace URI to the value types its schema description declares.
    std::map<std::string, ExtensionTypes, std::less<>> types;

    // The type text declared for a property, none when no schema description declares it.
    std::optional<std::string_view> declared_type(std::string_view namespace_uri, std::string_view name) const;

    bool operator==(const ExtensionSchemaDefinitions&) const = default;
};

// Collects the declarations, tolerating the faults the form tests report; a later schema
// description for a namespace replaces everything an earlier one declared for it.
ExtensionSchemaDefinitions extension_schema_property_definitions(const xml::Node& rdf);

// ---------------------------------------------------------------------------------------------
// The packet's properties against the schemas

// What defines one property of the packet. A line of the tables in force comes first, and its type
// holds whatever an extension schema says. Otherwise an extension schema of the packet for the
// property's namespace may declare it, for a predefined namespace as well: ISO 19005-2 and -3,
// 6.6.2.3.1, admit properties defined in any conforming extension schema, and TechNote 0009 of the
// PDF/A Competence Center (followed for PDF/A-1 too) adds properties to a predefined schema just
// so. LaTeX declares pdfaid:year that way, ConTeXt pdf:Trapped.
struct PropertyDefinition {
    enum class Kind : std::uint8_t {
        Predefined,           // a line of the tables in force
        Declared,             // a property description of an extension schema
        UndefinedPredefined,  // neither, in a namespace that the tables in force name
        UndefinedExtension,   // neither, in another namespace
    };

    Kind kind = Kind::UndefinedExtension;
    std::string_view namespace_uri;
    std::string_view type;  // Predefined, Declared: the type text of the line or of the description
};

// None for a property without a namespace.
std::optional<PropertyDefinition> property_definition(const XmpProperty& property,
                                                      const ExtensionSchemaDefinitions& definitions,
                                                      bool pdfa_2_or_3);

// A property of the packet with what defines it: the packet's properties are classified once and
// the four checks below read the classes.
struct DefinedProperty {
    const XmpProperty* property = nullptr;
    PropertyDefinition definition;
};

// The properties that have a namespace, each with its definition, in the order given.
std::vector<DefinedProperty> defined_properties(std::span<const XmpProperty> properties,
                                                const ExtensionSchemaDefinitions& definitions, bool pdfa_2_or_3);

// "{namespace}name" of every property of a predefined namespace that neither the tables list nor
// an extension schema declares.
std::set<std::string> inspect_predefined_xmp_properties(std::span<const DefinedProperty> properties);

// "{namespace}name (type)" of every listed property whose value has not the form of its table
// type, and "{namespace}name (undefined)" of every property that the previous check reports.
std::set<std::string> inspect_predefined_xmp_value_types(std::span<const DefinedProperty> properties);

// "{namespace}name" of every property of a namespace that is not predefined and that no
// extension schema declares.
std::set<std::string> inspect_undefined_extension_xmp_properties(std::span<const DefinedProperty> properties);

// "{namespace}name (declared type)" of every declared property whose value has not the declared
// form (with the types of the `definitions` that declare it), and "{namespace}name (undefined)" of
// every property that the previous check reports.
std::set<std::string> inspect_extension_xmp_value_types(std::span<const DefinedProperty> properties,
                                                         const ExtensionSchemaDefinitions& definitions);

}  // namespace tessik::metadata
