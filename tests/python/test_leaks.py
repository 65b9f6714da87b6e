"""Repeated calls leave nothing behind, whatever their outcome: no reference kept to an argument,
no object and no memory block per call, with reports held or dropped, with failures, limits and
every kind of error.

A release interpreter has no total reference count, so the test counts what it has: the
references to each argument, the objects the collector tracks and the memory blocks the
interpreter has handed out (which cover untracked objects such as strings too). A leak of one
object per call grows a count by at least WINDOW in every window of WINDOW calls. The
interpreter's own caches and free lists grow too, but only at first and by a bounded amount, so a
call passes when one of a few windows stays below half that."""

import gc
import os
import sys
import tempfile
import unittest

import _tessik
from pdf_samples import PDFA_2B, pdf_document
from tessik._enums import ValidationProfile

WARM_UP = 20
WINDOW = 100
WINDOWS = 5

# A document that declares PDF/A-2b and breaks several of its rules: no binary comment, no /ID.
FAILING = pdf_document(declaration=PDFA_2B, binary_comment=False, identifier=False)
UNDECLARED = pdf_document(declaration=None)


def footprint():
    gc.collect()
    return len(gc.get_objects()), sys.getallocatedblocks()


def read_everything(report):
    """Every property of a report and of the objects it hands out, so each conversion runs."""
    read = [str(report), repr(report), report.to_json(), report.source, report.profile, report.is_compliant]
    rules, checks, document = report.rules, report.checks, report.document
    read += [repr(rules), rules.total, rules.passed, rules.failed, repr(checks), checks.failed]
    read += [repr(document), document.version, document.encrypted, document.page_count, document.object_count]
    for failure in report.failures:
        read += [repr(failure), failure.rule_id, failure.message, failure.category]
        if failure.object_id is not None:
            read += [repr(failure.object_id), failure.object_id.object_number, failure.object_id.generation]
    return read


class LeakTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        directory = tempfile.TemporaryDirectory()
        cls.addClassCleanup(directory.cleanup)
        cls.path = os.path.join(directory.name, "failing.pdf")
        with open(cls.path, "wb") as file:
            file.write(FAILING)
        cls.missing = os.path.join(directory.name, "missing.pdf")
        cls.limits = _tessik.SafetyLimits()
        cls.tight = _tessik.SafetyLimits(max_input_size=16)
        cls.member = ValidationProfile("2b")

    def assert_leaves_nothing(self, call, *arguments):
        """Runs `call` after a warm-up in windows of WINDOW calls: the arguments' reference counts
        stay as they were, and in some window neither the tracked objects nor the memory blocks
        grow by WINDOW / 2 or more."""
        for _ in range(WARM_UP):
            call()
        references = [sys.getrefcount(argument) for argument in arguments]
        growths = []
        for _ in range(WINDOWS):
            before = footprint()
            for _ in range(WINDOW):
                call()
            growth = [after - start for after, start in zip(footprint(), before)]
            growths.append(growth)
            if max(growth) < WINDOW // 2:
                break
        self.assertEqual([sys.getrefcount(argument) for argument in arguments], references)
        self.assertLess(min(max(growth) for growth in growths), WINDOW // 2,
                        f"growth of (tracked objects, memory blocks) per window: {growths}")

    def test_reports_read_and_dropped(self):
        def call():
            report = _tessik.validate_pdf_bytes(FAILING, profile=self.member, limits=self.limits)
            self.assertTrue(report.failures)
            read_everything(report)

        self.assert_leaves_nothing(call, FAILING, self.member, self.limits)

    def test_reports_held_then_dropped(self):
        held = []

        def call():
            held.append(_tessik.validate_pdf(self.path, profile="PDF/A-2b"))
            held.append(_tessik.validate_pdf_bytes(FAILING))
            held.append(held[-1].failures)

        def call_and_drop():
            call()
            if len(held) >= 30:
                held.clear()

        self.assert_leaves_nothing(call_and_drop, self.path, FAILING)

    def test_yes_or_no_answers(self):
        def call():
            self.assertFalse(_tessik.is_pdf_compliant(self.path, limits=self.limits))
            self.assertFalse(_tessik.is_pdf_compliant_bytes(FAILING, profile="1b", limits=self.limits))

        self.assert_leaves_nothing(call, self.path, FAILING, self.limits)

    def test_errors(self):
        unknown_profile = "PDF/X-4"
        cases = [
            (_tessik.validate_pdf_bytes, b"not a PDF at all", {}, _tessik.ParseError),
            (_tessik.is_pdf_compliant_bytes, b"not a PDF at all", {}, _tessik.ParseError),
            (_tessik.validate_pdf_bytes, FAILING, {"limits": self.tight}, _tessik.SafetyLimitError),
            (_tessik.is_pdf_compliant, self.path, {"limits": self.tight}, _tessik.SafetyLimitError),
            (_tessik.validate_pdf_bytes, UNDECLARED, {}, _tessik.ProfileError),
            (_tessik.is_pdf_compliant_bytes, UNDECLARED, {}, _tessik.ProfileError),
            (_tessik.validate_pdf, self.missing, {}, FileNotFoundError),
            (_tessik.is_pdf_compliant, self.missing, {}, FileNotFoundError),
            (_tessik.validate_pdf, os.path.dirname(self.path), {}, OSError),
            (_tessik.validate_pdf_bytes, FAILING, {"profile": unknown_profile}, ValueError),
            (_tessik.validate_pdf_bytes, FAILING, {"profile": 3}, TypeError),
            (_tessik.validate_pdf_bytes, bytearray(FAILING), {}, TypeError),
            (_tessik.validate_pdf, FAILING, {}, TypeError),
            (_tessik.is_pdf_compliant_bytes, FAILING, {"limits": {}}, TypeError),
            (_tessik.validate_pdf_bytes, FAILING, {"pages": 1}, TypeError),
        ]
        for function, first, keywords, exception in cases:
            with self.subTest(function=function.__name__, keywords=keywords, exception=exception.__name__):
                def call():
                    with self.assertRaises(exception) as raised:
                        function(first, **keywords)
                    str(raised.exception)
                    getattr(raised.exception, "__notes__", None)

                self.assert_leaves_nothing(call, first, *keywords.values())

    def test_safety_limits(self):
        def call():
            limits = _tessik.SafetyLimits(max_object_count=5, max_table_span=None)
            limits.max_reference_depth = 17
            repr(limits)
            repr(_tessik.SafetyLimits.unlimited())
            with self.assertRaises(OverflowError):
                limits.max_input_size = -1
            with self.assertRaises(TypeError):
                _tessik.SafetyLimits(max_input_size="3")

        self.assert_leaves_nothing(call)


if __name__ == "__main__":
    unittest.main()
