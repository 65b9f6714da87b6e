"""Validations on several threads at once, and the borrow that guards a limits object."""

import os
import tempfile
import threading
import time
import unittest

import _tessik
from pdf_samples import PDFA_1B, PDFA_2B, pdf_document

PROFILES = ["1b", "2b", "2u", "3a", "ua1", None, None, "1a"]


class ThreadsTest(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name

    def test_eight_threads_give_the_results_of_one(self):
        jobs = []
        for index, profile in enumerate(PROFILES):
            declaration = PDFA_2B if index % 2 else PDFA_1B
            path = os.path.join(self.directory, f"document-{index}.pdf")
            with open(path, "wb") as file:
                file.write(pdf_document(declaration=declaration, pages=index + 1))
            jobs.append((path, profile))
        shared_limits = _tessik.SafetyLimits()

        def outcome(path, profile):
            report = _tessik.validate_pdf(path, profile=profile, limits=shared_limits)
            return report.to_json(), str(report), _tessik.is_pdf_compliant(path, profile=profile)

        expected = [outcome(*job) for job in jobs]
        self.assertEqual(len({json for json, _, _ in expected}), len(jobs))

        results = [[] for _ in jobs]
        errors = []
        start = threading.Barrier(len(jobs))

        def work(index):
            try:
                start.wait()
                for _ in range(5):
                    results[index].append(outcome(*jobs[index]))
            except BaseException as error:  # reported below, on the main thread
                errors.append(error)

        threads = [threading.Thread(target=work, args=(index,)) for index in range(len(jobs))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(errors, [])
        for index, job_results in enumerate(results):
            self.assertEqual(job_results, [expected[index]] * 5)

    def test_setter_fails_while_a_validation_holds_the_limits(self):
        fifo = os.path.join(self.directory, "input.pdf")
        os.mkfifo(fifo)
        limits = _tessik.SafetyLimits(max_object_count=100)
        outcome = {}

        def validate():
            # Opening the FIFO blocks, detached, until the writer below opens it: the call then
            # holds its borrow of the limits for as long as the test needs.
            try:
                outcome["report"] = _tessik.validate_pdf(fifo, profile="1b", limits=limits)
            except BaseException as error:
                outcome["error"] = error

        thread = threading.Thread(target=validate)
        thread.start()
        try:
            deadline = time.monotonic() + 30
            while True:
                try:
                    limits.max_object_count = 100  # succeeds until the call has taken its borrow
                except RuntimeError as error:
                    self.assertEqual(str(error), "Already borrowed")
                    break
                self.assertLess(time.monotonic(), deadline, "the validation never took its borrow")
                time.sleep(0.01)
            with self.assertRaisesRegex(RuntimeError, "^Already borrowed$"):
                limits.max_object_count = 5
            self.assertEqual(limits.max_object_count, 100)
            self.assertIn("max_object_count=100", repr(limits))
            # Other calls may share the borrow.
            self.assertIsNotNone(_tessik.validate_pdf_bytes(pdf_document(), limits=limits))
        finally:
            fd = None
            while fd is None:
                try:
                    fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    if not thread.is_alive():
                        break
                    time.sleep(0.01)
            if fd is not None:
                os.set_blocking(fd, True)
                os.write(fd, pdf_document())
                os.close(fd)
            thread.join()
        self.assertNotIn("error", outcome)
        self.assertEqual(outcome["report"].source, fifo)
        limits.max_object_count = 5  # free again once the call returned
        self.assertEqual(limits.max_object_count, 5)


if __name__ == "__main__":
    unittest.main()
