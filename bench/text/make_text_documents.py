"""Writes text documents of many pages for the memory benchmark and for report comparisons.

  make_text_documents.py plain PAGES OUT      40 lines of words per page, one font
  make_text_documents.py mixed PAGES OUT      several fonts (Type1, Type0 with Identity-H and with
                                              an embedded CMap, Type3), text in every rendering
                                              mode, TJ arrays, codes cut across operators,
                                              marked content with MCIDs and /ActualText, and a
                                              structure tree replacing some of it
Only the standard library is used: pages are compressed with zlib."""
import random
import sys
import zlib

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore "
         "et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip "
         "ex ea commodo consequat duis aute irure in reprehenderit voluptate velit esse cillum fugiat nulla "
         "pariatur excepteur sint occaecat cupidatat non proident sunt culpa qui officia deserunt mollit anim "
         "id est laborum").split()


class Writer:
    def __init__(self):
        self.objects = {}

    def add(self, number, body):
        self.objects[number] = body if isinstance(body, bytes) else body.encode("latin-1")

    def stream(self, number, dictionary, data, compress=True):
        if compress:
            data = zlib.compress(data, 6)
            dictionary += " /Filter /FlateDecode"
        self.add(number, b"<< " + dictionary.encode("latin-1") + b" /Length %d >>\nstream\n" % len(data) + data +
                 b"\nendstream")

    def write(self, path, root):
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for number in sorted(self.objects):
            offsets[number] = len(out)
            out += b"%d 0 obj\n" % number + self.objects[number] + b"\nendobj\n"
        size = max(self.objects) + 1
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for number in range(1, size):
            out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
        with open(path, "wb") as f:
            f.write(out)


def line_of_words(rng, count=9):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def plain(pages, path):
    rng = random.Random(pages)
    w = Writer()
    w.add(1, "<< /Type /Catalog /Pages 2 0 R >>")
    w.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    for page in range(pages):
        number = 4 + 2 * page
        kids.append("%d 0 R" % number)
        lines = ["BT /F1 10 Tf 72 740 Td 12 TL"]
        for _ in range(40):
            lines.append("(%s) '" % line_of_words(rng))
        lines.append("ET")
        w.add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                      "/Resources << /Font << /F1 3 0 R >> >> >>" % (number + 1))
        w.stream(number + 1, "", "\n".join(lines).encode("latin-1"))
    w.add(2, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages))
    w.write(path, 1)


EMBEDDED_CMAP = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CMapName /Mixed-H def /CMapType 1 def
2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange
2 begincidrange <20> <7E> 32 <8000> <80FF> 1000 endcidrange
1 begincidchar <7F> 0 endcidchar
endcmap CMapName currentdict /CMap defineresource pop end end
"""

TO_UNICODE = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
1 begincodespacerange <00> <FF> endcodespacerange
2 beginbfrange <20> <7A> <0020> <7B> <7E> <E000> endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end
"""

