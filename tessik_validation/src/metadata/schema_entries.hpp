#pragma once

// The texts that name a property in the schema checks' result sets.

#include <string>
#include <string_view>

namespace tessik::metadata {

// "{namespace}name"
inline std::string property_entry(std::string_view namespace_uri, std::string_view name) {
    std::string entry;
    entry.reserve(namespace_uri.size() + name.size() + 2);
    entry.append("{").append(namespace_uri).append("}").append(name);
    return entry;
}

// "{namespace}name (type)"
inline std::string value_type_entry(std::string_view namespace_uri, std::string_view name, std::string_view type) {
    std::string entry = property_entry(namespace_uri, name);
    entry.append(" (").append(type).append(")");
    return entry;
}

}  // namespace tessik::metadata
