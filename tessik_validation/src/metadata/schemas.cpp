/*
 * Decides which definition each XMP property falls under and whether its value fits the type that
 * definition names. inspect_xmp_schemas drives the work: it gathers the properties and the
 * document's own extension definitions, pairs each namespaced property with one definition, and
 * hands that one list to the separate inspections. Type names are first normalized into lower-case
 * keys, and matching then recurses through arrays and structures until it reaches scalar text. The
 * paired list holds pointers into the property list, so the properties must stay in place and
 * alive while the findings are built.
 */
#include <tessik/metadata/schemas.hpp>

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/ucasemap.h>

#include <tessik/fixed_ceilings.hpp>
#include <tessik/metadata/dates.hpp>
#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/schema_tables.hpp>

#include "schema_entries.hpp"

namespace tessik::metadata {

namespace {

// Every step of the value rules moves at least one element down the tree, whose depth the
// packet loader bounds; this ceiling only guards callers that hand in other trees.
constexpr int max_value_depth = fixed_ceilings::xmp_value_depth;

// Changes only the bytes A to Z and does not depend on a locale, so the bytes of multi-byte UTF-8
// characters pass through untouched. This makes it a usable fallback when the Unicode mapping
// fails.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The full Unicode lower-case mapping, which may change the text's length.
std::string unicode_lower(std::string_view text) {
    // Pure ASCII text, the empty text included, never reaches ICU.
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return ascii_lower(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
    // ICU takes lengths as 32-bit integers. Capping the input at a quarter of INT32_MAX keeps the
    // buffer size below, three times the input plus 4, inside that range: at most about 1.61
    // billion against a limit of 2.15 billion.
    if (U_FAILURE(status) || text.size() > INT32_MAX / 4) {
        return ascii_lower(text);
    }
    std::string lower(text.size() * 3 + 4, '\0');
    const std::int32_t length =
        ucasemap_utf8ToLower(map.get(), lower.data(), static_cast<std::int32_t>(lower.size()), text.data(),
                             static_cast<std::int32_t>(text.size()), &status);
    // ICU reports a result that does not fit as an error status and returns the length it would
    // have needed. The buffer is therefore cut to the length only after both are checked, and on
    // failure the ASCII mapping stands in.
    if (U_FAILURE(status) || length < 0 || static_cast<std::size_t>(length) > lower.size()) {
        return ascii_lower(text);
    }
    lower.resize(static_cast<std::size_t>(length));
    return lower;
}

// The text without leading and trailing characters at or below U+0020 (in UTF-8 these are
// exactly the bytes at or below 0x20).
std::string_view trim_control_and_space(std::string_view text) {
    // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as negative
    // and trim them as well.
    const auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_trimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_trimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Drops the words of closed and open choices: "Closed Choice of X" reads as "X".
std::string without_choice_words(const std::string& lower) {
    constexpr std::string_view choice = "choice ";
    std::string out;
    std::size_t cursor = 0;
    for (std::size_t start = lower.find(choice); start != std::string::npos;
         start = lower.find(choice, start + choice.size())) {
        if (start < cursor) {
            continue;
        }
        const std::string_view before(lower.data(), start);
        std::size_t cut = start;
        if (before.ends_with("open ")) {
            cut = start - 5;
        } else if (before.ends_with("closed ")) {
            cut = start - 7;
        }
        // Where one choice phrase directly follows another, or the text starts with one, there is
        // nothing between cursor and cut to copy.
        if (cut > cursor) {
            out.append(lower, cursor, cut - cursor);
        }
        cursor = start + choice.size();
        if (std::string_view(lower).substr(cursor).starts_with("of ")) {
            cursor += 3;
        }
    }
    if (cursor < lower.size()) {
        out.append(lower, cursor);
    }
    // The search above needs a space after "choice", so a phrase at the very end is handled here.
    // "bag closed choice" has its base at 11 and is cut to 4, leaving "bag " with a trailing space
    // that xmp_type_key trims.
    if (out.ends_with("choice")) {
        const std::size_t base = out.size() - 6;
        const std::string_view head(out.data(), base);
        if (head.ends_with("open ")) {
            out.resize(base - 5);
        } else if (head.ends_with("closed ")) {
            out.resize(base - 7);
        } else {
            out.resize(base);
        }
    }
    return out;
}

// Each prefix is four characters long including its space, and value_matches relies on that when
// it cuts the item type out of the key. A bare "bag" gives nullopt here, but xmp_type_key has
// already turned it into "bag text".
std::optional<ArrayKind> array_prefix_kind(std::string_view key) {
    if (key.starts_with("bag ")) {
        return ArrayKind::Bag;
    }
    if (key.starts_with("seq ")) {
        return ArrayKind::Seq;
    }
    if (key.starts_with("alt ")) {
        return ArrayKind::Alt;
    }
    return std::nullopt;
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// True for empty text, so callers must test for emptiness wherever a digit is required.
bool all_ascii_digits(std::string_view text) {
    return std::ranges::all_of(text, is_ascii_digit);
}

// Accepts one optional sign, then digits. With a decimal point, digits are required after it but
// not before it: "-.5" passes as a real while "5." fails. A lone sign or an empty value fails too.
bool signed_decimal(std::string_view value, bool allow_decimal_point) {
    if (value.starts_with('+') || value.starts_with('-')) {
        value.remove_prefix(1);
    }
    const std::size_t point = value.find('.');
    if (point == std::string_view::npos) {
        return !value.empty() && all_ascii_digits(value);
    }
    const std::string_view fraction = value.substr(point + 1);
    if (!allow_decimal_point || fraction.find('.') != std::string_view::npos) {
        return false;
    }
    return !fraction.empty() && all_ascii_digits(fraction) && all_ascii_digits(value.substr(0, point));
}

// DD,MM,SSk or DD,MM.mmk with k one of N, S, E, W.
bool gps_coordinate(std::string_view value) {
    // The length test has to come first, because the checks below index up to position 8.
    if (value.size() != 9) {
        return false;
    }
    return is_ascii_digit(value[0]) && is_ascii_digit(value[1]) && value[2] == ',' && is_ascii_digit(value[3]) &&
           is_ascii_digit(value[4]) && (value[5] == ',' || value[5] == '.') && is_ascii_digit(value[6]) &&
           is_ascii_digit(value[7]) && std::string_view("NSEW").find(value[8]) != std::string_view::npos;
}

bool mime_type_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '+' || c == '-' ||
           c == '.' || c == '_';
}

// Splits at the first slash. A second slash lands in the subtype and is refused there, as are the
// semicolon and space of a parameter, so "image/jpeg" passes and "text/plain; charset=utf-8" does
// not.
bool mime_type(std::string_view value) {
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    const std::string_view type = value.substr(0, slash);
    const std::string_view subtype = value.substr(slash + 1);
    return !type.empty() && !subtype.empty() && std::ranges::all_of(type, mime_type_byte) &&
           std::ranges::all_of(subtype, mime_type_byte);
}

// The fields of a property written as a structure, looking through qualified values: an
// rdf:parseType="Resource" element or one that holds a sole rdf:Description; none for anything
// else.
std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty& property) {
    XmpProperty current = property;
    // A qualified value can itself be qualified, so this unwraps until a plain one is left.
    while (const std::optional<XmpProperty> inner = current.qualified_value()) {
        current = *inner;
    }
    if (current.is_attribute()) {
        return std::nullopt;
    }
    const xml::Node element = current.node();
    if (element.attribute(rdf_namespace, "parseType") != "Resource" && !sole_description_child(element)) {
        return std::nullopt;
    }
    return structure_fields(element);
}

// Declared ahead because the recursion is mutual: the structure and array checks below call back
// into it for their fields and items.
bool value_matches(const XmpProperty& property, std::string_view value_type, const ExtensionTypes* extension_types,
                   int depth);

// Every field in `namespace_uri`, named in the field list, and of its field's type.
template <typename FieldType>
bool structure_matches(const XmpProperty& property, std::string_view namespace_uri, FieldType field_type,
                       const ExtensionTypes* extension_types, int depth) {
    // nullopt means the property is not written as a structure and fails, whereas a structure with
    // an empty field list passes.
    const std::optional<std::vector<XmpProperty>> fields = structured_xmp_fields(property);
    if (!fields) {
        return false;
    }
    // Only the fields that are present are checked. An unlisted field or one from another
    // namespace fails the whole structure, but a listed field that is absent does not.
    return std::ranges::all_of(*fields, [&](const XmpProperty& field) {
        if (field.namespace_uri() != namespace_uri) {
            return false;
        }
        const std::optional<std::string_view> type = field_type(field.name());
        return type && value_matches(field, *type, extension_types, depth + 1);
    });
}

bool extension_value_matches(const XmpProperty& property, const ExtensionTypeDefinition& definition,
                             const ExtensionTypes* extension_types, int depth) {
    // A simple extension type constrains the form only: the property must be simple, and its text
    // is not examined.
    if (definition.kind == ExtensionTypeDefinition::Kind::Simple) {
        return property.is_simple();
    }
    // The lookup hands out views into the definition's own strings, so the definition must outlive
    // the match.
    const auto field_type = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto found = definition.fields.find(std::string(name));
        return found == definition.fields.end() ? std::nullopt : std::optional<std::string_view>(found->second);
    };
    return structure_matches(property, definition.namespace_uri, field_type, extension_types, depth);
}

bool builtin_structure_matches(const XmpProperty& property, const StructuredType& type,
                               const ExtensionTypes* extension_types, int depth) {
    const auto field_type = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto found = std::ranges::find(type.fields, name, &StructureField::name);
        return found == type.fields.end() ? std::nullopt : std::optional<std::string_view>(found->type);
    };
    return structure_matches(property, type.namespace_uri, field_type, extension_types, depth);
}

// The container must be of exactly the wanted kind, so a Seq does not satisfy a Bag. Outside the
// language branch each item is matched one level deeper, and an empty array passes.
bool array_matches(const XmpProperty& property, ArrayKind kind, std::string_view item_type,
                   const ExtensionTypes* extension_types, int depth) {
    if (property.array_kind() != kind) {
        return false;
    }
    const std::vector<xml::Node> items = property.array_items();
    if (item_type == "lang alt") {
        // A language alternative needs a language on at least one of its items.
        return items.empty() || std::ranges::any_of(items, [](const xml::Node& item) {
                   return item.attribute(xml_namespace, "lang").has_value();
               });
    }
    return std::ranges::all_of(items, [&](const xml::Node& item) {
        return value_matches(XmpProperty::element(item), item_type, extension_types, depth + 1);
    });
}

// Resolves a type in a fixed order: language alternative, array prefix, "any", extension type,
// built-in structure, scalar. Reordering these changes which meaning wins when a name could be
// read in more than one way.
bool value_matches(const XmpProperty& property, std::string_view value_type, const ExtensionTypes* extension_types,
                   int depth) {
    if (depth > max_value_depth) {
        return false;
    }
    const std::string key = xmp_type_key(value_type);
    // The whole key is passed as the item type, which is what selects the language branch in
    // array_matches.
    if (key == "lang alt") {
        return array_matches(property, ArrayKind::Alt, key, extension_types, depth);
    }
    if (const std::optional<ArrayKind> kind = array_prefix_kind(key)) {
        // For "bag integer" the container must be a Bag and each item is then matched against
        // "integer". Nested arrays work the same way, since "seq bag text" leaves "bag text" for
        // the items.
        return array_matches(property, *kind, std::string_view(key).substr(4), extension_types, depth);
    }
    if (key == "any") {
        return true;
    }
    // A type declared by the document is consulted before the built-in ones, so it takes
    // precedence over a built-in structure or scalar with the same key. A null pointer leaves only
    // the built-in types.
    if (extension_types) {
        if (const auto found = extension_types->find(key); found != extension_types->end()) {
            return extension_value_matches(property, found->second, extension_types, depth);
        }
    }
    if (const std::optional<StructuredType> structure = structured_xmp_type(key)) {
        return builtin_structure_matches(property, *structure, extension_types, depth);
    }
    // A type name that nothing recognizes ends up here and fails, rather than accepting whatever
    // value it finds.
    if (!property.is_simple() || !is_scalar_xmp_type(key)) {
        return false;
    }
    // A missing value is judged as empty text, which fails for types such as integer or boolean.
    return scalar_xmp_value_matches(property.value().value_or(std::string_view{}), key);
}

// The tables in search order: the PDF/A-2 and PDF/A-3 table decides first where it applies.
std::array<std::span<const PredefinedProperty>, 2> tables_in_force(bool pdfa_2_or_3) {
    if (pdfa_2_or_3) {
        return {predefined_pdfa_2_or_3_properties(), predefined_xmp2004_properties()};
    }
    // The empty second span keeps the array at two entries, and loops over it simply find nothing.
    return {predefined_xmp2004_properties(), std::span<const PredefinedProperty>{}};
}

}  // namespace

