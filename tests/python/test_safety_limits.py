"""_tessik.SafetyLimits: defaults, the unlimited preset, integer conversion and the borrow rules."""

import sys
import unittest

import _tessik
from _tessik import SafetyLimits
from pdf_samples import pdf_with_objects

DEFAULTS = {
    "max_input_size": 268435456,
    "max_decoded_stream_size": 33554432,
    "max_total_decoded_content_size": 268435456,
    "max_form_invocations": 10000,
    "max_object_count": 1000000,
    "max_reference_depth": 256,
    "max_xref_revisions": 1024,
    "max_table_span": 1024,
    "max_table_grid_rows": 1024,
    "max_table_grid_columns": 1024,
    "max_table_grid_cells": 1000000,
    "max_unicode_cmap_mappings": 1000000,
}
FIELDS = list(DEFAULTS)
U64_MAX = 2**64 - 1
SIZE_MAX = sys.maxsize * 2 + 1


def values(limits):
    return {field: getattr(limits, field) for field in FIELDS}


class SafetyLimitsTest(unittest.TestCase):
    def test_defaults_match_the_class_attributes(self):
        self.assertEqual(values(SafetyLimits()), DEFAULTS)
        for field, default in DEFAULTS.items():
            self.assertEqual(getattr(SafetyLimits, "DEFAULT_" + field.upper()), default)

    def test_constructor_keywords(self):
        limits = SafetyLimits(max_input_size=0, max_object_count=None, max_table_span=7)
        self.assertEqual(values(limits), DEFAULTS | {"max_input_size": 0, "max_table_span": 7})
        everything = SafetyLimits(**{field: i for i, field in enumerate(FIELDS)})
        self.assertEqual(list(values(everything).values()), list(range(len(FIELDS))))

    def test_constructor_refusals(self):
        cases = [
            ((1,), {}, TypeError, "SafetyLimits.__new__() takes 0 positional arguments but 1 was given"),
            ((1, 2), {}, TypeError, "SafetyLimits.__new__() takes 0 positional arguments but 2 were given"),
            ((), {"max_pages": 1}, TypeError, "SafetyLimits.__new__() got an unexpected keyword argument 'max_pages'"),
        ]
        for args, kwargs, error, message in cases:
            with self.subTest(message):
                with self.assertRaises(error) as raised:
                    SafetyLimits(*args, **kwargs)
                self.assertEqual(str(raised.exception), message)
                self.assertFalse(hasattr(raised.exception, "__notes__"))

    def test_first_failing_keyword_in_field_order_raises(self):
        with self.assertRaises(OverflowError) as raised:
            SafetyLimits(max_unicode_cmap_mappings=-1, max_reference_depth=-1)
        self.assertEqual(raised.exception.__notes__, ["while processing 'max_reference_depth'"])

    def test_unlimited(self):
        limits = SafetyLimits.unlimited()
        expected = {field: SIZE_MAX for field in FIELDS} | {"max_input_size": U64_MAX}
        self.assertEqual(values(limits), expected)
        self.assertEqual(
            repr(limits), "SafetyLimits(" + ", ".join(f"{f}={v}" for f, v in expected.items()) + ")"
        )
        self.assertEqual(SafetyLimits.unlimited.__text_signature__, "()")
        self.assertEqual(
            SafetyLimits.unlimited.__doc__, "Disable all configurable safety limits. Use only with trusted files."
        )

    def test_representation_and_signature(self):
        self.assertEqual(
            repr(SafetyLimits(max_table_span=3)),
            "SafetyLimits(" + ", ".join(f"{f}={3 if f == 'max_table_span' else v}" for f, v in DEFAULTS.items()) + ")",
        )
        self.assertEqual(
            SafetyLimits.__text_signature__, "(*, " + ", ".join(f"{f}=None" for f in FIELDS) + ")"
        )

    def test_setters_accept_integers(self):
        class Index:
            def __index__(self):
                return 12

        limits = SafetyLimits()
        for value, stored in [(0, 0), (True, 1), (Index(), 12), (U64_MAX, U64_MAX)]:
            limits.max_input_size = value
            self.assertEqual(limits.max_input_size, stored)
            self.assertIs(type(limits.max_input_size), int)

    def test_setter_refusals_leave_the_field(self):
        cases = [
            (-1, OverflowError, None),
            (2**64, OverflowError, None),
            (2.5, TypeError, "'float' object cannot be interpreted as an integer"),
            ("3", TypeError, "'str' object cannot be interpreted as an integer"),
            (None, TypeError, "'NoneType' object cannot be interpreted as an integer"),
        ]
        limits = SafetyLimits(max_object_count=5)
        for value, error, message in cases:
            with self.subTest(value=value):
                with self.assertRaises(error) as raised:
                    limits.max_object_count = value
                if message:
                    self.assertEqual(str(raised.exception), message)
                self.assertEqual(raised.exception.__notes__, ["while processing 'max_object_count'"])
                self.assertEqual(limits.max_object_count, 5)

    def test_fields_cannot_be_deleted(self):
        limits = SafetyLimits()
        with self.assertRaises(AttributeError) as raised:
            del limits.max_table_span
        self.assertEqual(str(raised.exception), "property has no deleter")
        with self.assertRaises(AttributeError):
            limits.other = 1

    def test_rebinding_a_default_attribute_changes_no_default(self):
        saved = SafetyLimits.DEFAULT_MAX_INPUT_SIZE
        try:
            SafetyLimits.DEFAULT_MAX_INPUT_SIZE = 5
            self.assertEqual(SafetyLimits().max_input_size, 268435456)
        finally:
            SafetyLimits.DEFAULT_MAX_INPUT_SIZE = saved



class ContentExecutedAgainTest(unittest.TestCase):
    def test_content_run_again_counts_once_in_the_decoded_total(self):
        # A form painted in a new text rendering mode each time runs again each time, from the
        # bytes decoded the first time: the total counts them once (running them again is the
        # work meter's to charge).
        form = b"0 0 1 1 re f\n" * 10
        paints = b"".join(b"%d Tr /Fm0 Do\n" % mode for mode in range(8))
        objects = {
            1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Fm0 5 0 R >> >>"
            b" /Contents 4 0 R >>",
            4: b"<< /Length %d >>\nstream\n" % len(paints) + paints + b"\nendstream",
            5: b"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length %d >>\nstream\n" % len(form)
            + form
            + b"\nendstream",
        }
        document = pdf_with_objects(objects)
        work = len(paints) + len(form)
        report = _tessik.validate_pdf_bytes(
            document, profile="2b", limits=SafetyLimits(max_total_decoded_content_size=work)
        )
        self.assertFalse(report.is_compliant)
        with self.assertRaises(_tessik.SafetyLimitError) as raised:
            _tessik.validate_pdf_bytes(document, profile="2b", limits=SafetyLimits(max_total_decoded_content_size=work - 1))
        self.assertIn("total decoded-size limit", str(raised.exception))


class CrossReferenceLimitTest(unittest.TestCase):
    def test_the_error_names_the_cross_reference_limit(self):
        # With no section allowed, the first one trips the limit: the message names the limit
        # that the caller set, not the reference depth, which is left at its default.
        document = pdf_with_objects({1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [] /Count 0 >>"})
        with self.assertRaises(_tessik.SafetyLimitError) as raised:
            _tessik.validate_pdf_bytes(document, profile="2b", limits=SafetyLimits(max_xref_revisions=0))
        self.assertEqual(str(raised.exception), "cross-reference chain exceeds the configured max_xref_revisions of 0")


if __name__ == "__main__":
    unittest.main()
