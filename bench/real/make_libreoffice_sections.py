#!/usr/bin/env python3
"""Writes a 300-section tagged LibreOffice PDF/A-2b document, a table in every section, for the
whole-validation benchmark (bench/engine/large_documents_bench.cpp makes its other documents):

    python3 bench/real/make_libreoffice_sections.py [FOLDER]
    build/bench/large_documents_bench 3 FOLDER/libreoffice_300_sections_pdfa2b.pdf

Needs libreoffice-writer-nogui. The file is large and is never committed.
"""
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "real"))
from make_real_documents import two_column_table, writer_document, writer_pdf  # noqa: E402

SECTIONS = 300

WORDS = ("archive validation document conformance stream object font glyph table heading "
         "section paragraph content resource metadata profile report").split()


def section(number: int) -> str:
    rows = [(f"item {number}.{row}", str(row * number)) for row in range(8)]
    paragraphs = "".join(f"   <text:p>{' '.join(WORDS[(number + k) % len(WORDS)] for k in range(60))}</text:p>\n"
                         for _ in range(4))
    return (f'   <text:h text:outline-level="1">Section {number}</text:h>\n{paragraphs}'
            + two_column_table(f"Table{number}", rows))


def libreoffice(folder: pathlib.Path, work: pathlib.Path) -> None:
    writer_pdf(work, writer_document("".join(section(n) for n in range(1, SECTIONS + 1))),
               {"SelectPdfVersion": ("long", "2"), "UseTaggedPDF": ("boolean", "true")},
               folder / "libreoffice_300_sections_pdfa2b.pdf")


def main() -> int:
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "bench-data").resolve()
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temporary:
        work = pathlib.Path(temporary)
        libreoffice(folder, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
