#pragma once

// PDF/A and PDF/UA require their identification properties to be written with the standard
// prefixes pdfaid and pdfuaid, whatever the packet's namespace declarations say. These checks
// read the prefix as written and report each failed check by its fixed number, which the rule
// catalogue turns into a rule failure.

#include <cstdint>
#include <set>
#include <span>
#include <string_view>

#include <tessik/metadata/xmp.hpp>

namespace tessik::metadata {

// Numbers 4 (part), 5 (conformance), 6 (amd) and 7 (corr) of the pdfaid properties written
// under another prefix.
std::set<std::uint8_t> inspect_identification_prefixes(std::span<const XmpProperty> top_level_properties,
                                                       std::string_view xml_text);

// Numbers 3 (part), 4 (amd) and 5 (corr) of the pdfuaid properties written under another prefix.
std::set<std::uint8_t> inspect_pdfua_identification_prefixes(std::span<const XmpProperty> top_level_properties,
                                                             std::string_view xml_text);

// Whether the first top-level property of that name is written with a prefix other than
// `expected_prefix` (compared byte for byte). A missing property, or one written in a default
// namespace without any prefix, passes.
bool identification_property_has_wrong_prefix(std::span<const XmpProperty> top_level_properties,
                                              std::string_view xml_text, std::string_view namespace_uri,
                                              std::string_view local_name, std::string_view expected_prefix);

}  // namespace tessik::metadata
