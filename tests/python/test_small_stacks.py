"""No document crashes the process when it is validated on a thread with a small stack.

Each case runs in a fresh interpreter: a thread's stack is kept and handed to the next thread
of the same size once the first one has ended, so a case run after another could find a stack
that is already mapped deeper than a new one would be."""

import os
import subprocess
import sys
import tempfile
import unittest

from pdf_samples import pdf_with_objects

KIB = 1024

# Validates the file at argv[1] with each of the four functions on a thread whose stack is
# argv[2] bytes, then on the main thread; prints what each one gave.
ON_SMALL_THREAD = r"""
import sys
import threading
import _tessik
import tessik._enums  # imported here: compiling its source takes more stack than the thread has

path, stack = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as file:
    data = file.read()

def outcome(call, argument):
    try:
        result = call(argument, profile="2b")
    except _tessik.ValidationError as error:
        return type(error).__name__
    return type(result).__name__

def run():
    for call, argument in ((_tessik.validate_pdf, path), (_tessik.validate_pdf_bytes, data),
                           (_tessik.is_pdf_compliant, path), (_tessik.is_pdf_compliant_bytes, data)):
        print(call.__name__, outcome(call, argument))

threading.stack_size(stack)
thread = threading.Thread(target=run)
thread.start()
thread.join()
run()
"""

FUNCTIONS = ["validate_pdf", "validate_pdf_bytes", "is_pdf_compliant", "is_pdf_compliant_bytes"]


def nested(kind, depth):
    """A catalog entry holding `depth` arrays or dictionaries, one inside the other."""
    if kind == "arrays":
        return b"[" * depth + b"1" + b"]" * depth
    return b"<< /A " * depth + b"1" + b" >>" * depth


def deep_catalog_document(kind, depth):
    return pdf_with_objects(
        {
            1: b"<< /Type /Catalog /Pages 2 0 R /Deep " + nested(kind, depth) + b" >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        }
    )


class SmallThreadStackTest(unittest.TestCase):
    def test_deep_nesting_on_small_stacks(self):
        with tempfile.TemporaryDirectory() as directory:
            for kind in ("arrays", "dictionaries"):
                for depth in (32, 200, 1000):
                    path = os.path.join(directory, f"{kind}-{depth}.pdf")
                    with open(path, "wb") as file:
                        file.write(deep_catalog_document(kind, depth))
                    for stack in (64 * KIB, 128 * KIB):
                        with self.subTest(kind=kind, depth=depth, stack=stack):
                            child = subprocess.run(
                                [sys.executable, "-c", ON_SMALL_THREAD, path, str(stack)],
                                capture_output=True,
                                text=True,
                                timeout=300,
                            )
                            self.assertEqual(child.returncode, 0, child.stderr)
                            lines = child.stdout.splitlines()
                            self.assertEqual([line.split()[0] for line in lines], FUNCTIONS * 2)
                            # The same answers on the small stack as on the main thread's.
                            self.assertEqual(lines[:4], lines[4:])


if __name__ == "__main__":
    unittest.main()
