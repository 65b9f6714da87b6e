"""Font programs whose glyph widths cost a full operation budget each, multiplied by the font
dictionaries that share one program or by distinct small programs.

Every glyph of the CFF programs made here runs close to the per-glyph operation budget of the
charstring evaluator: its charstring calls global subroutines that fan out ten calls per level, so
a few bytes stand for a hundred thousand operations, and the glyph still ends with endchar and a
width. The fonts show every byte, so every glyph's width is compared with /Widths.

- shared_cff: one such program of 256 glyphs, named by many font dictionaries of about 100 bytes
  (one shared descriptor and one shared /Widths array);
- distinct_cff: many small distinct programs (the same bytes in separate stream objects), one font
  each;
- shared_cff_cidfont: the shared program read as the CIDFontType0 descendant of many Type 0 fonts.
"""
import zlib

from pdf_writer import PdfWriter

GLYPHS = 256
FANOUT = 10
LEVELS = 5  # global subroutines 0 to 4; level 4 is the leaf
OPERATION_TARGET = 99_000  # just under the per-glyph budget of 100,000
SHARED_FONTS = 64
DISTINCT_PROGRAMS = 16


def _u16(value):
    return value.to_bytes(2, "big")


def _index(entries):
    """A CFF INDEX with 4-byte offsets."""
    if not entries:
        return _u16(0)
    out = bytearray(_u16(len(entries)) + b"\x04")
    offset = 1
    out += offset.to_bytes(4, "big")
    for entry in entries:
        offset += len(entry)
        out += offset.to_bytes(4, "big")
    for entry in entries:
        out += entry
    return bytes(out)


def _dict_int(value):
    return b"\x1d" + value.to_bytes(4, "big", signed=True)


def _cs_int(value):
    assert -107 <= value <= 107
    return bytes([value + 139])


def _call_global(level):
    # Fewer than 1240 global subroutines: the bias is 107.
    return _cs_int(level - 107) + b"\x1d"


def _subroutine_operations():
    """Operations one call of each level costs, its two call operations included."""
    cost = {LEVELS - 1: 2 + 1}  # the leaf: the call, then return
    for level in range(LEVELS - 2, -1, -1):
        cost[level] = 2 + FANOUT * cost[level + 1] + 1
    return cost


def _glyph_charstring():
    """A width operand, calls adding up to just under the budget, and endchar."""
    cost = _subroutine_operations()
    out = bytearray(_cs_int(50))  # width: nominalWidthX + 50
    left = OPERATION_TARGET - 2
    for level in range(LEVELS):
        while left >= cost[level]:
            out += _call_global(level)
            left -= cost[level]
    out += b"\x0e"
    return bytes(out)


def _global_subroutines():
    subroutines = []
    for level in range(LEVELS):
        if level == LEVELS - 1:
            subroutines.append(b"\x0b")
        else:
            subroutines.append(_call_global(level + 1) * FANOUT + b"\x0b")
    return subroutines


def cff_program():
    """A name-keyed CFF program of 256 glyphs: .notdef, then g1 to g255 (a format 0 charset over
    the String INDEX), every glyph just under the operation budget with an advance of 550."""
    charstrings = _index([_glyph_charstring()] * GLYPHS)
    names_of_glyphs = [b"g%d" % glyph for glyph in range(1, GLYPHS)]
    charset = b"\x00" + b"".join(_u16(391 + index) for index in range(len(names_of_glyphs)))
    private = _dict_int(500) + b"\x15"  # nominalWidthX 500
    header = b"\x01\x00\x04\x04"
    names = _index([b"Hostile"])
    strings = _index(names_of_glyphs)
    global_subrs = _index(_global_subroutines())

    def top_dict(charset_at, charstrings_at, private_at):
        return (_dict_int(charset_at) + b"\x0f"
                + _dict_int(charstrings_at) + b"\x11"
                + _dict_int(len(private)) + _dict_int(private_at) + b"\x12")

    top_size = len(_index([top_dict(0, 0, 0)]))
    charset_at = len(header) + len(names) + top_size + len(strings) + len(global_subrs)
    charstrings_at = charset_at + len(charset)
    private_at = charstrings_at + len(charstrings)
    return (header + names + _index([top_dict(charset_at, charstrings_at, private_at)]) + strings
            + global_subrs + charset + charstrings + private)


