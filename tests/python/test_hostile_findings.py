"""The shapes of bench/hostile/family_findings.py, where findings grow with each occurrence or
quote a document name whole, at two scales: every call ends in a report or an answer, each
failure's message stays within a few quotes of the document's text, and the memory a call takes
stays within what one hostile shape may use. A child interpreter runs them, so that memory is its own."""

import pathlib
import sys
import unittest

from child_validations import SANITIZED, Case, run_in_child

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench" / "hostile"))
import family_findings  # noqa: E402

PROFILES = ["2b", "ua1"]
FUNCTIONS = ["validate_pdf_bytes", "is_pdf_compliant_bytes"]
SCALES = [1, 2]
MIB = 1 << 20
# A message quotes a few excerpts (512 bytes each) and, for content, a context text of one
# excerpt per level of nested forms: the nested shape's 45 levels.
MESSAGE_BYTES = 64 << 10
# The page listed a million times keeps one page-list entry per listing, which grows with the
# input as it should; what must not grow is a formatted finding per listing, which took hundreds of
# MiB. A hostile shape stays within 100 MiB.
PEAK_GROWTH_BYTES = 100 * MIB
# Which shapes report what, under PDF/A-2b; the graphics states and colour spaces written in place
# break no rule.
REPORTED_2B = {
    "devicen_names_not_utf8": "PDFA2B-UNICODE-NAME-001",
    "page_listed_with_zero_boxes": "PDFA2B-PAGE-BOUNDARY-001",
    "long_form_name": "-DEVICE-RGB-",
    "nested_long_form_names": "-DEVICE-RGB-",
    "long_xmp_properties": "-XMP-",
}
# A page listed a million times is read, and its content replayed, a million times: past the work
# meter's ceiling for an input of a few kilobytes, so the report ends in SafetyLimitError. So does
# the page listed 2,000 times whose every listing merges the text of its 2,000 fonts again.
ENDED_BY_THE_WORK_METER = {"page_listed_with_zero_boxes", "page_listed_with_direct_fonts"}


class HostileFindingsTest(unittest.TestCase):
    def test_findings_and_quotes_stay_bounded_at_every_scale(self):
        shapes = family_findings.SHAPES
        cases = [Case(f"{name} x{scale}", make(scale), PROFILES, FUNCTIONS) for name, make in shapes
                 for scale in SCALES]
        outcomes, death = run_in_child(cases)
        self.assertIsNone(death, death)
        for (case, function, profile), call in outcomes.items():
            with self.subTest(case=case, function=function, profile=profile):
                outcome = call["outcome"]
                self.assertIn(outcome.get("error", "SafetyLimitError"), {"SafetyLimitError"}, outcome)
                if not SANITIZED:
                    self.assertLess(call["peak_growth_kib"] * 1024, PEAK_GROWTH_BYTES)
                for rule_id, message in outcome.get("failures", []):
                    self.assertLess(len(message.encode()), MESSAGE_BYTES, rule_id)
        for name, _ in shapes:
            with self.subTest(shape=name):
                reported = outcomes[(f"{name} x1", "validate_pdf_bytes", "2b")]["outcome"]
                if name in ENDED_BY_THE_WORK_METER:
                    self.assertEqual(reported.get("error"), "SafetyLimitError", reported)
                    continue
                if name in REPORTED_2B:
                    self.assertTrue(any(REPORTED_2B[name] in rule_id for rule_id, _ in reported["failures"]),
                                    reported["failures"])
                else:
                    self.assertTrue(reported["compliant"], reported["failures"])
                for profile in PROFILES:
                    for function in FUNCTIONS:
                        first = outcomes[(f"{name} x1", function, profile)]["outcome"]
                        larger = outcomes[(f"{name} x2", function, profile)]["outcome"]
                        if "error" not in larger:
                            self.assertEqual(first.get("compliant"), larger.get("compliant"))


if __name__ == "__main__":
    unittest.main()
