/*
 * Checks that the RDF of an XMP packet keeps to the restricted grammar XMP allows, and provides
 * the node helpers that this check and the other metadata code share. The grammar walk descends
 * alternately through node elements and property elements, carrying a state object for each level
 * that collects the names of fields and qualifiers so that duplicates and misplaced items are
 * refused. The first violation ends the walk and is returned as the error. CDATA sections are
 * found by scanning the source text instead, and are tolerated only inside ignored iX:changes
 * properties.
 */
#include <tessik/metadata/rdf.hpp>

#include <algorithm>
#include <functional>
#include <iterator>

#include <fmt/format.h>

#include <tessik/metadata/namespaces.hpp>
#include <tessik/metadata/xml_safety.hpp>

#include <tessik/utf8.hpp>

namespace tessik::metadata {

namespace {

using Result = PdfResult<void>;

std::unexpected<PdfError> fail(std::string_view message) {
    return std::unexpected(PdfError::parse_detail(std::string(message)));
}

// Fixed names of the RDF namespace and the role each plays in the grammar.
struct RdfTermName {
    std::string_view local_name;
    RdfTerm term;
};
// RDF names not listed here, such as Bag, Seq, Alt, value and type, map to Other. They pass the
// term checks like any foreign name, and code that cares about them compares the name directly. No
// branch of the walk accepts the names mapped to Old.
constexpr RdfTermName rdf_term_names[] = {
    {"RDF", RdfTerm::Rdf},
    {"ID", RdfTerm::Id},
    {"about", RdfTerm::About},
    {"parseType", RdfTerm::ParseType},
    {"resource", RdfTerm::Resource},
    {"nodeID", RdfTerm::NodeId},
    {"datatype", RdfTerm::Datatype},
    {"Description", RdfTerm::Description},
    {"li", RdfTerm::Li},
    {"bagID", RdfTerm::Old},
    {"aboutEach", RdfTerm::Old},
    {"aboutEachPrefix", RdfTerm::Old},
};

bool is_rdf(const xml::Name& name, std::string_view local_name) { return name.is(rdf_namespace, local_name); }
bool is_xml_lang(const xml::Name& name) { return name.is(xml_namespace, "lang"); }
bool is_rdf_namespace(const xml::Name& name) { return name.namespace_uri == rdf_namespace; }

bool is_text_or_comment(const xml::Node& node) { return node.is_text() || node.is_comment(); }

// Comments and white-space text carry nothing for the grammar.
bool is_insignificant(const xml::Node& node) {
    return node.is_comment() || (node.is_text() && text_is_whitespace(node.text()));
}

// Text of any kind is disregarded here, not just white space, so this tells element content from
// plain text content.
bool has_child_other_than_text_or_comment(const xml::Node& node) {
    return std::ranges::any_of(node.children(), [](const xml::Node& child) { return !is_text_or_comment(child); });
}

// In double quotation marks, with quotation marks, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        switch (character) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += fmt::format("\\u{{{:x}}}", byte);
            } else {
                out.push_back(character);
            }
        }
    }
    out.push_back('"');
    return out;
}

bool is_qname_end(char byte) {
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ' || byte == '/' || byte == '>';
}

