"""Document text copied into findings: a long name or list quoted in every finding that names it.

- duplicate_configuration_name: /Configs names one configuration dictionary 1,024 times; its
  /Name is a 1 MiB string that the default configuration /D has too, so every position repeats
  the name (PDF/A-2 and PDF/A-3 report each; PDF/UA-1 asks only for a name);
- undefined_headers: a PDF/UA-1 table of 32 rows of 32 cells: a TH without /Scope, then TDs
  whose shared table attributes name a /Headers list of 20,000 strings that no TH has as its
  /ID, so every TD reports the list.

Scale multiplies the configurations, or the rows and cells (each side by two), and the sizes of
the name and of the list. Every object but the streams sits in one compressed object stream.
"""
from pdf_writer import PdfWriter, one_page
from family_structure import tagged_document

NAME_BYTES = 1 << 20
CONFIGURATIONS = 1024
HEADERS = 20_000
SIDE = 32
FIRST_CELL = 1000


def duplicate_configuration_name(scale):
    writer = one_page(PdfWriter(), catalog_entries=b"/OCProperties 6 0 R")
    configurations = b" ".join([b"8 0 R"] * (CONFIGURATIONS * scale))
    writer.add(6, b"<< /OCGs [9 0 R] /D << /Name 7 0 R >> /Configs [" + configurations + b"] >>")
    writer.add(7, b"(" + b"n" * (NAME_BYTES * scale) + b")")
    writer.add(8, b"<< /Name 7 0 R >>")
    writer.add(9, b"<< /Type /OCG /Name (g) >>")
    return writer.build(packed=True)


def undefined_headers(scale):
    side = SIDE * (2 if scale > 1 else 1) * max(1, scale // 4)
    rows = []
    writer = PdfWriter()
    number = FIRST_CELL
    for _ in range(side):
        cells = [b"<< /S /TH >>"]
        for _ in range(side - 1):
            writer.add(number, b"<< /S /TD /A 8 0 R >>")
            cells.append(f"{number} 0 R".encode())
            number += 1
        rows.append(b"<< /S /TR /K [" + b" ".join(cells) + b"] >>")
    tagged_document(writer, b"[10 0 R]")
    writer.add(10, b"<< /S /Table /P 6 0 R /K [" + b" ".join(rows) + b"] >>")
    writer.add(8, b"<< /O /Table /Headers 9 0 R >>")
    writer.add(9, b"[" + b" ".join(f"(h{index})".encode() for index in range(HEADERS * scale)) + b"]")
    return writer.build(packed=True)


SHAPES = [
    ("duplicate_configuration_name", duplicate_configuration_name),
    ("undefined_headers", undefined_headers),
]
