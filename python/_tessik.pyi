"""PDF/A and PDF/UA validation of one PDF document.

Hand the module one document, as a file path or as bytes, and get either a full report
(``validate_pdf``, ``validate_pdf_bytes``) or a yes/no answer (``is_pdf_compliant``,
``is_pdf_compliant_bytes``). The profile is the one you name, else the one the document declares
in its XMP metadata. Every call runs under ``SafetyLimits``; the defaults suit untrusted files.

What a caller catches:

- ``FileNotFoundError``: the file does not exist (path functions only);
- ``OSError``: any other failure to read the file (a directory, no permission, a NUL in the path);
- ``ParseError``: the input is not a PDF document that can be read, even with repairs;
- ``SafetyLimitError``: the input exceeds one of the safety limits (its size included);
- ``ProfileError``: no profile was named and the document declares none, or none supported;
- ``ValidationError``: the base class of the three above, to catch them all;
- ``TypeError`` and ``ValueError``: a wrong argument, such as an unknown profile name;
- ``MemoryError``: memory ran out during the validation, or the helper thread below could not be
  started.

A failed check is never an exception: it is a ``ValidationFailure`` in the report.

Any thread may call, with the interpreter released during the work. A thread whose stack is too
small for the deepest input the limits allow (``threading.stack_size`` of a few hundred KiB, or
musl's default) has the validation run on a helper thread with a stack of known size, which the
call waits for. The thread keeps its helper for its later calls, and the helper ends with it.
"""

import os
from typing import ClassVar, final

from tessik._enums import FailureCategory, ValidationProfile

__all__ = [
    "ValidationError",
    "ParseError",
    "SafetyLimitError",
    "ProfileError",
    "SafetyLimits",
    "PdfObjectId",
    "ValidationFailure",
    "ValidationCounts",
    "ValidationCheckCounts",
    "PdfDocument",
    "ValidationReport",
    "is_pdf_compliant",
    "is_pdf_compliant_bytes",
    "validate_pdf",
    "validate_pdf_bytes",
]

class ValidationError(Exception):
    """The document could not be validated: the common base of ``ParseError``,
    ``SafetyLimitError`` and ``ProfileError``, never raised by itself.

    Reading errors of a file are not among them: they are the built-in ``FileNotFoundError``
    and ``OSError``. The message is the only argument.
    """

class ParseError(ValidationError):
    """The input is not a PDF document that can be read, not even leniently or after the
    repairs the validator tries, or an object the validation needs has the wrong type.

    A document that can be read but breaks the rules is no error: it gets a report with
    failures. So is a document one of whose objects cannot be read under a PDF/A profile, whose
    report names the object in a failure of the indirect-object syntax rule; under PDF/UA-1,
    which has no such rule, the document is refused with this error, naming the object, when
    something in the document refers to the object (one that nothing refers to is met by no
    check, and the report is as it would be without it).

    An encrypted document is also refused on a machine where ``libcrypto.so.3`` cannot be
    loaded: without it the validator cannot tell whether the empty password opens the document,
    and the message names the library. Where it can be loaded, a document the empty password
    does not open gets a report under a PDF/A profile, which forbids encryption; under PDF/UA-1,
    which allows it but has nothing to judge without the content, the document is refused with
    this error, saying that it needs a password.
    """

class SafetyLimitError(ValidationError):
    """The input exceeds one of the ``SafetyLimits``: its size, a decoded stream, the total of
    decoded content, form invocations, the object count, a reference chain or nesting, a table,
    or a Unicode mapping; or one of the fixed ceilings that hold whatever the limits say (the
    deepest nesting, the total of operations the embedded glyph programs execute, the work meter
    that every read of the document's objects and every repeat of work charges). The message
    says which limit or ceiling was exceeded.

    The validation stops there and gives no report. Raise the limit in question (or use
    ``SafetyLimits.unlimited()`` for trusted files) to validate the document anyway; a fixed
    ceiling cannot be raised.
    """

class ProfileError(ValidationError):
    """No profile was named, and the document declares none in its XMP metadata, or declares
    one that is not supported or not a single profile (for example both PDF/A and PDF/UA).

    Pass ``profile=`` to validate against a profile of your choice.
    """