def _show_every_glyph(font_name):
    text = bytes(range(1, GLYPHS))
    escaped = text.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)").replace(b"\r", b"\\r")
    return b"/" + font_name + b" 12 Tf (" + escaped + b") Tj\n"


def _show_cids(font_name):
    codes = b"".join(_u16(cid) for cid in range(1, GLYPHS))
    return b"/" + font_name + b" 12 Tf <" + codes.hex().encode() + b"> Tj\n"


# Objects 6 to 9 of every document: a calibrated grey to paint the text with (so that no output
# intent is needed), the shared /Widths (the program's advance, 550, for codes 1 to 255) and the
# shared encoding that names glyph g<code> for each code.
CAL_GRAY = b"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]"
WIDTHS = b"[" + b" ".join([b"550"] * (GLYPHS - 1)) + b"]"
ENCODING = (b"<< /Type /Encoding /Differences [1 " + b" ".join(b"/g%d" % code for code in range(1, GLYPHS))
            + b"] >>")


def _document(fonts, objects, show=_show_every_glyph):
    """One page showing text with each of `fonts` (resource name, object number), and `objects`
    (numbers 10 and up); the XMP packet declares PDF/A-2b, which the file meets."""
    writer = PdfWriter()
    resources = b" ".join(b"/" + name + b" " + str(number).encode() + b" 0 R" for name, number in fonts)
    content = b"/Grey cs 0 sc BT\n" + b"".join(show(name) for name, _ in fonts) + b"ET\n"
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>")
    writer.add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources"
                  b" << /ColorSpace << /Grey 6 0 R >> /Font << " + resources + b" >> >> >>")
    writer.add(4, PdfWriter.stream(b"", content, flate=1))
    writer.metadata(5)
    writer.add(6, CAL_GRAY)
    writer.add(7, WIDTHS)
    writer.add(8, ENCODING)
    for number, body in objects.items():
        writer.add(number, body)
    return writer.build()


def _descriptor(program_number, flags=32):
    return (b"<< /Type /FontDescriptor /FontName /Hostile /Flags %d /FontBBox [0 0 500 500]"
            b" /ItalicAngle 0 /Ascent 500 /Descent 0 /CapHeight 500 /StemV 80 /FontFile3 %d 0 R >>"
            % (flags, program_number))


def _program_stream(subtype):
    return PdfWriter.stream(b"/Subtype /" + subtype, cff_program(), flate=1)


def _simple_font(descriptor):
    return (b"<< /Type /Font /Subtype /Type1 /BaseFont /Hostile /FirstChar 1 /LastChar 255 /Widths 7 0 R"
            b" /Encoding 8 0 R /FontDescriptor %d 0 R >>" % descriptor)


def _numbered_fonts(count):
    return [(b"F%d" % index, 100 + index) for index in range(count)]


def shared_cff(scale):
    fonts = _numbered_fonts(SHARED_FONTS * scale)
    objects = {10: _descriptor(11), 11: _program_stream(b"Type1C")}
    objects.update({number: _simple_font(10) for _, number in fonts})
    return _document(fonts, objects)


def distinct_cff(scale):
    objects = {}
    fonts = []
    for index in range(DISTINCT_PROGRAMS * scale):
        font, descriptor, program = 100 + 3 * index, 101 + 3 * index, 102 + 3 * index
        objects[font] = _simple_font(descriptor)
        objects[descriptor] = _descriptor(program)
        objects[program] = _program_stream(b"Type1C")
        fonts.append((b"F%d" % index, font))
    return _document(fonts, objects)


def shared_cff_cidfont(scale):
    """Type 0 fonts (Identity-H) over one descendant whose name-keyed CFF program is read by CID:
    each shows CIDs 1 to 255."""
    fonts = _numbered_fonts(SHARED_FONTS * scale)
    objects = {
        10: _descriptor(11, flags=4),
        11: _program_stream(b"CIDFontType0C"),
        12: (b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Hostile /CIDSystemInfo << /Registry (Adobe)"
             b" /Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R /DW 550 >>"),
    }
    objects.update({number: b"<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding /Identity-H"
                            b" /DescendantFonts [12 0 R] >>" for _, number in fonts})
    return _document(fonts, objects, show=_show_cids)


SHAPES = [
    ("shared_cff", shared_cff),
    ("distinct_cff", distinct_cff),
    ("shared_cff_cidfont", shared_cff_cidfont),
]


if __name__ == "__main__":
    for name, make in SHAPES:
        data = make(1)
        print(name, len(data), len(zlib.compress(data)))
