#include <tessik/fonts/scanner.hpp>

// What the content renders with each font: .notdef, glyphs missing from the program, widths. Not written yet: they find nothing.
namespace tessik::font_embedding {

PdfResult<void> Scanner::cache_rendered_cids()
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_notdef_glyphs()
{
    return {};
}

PdfResult<void> Scanner::inspect_pdfua1_notdef_glyphs()
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_truetype_glyphs()
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_type1_glyphs()
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_type3_glyphs()
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_cff_type1_glyphs()
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_cidfont_glyphs()
{
    return {};
}

}  // namespace tessik::font_embedding