// Gives the normal form in which type names are compared and looked up. "Bag Closed Choice"
// becomes "bag closed choice", then "bag " and finally "bag text". Trimming follows the removal of
// choice words because that removal can leave spaces at the ends. A blank name counts as "text".
std::string xmp_type_key(std::string_view value_type) {
    const std::string lower = unicode_lower(value_type);
    const std::string out = without_choice_words(lower);
    const std::string_view trimmed = trim_control_and_space(out);
    if (trimmed.empty()) {
        return "text";
    }
    std::string key(trimmed);
    // An array word at the end names no item type, so "text" is supplied. "lang alt" is exempt
    // because it is a complete type despite ending in "alt".
    if (!key.ends_with("lang alt") && (key.ends_with("bag") || key.ends_with("seq") || key.ends_with("alt"))) {
        key.append(" text");
    }
    return key;
}

// Tests the whole remainder before peeling off one array word, so "seq bag integer" is tried as
// itself, then as "bag integer", then as "integer". Testing first also lets a known name that
// contains spaces, such as "lang alt", match as a unit.
bool xmp_type_is_known(std::string_view value_type, const TypeKeys& known_types) {
    const std::string key = xmp_type_key(value_type);
    std::string_view rest = key;
    while (true) {
        if (known_types.contains(rest)) {
            return true;
        }
        const std::size_t space = rest.find(' ');
        if (space == std::string_view::npos) {
            return false;
        }
        const std::string_view word = rest.substr(0, space);
        if (word != "bag" && word != "seq" && word != "alt") {
            return false;
        }
        rest.remove_prefix(space + 1);
    }
}

