#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/seeds/font-inspection/ (the other seeds there are copies of
tests/fixtures/fonts).

  python3 fuzz/make_font_inspection_seeds.py

cff-cid-font.pdf: a Type 0 font over Identity-H whose CIDFontType0 subset embeds an ordinary
(name-keyed) CFF font of three glyphs as its CIDFontType0C program, with a /CIDSet.
glyph-names.pdf: a Type 3 font showing /square and a Type 1 font whose /Differences name /Aacute,
neither with a ToUnicode CMap.
"""
import os
import struct

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "font-inspection")


def index(entries):
    """A CFF INDEX with one-byte offsets."""
    if not entries:
        return b"\0\0"
    offsets = [1]
    for entry in entries:
        offsets.append(offsets[-1] + len(entry))
    return struct.pack(">HB", len(entries), 1) + bytes(offsets) + b"".join(entries)


def dict_int(value):
    return b"\x1d" + struct.pack(">i", value)


def name_keyed_cff():
    """Glyphs .notdef, one 600 units wide and one of the default width 0; an empty Private DICT."""
    charstrings = index([b"\x0e", b"\x1c\x02\x58\x0e", b"\x0e"])
    head = b"\x01\x00\x04\x04" + index([b"Test"])
    top_size = len(index([bytes(17)]))
    charstrings_at = len(head) + top_size + len(index([])) * 2
    private_at = charstrings_at + len(charstrings)
    top = dict_int(charstrings_at) + b"\x11" + dict_int(0) + dict_int(private_at) + b"\x12"
    return head + index([top]) + index([]) + index([]) + charstrings


def pdf(objects):
    """A PDF of numbered objects (bytes bodies) under a classic cross-reference table."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number, body in objects:
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max(offsets) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def stream(entries, data):
    return b"<< %s /Length %d >>\nstream\n" % (entries, len(data)) + data + b"\nendstream"


def page(fonts, content):
    return [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << %s >> >> "
            b"/Contents 4 0 R >>" % fonts),
        (4, stream(b"", content)),
    ]


def main():
    cid_font = page(b"/F0 10 0 R", b"BT /F0 12 Tf 10 10 Td <00010002> Tj ET") + [
        (10, b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding /Identity-H /DescendantFonts [11 0 R] >>"),
        (11, b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+X /W [1 [600 0]] /FontDescriptor 12 0 R "
             b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"),
        (12, b"<< /Type /FontDescriptor /FontName /ABCDEF+X /Flags 4 /FontBBox [0 0 600 700] /ItalicAngle 0 "
             b"/Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 13 0 R /CIDSet 14 0 R >>"),
        (13, stream(b"/Subtype /CIDFontType0C", name_keyed_cff())),
        (14, stream(b"", b"\x40")),
    ]
    glyph_names = page(b"/F0 10 0 R /F1 12 0 R", b"BT /F0 12 Tf 10 10 Td (A) Tj /F1 12 Tf (A) Tj ET") + [
        (10, b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
             b"/CharProcs << /square 11 0 R >> /Encoding << /Type /Encoding /Differences [65 /square] >> "
             b"/FirstChar 65 /LastChar 65 /Widths [1000] /Resources << >> >>"),
        (11, stream(b"", b"1000 0 0 0 800 800 d1 0 0 800 800 re f")),
        (12, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
             b"/Encoding << /Type /Encoding /Differences [65 /Aacute] >> >>"),
    ]
    for name, objects in (("cff-cid-font.pdf", cid_font), ("glyph-names.pdf", glyph_names)):
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(pdf(objects))


if __name__ == "__main__":
    main()
