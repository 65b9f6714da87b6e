/*
 * Finds identification properties that sit in the right namespace but are written with another
 * prefix. Each inspect function runs a table of property names through one shared loop, which
 * looks a property up by namespace URI and compares the prefix as spelled in the XML text. That
 * text must therefore be the one the properties were read from. The result is the set of numbers
 * of the failed checks, empty when none fails.
 */
#include <tessik/metadata/identification.hpp>

#include <array>

namespace tessik::metadata {

namespace {

// One identification property and the number under which a wrong prefix is reported. The
// numbers are shared with the rule catalogue.
struct PrefixCheck {
    std::string_view local_name;
    std::uint8_t number;
};

constexpr std::array pdfa_prefix_checks{
    PrefixCheck{"part", 4},
    PrefixCheck{"conformance", 5},
    PrefixCheck{"amd", 6},
    PrefixCheck{"corr", 7},
};

// A number means different things in the two tables: 4 is "part" above and "amd" here, so the two
// result sets must be kept apart.
constexpr std::array pdfua_prefix_checks{
    PrefixCheck{"part", 3},
    PrefixCheck{"amd", 4},
    PrefixCheck{"corr", 5},
};

std::set<std::uint8_t> failed_prefix_checks(std::span<const XmpProperty> properties, std::string_view xml_text,
                                            std::string_view namespace_uri, std::string_view expected_prefix,
                                            std::span<const PrefixCheck> checks) {
    std::set<std::uint8_t> failed;
    for (const PrefixCheck& check : checks) {
        if (identification_property_has_wrong_prefix(properties, xml_text, namespace_uri, check.local_name,
                                                      expected_prefix)) {
            failed.insert(check.number);
        }
    }
    return failed;
}

}  // namespace

bool identification_property_has_wrong_prefix(std::span<const XmpProperty> top_level_properties,
                                              std::string_view xml_text, std::string_view namespace_uri,
                                              std::string_view local_name, std::string_view expected_prefix) {
    const std::optional<XmpProperty> property = first_property(top_level_properties, namespace_uri, local_name);
    // An absent property has no prefix to judge, so it is not a failure here.
    if (!property) {
        return false;
    }
    const std::optional<std::string_view> prefix = property->prefix(xml_text);
    // A prefix that cannot be determined is no failure either. The comparison is exact: "pdfa" on
    // the PDF/A part property differs from "pdfaid", so number 4 is reported.
    return prefix && *prefix != expected_prefix;
}

std::set<std::uint8_t> inspect_identification_prefixes(std::span<const XmpProperty> top_level_properties,
                                                       std::string_view xml_text) {
    return failed_prefix_checks(top_level_properties, xml_text, pdfa_identification_namespace, "pdfaid",
                                pdfa_prefix_checks);
}

std::set<std::uint8_t> inspect_pdfua_identification_prefixes(std::span<const XmpProperty> top_level_properties,
                                                             std::string_view xml_text) {
    return failed_prefix_checks(top_level_properties, xml_text, pdfua_identification_namespace, "pdfuaid",
                                pdfua_prefix_checks);
}

}  // namespace tessik::metadata
