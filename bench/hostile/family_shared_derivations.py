"""Values derived from one object that many uses share: a check that derived them once per use
would do the work many times over.

- shared_differences: 1,000 simple fonts on one page, each showing a letter, whose encoding
  dictionaries all name one /Differences array of 50,000 entries;
- shared_info_string: an 8 MiB text string that six keys of the Info dictionary name;
- shared_devicen_colourants: 2,000 DeviceN colour spaces of one page, each selected by its
  content, whose colourant names are all one array of 50,000 process colourants.

Scale multiplies the fonts, the string's length, or the colour spaces. Every object but the streams sits in one
compressed object stream.
"""
from pdf_writer import PdfWriter, one_page

FONTS = 1000
DIFFERENCES = 50_000
FIRST_FONT = 100
INFO_BYTES = 8 << 20
DEVICEN_SPACES = 2000
COLOURANTS = 50_000


def shared_differences(scale):
    fonts = FONTS * scale
    resources = b" ".join(f"/F{font} {FIRST_FONT + font} 0 R".encode() for font in range(fonts))
    shown = b" ".join(f"/F{font} 12 Tf (A) Tj".encode() for font in range(fonts))
    writer = one_page(PdfWriter(), page_entries=b"/Resources << /Font << " + resources + b" >> >>",
                      content=b"BT " + shown + b" ET")
    for font in range(fonts):
        writer.add(FIRST_FONT + font, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 "
                                      b"/LastChar 65 /Widths [600] /Encoding << /Differences 9 0 R >> >>")
    entries = []
    for entry in range(DIFFERENCES):
        if entry % 256 == 0:
            entries.append(b"0")
        entries.append(b"/A" if entry % 256 == 65 else f"/g{entry % 1000}".encode())
    writer.add(9, b"[" + b" ".join(entries) + b"]")
    return writer.build(packed=True)


def shared_info_string(scale):
    writer = one_page(PdfWriter())
    keys = (b"Title", b"Author", b"Subject", b"Keywords", b"Creator", b"Producer")
    writer.add(8, b"<< " + b" ".join(b"/" + key + b" 9 0 R" for key in keys) + b" >>")
    writer.add(9, b"(" + b"t" * (INFO_BYTES * scale) + b")")
    # The writer's trailer names only the catalog; the Info dictionary goes beside it (the
    # cross-reference stream's dictionary comes last, so no offset moves).
    return writer.build(packed=True).replace(b"/Root 1 0 R ", b"/Root 1 0 R /Info 8 0 R ", 1)


def shared_devicen_colourants(scale):
    spaces = DEVICEN_SPACES * scale
    resources = b" ".join(f"/CS{space} [/DeviceN 9 0 R /DeviceGray 10 0 R]".encode() for space in range(spaces))
    selected = b" ".join(f"/CS{space} cs".encode() for space in range(spaces))
    writer = one_page(PdfWriter(), page_entries=b"/Resources << /ColorSpace << " + resources + b" >> >>",
                      content=selected)
    writer.add(9, b"[" + b"/Cyan " * COLOURANTS + b"]")
    writer.add(10, b"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>")
    return writer.build(packed=True)


SHAPES = [
    ("shared_differences", shared_differences),
    ("shared_info_string", shared_info_string),
    ("shared_devicen_colourants", shared_devicen_colourants),
]