// The scan of `cdata_positions`; `first_only` stops at the first opener found.
std::vector<std::size_t> scan_cdata(std::string_view xml_text, xml::ByteRange range, bool first_only) {
    std::vector<std::size_t> positions;
    // An empty range, or one that reaches past the text, yields no positions.
    if (range.begin >= range.end || range.end > xml_text.size()) {
        return positions;
    }
    // Cut at the end of the range but not at its start, so every offset found is also an offset
    // into xml_text, and a search for a closer cannot leave the range.
    const std::string_view bounded = xml_text.substr(0, range.end);
    const auto skip_past = [&](std::size_t from, std::string_view closer) -> std::optional<std::size_t> {
        const std::size_t found = bounded.find(closer, from);
        if (found == std::string_view::npos) {
            return std::nullopt;
        }
        return found + closer.size();
    };
    std::size_t position = range.begin;
    while (true) {
        position = bounded.find('<', position);
        if (position == std::string_view::npos) {
            return positions;
        }
        const std::string_view rest = xml_text.substr(position);
        std::optional<std::size_t> next;
        if (rest.starts_with("<!--")) {
            // Skipping the comment as a whole keeps a CDATA opener written inside it from being
            // reported. The 4 is the length of the opener, as the 9 is for CDATA below.
            next = skip_past(position + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            positions.push_back(position);
            if (first_only) {
                return positions;
            }
            next = skip_past(position + 9, "]]>");
        } else if (const auto tag_end = xml_safety::find_xml_tag_end(xml_text, position + 1)) {
            // Any other markup is skipped to its end, so the search for the next "<" resumes
            // behind the tag.
            next = tag_end->position + 1;
        }
        // An unclosed construct ends the scan; the positions collected so far are still returned.
        if (!next) {
            return positions;
        }
        position = *next;
    }
}

bool contains_cdata(std::string_view xml_text, xml::ByteRange range) {
    return !scan_cdata(xml_text, range, true).empty();
}

// The grammar walk over one packet. The walk recurses along the element nesting, which loading
// bounds; the level count guards callers that hand over a tree nobody depth-checked.
class RdfGrammarWalk {
public:
    // Keeps only a view, so the text must outlive the walk. The walk also remembers the packet's
    // rdf:about value, so each packet needs its own object.
    explicit RdfGrammarWalk(std::string_view xml_text) : xml_text_(xml_text) {}

    Result validate_package(const xml::Node& rdf) {
        // This one state is shared by all top-level descriptions. A property declared in two
        // different rdf:Description elements is therefore a duplicate, just as if it stood twice
        // in one.
        RdfNodeState root(RdfCompoundKind::Schema);
        return validate_property_element_list(rdf, true, true, root);
    }

private:
    // Walks the children of one element, either as node elements, which happens only directly
    // below rdf:RDF, or as property elements. Every kind of nesting passes through here, which is
    // why the depth is counted in this method.
    Result validate_property_element_list(const xml::Node& parent, bool node_element_list,
                                          bool properties_are_top_level, RdfNodeState& state) {
        if (levels_ >= xml_safety::max_xml_depth) {
            return fail(fmt::format("XML nesting depth exceeds {}", xml_safety::max_xml_depth));
        }
        // Undone only on success. That is enough, because an error is passed up through every
        // caller and ends the walk.
        ++levels_;
        for (const xml::Node child : parent.children()) {
            if (is_insignificant(child)) {
                continue;
            }
            // Text other than white space and processing instructions end up here, since neither
            // is insignificant nor an element.
            if (!child.is_element()) {
                return fail("expected RDF element");
            }
            const Result result = node_element_list ? validate_node_element(child, true, state)
                                                    : validate_property_element(child, properties_are_top_level, state);
            if (!result) {
                return result;
            }
        }
        --levels_;
        return {};
    }

    Result validate_node_element(const xml::Node& node, bool top_level, RdfNodeState& state) {
        const xml::Name name = node.name();
        const RdfTerm term = rdf_term(name.namespace_uri, name.local_name);
        // Arrays arrive here as well: rdf:Bag, rdf:Seq and rdf:Alt map to Other and are treated as
        // typed nodes, which are allowed anywhere but at the top level.
        if (term != RdfTerm::Description && term != RdfTerm::Other) {
            return fail("node element must be rdf:Description or a typed node");
        }
        if (term == RdfTerm::Other && top_level) {
            return fail("top-level typed RDF node is not allowed");
        }
        bool identified = false;
        for (const xml::Attribute& attribute : node.attributes()) {
            switch (rdf_attribute_term(node, attribute)) {
            case RdfTerm::Other:
                // An attribute on a node element is shorthand for a property, so it is entered
                // among the children. The same name given once as an attribute and once as an
                // element is thus a duplicate.
                if (auto declared = state.add_child(attribute.name.namespace_uri, attribute.name.local_name);
                    !declared) {
                    return std::unexpected(std::move(declared.error()));
                }
                break;
            case RdfTerm::About:
            case RdfTerm::Id:
            case RdfTerm::NodeId:
                // At most one of the three identifying attributes may appear, in whatever order
                // they are written.
                if (identified) {
                    return fail("mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes");
                }
                identified = true;
                if (Result same = check_package_about(node, attribute, top_level); !same) {
                    return same;
                }
                break;
            default:
                return fail("invalid RDF node-element attribute");
            }
        }
        // The node element opens no level of its own: its properties are entered in the state of
        // the property that holds it, or in the root state at the top.
        return validate_property_element_list(node, false, top_level, state);
    }

    // Every non-empty rdf:about of the top level must equal the first one of the packet.
    Result check_package_about(const xml::Node& node, const xml::Attribute& attribute, bool top_level) {
        // Called for rdf:ID and rdf:nodeID too, which are passed over here. An empty rdf:about
        // neither sets the packet's value nor conflicts with it.
        if (!top_level || attribute.value.empty() || rdf_attribute_term(node, attribute) != RdfTerm::About) {
            return {};
        }
        if (!package_about_) {
            package_about_ = std::string(attribute.value);
        } else if (*package_about_ != attribute.value) {
            return fail("mismatched top-level rdf:about values");
        }
        return {};
    }

    Result validate_property_element(const xml::Node& property, bool is_top_level, RdfNodeState& parent) {
        // This returns before the property is declared, so an ignored iX:changes may repeat and
        // its content is never walked.
        if (is_top_level && is_ignored_ix_changes_property(property, xml_text_)) {
            return {};
        }
        const xml::Name name = property.name();
        const RdfTerm term = rdf_term(name.namespace_uri, name.local_name);
        // rdf:li is let through under any parent here; whether the parent is an array is decided
        // when the property is declared.
        if (term != RdfTerm::Other && term != RdfTerm::Li) {
            return fail("invalid RDF property-element name");
        }
        const xml::AttributeRange attributes = property.attributes();
        // The other forms accept at most xml:lang, rdf:ID and one further RDF attribute. With four
        // or more, only the empty form, which may carry its fields as attributes, is left.
        if (attributes.size() > 3) {
            return validate_empty_property(property, parent);
        }
        for (const xml::Attribute& attribute : attributes) {
            if (is_xml_lang(attribute.name)) {
                continue;
            }
            switch (rdf_attribute_term(property, attribute)) {
            case RdfTerm::Datatype:
                return validate_literal_property(property, parent);
            case RdfTerm::ParseType:
                if (attribute.value == "Resource") {
                    return validate_parse_type_resource(property, parent);
                }
                if (attribute.value == "Literal") {
                    return fail("rdf:parseType Literal is not allowed in XMP");
                }
                if (attribute.value == "Collection") {
                    return fail("rdf:parseType Collection is not allowed in XMP");
                }
                return fail("unsupported rdf:parseType value");
            default:
                return validate_empty_property(property, parent);
            }
        }
        // Reached when the property has no attributes or only xml:lang, so the content picks the
        // form: an element means a resource, text or comments alone a literal, and no children at
        // all an empty property. White space alone still makes a literal.
        if (has_child_other_than_text_or_comment(property)) {
            return validate_resource_property(property, parent);
        }
        if (!property.children().empty()) {
            return validate_literal_property(property, parent);
        }
        return validate_empty_property(property, parent);
    }

    // Declares the property at the parent's level; true when it is rdf:value.
    static PdfResult<bool> declare(const xml::Node& property, RdfNodeState& parent) {
        const xml::Name name = property.name();
        return parent.add_child(name.namespace_uri, name.local_name);
    }

    static void adopt_value_state(bool is_value, RdfNodeState& parent, RdfNodeState&& state) {
        if (is_value) {
            // Only the state of an rdf:value is kept, because fixup_qualified_value needs its
            // qualifiers. The state of any other property has served its purpose once its own
            // content is checked. A second rdf:value at the same level is refused on declaration,
            // so nothing is overwritten here.
            parent.value_child = std::make_unique<RdfNodeState>(std::move(state));
        }
    }

    Result validate_empty_property(const xml::Node& property, RdfNodeState& parent) {
        // Even white-space text is refused here. Properties reach this form by their attributes
        // alone, before their content has been looked at.
        if (std::ranges::any_of(property.children(), [](const xml::Node& child) { return !child.is_comment(); })) {
            return fail("nested content is not allowed on an empty RDF property");
        }
        const xml::AttributeRange attributes = property.attributes();
        bool resource_seen = false;
        bool node_id_seen = false;
        // Index of the attribute that supplies the value, rdf:resource or rdf:value. The two
        // exclude each other in either order, because each branch tests for what the other has
        // set.
        std::optional<std::size_t> value_attribute;
        bool has_property_attributes = false;
        for (std::size_t index = 0; index < attributes.size(); ++index) {
            const xml::Attribute attribute = attributes[index];
            switch (rdf_attribute_term(property, attribute)) {
            case RdfTerm::Id:
                break;
            case RdfTerm::Resource:
                if (value_attribute || node_id_seen) {
                    return fail("conflicting rdf:resource, rdf:nodeID, or rdf:value");
                }
                value_attribute = index;
                resource_seen = true;
                break;
            case RdfTerm::NodeId:
                if (resource_seen) {
                    return fail("conflicting rdf:resource and rdf:nodeID");
                }
                node_id_seen = true;
                break;
            case RdfTerm::Other:
                // rdf:value has no entry in the term table and so arrives as Other; it has to be
                // recognised by name before the remaining attributes are taken for ordinary
                // properties.
                if (is_rdf(attribute.name, "value")) {
                    if (resource_seen) {
                        return fail("conflicting rdf:value and rdf:resource");
                    }
                    value_attribute = index;
                } else if (!is_xml_lang(attribute.name)) {
                    has_property_attributes = true;
                }
                break;
            default:
                return fail("unrecognized empty-property attribute");
            }
        }
        const auto is_value = declare(property, parent);
        if (!is_value) {
            return std::unexpected(is_value.error());
        }
        RdfNodeState state;
        // Property attributes with no rdf:value or rdf:resource beside them make the property a
        // structure, and the loop below enters them as its fields: x:width="1" and x:height="2"
        // become two fields. In that case xml:lang still becomes a qualifier.
        if (has_property_attributes && !value_attribute) {
            state.kind = RdfCompoundKind::Struct;
        }
        for (std::size_t index = 0; index < attributes.size(); ++index) {
            const xml::Attribute attribute = attributes[index];
            const RdfTerm term = rdf_attribute_term(property, attribute);
            // When there is no value attribute the comparison with the empty optional is false for
            // every index, so nothing is skipped by mistake.
            if (index == value_attribute || term != RdfTerm::Other) {
                continue;
            }
            const xml::Name& name = attribute.name;
            if (state.kind == RdfCompoundKind::Struct && !is_xml_lang(name)) {
                if (auto field = state.add_child(name.namespace_uri, name.local_name); !field) {
                    return std::unexpected(std::move(field.error()));
                }
                continue;
            }
            // An attribute without a prefix has no namespace and also counts as Other, so it can
            // get this far and must be refused before the URI is used.
            if (!name.namespace_uri) {
                return fail("qualifier has no XML namespace");
            }
            if (Result added = state.add_qualifier(*name.namespace_uri, name.local_name); !added) {
                return added;
            }
        }
        adopt_value_state(*is_value, parent, std::move(state));
        return {};
    }

    // xml:lang becomes a qualifier of the new level; rdf:ID and one more RDF attribute are
    // accepted; anything else is refused with `refusal`.
    static Result qualify_attributes(const xml::Node& property, RdfNodeState& state, std::string_view accepted_rdf,
                                     std::string_view refusal) {
        for (const xml::Attribute& attribute : property.attributes()) {
            if (is_xml_lang(attribute.name)) {
                if (Result added = state.add_qualifier(xml_namespace, "lang"); !added) {
                    return added;
                }
            } else if (!is_rdf(attribute.name, "ID") && !is_rdf(attribute.name, accepted_rdf)) {
                return fail(refusal);
            }
        }
        return {};
    }

    Result validate_literal_property(const xml::Node& property, RdfNodeState& parent) {
        const auto is_value = declare(property, parent);
        if (!is_value) {
            return std::unexpected(is_value.error());
        }
        RdfNodeState state;
        if (Result accepted = qualify_attributes(property, state, "datatype", "invalid literal-property attribute");
            !accepted) {
            return accepted;
        }
        if (has_child_other_than_text_or_comment(property)) {
            return fail("invalid child of literal RDF property");
        }
        adopt_value_state(*is_value, parent, std::move(state));
        return {};
    }

    Result validate_resource_property(const xml::Node& property, RdfNodeState& parent) {
        const auto is_value = declare(property, parent);
        if (!is_value) {
            return std::unexpected(is_value.error());
        }
        for (const xml::Attribute& attribute : property.attributes()) {
            if (!is_xml_lang(attribute.name) && !is_rdf(attribute.name, "ID")) {
                return fail("invalid resource-property attribute");
            }
        }
        // Both no significant child and more than one give an empty result, and stray text may be
        // the only child, so the element test is needed as well.
        const std::optional<xml::Node> node = sole_significant_child(property);
        if (!node || !node->is_element()) {
            return fail("resource property must contain exactly one RDF node element");
        }
        const xml::Name node_name = node->name();
        const bool is_array =
            is_rdf(node_name, "Bag") || is_rdf(node_name, "Seq") || is_rdf(node_name, "Alt");
        // The state describes the value of the property. Its kind decides what may appear below:
        // rdf:li is accepted only in an array and rdf:value only in a structure.
        RdfNodeState state(is_array ? RdfCompoundKind::Array : RdfCompoundKind::Struct);
        if (property.attribute(xml_namespace, "lang")) {
            if (Result added = state.add_qualifier(xml_namespace, "lang"); !added) {
                return added;
            }
        }
        if (!is_array && !is_rdf_namespace(node_name) && node_name.local_name != "Description") {
            if (Result added = state.add_qualifier(rdf_namespace, "type"); !added) {
                return added;
            }
        }
        // Passing false allows typed nodes and arrays here and keeps a nested rdf:about out of the
        // comparison with the packet's value.
        if (Result walked = validate_node_element(*node, false, state); !walked) {
            return walked;
        }
        // Has to follow the walk, because the fields and the state of rdf:value are complete only
        // then.
        if (Result fixed = state.fixup_qualified_value(); !fixed) {
            return fixed;
        }
        adopt_value_state(*is_value, parent, std::move(state));
        return {};
    }

    Result validate_parse_type_resource(const xml::Node& property, RdfNodeState& parent) {
        const auto is_value = declare(property, parent);
        if (!is_value) {
            return std::unexpected(is_value.error());
        }
        // With parseType Resource the fields stand directly inside the property, with no node
        // element between, so the level is a structure from the start and its children are walked
        // as properties.
        RdfNodeState state(RdfCompoundKind::Struct);
        if (Result accepted =
                qualify_attributes(property, state, "parseType", "invalid rdf:parseType Resource attribute");
            !accepted) {
            return accepted;
        }
        if (Result walked = validate_property_element_list(property, false, false, state); !walked) {
            return walked;
        }
        if (Result fixed = state.fixup_qualified_value(); !fixed) {
            return fixed;
        }
        adopt_value_state(*is_value, parent, std::move(state));
        return {};
    }

    std::string_view xml_text_;
    std::optional<std::string> package_about_;  // the first non-empty top-level rdf:about
    // Number of child lists currently open, compared with the depth limit.
    std::size_t levels_ = 0;
};

}  // namespace

