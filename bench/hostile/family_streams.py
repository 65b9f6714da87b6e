"""Streams outside content that decode to the per-stream cap from a few hundred bytes: each is
Flate over Flate, a small header or program text followed by padding up to 32 MiB, and every
file holds several, so that only the document's decoded total bounds the work.

Scale 1 is the size the shape was first met at (eight streams, or the 32 tint transforms);
scale 4 holds four times as many.
"""
import functools
import struct
import zlib

from pdf_writer import PdfWriter, one_page, xmp_packet

CAP = 32 << 20  # the default max_decoded_stream_size
STREAMS = 8


@functools.lru_cache(maxsize=None)
def _deflated_head(head, filler, tail_length):
    """A compressor that has taken `head` and the filler up to where a tail of `tail_length`
    bytes ends the data at the cap; copies of it finish each stream of a shape at little cost."""
    compressor = zlib.compressobj(9)
    body = compressor.compress(head + filler * (CAP - len(head) - tail_length))
    return compressor, body


# After a flush to a byte boundary, a final block of the reserved type 3: inflating stops there
# with an error, whatever came before.
BROKEN_BLOCK = b"\x07"


def twice(entries, head, tail=b"", filler=b"\0", length=0, broken=False):
    """A stream of `head`, `filler` bytes and `tail`, CAP bytes in all, under Flate twice; the
    stored data is padded to `length` bytes (what follows the end of Flate data is ignored).
    `broken`: the inner Flate data fails right after the CAP bytes (the outer data is intact)."""
    compressor, body = _deflated_head(head, filler, len(tail))
    finishing = compressor.copy()
    once = body + finishing.compress(tail)
    once += finishing.flush(zlib.Z_SYNC_FLUSH) + BROKEN_BLOCK if broken else finishing.flush()
    data = zlib.compress(once, 9)
    data += b"\0" * (length - len(data))
    return (b"<< /Filter [/FlateDecode /FlateDecode] " + entries + b" /Length %d >>\nstream\n" % len(data)
            + data + b"\nendstream")


def icc_header():
    """A 128-byte display RGB profile header of version 2.1."""
    header = bytearray(128)
    header[0:4] = struct.pack(">I", CAP)
    header[8] = 2
    header[9] = 0x10
    header[12:16] = b"mntr"
    header[16:20] = b"RGB "
    header[20:24] = b"XYZ "
    header[36:40] = b"acsp"
    return bytes(header)


def page_with(resources, content, catalog_entries=b""):
    """Objects 1 to 5 of one page (see one_page); the shape's objects follow from FIRST on."""
    writer = PdfWriter()
    one_page(writer, page_entries=b"/Resources << " + resources + b" >>", catalog_entries=catalog_entries,
             content=content)
    return writer


FIRST = 6


def each_painted(category, prefix, count, paint):
    """A page whose resources name `count` objects of `category` /{prefix}0, /{prefix}1 and so on
    (objects FIRST on, which the shape adds) and whose content paints each once: `paint` % index."""
    names = b" ".join(b"/%s%d %d 0 R" % (prefix, index, FIRST + index) for index in range(count))
    content = b" ".join(paint % index for index in range(count))
    return page_with(b"/" + category + b" << " + names + b" >>", content)


def colour_profiles(scale):
    """ICCBased colour spaces, each selected once on the page, each with its own profile."""
    count = STREAMS * scale
    spaces, profiles = FIRST, FIRST + count
    names = b" ".join(b"/CS%d %d 0 R" % (index, spaces + index) for index in range(count))
    content = b" ".join(b"/CS%d cs 0 0 0 sc 0 0 10 10 re f" % index for index in range(count))
    writer = page_with(b"/ColorSpace << " + names + b" >>", content)
    for index in range(count):
        writer.add(spaces + index, b"[/ICCBased %d 0 R]" % (profiles + index))
        writer.add(profiles + index, twice(b"/N 3", icc_header()))
    return writer.build()


def output_intents(scale):
    """Output intents, each with its own destination profile: read while the document is
    normalised, before any check."""
    count = STREAMS * scale
    intents = b" ".join(b"<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) "
                        b"/DestOutputProfile %d 0 R >>" % (FIRST + index) for index in range(count))
    writer = page_with(b"", b"0 0 10 10 re f", catalog_entries=b"/OutputIntents [" + intents + b"]")
    for index in range(count):
        writer.add(FIRST + index, twice(b"/N 3", icc_header()))
    return writer.build()


def xfa_packets(scale):
    """An XFA packet list whose packets are static templates: each is read to learn that."""
    count = STREAMS * scale
    packets = b" ".join(b"(template%d) %d 0 R" % (index, FIRST + index) for index in range(count))
    writer = page_with(b"", b"", catalog_entries=b"/AcroForm << /Fields [] /XFA [" + packets + b"] >>")
    template = twice(b"", b'<template xmlns="http://www.xfa.org/schema/xfa-template/3.3/">', b"</template>", b" ")
    for index in range(count):
        writer.add(FIRST + index, template)
    return writer.build()


