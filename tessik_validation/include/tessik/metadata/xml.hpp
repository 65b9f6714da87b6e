#pragma once

// A read-only, namespace-aware XML tree built from UTF-8 text.
//
// The tree keeps exactly what the metadata and form checks read: elements with their namespace
// URI, local name and prefix as written, attributes in document order (namespace declarations
// are not attributes), merged text (character data, references and CDATA sections in a row form
// one text node), comments, processing instructions, and the byte range of every node in the
// parsed text. Document type declarations are refused and no external entity is ever loaded;
// the node count is capped while parsing, so a hostile document cannot grow the tree past it.
//
// Nodes live in one flat vector and refer to each other by index, so destroying a tree never
// recurses. A `Node` is a small handle into its `Document`, valid while the document stays where
// it is; the string views it gives stay valid as long as the document lives, even when moved.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tessik/error.hpp>

namespace tessik::xml {

using NodeIndex = std::uint32_t;
inline constexpr NodeIndex no_node = UINT32_MAX;

enum class NodeKind : std::uint8_t { Document, Element, Text, Comment, ProcessingInstruction };

// Half-open byte range [begin, end) in the parsed text. An element's range runs from its "<" to
// just after its end tag (or "/>"); a text node's from its first character (or CDATA opener) to
// just after its last.
struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool contains(std::size_t position) const { return begin <= position && position < end; }
    bool operator==(const ByteRange&) const = default;
};

// The reader's bounds. Document type declarations are always refused and entities other than
// the predefined ones and character references are never resolved.
struct ParseOptions {
    std::uint32_t max_nodes = 0;  // document root, elements, text, comments, processing instructions
};

// Texts of the reader's own failures; other syntax errors carry the parser's wording and position.
inline constexpr std::string_view nodes_limit_message = "nodes limit reached";
inline constexpr std::string_view document_type_message = "XML with DTD detected";

class Document;

// A name read with its namespace: the URI (absent for names in no namespace), the local part and
// the prefix exactly as written (absent when the name was written without one).
struct Name {
    std::optional<std::string_view> namespace_uri;
    std::string_view local_name;
    std::optional<std::string_view> prefix;

    bool is(std::string_view uri, std::string_view local) const {
        return namespace_uri == uri && local_name == local;
    }
};

struct Attribute {
    Name name;
    std::string_view value;
};

namespace detail {

struct TextSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};

inline constexpr std::uint32_t no_namespace = UINT32_MAX;

struct StoredName {
    std::uint32_t namespace_index = no_namespace;
    TextSpan local_name;
    std::optional<TextSpan> prefix;
};

struct StoredAttribute {
    StoredName name;
    TextSpan value;
};

struct StoredNode {
    NodeKind kind = NodeKind::Document;
    NodeIndex parent = no_node;
    NodeIndex first_child = no_node;
    NodeIndex last_child = no_node;
    NodeIndex next_sibling = no_node;
    ByteRange range;
    StoredName name;                      // elements
    std::uint32_t first_attribute = 0;    // elements
    std::uint32_t attribute_count = 0;    // elements
    TextSpan content;                     // text, comment; target of a processing instruction
    std::optional<TextSpan> value;        // processing instruction
};

class TreeBuilder;

}  // namespace detail

class Node;

// The element children, or all children, of one node in document order.
class ChildRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Document* document, NodeIndex index) : document_(document), index_(index) {}
        Node operator*() const;
        iterator& operator++();
        iterator operator++(int) {
            iterator previous = *this;
            ++*this;
            return previous;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        const Document* document_ = nullptr;
        NodeIndex index_ = no_node;
    };

    ChildRange(const Document* document, NodeIndex first) : document_(document), first_(first) {}
    iterator begin() const { return {document_, first_}; }
    iterator end() const { return {document_, no_node}; }
    bool empty() const { return first_ == no_node; }

private:
    const Document* document_;
    NodeIndex first_;
};

class AttributeRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Attribute;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Document* document, std::uint32_t index) : document_(document), index_(index) {}
        Attribute operator*() const;
        iterator& operator++() {
            ++index_;
            return *this;
        }
        iterator operator++(int) {
            iterator previous = *this;
            ++index_;
            return previous;
        }
        bool operator==(const iterator& other) const { return index_ == other.index_; }

    private:
        const Document* document_ = nullptr;
        std::uint32_t index_ = 0;
    };

    AttributeRange(const Document* document, std::uint32_t first, std::uint32_t count)
        : document_(document), first_(first), count_(count) {}
    iterator begin() const { return {document_, first_}; }
    iterator end() const { return {document_, first_ + count_}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Attribute operator[](std::size_t position) const;

private:
    const Document* document_;
    std::uint32_t first_;
    std::uint32_t count_;
};

// A handle to one node. Element accessors give empty answers on other kinds of node.
class Node {
public:
    Node(const Document* document, NodeIndex index) : document_(document), index_(index) {}

    NodeIndex index() const { return index_; }
    const Document& document() const { return *document_; }
    NodeKind kind() const;
    bool is_element() const { return kind() == NodeKind::Element; }
    bool is_text() const { return kind() == NodeKind::Text; }
    bool is_comment() const { return kind() == NodeKind::Comment; }
    bool is_processing_instruction() const { return kind() == NodeKind::ProcessingInstruction; }
    ByteRange range() const;

    std::optional<Node> parent() const;
    std::optional<Node> first_child() const;
    std::optional<Node> next_sibling() const;
    ChildRange children() const;

    // Elements: the name; `is_element(uri, local)` tests both parts.
    Name name() const;
    bool is_element(std::string_view namespace_uri, std::string_view local_name) const;
    AttributeRange attributes() const;
    std::optional<std::string_view> attribute(std::string_view namespace_uri,
                                              std::string_view local_name) const;

    // Text and comments: the content; processing instructions: the target.
    std::string_view text() const;
    std::string_view target() const { return text(); }
    // Processing instructions: the data after the target, absent when there is none.
    std::optional<std::string_view> value() const;

    bool operator==(const Node& other) const { return index_ == other.index_ && document_ == other.document_; }

private:
    const Document* document_;
    NodeIndex index_;
};

// A parsed tree. A default-constructed document holds only its root.
class Document {
public:
    Node root() const { return {this, 0}; }
    Node node(NodeIndex index) const { return {this, index}; }
    std::size_t node_count() const { return nodes_.size(); }

    // The first element child of the document root, when there is one.
    std::optional<Node> document_element() const;

private:
    friend class Node;
    friend class AttributeRange;
    friend class ChildRange::iterator;
    friend class AttributeRange::iterator;
    friend class detail::TreeBuilder;

    std::string_view view(detail::TextSpan span) const { return {strings_.data() + span.offset, span.size}; }
    std::optional<std::string_view> view(const std::optional<detail::TextSpan>& span) const;
    Name name(const detail::StoredName& stored) const;
    Attribute attribute_at(std::uint32_t index) const;

    std::vector<detail::StoredNode> nodes_ = std::vector<detail::StoredNode>(1);  // the root, at least
    std::vector<detail::StoredAttribute> attributes_;
    std::vector<detail::TextSpan> namespaces_;  // interned namespace URIs
    std::vector<char> strings_;                 // every name, value and text, back to back
};

// The accessors every walk calls, inline.

inline Node ChildRange::iterator::operator*() const { return {document_, index_}; }

inline ChildRange::iterator& ChildRange::iterator::operator++() {
    index_ = document_->nodes_[index_].next_sibling;
    return *this;
}

inline NodeKind Node::kind() const { return document_->nodes_[index_].kind; }

inline ByteRange Node::range() const { return document_->nodes_[index_].range; }

inline ChildRange Node::children() const { return {document_, document_->nodes_[index_].first_child}; }

// Parses UTF-8 text (whatever its XML declaration says) into a tree; the refusal describes the
// first fault.
PdfResult<Document> parse(std::string_view text, const ParseOptions& options);

// The metadata readers refuse text with the engine's parse error, raised with the reason as its
// detail (PdfError::parse_detail); this gives the reason back.
std::string refusal_text(const PdfError& error);

}  // namespace tessik::xml
