"""Every call into a library that can throw, fail or call back, fed through the module itself:
the XPath compiler, the XML reader, {fmt}, ICU, the JSON writer, and the allocations of the
standard library. Each case gives a report or a documented error, and the process goes on.

The cases run in a child interpreter (child_validations.py), so that one that ends the process
fails here and names the call it died in."""

import os
import subprocess
import sys
import textwrap
import unittest
import zlib

from child_validations import FUNCTIONS, Case, run_in_child
from pdf_samples import (
    PDFA_2B,
    extension_schema,
    pdf_document,
    pdf_with_devicen_image,
    pdf_with_metadata,
    pdf_with_objects,
    xmp_packet_of,
)

PROFILES = ["1b", "2b"]
XPATH_FAILURE = "-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001"
# Not compiled: an open predicate, a date, and nesting past the depth the compiler accepts.
BAD_EXPRESSIONS = ["a[", "2024-01-02T03:04:05Z", "(" * 5000 + "1" + ")" * 5000]
GOOD_EXPRESSION = "//x[@y='1']"
MIB = 1 << 20


def xpath_documents(expression):
    """The three places an XPath value is compiled: a property's value, an item of a bag of
    XPath, and a field of a custom extension type."""
    return {
        "a property's value": pdf_with_metadata(
            xmp_packet_of(extension_schema([("path", "XPath")]) + f"<ex:path>{expression}</ex:path>")
        ),
        "an item of a bag": pdf_with_metadata(
            xmp_packet_of(
                extension_schema([("paths", "Bag XPath")])
                + f"<ex:paths><rdf:Bag><rdf:li>/a</rdf:li><rdf:li>{expression}</rdf:li></rdf:Bag></ex:paths>"
            )
        ),
        "a field of a custom type": pdf_with_metadata(
            xmp_packet_of(
                extension_schema([("located", "Locator")], [("Locator", [("where", "XPath")])])
                + f'<ex:located rdf:parseType="Resource"><exf:where>{expression}</exf:where></ex:located>'
            )
        ),
    }


# Case mappings of a value type and of language tags, and decimal digits of other scripts in
# dates: ICU's C interface, whose errors come back as codes.
UNICODE_PROPERTIES = (
    extension_schema([("size", "\u0130nteger"), ("kind", "Closed Choice of \u1e9e\u00df")])
    + "<ex:size>5</ex:size><ex:kind>x</ex:kind>"
    + '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">t</rdf:li>'
    + '<rdf:li xml:lang="\u0130\u015e-\u01c5\u00df-\U0001f600">u</rdf:li></rdf:Alt></dc:title>'
    + "<xmp:CreateDate>\u0662\u0660\u0662\u0664-\u0660\u0661-\u0660\u0662</xmp:CreateDate>"
    + "<xmp:ModifyDate>\u0968\u0966\u0968\u0966-\U0001d7ce\U0001d7cf</xmp:ModifyDate>"
)


class Row:
    """A case of the table: the library it reaches, a document (and the name of its file, for
    the path functions), and what its reports must show beyond being reports."""

    def __init__(self, library, what, document, shows=None, file_name=None):
        self.case = Case(f"{library}: {what}", document, PROFILES, file_name=file_name)
        self.shows = shows


def failing(rule_suffix, failed=True):
    def shows(test, report):
        test.assertEqual(any(rule.endswith(rule_suffix) for rule, _ in report["failures"]), failed, report["failures"])
    return shows


def saying(text):
    def shows(test, report):
        test.assertTrue(any(text in message for _, message in report["failures"]), report["failures"])
    return shows


def not_compliant(test, report):
    test.assertFalse(report["compliant"])


def source_ending(text):
    def shows(test, report):
        if report["json_file"] is not None:  # the reports of the path function
            test.assertTrue(report["json_file"].endswith(text), report["json_file"])
    return shows


