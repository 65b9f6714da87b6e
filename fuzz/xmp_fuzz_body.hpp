#pragma once

// The work of the XMP fuzz target, shared with the test that replays kept inputs: reads the bytes
// as a metadata stream's decoded data through every layer the validator uses (the text decoders,
// the XML reader under its node cap, the packet loader with its screening and depth bounds, the
// RDF grammar and the XMP property model with its schema checks), then as a whole with parse_xmp.
// Beyond crashes it aborts when a decoder gives invalid UTF-8, when a tree holds more nodes than
// its cap or a node range outside its text, when a refusal has no text, or when the layers and
// parse_xmp disagree on whether the packet is usable.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <tessik/metadata/metadata.hpp>
#include <tessik/metadata/packet.hpp>
#include <tessik/metadata/rdf.hpp>
#include <tessik/metadata/schemas.hpp>
#include <tessik/metadata/xml.hpp>
#include <tessik/metadata/xml_safety.hpp>
#include <tessik/metadata/xmp.hpp>
#include <tessik/utf8.hpp>

#include "fuzz_check.hpp"

namespace tessik::fuzz {

// Small enough that the fuzzer meets the cap, large enough for real packets.
inline constexpr std::uint32_t xmp_fuzz_node_cap = 512;

inline void check_tree(const xml::Document& tree, std::string_view text, std::uint32_t cap)
{
    require(tree.node_count() <= cap, "a tree holds no more nodes than its cap");
    for (xml::NodeIndex index = 0; index < tree.node_count(); ++index) {
        const xml::ByteRange range = tree.node(index).range();
        require(range.begin <= range.end && range.end <= text.size(), "node ranges lie in the parsed text");
    }
}

inline void decode_every_way(std::string_view input)
{
    for (const bool big_endian : {false, true}) {
        require(utf8::is_valid(metadata::decode_utf16_lossy(input, big_endian)), "UTF-16 decodes to UTF-8");
        require(utf8::is_valid(metadata::decode_utf32(input, big_endian)), "UTF-32 decodes to UTF-8");
    }
    // Keeps multi-byte sequences by their shape only; the packet decoder cleans up after it.
    static_cast<void>(metadata::repair_latin1_utf8(input));
    std::string text = metadata::decode_xml(input);
    require(utf8::is_valid(text), "packet decoding gives UTF-8");
    const auto tree = xml::parse(text, xml_safety::bounded_parsing_options(xmp_fuzz_node_cap));
    if (tree) {
        check_tree(*tree, text, xmp_fuzz_node_cap);
    } else {
        require(!xml::refusal_text(tree.error()).empty(), "an XML refusal has a text");
    }
    metadata::repair_xml_controls(text);
    require(utf8::is_valid(text), "control repair keeps UTF-8");
}

// The packet layer by layer, as parse_xmp goes; true when the packet is usable.
inline bool read_packet_layers(std::string_view input)
{
    const auto packet = metadata::load_xmp_packet(input);
    if (!packet) {
        require(!xml::refusal_text(packet.error()).empty(), "a packet refusal has a text");
        return false;
    }
    check_tree(packet->tree, packet->text, xml_safety::max_xml_nodes);
    require(xml_safety::validate_xml_depth(packet->tree, xml_safety::max_xml_depth).has_value(),
            "a loaded packet is within the depth bound");
    const auto root = metadata::select_xmp_root(packet->tree);
    if (!root) {
        return true;
    }
    const std::string_view text = packet->text;
    if (!metadata::validate_cdata_usage(root->rdf, text) || !metadata::validate_rdf_package(root->rdf, text)) {
        return false;
    }
    for (const bool pdfa_2_or_3 : {false, true}) {
        static_cast<void>(metadata::inspect_xmp_schemas(root->rdf, text, pdfa_2_or_3));
    }
    for (const metadata::XmpProperty& property : metadata::top_level_properties(root->rdf, text)) {
        static_cast<void>(property.value());
        static_cast<void>(property.array_items());
        static_cast<void>(metadata::localized_text_value(property.node()));
        static_cast<void>(metadata::ordered_array_values(property.node()));
    }
    return true;
}

inline void read_xmp_bytes(std::string_view input)
{
    decode_every_way(input);
    const bool usable = read_packet_layers(input);
    const auto facts = metadata::parse_xmp(input);
    require(facts.has_value() == usable, "parse_xmp refuses exactly the packets its layers refuse");
    if (!facts) {
        require(!xml::refusal_text(facts.error()).empty(), "an XMP refusal has a text");
    }
}

}  // namespace tessik::fuzz
