"""The enumerations that results of the extension module are expressed in."""

import unittest

from tessik._enums import FailureCategory, ValidationProfile


class EnumValuesTest(unittest.TestCase):
    def test_profiles_in_order(self):
        self.assertEqual(
            [profile.value for profile in ValidationProfile],
            ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"],
        )

    def test_failure_categories_in_order(self):
        self.assertEqual(
            [category.value for category in FailureCategory], ["metadata", "conformance"]
        )


if __name__ == "__main__":
    unittest.main()
