// The annotation subtypes each profile family accepts.

#include <tessik/structure/annotations.hpp>

#include <algorithm>
#include <array>

namespace tessik::annotations {

namespace {

// The declared size must equal the number of names: a spare slot would hold an empty view, which
// an empty subtype would then match.
constexpr std::array<std::string_view, 16> pdfa1_subtypes = {
    "Text",     "Link",      "FreeText", "Line", "Square", "Circle", "Highlight",   "Underline",
    "Squiggly", "StrikeOut", "Stamp",    "Ink",  "Popup",  "Widget", "PrinterMark", "TrapNet",
};

// The PDF/A-1 names plus Polygon, PolyLine, Caret, FileAttachment, Watermark and Redact.
constexpr std::array<std::string_view, 22> pdfa2_subtypes = {
    "Text",      "Link",      "FreeText", "Line",  "Square", "Circle",         "Polygon",     "PolyLine",
    "Highlight", "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret",       "Ink",         "Popup",
    "FileAttachment", "Widget", "PrinterMark", "TrapNet", "Watermark", "Redact",
};

}  // namespace

// The match is exact and case-sensitive, so "link" is refused; a missing /Subtype has to be
// handled by the caller.
bool is_pdfa1_annotation_subtype(std::string_view subtype)
{
    return std::ranges::find(pdfa1_subtypes, subtype) != pdfa1_subtypes.end();
}

bool is_pdfa2_annotation_subtype(std::string_view subtype)
{
    return std::ranges::find(pdfa2_subtypes, subtype) != pdfa2_subtypes.end();
}

}  // namespace tessik::annotations