def before_jpx(scale):
    """Images whose JPEG 2000 data sits behind two Flate filters, each painted once."""
    count = STREAMS * scale
    writer = each_painted(b"XObject", b"Im", count, b"q 10 0 0 10 0 0 cm /Im%d Do Q")
    signature = b"\0\0\0\x0cjP  \r\n\x87\n"
    image = twice(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                  signature).replace(b"/FlateDecode /FlateDecode]", b"/FlateDecode /FlateDecode /JPXDecode]")
    for index in range(count):
        writer.add(FIRST + index, image)
    return writer.build()


def separation_tints(scale):
    """Separation spaces of one colorant name with tint transforms that differ only in their
    last decoded bytes (their dictionaries are alike): each is compared with the first."""
    count = 32 * scale
    names = b" ".join(b"/CS%d [/Separation /Spot /DeviceCMYK %d 0 R]" % (index, FIRST + index)
                      for index in range(count))
    content = b" ".join(b"/CS%d cs 1 sc 0 0 10 10 re f" % index for index in range(count))
    writer = page_with(b"/ColorSpace << " + names + b" >>", content)
    for index in range(count):
        writer.add(FIRST + index, twice(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", b"{ 0 0 0",
                                        b" %04d pop }" % index, b" ", 400))
    return writer.build()


def font_programs(scale):
    """TrueType fonts, each with its own program, whose validity is tested by decoding it."""
    return fonts_with_programs(STREAMS * scale, twice(b"", b"\0\x01\0\0"))


def fonts_with_programs(count, program):
    """`count` TrueType fonts shown on one page, each with a program of its own (`program`)."""
    fonts, descriptors, programs = FIRST, FIRST + count, FIRST + 2 * count
    names = b" ".join(b"/F%d %d 0 R" % (index, fonts + index) for index in range(count))
    content = b"BT " + b" ".join(b"/F%d 12 Tf (a) Tj" % index for index in range(count)) + b" ET"
    writer = page_with(b"/Font << " + names + b" >>", content)
    for index in range(count):
        writer.add(fonts + index, b"<< /Type /Font /Subtype /TrueType /BaseFont /F%d /FirstChar 97 /LastChar 97 "
                                  b"/Widths [500] /Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>"
                   % (index, descriptors + index))
        writer.add(descriptors + index, b"<< /Type /FontDescriptor /FontName /F%d /Flags 32 "
                                        b"/FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 "
                                        b"/CapHeight 700 /StemV 80 /FontFile2 %d 0 R >>" % (index, programs + index))
        writer.add(programs + index, program)
    return writer.build()


def with_xref_stream(regular, compressed, root=1):
    """A file of `regular` objects (number -> body) and of object streams (number -> (member
    number, member text)), each padded up to the cap, indexed by one cross-reference stream."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    members = {}
    bodies = dict(regular)
    for holder, (member, text) in compressed.items():
        head = b"%d 0 " % member
        bodies[holder] = twice(b"/Type /ObjStm /N 1 /First %d" % len(head), head + text, filler=b" ")
        members[member] = holder
    for number in sorted(bodies):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + bodies[number] + b"\nendobj\n"
    xref_number = max(list(bodies) + list(members)) + 1
    rows = bytearray()
    for number in range(xref_number + 1):
        if number in offsets:
            rows += struct.pack(">BIH", 1, offsets[number], 0)
        elif number in members:
            rows += struct.pack(">BIH", 2, members[number], 0)
        elif number == xref_number:
            rows += struct.pack(">BIH", 1, len(out), 0)
        else:
            rows += struct.pack(">BIH", 0, 0, 65535)
    position = len(out)
    out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root %d 0 R /Length %d >>\nstream\n"
            % (xref_number, xref_number + 1, root, len(rows)) + bytes(rows) + b"\nendstream\nendobj\n")
    out += b"startxref\n%d\n%%%%EOF\n" % position
    return bytes(out)


def object_streams(scale):
    """Object streams of one small member each, padded with spaces up to the cap."""
    count = STREAMS * scale
    regular = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        4: PdfWriter.stream(b"", b""),
        5: PdfWriter.stream(b"/Type /Metadata /Subtype /XML", xmp_packet()),
    }
    compressed = {FIRST + index: (FIRST + count + index, b"<< /Member %d >>" % index) for index in range(count)}
    return with_xref_stream(regular, compressed)


SHAPES = [
    ("colour_profiles", colour_profiles),
    ("output_intents", output_intents),
    ("xfa_packets", xfa_packets),
    ("before_jpx", before_jpx),
    ("separation_tints", separation_tints),
    ("font_programs", font_programs),
    ("object_streams", object_streams),
]
