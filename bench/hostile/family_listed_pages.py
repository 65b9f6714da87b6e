"""A document of many ordinary pages whose page tree lists every page more than once, so that the
pages share their content streams: a page listed again repeats what its first listing recorded,
and such a recording should cost about what the execution it stands for keeps.

- listed_text_pages: 2,000 pages, each with its own content stream showing ten lines of its own
  text in a simple font and in a Type 0 font, selecting a colour space and a graphics state of
  the shared resources and painting a shared form; the page tree lists every page `scale` times.

Scale is the number of listings, not a size: memory at 2 and 4 listings against 1 is what it shows.
"""
from pdf_writer import PdfWriter

PAGES = 2000
LINES = 10
FIRST_PAGE = 100


def page_content(page):
    lines = []
    for line in range(LINES):
        text = f"Page {page} line {line}: the quick brown fox jumps over the lazy dog".encode()
        cids = "".join(f"{(page * 31 + line * 7 + index) % 2000 + 1:04X}" for index in range(24)).encode()
        lines.append(b"BT /F1 10 Tf 20 %d Td (%s) Tj ET BT /F2 10 Tf 20 %d Td <%s> Tj ET"
                     % (780 - line * 30, text, 765 - line * 30, cids))
    return (b"q /GS0 gs /CS0 cs 0.2 0.4 0.6 sc 0 0 1 rg 10 10 100 20 re f Q\n"
            + b"\n".join(lines) + b"\nq /Fm0 Do Q\n")


def listed_text_pages(scale):
    writer = PdfWriter()
    numbers = [FIRST_PAGE + 2 * index for index in range(PAGES)]
    kids = b" ".join(b"%d 0 R" % number for number in numbers * scale)
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>")
    writer.add(2, b"<< /Type /Pages /Kids [" + kids + b"] /Count " + str(PAGES * scale).encode()
               + b" /Resources 6 0 R >>")
    writer.metadata(5)
    writer.add(6, b"<< /Font << /F1 7 0 R /F2 8 0 R >> /ExtGState << /GS0 << /CA 1 /ca 1 >> >>"
               b" /ColorSpace << /CS0 [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >>"
               b" /XObject << /Fm0 10 0 R >> >>")
    writer.add(7, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    writer.add(8, b"<< /Type /Font /Subtype /Type0 /BaseFont /Song /Encoding /Identity-H"
               b" /DescendantFonts [9 0 R] >>")
    writer.add(9, b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Song"
               b" /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 >>")
    writer.add(10, PdfWriter.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 50 50]",
                                    b"0 0 1 rg 0 0 50 50 re f BT /F1 8 Tf 2 2 Td (Letterhead) Tj ET", flate=1))
    for page, number in enumerate(numbers):
        writer.add(number, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>"
                   % (number + 1))
        writer.add(number + 1, PdfWriter.stream(b"", page_content(page), flate=1))
    return writer.build(packed=True)


SHAPES = [
    ("listed_text_pages", listed_text_pages),
]
