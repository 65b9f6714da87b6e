#pragma once

// The restricted RDF/XML grammar that XMP packets must follow: a check that refuses CDATA
// sections, and a walk over rdf:RDF that names the first syntax error. Neither builds anything
// that outlives it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tessik/error.hpp>

#include <tessik/metadata/xml.hpp>

namespace tessik::metadata {

// What a name means to the RDF grammar; every name outside the RDF namespace is `Other`, and so
// are RDF names with no role of their own (value, type, Bag, Seq, Alt, ...).
enum class RdfTerm : std::uint8_t { Other, Rdf, Id, About, ParseType, Resource, NodeId, Datatype, Description, Li, Old };

RdfTerm rdf_term(std::optional<std::string_view> namespace_uri, std::string_view local_name);

// An attribute without a namespace named "ID" or "about" counts as rdf:ID or rdf:about on an
// element of the RDF namespace.
RdfTerm rdf_attribute_term(const xml::Node& owner, const xml::Attribute& attribute);

enum class RdfCompoundKind : std::uint8_t { Schema, Struct, Array };

// The bookkeeping of one level of the grammar walk: what has been declared there so far. The
// names are views into the tree being walked, which outlives every state of the walk. Only
// membership is ever asked, so the sets are hashed.
struct RdfNodeState {
    using QualifiedName = std::pair<std::string_view, std::string_view>;  // namespace URI, local name
    struct QualifiedNameHash {
        std::size_t operator()(const QualifiedName& name) const;
    };
    using NameSet = std::unordered_set<QualifiedName, QualifiedNameHash>;

    NameSet children;
    NameSet qualifiers;
    std::unique_ptr<RdfNodeState> value_child;  // the state of this level's rdf:value property
    std::optional<RdfCompoundKind> kind;

    RdfNodeState() = default;
    explicit RdfNodeState(RdfCompoundKind compound_kind) : kind(compound_kind) {}

    // Declares a property or field; true when it is rdf:value.
    PdfResult<bool> add_child(std::optional<std::string_view> namespace_uri,
                                               std::string_view local_name);
    PdfResult<void> add_qualifier(std::string_view namespace_uri, std::string_view local_name);
    // After a struct-like level: the qualifiers of its rdf:value, and its other fields, become
    // qualifiers of the level.
    PdfResult<void> fixup_qualified_value();
};

// Refuses a CDATA section anywhere inside rdf:RDF except within an ignored iX:changes property.
PdfResult<void> validate_cdata_usage(const xml::Node& rdf, std::string_view xml_text);

// Walks rdf:RDF by the grammar and names the first error.
PdfResult<void> validate_rdf_package(const xml::Node& rdf, std::string_view xml_text);

// Positions of the CDATA openers in `range` of the text, found by a scan that steps over
// comments and tags.
std::vector<std::size_t> cdata_positions(std::string_view xml_text, xml::ByteRange range);

// A top-level property written iX:changes (prefix as written), with no attribute but xml:lang,
// holding elements or CDATA: accepted unexamined.
bool is_ignored_ix_changes_property(const xml::Node& property, std::string_view xml_text);

// The qualified name of an element as written after its "<".
std::optional<std::string_view> source_element_qname(const xml::Node& node, std::string_view xml_text);

// White space as XMP reads it; the empty text is white space.
bool text_is_whitespace(std::string_view text);

// The one child of a node that is neither a comment nor white-space text; none when there is no
// such child or more than one.
std::optional<xml::Node> sole_significant_child(const xml::Node& node);

// The rdf:Description children of rdf:RDF.
std::vector<xml::Node> top_level_descriptions(const xml::Node& rdf);

}  // namespace tessik::metadata