@final
class SafetyLimits:
    """The resource limits of one validation, passed as ``limits=`` to any function.

    Every field is an ``int``; ``None`` or an absent keyword gives its default, which the
    ``DEFAULT_`` class attributes show. No range is checked: 0 is a valid, very strict limit,
    and the largest value of a field (as ``unlimited()`` sets) removes that limit. An input
    that exceeds a limit raises ``SafetyLimitError``.

    An object may be reused and changed between calls. While a validation that received it
    runs on another thread, reading a field works but setting one raises ``RuntimeError``
    ("Already borrowed"), so limits never change in the middle of a call.

    Fields: ``max_input_size`` (bytes of the input), ``max_decoded_stream_size`` (decoded bytes
    of any one stream), ``max_total_decoded_content_size`` (one total for the whole validation:
    every byte that any stream decodes to, content or not, colour profiles, metadata, fonts,
    forms and object streams alike, each stream once, and the validations of embedded
    files, however deeply nested: each embedded PDF counts the bytes it decodes to, and again, at
    least 64 KiB, for each validation of it; a check that reads only the start of a stream, such
    as the header of a colour profile, decodes and counts only that start; the error names the
    total decoded-size limit, for content or for the other streams, whichever crossed it),
    ``max_form_invocations`` (form XObjects executed by one content walk; a replayed paint
    executes nothing), ``max_object_count``
    (indirect objects, and steps of tree walks), ``max_reference_depth`` (reference chains and
    nesting, marked-content sequences left open included), ``max_xref_revisions``
    (cross-reference sections), ``max_table_span`` (a table cell's row or column span),
    ``max_table_grid_rows``, ``max_table_grid_columns`` and ``max_table_grid_cells`` (a table's
    grid), ``max_unicode_cmap_mappings`` (mappings of one ToUnicode CMap).
    """

    DEFAULT_MAX_INPUT_SIZE: ClassVar[int]
    DEFAULT_MAX_DECODED_STREAM_SIZE: ClassVar[int]
    DEFAULT_MAX_TOTAL_DECODED_CONTENT_SIZE: ClassVar[int]
    DEFAULT_MAX_FORM_INVOCATIONS: ClassVar[int]
    DEFAULT_MAX_OBJECT_COUNT: ClassVar[int]
    DEFAULT_MAX_REFERENCE_DEPTH: ClassVar[int]
    DEFAULT_MAX_XREF_REVISIONS: ClassVar[int]
    DEFAULT_MAX_TABLE_SPAN: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_ROWS: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_COLUMNS: ClassVar[int]
    DEFAULT_MAX_TABLE_GRID_CELLS: ClassVar[int]
    DEFAULT_MAX_UNICODE_CMAP_MAPPINGS: ClassVar[int]

    max_input_size: int
    max_decoded_stream_size: int
    max_total_decoded_content_size: int
    max_form_invocations: int
    max_object_count: int
    max_reference_depth: int
    max_xref_revisions: int
    max_table_span: int
    max_table_grid_rows: int
    max_table_grid_columns: int
    max_table_grid_cells: int
    max_unicode_cmap_mappings: int

    def __new__(
        cls,
        *,
        max_input_size: int | None = None,
        max_decoded_stream_size: int | None = None,
        max_total_decoded_content_size: int | None = None,
        max_form_invocations: int | None = None,
        max_object_count: int | None = None,
        max_reference_depth: int | None = None,
        max_xref_revisions: int | None = None,
        max_table_span: int | None = None,
        max_table_grid_rows: int | None = None,
        max_table_grid_columns: int | None = None,
        max_table_grid_cells: int | None = None,
        max_unicode_cmap_mappings: int | None = None,
    ) -> SafetyLimits:
        """The limits given by keyword, the defaults for the rest.

        Raises ``TypeError`` for a positional argument, an unknown keyword or a value that is
        no integer, and ``OverflowError`` for a negative value or one too large for the field.
        Setting a field later raises the same errors.
        """
    @staticmethod
    def unlimited() -> SafetyLimits:
        """Disable all configurable safety limits. Use only with trusted files.

        Returns new limits with every field at the largest value of its type. The validator's
        own fixed ceilings on nesting still apply.
        """

@final
class PdfObjectId:
    """The identity of an indirect object of the document: number and generation.

    Instances come from ``ValidationFailure.object_id``; they compare by identity only.
    """

    @property
    def object_number(self) -> int:
        """The object number."""
    @property
    def generation(self) -> int:
        """The generation number."""

@final
class ValidationFailure:
    """One failed rule of a report, taken from ``ValidationReport.failures``."""

    @property
    def rule_id(self) -> str:
        """The rule's identifier, such as ``"PDFA2B-HEADER-001"``: the profile's prefix, the
        area and detail, and ``-001``."""
    @property
    def message(self) -> str:
        """What failed, in English: where the object was reached and the detail."""
    @property
    def object_id(self) -> PdfObjectId | None:
        """The indirect object that failed, or ``None`` when the failure names none."""
    @property
    def category(self) -> FailureCategory:
        """``FailureCategory.METADATA`` or ``FailureCategory.CONFORMANCE``."""

