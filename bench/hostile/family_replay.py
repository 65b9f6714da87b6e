"""Forms painted again and again, whose repeats the content walk serves from the records of their
first execution: a repeat must cost what the execution it stands for would, in content bytes and
in the marked-content sequences it leaves open.
"""
from pdf_writer import PdfWriter, one_page


def painted_form(form_content, paints, compress_page=True):
    """One page that paints a form `paints` times; the form's content is `form_content`."""
    writer = PdfWriter()
    one_page(writer, page_entries=b"/Resources << /XObject << /F0 6 0 R >> >>")
    page = b"/F0 Do\n" * paints
    writer.add(4, PdfWriter.stream(b"", page, flate=1 if compress_page else 0))
    writer.add(6, PdfWriter.stream(b"/Type /XObject /Subtype /Form /BBox [0 0 1 1]", form_content, flate=1))
    return writer.build()


def sequences_left_open(scale):
    # As the fuzzer found it (901 bytes): ten thousand paints of a form that opens 3,000
    # marked-content sequences and closes none, each paint adding them to the page's stack again.
    return painted_form(b"/P BMC\n" * (3000 * scale), 10000)


def many_sequences_left_open(scale):
    # The larger variant (1,891 bytes): 100,000 sequences per paint.
    return painted_form(b"/P BMC\n" * (100000 * scale), 10000)


def sequences_opened_and_closed(scale):
    # Each paint opens 3,000 sequences and closes them: nothing is left open, but the stack
    # still holds them all at once inside each paint.
    return painted_form(b"/P BMC\n" * (3000 * scale) + b"EMC\n" * (3000 * scale), 10000)


def large_form_painted_often(scale):
    # A form of a mebibyte of content (a kilobyte compressed) painted ten thousand times: its
    # repeats are served from records, but each counts a mebibyte toward the decoded total.
    return painted_form(b"0 0 m\n" * (174763 * scale), 10000)


SHAPES = [
    ("form-leaves-3000-sequences-open", sequences_left_open),
    ("form-leaves-100000-sequences-open", many_sequences_left_open),
    ("form-opens-and-closes-3000-sequences", sequences_opened_and_closed),
    ("1-mib-form-painted-10000-times", large_form_painted_often),
]
