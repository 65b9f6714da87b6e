"""The four validation functions: arguments, profiles, limits and the exceptions they raise."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

import _tessik
import _tessik_testing
from pdf_samples import PDFA_2B, pdf_document, pdf_with_objects
from tessik._enums import ValidationProfile

PATH_FUNCTIONS = ["validate_pdf", "is_pdf_compliant"]
BYTES_FUNCTIONS = ["validate_pdf_bytes", "is_pdf_compliant_bytes"]


class Fspath:
    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


class FixtureFiles(unittest.TestCase):
    """A temporary directory with the sample document as sample.pdf."""

    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name
        self.document = pdf_document()
        self.path = os.path.join(self.directory, "sample.pdf")
        with open(self.path, "wb") as file:
            file.write(self.document)

    def each_function(self, first_for_path, first_for_bytes):
        """(name, function, first argument) of every function, with the argument that fits it."""
        return [
            (name, getattr(_tessik, name), first_for_path if name in PATH_FUNCTIONS else first_for_bytes)
            for name in PATH_FUNCTIONS + BYTES_FUNCTIONS
        ]


class ArgumentBindingTest(FixtureFiles):
    def test_binding_errors(self):
        for name, function, first in self.each_function(self.path, self.document):
            with self.subTest(name):
                parameter = "path" if name in PATH_FUNCTIONS else "data"
                cases = [
                    ((), {}, f"{name}() missing 1 required positional argument: '{parameter}'"),
                    ((first, None), {}, f"{name}() takes 1 positional arguments but 2 were given"),
                    ((first, None, None), {}, f"{name}() takes 1 positional arguments but 3 were given"),
                    ((first,), {"pages": 1}, f"{name}() got an unexpected keyword argument 'pages'"),
                    ((first,), {parameter: first}, f"{name}() got multiple values for argument '{parameter}'"),
                ]
                for args, kwargs, message in cases:
                    with self.assertRaises(TypeError) as raised:
                        function(*args, **kwargs)
                    self.assertEqual(str(raised.exception), message)
                    self.assertFalse(hasattr(raised.exception, "__notes__"))

    def test_first_argument_by_keyword(self):
        self.assertIsInstance(_tessik.validate_pdf(path=self.path), _tessik.ValidationReport)
        self.assertIsInstance(_tessik.validate_pdf_bytes(data=self.document), _tessik.ValidationReport)

    def test_conversion_errors_carry_a_note(self):
        cases = [
            ("validate_pdf", b"/tmp/x.pdf", "'bytes' object is not an instance of 'str'", "path"),
            ("validate_pdf", Fspath(b"/tmp/x.pdf"), "'bytes' object is not an instance of 'str'", "path"),
            ("validate_pdf", 3, "expected str, bytes or os.PathLike object, not int", "path"),
            ("validate_pdf_bytes", bytearray(b"%PDF"), "'bytearray' object is not an instance of 'bytes'", "data"),
            ("validate_pdf_bytes", memoryview(b"%PDF"), "'memoryview' object is not an instance of 'bytes'", "data"),
            ("validate_pdf_bytes", None, "'None' is not an instance of 'bytes'", "data"),
            ("is_pdf_compliant_bytes", "text", "'str' object is not an instance of 'bytes'", "data"),
        ]
        for name, first, message, parameter in cases:
            with self.subTest(name=name, first=first):
                with self.assertRaises(TypeError) as raised:
                    getattr(_tessik, name)(first)
                self.assertEqual(str(raised.exception), message)
                self.assertEqual(raised.exception.__notes__, [f"while processing '{parameter}'"])

    def test_limits_must_be_safety_limits(self):
        for name, function, first in self.each_function(self.path, self.document):
            with self.subTest(name):
                with self.assertRaises(TypeError) as raised:
                    function(first, limits={})
                self.assertEqual(str(raised.exception), "'dict' object is not an instance of 'SafetyLimits'")
                self.assertEqual(raised.exception.__notes__, ["while processing 'limits'"])

    def test_path_forms(self):
        class Text(str):
            pass

        reports = [
            _tessik.validate_pdf(path)
            for path in [self.path, pathlib.Path(self.path), Fspath(self.path), Text(self.path)]
        ]
        self.assertEqual({report.source for report in reports}, {self.path})
        self.assertEqual(len({report.to_json() for report in reports}), 1)

    def test_bytes_subclass_is_accepted(self):
        class Data(bytes):
            pass

        self.assertEqual(
            _tessik.validate_pdf_bytes(Data(self.document)).to_json(),
            _tessik.validate_pdf_bytes(self.document).to_json(),
        )

    def test_compliance_answers_are_booleans(self):
        for name, function, first in self.each_function(self.path, self.document):
            with self.subTest(name):
                if name.startswith("is_"):
                    answer = function(first, profile="1b")
                    self.assertIn(answer, (True, False))
                    self.assertIs(type(answer), bool)
                    self.assertEqual(answer, _tessik.validate_pdf_bytes(self.document, profile="1b").is_compliant)


class ProfileArgumentTest(FixtureFiles):
    def test_spellings_select_the_same_profile(self):
        for profile in [ValidationProfile.PDF_A_2B, "2b", " PDF/A-2b ", "pdfa_2B"]:
            with self.subTest(profile=profile):
                report = _tessik.validate_pdf_bytes(self.document, profile=profile)
                self.assertIs(report.profile, ValidationProfile.PDF_A_2B)
                self.assertEqual(report.to_json(), _tessik.validate_pdf_bytes(self.document, profile="2b").to_json())

    def test_no_profile_takes_the_declared_one(self):
        for declaration, profile in [(("1", "B"), ValidationProfile.PDF_A_1B), (PDFA_2B, ValidationProfile.PDF_A_2B)]:
            with self.subTest(declaration):
                document = pdf_document(declaration=declaration)
                self.assertIs(_tessik.validate_pdf_bytes(document).profile, profile)
                self.assertIs(_tessik.validate_pdf_bytes(document, profile=None).profile, profile)

    def test_refused_profiles(self):
        cases = [
            (3, TypeError, "profile must be a ValidationProfile, a string, or None"),
            (b"2b", TypeError, "profile must be a ValidationProfile, a string, or None"),
            ("A-1b", ValueError, "unknown validation profile: A-1b"),
            (" pdfa ", ValueError, "unknown validation profile:  pdfa "),
            ("", ValueError, "unknown validation profile: "),
            # A long text is echoed as its first 64 characters only.
            ("\u00e9" * 64, ValueError, "unknown validation profile: " + "\u00e9" * 64),
            ("\u00e9" * 64 + "x" * 1_000_000, ValueError, "unknown validation profile: " + "\u00e9" * 64 + "..."),
        ]
        for name, function, first in self.each_function(self.path, self.document):
            with self.subTest(name):
                for profile, error, message in cases:
                    with self.assertRaises(error) as raised:
                        function(first, profile=profile)
                    self.assertEqual(str(raised.exception), message)
                    self.assertFalse(hasattr(raised.exception, "__notes__"))

    def test_only_a_member_profile_needs_the_enumerations(self):
        saved = sys.modules.get("tessik._enums")
        sys.modules["tessik._enums"] = None  # makes every import of it fail
        try:
            # A str is parsed without them, so that a first call does not pay for their import.
            self.assertEqual(_tessik.validate_pdf_bytes(self.document, profile="2b").to_json()[:16],
                             '{"profile":"2b",')
            with self.assertRaises(ImportError):
                _tessik.validate_pdf_bytes(self.document, profile=saved.ValidationProfile.PDF_A_2B)
            # Without a profile nothing needs them until the report's enumerated properties.
            report = _tessik.validate_pdf_bytes(self.document)
            self.assertEqual(report.to_json()[:16], '{"profile":"1b",')
            with self.assertRaises(ImportError):
                report.profile
            for failure in report.failures:
                self.assertIsInstance(failure.rule_id, str)
                with self.assertRaises(ImportError):
                    failure.category
        finally:
            sys.modules["tessik._enums"] = saved

    def test_member_value_must_be_text(self):
        class Fake:
            value = 2

        saved = sys.modules["tessik._enums"].ValidationProfile
        try:
            # The instance test goes through the class, so a class that claims every object
            # makes the member's value matter.
            class Claims(type):
                def __instancecheck__(cls, instance):
                    return True

            sys.modules["tessik._enums"].ValidationProfile = Claims("ValidationProfile", (), {})
            with self.assertRaises(TypeError) as raised:
                _tessik.validate_pdf_bytes(self.document, profile=Fake())
            self.assertEqual(str(raised.exception), "'int' object is not an instance of 'str'")
        finally:
            sys.modules["tessik._enums"].ValidationProfile = saved


class EngineErrorTest(FixtureFiles):
    def test_missing_file(self):
        for name in PATH_FUNCTIONS:
            with self.subTest(name):
                with self.assertRaises(FileNotFoundError) as raised:
                    getattr(_tessik, name)(os.path.join(self.directory, "missing.pdf"))
                self.assertEqual(str(raised.exception), "No such file or directory (os error 2)")
                self.assertIsNone(raised.exception.errno)
                self.assertIsNone(raised.exception.filename)

    def test_other_input_errors(self):
        cases = [
            (self.directory, "Is a directory (os error 21)"),
            (self.path + "\0.txt", "file name contained an unexpected NUL byte"),
        ]
        for path, message in cases:
            for name in PATH_FUNCTIONS:
                with self.subTest(name=name, path=path):
                    with self.assertRaises(OSError) as raised:
                        getattr(_tessik, name)(path)
                    self.assertIs(type(raised.exception), OSError)
                    self.assertEqual(str(raised.exception), message)

    def test_missing_profile_declaration(self):
        undeclared = pdf_document(declaration=None)
        for name, function, first in self.each_function(self.path, undeclared):
            with self.subTest(name):
                if name in PATH_FUNCTIONS:
                    with open(self.path, "wb") as file:
                        file.write(undeclared)
                with self.assertRaises(_tessik.ProfileError) as raised:
                    function(first)
                self.assertIsInstance(raised.exception, _tessik.ValidationError)
                self.assertEqual(str(raised.exception), "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile is required")
                # With an explicit profile the declaration is not read.
                self.assertIsNotNone(function(first, profile="ua1"))

    def test_input_larger_than_the_limit(self):
        size = len(self.document)
        limits = _tessik.SafetyLimits(max_input_size=size - 1)
        for name, function, first in self.each_function(self.path, self.document):
            with self.subTest(name):
                with self.assertRaises(_tessik.SafetyLimitError) as raised:
                    function(first, limits=limits)
                self.assertIn(str(size - 1), str(raised.exception))
                self.assertIsNotNone(function(first, limits=_tessik.SafetyLimits(max_input_size=size)))

    def test_endless_input_is_refused_holding_no_more_than_the_limit(self):
        # /dev/zero reports no size and never ends: it is read to one byte past the limit, and
        # nothing is held twice on the way. A fresh interpreter, so that its peak is this read's.
        limit = 64 * 2**20
        script = (
            "import _tessik\n"
            "def peak():\n"
            "    with open('/proc/self/status') as status:\n"
            "        return next(int(line.split()[1]) * 1024 for line in status if line.startswith('VmHWM:'))\n"
            "before = peak()\n"
            "try:\n"
            f"    _tessik.validate_pdf('/dev/zero', limits=_tessik.SafetyLimits(max_input_size={limit}))\n"
            "except _tessik.SafetyLimitError as error:\n"
            "    print(error)\n"
            "print(peak() - before)\n"
        )
        child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        self.assertEqual(child.returncode, 0, child.stderr)
        message, growth = child.stdout.splitlines()
        self.assertEqual(message, f"input is {limit + 1} bytes, exceeding the {limit}-byte limit")
        self.assertLess(int(growth), limit * 3 // 2)  # twice the limit when a buffer was regrown

    def test_unreadable_input(self):
        for name, function, first in self.each_function(self.path, b"this is no PDF at all"):
            with self.subTest(name):
                if name in PATH_FUNCTIONS:
                    with open(self.path, "wb") as file:
                        file.write(b"this is no PDF at all")
                with self.assertRaises(_tessik.ParseError):
                    function(first, profile="1b")

    def test_error_texts_are_text_whatever_bytes_the_file_quotes(self):
        # 53 bytes: the byte 0xB6 where a value belongs, and a bad startxref. The reader's error
        # quotes the byte; the message shows it as U+FFFD, as the report does.
        damaged = b"%PDF-1.7\n1 0 obj << /A \xb6 >> endobj\nstartxref\n9\n%%EOF\n"
        self.assertEqual(len(damaged), 53)
        for name, function, first in self.each_function(self.path, damaged):
            with self.subTest(name):
                if name in PATH_FUNCTIONS:
                    with open(self.path, "wb") as file:
                        file.write(damaged)
                with self.assertRaises(_tessik.ParseError) as raised:
                    function(first, profile="2b")
                self.assertIn("'\ufffd'", str(raised.exception))

    def test_a_fixed_ceiling_names_itself_without_limits(self):
        # A page painting a form that paints a form, 300 deep: past the content nesting the
        # engine allows whatever the limits say.
        depth = 300
        objects = {
            1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R"
            b" /Resources << /XObject << /F 5 0 R >> >> >>",
            4: b"<< /Length 5 >>\nstream\n/F Do\nendstream",
        }
        for level in range(depth):
            number = 5 + level
            inner = b"" if level + 1 == depth else f" /Resources << /XObject << /F {number + 1} 0 R >> >>".encode()
            content = b"" if level + 1 == depth else b"/F Do"
            objects[number] = (
                b"<< /Subtype /Form /BBox [0 0 1 1]" + inner + f" /Length {len(content)} >>\nstream\n".encode()
                + content + b"\nendstream"
            )
        document = pdf_with_objects(objects)
        with open(self.path, "wb") as file:
            file.write(document)
        # The yes-or-no answers stop at the first failed rule, before the content is read.
        for name, function, first in self.each_function(self.path, document):
            if not name.startswith("validate"):
                continue
            with self.subTest(name):
                with self.assertRaises(_tessik.SafetyLimitError) as raised:
                    function(first, profile="2b", limits=_tessik.SafetyLimits.unlimited())
                self.assertEqual(str(raised.exception), "content nesting exceeds the fixed ceiling of 256")

    def test_unexpected_cpp_exception_keeps_its_message(self):
        with self.assertRaisesRegex(
            SystemError, r"^the validation engine failed unexpectedly: table of 3 entries is short$"
        ):
            _tessik_testing.failing_call()


if __name__ == "__main__":
    unittest.main()