@final
class ValidationCounts:
    """How many of the profile's implemented rules were checked, passed and failed."""

    @property
    def total(self) -> int:
        """The number of rules implemented for the profile."""
    @property
    def passed(self) -> int:
        """The rules without a failure."""
    @property
    def failed(self) -> int:
        """The rules with at least one failure."""

@final
class ValidationCheckCounts:
    """How many checks failed: one failed rule may stand for several failed checks."""

    @property
    def failed(self) -> int:
        """The number of failed checks."""

@final
class PdfDocument:
    """Facts about the validated document."""

    @property
    def version(self) -> str:
        """The PDF version, such as ``"1.7"``."""
    @property
    def encrypted(self) -> bool:
        """Whether the document is encrypted."""
    @property
    def page_count(self) -> int:
        """The number of pages."""
    @property
    def object_count(self) -> int:
        """The number of indirect objects."""

@final
class ValidationReport:
    """The result of ``validate_pdf`` or ``validate_pdf_bytes``; read-only.

    ``str(report)`` is the plain-text report, ``report.to_json()`` the JSON report. Every
    property builds new objects on each access.
    """

    @property
    def source(self) -> str | None:
        """The validated file's path, or ``None`` for a report on bytes."""
    @property
    def profile(self) -> ValidationProfile:
        """The profile applied: the one named in the call, else the one the document declares."""
    @property
    def is_compliant(self) -> bool:
        """``True`` when no implemented check failed."""
    @property
    def rules(self) -> ValidationCounts:
        """The rule counts: total, passed and failed."""
    @property
    def checks(self) -> ValidationCheckCounts:
        """The number of failed checks."""
    @property
    def document(self) -> PdfDocument:
        """Facts about the document: version, encryption, pages and objects."""
    @property
    def failures(self) -> list[ValidationFailure]:
        """The failures, ordered by rule identifier; empty for a compliant document."""
    def to_json(self, /) -> str:
        """The report as compact JSON: "file" (only for a report on a file), "profile",
        "compliant", "rules", "checks" and "failures"."""

def is_pdf_compliant(
    path: str | os.PathLike[str], *, profile: ValidationProfile | str | None = None, limits: SafetyLimits | None = None
) -> bool:
    """Whether the PDF file at ``path`` passes every implemented check of the profile.

    It stops at the first failure, so it answers a failing document sooner than a report
    would. Arguments and exceptions are those of ``validate_pdf``.
    """
def is_pdf_compliant_bytes(
    data: bytes, *, profile: ValidationProfile | str | None = None, limits: SafetyLimits | None = None
) -> bool:
    """Whether the PDF document in ``data`` passes every implemented check of the profile.

    It stops at the first failure. Arguments and exceptions are those of
    ``validate_pdf_bytes``.
    """
def validate_pdf(
    path: str | os.PathLike[str], *, profile: ValidationProfile | str | None = None, limits: SafetyLimits | None = None
) -> ValidationReport:
    """Validates the PDF file at ``path`` and returns the full report, whose ``source`` is the
    path.

    ``path`` is a ``str`` or an ``os.PathLike`` that gives one (not ``bytes``). ``profile`` is a
    ``ValidationProfile``, a name such as ``"2b"``, ``"PDF/A-2b"`` or ``"PDF/UA-1"`` (case, ``-``,
    ``/`` and ``_`` do not matter), or ``None`` for the profile the document declares.
    ``limits`` defaults to ``SafetyLimits()``.

    Raises ``FileNotFoundError`` when the file does not exist and ``OSError`` when it cannot be
    read; ``ParseError`` when it is not a readable PDF; ``SafetyLimitError`` when it exceeds a
    limit; ``ProfileError`` when no profile is named and the document declares none, or none
    supported; ``ValueError`` for an unknown profile name and ``TypeError`` for an argument of
    the wrong type.
    """
def validate_pdf_bytes(
    data: bytes, *, profile: ValidationProfile | str | None = None, limits: SafetyLimits | None = None
) -> ValidationReport:
    """Validates the PDF document in ``data`` and returns the full report (without ``source``).

    ``data`` must be ``bytes`` (not ``bytearray`` or ``memoryview``); it is read in place, not
    copied. ``profile``, ``limits`` and the exceptions are those of ``validate_pdf``, but for
    ``FileNotFoundError`` and ``OSError``: no file is read.
    """
