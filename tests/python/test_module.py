"""The surface of the extension module: names, signatures, classes and exception classes."""

import unittest

import _tessik

PUBLIC_NAMES = [
    "ValidationError",
    "ParseError",
    "SafetyLimitError",
    "ProfileError",
    "SafetyLimits",
    "PdfObjectId",
    "ValidationFailure",
    "ValidationCounts",
    "ValidationCheckCounts",
    "PdfDocument",
    "ValidationReport",
    "is_pdf_compliant",
    "is_pdf_compliant_bytes",
    "validate_pdf",
    "validate_pdf_bytes",
]

CLASS_NAMES = PUBLIC_NAMES[4:11]
REPORT_CLASS_NAMES = CLASS_NAMES[1:]


class ModuleSurfaceTest(unittest.TestCase):
    def test_public_names_in_registration_order(self):
        self.assertEqual(_tessik.__all__, PUBLIC_NAMES)
        own = [name for name in vars(_tessik) if not name.startswith("__")]
        self.assertEqual(sorted(own), sorted(PUBLIC_NAMES))
        self.assertEqual(_tessik.__doc__, "")

    def test_function_signatures(self):
        for name, first in [
            ("validate_pdf", "path"),
            ("validate_pdf_bytes", "data"),
            ("is_pdf_compliant", "path"),
            ("is_pdf_compliant_bytes", "data"),
        ]:
            with self.subTest(name):
                function = getattr(_tessik, name)
                self.assertEqual(function.__text_signature__, f"({first}, *, profile=None, limits=None)")
                self.assertIsNone(function.__doc__)
                self.assertEqual(function.__module__, "_tessik")

    def test_exception_classes(self):
        self.assertEqual(_tessik.ValidationError.__bases__, (Exception,))
        for name in ["ValidationError", "ParseError", "SafetyLimitError", "ProfileError"]:
            with self.subTest(name):
                exception = getattr(_tessik, name)
                self.assertEqual(f"{exception.__module__}.{exception.__qualname__}", f"_tessik.{name}")
                self.assertIsNone(exception.__doc__)
                if name != "ValidationError":
                    self.assertEqual(exception.__bases__, (_tessik.ValidationError,))

    def test_classes_are_builtins_without_subclasses(self):
        for name in CLASS_NAMES:
            with self.subTest(name):
                cls = getattr(_tessik, name)
                self.assertEqual((cls.__module__, cls.__name__), ("builtins", name))
                self.assertEqual(cls.__bases__, (object,))
                with self.assertRaisesRegex(TypeError, "is not an acceptable base type"):
                    type("Derived", (cls,), {})

    def test_report_classes_cannot_be_instantiated(self):
        for name in REPORT_CLASS_NAMES:
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, "cannot create"):
                    getattr(_tessik, name)()

    def test_a_second_interpreter_cannot_import_the_module(self):
        try:
            from concurrent import interpreters
        except ImportError:
            self.skipTest("no sub-interpreters")
        interpreter = interpreters.create()
        try:
            with self.assertRaisesRegex(interpreters.ExecutionFailed, "ImportError"):
                interpreter.exec("import _tessik")
        finally:
            interpreter.close()


if __name__ == "__main__":
    unittest.main()