bool value_type_matches(const XmpProperty& property, std::string_view value_type,
                        const ExtensionTypes* extension_types) {
    return value_matches(property, value_type, extension_types, 0);
}

// Expects a key already normalized by xmp_type_key; the comparisons are case-sensitive, for the
// key and for the values "True" and "False" alike.
bool scalar_xmp_value_matches(std::string_view value, std::string_view type_key) {
    if (type_key == "boolean") {
        return value == "True" || value == "False";
    }
    if (type_key == "integer") {
        return signed_decimal(value, false);
    }
    if (type_key == "real") {
        return signed_decimal(value, true);
    }
    if (type_key == "date") {
        return ParsedDate::from_xmp(value).has_value();
    }
    if (type_key == "gpscoordinate") {
        return gps_coordinate(value);
    }
    if (type_key == "mimetype") {
        return mime_type(value);
    }
    if (type_key == "xpath") {
        return is_xpath_expression(value);
    }
    // Scalar types without a syntax rule above accept any text, while a key that is not a scalar
    // type fails.
    return is_scalar_xmp_type(type_key);
}

// The first matching line wins, so a property listed in both tables takes its type from the one
// searched first. Pass the same pdfa_2_or_3 value here and to predefined_xmp2004_namespace, or the
// two may disagree.
std::optional<std::string_view> predefined_xmp2004_type(std::string_view namespace_uri, std::string_view name,
                                                        bool pdfa_2_or_3) {
    for (const std::span<const PredefinedProperty> table : tables_in_force(pdfa_2_or_3)) {
        for (const PredefinedProperty& line : table) {
            if (line.name == name && line.namespace_uri == namespace_uri) {
                return line.type;
            }
        }
    }
    return std::nullopt;
}

