#!/usr/bin/env python3
"""Writes the large documents of the whole-system benchmark into a folder (default bench-data/).

    python3 bench/real/make_large_documents.py [FOLDER]

Needs ghostscript and libreoffice-writer-nogui; the TeX Live manuals come from texlive-*-doc when
installed. The files are large and are never committed.
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "fixtures" / "real"))
from make_real_documents import PDFA_DEFINITION, two_column_table, writer_document  # noqa: E402

PAGES = 1000
SECTIONS = 300
MANUALS = 3  # the largest PDF manuals under /usr/share/doc

WORDS = ("archive validation document conformance stream object font glyph table heading "
         "section paragraph content resource metadata profile report").split()


def text_pages() -> str:
    lines = ["%!PS", "/Times-Roman findfont 10 scalefont setfont"]
    for page in range(PAGES):
        for row in range(60):
            words = " ".join(WORDS[(page + row + k) % len(WORDS)] for k in range(12))
            lines.append(f"54 {760 - row * 12} moveto (Page {page + 1} line {row + 1}: {words}) show")
        lines.append("showpage")
    return "\n".join(lines) + "\n"


def ghostscript(folder: pathlib.Path, work: pathlib.Path) -> None:
    pages = work / "pages.ps"
    pages.write_text(text_pages())
    definition = work / "pdfa.ps"
    definition.write_text(PDFA_DEFINITION)
    base = ["gs", "-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"]
    subprocess.run(base + [f"-sOutputFile={folder / 'ghostscript_1000_pages.pdf'}", str(pages)], check=True)
    subprocess.run(base + ["-dNOSAFER", "-dPDFA=2", "-dPDFACompatibilityPolicy=1", "-sColorConversionStrategy=RGB",
                           f"-sOutputFile={folder / 'ghostscript_1000_pages_pdfa2b.pdf'}",
                           str(definition), str(pages)], check=True)


def section(number: int) -> str:
    rows = [(f"item {number}.{row}", str(row * number)) for row in range(8)]
    paragraphs = "".join(f"   <text:p>{' '.join(WORDS[(number + k) % len(WORDS)] for k in range(60))}</text:p>\n"
                         for _ in range(4))
    return (f'   <text:h text:outline-level="1">Section {number}</text:h>\n{paragraphs}'
            + two_column_table(f"Table{number}", rows))


def libreoffice(folder: pathlib.Path, work: pathlib.Path) -> None:
    source = work / "sections.fodt"
    source.write_text(writer_document("".join(section(n) for n in range(1, SECTIONS + 1))))
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{work}/profile", "--convert-to",
                    'pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"2"},'
                    '"UseTaggedPDF":{"type":"boolean","value":"true"}}',
                    "--outdir", str(work), str(source)], check=True, stdout=subprocess.DEVNULL)
    shutil.copy(work / "sections.pdf", folder / "libreoffice_300_sections_pdfa2b.pdf")


def manuals(folder: pathlib.Path) -> None:
    found = sorted(pathlib.Path("/usr/share/doc").rglob("*.pdf"), key=lambda p: p.stat().st_size, reverse=True)
    for manual in found[:MANUALS]:
        shutil.copy(manual, folder / f"manual_{manual.name}")


def main() -> int:
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "bench-data").resolve()
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as temporary:
        work = pathlib.Path(temporary)
        ghostscript(folder, work)
        libreoffice(folder, work)
    manuals(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
