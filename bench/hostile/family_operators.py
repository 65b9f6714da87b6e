"""Content of one operator filling the default decoded total: seven streams of 32 MiB (the
per-stream cap), each the same operator again and again, on one page. At scale 4 the page lists
four times as many streams, past the total, which must end in the total's limit.

Each operator should cost about what decoding and tokenizing its bytes costs: an operator that
resolves, records or describes something again on every repeat shows here as a multiple of it.
bench/content/single_operator_content_bench.cpp times the same content against a plain decode and
tokenize of its bytes.
"""
import zlib

from pdf_writer import PdfWriter

STREAM_CAP = 32 * 1024 * 1024
STREAMS_AT_SCALE_1 = 7
FIRST_STREAM = 20

IMAGE = PdfWriter.stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         b"/BitsPerComponent 8", b"\x80")
FORM = PdfWriter.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 5 5 re f")
SHADING = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] "
           b"/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>")
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
GRAPHICS_STATE = b"<< /Type /ExtGState /LW 1 /op false >>"
COLOR_SPACE = b"[/Indexed /DeviceRGB 1 <000000FFFFFF>]"
SHADING_PATTERN = b"<< /PatternType 2 /Shading 8 0 R >>"
PROPERTY_LIST = b"<< /Lang (en-US) /MCID 0 >>"

# The resources every shape's page has, by object number.
RESOURCE_OBJECTS = {6: IMAGE, 7: FORM, 8: SHADING, 9: FONT, 10: GRAPHICS_STATE, 11: COLOR_SPACE,
                    12: SHADING_PATTERN, 13: PROPERTY_LIST}
RESOURCES = (b"<< /XObject << /Im0 6 0 R /Fm0 7 0 R >> /Shading << /Sh0 8 0 R >> /Font << /F1 9 0 R >> "
             b"/ExtGState << /GS0 10 0 R >> /ColorSpace << /CS0 11 0 R >> /Pattern << /P0 12 0 R >> "
             b"/Properties << /MC0 13 0 R >> >>")

# One repeat of each operator, as it fills its streams.
OPERATORS = [
    ("do-image", b"/Im0 Do\n"),
    ("do-form", b"/Fm0 Do\n"),
    ("sh", b"/Sh0 sh\n"),
    ("inline-image", b"BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI\n"),
    ("cs-scn", b"/CS0 cs 1 scn\n"),
    ("gs", b"/GS0 gs\n"),
    ("tf-tj", b"/F1 12 Tf (Hi) Tj\n"),
    ("bdc-emc", b"/P <</MCID 0>> BDC EMC\n"),
    ("q-Q", b"q Q\n"),
    ("re-f", b"0 0 10 10 re f\n"),
    # Beyond the common ones: a shading pattern selected again, a named property list with /Lang.
    ("scn-shading-pattern", b"/Pattern cs /P0 scn\n"),
    ("bdc-named-properties", b"/P /MC0 BDC EMC\n"),
]


def stream_data(unit):
    """One stream's bytes: the unit repeated up to the per-stream cap, compressed once."""
    return zlib.compress(unit * (STREAM_CAP // len(unit)), 9)


def make_operator_page(unit, scale):
    compressed = stream_data(unit)
    writer = PdfWriter()
    streams = STREAMS_AT_SCALE_1 * scale
    numbers = range(FIRST_STREAM, FIRST_STREAM + streams)
    contents = b"[" + b" ".join(f"{number} 0 R".encode() for number in numbers) + b"]"
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>")
    writer.add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents
               + b" /Resources " + RESOURCES + b" >>")
    writer.metadata(5)
    for number, body in RESOURCE_OBJECTS.items():
        writer.add(number, body)
    for number in numbers:
        writer.add(number, b"<< /Filter /FlateDecode /Length " + str(len(compressed)).encode() + b" >>\nstream\n"
                   + compressed + b"\nendstream")
    return writer.build()


def shape(unit):
    return lambda scale: make_operator_page(unit, scale)


SHAPES = [(name, shape(unit)) for name, unit in OPERATORS]