RdfTerm rdf_term(std::optional<std::string_view> namespace_uri, std::string_view local_name) {
    // A name without a namespace differs from the RDF one as well and gives Other.
    if (namespace_uri != rdf_namespace) {
        return RdfTerm::Other;
    }
    for (const RdfTermName& entry : rdf_term_names) {
        if (entry.local_name == local_name) {
            return entry.term;
        }
    }
    return RdfTerm::Other;
}

RdfTerm rdf_attribute_term(const xml::Node& owner, const xml::Attribute& attribute) {
    const xml::Name& name = attribute.name;
    if (!name.namespace_uri) {
        // On an element of the RDF namespace, ID and about are accepted without a prefix, so
        // about="" on rdf:Description counts as rdf:about. Other names without a prefix, such as
        // resource, stay Other.
        if (owner.name().namespace_uri == rdf_namespace) {
            if (name.local_name == "ID") {
                return RdfTerm::Id;
            }
            if (name.local_name == "about") {
                return RdfTerm::About;
            }
        }
        return RdfTerm::Other;
    }
    return rdf_term(name.namespace_uri, name.local_name);
}

std::size_t RdfNodeState::QualifiedNameHash::operator()(const QualifiedName& name) const {
    const std::size_t uri = std::hash<std::string_view>{}(name.first);
    // The shifts and the constant make the order of the two parts matter; a plain exclusive or
    // would give zero for every pair of equal strings.
    return uri ^ (std::hash<std::string_view>{}(name.second) + 0x9E3779B97F4A7C15u + (uri << 6) + (uri >> 2));
}

