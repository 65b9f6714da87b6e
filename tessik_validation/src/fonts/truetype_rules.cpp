#include <tessik/fonts/scanner.hpp>

// Encoding and cmap rules of simple TrueType fonts. Not written yet: they find nothing.
namespace tessik::font_embedding {

PdfResult<void> Scanner::inspect_truetype_font(const pdf::Dictionary&, std::optional<PdfObjectId>, const std::string&)
{
    return {};
}

}  // namespace tessik::font_embedding
