#pragma once

// Fixed bounds for every XML text the validator parses (XMP packets, XFA forms): a byte pre-scan
// that refuses declarations and deep nesting before any tree is built, the reader options that
// refuse document type declarations and cap the node count, and a depth check of the built tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tessik/error.hpp>
#include <tessik/fixed_ceilings.hpp>
#include <tessik/metadata/xml.hpp>

namespace tessik::xml_safety {

// Element levels allowed by both depth checks, and nodes allowed in one tree.
inline constexpr std::size_t max_xml_depth = fixed_ceilings::xml_depth;
inline constexpr std::uint32_t max_xml_nodes = fixed_ceilings::xml_nodes;

// Refuses, from the bytes alone, every "<!" construct other than a comment or CDATA section,
// unterminated constructs and tags, and start tags nested deeper than `max_depth`.
PdfResult<void> preflight_xml_depth(std::string_view text, std::size_t max_depth);

// Reader options with document type declarations refused and the tree capped at `max_nodes`.
xml::ParseOptions bounded_parsing_options(std::uint32_t max_nodes);

// Refuses a tree with an element more than `max_depth` levels below the document root.
PdfResult<void> validate_xml_depth(const xml::Document& document, std::size_t max_depth);

// True when a refusal of the checks above or of the bounded reader comes from a bound (a
// declaration, the nesting depth, the node cap) rather than from malformed text.
bool is_bound_refusal(const PdfError& refusal);

// Where the quoted-aware scan for the end of a tag stopped: the position of its ">" and whether
// the tag closes itself ("/" as its last byte that is not white space).
struct TagEnd {
    std::size_t position = 0;
    bool self_closing = false;
};

// From `start` (the byte after a "<"), finds the ">" that ends the tag outside quoted values;
// none when the text ends first.
std::optional<TagEnd> find_xml_tag_end(std::string_view text, std::size_t start);

}  // namespace tessik::xml_safety