PdfResult<bool> RdfNodeState::add_child(std::optional<std::string_view> namespace_uri,
                                                         std::string_view local_name) {
    if (!namespace_uri) {
        return fail(fmt::format("property {} has no XML namespace", quoted(local_name)));
    }
    // Names are compared and stored under the normalized URI, so two URIs that normalize to the
    // same one count as the same namespace.
    const std::string_view uri = normalized_xmp_namespace(*namespace_uri);
    bool is_value = false;
    if (uri == rdf_namespace && local_name == "li") {
        if (kind != RdfCompoundKind::Array) {
            return fail("misplaced rdf:li element");
        }
        // Array items are not entered among the children, which is what lets rdf:li repeat without
        // being reported as a duplicate.
        return false;
    }
    if (uri == rdf_namespace && local_name == "value") {
        if (kind != RdfCompoundKind::Struct) {
            return fail("misplaced rdf:value element");
        }
        is_value = true;
    }
    // The insertion doubles as the test: it fails when the name is already present at this level.
    if (!children.emplace(uri, local_name).second) {
        return fail(fmt::format("XMP property {{{}}}{} is declared more than once", uri, local_name));
    }
    return is_value;
}

PdfResult<void> RdfNodeState::add_qualifier(std::string_view namespace_uri,
                                                             std::string_view local_name) {
    if (!qualifiers.emplace(namespace_uri, local_name).second) {
        return fail(fmt::format("duplicate qualifier {{{}}}{}", namespace_uri, local_name));
    }
    return {};
}

