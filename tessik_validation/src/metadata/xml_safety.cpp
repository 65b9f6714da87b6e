/*
 * Limits how deeply XML may nest, in two ways: a scan of the raw text that needs no tree, and a
 * walk over a parsed document. The scan steps over comments, CDATA and processing instructions,
 * refuses other "<!" markup and counts open tags; the walk counts element levels. Both report the
 * limit in the same words, and is_bound_refusal later tells such refusals from other errors by
 * comparing that text.
 */
#include <tessik/metadata/xml_safety.hpp>

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tessik::xml_safety {

namespace {

constexpr std::string_view declaration_refused =
    "DTD and XML declarations other than comments or CDATA are disabled";
constexpr std::string_view unterminated_construct = "unterminated XML construct";
constexpr std::string_view unterminated_tag = "unterminated XML tag";

// Shared by the message builder and by is_bound_refusal, which matches only this prefix because
// the limit that follows varies.
constexpr std::string_view depth_exceeded_prefix = "XML nesting depth exceeds ";

std::string depth_exceeded(std::size_t max_depth) { return fmt::format("{}{}", depth_exceeded_prefix, max_depth); }

bool is_tag_space(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

// The constructs the pre-scan steps over whole, each with the bytes that close it.
struct SkippedConstruct {
    std::string_view opener;
    std::string_view closer;
};
constexpr SkippedConstruct skipped_constructs[] = {
    {"<!--", "-->"},
    {"<![CDATA[", "]]>"},
    {"<?", "?>"},
};

// Position just after the closer of a construct that opens at `position`, if one opens there.
std::optional<std::expected<std::size_t, std::string_view>> skip_construct(std::string_view text,
                                                                           std::size_t position) {
    for (const SkippedConstruct& construct : skipped_constructs) {
        if (text.substr(position).starts_with(construct.opener)) {
            // The search starts after the opener so that its own bytes cannot serve as the closer:
            // "<!-->" is not a complete comment. For "<!--a-->" at 0 the closer is found at 5 and
            // the result is 8.
            const std::size_t closer = text.find(construct.closer, position + construct.opener.size());
            if (closer == std::string_view::npos) {
                return std::unexpected(unterminated_construct);
            }
            return closer + construct.closer.size();
        }
    }
    return std::nullopt;
}

}  // namespace

// Expects `start` just after the "<". A ">" inside a quoted value does not end the tag. Spaces
// before the ">" are ignored when looking for the slash, so "a / >" is self-closing, while in `a
// b="/">` the last significant byte is the quote and it is not.
std::optional<TagEnd> find_xml_tag_end(std::string_view text, std::size_t start) {
    char quote = '\0';
    char last_significant = '\0';
    for (std::size_t position = start; position < text.size(); ++position) {
        const char byte = text[position];
        if (quote != '\0') {
            if (byte == quote) {
                quote = '\0';
            }
        } else if (byte == '"' || byte == '\'') {
            quote = byte;
        } else if (byte == '>') {
            return TagEnd{position, last_significant == '/'};
        }
        if (!is_tag_space(byte)) {
            last_significant = byte;
        }
    }
    return std::nullopt;
}

PdfResult<void> preflight_xml_depth(std::string_view text, std::size_t max_depth) {
    std::size_t position = 0;
    std::size_t depth = 0;
    while (true) {
        position = text.find('<', position);
        if (position == std::string_view::npos) {
            return {};
        }
        if (auto skipped = skip_construct(text, position)) {
            // The outer optional says whether a construct opens here, the inner expected whether
            // it was closed.
            if (!*skipped) {
                return std::unexpected(PdfError::parse_detail(std::string(skipped->error())));
            }
            position = **skipped;
            continue;
        }
        // Must come after skip_construct, since comments and CDATA also begin with "<!".
        if (text.substr(position).starts_with("<!")) {
            return std::unexpected(PdfError::parse_detail(std::string(declaration_refused)));
        }
        const std::optional<TagEnd> tag_end = find_xml_tag_end(text, position + 1);
        if (!tag_end) {
            return std::unexpected(PdfError::parse_detail(std::string(unterminated_tag)));
        }
        if (text.substr(position).starts_with("</")) {
            // Stays at zero on a stray closing tag; the unsigned count would otherwise wrap to a
            // huge depth.
            depth -= depth > 0 ? 1 : 0;
        } else if (!tag_end->self_closing) {
            ++depth;
            // With a limit of 2, "<a><b><c>" is refused at the third tag, while "<a><b><c/>"
            // passes because self-closing tags are not counted.
            if (depth > max_depth) {
                return std::unexpected(PdfError::parse_detail(depth_exceeded(max_depth)));
            }
        }
        position = tag_end->position + 1;
    }
}

xml::ParseOptions bounded_parsing_options(std::uint32_t max_nodes) { return xml::ParseOptions{.max_nodes = max_nodes}; }

// Uses an explicit stack, so a deep tree cannot exhaust the call stack. The root has depth 0 and
// each element is one deeper than its parent; other nodes take their parent's depth. Unlike the
// text scan, this counts empty elements too.
PdfResult<void> validate_xml_depth(const xml::Document& document, std::size_t max_depth) {
    std::vector<std::pair<xml::NodeIndex, std::size_t>> pending{{document.root().index(), 0}};
    while (!pending.empty()) {
        const auto [index, depth] = pending.back();
        pending.pop_back();
        if (depth > max_depth) {
            return std::unexpected(PdfError::parse_detail(depth_exceeded(max_depth)));
        }
        for (xml::Node child : document.node(index).children()) {
            pending.emplace_back(child.index(), child.is_element() ? depth + 1 : depth);
        }
    }
    return {};
}

// Unterminated constructs and tags are not among these refusals. The comparison is by exact
// wording, so a message changed in one place only would no longer be recognised.
bool is_bound_refusal(const PdfError& error)
{
    const std::string refusal = xml::refusal_text(error);
    return refusal == declaration_refused || refusal.starts_with(depth_exceeded_prefix) ||
           refusal == xml::nodes_limit_message || refusal == xml::document_type_message;
}

}  // namespace tessik::xml_safety