ROWS = [
    *(Row("XPath compiler", f"{place}, {expression[:20]!r}", document, failing(XPATH_FAILURE))
      for expression in BAD_EXPRESSIONS for place, document in xpath_documents(expression).items()),
    *(Row("XPath compiler", f"{place}, a valid expression", document, failing(XPATH_FAILURE, failed=False))
      for place, document in xpath_documents(GOOD_EXPRESSION).items()),
    Row("XML reader", "not well-formed", pdf_with_metadata(xmp_packet_of("<ex:open>")), not_compliant),
    Row("XML reader", "entity declarations", pdf_with_metadata(
        b'<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]>'
        + xmp_packet_of("<ex:v>&b;</ex:v>")), not_compliant),
    Row("XML reader", "not UTF-8",
        pdf_with_metadata(xmp_packet_of("<ex:v>?</ex:v>").replace(b"?", b"\xff\xfe")), not_compliant),
    # A name is text of the document: written into a description as it is, never read as a
    # format. Padded as a format, the second would have taken a gigabyte.
    Row("{fmt}", "a name like a format", pdf_with_devicen_image(b"Im#7B#7D"), saying("/Im{} uses a")),
    Row("{fmt}", "a name like a padded format", pdf_with_devicen_image(b"Im#7B:#3E999999999#7D"),
        saying("/Im{:>999999999} uses a")),
    Row("{fmt}", "a name like an indexed format", pdf_with_devicen_image(b"Im#7B0#7D#7B#7D"),
        saying("/Im{0}{} uses a")),
    Row("ICU", "case mappings and digits of other scripts",
        pdf_with_metadata(xmp_packet_of(UNICODE_PROPERTIES))),
    # Names and file names are bytes; what a report says of them is repaired where it is made,
    # and the JSON writer repairs whatever slips through instead of refusing.
    Row("JSON writer", "a name that is not UTF-8", pdf_with_devicen_image(b"Im#FF#C3#28"), saying("/Im\ufffd")),
    Row("JSON writer", "a file name that is not UTF-8", pdf_document(PDFA_2B),
        source_ending("not-utf-8-\ufffd\ufffd.pdf"), file_name=b"not-utf-8-\xff\xfe.pdf"),
]


class LibraryCallsTest(unittest.TestCase):
    def test_each_case_gives_a_report_whatever_the_library_does(self):
        outcomes, death = run_in_child([row.case for row in ROWS])
        self.assertIsNone(death, death)
        for row in ROWS:
            name = row.case.name
            for profile in PROFILES:
                with self.subTest(name, profile=profile):
                    calls = {function: outcomes[(name, function, profile)] for function in FUNCTIONS}
                    for function, call in calls.items():
                        self.assertNotIn("error", call["outcome"], (function, call["outcome"]))
                        self.assertLess(call["peak_growth_kib"] * 1024, 64 * MIB, function)
                    for function in ("validate_pdf", "validate_pdf_bytes"):
                        report = calls[function]["outcome"]
                        self.assertEqual(report["json_failures"], len(report["failures"]))
                        self.assertGreater(report["text_lines"], len(report["failures"]))
                        for answer in ("is_pdf_compliant", "is_pdf_compliant_bytes"):
                            self.assertEqual(calls[answer]["outcome"]["compliant"], report["compliant"])
                        if row.shows:
                            row.shows(self, report)


# Validates a document whose one content stream inflates to 256 MiB, under unlimited limits,
# with little address space left, and then a small document with the address space back: first
# on the main thread, then on a thread with a small stack, whose validations run on its helper
# thread (started before, by an ordinary validation). Prints the outcomes of each thread on a
# line: the full report and the answer with little address space, then those of the small one.
OUT_OF_MEMORY = textwrap.dedent(r"""
    import resource
    import sys
    import threading
    import zlib

    import _tessik

    sys.path.insert(0, sys.argv[1])
    from pdf_samples import pdf_document, pdf_with_objects

    def inflating_to(size):
        packer = zlib.compressobj(1)
        chunk = bytes(1 << 20)
        return b"".join(packer.compress(chunk) for _ in range(size // len(chunk))) + packer.flush()

    content = inflating_to(256 << 20)
    bomb = pdf_with_objects({
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        4: b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream",
    })
    unlimited = _tessik.SafetyLimits.unlimited()

    def outcome(call, data=bomb):
        try:
            return type(call(data, profile="2b", limits=unlimited)).__name__
        except MemoryError:
            return "MemoryError"
        except _tessik.ValidationError as error:
            return type(error).__name__

    def address_space():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    def sequence():
        small = pdf_document()
        _tessik.validate_pdf_bytes(small)
        _, hard = resource.getrlimit(resource.RLIMIT_AS)
        outcomes = []
        resource.setrlimit(resource.RLIMIT_AS, (address_space() + (64 << 20), hard))
        outcomes += [outcome(_tessik.validate_pdf_bytes), outcome(_tessik.is_pdf_compliant_bytes)]
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
        outcomes += [outcome(_tessik.validate_pdf_bytes, small), outcome(_tessik.is_pdf_compliant_bytes, small)]
        print(" ".join(outcomes), flush=True)

    sequence()
    threading.stack_size(256 << 10)
    thread = threading.Thread(target=sequence)
    thread.start()
    thread.join()
""")


# Validates a bomb under an allocator that runs out of memory all at once (failing_allocations.cpp)
# as the first call into the module on the thread named by argv[2]: the main thread, a new thread,
# or a new thread with a small stack, whose validation runs on a new helper thread. Then an ordinary
# validation on the same thread. Prints what each gave.
AT_ONCE = textwrap.dedent(r"""
    import sys
    import threading

    import _tessik

    sys.path.insert(0, sys.argv[1])
    from pdf_samples import pdf_document
    from test_library_failures import bomb_of

    bomb = bomb_of(256 << 20)
    small = pdf_document()

    def sequence():
        outcomes = []
        for data, limits in ((bomb, _tessik.SafetyLimits.unlimited()), (small, None)):
            try:
                outcomes.append(type(_tessik.validate_pdf_bytes(data, profile="2b", limits=limits)).__name__)
            except MemoryError:
                outcomes.append("MemoryError")
        print(" ".join(outcomes), flush=True)

    if sys.argv[2] == "main":
        sequence()
    else:
        if sys.argv[2] == "small stack":
            threading.stack_size(256 << 10)
        thread = threading.Thread(target=sequence)
        thread.start()
        thread.join()
""")


