"""Every input a fuzz target once failed on (crashes, time-outs, runaway memory; kept in
tests/fixtures/*-fuzz/) goes through the module as it ships, full report and yes-or-no answer,
under two profiles: each call gives a report or a ValidationError, and the process lives on.

The engine's own replay tests run these inputs through the targets; this one runs them through
the module's calls, in a child interpreter, so that an input that ends the process fails the
test and is named."""

import pathlib
import unittest

from child_validations import Case, run_in_child

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures"
PROFILES = ["2b", "ua1"]
FUNCTIONS = ["validate_pdf_bytes", "is_pdf_compliant_bytes"]
# The whole-validation target reads a selector byte (profile and limits) before the document.
SELECTOR_FOLDERS = {"validation-fuzz"}
ANSWERS = {"ParseError", "SafetyLimitError", "ProfileError"}


def kept_inputs():
    """(folder/name, document) of every kept input, in a fixed order."""
    inputs = []
    for folder in sorted(FIXTURES.glob("*-fuzz")):
        for path in sorted(folder.iterdir()):
            if path.name.startswith("."):
                continue
            document = path.read_bytes()
            if folder.name in SELECTOR_FOLDERS:
                document = document[1:]
            inputs.append((f"{folder.name}/{path.name}", document))
    return inputs


class FuzzFindingsTest(unittest.TestCase):
    def test_every_kept_input_gives_a_report_or_a_validation_error(self):
        inputs = kept_inputs()
        folders = {name.split("/")[0] for name, _ in inputs}
        self.assertTrue({"validation-fuzz", "module-fuzz"} <= folders, folders)
        outcomes, death = run_in_child([Case(name, document, PROFILES, FUNCTIONS) for name, document in inputs])
        self.assertIsNone(death, death)
        for name, _ in inputs:
            for profile in PROFILES:
                with self.subTest(input=name, profile=profile):
                    report = outcomes[(name, "validate_pdf_bytes", profile)]["outcome"]
                    answer = outcomes[(name, "is_pdf_compliant_bytes", profile)]["outcome"]
                    for outcome in (report, answer):
                        self.assertTrue("compliant" in outcome or outcome.get("error") in ANSWERS, outcome)
                    # The answer stops at the first failure, so it may not reach the inspection
                    # that failed the full report: it is then "not compliant".
                    if "compliant" in report:
                        self.assertEqual(answer.get("compliant"), report["compliant"], answer)
                    elif "compliant" in answer:
                        self.assertFalse(answer["compliant"])


if __name__ == "__main__":
    unittest.main()
