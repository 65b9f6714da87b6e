#include <tessik/metadata/xml.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include <expat.h>
#include <fmt/format.h>

namespace tessik::xml {

// ---------------------------------------------------------------------------------------------
// Handles

Attribute AttributeRange::iterator::operator*() const { return document_->attribute_at(index_); }

Attribute AttributeRange::operator[](std::size_t position) const {
    return document_->attribute_at(first_ + static_cast<std::uint32_t>(position));
}

namespace {

std::optional<Node> handle(const Document* document, NodeIndex index) {
    if (index == no_node) {
        return std::nullopt;
    }
    return document->node(index);
}

}  // namespace

std::optional<Node> Node::parent() const { return handle(document_, document_->nodes_[index_].parent); }

std::optional<Node> Node::first_child() const {
    return handle(document_, document_->nodes_[index_].first_child);
}

std::optional<Node> Node::next_sibling() const {
    return handle(document_, document_->nodes_[index_].next_sibling);
}

Name Node::name() const {
    if (!is_element()) {
        return {};
    }
    return document_->name(document_->nodes_[index_].name);
}

bool Node::is_element(std::string_view namespace_uri, std::string_view local_name) const {
    return is_element() && name().is(namespace_uri, local_name);
}

AttributeRange Node::attributes() const {
    const detail::StoredNode& stored = document_->nodes_[index_];
    return {document_, stored.first_attribute, stored.attribute_count};
}

std::optional<std::string_view> Node::attribute(std::string_view namespace_uri,
                                                std::string_view local_name) const {
    for (const Attribute& attribute : attributes()) {
        if (attribute.name.is(namespace_uri, local_name)) {
            return attribute.value;
        }
    }
    return std::nullopt;
}

std::string_view Node::text() const { return document_->view(document_->nodes_[index_].content); }

std::optional<std::string_view> Node::value() const {
    return document_->view(document_->nodes_[index_].value);
}

std::optional<Node> Document::document_element() const {
    for (Node child : root().children()) {
        if (child.is_element()) {
            return child;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> Document::view(const std::optional<detail::TextSpan>& span) const {
    if (!span) {
        return std::nullopt;
    }
    return view(*span);
}

Name Document::name(const detail::StoredName& stored) const {
    Name name;
    if (stored.namespace_index != detail::no_namespace) {
        name.namespace_uri = view(namespaces_[stored.namespace_index]);
    }
    name.local_name = view(stored.local_name);
    name.prefix = view(stored.prefix);
    return name;
}

Attribute Document::attribute_at(std::uint32_t index) const {
    const detail::StoredAttribute& stored = attributes_[index];
    return {name(stored.name), view(stored.value)};
}

// ---------------------------------------------------------------------------------------------
// Building the tree from the parser's events

namespace detail {

namespace {

// Separates URI, local name and prefix in the names the parser reports. No XML name or namespace
// URI can hold this character, and the parser refuses a URI that does.
constexpr char name_separator = '\x01';
constexpr std::string_view out_of_memory_message = "out of memory";

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// Lets the namespace table be searched with a view, without building a string per name.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

class TreeBuilder {
public:
    TreeBuilder(XML_Parser parser, std::uint32_t max_nodes) : parser_(parser), max_nodes_(max_nodes) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TreeBuilder::on_start_element, &TreeBuilder::on_end_element);
        XML_SetCharacterDataHandler(parser, &TreeBuilder::on_character_data);
        XML_SetCdataSectionHandler(parser, &TreeBuilder::on_cdata_marker, &TreeBuilder::on_cdata_marker);
        XML_SetCommentHandler(parser, &TreeBuilder::on_comment);
        XML_SetProcessingInstructionHandler(parser, &TreeBuilder::on_processing_instruction);
        XML_SetStartDoctypeDeclHandler(parser, &TreeBuilder::on_document_type);
        XML_SetEntityDeclHandler(parser, &TreeBuilder::on_entity_declaration);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    PdfResult<Document> build(std::string_view text) {
        document_.nodes_.clear();
        // Elements, comments and processing instructions each start at a "<", and text lies only
        // before, between and after them: the nodes are made in room reserved once, rather than
        // in a vector that doubles and copies them into new memory as it grows.
        const auto markup = static_cast<std::size_t>(std::ranges::count(text, '<'));
        document_.nodes_.reserve(std::min<std::size_t>(2 * markup + 2, max_nodes_));
        if (!add_node(NodeKind::Document, 0)) {
            return std::unexpected(PdfError::parse_detail(std::string(nodes_limit_message)));
        }
        document_.nodes_.back().range = {0, text.size()};
        // Stored names, values and texts come from distinct bytes of the text (only the implicit
        // XML namespace URI does not), so they seldom outgrow this.
        document_.strings_.reserve(text.size());
        if (auto fed = feed(text); !fed) {
            return std::unexpected(std::move(fed.error()));
        }
        return std::move(document_);
    }

private:
    // The parser takes its input length as an int, so a very large text goes in several chunks;
    // byte positions stay absolute.
    PdfResult<void> feed(std::string_view text) {
        constexpr std::size_t max_chunk = std::size_t{1} << 30;
        std::size_t offset = 0;
        do {
            const std::size_t chunk = std::min(max_chunk, text.size() - offset);
            const bool last = offset + chunk == text.size();
            if (XML_Parse(parser_, text.data() + offset, static_cast<int>(chunk), last ? XML_TRUE : XML_FALSE) !=
                XML_STATUS_OK) {
                return std::unexpected(PdfError::parse_detail(failure_text()));
            }
            offset += chunk;
        } while (offset < text.size());
        return {};
    }

    std::string failure_text() const {
        if (!stop_reason_.empty()) {
            return std::string(stop_reason_);
        }
        const XML_Error code = XML_GetErrorCode(parser_);
        const XML_LChar* description = XML_ErrorString(code);
        return fmt::format("{} at line {}, column {}", description != nullptr ? description : "XML syntax error",
                           XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_));
    }

    void stop(std::string_view reason) {
        if (stop_reason_.empty()) {
            stop_reason_ = reason;
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    std::size_t event_begin() const { return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_)); }
    std::size_t event_end() const {
        return event_begin() + static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    }

    TextSpan store(std::string_view text) {
        TextSpan span{document_.strings_.size(), text.size()};
        document_.strings_.insert(document_.strings_.end(), text.begin(), text.end());
        return span;
    }

    std::uint32_t intern_namespace(std::string_view uri) {
        auto found = namespace_indices_.find(uri);
        if (found != namespace_indices_.end()) {
            return found->second;
        }
        const auto index = static_cast<std::uint32_t>(document_.namespaces_.size());
        document_.namespaces_.push_back(store(uri));
        namespace_indices_.emplace(std::string(uri), index);
        return index;
    }

    // "uri SEP local SEP prefix", "uri SEP local" or "local".
    StoredName store_name(const XML_Char* reported) {
        std::string_view rest(reported);
        StoredName name;
        const std::size_t first = rest.find(name_separator);
        if (first == std::string_view::npos) {
            name.local_name = store(rest);
            return name;
        }
        name.namespace_index = intern_namespace(rest.substr(0, first));
        rest.remove_prefix(first + 1);
        const std::size_t second = rest.find(name_separator);
        name.local_name = store(rest.substr(0, second));
        if (second != std::string_view::npos) {
            name.prefix = store(rest.substr(second + 1));
        }
        return name;
    }

    // Appends a node under the current element; false when the tree would pass its node cap.
    bool add_node(NodeKind kind, std::size_t begin) {
        if (document_.nodes_.size() >= max_nodes_) {
            return false;
        }
        const auto index = static_cast<NodeIndex>(document_.nodes_.size());
        StoredNode& node = document_.nodes_.emplace_back();
        node.kind = kind;
        node.range = {begin, begin};
        node.parent = current_;
        if (current_ != no_node) {
            StoredNode& parent = document_.nodes_[current_];
            if (parent.last_child == no_node) {
                parent.first_child = index;
            } else {
                document_.nodes_[parent.last_child].next_sibling = index;
            }
            parent.last_child = index;
        } else {
            current_ = index;
        }
        return true;
    }

    // Adds a node that starts at the current event.
    bool add_node_or_stop(NodeKind kind) {
        text_open_ = false;
        if (!add_node(kind, event_begin())) {
            stop(nodes_limit_message);
            return false;
        }
        return true;
    }

    NodeIndex last_index() const { return static_cast<NodeIndex>(document_.nodes_.size() - 1); }

    static TreeBuilder& self(void* user_data) { return *static_cast<TreeBuilder*>(user_data); }

    // Runs one event unless the parse was stopped: the parser may still deliver an event or two
    // after a stop (the end of an empty element, for one), and those must not touch the tree. No
    // exception may unwind through the parser's frames, so running out of memory stops the parse.
    // (The containers throw nothing else: std::length_error too means a size past any memory.)
    template <typename Step>
    static void guarded(void* user_data, Step step) noexcept {
        TreeBuilder& builder = self(user_data);
        if (!builder.stop_reason_.empty()) {
            return;
        }
        try {
            step(builder);
        } catch (...) {
            builder.stop(out_of_memory_message);
        }
    }

    static void on_start_element(void* user_data, const XML_Char* name, const XML_Char** attributes) {
        guarded(user_data, [&](TreeBuilder& builder) { builder.start_element(name, attributes); });
    }

    static void on_end_element(void* user_data, const XML_Char*) {
        guarded(user_data, [](TreeBuilder& builder) { builder.end_element(); });
    }

    static void on_character_data(void* user_data, const XML_Char* data, int length) {
        guarded(user_data, [&](TreeBuilder& builder) {
            builder.extend_text(std::string_view(data, static_cast<std::size_t>(length)));
        });
    }

    // The markers of a CDATA section belong to the text node that holds its content.
    static void on_cdata_marker(void* user_data) {
        guarded(user_data, [](TreeBuilder& builder) { builder.extend_text({}); });
    }

    static void on_comment(void* user_data, const XML_Char* data) {
        guarded(user_data, [&](TreeBuilder& builder) { builder.comment(data); });
    }

    static void on_processing_instruction(void* user_data, const XML_Char* target, const XML_Char* data) {
        guarded(user_data, [&](TreeBuilder& builder) { builder.processing_instruction(target, data); });
    }

    static void on_document_type(void* user_data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        self(user_data).stop(document_type_message);
    }

    static void on_entity_declaration(void* user_data, const XML_Char*, int, const XML_Char*, int,
                                      const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        self(user_data).stop(document_type_message);
    }

    void start_element(const XML_Char* name, const XML_Char** attributes) {
        if (!add_node_or_stop(NodeKind::Element)) {
            return;
        }
        const NodeIndex index = last_index();
        const StoredName stored_name = store_name(name);
        const auto first_attribute = static_cast<std::uint32_t>(document_.attributes_.size());
        for (const XML_Char** pair = attributes; *pair != nullptr; pair += 2) {
            const StoredName attribute_name = store_name(pair[0]);
            document_.attributes_.push_back({attribute_name, store(pair[1])});
        }
        StoredNode& node = document_.nodes_[index];
        node.name = stored_name;
        node.first_attribute = first_attribute;
        node.attribute_count = static_cast<std::uint32_t>(document_.attributes_.size()) - first_attribute;
        // For an empty-element tag this is already the element's end.
        node.range.end = event_end();
        current_ = index;
    }

    void end_element() {
        text_open_ = false;
        StoredNode& node = document_.nodes_[current_];
        // An empty-element tag reports its end event with no bytes of its own.
        if (XML_GetCurrentByteCount(parser_) > 0) {
            node.range.end = event_end();
        }
        current_ = node.parent;
    }

    // Character data and CDATA sections in a row extend one text node.
    void extend_text(std::string_view content) {
        if (!text_open_) {
            if (!add_node_or_stop(NodeKind::Text)) {
                return;
            }
            text_open_ = true;
            document_.nodes_.back().content = {document_.strings_.size(), 0};
        }
        document_.strings_.insert(document_.strings_.end(), content.begin(), content.end());
        StoredNode& node = document_.nodes_.back();
        node.content.size += content.size();
        node.range.end = std::max(node.range.end, event_end());
    }

    void comment(const XML_Char* data) {
        if (!add_node_or_stop(NodeKind::Comment)) {
            return;
        }
        const TextSpan content = store(data);
        StoredNode& node = document_.nodes_.back();
        node.range.end = event_end();
        node.content = content;
    }

    void processing_instruction(const XML_Char* target, const XML_Char* data) {
        if (!add_node_or_stop(NodeKind::ProcessingInstruction)) {
            return;
        }
        const TextSpan stored_target = store(target);
        std::optional<TextSpan> stored_value;
        if (data != nullptr && *data != '\0') {
            stored_value = store(data);
        }
        StoredNode& node = document_.nodes_.back();
        node.range.end = event_end();
        node.content = stored_target;
        node.value = stored_value;
    }

    XML_Parser parser_;
    std::uint32_t max_nodes_;
    Document document_;
    NodeIndex current_ = no_node;
    bool text_open_ = false;
    std::string_view stop_reason_;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> namespace_indices_;
};

}  // namespace detail

PdfResult<Document> parse(std::string_view text, const ParseOptions& options) {
    // The encoding given here overrides any declaration in the text: the text is always UTF-8.
    detail::ParserHandle parser(XML_ParserCreateNS("UTF-8", detail::name_separator));
    if (!parser) {
        return std::unexpected(PdfError::parse_detail(std::string(detail::out_of_memory_message)));
    }
    XML_SetReturnNSTriplet(parser.get(), XML_TRUE);
    detail::TreeBuilder builder(parser.get(), options.max_nodes);
    return builder.build(text);
}

std::string refusal_text(const PdfError& error) {
    const auto* parse = error.get_if<error::Parse>();
    return parse != nullptr ? parse->failure.text() : error.message();
}

}  // namespace tessik::xml