def bomb_of(size):
    """A one-page document whose content stream inflates to `size` bytes of zeros."""
    packer = zlib.compressobj(1)
    chunk = bytes(1 << 20)
    content = b"".join(packer.compress(chunk) for _ in range(size // len(chunk))) + packer.flush()
    return pdf_with_objects({
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        4: b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream",
    })


# Whether the calling thread has its part of the thread-locals of libstdc++ and of the module,
# which the loader allocates at the thread's first touch: dl_iterate_phdr reports each.
THREAD_LOCALS = textwrap.dedent(r"""
    import ctypes
    import threading

    import _tessik

    class ObjectInfo(ctypes.Structure):
        _fields_ = [("address", ctypes.c_void_p), ("name", ctypes.c_char_p), ("headers", ctypes.c_void_p),
                    ("header_count", ctypes.c_uint16), ("adds", ctypes.c_ulonglong), ("subs", ctypes.c_ulonglong),
                    ("tls_module", ctypes.c_size_t), ("tls_data", ctypes.c_void_p)]

    Visit = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ObjectInfo), ctypes.c_size_t, ctypes.c_void_p)

    def allocated():
        found = []
        def visit(info, size, data):
            name = (info.contents.name or b"").decode()
            if "libstdc++" in name or "_tessik" in name:
                found.append(info.contents.tls_data is not None)
            return 0
        ctypes.CDLL(None).dl_iterate_phdr(Visit(visit), None)
        return found

    def entered():
        before = allocated()
        try:
            _tessik.is_pdf_compliant_bytes(b"%PDF-1.7 and nothing else", profile="2b")
        except _tessik.ParseError:
            pass
        print(before, allocated())

    thread = threading.Thread(target=entered)
    thread.start()
    thread.join()
""")


class OutOfMemoryTest(unittest.TestCase):
    def test_an_allocation_that_fails_is_a_memory_error(self):
        sanitized = "libasan" in os.environ.get("LD_PRELOAD", "")
        child = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, os.path.dirname(__file__)],
                               capture_output=True, text=True, timeout=300)
        if sanitized:
            # The sanitizer's operator new never throws: it reports a failed allocation and
            # ends the process, by its design.
            self.assertNotEqual(child.returncode, 0)
            self.assertRegex(child.stderr, r"ERROR: AddressSanitizer: (out of memory|requested allocation size|"
                                           r"allocator is out of memory|failed to allocate)")
            return
        self.assertEqual(child.returncode, 0, child.stderr)
        for thread in child.stdout.splitlines():
            self.assertEqual(thread.split(), ["MemoryError"] * 2 + ["ValidationReport", "bool"], child.stdout)
        self.assertEqual(len(child.stdout.splitlines()), 2, child.stdout)

    # A thread that enters the module has its thread-locals allocated then, even by a call that
    # throws nothing.
    def test_a_thread_that_enters_the_module_has_its_thread_locals(self):
        child = subprocess.run([sys.executable, "-c", THREAD_LOCALS], capture_output=True, text=True, timeout=60)
        self.assertEqual(child.returncode, 0, child.stderr[-2000:])
        before, after = child.stdout.strip().split("] [")
        before, after = before + "]", "[" + after
        self.assertEqual(after, "[True, True]")
        if "libasan" not in os.environ.get("LD_PRELOAD", ""):
            # The sanitizer's runtime makes the C++ runtime's exception state of every thread itself.
            self.assertEqual(before, "[False, False]")

    # When memory runs out all at once, nothing is left for the state a thread needs to throw and
    # catch the exception, had the thread not made it when it entered the module.
    def test_memory_that_runs_out_at_once_is_a_memory_error_on_a_new_thread(self):
        if "libasan" in os.environ.get("LD_PRELOAD", ""):
            return  # the sanitizer's allocator comes first, and ends the process by its design
        environment = dict(os.environ, LD_PRELOAD=os.environ["TESSIK_FAILING_ALLOCATIONS"],
                           TESSIK_FAIL_ALLOCATIONS_FROM=str(64 * MIB))
        for where in ("main", "new thread", "small stack"):
            with self.subTest(where=where):
                child = subprocess.run([sys.executable, "-c", AT_ONCE, os.path.dirname(__file__), where],
                                       capture_output=True, text=True, timeout=300, env=environment)
                self.assertEqual(child.returncode, 0, child.stderr[-2000:])
                self.assertEqual(child.stdout.split(), ["MemoryError", "ValidationReport"], child.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
