"""No document crashes the process when it is validated on a thread with a small stack, the main
thread included; such a thread's helper thread lives as long as the thread, and neither a fork
nor the end of the process while helpers are alive harms the process.

Each case runs in a fresh interpreter: a thread's stack is kept and handed to the next thread
of the same size once the first one has ended, so a case run after another could find a stack
that is already mapped deeper than a new one would be."""

import os
import resource
import subprocess
import sys
import tempfile
import unittest

from pdf_samples import PDFA_2B, pdf_document, pdf_with_objects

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


# Three threads with small stacks, one after the other, each validating three times; prints the
# number of threads in the process before, after each validation and after each thread ended.
HELPER_LIFETIME = r"""
import os
import sys
import threading
import time
import _tessik

with open(sys.argv[1], "rb") as file:
    data = file.read()

def threads():
    return len(os.listdir("/proc/self/task"))

counts = [threads()]

def threads_after_join():
    # join() returns once the thread's Python work is done, a moment before the system thread is
    # gone: on a busy machine it may still be listed. Wait a bounded while for it to go; a helper
    # that outlived its thread stays listed and is counted.
    deadline = time.monotonic() + 10
    while threads() > counts[0] and time.monotonic() < deadline:
        time.sleep(0.01)
    return threads()

def run():
    for _ in range(3):
        _tessik.validate_pdf_bytes(data, profile="2b")
        counts.append(threads())

threading.stack_size(256 * 1024)
for _ in range(3):
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    counts.append(threads_after_join())
print(*counts)
"""

# Daemon threads with small stacks validate over and over (argv[2] "validating"), or once and
# then wait for ever with their helpers idle ("idle"), while the main thread ends the process
# with the exit status argv[3].
EXIT_WITH_HELPERS = r"""
import sys
import threading
import time
import _tessik

with open(sys.argv[1], "rb") as file:
    data = file.read()
validated = threading.Semaphore(0)

def validate():
    while True:
        _tessik.validate_pdf_bytes(data, profile="2b")
        validated.release()
        if sys.argv[2] == "idle":
            threading.Event().wait()

threading.stack_size(256 * 1024)
for _ in range(4):
    threading.Thread(target=validate, daemon=True).start()
for _ in range(4):
    validated.acquire()
time.sleep(0.02)
sys.exit(int(sys.argv[3]))
"""

# A thread with a small stack validates (its helper starts), forks, and validates again in the
# child, which has the thread but not its helper, and again in the parent. Prints the child's
# exit status and the two outcomes.
FORK_WITH_HELPER = r"""
import os
import signal
import sys
import threading
import warnings
import _tessik

warnings.simplefilter("ignore", DeprecationWarning)  # fork() in a process with threads
with open(sys.argv[1], "rb") as file:
    data = file.read()
printed = []

def outcome():
    return type(_tessik.validate_pdf_bytes(data, profile="2b")).__name__

def run():
    outcome()
    child = os.fork()
    if child == 0:
        signal.alarm(60)  # a child that hangs ends anyway
        os._exit(0 if outcome() == "ValidationReport" else 1)
    _, status = os.waitpid(child, 0)
    printed.extend([os.waitstatus_to_exitcode(status), outcome()])

threading.stack_size(256 * 1024)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(*printed)
"""

# A thread with a small stack validates while no thread can be started, and then again.
HELPER_CANNOT_START = r"""
import ctypes
import os
import sys
import threading
import _tessik

starts = ctypes.CDLL(os.environ["TESSIK_FAILING_THREAD_START"])
with open(sys.argv[1], "rb") as file:
    data = file.read()
printed = []

def outcome():
    try:
        return type(_tessik.validate_pdf_bytes(data, profile="2b")).__name__
    except MemoryError:
        return "MemoryError"

def run():
    starts.tessik_fail_thread_starts(1)
    printed.append(outcome())
    starts.tessik_fail_thread_starts(0)
    printed.append(outcome())

threading.stack_size(256 * 1024)
thread = threading.Thread(target=run)
thread.start()
thread.join()
print(*printed)
"""


class HelperThreadTest(unittest.TestCase):
    """A thread with a small stack has its validations run on a helper thread of its own, kept
    from its first such validation until it ends."""

    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.path = os.path.join(directory.name, "document.pdf")
        with open(self.path, "wb") as file:
            file.write(pdf_document(PDFA_2B))

    def child(self, script, *arguments, environment=None):
        return subprocess.run([sys.executable, "-c", script, self.path, *map(str, arguments)],
                              capture_output=True, text=True, timeout=120, env=environment)

    def test_one_helper_serves_a_thread_until_the_thread_ends(self):
        child = self.child(HELPER_LIFETIME)
        self.assertEqual(child.returncode, 0, child.stderr)
        before, *counts = map(int, child.stdout.split())
        # Each thread: itself and one helper while it validates, then neither.
        self.assertEqual(counts, [before + 2, before + 2, before + 2, before] * 3)

    def test_the_process_ends_as_python_says_with_helpers_alive(self):
        # Interpreter shutdown does not wait for daemon threads: their helpers may be in the
        # middle of a validation, or waiting for one, while the process ends.
        for helpers, status in (("validating", 0), ("validating", 3), ("idle", 0), ("idle", 5)):
            for attempt in range(3):
                with self.subTest(helpers=helpers, status=status, attempt=attempt):
                    child = self.child(EXIT_WITH_HELPERS, helpers, status)
                    self.assertEqual(child.returncode, status, child.stderr)
                    self.assertEqual(child.stderr, "")

    def test_a_forked_child_starts_a_helper_of_its_own(self):
        child = self.child(FORK_WITH_HELPER)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(child.stdout.split(), ["0", "ValidationReport"])

    def test_a_helper_that_cannot_start_is_a_memory_error_until_one_can(self):
        environment = dict(os.environ)
        preload = [os.environ.get("LD_PRELOAD", ""), os.environ["TESSIK_FAILING_THREAD_START"]]
        environment["LD_PRELOAD"] = ":".join(filter(None, preload))
        child = self.child(HELPER_CANNOT_START, environment=environment)
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(child.stdout.split(), ["MemoryError", "ValidationReport"])


if __name__ == "__main__":
    unittest.main()
