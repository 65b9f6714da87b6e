// The 49 standard structure types, sorted byte by byte for a binary search, and those of them
// PDF 1.4 lacks.

#include <tessik/structure/role_map.hpp>

#include <algorithm>
#include <array>

namespace tessik::document_features {
namespace {

constexpr std::array<std::string_view, 49> standard_types = {
    "Annot",  "Art",   "BibEntry", "BlockQuote", "Caption", "Code",      "Div",       "Document", "Figure", "Form",
    "Formula", "H",    "H1",       "H2",         "H3",      "H4",        "H5",        "H6",       "Index",  "L",
    "LBody",  "LI",    "Lbl",      "Link",       "NonStruct", "Note",    "P",         "Part",     "Private", "Quote",
    "RB",     "RP",    "RT",       "Reference",  "Ruby",    "Sect",      "Span",      "TBody",    "TD",     "TFoot",
    "TH",     "THead", "TOC",      "TOCI",       "TR",      "Table",     "WP",        "WT",       "Warichu",
};

static_assert(std::ranges::is_sorted(standard_types));

// The 11 of them that PDF 1.4 does not define: the ruby and warichu annotations, the table
// sections and Annot came with PDF 1.5.
constexpr std::array<std::string_view, 11> types_after_pdf_1_4 = {
    "Annot", "RB", "RP", "RT", "Ruby", "TBody", "TFoot", "THead", "WP", "WT", "Warichu",
};

static_assert(std::ranges::is_sorted(types_after_pdf_1_4));

}  // namespace

std::optional<std::string_view> standard_structure_type(std::string_view name, StandardTypes list)
{
    const auto found = std::ranges::lower_bound(standard_types, name);
    if (found == standard_types.end() || *found != name) {
        return std::nullopt;
    }
    if (list == StandardTypes::Pdf14 && std::ranges::binary_search(types_after_pdf_1_4, name)) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace tessik::document_features
