/*
 * Reads XMP metadata from a parsed XML tree. select_xmp_root finds the rdf:RDF element and the
 * packet header; the collection functions then list its properties, which may be written as
 * attributes or as child elements, and XmpProperty gives both forms one interface. Values, arrays
 * and language alternatives are read through that interface, which first looks through rdf:value
 * qualifiers. Language tags are normalised before they are compared, and namespaces are compared
 * in the form normalized_xmp_namespace gives them.
 */
#include <tessik/metadata/xmp.hpp>

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/rdf.hpp>

#include <tessik/utf8.hpp>

namespace tessik::metadata {

namespace {

bool is_rdf_element(const xml::Node& node, std::string_view local_name) {
    return node.is_element(rdf_namespace, local_name);
}

std::optional<xml::Node> first_rdf_child(const xml::Node& node, std::string_view rdf_local_name) {
    for (const xml::Node child : node.children()) {
        if (is_rdf_element(child, rdf_local_name)) {
            return child;
        }
    }
    return std::nullopt;
}

// Empty both when there is no element child and when there are several; text and other nodes are
// not counted.
std::optional<xml::Node> only_element_child(const xml::Node& node) {
    std::optional<xml::Node> only;
    for (const xml::Node child : node.children()) {
        if (child.is_element()) {
            if (only) {
                return std::nullopt;
            }
            only = child;
        }
    }
    return only;
}

bool has_element_child(const xml::Node& node) {
    return std::ranges::any_of(node.children(), [](const xml::Node& child) { return child.is_element(); });
}

std::optional<ArrayKind> array_kind_of(const xml::Node& container) {
    if (is_rdf_element(container, "Bag")) {
        return ArrayKind::Bag;
    }
    if (is_rdf_element(container, "Seq")) {
        return ArrayKind::Seq;
    }
    if (is_rdf_element(container, "Alt")) {
        return ArrayKind::Alt;
    }
    return std::nullopt;
}

// The first rdf:Bag, rdf:Seq or rdf:Alt child of an element.
std::optional<xml::Node> array_container(const xml::Node& element) {
    for (const xml::Node child : element.children()) {
        if (array_kind_of(child)) {
            return child;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> xml_lang(const xml::Node& element) {
    return element.attribute(xml_namespace, "lang");
}

bool is_pdfa_extension_schemas(const XmpProperty& property) {
    return property.namespace_uri() == pdfa_extension_namespace && property.name() == "schemas";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// XmpProperty

std::optional<std::string_view> XmpProperty::namespace_uri() const {
    // An attribute or element without a namespace yields nothing, so it never equals a requested
    // namespace. Callers must compare against the normalised form of a URI.
    const std::optional<std::string_view> uri =
        attribute_ ? attribute_->name.namespace_uri : node_.name().namespace_uri;
    if (!uri) {
        return std::nullopt;
    }
    return normalized_xmp_namespace(*uri);
}

std::string_view XmpProperty::name() const {
    return attribute_ ? attribute_->name.local_name : node_.name().local_name;
}

std::optional<std::string_view> XmpProperty::prefix(std::string_view xml_text) const {
    if (attribute_) {
        return attribute_->name.prefix;
    }
    // For an element the prefix is cut from the name as written in the source text, so `xml_text`
    // must be the text the tree was parsed from. "dc:title" has its colon at 2 and gives "dc"; a
    // name without a colon has no prefix.
    const std::optional<std::string_view> written = source_element_qname(node_, xml_text);
    if (!written) {
        return std::nullopt;
    }
    const std::size_t colon = written->find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return written->substr(0, colon);
}

// Looks for rdf:value directly under the element, then inside its only element child, whatever
// that child is called. So both a property holding rdf:value and one holding an rdf:Description
// around rdf:value are recognised. With two or more element children only the direct form can
// match.
std::optional<XmpProperty> XmpProperty::qualified_value() const {
    if (attribute_) {
        return std::nullopt;
    }
    if (std::optional<xml::Node> value = first_rdf_child(node_, "value")) {
        return element(*value);
    }
    if (std::optional<xml::Node> only = only_element_child(node_)) {
        if (std::optional<xml::Node> value = first_rdf_child(*only, "value")) {
            return element(*value);
        }
    }
    return std::nullopt;
}

// Follows nested rdf:value elements to the innermost one; without qualifiers this is the
// property's own element. The methods that call it deal with attribute properties first, as those
// have no value element.
xml::Node XmpProperty::value_element() const {
    // Each step goes one or two levels deeper into the tree, so the chain ends.
    XmpProperty current = *this;
    while (std::optional<XmpProperty> inner = current.qualified_value()) {
        current = *inner;
    }
    return current.node_;
}

// Tries, in order, an rdf:value attribute, an rdf:resource attribute and leading text. An element
// with none of these and no element child has an empty string as its value, whereas one with
// element children has none. Leading text is returned even when elements follow it, so a value
// alone does not prove the property simple; callers that care also ask is_simple.
std::optional<std::string_view> XmpProperty::value() const {
    if (attribute_) {
        return attribute_->value;
    }
    const xml::Node element = value_element();
    if (std::optional<std::string_view> value = element.attribute(rdf_namespace, "value")) {
        return value;
    }
    if (std::optional<std::string_view> resource = element.attribute(rdf_namespace, "resource")) {
        return resource;
    }
    if (std::optional<xml::Node> first = element.first_child(); first && first->is_text()) {
        return first->text();
    }
    if (!has_element_child(element)) {
        return std::string_view{};
    }
    return std::nullopt;
}

bool XmpProperty::is_simple() const {
    if (attribute_) {
        return true;
    }
    const xml::Node element = value_element();
    // A missing parseType compares unequal to "Resource", so an ordinary element passes this half
    // of the test.
    return element.attribute(rdf_namespace, "parseType") != "Resource" && !has_element_child(element);
}

std::optional<ArrayKind> XmpProperty::array_kind() const {
    if (attribute_) {
        return std::nullopt;
    }
    // Searching from the value element lets an array that carries qualifiers be recognised like a
    // plain one.
    const std::optional<xml::Node> container = array_container(value_element());
    return container ? array_kind_of(*container) : std::nullopt;
}

// Items come in document order, and children of the container other than rdf:li are left out. An
// empty result can mean an attribute property, no container or an empty container; array_kind
// tells the last case apart.
std::vector<xml::Node> XmpProperty::array_items() const {
    std::vector<xml::Node> items;
    if (attribute_) {
        return items;
    }
    if (const std::optional<xml::Node> container = array_container(value_element())) {
        for (const xml::Node child : container->children()) {
            if (is_rdf_element(child, "li")) {
                items.push_back(child);
            }
        }
    }
    return items;
}

// ---------------------------------------------------------------------------------------------
// Collections

std::vector<XmpProperty> top_level_properties(const xml::Node& rdf, std::string_view xml_text) {
    std::vector<XmpProperty> properties;
    for (const xml::Node& description : top_level_descriptions(rdf)) {
        for (const xml::Attribute& attribute : description.attributes()) {
            const RdfTerm term = rdf_attribute_term(description, attribute);
            // These attributes identify the description and are not properties of it.
            if (term != RdfTerm::About && term != RdfTerm::Id && term != RdfTerm::NodeId) {
                properties.push_back(XmpProperty::attribute(description, attribute));
            }
        }
        for (const xml::Node child : description.children()) {
            if (child.is_element() && !is_ignored_ix_changes_property(child, xml_text)) {
                properties.push_back(XmpProperty::element(child));
            }
        }
    }
    return properties;
}

std::vector<XmpProperty> xmp_properties(const xml::Node& rdf, std::string_view xml_text) {
    std::vector<XmpProperty> properties = top_level_properties(rdf, xml_text);
    std::erase_if(properties, is_pdfa_extension_schemas);
    return properties;
}

// Attributes in the rdf and xml namespaces, or in none, are syntax here and not fields, so
// rdf:parseType and xml:lang are dropped. Child elements are all taken, whatever their namespace.
std::vector<XmpProperty> child_properties(const xml::Node& node) {
    std::vector<XmpProperty> properties;
    for (const xml::Attribute& attribute : node.attributes()) {
        const std::optional<std::string_view> uri = attribute.name.namespace_uri;
        if (uri && *uri != rdf_namespace && *uri != xml_namespace) {
            properties.push_back(XmpProperty::attribute(node, attribute));
        }
    }
    for (const xml::Node child : node.children()) {
        if (child.is_element()) {
            properties.push_back(XmpProperty::element(child));
        }
    }
    return properties;
}

std::optional<xml::Node> sole_description_child(const xml::Node& element) {
    const std::optional<xml::Node> sole = sole_significant_child(element);
    return sole && is_rdf_element(*sole, "Description") ? sole : std::nullopt;
}

// A structure may wrap its fields in an rdf:Description or hold them directly, as with
// rdf:parseType="Resource". Both forms give the same kind of list.
std::vector<XmpProperty> structure_fields(const xml::Node& element) {
    const std::optional<xml::Node> description = sole_description_child(element);
    return child_properties(description ? *description : element);
}

// Finds only properties written as elements, since callers need a node whose children they can
// read; the attribute form is not reported. Repeated properties are all returned.
std::vector<xml::Node> property_nodes(const xml::Node& rdf, std::string_view namespace_uri,
                                      std::string_view local_name) {
    std::vector<xml::Node> nodes;
    for (const xml::Node& description : top_level_descriptions(rdf)) {
        for (const xml::Node child : description.children()) {
            if (!child.is_element()) {
                continue;
            }
            const XmpProperty property = XmpProperty::element(child);
            if (property.namespace_uri() == namespace_uri && property.name() == local_name) {
                nodes.push_back(child);
            }
        }
    }
    return nodes;
}

std::vector<std::string> property_values(std::span<const XmpProperty> properties,
                                         std::string_view namespace_uri, std::string_view local_name) {
    std::vector<std::string> values;
    for (const XmpProperty& property : properties) {
        if (property.namespace_uri() == namespace_uri && property.name() == local_name) {
            // A match without a value, such as a structure, is left out, so there may be fewer
            // values than matching properties.
            if (const std::optional<std::string_view> value = property.value()) {
                values.emplace_back(*value);
            }
        }
    }
    return values;
}

bool contains_namespace_property(std::span<const XmpProperty> properties, std::string_view namespace_uri) {
    return std::ranges::any_of(properties,
                               [&](const XmpProperty& property) { return property.namespace_uri() == namespace_uri; });
}

std::optional<XmpProperty> first_property(std::span<const XmpProperty> properties,
                                          std::string_view namespace_uri, std::string_view local_name) {
    for (const XmpProperty& property : properties) {
        if (property.namespace_uri() == namespace_uri && property.name() == local_name) {
            return property;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Language alternatives and arrays

std::optional<std::string_view> localized_text_value(const xml::Node& property_element) {
    const XmpProperty property = XmpProperty::element(property_element);
    if (property.array_kind() != ArrayKind::Alt) {
        return std::nullopt;
    }
    const std::vector<xml::Node> items = property.array_items();
    if (items.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> languages;
    languages.reserve(items.size());
    for (const xml::Node& item : items) {
        const std::optional<std::string_view> language = xml_lang(item);
        // One unsuitable item rejects the whole alternative, even if another item is a usable
        // x-default.
        if (!language || !XmpProperty::element(item).is_simple()) {
            return std::nullopt;
        }
        // One entry is added per item, so an index into `languages` is also an index into `items`.
        languages.push_back(normalize_xmp_language(*language));
    }
    // Preference goes to "x-default", then to the first language starting with "x", then to the
    // first item. For "en", "x-default" the index is 1; for "en", "X-Default" the second
    // normalises to "x-DEFAULT" and is found by the fallback; for "en", "de" the index is 0.
    auto chosen = std::ranges::find(languages, "x-default");
    if (chosen == languages.end()) {
        chosen = std::ranges::find_if(languages, [](const std::string& language) { return language.starts_with('x'); });
    }
    const std::size_t index = chosen == languages.end() ? 0 : static_cast<std::size_t>(chosen - languages.begin());
    return XmpProperty::element(items[index]).value();
}

std::vector<std::string> localized_text_values(const xml::Node& rdf, std::string_view namespace_uri,
                                               std::string_view local_name) {
    std::vector<std::string> values;
    for (const xml::Node& node : property_nodes(rdf, namespace_uri, local_name)) {
        // Properties that are not well-formed alternatives are passed over and do not stop the
        // search.
        if (const std::optional<std::string_view> value = localized_text_value(node)) {
            values.emplace_back(*value);
        }
    }
    return values;
}

// A Bag is refused because its order carries no meaning. An empty Seq or Alt gives an empty list,
// which differs from the missing result for a wrong kind or an unsuitable item.
std::optional<std::vector<std::string>> ordered_array_values(const xml::Node& property_element) {
    const XmpProperty property = XmpProperty::element(property_element);
    const std::optional<ArrayKind> kind = property.array_kind();
    if (kind != ArrayKind::Seq && kind != ArrayKind::Alt) {
        return std::nullopt;
    }
    std::vector<std::string> values;
    for (const xml::Node& item : property.array_items()) {
        const XmpProperty item_property = XmpProperty::element(item);
        const std::optional<std::string_view> value = item_property.value();
        // Both checks are needed: an item with text followed by an element has a value but is not
        // simple.
        if (!item_property.is_simple() || !value) {
            return std::nullopt;
        }
        values.emplace_back(*value);
    }
    return values;
}

// False for fewer than two items, and also as soon as one item has no xml:lang, because every item
// must name a language other than x-default.
bool lang_alt_without_x_default(const XmpProperty& property) {
    const std::vector<xml::Node> items = property.array_items();
    if (items.size() < 2) {
        return false;
    }
    return std::ranges::all_of(items, [](const xml::Node& item) {
        const std::optional<std::string_view> language = xml_lang(item);
        return language && normalize_xmp_language(*language) != "x-default";
    });
}

namespace {

// The full case mapping of one code point (it may be several characters), as UTF-16; empty
// when ICU cannot map it.
template <typename Mapping>
std::u16string map_case(UChar32 code_point, Mapping mapping) {
    // One code point takes at most two UTF-16 units, a surrogate pair above U+FFFF.
    std::array<UChar, 2> source{};
    std::int32_t source_length = 0;
    UBool error = false;
    U16_APPEND(source.data(), source_length, 2, code_point, error);
    std::array<UChar, 8> mapped{};
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so the result does not depend on the
    // machine's locale; under Turkish rules "i" would map differently.
    const std::int32_t length =
        mapping(mapped.data(), static_cast<std::int32_t>(mapped.size()), source.data(), source_length, "", &status);
    // U16_APPEND sets `error` for a value that is not a code point. A mapping longer than the
    // buffer makes ICU report an overflow, so it ends up here and is not cut short.
    if (error || U_FAILURE(status) || length <= 0 || length > static_cast<std::int32_t>(mapped.size())) {
        return {};
    }
    return {mapped.data(), static_cast<std::size_t>(length)};
}

struct FirstCharacter {
    UChar32 code_point;
    bool only;  // the mapping is this one character
};

// `mapped` must not be empty, since U16_NEXT reads a unit without checking; both callers test for
// that first. The macro moves `position` past one whole character, including a surrogate pair, so
// reaching the end means there was only one.
FirstCharacter first_character(const std::u16string& mapped) {
    std::int32_t position = 0;
    UChar32 first = 0;
    U16_NEXT(mapped.data(), position, static_cast<std::int32_t>(mapped.size()), first);
    return {first, position == static_cast<std::int32_t>(mapped.size())};
}

// The upper-case form when it is one character, else the character itself.
char32_t upper_case_single(char32_t code_point) {
    if (code_point < 0x80) {
        return (code_point >= 'a' && code_point <= 'z') ? code_point - ('a' - 'A') : code_point;
    }
    const std::u16string mapped = map_case(static_cast<UChar32>(code_point), u_strToUpper);
    if (mapped.empty()) {
        return code_point;
    }
    const FirstCharacter first = first_character(mapped);
    // The German sharp s maps to "SS", two characters, and is therefore kept as it is.
    return first.only ? static_cast<char32_t>(first.code_point) : code_point;
}

// The first character of the lower-case form.
char32_t lower_case_first(char32_t code_point) {
    if (code_point < 0x80) {
        return (code_point >= 'A' && code_point <= 'Z') ? code_point + ('a' - 'A') : code_point;
    }
    const std::u16string mapped = map_case(static_cast<UChar32>(code_point), u_strToLower);
    return mapped.empty() ? code_point : static_cast<char32_t>(first_character(mapped).code_point);
}

}  // namespace

// Drops spaces, turns "_" into "-", upper-cases the second subtag and lower-cases the others.
// "EN_us" becomes "en-US", and "zh-hans-cn" becomes "zh-HANS-cn". The result serves for comparison
// and is not always the customary spelling of a tag.
std::string normalize_xmp_language(std::string_view value) {
    // Without this early return the second subtag would be upper-cased to "x-DEFAULT", and
    // comparisons with "x-default" would fail. The match is exact, so other spellings do not take
    // this path.
    if (value == "x-default") {
        return std::string(value);
    }
    std::string normalized;
    normalized.reserve(value.size());
    std::size_t subtag = 0;
    for (std::size_t position = 0; position < value.size();) {
        const utf8::Step step = utf8::decode_step(value, position);
        // The position must advance before the `continue` statements below, or a space or hyphen
        // would loop forever.
        position += step.length;
        // Bytes that do not decode become the replacement character, so malformed input still
        // gives a tag that can be compared.
        const char32_t code_point = step.code_point.value_or(utf8::replacement_character);
        if (code_point == U' ') {
            continue;
        }
        if (code_point == U'-' || code_point == U'_') {
            normalized.push_back('-');
            ++subtag;
            continue;
        }
        // `subtag` counts separators seen so far, so 1 means the text between the first and
        // second.
        utf8::append(normalized, subtag == 1 ? upper_case_single(code_point) : lower_case_first(code_point));
    }
    return normalized;
}

// ---------------------------------------------------------------------------------------------
// Packet header and root

namespace {

bool is_header_space(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

// Tells whether `name` is followed by "=" and a quoted string, with optional white space around
// the "=". An empty name is refused at once, as it would match at every position.
bool has_quoted_assignment(std::string_view header, std::string_view name) {
    if (name.empty()) {
        return false;
    }
    // The closing quotation mark may be anywhere later, so only the last of each kind matters;
    // this keeps a header full of repeated names linear.
    const std::size_t last_double = header.rfind('"');
    const std::size_t last_single = header.rfind('\'');
    // An occurrence that fails any test does not end the search; the next one is tried from one
    // byte further on.
    for (std::size_t found = header.find(name); found != std::string_view::npos; found = header.find(name, found + 1)) {
        std::size_t position = found + name.size();
        while (position < header.size() && is_header_space(header[position])) {
            ++position;
        }
        if (position >= header.size() || header[position] != '=') {
            continue;
        }
        ++position;
        while (position < header.size() && is_header_space(header[position])) {
            ++position;
        }
        if (position >= header.size()) {
            continue;
        }
        const char quote = header[position];
        // In `bytes="9"` the opening quote is at 6 and the last one at 8, so a closing quote
        // exists. In `bytes="9` both are at 6 and the test fails. A value that starts with
        // anything but a quote gets npos and fails too.
        const std::size_t last = quote == '"' ? last_double : quote == '\'' ? last_single : std::string_view::npos;
        if (last != std::string_view::npos && last > position) {
            return true;
        }
    }
    return false;
}

// Returns the first rdf:RDF in document order with the last xpacket instruction met before it. A
// closing xpacket placed after the RDF is never reached, so it cannot replace the header.
std::optional<XmpRoot> select_xmp_root(const xml::Document& tree) {
    std::optional<std::string_view> packet_header;
    // Nodes still to visit, the next one at the back: a depth-first walk in document order
    // without recursion.
    std::vector<xml::Node> pending;
    const auto push_children = [&pending](const xml::Node& parent) {
        const std::size_t first = pending.size();
        for (const xml::Node child : parent.children()) {
            pending.push_back(child);
        }
        // Only the children just added are reversed. With D waiting and children A, B, C, the list
        // becomes D, C, B, A, so A is visited next and D after the whole subtree.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    };
    push_children(tree.root());
    while (!pending.empty()) {
        const xml::Node node = pending.back();
        pending.pop_back();
        if (node.is_processing_instruction()) {
            if (node.target() == "xpacket") {
                packet_header = node.value();
            }
            continue;
        }
        if (!node.is_element()) {
            continue;
        }
        if (node.is_element(xmp_meta_namespace, "xmpmeta") || node.is_element(xmp_meta_namespace, "xapmeta")) {
            // The wrapper's content decides alone: nothing after it is searched.
            pending.clear();
            // Any packet header already read is kept, since only the waiting nodes are dropped. A
            // wrapper without rdf:RDF inside therefore gives no root, even if a bare rdf:RDF
            // follows it.
            push_children(node);
            continue;
        }
        if (is_rdf_element(node, "RDF")) {
            return XmpRoot{node, packet_header};
        }
        // Other elements are searched too, so the RDF may lie at any depth below unrelated markup.
        push_children(node);
    }
    return std::nullopt;
}

}  // namespace tessik::metadata
