"""Streams whose decoding produces the per-stream cap and then fails, or succeeds only at the cap:
each is Flate over Flate, a couple of hundred bytes that inflate to 32 MiB before the inner data
breaks (a block of the reserved type). A decode that fails costs what it produced, so only the
document's decoded total bounds the work of many such streams, whatever is then made of their
stored bytes. And streams whose last step drops what the step before it hands on: whitespace
before ASCIIHexDecode, half a gigabyte of it behind Flate twice in 2 KB, which only the cap on what
one step hands the next bounds. And a Flate step after another step whose input is 81 MiB of empty
stored blocks, from Flate three times in 540 bytes: zlib never refuses it, so the step keeps no
copy of its input (it would have one decoded again if zlib did).

Scale 1 is the size the shape was first met at (sixteen streams); scale 4 holds four times as many.
"""
import functools
import zlib

from family_streams import FIRST, each_painted, fonts_with_programs, page_with, twice
from pdf_writer import PdfWriter, one_page

STREAMS = 16
# The whitespace each stream of hexadecimal text holds before its one digit.
WHITESPACE = 512 << 20


def page_of_contents(count, stream):
    """One page whose /Contents lists `count` copies of `stream`."""
    writer = PdfWriter()
    contents = b"[" + b" ".join(b"%d 0 R" % (FIRST + index) for index in range(count)) + b"]"
    one_page(writer)
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents + b" >>")
    for index in range(count):
        writer.add(FIRST + index, stream)
    return writer.build()


def broken_contents(scale):
    """One page whose /Contents lists the broken streams: each is run on its stored bytes."""
    return page_of_contents(STREAMS * scale, twice(b"", b"0 0 m ", filler=b" ", broken=True))


def broken_forms(scale):
    """Form XObjects, each painted once, whose content breaks after the cap."""
    count = STREAMS * scale
    writer = each_painted(b"XObject", b"Fm", count, b"/Fm%d Do")
    form = twice(b"/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b"0 0 m ", filler=b" ", broken=True)
    for index in range(count):
        writer.add(FIRST + index, form)
    return writer.build()


def broken_font_programs(scale):
    """TrueType fonts, each with its own program, which breaks after the cap."""
    return fonts_with_programs(STREAMS * scale, twice(b"", b"\0\x01\0\0", broken=True))


def embedded_files(count, stream):
    """A page and `count` file specifications named in the EmbeddedFiles name tree, each with an
    embedded file of its own (`stream`, the same text each time)."""
    specifications, files = FIRST, FIRST + count
    names = b" ".join(b"(f%d.pdf) %d 0 R" % (index, specifications + index) for index in range(count))
    writer = page_with(b"", b"0 0 10 10 re f",
                       catalog_entries=b"/Names << /EmbeddedFiles << /Names [" + names + b"] >> >>")
    for index in range(count):
        writer.add(specifications + index, b"<< /Type /Filespec /F (f%d.pdf) /UF (f%d.pdf) /AFRelationship /Source "
                                           b"/EF << /F %d 0 R >> >>" % (index, index, files + index))
        writer.add(files + index, stream)
    return writer


EMBEDDED_FILE = b"/Type /EmbeddedFile /Subtype /application#2Fpdf"


def broken_embedded_files(scale):
    """Embedded files that start as a PDF and break after the cap: never validated, but decoded."""
    return embedded_files(STREAMS * scale, twice(EMBEDDED_FILE, b"%PDF-1.7\n", broken=True)).build()


def large_embedded_files(scale):
    """Embedded files that decode whole to the cap and start as a PDF: each is decoded and then
    validated (and found to be no PDF/A document)."""
    return embedded_files(STREAMS * scale, twice(EMBEDDED_FILE, b"%PDF-1.7\n")).build()


@functools.lru_cache(maxsize=None)
def _whitespace_before_hex():
    """Flate twice over WHITESPACE spaces and "0>": a stream whose hexadecimal text stands for one
    byte."""
    compressor = zlib.compressobj(9)
    spaces = b" " * (1 << 20)
    once = b"".join(compressor.compress(spaces) for _ in range(WHITESPACE >> 20))
    once += compressor.compress(b"0>") + compressor.flush()
    data = zlib.compress(once, 9)
    return (b"<< /Filter [/FlateDecode /FlateDecode /ASCIIHexDecode] /Length %d >>\nstream\n" % len(data)
            + data + b"\nendstream")


def hex_of_whitespace(scale):
    """One page whose /Contents lists streams of hexadecimal text that is all whitespace."""
    return page_of_contents(STREAMS * scale, _whitespace_before_hex())


# The empty stored blocks the last Flate step of a stream is given, before its content.
EMPTY_BLOCKS = 81 << 20


@functools.lru_cache(maxsize=None)
def _flate_after_empty_blocks():
    """Flate three times over a stream whose deflate data is EMPTY_BLOCKS bytes of empty stored
    blocks and then "0 0 m "."""
    content = b"0 0 m "
    blocks = b"\x00\x00\x00\xff\xff" * (EMPTY_BLOCKS // 5) + b"\x01\x06\x00\xf9\xff" + content
    inner = b"\x78\x01" + blocks + zlib.adler32(content).to_bytes(4, "big")
    data = zlib.compress(zlib.compress(inner, 9), 9)
    return (b"<< /Filter [/FlateDecode /FlateDecode /FlateDecode] /Length %d >>\nstream\n" % len(data)
            + data + b"\nendstream")


def flate_after_empty_blocks(scale):
    """One page whose /Contents lists `scale` streams whose last Flate step is given 81 MiB."""
    return page_of_contents(scale, _flate_after_empty_blocks())


SHAPES = [
    ("16-contents-break-after-32-mib", broken_contents),
    ("16-forms-break-after-32-mib", broken_forms),
    ("16-font-programs-break-after-32-mib", broken_font_programs),
    ("16-embedded-files-break-after-32-mib", broken_embedded_files),
    ("16-embedded-files-of-32-mib", large_embedded_files),
    ("16-contents-of-hex-whitespace-512-mib", hex_of_whitespace),
    ("1-content-flate-after-81-mib-of-empty-blocks", flate_after_empty_blocks),
]