// A namespace counts as predefined as soon as one line of a table in force uses it.
bool predefined_xmp2004_namespace(std::string_view namespace_uri, bool pdfa_2_or_3) {
    return std::ranges::any_of(tables_in_force(pdfa_2_or_3), [&](std::span<const PredefinedProperty> table) {
        return std::ranges::find(table, namespace_uri, &PredefinedProperty::namespace_uri) != table.end();
    });
}

// The predefined tables decide first, then the document's extension schemas. A declaration can
// thus supply a property that a predefined namespace lacks, but cannot replace the type of one it
// lists. If neither knows the property, its namespace decides which undefined kind it gets, with
// an empty type. A property without a namespace has no definition at all.
std::optional<PropertyDefinition> property_definition(const XmpProperty& property,
                                                      const ExtensionSchemaDefinitions& definitions,
                                                      bool pdfa_2_or_3) {
    using enum PropertyDefinition::Kind;
    const std::optional<std::string_view> namespace_uri = property.namespace_uri();
    if (!namespace_uri) {
        return std::nullopt;
    }
    const bool predefined_namespace = predefined_xmp2004_namespace(*namespace_uri, pdfa_2_or_3);
    if (predefined_namespace) {
        if (const std::optional<std::string_view> type =
                predefined_xmp2004_type(*namespace_uri, property.name(), pdfa_2_or_3)) {
            return PropertyDefinition{Predefined, *namespace_uri, *type};
        }
    }
    if (const std::optional<std::string_view> type = definitions.declared_type(*namespace_uri, property.name())) {
        return PropertyDefinition{Declared, *namespace_uri, *type};
    }
    return PropertyDefinition{predefined_namespace ? UndefinedPredefined : UndefinedExtension, *namespace_uri, {}};
}

