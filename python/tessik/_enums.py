"""The enumerations that the _tessik extension module hands back."""

import enum


class ValidationProfile(enum.Enum):
    PDF_A_1B = "1b"
    PDF_A_1A = "1a"
    PDF_A_2B = "2b"
    PDF_A_2A = "2a"
    PDF_A_2U = "2u"
    PDF_A_3B = "3b"
    PDF_A_3A = "3a"
    PDF_A_3U = "3u"
    PDF_UA_1 = "ua1"


class FailureCategory(enum.Enum):
    METADATA = "metadata"
    CONFORMANCE = "conformance"