PdfResult<void> RdfNodeState::fixup_qualified_value() {
    // Without an rdf:value the fields remain ordinary fields and there is nothing to merge.
    if (!value_child) {
        return {};
    }
    // A structure with an rdf:value stands for that value, and everything else in it describes the
    // value. The qualifiers of the rdf:value and the sibling fields are therefore merged into one
    // set with the qualifiers already here. With xml:lang on both the outer property and its
    // rdf:value, for instance, the second insertion fails.
    for (const QualifiedName& qualifier : value_child->qualifiers) {
        if (!qualifiers.insert(qualifier).second) {
            return fail("duplicate qualifier on rdf:value property");
        }
    }
    for (const QualifiedName& child : children) {
        if (child.first == rdf_namespace && child.second == "value") {
            continue;
        }
        if (!qualifiers.insert(child).second) {
            return fail("duplicate field and qualifier on rdf:value property");
        }
    }
    return {};
}

PdfResult<void> validate_cdata_usage(const xml::Node& rdf, std::string_view xml_text) {
    // Exempt ranges are whole properties, so they never overlap: sorted once, each position is
    // found by a binary search.
    std::vector<xml::ByteRange> exempt;
    for (const xml::Node& description : top_level_descriptions(rdf)) {
        for (const xml::Node property : description.children()) {
            if (property.is_element() && is_ignored_ix_changes_property(property, xml_text)) {
                exempt.push_back(property.range());
            }
        }
    }
    std::ranges::sort(exempt, {}, &xml::ByteRange::begin);
    const auto is_exempt = [&](std::size_t position) {
        auto after = std::ranges::upper_bound(exempt, position, {}, &xml::ByteRange::begin);
        // The candidate is the last range that begins at or before the position. With ranges 100
        // to 200 and 300 to 400, position 150 finds the second as the first later one and tests
        // the range before it, while position 50 has no range before it and is not exempt.
        return after != exempt.begin() && std::prev(after)->contains(position);
    };
    for (const std::size_t position : cdata_positions(xml_text, rdf.range())) {
        if (!is_exempt(position)) {
            return fail("CDATA nodes are not accepted by the XMP 2004 RDF parser");
        }
    }
    return {};
}

