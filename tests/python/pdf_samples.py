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


EXTENSION_NAMESPACES = (
    ' xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" xmlns:xmp="http://ns.adobe.com/xap/1.0/"'
    ' xmlns:dc="http://purl.org/dc/elements/1.1/"'
    ' xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"'
    ' xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"'
    ' xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#"'
    ' xmlns:pdfaType="http://www.aiim.org/pdfa/ns/type#" xmlns:pdfaField="http://www.aiim.org/pdfa/ns/field#"'
    ' xmlns:ex="http://example.com/ns/ex/" xmlns:exf="http://example.com/ns/exf/"'
)


def resource_item(fields):
    return f'<rdf:li rdf:parseType="Resource">{fields}</rdf:li>'


def extension_schema(properties, value_types=()):
    """An extension schema container declaring the ex: properties, given as (name, value type)
    pairs, and the custom value types, given as (type, [(field, value type)]) pairs, whose
    fields are in the exf: namespace."""
    declared = "".join(
        resource_item(
            f"<pdfaProperty:name>{name}</pdfaProperty:name><pdfaProperty:valueType>{value_type}"
            "</pdfaProperty:valueType><pdfaProperty:category>internal</pdfaProperty:category>"
            "<pdfaProperty:description>d</pdfaProperty:description>"
        )
        for name, value_type in properties
    )
    types = "".join(
        resource_item(
            f"<pdfaType:type>{type_name}</pdfaType:type>"
            "<pdfaType:namespaceURI>http://example.com/ns/exf/</pdfaType:namespaceURI>"
            "<pdfaType:prefix>exf</pdfaType:prefix><pdfaType:description>d</pdfaType:description>"
            "<pdfaType:field><rdf:Seq>"
            + "".join(
                resource_item(
                    f"<pdfaField:name>{field}</pdfaField:name><pdfaField:valueType>{field_type}"
                    "</pdfaField:valueType><pdfaField:description>d</pdfaField:description>"
                )
                for field, field_type in fields
            )
            + "</rdf:Seq></pdfaType:field>"
        )
        for type_name, fields in value_types
    )
    schema = (
        "<pdfaSchema:schema>Example</pdfaSchema:schema>"
        "<pdfaSchema:namespaceURI>http://example.com/ns/ex/</pdfaSchema:namespaceURI>"
        "<pdfaSchema:prefix>ex</pdfaSchema:prefix>"
        f"<pdfaSchema:property><rdf:Seq>{declared}</rdf:Seq></pdfaSchema:property>"
        + (f"<pdfaSchema:valueType><rdf:Seq>{types}</rdf:Seq></pdfaSchema:valueType>" if types else "")
    )
    return f"<pdfaExtension:schemas><rdf:Bag>{resource_item(schema)}</rdf:Bag></pdfaExtension:schemas>"


def xmp_packet_of(properties, declaration=PDFA_1B):
    """A packet whose one description declares the PDF/A part and conformance and holds the
    given property elements (text); the namespaces of extension schemas are declared."""
    part, conformance = declaration
    return (
        '<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
        f'<rdf:Description rdf:about=""{EXTENSION_NAMESPACES}>'
        f"<pdfaid:part>{part}</pdfaid:part><pdfaid:conformance>{conformance}</pdfaid:conformance>{properties}"
        '</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>'
    ).encode("utf-8")


def pdf_with_metadata(packet):
    """A one-page document whose catalog's metadata stream holds the packet (bytes) as it is."""
    return pdf_with_objects(
        {
            1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            4: f"<< /Type /Metadata /Subtype /XML /Length {len(packet)} >>\nstream\n".encode()
            + packet
            + b"\nendstream",
        }
    )


def pdf_with_devicen_image(name, colorants=10):
    """A page that paints an image XObject, under the resource name `name` (bytes, as written
    after the slash), in a DeviceN space of `colorants` spot colours."""
    content = b"q 10 0 0 10 0 0 cm /" + name + b" Do Q"
    spots = b" ".join(b"/Spot%d" % index for index in range(colorants))
    return pdf_with_objects(
        {
            1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            b" /Resources << /XObject << /" + name + b" 5 0 R >> >> >>",
            4: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            5: b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8"
            b" /ColorSpace [/DeviceN [" + spots + b"] /DeviceCMYK 6 0 R] /Length %d >>\nstream\n" % colorants
            + bytes(colorants)
            + b"\nendstream",
            6: b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>",
        }
    )
