"""Findings and records that grow with each occurrence, and document names quoted whole.

- devicen_names_not_utf8: 2,000 DeviceN arrays, each an object of its own in the page's
  resources, name one shared array of 4,000 colourant names that are not UTF-8: every (array,
  name) pair makes the same finding under its array (PDF/A-2 and PDF/A-3 report them);
- page_listed_with_zero_boxes: one page, listed 500,000 times by its page tree, with /PresSteps
  and four boundary boxes of zero size: five findings per listing (PDF/A-2 and PDF/A-3 report
  them, PDF/A-1 and PDF/UA-1 none);
- page_listed_with_direct_states: one page, listed 4,000 times, whose content selects 6,000
  graphics states written in place in its resources;
- page_listed_with_direct_color_spaces: the same with 6,000 colour spaces written in place;
- page_listed_with_direct_fonts: one page, listed 2,000 times, whose content shows one glyph with
  each of 2,000 fonts written in place in its resources (alike, so the loaded document may store
  their dictionaries once): each listing merges the text of every font again, which the work
  meter charges, so the report ends in a safety-limit error;
- long_form_name: one form named by a 300 KB name paints in DeviceRGB, untagged;
- nested_long_form_names: 45 forms, each painting the next, each named by a 100 KB name; the
  last paints in DeviceRGB, untagged;
- long_xmp_properties: an XMP packet with 2,000 properties of no known schema, each named by a
  500-byte name (reported, listed, under PDF/A).

Scale multiplies the counts, or the name lengths. Every object but the streams sits in one
compressed object stream, and the content and metadata streams are under Flate, so that long
arrays and names cost a few bytes of file.
"""
from pdf_writer import PdfWriter, one_page, xmp_packet

DEVICEN_ARRAYS = 2000
COLOURANTS = 4000
LISTINGS = 500_000
STATE_LISTINGS = 4000
STATES = 6000
FONT_LISTINGS = 2000
FONTS = 2000
FORM_NAME_BYTES = 300_000
NESTED_FORMS = 45  # with 56, as first met, the reference depth limit ends the report
NESTED_NAME_BYTES = 100_000
XMP_PROPERTIES = 2000
XMP_NAME_BYTES = 500
FIRST_OBJECT = 100