PdfResult<void> validate_rdf_package(const xml::Node& rdf, std::string_view xml_text) {
    return RdfGrammarWalk(xml_text).validate_package(rdf);
}

std::vector<std::size_t> cdata_positions(std::string_view xml_text, xml::ByteRange range) {
    return scan_cdata(xml_text, range, false);
}

bool is_ignored_ix_changes_property(const xml::Node& property, std::string_view xml_text) {
    // Compares the name as spelled in the source, so the prefix must be literally iX, whatever
    // namespace it is bound to.
    if (source_element_qname(property, xml_text) != "iX:changes") {
        return false;
    }
    // Holds for a property with no attributes as well; any attribute besides xml:lang makes it an
    // ordinary property.
    if (!std::ranges::all_of(property.attributes(), [](const xml::Attribute& attribute) {
            return is_xml_lang(attribute.name);
        })) {
        return false;
    }
    // An iX:changes that holds nothing but plain text or comments is not ignored and goes through
    // the grammar like any other property.
    return has_child_other_than_text_or_comment(property) || contains_cdata(xml_text, property.range());
}

std::optional<std::string_view> source_element_qname(const xml::Node& node, std::string_view xml_text) {
    const xml::ByteRange range = node.range();
    // The range must lie within the text and begin at the "<" of the start tag; otherwise there is
    // no name to read.
    if (range.begin >= range.end || range.end > xml_text.size() || xml_text[range.begin] != '<') {
        return std::nullopt;
    }
    const std::string_view source = xml_text.substr(range.begin + 1, range.end - range.begin - 1);
    const auto end = std::ranges::find_if(source, is_qname_end);
    // The result is a view into xml_text. For <iX:changes xml:lang="en"> it ends at the space; if
    // no ending character follows, it runs to the end of the range.
    return source.substr(0, static_cast<std::size_t>(end - source.begin()));
}

