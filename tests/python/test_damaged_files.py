"""Files as they come from the wild: cross-reference data that readers read or rebuild, and
updates. The report and the yes/no call answer each alike."""

import unittest

import _tessik
from pdf_samples import pdf_document

XREF_REBUILT = "the cross-reference data cannot be used as written: the objects were found by scanning the file"


def startxref_of(data):
    return int(data.rsplit(b"startxref", 1)[1].split()[0])


def with_update(base, objects, as_stream, trailer_entries=b""):
    """`base` with one update appended: the numbered object bodies and a section listing them,
    a table or an uncompressed cross-reference stream, whose trailer names the base's section
    with /Prev and holds `trailer_entries` besides /Size and /Root."""
    out = bytearray(base)
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out)
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    size = int(base.rsplit(b"/Size ", 1)[1].split()[0])
    section = len(out)
    if as_stream:
        offsets[size] = section
        size += 1
        rows = b"".join(bytes([1]) + offsets[n].to_bytes(4, "big") + bytes(2) for n in sorted(offsets))
        index = " ".join(f"{n} 1" for n in sorted(offsets))
        out += (
            f"{size - 1} 0 obj\n<< /Type /XRef /Size {size} /Root 1 0 R /Prev {startxref_of(base)} "
            f"/W [1 4 2] /Index [{index}] /Length {len(rows)} "
        ).encode() + trailer_entries + b" >>\nstream\n" + rows + b"\nendstream\nendobj\n"
    else:
        out += b"xref\n"
        for number in sorted(offsets):
            out += f"{number} 1\n{offsets[number]:010d} 00000 n \n".encode()
        out += (f"trailer\n<< /Size {size} /Root 1 0 R /Prev {startxref_of(base)} ").encode() + trailer_entries + b" >>\n"
    out += f"startxref\n{section}\n%%EOF\n".encode()
    return bytes(out)


def answers(data, profile=None, limits=None):
    """What the report and the yes/no call give: (compliant, failures, failed checks) of the
    report, or the type of the error each raised."""
    try:
        report = _tessik.validate_pdf_bytes(data, profile=profile, limits=limits)
        reported = (report.is_compliant, [(f.rule_id, f.message) for f in report.failures], report.checks.failed)
    except _tessik.ValidationError as error:
        reported = type(error)
    try:
        answered = _tessik.is_pdf_compliant_bytes(data, profile=profile, limits=limits)
    except _tessik.ValidationError as error:
        answered = type(error)
    return reported, answered


class CrossReferenceTablesTest(unittest.TestCase):
    def assert_alike(self, reported, answered):
        if isinstance(reported, tuple):
            self.assertIs(answered, reported[0])
        else:
            self.assertIs(answered, reported)

    def test_tables_readers_read_or_rebuild(self):
        sound = pdf_document()
        free_head_65536 = sound.replace(b"0000000000 65535 f", b"0000000000 65536 f")
        # The binary comment lost a byte: every offset, startxref's too, is one byte past.
        start = sound.index(b"\n") + 2
        one_byte_off = sound[:start] + sound[start + 1 :]
        control, _ = answers(sound)
        self.assertTrue(control[0])
        cases = [
            ("free head 65535", sound, False),
            ("free head 65536", free_head_65536, False),
            ("offsets one byte off", one_byte_off, True),
        ]
        for label, data, rebuilt in cases:
            for profile in [None, "1b", "2b", "ua1"]:
                with self.subTest(label, profile=profile):
                    reported, answered = answers(data, profile)
                    self.assertIsInstance(reported, tuple)
                    self.assert_alike(reported, answered)
                    failures = [(rule.split("-", 1)[1], message) for rule, message in reported[1]]
                    self.assertEqual(("XREF-EOL-001", XREF_REBUILT) in failures, rebuilt and profile != "ua1")
                    if label == "free head 65536":
                        self.assertEqual(reported, answers(sound, profile)[0])

    def test_a_repeated_trailer_identifier_counts_once_however_the_update_is_written(self):
        long_id = "<" + "ab" * 40000 + ">"
        base = pdf_document().replace(
            b"/ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]",
            f"/ID [{long_id} {long_id}]".encode(),
        )
        identifier = f"/ID [{long_id} {long_id}]".encode()
        page = {3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}
        table = answers(with_update(base, page, as_stream=False, trailer_entries=identifier), "2b")
        stream = answers(with_update(base, page, as_stream=True, trailer_entries=identifier), "2b")
        for reported, answered in [table, stream]:
            self.assertIsInstance(reported, tuple)
            self.assert_alike(reported, answered)
        # Two strings too long for PDF/A-2, each a failed check, beside the declared part.
        self.assertEqual([rule for rule, _ in table[0][1]], ["PDFA2B-ID-PART-001", "PDFA2B-STRING-LENGTH-001"])
        self.assertEqual(table[0][2], 3)
        self.assertEqual(stream[0][1], table[0][1])
        self.assertEqual(stream[0][2], table[0][2])

    def test_a_document_both_calls_refuse_raises_one_error(self):
        # Many updates, each rewriting the catalog and a metadata stream that declares no
        # profile; the last one adds a font whose descriptor is a reference to itself.
        packet = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
        rewrite = {
            1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
            4: f"<< /Type /Metadata /Subtype /XML /Length {len(packet)} >>\nstream\n".encode() + packet + b"\nendstream",
        }
        undeclared = pdf_document()
        for _ in range(20):
            undeclared = with_update(undeclared, rewrite, as_stream=False)
        looping_font = {
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> >>",
            5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>",
            6: b"6 0 R",
        }
        looping = with_update(undeclared.replace(b"/Size 5 ", b"/Size 7 "), looping_font, as_stream=False)
        cases = [
            ("no declaration", undeclared, None, _tessik.ProfileError),
            ("no declaration, a looping font descriptor", looping, None, _tessik.SafetyLimitError),
            ("named profile, a looping font descriptor", looping, "1b", _tessik.SafetyLimitError),
        ]
        for label, data, profile, raised in cases:
            with self.subTest(label):
                self.assertEqual(answers(data, profile), (raised, raised))


if __name__ == "__main__":
    unittest.main()
