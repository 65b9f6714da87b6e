#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tessik/pdf/document.hpp>

namespace tessik::test {

// Numbered object bodies, each written as "N 0 obj" (a body may be a whole stream).
using ObjectBodies = std::vector<std::pair<std::uint32_t, std::string>>;

// A PDF file of the objects under a classic cross-reference table and the trailer text.
std::string pdf_with_objects(const ObjectBodies& objects, std::string_view trailer = "<< /Root 1 0 R >>");

// The same file loaded; throws when it does not load.
pdf::Document load_objects(const ObjectBodies& objects, std::string_view trailer = "<< /Root 1 0 R >>");

}  // namespace tessik::test