// Keeps the input order but leaves out properties without a namespace, so the result may be
// shorter than the input. Each entry stores the address of an element of the span, not a copy.
std::vector<DefinedProperty> defined_properties(std::span<const XmpProperty> properties,
                                                const ExtensionSchemaDefinitions& definitions, bool pdfa_2_or_3) {
    std::vector<DefinedProperty> defined;
    defined.reserve(properties.size());
    for (const XmpProperty& property : properties) {
        const std::optional<PropertyDefinition> definition = property_definition(property, definitions, pdfa_2_or_3);
        if (definition) {
            defined.push_back({&property, *definition});
        }
    }
    return defined;
}

// Because the entries form a set, a property that occurs several times is reported once.
std::set<std::string> inspect_predefined_xmp_properties(std::span<const DefinedProperty> properties) {
    std::set<std::string> invalid;
    for (const auto& [property, definition] : properties) {
        if (definition.kind == PropertyDefinition::Kind::UndefinedPredefined) {
            invalid.insert(property_entry(definition.namespace_uri, property->name()));
        }
    }
    return invalid;
}

std::set<std::string> inspect_predefined_xmp_value_types(std::span<const DefinedProperty> properties) {
    std::set<std::string> invalid;
    for (const auto& [property, definition] : properties) {
        if (definition.kind == PropertyDefinition::Kind::Predefined) {
            // Passing null for the extension types means that a predefined property is judged by
            // the built-in types alone, even when the document declares a type with the same name.
            if (!value_type_matches(*property, definition.type, nullptr)) {
                invalid.insert(value_type_entry(definition.namespace_uri, property->name(), definition.type));
            }
        } else if (definition.kind == PropertyDefinition::Kind::UndefinedPredefined) {
            // With no type to check against, the entry carries the word "undefined" in its place.
            // Such a property therefore appears both here and among the invalid properties.
            invalid.insert(value_type_entry(definition.namespace_uri, property->name(), "undefined"));
        }
    }
    return invalid;
}

XmpSchemaFindings inspect_xmp_schemas(const xml::Node& rdf, std::string_view xml_text, bool pdfa_2_or_3) {
    // The top-level list serves only the check of the extension schemas themselves; the other
    // inspections work from the wider list on the next line.
    const std::vector<XmpProperty> top_level = top_level_properties(rdf, xml_text);
    const std::vector<XmpProperty> properties = xmp_properties(rdf, xml_text);
    XmpSchemaFindings findings;
    findings.extension_schema_failed_tests = inspect_extension_schemas(top_level, xml_text);
    // The definitions must be complete before the properties are paired, or declared properties
    // would be classed as undefined. They are needed again below to resolve extension value types.
    const ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(rdf);
    const std::vector<DefinedProperty> defined = defined_properties(properties, definitions, pdfa_2_or_3);
    findings.invalid_predefined_xmp_properties = inspect_predefined_xmp_properties(defined);
    findings.invalid_predefined_xmp_value_types = inspect_predefined_xmp_value_types(defined);
    findings.undefined_extension_xmp_properties = inspect_undefined_extension_xmp_properties(defined);
    findings.invalid_extension_xmp_value_types = inspect_extension_xmp_value_types(defined, definitions);
    return findings;
}

}  // namespace tessik::metadata
