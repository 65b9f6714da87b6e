#pragma once

// The built-in knowledge of the XMP schemas that PDF/A predefines: the properties with their
// type keys, the structured value types with their fields, the scalar type keys and the types
// that every PDF/A extension schema may use without declaring them.

#include <optional>
#include <span>
#include <string_view>

namespace tessik::metadata {

// One predefined property: namespace URI, local name and type key (lower case, array kinds as
// "bag ", "seq " or "alt " before the item type, "lang alt" for a language alternative).
struct PredefinedProperty {
    std::string_view namespace_uri;
    std::string_view name;
    std::string_view type;
};

// The properties of the 2004 XMP specification that every profile predefines.
std::span<const PredefinedProperty> predefined_xmp2004_properties();

// The properties PDF/A-2 and PDF/A-3 predefine besides; searched before the table above. It
// repeats four of its lines, two of them with another type.
std::span<const PredefinedProperty> predefined_pdfa_2_or_3_properties();

struct StructureField {
    std::string_view name;
    std::string_view type;
};

// A built-in structured value type: the namespace of its fields and the fields in order.
struct StructuredType {
    std::string_view namespace_uri;
    std::span<const StructureField> fields;
};

// The structured type of a type key, none for any other key.
std::optional<StructuredType> structured_xmp_type(std::string_view type_key);

// The fifteen keys of simple (scalar) types.
bool is_scalar_xmp_type(std::string_view type_key);

// The 28 type keys every extension schema may use without declaring them.
std::span<const std::string_view> base_xmp_types();

}  // namespace tessik::metadata
