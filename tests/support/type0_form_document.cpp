/*
 * Builds a PDF in which many painters draw one shared text form. The catalog, font and form come
 * first under fixed object numbers, then the painters from first_painter upwards, as forms drawn
 * by a single page or as pages of their own. Both painter functions also write the page tree and
 * finish with the cross-reference table, so no object can be added after them.
 */
#include "type0_form_document.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "pdf_builder.hpp"

namespace tessik::test {

namespace {

constexpr std::uint32_t font_object = 4;
constexpr std::uint32_t text_form_object = 6;
constexpr std::uint32_t first_painter = 7;

// Each code becomes four hex digits, or two bytes, and the last is cut when the count is odd: 3
// bytes with 2 distinct codes give 00000001, trimmed to 000000. distinct_codes must not be zero if
// bytes isn't, and above 65536 a code could need a fifth digit.
std::string text_hex(std::size_t bytes, std::size_t distinct_codes)
{
    std::string hex;
    hex.reserve(2 * bytes);
    for (std::size_t code = 0; 2 * code < bytes; ++code) {
        hex += fmt::format("{:04x}", code % distinct_codes);
    }
    hex.resize(2 * bytes);
    return hex;
}

void add_text_form(PdfBuilder& builder, std::size_t bytes, std::size_t distinct_codes)
{
    PdfBuilder::StreamOptions flate;
    flate.flate = true;
    builder.object(font_object, 0,
                   fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H"
                               " /DescendantFonts [{} 0 R] >>",
                               font_object + 1));
    builder.object(font_object + 1, 0, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide >>");
    builder.stream(text_form_object, 0,
                   fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 {} 0 R >> >>",
                               font_object),
                   fmt::format("BT /F1 10 Tf <{}> Tj ET", text_hex(bytes, distinct_codes)), flate);
}

// The shift by index makes each painter's content differ even without text of its own, and q and Q
// confine it to that painter. Own codes repeat after 65536 painters, own bytes after 256.
std::string painting_content(std::size_t index, Type0PainterText text)
{
    const std::string own = text == Type0PainterText::OwnCode ? fmt::format("BT /F1 10 Tf <{:04x}> Tj ET ", index % 65536)
                            : text == Type0PainterText::OwnByte ? fmt::format("BT /F1 10 Tf <{:02x}> Tj ET ", index % 256)
                                                                : "";
    return fmt::format("{}q 1 0 0 1 {} 0 cm /B Do Q", own, index);
}

std::string painter_resources(Type0PainterText text)
{
    // The font is listed only for painters that show text themselves; the text form carries its
    // own resources.
    const std::string fonts =
        text != Type0PainterText::None ? fmt::format(" /Font << /F1 {} 0 R >>", font_object) : "";
    return fmt::format("<< /XObject << /B {} 0 R >>{} >>", text_form_object, fonts);
}

// With 3 forms, the painters are objects 7 to 9, the page's content is 10 and /Size is 11.
void add_painting_forms(PdfBuilder& builder, std::size_t forms, Type0PainterText text)
{
    std::string names;
    std::string content;
    for (std::size_t form = 0; form < forms; ++form) {
        names += fmt::format(" /A{} {} 0 R", form, first_painter + form);
        content += fmt::format("/A{} Do\n", form);
        builder.stream(static_cast<std::uint32_t>(first_painter + form), 0,
                       fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources {}", painter_resources(text)),
                       painting_content(form, text));
    }
    builder.object(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.object(3, 0, fmt::format("<< /Type /Page /Parent 2 0 R /Resources << /XObject <<{} >> >> /Contents {} 0 R >>",
                                     names, first_painter + forms));
    builder.stream(static_cast<std::uint32_t>(first_painter + forms), 0, "", content);
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", first_painter + forms + 1));
}

// Each page takes two numbers, itself and then its content: 3 pages fill objects 7 to 12, so /Size
// is 13.
void add_painting_pages(PdfBuilder& builder, std::size_t pages, Type0PainterText text)
{
    std::string kids;
    for (std::size_t page = 0; page < pages; ++page) {
        const auto object = static_cast<std::uint32_t>(first_painter + 2 * page);
        kids += fmt::format(" {} 0 R", object);
        builder.object(object, 0,
                       fmt::format("<< /Type /Page /Parent 2 0 R /Resources {} /Contents {} 0 R >>", painter_resources(text),
                                   object + 1));
        builder.stream(object + 1, 0, "", painting_content(page, text));
    }
    builder.object(2, 0, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
    // The pages are numbered from first_painter, so object 3 is unused here; writing it as null
    // leaves no gap in the numbering.
    builder.object(3, 0, "null");
    builder.xref_table(fmt::format("<< /Size {} /Root 1 0 R >>", first_painter + 2 * pages));
}

}  // namespace

std::string type0_form_document(std::size_t painters, std::size_t text_bytes, std::size_t distinct_codes,
                                Type0FormPainters painted_by, Type0PainterText painter_text)
{
    PdfBuilder builder;
    builder.header().object(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
    add_text_form(builder, text_bytes, distinct_codes);
    if (painted_by == Type0FormPainters::Forms) {
        add_painting_forms(builder, painters, painter_text);
    } else {
        add_painting_pages(builder, painters, painter_text);
    }
    return builder.build();
}

}  // namespace tessik::test
