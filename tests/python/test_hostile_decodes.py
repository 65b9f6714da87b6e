"""The hostile decoding shapes of bench/hostile/family_decodes.py through the module as it ships,
with the memory each call takes: a Flate step after another step keeps no copy of what it is
given (81 MiB of empty stored blocks here), and streams that inflate to the per-stream cap and then
break stop at the decoded total, each decoded without growing buffers one after another."""

import os
import sys
import unittest

from child_validations import SANITIZED, Case, run_in_child

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench", "hostile"))
import family_decodes  # noqa: E402

MIB = 1 << 20
TOTAL_LIMIT = "content streams exceed the total decoded-size limit of 268435456 bytes"


class HostileDecodesTest(unittest.TestCase):
    def test_each_shape_stays_within_its_memory(self):
        cases = [
            # (shape, scale, the error or None, the most memory a call may take)
            (family_decodes.flate_after_empty_blocks, 1, None, 16 * MIB),
            (family_decodes.flate_after_empty_blocks, 4, TOTAL_LIMIT, 16 * MIB),
            (family_decodes.broken_contents, 1, TOTAL_LIMIT, 100 * MIB),
        ]
        outcomes, died = run_in_child(
            [Case(f"{make.__name__} x{scale}", make(scale), ["2b"], ["validate_pdf_bytes", "is_pdf_compliant_bytes"])
             for make, scale, _, _ in cases])
        self.assertIsNone(died, died)
        for make, scale, error, memory in cases:
            for function in ("validate_pdf_bytes", "is_pdf_compliant_bytes"):
                with self.subTest(shape=make.__name__, scale=scale, function=function):
                    call = outcomes[(f"{make.__name__} x{scale}", function, "2b")]
                    self.assertEqual(call["outcome"].get("message"), error, call["outcome"])
                    if not SANITIZED:
                        self.assertLess(call["peak_growth_kib"] * 1024, memory)


if __name__ == "__main__":
    unittest.main()
