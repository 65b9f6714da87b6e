#include <tessik/fonts/scanner.hpp>

// Unicode mappings of rendered codes, reserved values and private-use text. Not written yet: they find nothing.
namespace tessik::font_embedding {

PdfResult<void> Scanner::inspect_rendered_unicode_mappings()
{
    return {};
}

PdfResult<void> Scanner::inspect_unicode_values()
{
    return {};
}

PdfResult<void> Scanner::inspect_unicode_pua_actual_text()
{
    return {};
}

}  // namespace tessik::font_embedding
