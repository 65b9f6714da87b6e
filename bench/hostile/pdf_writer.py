"""A small writer of PDF files for the hostile shapes: numbered objects, streams (plain or under
Flate, once or more), an XMP packet that declares a profile, and a cross-reference table, or, with
packed=True, every object that is not a stream compressed into one object stream under a
cross-reference stream (so that a long array or string costs a few bytes of file).

    writer = PdfWriter()
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R >>")
    writer.add(4, writer.stream(b"/Subtype /Form", b"0 0 m", flate=1))
    data = writer.build(root=1)
"""
import zlib


def xmp_packet(part="2", conformance="B", extra_descriptions=b""):
    """An XMP packet that declares PDF/A `part` and `conformance` (and PDF/UA-1 for part "ua")."""
    if part == "ua":
        identification = (b'<rdf:Description rdf:about="" xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/">'
                          b"<pdfuaid:part>1</pdfuaid:part></rdf:Description>"
                          b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
                          b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">t</rdf:li></rdf:Alt></dc:title>'
                          b"</rdf:Description>")
    else:
        identification = (b'<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">'
                          + f"<pdfaid:part>{part}</pdfaid:part><pdfaid:conformance>{conformance}"
                            f"</pdfaid:conformance>".encode()
                          + b"</rdf:Description>")
    return (b'<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            + identification + extra_descriptions
            + b'</rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>')


class PdfWriter:
    """Objects by number, written in ascending order under one cross-reference table."""

    def __init__(self, version="1.7"):
        self.version = version
        self.objects = {}

    def add(self, number, body):
        self.objects[number] = body
        return number

    @staticmethod
    def stream(entries, data, flate=0):
        """A stream object's text: `data` under Flate `flate` times (0: stored as it is)."""
        filters = []
        for _ in range(flate):
            data = zlib.compress(data, 9)
            filters.append(b"/FlateDecode")
        if filters:
            filter_entry = b"/Filter " + (filters[0] if len(filters) == 1 else b"[" + b" ".join(filters) + b"]")
            entries = filter_entry + b" " + entries
        return (b"<< " + entries + b" /Length " + str(len(data)).encode() + b" >>\nstream\n"
                + data + b"\nendstream")

    def metadata(self, number, part="2", conformance="B", extra_descriptions=b""):
        """Adds the catalog's XMP stream as object `number`."""
        return self.add(number, self.stream(b"/Type /Metadata /Subtype /XML",
                                            xmp_packet(part, conformance, extra_descriptions)))

    def build(self, root=1, packed=False):
        if packed:
            return self._build_packed(root)
        out = bytearray(f"%PDF-{self.version}\n%\xe2\xe3\xcf\xd3\n".encode("latin-1"))
        offsets = {}
        for number in sorted(self.objects):
            offsets[number] = len(out)
            out += f"{number} 0 obj\n".encode() + self.objects[number] + b"\nendobj\n"
        xref = len(out)
        size = max(self.objects) + 1
        out += f"xref\n0 {size}\n0000000000 65535 f \n".encode()
        for number in range(1, size):
            if number in offsets:
                out += f"{offsets[number]:010d} 00000 n \n".encode()
            else:
                out += b"0000000000 65535 f \n"
        file_id = "<00112233445566778899AABBCCDDEEFF>"
        out += (f"trailer\n<< /Size {size} /Root {root} 0 R /ID [{file_id} {file_id}] >>\n"
                f"startxref\n{xref}\n%%EOF\n").encode()
        return bytes(out)

    @staticmethod
    def _is_stream(body):
        return b"\nstream\n" in body and body.rstrip().endswith(b"endstream")

    def _build_packed(self, root):
        """Streams as objects of their own, everything else in one object stream; a
        cross-reference stream (entries of 1, 4 and 2 bytes) indexes both."""
        packed = {number: index for index, number in
                  enumerate(n for n in sorted(self.objects) if not self._is_stream(self.objects[n]))}
        container = max(self.objects) + 1
        xref_number = container + 1
        header = bytearray()
        body = bytearray()
        for number in packed:
            header += f"{number} {len(body)} ".encode()
            body += self.objects[number] + b"\n"
        data = zlib.compress(bytes(header) + bytes(body), 9)
        out = bytearray(f"%PDF-{self.version}\n%\xe2\xe3\xcf\xd3\n".encode("latin-1"))
        offsets = {}
        for number in sorted(self.objects):
            if number not in packed:
                offsets[number] = len(out)
                out += f"{number} 0 obj\n".encode() + self.objects[number] + b"\nendobj\n"
        offsets[container] = len(out)
        out += (f"{container} 0 obj\n<< /Type /ObjStm /N {len(packed)} /First {len(header)} /Filter /FlateDecode "
                f"/Length {len(data)} >>\nstream\n").encode() + data + b"\nendstream\nendobj\n"
        offsets[xref_number] = len(out)
        rows = bytearray()
        for number in range(xref_number + 1):
            if number in offsets:
                rows += bytes([1]) + offsets[number].to_bytes(4, "big") + (0).to_bytes(2, "big")
            elif number in packed:
                rows += bytes([2]) + container.to_bytes(4, "big") + packed[number].to_bytes(2, "big")
            else:
                rows += bytes([0]) + (0).to_bytes(4, "big") + (65535 if number == 0 else 0).to_bytes(2, "big")
        rows = zlib.compress(bytes(rows), 9)
        file_id = "<00112233445566778899AABBCCDDEEFF>"
        out += (f"{xref_number} 0 obj\n<< /Type /XRef /Size {xref_number + 1} /W [1 4 2] /Root {root} 0 R "
                f"/ID [{file_id} {file_id}] /Filter /FlateDecode /Length {len(rows)} >>\nstream\n").encode()
        out += rows + f"\nendstream\nendobj\nstartxref\n{offsets[xref_number]}\n%%EOF\n".encode()
        return bytes(out)


def one_page(writer, page_entries=b"", catalog_entries=b"", content=b"", part="2", conformance="B"):
    """Objects 1 to 5: catalog, page tree, one page with `page_entries` and `content`, and the
    XMP packet declaring `part` and `conformance` (the writer is returned)."""
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R " + catalog_entries + b" >>")
    writer.add(2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + page_entries + b" >>")
    writer.add(4, PdfWriter.stream(b"", content))
    writer.metadata(5, part, conformance)
    return writer
