"""Small PDF documents built in memory for the tests of the extension module."""

PDFA_1B = ("1", "B")
PDFA_2B = ("2", "B")


def xmp_packet(part, conformance):
    """An XMP packet that declares the PDF/A part and conformance level."""
    return (
        '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n'
        '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">\n'
        f"<pdfaid:part>{part}</pdfaid:part>\n"
        f"<pdfaid:conformance>{conformance}</pdfaid:conformance>\n"
        "</rdf:Description>\n"
        "</rdf:RDF>\n"
        "</x:xmpmeta>\n"
        '<?xpacket end="w"?>'
    ).encode("utf-8")


def pdf_document(declaration=PDFA_1B, pages=1, version="1.4", page_extra="", binary_comment=True, identifier=True):
    """A complete document with a cross-reference table.

    `declaration` is a (part, conformance) pair written into the catalog's XMP metadata, or
    None for a document that declares no profile. `page_extra` is added to every page
    dictionary. Without `binary_comment` the header lacks its comment of high bytes, without
    `identifier` the trailer lacks its /ID.
    """
    page_numbers = list(range(3, 3 + pages))
    metadata_number = 3 + pages
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R"
        + (f" /Metadata {metadata_number} 0 R".encode() if declaration else b"")
        + b" >>",
        2: f"<< /Type /Pages /Kids [{' '.join(f'{n} 0 R' for n in page_numbers)}] /Count {pages} >>".encode(),
    }
    for number in page_numbers:
        objects[number] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]{page_extra} >>".encode()
    if declaration:
        packet = xmp_packet(*declaration)
        objects[metadata_number] = (
            f"<< /Type /Metadata /Subtype /XML /Length {len(packet)} >>\nstream\n".encode()
            + packet
            + b"\nendstream"
        )
    return pdf_with_objects(objects, version, binary_comment, identifier)


def pdf_with_objects(objects, version="1.4", binary_comment=True, identifier=True):
    """A file of the numbered object bodies (numbered 1 to n) under a cross-reference table."""
    out = bytearray(f"%PDF-{version}\n".encode())
    if binary_comment:
        out += b"%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += f"{number} 0 obj\n".encode() + objects[number] + b"\nendobj\n"
    xref_offset = len(out)
    count = max(objects) + 1
    out += f"xref\n0 {count}\n0000000000 65535 f \n".encode()
    for number in range(1, count):
        out += f"{offsets[number]:010d} 00000 n \n".encode()
    file_id = "<0123456789abcdef0123456789abcdef>"
    id_entry = f" /ID [{file_id} {file_id}]" if identifier else ""
    out += (
        f"trailer\n<< /Size {count} /Root 1 0 R{id_entry} >>\n"
        f"startxref\n{xref_offset}\n%%EOF\n"
    ).encode()
    return bytes(out)
