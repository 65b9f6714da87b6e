"""Trees and chains that reach one object on many paths: each walk through references must visit
an object once, however many paths lead to it, and read an array that many nodes share once.

Two families. A padded array shared by many nodes: 300 actions whose /Next is one array naming
them all and then one more action until it holds 100,000 entries, and 300 form fields sharing one
/Kids array padded the same way (scale multiplies the nodes). A DAG whose every level names the
next level twice in /Kids: an /EmbeddedFiles name tree of 24 levels, a /ParentTree number tree of
20 levels, and a page tree of 18 levels that lists one page 2^18 times when walked per path, once
with a plain page and once with a page whose direct font carries a long /Differences array (scale
4 adds two levels: four times the paths). A last shape lists one page object 100,000 times in one
/Kids array (scale multiplies the listings): every listing is a page, and must cost little.

The other walks through references: outline items of 24 levels naming the next level as both
first child and next sibling; 300 structure elements sharing one /K array padded to 100,000
entries; /Configs naming one configuration 100,000 times; and 300 pages sharing one /Annots array
that names one link 100,000 times (scale multiplies the nodes, or adds two levels).
"""
from pdf_writer import PdfWriter, one_page

PADDED_ENTRIES = 100_000
SHARING_NODES = 300
FIRST = 100  # object numbers of the shape's own objects start here


def levels_for(scale, base):
    """Two more levels for each factor of four: the paths grow with the scale."""
    extra = 0
    while scale >= 4:
        scale //= 4
        extra += 2
    return base + extra


def sharing_nodes(scale, catalog_entries, node, listed_in_shared, leaf_body):
    """SHARING_NODES x scale nodes (`node(n, shared)` writes the n-th), one array they all name
    (the nodes from `listed_in_shared` on, then the leaf until PADDED_ENTRIES entries), and the
    leaf; `catalog_entries(nodes)` names the nodes from the catalog."""
    count = SHARING_NODES * scale
    shared = FIRST + count + 1
    leaf = shared + 1
    numbers = [FIRST + 1 + n for n in range(count)]
    listed = " ".join(f"{number} 0 R" for number in numbers[listed_in_shared:])
    padding = f"{leaf} 0 R " * (PADDED_ENTRIES - (count - listed_in_shared))
    writer = one_page(PdfWriter(), catalog_entries=catalog_entries(" ".join(f"{n} 0 R" for n in numbers)).encode())
    for n, number in enumerate(numbers):
        writer.add(number, node(n, shared).encode())
    writer.add(shared, f"[{listed} {padding}]".encode())
    writer.add(leaf, leaf_body)
    return writer.build(packed=True)


def shared_next_actions(scale):
    return sharing_nodes(scale, lambda nodes: f"/OpenAction {nodes.split(' R')[0]} R",
                         lambda n, shared: f"<< /S /GoTo /D [3 0 R /Fit] /Next {shared} 0 R >>", 1,
                         b"<< /S /GoTo /D [3 0 R /Fit] >>")


def shared_kids_fields(scale):
    return sharing_nodes(scale, lambda nodes: f"/AcroForm << /Fields [{nodes}] >>",
                         lambda n, shared: f"<< /T (f{n}) /FT /Tx /Kids {shared} 0 R >>", SHARING_NODES * scale,
                         b"<< /T (leaf) /FT /Tx >>")


def dag_levels(writer, levels, node, leaf_body):
    """Levels FIRST .. FIRST + levels - 1, each naming the next twice; the leaf follows them."""
    for level in range(levels):
        following = FIRST + level + 1
        writer.add(FIRST + level, node(f"[{following} 0 R {following} 0 R]").encode())
    writer.add(FIRST + levels, leaf_body)


def embedded_files_dag(scale):
    writer = one_page(PdfWriter(), catalog_entries=f"/Names << /EmbeddedFiles {FIRST} 0 R >>".encode())
    dag_levels(writer, levels_for(scale, 24), lambda kids: f"<< /Kids {kids} >>",
               b"<< /Names [(a) << /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 9 0 R >> >>] >>")
    writer.add(9, PdfWriter.stream(b"/Type /EmbeddedFile /Subtype /text#2Fplain", b"text"))
    return writer.build(packed=True)


def parent_tree_dag(scale):
    # The link annotation's /StructParent makes the annotation checks search the ParentTree.
    writer = one_page(PdfWriter(), page_entries=b"/StructParents 0 /Annots [8 0 R]",
                      catalog_entries=b"/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>", part="ua")
    writer.add(6, f"<< /Type /StructTreeRoot /K 7 0 R /ParentTree {FIRST} 0 R >>".encode())
    writer.add(7, b"<< /S /Link /P 6 0 R /Pg 3 0 R /K [0 << /Type /OBJR /Obj 8 0 R >>] >>")
    writer.add(8, b"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /StructParent 1 /Contents (l) >>")
    dag_levels(writer, levels_for(scale, 20), lambda kids: f"<< /Kids {kids} >>",
               b"<< /Nums [0 [7 0 R] 1 7 0 R] >>")
    return writer.build(packed=True)


