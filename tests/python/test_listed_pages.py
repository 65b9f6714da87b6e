"""A document of many ordinary pages whose page tree lists every page once, twice and four times
(bench/hostile/family_listed_pages.py): the listings after the first repeat what the first
recorded, so the report stays the same and the memory a validation takes stays within a few times
that of one listing, however many listings follow. A child interpreter runs them, so that memory
is its own."""

import pathlib
import sys
import unittest

from child_validations import SANITIZED, Case, run_in_child

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench" / "hostile"))
import family_listed_pages  # noqa: E402

LISTINGS = [1, 2, 4]
MIB = 1 << 20
# Each page listed again keeps the recording of its first listing until the walk ends: what its
# summary added (the finding lists that hold findings, their texts held once for all pages), its
# Type 0 text kept as bytes with the codes of its runs at two bytes each, and what a repeat must
# meet. About 3.9 KiB a page for these pages (5.1 KiB when a recording held whole selection records,
# its uses in maps and its code sets' merge history, 7 KiB when it held a whole summary and its own
# copy of each finding text, 11 KiB when it also held a full reading of each font).
RECORDING_BYTES_PER_PAGE = 9 * 1024 // 2
# Past the second listing nothing more is kept: a listing adds counts, not records (selections
# keyed by each listing's context took 1.2 MiB more per listing of these 2,000 pages).
MORE_LISTINGS_BYTES = 3 * MIB // 2


class ListedPagesTest(unittest.TestCase):
    def test_pages_listed_again_report_the_same_and_keep_their_recordings_only(self):
        calls = {}
        for listings in LISTINGS:
            # A child each: memory an earlier call let go would serve a later one unseen.
            case = Case(f"x{listings}", family_listed_pages.listed_text_pages(listings), ["2b"], ["validate_pdf_bytes"])
            outcomes, death = run_in_child([case])
            self.assertIsNone(death, death)
            calls[listings] = outcomes[(case.name, "validate_pdf_bytes", "2b")]
        rules = {listings: sorted(rule_id for rule_id, _ in call["outcome"]["failures"])
                 for listings, call in calls.items()}
        self.assertTrue(rules[1], calls[1]["outcome"])
        self.assertEqual(rules[2], rules[1])
        self.assertEqual(rules[4], rules[1])
        if SANITIZED:
            return
        peak = {listings: call["peak_growth_kib"] * 1024 for listings, call in calls.items()}
        self.assertLess(peak[2] - peak[1], RECORDING_BYTES_PER_PAGE * family_listed_pages.PAGES, peak)
        self.assertLess(peak[4], peak[2] + MORE_LISTINGS_BYTES, peak)


if __name__ == "__main__":
    unittest.main()
