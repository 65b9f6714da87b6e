"""No document crashes the process when it is validated on a thread with a small stack, the main
thread included.

Each case runs in a fresh interpreter: a thread's stack is kept and handed to the next thread
of the same size once the first one has ended, so a case run after another could find a stack
that is already mapped deeper than a new one would be."""

import os
import resource
import subprocess
import sys
import tempfile
import unittest

from pdf_samples import pdf_with_objects

KIB = 1024

# Validates the file at argv[1] with each of the four functions and prints what each one gave.
VALIDATE_FOUR_WAYS = r"""
import sys
import threading
import _tessik
import tessik._enums  # imported here: compiling its source takes more stack than a small thread has

path = sys.argv[1]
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
"""

# On a thread whose stack is argv[2] bytes, then on the main thread.
ON_SMALL_THREAD = VALIDATE_FOUR_WAYS + r"""
threading.stack_size(int(sys.argv[2]))
thread = threading.Thread(target=run)
thread.start()
thread.join()
run()
"""

# On the main thread only, whose stack the caller limits: its stack grows on demand up to the
# process's stack size limit.
ON_MAIN_THREAD = VALIDATE_FOUR_WAYS + "run()\n"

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


def with_stack_limit(size):
    """A pre-exec step that gives the child's main thread a stack of at most `size` bytes."""
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    return lambda: resource.setrlimit(resource.RLIMIT_STACK, (size, hard))


class SmallMainThreadStackTest(unittest.TestCase):
    def test_deep_nesting_on_a_main_thread_with_a_small_stack_limit(self):
        with tempfile.TemporaryDirectory() as directory:
            for kind in ("arrays", "dictionaries"):
                path = os.path.join(directory, f"{kind}.pdf")
                with open(path, "wb") as file:
                    file.write(deep_catalog_document(kind, 1000))
                answers = []
                for limit in (None, 128 * KIB, 256 * KIB):
                    with self.subTest(kind=kind, limit=limit):
                        child = subprocess.run(
                            [sys.executable, "-c", ON_MAIN_THREAD, path],
                            capture_output=True,
                            text=True,
                            timeout=300,
                            preexec_fn=with_stack_limit(limit) if limit else None,
                        )
                        self.assertEqual(child.returncode, 0, child.stderr)
                        answers.append(child.stdout.splitlines())
                        self.assertEqual([line.split()[0] for line in answers[-1]], FUNCTIONS)
                        # The same answers as with the ordinary stack.
                        self.assertEqual(answers[-1], answers[0])


if __name__ == "__main__":
    unittest.main()