def page_tree_dag(base_levels, page_entries):
    def make(scale):
        writer = one_page(PdfWriter())
        writer.add(2, f"<< /Type /Pages /Kids [{FIRST} 0 R] /Count 1 >>".encode())
        dag_levels(writer, levels_for(scale, base_levels), lambda kids: f"<< /Type /Pages /Kids {kids} >>",
                   b"<< /Type /Page /MediaBox [0 0 200 200] /Contents 4 0 R " + page_entries + b" >>")
        writer.add(4, PdfWriter.stream(b"", b"BT /F1 12 Tf (ab) Tj ET"))
        return writer.build(packed=True)
    return make


LONG_DIFFERENCES = (b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                    b"/Encoding << /Differences [0 " + b"/a " * 50_000 + b"] >> >> >> >>")


def page_listed_again(scale):
    writer = one_page(PdfWriter())
    writer.add(2, f"<< /Type /Pages /Kids [{'3 0 R ' * (PADDED_ENTRIES * scale)}] /Count 1 >>".encode())
    return writer.build(packed=True)


def outline_dag(scale):
    """Outline items of 24 levels, each naming the next as both its first child and its next
    sibling (scale 4 adds two levels)."""
    writer = one_page(PdfWriter(), catalog_entries=f"/Outlines << /First {FIRST} 0 R >>".encode())
    levels = levels_for(scale, 24)
    for level in range(levels):
        following = FIRST + level + 1
        writer.add(FIRST + level,
                   f"<< /Title (i) /First {following} 0 R /Next {following} 0 R /A << /S /GoTo /D [3 0 R /Fit] >> >>"
                   .encode())
    writer.add(FIRST + levels, b"<< /Title (leaf) >>")
    return writer.build(packed=True)


def structure_shared_kids(scale):
    return sharing_nodes(scale, lambda nodes: f"/StructTreeRoot << /Type /StructTreeRoot /K [{nodes}] >> "
                                              f"/MarkInfo << /Marked true >>",
                         lambda n, shared: f"<< /S /Div /K {shared} 0 R >>", SHARING_NODES * scale,
                         b"<< /S /P /Lang (en) >>")


def configurations_sharing_one(scale):
    """/Configs naming one configuration 100,000 times (scale multiplies them), whose /Order nests
    one group a few levels deep."""
    configs = f"{FIRST + 1} 0 R " * (PADDED_ENTRIES * scale)
    writer = one_page(PdfWriter(), catalog_entries=(
        f"/OCProperties << /OCGs [{FIRST} 0 R] /D << /Name (d) /Order [{FIRST} 0 R] >> "
        f"/Configs [{configs}] >>").encode())
    writer.add(FIRST, b"<< /Type /OCG /Name (g) >>")
    writer.add(FIRST + 1, f"<< /Name (c) /Order [[[[{FIRST} 0 R]]]] >>".encode())
    return writer.build(packed=True)


def annotations_shared_padded(scale):
    """SHARING_NODES x scale pages sharing one /Annots array that names one link 100,000 times."""
    count = SHARING_NODES * scale
    pages = [FIRST + 3 + n for n in range(count)]
    writer = one_page(PdfWriter())
    writer.add(2, f"<< /Type /Pages /Kids [{' '.join(f'{p} 0 R' for p in pages)}] /Count {count} >>".encode())
    for page in pages:
        writer.add(page, f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                         f"/Annots {FIRST} 0 R >>".encode())
    writer.add(FIRST, f"[{f'{FIRST + 1} 0 R ' * PADDED_ENTRIES}]".encode())
    writer.add(FIRST + 1, b"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A << /S /GoTo /D [3 0 R /Fit] >> >>")
    return writer.build(packed=True)


SHAPES = [
    ("actions_shared_next", shared_next_actions),
    ("fields_shared_kids", shared_kids_fields),
    ("embedded_files_dag", embedded_files_dag),
    ("parent_tree_dag", parent_tree_dag),
    ("page_tree_dag", page_tree_dag(18, b"")),
    ("page_tree_dag_differences", page_tree_dag(18, LONG_DIFFERENCES)),
    ("page_listed_100k", page_listed_again),
    ("outline_dag", outline_dag),
    ("structure_shared_kids", structure_shared_kids),
    ("configurations_sharing_one", configurations_sharing_one),
    ("annotations_shared_padded", annotations_shared_padded),
]
