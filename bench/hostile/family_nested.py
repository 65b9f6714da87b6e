"""Embedded files validated in turn: trees of distinct files, files met again at several levels,
and embedded files whose bytes decode to far more than they take.

Every embedded PDF of a PDF/A-2 document is validated itself (as PDF/A-1b, then PDF/A-2b), and its
own embedded files one level further down. Each file below is a distinct PDF/A-2b document (its
page content names its place in the tree), so no answer remembered by content serves another.
"""
import zlib

from pdf_writer import PdfWriter, xmp_packet

MIB = 1 << 20
# What one content stream may decode to under the default limits.
STREAM_CAP = 32 * MIB


def double_flate(data):
    """`data` under Flate twice, with the filter entry that says so."""
    return b"/Filter [/FlateDecode /FlateDecode]", zlib.compress(zlib.compress(data, 9), 9)


def stream_object(entries, data, filters=b""):
    return (b"<< " + filters + b" " + entries + b" /Length " + str(len(data)).encode() + b" >>\nstream\n" + data
            + b"\nendstream")


_compressed = {}


def pdfa_file(label, embedded=(), content=b"", flate_content=False):
    """A one-page PDF/A-2b file that embeds `embedded` (bytes each) through its EmbeddedFiles name
    tree; an object of its own holds `label`, so that files of one tree differ."""
    writer = PdfWriter()
    names = b""
    for index, inner in enumerate(embedded):
        filespec = 10 + 2 * index
        names += f"(f{index}.pdf) {filespec} 0 R ".encode()
        writer.add(filespec, f"<< /Type /Filespec /F (f{index}.pdf) /UF (f{index}.pdf) /AFRelationship "
                                  f"/Source /EF << /F {filespec + 1} 0 R >> >>".encode())
        filters, data = b"/Filter /FlateDecode", zlib.compress(inner, 9)
        writer.add(filespec + 1, stream_object(b"/Type /EmbeddedFile /Subtype /application#2Fpdf", data,
                                                    filters))
    name_tree = b"/Names << /EmbeddedFiles << /Names [" + names + b"] >> >>" if embedded else b""
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R " + name_tree + b" >>")
    writer.add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
    if flate_content:
        if content not in _compressed:
            _compressed[content] = double_flate(content)
        filters, data = _compressed[content]
        writer.add(4, stream_object(b"", data, filters))
    else:
        writer.add(4, stream_object(b"", content))
    writer.add(5, PdfWriter.stream(b"/Type /Metadata /Subtype /XML", xmp_packet("2", "B")))
    writer.add(6, b"(" + label.encode() + b")")
    return writer.build()


def tree(count, fanout, make_leaf_content):
    """`count` distinct files in a tree of `fanout` children per file, filled level by level; the
    root is the file returned."""
    children = {index: [child for child in range(fanout * index + 1, fanout * index + fanout + 1) if child < count]
                for index in range(count)}
    built = {}
    for index in reversed(range(count)):
        content, flate = make_leaf_content(index)
        built[index] = pdfa_file(f"node {index}", [built.pop(child) for child in children[index]], content, flate)
    return built[0]


def plain(_index):
    return b"", False


_heavy = []


def heavy(_index):
    # About a hundred bytes that decode to the largest content stream the limits allow.
    if not _heavy:
        _heavy.append(b"q Q\n" * (STREAM_CAP // 4 - 16))
    return _heavy[0], True


def tree_of_heavy_files(scale):
    # 31 files (about 29 KB) at scale 1, as first met; each carries one content stream at the cap.
    return tree(31 * scale, 2, heavy)


def big_tree_of_heavy_files(scale):
    # 255 files (about 240 KB) at scale 1.
    return tree(255 * scale, 2, heavy)


def wide_tree_of_tiny_files(scale):
    # Many small distinct files side by side: what a validation costs however little it reads.
    return tree(1000 * scale, 1000 * scale, plain)


def tree_of_tiny_files(scale):
    return tree(255 * scale, 2, plain)


def failing_file_at_every_level(scale):
    # One file that fails PDF/A (its content paints in a device colour with no output intent),
    # embedded at every level of a chain eight levels deep beside the next level: a failure found
    # deep down holds no lower, so each level above validates it again. Its content is at the cap.
    failing = pdfa_file("fails", content=b"0 g\n" + b"q Q\n" * (STREAM_CAP // 4 - 16), flate_content=True)
    chains = []
    for copy in range(scale):
        inner = pdfa_file(f"bottom {copy}")
        for level in range(8):
            inner = pdfa_file(f"level {level} of {copy}", [inner, failing])
        chains.append(inner)
    return pdfa_file("top", chains)


def padded_pdf(label, padding):
    """A PDF/A-2b file with `padding` bytes of comment before its first object."""
    body = pdfa_file(label)
    header_end = body.index(b"\n", body.index(b"\n") + 1) + 1
    comment = b"%" + b"x" * (padding - 2) + b"\n"
    # The cross-reference offsets move by the padding: the loader finds the objects by repair.
    return body[:header_end] + comment + body[header_end:]


def embedding_streams(files):
    """A PDF/A-2b file with an empty page that embeds `files`, each (subtype, filters, data) of one
    embedded-file stream, named from its EmbeddedFiles name tree."""
    writer = PdfWriter()
    names = b""
    for index, (subtype, filters, data) in enumerate(files):
        filespec = 10 + 2 * index
        names += f"(f{index}) {filespec} 0 R ".encode()
        writer.add(filespec, f"<< /Type /Filespec /F (f{index}) /UF (f{index}) /AFRelationship /Source "
                                  f"/EF << /F {filespec + 1} 0 R >> >>".encode())
        writer.add(filespec + 1, stream_object(b"/Type /EmbeddedFile /Subtype " + subtype, data, filters))
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /Names << /EmbeddedFiles << /Names ["
               + names + b"] >> >> >>")
    writer.add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
    writer.add(4, stream_object(b"", b""))
    writer.add(5, PdfWriter.stream(b"/Type /Metadata /Subtype /XML", xmp_packet("2", "B")))
    return writer.build()


def embedded_bombs(scale):
    # Embedded files of a hundred-odd bytes each that decode to a PDF at the stream cap, and as
    # many that decode to 32 MiB of something that is not a PDF: the first must be decoded whole
    # to be validated, the second only far enough to see it is no PDF.
    pdf_filters, pdf_data = double_flate(padded_pdf("bomb", STREAM_CAP - 4096))
    text_filters, text_data = double_flate(b"x" * STREAM_CAP)
    pdf = (b"/application#2Fpdf", pdf_filters, pdf_data)
    text = (b"/text#2Fplain", text_filters, text_data)
    return embedding_streams([text if index % 2 else pdf for index in range(64 * scale)])


def text_bombs(scale):
    # Only embedded files that are not PDF documents, each decoding to 32 MiB.
    filters, data = double_flate(b"x" * STREAM_CAP)
    return embedding_streams([(b"/text#2Fplain", filters, data)] * (256 * scale))


SHAPES = [
    ("tree-of-31-heavy-files", tree_of_heavy_files),
    ("tree-of-255-heavy-files", big_tree_of_heavy_files),
    ("tree-of-255-tiny-files", tree_of_tiny_files),
    ("1000-tiny-files-side-by-side", wide_tree_of_tiny_files),
    ("failing-file-at-every-level", failing_file_at_every_level),
    ("embedded-pdf-and-text-bombs", embedded_bombs),
    ("embedded-text-bombs", text_bombs),
]
