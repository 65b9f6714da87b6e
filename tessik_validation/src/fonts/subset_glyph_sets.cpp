#include <tessik/fonts/scanner.hpp>

// /CharSet and /CIDSet of font subsets against the programs and the rendered glyphs. Not written yet: they find nothing.
namespace tessik::font_embedding {

PdfResult<void> Scanner::inspect_type1_subset_font(const pdf::Dictionary&, std::optional<PdfObjectId>,
                                                   const std::string&)
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_type1_subset_charsets()
{
    return {};
}

PdfResult<void> Scanner::inspect_rendered_cid_subset_sets()
{
    return {};
}

PdfResult<void> Scanner::inspect_cid_subset_sets_pdfua1()
{
    return {};
}

}  // namespace tessik::font_embedding