def listed_page_tree(writer, listings, page_entries):
    """Catalog 1, page tree 2 listing page 3 `listings` times, metadata 5 (PDF/A-2b)."""
    writer.add(1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>")
    writer.add(2, b"<< /Type /Pages /Kids [" + b"3 0 R " * listings + b"] /Count " + str(listings).encode() + b" >>")
    writer.add(3, b"<< /Type /Page /Parent 2 0 R " + page_entries + b" >>")
    writer.metadata(5)
    return writer


def devicen_names_not_utf8(scale):
    arrays = DEVICEN_ARRAYS * scale
    names = b"[" + b" ".join(b"/#FF#FE" + str(index).encode() for index in range(COLOURANTS)) + b"]"
    spaces = b" ".join(f"/C{index} {FIRST_OBJECT + index} 0 R".encode() for index in range(arrays))
    writer = one_page(PdfWriter(), page_entries=b"/Resources << /ColorSpace << " + spaces + b" >> >>")
    writer.add(10, names)
    for index in range(arrays):
        writer.add(FIRST_OBJECT + index, b"[/DeviceN 10 0 R /DeviceCMYK 11 0 R]")
    writer.add(11, b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>")
    return writer.build(packed=True)


def page_listed_with_zero_boxes(scale):
    zero = b"[0 0 0 0]"
    writer = listed_page_tree(PdfWriter(), LISTINGS * scale,
                              b"/MediaBox " + zero + b" /CropBox " + zero + b" /BleedBox " + zero
                              + b" /TrimBox " + zero + b" /PresSteps << >> /Contents 4 0 R")
    writer.add(4, PdfWriter.stream(b"", b""))
    return writer.build(packed=True)


def page_listed_with_direct_resources(scale, category, entry, operator, resources=STATES, listings=STATE_LISTINGS):
    """One page listed `listings` times whose content uses `resources` resources of `category`,
    each written in place as `entry(index)` and used by `operator`."""
    count = resources * scale
    entries = b" ".join(b"/R%d " % index + entry(index) for index in range(count))
    content = b" ".join(b"/R%d " % index + operator for index in range(count))
    writer = listed_page_tree(PdfWriter(), listings * scale,
                              b"/MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /" + category + b" << "
                              + entries + b" >> >>")
    writer.add(4, PdfWriter.stream(b"", content, flate=1))
    return writer.build(packed=True)


def page_listed_with_direct_states(scale):
    return page_listed_with_direct_resources(scale, b"ExtGState", lambda index: b"<< /CA 1 >>", b"gs")


def page_listed_with_direct_color_spaces(scale):
    return page_listed_with_direct_resources(
        scale, b"ColorSpace",
        lambda index: f"[/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma {1 + index / 100000} >>]".encode(), b"cs")


def page_listed_with_direct_fonts(scale):
    return page_listed_with_direct_resources(
        scale, b"Font", lambda index: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"1 Tf BT (a) Tj ET", FONTS, FONT_LISTINGS)


def painted_form(writer, number, content, resources=b""):
    """A form whose resources sit in object number + 1000, packed with the other objects."""
    writer.add(number, PdfWriter.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources "
                                        + str(number + 1000).encode() + b" 0 R", content, flate=1))
    writer.add(number + 1000, b"<< " + resources + b" >>")


def long_form_name(scale):
    name = b"F" * (FORM_NAME_BYTES * scale)
    writer = one_page(PdfWriter(), page_entries=b"/Resources << /XObject << /" + name + b" 10 0 R >> >>")
    writer.add(4, PdfWriter.stream(b"", b"/" + name + b" Do", flate=1))
    painted_form(writer, 10, b"1 0 0 rg 0 0 1 1 re f")
    return writer.build(packed=True)


def nested_long_form_names(scale):
    names = [(b"%d" % level) + b"N" * (NESTED_NAME_BYTES * scale) for level in range(NESTED_FORMS)]
    writer = one_page(PdfWriter(), page_entries=b"/Resources << /XObject << /" + names[0]
                      + b" " + str(FIRST_OBJECT).encode() + b" 0 R >> >>")
    writer.add(4, PdfWriter.stream(b"", b"/" + names[0] + b" Do", flate=1))
    for level in range(NESTED_FORMS):
        if level + 1 == NESTED_FORMS:
            painted_form(writer, FIRST_OBJECT + level, b"1 0 0 rg 0 0 1 1 re f")
        else:
            painted_form(writer, FIRST_OBJECT + level, b"/" + names[level + 1] + b" Do",
                         b"/XObject << /" + names[level + 1] + b" " + str(FIRST_OBJECT + level + 1).encode()
                         + b" 0 R >>")
    return writer.build(packed=True)


def long_xmp_properties(scale):
    properties = b"".join(b"<u:p%d%s>v</u:p%d%s>" % (index, b"x" * (XMP_NAME_BYTES * scale), index,
                                                        b"x" * (XMP_NAME_BYTES * scale))
                          for index in range(XMP_PROPERTIES))
    described = b'<rdf:Description rdf:about="" xmlns:u="http://example.com/undefined/">' + properties + \
        b"</rdf:Description>"
    writer = one_page(PdfWriter())
    writer.add(5, PdfWriter.stream(b"/Type /Metadata /Subtype /XML", xmp_packet(extra_descriptions=described),
                                   flate=1))
    return writer.build(packed=True)


SHAPES = [
    ("devicen_names_not_utf8", devicen_names_not_utf8),
    ("page_listed_with_zero_boxes", page_listed_with_zero_boxes),
    ("page_listed_with_direct_states", page_listed_with_direct_states),
    ("page_listed_with_direct_color_spaces", page_listed_with_direct_color_spaces),
    ("page_listed_with_direct_fonts", page_listed_with_direct_fonts),
    ("long_form_name", long_form_name),
    ("nested_long_form_names", nested_long_form_names),
    ("long_xmp_properties", long_xmp_properties),
]
