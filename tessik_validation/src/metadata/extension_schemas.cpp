/*
 * Checks the PDF/A extension-schema descriptions embedded in XMP metadata and turns them into
 * lookup tables. Two separate walks cover the same structure: the inspection descends from
 * container to schema, property, value type and field, adding test numbers to one shared set,
 * while the collection gathers usable declarations and silently passes over what it cannot read.
 * Neither walk depends on the other having run. The closing functions take properties already
 * paired with a definition and report those that are undeclared or whose value does not fit the
 * declared type.
 */
#include <tessik/metadata/schemas.hpp>

#include <algorithm>
#include <array>
#include <initializer_list>

#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/schema_tables.hpp>

#include "schema_entries.hpp"

namespace tessik::metadata {

namespace {

// One kind of description inside the extension-schema container: the namespace and prefix its
// fields are written with, the fields it may hold and the fields it must hold as simple values.
struct DescriptionKind {
    // The views and lists here own nothing. The constants below are brace-initialised at namespace
    // scope, so the arrays behind their lists live as long as they do; a list assigned later from
    // a temporary would dangle.
    std::string_view namespace_uri;
    std::string_view prefix;
    std::initializer_list<std::string_view> allowed;
    // Read by description_item_is_valid, which judges the items of a sequence. The inspect
    // functions name their required fields themselves, because a missing one there has its own
    // test number.
    std::initializer_list<std::string_view> required;
};

// The required list is empty because a schema description is not passed to
// description_item_is_valid; inspect_schema_definition checks its fields directly.
const DescriptionKind schema_description{
    pdfa_schema_namespace, "pdfaSchema", {"schema", "namespaceURI", "prefix", "property", "valueType"}, {}};
const DescriptionKind property_description{pdfa_property_namespace,
                                           "pdfaProperty",
                                           {"name", "valueType", "category", "description"},
                                           {"name", "valueType", "category", "description"}};
// "field" is allowed but not required, so a type that declares no fields is still a valid item.
const DescriptionKind value_type_description{pdfa_type_namespace,
                                             "pdfaType",
                                             {"type", "namespaceURI", "prefix", "description", "field"},
                                             {"type", "namespaceURI", "prefix", "description"}};
const DescriptionKind field_description{pdfa_field_namespace,
                                        "pdfaField",
                                        {"name", "valueType", "description"},
                                        {"name", "valueType", "description"}};

// The fields of a description with that namespace and local name, in order. Each access reads
// the description afresh; descriptions are small.
std::vector<XmpProperty> fields(const xml::Node& node, std::string_view namespace_uri, std::string_view name) {
    std::vector<XmpProperty> found = structure_fields(node);
    // Both namespace and local name must match, and the erase keeps the remaining fields in their
    // order, which first_field relies on when a field is repeated.
    std::erase_if(found, [&](const XmpProperty& field) {
        return field.namespace_uri() != namespace_uri || field.name() != name;
    });
    return found;
}

std::optional<XmpProperty> first_field(const xml::Node& node, std::string_view namespace_uri, std::string_view name) {
    const std::vector<XmpProperty> found = fields(node, namespace_uri, name);
    return found.empty() ? std::nullopt : std::optional<XmpProperty>(found.front());
}

// The view is returned after the local XmpProperty is gone, so value() has to refer to text that
// outlives that object. None means that the field is absent or has no value.
std::optional<std::string_view> field_value(const xml::Node& node, std::string_view namespace_uri,
                                            std::string_view name) {
    const std::optional<XmpProperty> field = first_field(node, namespace_uri, name);
    return field ? field->value() : std::nullopt;
}

// The first field of that name that is an array of any kind.
std::optional<XmpProperty> first_array_field(const xml::Node& node, std::string_view namespace_uri,
                                             std::string_view name) {
    // Unlike first_field, this passes over non-array fields: with a simple "valueType" followed by
    // an rdf:Seq "valueType", first_field gives the simple one and this gives the Seq.
    for (const XmpProperty& field : fields(node, namespace_uri, name)) {
        if (field.array_kind()) {
            return field;
        }
    }
    return std::nullopt;
}

// A field from a foreign namespace counts as undefined even if its local name is in the allowed
// list. A description without fields has none undefined.
bool has_undefined_fields(const xml::Node& node, const DescriptionKind& kind) {
    return std::ranges::any_of(structure_fields(node), [&](const XmpProperty& field) {
        return field.namespace_uri() != kind.namespace_uri || std::ranges::find(kind.allowed, field.name()) == kind.allowed.end();
    });
}

bool required_simple_field_has_prefix(const xml::Node& node, const DescriptionKind& kind, std::string_view name,
                                      std::string_view xml_text) {
    const std::optional<XmpProperty> field = first_field(node, kind.namespace_uri, name);
    // A field written without a prefix fails here, since an empty optional does not equal the
    // expected prefix. optional_sequence_is_valid is more lenient on that point.
    return field && field->is_simple() && field->prefix(xml_text) == kind.prefix;
}

// A description whose fields are all allowed and whose required fields are present and simple.
bool description_item_is_valid(const xml::Node& item, const DescriptionKind& kind) {
    if (has_undefined_fields(item, kind)) {
        return false;
    }
    // Prefixes are not looked at here. A required field that is present and simple but has the
    // wrong prefix leaves the enclosing sequence valid and is reported by the inspect function for
    // that item instead.
    return std::ranges::all_of(kind.required, [&](std::string_view name) {
        const std::optional<XmpProperty> field = first_field(item, kind.namespace_uri, name);
        return field && field->is_simple();
    });
}

// An absent field passes; a present one must be an rdf:Seq of valid item descriptions, written
// with the container's prefix or without one.
bool optional_sequence_is_valid(const std::optional<XmpProperty>& property, std::string_view prefix,
                                std::string_view xml_text, const DescriptionKind& item_kind) {
    if (!property) {
        return true;
    }
    // array_kind() is empty for a field that is not an array, which also differs from Seq, so this
    // one comparison rejects both cases.
    if (property->array_kind() != ArrayKind::Seq) {
        return false;
    }
    const std::vector<xml::Node> items = property->array_items();
    // An empty sequence passes. The check looks at the direct fields of an item and does not
    // descend into arrays nested in it.
    const bool items_valid = std::ranges::all_of(
        items, [&](const xml::Node& item) { return description_item_is_valid(item, item_kind); });
    const std::optional<std::string_view> written = property->prefix(xml_text);
    return items_valid && (!written || *written == prefix);
}

// The items of every array field of that name, whatever the array kind.
template <typename Visit>
void for_each_array_item(const xml::Node& node, std::string_view namespace_uri, std::string_view name, Visit visit) {
    // Repeated fields are all visited here, whereas the sequence check looks at the first one.
    // Items in a second "property" array are therefore still inspected one by one.
    for (const XmpProperty& field : fields(node, namespace_uri, name)) {
        if (!field.array_kind()) {
            continue;
        }
        for (const xml::Node& item : field.array_items()) {
            visit(item);
        }
    }
}

// The base types and the types the schema description declares itself.
TypeKeys known_types(const xml::Node& definition) {
    // The base types are copied so that one schema's own types do not leak into the next. The two
    // calls must yield iterators into the same container.
    TypeKeys known(base_xmp_types().begin(), base_xmp_types().end());
    for_each_array_item(definition, pdfa_schema_namespace, "valueType", [&](const xml::Node& value_type) {
        if (const std::optional<std::string_view> type = field_value(value_type, pdfa_type_namespace, "type")) {
            // Names are stored by their xmp_type_key, so code that adds to a TypeKeys set has to
            // convert the name in the same way.
            known.insert(xmp_type_key(*type));
        }
    });
    return known;
}

using FailedTests = std::set<std::uint8_t>;

// A required simple field whose value must be a known type.
bool value_type_field_is_valid(const xml::Node& node, const DescriptionKind& kind, std::string_view xml_text,
                               const TypeKeys& known) {
    // This establishes presence, simplicity and prefix; the value is still tested below because a
    // field can be present without yielding one.
    if (!required_simple_field_has_prefix(node, kind, "valueType", xml_text)) {
        return false;
    }
    const std::optional<std::string_view> value = field_value(node, kind.namespace_uri, "valueType");
    return value && xmp_type_is_known(*value, known);
}

// Test 1 is shared by the schema, property, value type and field levels, and the set merges
// repeats, so the result does not tell where an undefined field was found.
void inspect_schema_field(const xml::Node& field, std::string_view xml_text, const TypeKeys& known,
                          FailedTests& failed) {
    const DescriptionKind& kind = field_description;
    if (has_undefined_fields(field, kind)) {
        failed.insert(1);
    }
    if (!required_simple_field_has_prefix(field, kind, "name", xml_text)) {
        failed.insert(17);
    }
    if (!value_type_field_is_valid(field, kind, xml_text, known)) {
        failed.insert(18);
    }
    if (!required_simple_field_has_prefix(field, kind, "description", xml_text)) {
        failed.insert(19);
    }
}

void inspect_schema_value_type(const xml::Node& value_type, std::string_view xml_text, const TypeKeys& known,
                               FailedTests& failed) {
    const DescriptionKind& kind = value_type_description;
    if (has_undefined_fields(value_type, kind)) {
        failed.insert(1);
    }
    constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> required = {
        {{12, "type"}, {13, "namespaceURI"}, {14, "prefix"}, {15, "description"}}};
    for (const auto& [test, name] : required) {
        if (!required_simple_field_has_prefix(value_type, kind, name, xml_text)) {
            failed.insert(test);
        }
    }
    // Tests can overlap. A field item in the first Seq that lacks "name" makes the sequence
    // invalid and adds 16, then the visit below adds 17; a "name" that is simple but has the wrong
    // prefix adds just 17.
    if (!optional_sequence_is_valid(first_field(value_type, kind.namespace_uri, "field"), kind.prefix, xml_text,
                                    field_description)) {
        failed.insert(16);
    }
    for_each_array_item(value_type, kind.namespace_uri, "field",
                        [&](const xml::Node& field) { inspect_schema_field(field, xml_text, known, failed); });
}

void inspect_schema_property(const xml::Node& property, std::string_view xml_text, const TypeKeys& known,
                             FailedTests& failed) {
    const DescriptionKind& kind = property_description;
    if (has_undefined_fields(property, kind)) {
        failed.insert(1);
    }
    if (!required_simple_field_has_prefix(property, kind, "name", xml_text)) {
        failed.insert(8);
    }
    if (!value_type_field_is_valid(property, kind, xml_text, known)) {
        failed.insert(9);
    }
    // An absent category compares unequal to both literals and so fails too. The comparison is
    // exact, including letter case.
    const std::optional<std::string_view> category = field_value(property, kind.namespace_uri, "category");
    if (!required_simple_field_has_prefix(property, kind, "category", xml_text) ||
        (category != "external" && category != "internal")) {
        failed.insert(10);
    }
    if (!required_simple_field_has_prefix(property, kind, "description", xml_text)) {
        failed.insert(11);
    }
}

void inspect_schema_definition(const xml::Node& definition, std::string_view xml_text, FailedTests& failed) {
    const DescriptionKind& kind = schema_description;
    if (has_undefined_fields(definition, kind)) {
        failed.insert(1);
    }
    constexpr std::array<std::pair<std::uint8_t, std::string_view>, 3> required = {
        {{3, "schema"}, {4, "namespaceURI"}, {5, "prefix"}}};
    for (const auto& [test, name] : required) {
        if (!required_simple_field_has_prefix(definition, kind, name, xml_text)) {
            failed.insert(test);
        }
    }
    // The types must be gathered before the visits below, so that a property or field may name a
    // type that is declared later in the same schema. Types declared by a sibling schema are not
    // included.
    const TypeKeys known = known_types(definition);
    if (!optional_sequence_is_valid(first_field(definition, kind.namespace_uri, "property"), kind.prefix, xml_text,
                                    property_description)) {
        failed.insert(6);
    }
    // This covers the direct fields of each value type; the "field" array inside is judged
    // separately as test 16.
    if (!optional_sequence_is_valid(first_field(definition, kind.namespace_uri, "valueType"), kind.prefix, xml_text,
                                    value_type_description)) {
        failed.insert(7);
    }
    for_each_array_item(definition, kind.namespace_uri, "property",
                        [&](const xml::Node& property) { inspect_schema_property(property, xml_text, known, failed); });
    for_each_array_item(definition, kind.namespace_uri, "valueType", [&](const xml::Node& value_type) {
        inspect_schema_value_type(value_type, xml_text, known, failed);
    });
}

// The declaration of one value type, none when it cannot be read.
std::optional<ExtensionTypeDefinition> value_type_definition(const xml::Node& value_type) {
    ExtensionTypeDefinition definition;
    // Fields are taken from the first array whatever its kind, since conformance is the
    // inspection's concern and not that of this walk.
    if (const std::optional<XmpProperty> field_array = first_array_field(value_type, pdfa_type_namespace, "field")) {
        for (const xml::Node& field : field_array->array_items()) {
            const std::optional<std::string_view> name = field_value(field, pdfa_field_namespace, "name");
            const std::optional<std::string_view> type = field_value(field, pdfa_field_namespace, "valueType");
            if (name && type) {
                // A repeated field name takes its last declared type, the opposite of the rule for
                // properties in collect_schema_declarations. Fields lacking a name or a type are
                // left out.
                definition.fields.insert_or_assign(std::string(*name), std::string(*type));
            }
        }
    }
    // Without usable fields the definition keeps its default kind, and a missing namespace does
    // not matter. Once there are fields, the namespace is needed and its absence makes the type
    // unreadable.
    if (definition.fields.empty()) {
        return definition;
    }
    const std::optional<std::string_view> namespace_uri = field_value(value_type, pdfa_type_namespace, "namespaceURI");
    if (!namespace_uri) {
        return std::nullopt;
    }
    definition.kind = ExtensionTypeDefinition::Kind::Structured;
    definition.namespace_uri = std::string(*namespace_uri);
    return definition;
}

ExtensionTypes declared_value_types(const xml::Node& schema) {
    ExtensionTypes types;
    const std::optional<XmpProperty> array = first_array_field(schema, pdfa_schema_namespace, "valueType");
    if (!array) {
        return types;
    }
    for (const xml::Node& value_type : array->array_items()) {
        const std::optional<std::string_view> name = field_value(value_type, pdfa_type_namespace, "type");
        if (!name) {
            continue;
        }
        // An unreadable type is dropped here and so is also missing from the known types, unless a
        // base type or another declaration supplies the same key. A repeated key keeps the last
        // readable definition.
        if (std::optional<ExtensionTypeDefinition> definition = value_type_definition(value_type)) {
            types.insert_or_assign(xmp_type_key(*name), std::move(*definition));
        }
    }
    return types;
}

// Later descriptions of a namespace replace earlier ones. Both early returns come before the
// tables are touched, so a description without a namespace or a property array leaves the earlier
// declarations in place.
void collect_schema_declarations(const xml::Node& schema, ExtensionSchemaDefinitions& definitions) {
    const std::optional<std::string_view> namespace_uri = field_value(schema, pdfa_schema_namespace, "namespaceURI");
    if (!namespace_uri) {
        return;
    }
    const std::optional<XmpProperty> property_array = first_array_field(schema, pdfa_schema_namespace, "property");
    if (!property_array) {
        return;
    }
    ExtensionTypes types = declared_value_types(schema);
    // Built from the types that could be read, which makes it stricter than known_types: a
    // structured type without a namespace is known to the inspection but not here.
    TypeKeys known(base_xmp_types().begin(), base_xmp_types().end());
    for (const auto& entry : types) {
        known.insert(entry.first);
    }
    const std::string schema_namespace(*namespace_uri);
    std::map<std::pair<std::string, std::string>, std::string> properties;
    for (const xml::Node& property : property_array->array_items()) {
        const std::optional<std::string_view> name = field_value(property, pdfa_property_namespace, "name");
        const std::optional<std::string_view> type = field_value(property, pdfa_property_namespace, "valueType");
        // A property of an unknown type is not recorded, so looking it up later gives the same
        // result as if it had not been declared.
        if (name && type && xmp_type_is_known(*type, known)) {
            // The first declaration of a name inside one description wins.
            properties.try_emplace({schema_namespace, std::string(*name)}, *type);
        }
    }
    // The entries of one namespace lie next to each other, from the empty local name on.
    auto earlier = definitions.properties.lower_bound({schema_namespace, std::string()});
    // The replacement is complete: if an earlier description declared a and b and this one
    // declares just b, a is gone afterwards. That holds even when this description yields no
    // usable property.
    while (earlier != definitions.properties.end() && earlier->first.first == schema_namespace) {
        earlier = definitions.properties.erase(earlier);
    }
    // merge() keeps an entry whose key already exists, so the old entries have to be erased first
    // or they would win over the new ones.
    definitions.properties.merge(properties);
    // Types are replaced together with the properties, so that a declared type is resolved against
    // the description it came from.
    definitions.types.insert_or_assign(schema_namespace, std::move(types));
}

}  // namespace

// Returns the numbers of the failed tests in ascending order. The set is empty when nothing
// failed, which includes metadata that has no extension-schema container.
std::set<std::uint8_t> inspect_extension_schemas(std::span<const XmpProperty> top_level_properties,
                                                 std::string_view xml_text) {
    FailedTests failed;
    for (const XmpProperty& property : top_level_properties) {
        if (property.namespace_uri() != pdfa_extension_namespace || property.name() != "schemas") {
            continue;
        }
        // A wrong array kind or prefix is recorded without ending the inspection, so problems
        // deeper down are reported in the same run. A container written without a prefix fails as
        // well.
        if (property.array_kind() != ArrayKind::Bag || property.prefix(xml_text) != "pdfaExtension") {
            failed.insert(2);
        }
        for (const xml::Node& definition : property.array_items()) {
            inspect_schema_definition(definition, xml_text, failed);
        }
    }
    return failed;
}

// Containers and their schemas are read in order, and that order decides which description of a
// namespace prevails. The container's array kind and prefix are not tested here.
ExtensionSchemaDefinitions extension_schema_property_definitions(const xml::Node& rdf) {
    ExtensionSchemaDefinitions definitions;
    for (const xml::Node& container : property_nodes(rdf, pdfa_extension_namespace, "schemas")) {
        for (const xml::Node& schema : XmpProperty::element(container).array_items()) {
            collect_schema_declarations(schema, definitions);
        }
    }
    return definitions;
}

std::optional<std::string_view> ExtensionSchemaDefinitions::declared_type(std::string_view namespace_uri,
                                                                           std::string_view name) const {
    // The keys own their strings, so the lookup builds temporary ones. The returned view points
    // into the stored entry and is valid only while that entry exists; calling this on a temporary
    // object would leave it dangling.
    const auto found = properties.find({std::string(namespace_uri), std::string(name)});
    return found == properties.end() ? std::nullopt : std::optional<std::string_view>(found->second);
}

// Several occurrences of the same undeclared property give one entry, because the set merges equal
// texts. The property pointers are dereferenced without a check and must not be null.
std::set<std::string> inspect_undefined_extension_xmp_properties(std::span<const DefinedProperty> properties) {
    std::set<std::string> undefined;
    for (const auto& [property, definition] : properties) {
        if (definition.kind == PropertyDefinition::Kind::UndefinedExtension) {
            undefined.insert(property_entry(definition.namespace_uri, property->name()));
        }
    }
    return undefined;
}

std::set<std::string> inspect_extension_xmp_value_types(std::span<const DefinedProperty> properties,
                                                         const ExtensionSchemaDefinitions& definitions) {
    std::set<std::string> invalid;
    for (const auto& [property, definition] : properties) {
        if (definition.kind == PropertyDefinition::Kind::Declared) {
            const auto types = definitions.types.find(definition.namespace_uri);
            // A null pointer tells value_type_matches that the namespace declares no types of its
            // own. Otherwise it points into `definitions`, which saves copying the table.
            const ExtensionTypes* extension_types = types == definitions.types.end() ? nullptr : &types->second;
            if (!value_type_matches(*property, definition.type, extension_types)) {
                invalid.insert(value_type_entry(definition.namespace_uri, property->name(), definition.type));
            }
        } else if (definition.kind == PropertyDefinition::Kind::UndefinedExtension) {
            // An undeclared property has no type to compare with, so it is listed with "undefined"
            // in place of the type. It thus appears in this result as well as in that of
            // inspect_undefined_extension_xmp_properties.
            invalid.insert(value_type_entry(definition.namespace_uri, property->name(), "undefined"));
        }
    }
    return invalid;
}

}  // namespace tessik::metadata
