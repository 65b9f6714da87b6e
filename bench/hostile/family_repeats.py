"""One shared object repeated many times over: an image with N alternates painted N times on one
page, and N optional-content configurations that all name one configuration with a long /Order
(10,000 entries).

Everything but the streams sits in one compressed object stream, so that the long arrays cost a
few bytes of file. Scale multiplies N.
"""
from pdf_writer import PdfWriter


def page_document(writer, content, resources=b"", catalog_entries=b"", part="2"):
    """Catalog, page tree, one page painting `content` (under Flate) with `resources`, metadata."""
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R " + catalog_entries + b" >>")
    writer.add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
                  + resources + b" >> >>")
    writer.add(4, PdfWriter.stream(b"", content, flate=1))
    writer.metadata(5, part)
    return writer


def image(entries=b""):
    return PdfWriter.stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                            b"/BitsPerComponent 8 " + entries, b"\x80")


def painted_alternates(count):
    """An image whose /Alternates lists `count` entries, painted `count` times."""
    def make(scale):
        n = count * scale
        writer = page_document(PdfWriter(), b"q 1 0 0 1 0 0 cm /Im0 Do Q\n" * n,
                               resources=b"/XObject << /Im0 10 0 R >>")
        writer.add(10, image(b"/Alternates 11 0 R"))
        writer.add(11, b"[" + b"12 0 R " * n + b"]")
        writer.add(12, b"<< /Image 13 0 R >>")
        writer.add(13, image())
        return writer.build(packed=True)
    return make


def shared_configurations(count, order_length):
    """/Configs naming one configuration `count` times, whose /Order names the first of two
    groups `order_length` times and never the second, so that it is judged incomplete."""
    def make(scale):
        n = count * scale
        writer = page_document(PdfWriter(), b"", catalog_entries=b"/OCProperties 10 0 R")
        writer.add(10, b"<< /OCGs [20 0 R 21 0 R] /D 11 0 R /Configs 12 0 R >>")
        writer.add(11, b"<< /Name (Default) /Order [20 0 R 21 0 R] >>")
        writer.add(12, b"[" + b"13 0 R " * n + b"]")
        writer.add(13, b"<< /Name (Other) /Order [" + b"20 0 R " * order_length + b"] >>")
        writer.add(20, b"<< /Type /OCG /Name (first) >>")
        writer.add(21, b"<< /Type /OCG /Name (second) >>")
        return writer.build(packed=True)
    return make


SHAPES = [
    ("alternates_4000", painted_alternates(4000)),
    ("alternates_8000", painted_alternates(8000)),
    ("configs_40000", shared_configurations(40000, 10000)),
]
