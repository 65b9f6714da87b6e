#include <tessik/metadata_schemas.hpp>

namespace tessik::metadata {

// The schema tables and the extension-schema tests are not built yet; until they are, no
// property is reported.
XmpSchemaFindings inspect_xmp_schemas(const xml::Node& /*rdf*/, std::string_view /*xml_text*/,
                                      bool /*pdfa_2_or_3*/) {
    return {};
}

}  // namespace tessik::metadata
