"""The report classes, read from real validations: attributes, text, JSON and representations."""

import json
import os
import sys
import tempfile
import unittest

import _tessik
import _tessik_testing
from pdf_samples import pdf_document
from tessik._enums import FailureCategory, ValidationProfile

RULE_TOTALS = {"1b": 134, "1a": 140, "2b": 144, "2a": 154, "2u": 146, "3b": 146, "3a": 156, "3u": 148, "ua1": 104}
DISPLAY_NAMES = {"ua1": "PDF/UA-1"} | {code: f"PDF/A-{code}" for code in RULE_TOTALS if code != "ua1"}


def quoted(text):
    """The quoted form of a text made of printable characters and the escaped controls."""
    escapes = {"\\": "\\\\", '"': '\\"', "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}
    return '"' + "".join(escapes.get(character, character) for character in text) + '"'


def category_word(category):
    return category.value.capitalize()


class ReportTest(unittest.TestCase):
    DOCUMENT = pdf_document(pages=2, version="1.7")

    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name

    def validate_bytes(self, profile=None, document=None):
        return _tessik.validate_pdf_bytes(self.DOCUMENT if document is None else document, profile=profile)

    def test_attributes_agree_with_the_json_report(self):
        for code in RULE_TOTALS:
            with self.subTest(code):
                report = self.validate_bytes(profile=code)
                record = json.loads(report.to_json())
                self.assertIs(report.profile, ValidationProfile(code))
                self.assertEqual(record["profile"], code)
                self.assertIs(report.is_compliant, record["compliant"])
                self.assertIs(report.is_compliant, not report.failures)
                rules, checks = report.rules, report.checks
                self.assertIsInstance(rules, _tessik.ValidationCounts)
                self.assertIsInstance(checks, _tessik.ValidationCheckCounts)
                self.assertEqual((rules.total, rules.passed, rules.failed), tuple(record["rules"].values()))
                self.assertEqual(rules.total, RULE_TOTALS[code])
                self.assertEqual(rules.failed, len({failure.rule_id for failure in report.failures}))
                self.assertEqual(rules.passed, rules.total - rules.failed)
                self.assertEqual(checks.failed, record["checks"]["failed"])
                self.assertGreaterEqual(checks.failed, len(report.failures))
                self.assertEqual(len(report.failures), len(record["failures"]))
                for failure, entry in zip(report.failures, record["failures"]):
                    self.assertIsInstance(failure, _tessik.ValidationFailure)
                    self.assertEqual(failure.rule_id, entry["rule"])
                    self.assertEqual(failure.message, entry["message"])
                    self.assertIs(failure.category, FailureCategory(entry["category"]))
                    if entry["object_id"] is None:
                        self.assertIsNone(failure.object_id)
                    else:
                        object_id = failure.object_id
                        self.assertIsInstance(object_id, _tessik.PdfObjectId)
                        self.assertEqual(
                            (object_id.object_number, object_id.generation), tuple(entry["object_id"].values())
                        )
                        self.assertEqual(
                            repr(object_id), f"PdfObjectId({object_id.object_number}, {object_id.generation})"
                        )
                self.assertEqual([failure.rule_id for failure in report.failures],
                                 sorted(failure.rule_id for failure in report.failures))

    def test_document(self):
        document = self.validate_bytes(profile="2u").document
        self.assertIsInstance(document, _tessik.PdfDocument)
        self.assertEqual((document.version, document.encrypted, document.page_count), ("1.7", False, 2))
        self.assertIs(type(document.object_count), int)
        self.assertGreaterEqual(document.object_count, 5)
        self.assertEqual(
            repr(document),
            f'PdfDocument(version="1.7", encrypted=false, page_count=2, object_count={document.object_count})',
        )

    def test_text_report(self):
        for code in ["1b", "3u", "ua1"]:
            with self.subTest(code):
                report = self.validate_bytes(profile=code)
                rules, document = report.rules, report.document
                lines = [
                    ("PDF/UA" if code == "ua1" else "PDF/A") + " validation",
                    f"Profile: {DISPLAY_NAMES[code]}",
                    "Result: " + ("no failures in implemented checks" if report.is_compliant else "failed"),
                    f"Rules: {rules.passed} passed, {rules.failed} failed, {rules.total} total",
                    f"Checks: {report.checks.failed} failed",
                    f"Document: PDF {document.version}, {document.page_count} page(s), {document.object_count} object(s)",
                ]
                for failure in report.failures:
                    line = f"[{failure.rule_id}] {category_word(failure.category)}: {failure.message}"
                    if failure.object_id is not None:
                        line += f" (object {failure.object_id.object_number} {failure.object_id.generation})"
                    lines.append(line)
                self.assertEqual(str(report), "".join(line + "\n" for line in lines))
                self.assertEqual(str(report), str(report))

    def test_failure_representation(self):
        for failure in self.validate_bytes(profile="2a").failures:
            with self.subTest(failure.rule_id):
                self.assertEqual(
                    repr(failure),
                    f"ValidationFailure(rule_id={quoted(failure.rule_id)}, "
                    f"category={category_word(failure.category)}, message={quoted(failure.message)})",
                )

    def test_counts_representations(self):
        report = self.validate_bytes(profile="3b")
        rules = report.rules
        self.assertEqual(repr(rules), f"ValidationCounts(total={rules.total}, passed={rules.passed}, failed={rules.failed})")
        self.assertEqual(repr(report.checks), f"ValidationCheckCounts(failed={report.checks.failed})")

    def test_json_report(self):
        report = self.validate_bytes(profile="1b")
        text = report.to_json()
        self.assertEqual(list(json.loads(text)), ["profile", "compliant", "rules", "checks", "failures"])
        self.assertEqual(text, json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False))
        self.assertEqual(_tessik.ValidationReport.to_json.__text_signature__, "($self)")

    def test_source(self):
        self.assertIsNone(self.validate_bytes(profile="1b").source)
        cases = [("sample.pdf", "sample.pdf"), ('quote"and\\back.pdf', 'quote"and\\back.pdf')]
        # A name whose bytes are not UTF-8 is shown with a replacement character.
        cases.append((os.fsdecode(b"caf\xe9.pdf"), "caf\ufffd.pdf"))
        for name, shown in cases:
            with self.subTest(name):
                path = os.path.join(self.directory, name)
                with open(path, "wb") as file:
                    file.write(self.DOCUMENT)
                report = _tessik.validate_pdf(path, profile="1b")
                expected = os.path.join(self.directory, shown)
                self.assertEqual(report.source, expected)
                record = json.loads(report.to_json())
                self.assertEqual(list(record)[:2], ["file", "profile"])
                self.assertEqual(record["file"], expected)

    def test_every_access_builds_new_objects(self):
        report = self.validate_bytes(profile="1b")
        first, second = report.failures, report.failures
        self.assertIsNot(first, second)
        self.assertTrue(all(a is not b for a, b in zip(first, second)))
        first.clear()
        self.assertEqual(len(report.failures), len(second))
        self.assertIsNot(report.rules, report.rules)
        self.assertIsNot(report.document, report.document)

    def test_equality_is_identity(self):
        one, other = self.validate_bytes(profile="1b"), self.validate_bytes(profile="1b")
        self.assertEqual(one.to_json(), other.to_json())
        self.assertNotEqual(one, other)
        self.assertEqual(one, one)
        self.assertEqual(hash(one), object.__hash__(one))
        self.assertNotEqual(one.rules, one.rules)