bool text_is_whitespace(std::string_view text) {
    const auto is_space = [](char32_t code_point) {
        // The no-break spaces U+00A0, U+2007 and U+202F are left out, so text made of them counts
        // as content and is refused where only elements may stand.
        return (code_point >= 0x09 && code_point <= 0x0D) || (code_point >= 0x1C && code_point <= 0x20) ||
               code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x2006) ||
               (code_point >= 0x2008 && code_point <= 0x200A) || code_point == 0x2028 || code_point == 0x2029 ||
               code_point == 0x205F || code_point == 0x3000;
    };
    for (std::size_t position = 0; position < text.size();) {
        const utf8::Step step = utf8::decode_step(text, position);
        // A malformed sequence yields no code point and counts as content. Empty text never enters
        // the loop and is white space.
        if (!step.code_point || !is_space(*step.code_point)) {
            return false;
        }
        position += step.length;
    }
    return true;
}

std::optional<xml::Node> sole_significant_child(const xml::Node& node) {
    std::optional<xml::Node> sole;
    for (const xml::Node child : node.children()) {
        if (is_insignificant(child)) {
            continue;
        }
        // A second significant child gives the same empty result as none, so callers cannot tell
        // the two cases apart.
        if (sole) {
            return std::nullopt;
        }
        sole = child;
    }
    return sole;
}

std::vector<xml::Node> top_level_descriptions(const xml::Node& rdf) {
    std::vector<xml::Node> descriptions;
    for (const xml::Node child : rdf.children()) {
        // Direct children only, in document order; elements with any other name are passed over
        // without an error, since this may run before the grammar check has refused them.
        if (child.is_element(rdf_namespace, "Description")) {
            descriptions.push_back(child);
        }
    }
    return descriptions;
}

}  // namespace tessik::metadata
