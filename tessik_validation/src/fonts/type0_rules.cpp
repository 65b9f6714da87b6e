#include <tessik/fonts/scanner.hpp>

// Rules on a Type 0 font as a whole: CIDSet, CIDToGIDMap, its CMap, CIDSystemInfo. Not written yet: they find nothing.
namespace tessik::font_embedding {

PdfResult<void> Scanner::inspect_composite_font(const pdf::Dictionary&, std::optional<PdfObjectId>,
                                                const std::string&, std::int64_t)
{
    return {};
}

}  // namespace tessik::font_embedding