class SampleReportTest(unittest.TestCase):
    """A fixed engine report with failures whose texts need escaping in representations."""

    def setUp(self):
        self.report = _tessik_testing.sample_report()

    def test_attributes(self):
        report = self.report
        self.assertEqual(report.source, "dir/caf\ufffd.pdf")
        self.assertIs(report.profile, ValidationProfile.PDF_A_2A)
        self.assertIs(report.is_compliant, False)
        self.assertEqual(repr(report), 'ValidationReport(profile="2a", is_compliant=false, failures=3)')
        self.assertEqual(repr(report.rules), "ValidationCounts(total=154, passed=152, failed=2)")
        self.assertEqual(repr(report.checks), "ValidationCheckCounts(failed=5)")
        self.assertEqual(repr(report.document), 'PdfDocument(version="1.7", encrypted=true, page_count=3, object_count=42)')
        self.assertIs(report.document.encrypted, True)

    def test_failures(self):
        failures = self.report.failures
        self.assertEqual(
            [(f.rule_id, f.message, f.category) for f in failures],
            [
                ("PDFA2A-SAMPLE-001", 'value "x"\tends in \\', FailureCategory.METADATA),
                ("PDFA2A-SAMPLE-001", "e\u0301 with a combining accent\x1f", FailureCategory.CONFORMANCE),
                ("PDFA2A-TAIL-001", "caf\u00e9", FailureCategory.CONFORMANCE),
            ],
        )
        self.assertEqual([repr(f.object_id) for f in failures], ["PdfObjectId(7, 0)", "None", "PdfObjectId(12, 3)"])
        self.assertEqual((failures[2].object_id.object_number, failures[2].object_id.generation), (12, 3))
        self.assertEqual(
            [repr(f) for f in failures],
            [
                'ValidationFailure(rule_id="PDFA2A-SAMPLE-001", category=Metadata, message="value \\"x\\"\\tends in \\\\")',
                'ValidationFailure(rule_id="PDFA2A-SAMPLE-001", category=Conformance, '
                'message="e\\u{301} with a combining accent\\u{1f}")',
                'ValidationFailure(rule_id="PDFA2A-TAIL-001", category=Conformance, message="caf\u00e9")',
            ],
        )

    def test_text_and_json(self):
        self.assertEqual(
            str(self.report),
            "PDF/A validation\n"
            "Profile: PDF/A-2a\n"
            "Result: failed\n"
            "Rules: 152 passed, 2 failed, 154 total\n"
            "Checks: 5 failed\n"
            "Document: PDF 1.7, 3 page(s), 42 object(s)\n"
            '[PDFA2A-SAMPLE-001] Metadata: value "x"\tends in \\ (object 7 0)\n'
            "[PDFA2A-SAMPLE-001] Conformance: e\u0301 with a combining accent\x1f\n"
            "[PDFA2A-TAIL-001] Conformance: caf\u00e9 (object 12 3)\n",
        )
        self.assertEqual(
            self.report.to_json(),
            '{"file":"dir/caf\ufffd.pdf","profile":"2a","compliant":false,'
            '"rules":{"total":154,"passed":152,"failed":2},"checks":{"failed":5},"failures":['
            '{"rule":"PDFA2A-SAMPLE-001","message":"value \\"x\\"\\tends in \\\\",'
            '"object_id":{"object_number":7,"generation":0},"category":"metadata"},'
            '{"rule":"PDFA2A-SAMPLE-001","message":"e\u0301 with a combining accent\\u001f",'
            '"object_id":null,"category":"conformance"},'
            '{"rule":"PDFA2A-TAIL-001","message":"caf\u00e9",'
            '"object_id":{"object_number":12,"generation":3},"category":"conformance"}]}',
        )

    def test_enumerations_are_looked_up_on_every_access(self):
        saved = sys.modules["tessik._enums"]
        sys.modules["tessik._enums"] = None  # makes every import of it fail
        try:
            with self.assertRaises(ImportError):
                self.report.profile
            with self.assertRaises(ImportError):
                self.report.failures[0].category
            self.assertEqual(self.report.failures[0].rule_id, "PDFA2A-SAMPLE-001")
            self.assertEqual(self.report.rules.total, 154)
        finally:
            sys.modules["tessik._enums"] = saved
        self.assertIs(self.report.profile, ValidationProfile.PDF_A_2A)

    def test_objects_are_read_only(self):
        report = self.report
        targets = [
            (report, "is_compliant"),
            (report.rules, "total"),
            (report.checks, "failed"),
            (report.document, "page_count"),
            (report.failures[0], "message"),
            (report.failures[0].object_id, "generation"),
        ]
        for target, attribute in targets:
            with self.subTest(type(target).__name__):
                with self.assertRaises(AttributeError):
                    setattr(target, attribute, 1)
                with self.assertRaises(AttributeError):
                    delattr(target, attribute)
                with self.assertRaises(AttributeError):
                    target.extra = 1


if __name__ == "__main__":
    unittest.main()
