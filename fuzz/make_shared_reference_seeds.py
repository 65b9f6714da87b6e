#!/usr/bin/env python3
"""Writes the validation target's seeds that its shared-reference mutation works on best
(fuzz/seeds/validation/shared-references-*).

  python3 fuzz/make_shared_reference_seeds.py

One page reaches each place the mutation repeats once: its /Contents array, a tiling pattern
selected by scn, a form painted by Do, a Type 3 font of two glyph procedures shown by Tj, and an
annotation's appearance. Each of them but the unfiltered page content and one glyph procedure
holds 5,000 operators under Flate (a hundred bytes), so that a mutation that repeats one
of them a few thousand times makes the input as slow as a hostile file can be. The first byte
selects the profile and the limits (the document declares none): 0x03 PDF/A-2a under the
default limits, 0x18 PDF/UA-1 under unlimited limits.
"""
import os
import zlib

from make_font_inspection_seeds import pdf, stream

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "validation")
HEAVY = b"1 0 0 RG\n" * 5000


def flate(entries, data):
    return stream(b"/Filter /FlateDecode " + entries, zlib.compress(data, 9))


def objects():
    return [
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 12 0 R] /Resources << "
            b"/Pattern << /P0 5 0 R >> /XObject << /Fm0 6 0 R >> /Font << /T0 7 0 R >> >> /Annots [10 0 R] >>"),
        (4, stream(b"", b"q /Pattern cs /P0 scn 0 0 50 50 re f Q q /Fm0 Do Q BT /T0 12 Tf 10 10 Td (ab) Tj ET")),
        (5, flate(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                  b"/Resources << >>", HEAVY)),
        (6, flate(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>", HEAVY)),
        (7, b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            b"/CharProcs << /a 8 0 R /b 9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
            b"/FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << >> >>"),
        (8, flate(b"", b"1000 0 d0\n" + HEAVY)),
        (9, stream(b"", b"1000 0 d0 0 0 500 500 re f")),
        (10, b"<< /Type /Annot /Subtype /Square /Rect [0 0 50 50] /F 4 /AP << /N 11 0 R >> >>"),
        (11, flate(b"/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << >>", HEAVY)),
        (12, flate(b"", HEAVY)),
    ]


def main():
    document = pdf(objects())
    for name, selector in (("shared-references-2a", b"\x03"), ("shared-references-ua1-unlimited", b"\x18")):
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(selector + document)


if __name__ == "__main__":
    main()
