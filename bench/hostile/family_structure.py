"""Structure trees that reach one element on many paths, and elements that share one costly value.

A DAG of `depth` levels, each level's element naming the next one twice in its /K, reaches the
last level on 2^depth paths in a file of a few kilobytes (every object but the streams sits in
one compressed object stream). Each element carries a payload whose checks read it whole: a
256 KB /Lang string, a 256 KB /S name, or (at the last level) a table whose one cell spans a
1000 x 1000 grid. Scale multiplies the payload: the /Lang and /S bytes, or the number of such
tables. Two more shapes share one value among many distinct elements: 4,096 elements naming one
256 KB /Lang string, and 1,024 tables naming one /K array that lays out a 10^6-slot grid.
"""
from pdf_writer import PdfWriter

LANG_BYTES = 256 * 1024
NAME_BYTES = 256 * 1024
FIRST_LEVEL = 100  # object numbers of the DAG's levels start here


def tagged_document(writer, root_kids, part="ua"):
    """Catalog, page tree, one empty page, the structure tree root (object 6) with `root_kids`,
    and metadata declaring `part` (PDF/UA-1 for "ua")."""
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /StructTreeRoot 6 0 R "
                  b"/MarkInfo << /Marked true >> /Lang (en) /ViewerPreferences << /DisplayDocTitle true >> >>")
    writer.add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
    writer.add(4, PdfWriter.stream(b"", b""))
    writer.metadata(5, part)
    writer.add(6, b"<< /Type /StructTreeRoot /K " + root_kids + b" >>")
    return writer


def long_language_tag(size):
    """A valid tag of about `size` bytes, so that every grammar reads all of it."""
    return b"en" + b"-abcdefgh" * (size // 9)


def dag(depth, element, leaf):
    """Levels FIRST_LEVEL .. FIRST_LEVEL + depth - 1, each naming the next twice; the last names
    the leaf's object twice. `element(number, kids)` writes one level, `leaf` is added under
    FIRST_LEVEL + depth."""
    writer = tagged_document(PdfWriter(), f"{FIRST_LEVEL} 0 R".encode())
    for level in range(depth):
        number = FIRST_LEVEL + level
        following = number + 1
        writer.add(number, element(number, f"[{following} 0 R {following} 0 R]".encode()))
    leaf(writer, FIRST_LEVEL + depth)
    return writer


def dag_with_lang(depth):
    def make(scale):
        def element(number, kids):
            return b"<< /S /Div /P 6 0 R /Lang 9 0 R /K " + kids + b" >>"

        def leaf(writer, number):
            writer.add(number, b"<< /S /P /P 6 0 R /Lang 9 0 R >>")

        writer = dag(depth, element, leaf)
        writer.add(9, b"(" + long_language_tag(LANG_BYTES * scale) + b")")
        return writer.build(packed=True)
    return make


def dag_with_name(depth):
    def make(scale):
        name = b"/" + b"N" * (NAME_BYTES * scale)

        def element(number, kids):
            return b"<< /S " + name + b" /P 6 0 R /K " + kids + b" >>"

        def leaf(writer, number):
            writer.add(number, b"<< /S " + name + b" /P 6 0 R >>")

        return dag(depth, element, leaf).build(packed=True)
    return make


def grid_table(writer, number, cell_number):
    """A Table at `number` with one row holding one TD (at `cell_number`) that spans 1000 rows
    and 1000 columns: a 10^6-slot layout, the most the default grid limit admits."""
    writer.add(number, f"<< /S /Table /P 6 0 R /K [{number + 1} 0 R] >>".encode())
    writer.add(number + 1, f"<< /S /TR /P {number} 0 R /K [{cell_number} 0 R] >>".encode())
    writer.add(cell_number, f"<< /S /TD /P {number + 1} 0 R "
                            f"/A << /O /Table /RowSpan 1000 /ColSpan 1000 >> >>".encode())


def dag_with_table(depth):
    def make(scale):
        def element(number, kids):
            return b"<< /S /Div /P 6 0 R /K " + kids + b" >>"

        def leaf(writer, number):
            tables = [number + 1 + 3 * table for table in range(scale)]
            writer.add(number, b"<< /S /Div /P 6 0 R /K [" + b" ".join(f"{t} 0 R".encode() for t in tables) + b"] >>")
            for table in tables:
                grid_table(writer, table, table + 2)

        return dag(depth, element, leaf).build(packed=True)
    return make


def many_elements(count, body):
    """A tagged document whose root names one Div holding `count` distinct elements, each
    written by `body(parent)`."""
    first = 1000
    writer = tagged_document(PdfWriter(), f"{first} 0 R".encode())
    writer.add(first, b"<< /S /Div /P 6 0 R /K [" +
               b" ".join(f"{first + 1 + n} 0 R".encode() for n in range(count)) + b"] >>")
    for n in range(count):
        writer.add(first + 1 + n, body(first))
    return writer


def shared_lang(scale):
    """4,096 x scale distinct elements, all naming one 256 KB /Lang."""
    writer = many_elements(4096 * scale, lambda parent: f"<< /S /P /P {parent} 0 R /Lang 9 0 R >>".encode())
    writer.add(9, b"(" + long_language_tag(LANG_BYTES) + b")")
    return writer.build(packed=True)


def shared_table_kids(scale):
    """1,024 x scale distinct tables, all naming one /K: one row whose cell lays out 10^6 slots."""
    writer = many_elements(1024 * scale, lambda parent: f"<< /S /Table /P {parent} 0 R /K 10 0 R >>".encode())
    writer.add(10, b"[11 0 R]")
    writer.add(11, b"<< /S /TR /K [12 0 R] >>")
    writer.add(12, b"<< /S /TD /A << /O /Table /RowSpan 1000 /ColSpan 1000 >> >>")
    return writer.build(packed=True)


SHAPES = [
    ("dag_lang_depth10", dag_with_lang(10)),
    ("dag_lang_depth13", dag_with_lang(13)),
    ("dag_name_depth10", dag_with_name(10)),
    ("dag_name_depth13", dag_with_name(13)),
    ("dag_table_depth10", dag_with_table(10)),
    ("dag_table_depth13", dag_with_table(13)),
    ("shared_lang", shared_lang),
    ("shared_table_kids", shared_table_kids),
]