TO_UNICODE_TWO = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
1 begincodespacerange <0000> <FFFF> endcodespacerange
2 beginbfrange <0020> <007E> <0020> <0100> <01FF> <E100> endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end
"""


def hexs(data):
    return "<" + data.hex() + ">"


def mixed(pages, path):
    rng = random.Random(pages * 7 + 1)
    w = Writer()
    # 1 catalog, 2 pages, 3..19 fonts and their parts, 20 structure root, 21 parent tree, 22 role map
    w.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 15 0 R >>")
    w.add(4, "<< /Type /Font /Subtype /Type0 /BaseFont /Ident /Encoding /Identity-H /DescendantFonts [5 0 R] "
             "/ToUnicode 16 0 R >>")
    w.add(5, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Ident /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /DW 500 >>")
    w.add(6, "<< /Type /Font /Subtype /Type0 /BaseFont /Mixed /Encoding 7 0 R /DescendantFonts [8 0 R] >>")
    w.stream(7, "/Type /CMap /CMapName /Mixed-H /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                "/Supplement 0 >>", EMBEDDED_CMAP)
    w.add(8, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Mixed /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /DW 500 >>")
    w.add(9, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
             "/CharProcs << /a 10 0 R /b 11 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
             "/FirstChar 97 /LastChar 99 /Widths [10 10 10] >>")
    w.stream(10, "", b"10 0 d0 0 0 5 5 re f")
    w.stream(11, "", b"10 0 0 0 10 10 d1 BT /F1 1 Tf (x) Tj ET")
    w.add(12, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 "
              "/Encoding /WinAnsiEncoding >>")
    w.stream(15, "", TO_UNICODE)
    w.stream(16, "", TO_UNICODE_TWO)
    kids = []
    elements = []
    parent_tree = []
    next_object = 100
    for page in range(pages):
        number = next_object
        content_number = number + 1
        next_object += 2
        kids.append("%d 0 R" % number)
        ops = ["BT 12 TL 72 740 Td"]
        mcid = 0
        page_elements = []
        for line in range(24):
            kind = rng.randrange(9)
            mode = rng.choice([0, 0, 0, 1, 3, 7])
            ops.append("%d Tr" % mode)
            tagged = rng.random() < 0.5
            actual = rng.random() < 0.2
            if tagged:
                if actual:
                    ops.append("/Span << /MCID %d /ActualText (x) >> BDC" % mcid)
                else:
                    ops.append("/P << /MCID %d >> BDC" % mcid)
                page_elements.append((mcid, rng.random() < 0.5))
                mcid += 1
            elif actual:
                ops.append("/Span << /ActualText (y) >> BDC")
            text = line_of_words(rng, 4)
            if kind <= 1:
                ops.append("/F1 10 Tf (%s) Tj T*" % text)
                if rng.random() < 0.2:
                    ops.append("(\x7b|\x7c) Tj")
            elif kind == 2:
                ops.append("/F5 10 Tf [(%s) -120 (%s)] TJ T*" % (text[:10], text[10:]))
            elif kind <= 4:
                data = b"".join(b"\x00" + bytes([ord(c)]) for c in text)
                if rng.random() < 0.3:
                    data += b"\x01" + bytes([rng.randrange(256)])
                cut = rng.randrange(len(data) + 1)
                ops.append("/F2 10 Tf %s Tj %s Tj T*" % (hexs(data[:cut]), hexs(data[cut:])))
            elif kind <= 6:
                data = bytearray()
                for c in text:
                    data += bytes([ord(c)]) if rng.random() < 0.7 else bytes([0x80, rng.randrange(256)])
                if rng.random() < 0.05:
                    data += b"\x7f"
                cut = rng.randrange(len(data) + 1)
                ops.append("/F3 10 Tf %s Tj [%s 50 %s] TJ T*" % (hexs(bytes(data[:cut])), hexs(bytes(data[cut:])),
                                                                  hexs(bytes(data[:2]))))
            elif kind == 7:
                ops.append("/F4 10 Tf (%s) Tj T*" % "".join(rng.choice("abc") for _ in range(6)))
            else:
                ops.append("/F1 10 Tf (%s) ' 1 2 (%s) \" " % (text, text[::-1]))
            if tagged or actual:
                ops.append("EMC")
        ops.append("ET")
        w.add(number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /StructParents %d "
                      "/Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 6 0 R /F4 9 0 R /F5 12 0 R >> >> >>"
                      % (content_number, page))
        w.stream(content_number, "", "\n".join(ops).encode("latin-1"))
        refs = []
        for element_mcid, replaced in page_elements:
            element = next_object
            next_object += 1
            extra = " /ActualText (z)" if replaced else ""
            w.add(element, "<< /Type /StructElem /S /P /P 20 0 R /Pg %d 0 R /K %d%s >>" % (number, element_mcid, extra))
            elements.append("%d 0 R" % element)
            refs.append("%d 0 R" % element)
        parent_tree.append("%d [%s]" % (page, " ".join(refs)))
    w.add(2, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages))
    w.add(20, "<< /Type /StructTreeRoot /K [%s] /ParentTree 21 0 R >>" % " ".join(elements))
    w.add(21, "<< /Nums [%s] >>" % " ".join(parent_tree))
    w.add(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R /MarkInfo << /Marked true >> "
             "/Lang (en) >>")
    w.write(path, 1)


if __name__ == "__main__":
    kind, pages, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    {"plain": plain, "mixed": mixed}[kind](pages, out)
