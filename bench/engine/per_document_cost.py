"""What one validation costs beside `qpdf --check` on the same files, in one command:

    scripts/run bench/engine/per_document_cost.py [--rounds 9] [--directory DIR] [--profile 2b] [FILE ...]

Prints, for each document: the time of a whole validation on a warm thread (the median of the
rounds) against that of `qpdf --check` (a child process, the rounds interleaved with the
validations), their ratio, the kernel's share of the validation's CPU time and the minor page
faults per validation (getrusage of the validating thread); then the geometric mean of the
ratios, the kernel share for a medium file, the throughput of 8 threads against one, and the
first validation in a fresh process (the import, the first call and the next one).

Documents: TeX Live's own documentation (tug2005.pdf, font-heavy, and the largest manuals), a
font-heavy document made with pdfTeX from every Type 1 font TeX Live has (kept in --directory),
the real-document fixtures of tests/fixtures/real, and any FILE given (such as
bench/real/make_libreoffice_sections.py writes). What is missing is skipped: `bash scripts/setup
--fixture-tools` installs pdfTeX, TeX Live's documentation and qpdf. Not a timed test: the
figures are printed, and depend on how busy the machine is.
"""
import argparse
import concurrent.futures
import math
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import _tessik

ROOT = pathlib.Path(__file__).resolve().parents[2]
TEXLIVE_DOCS = pathlib.Path("/usr/share/doc/texlive-doc")
TYPE1_FONTS = pathlib.Path("/usr/share/texlive/texmf-dist/fonts/type1/public")
FIXTURES = ROOT / "tests" / "fixtures" / "real"

# The thread counts compared for throughput.
THREADS = 8
# Fresh interpreters whose medians give the first-call figures: a first call's page faults make
# it vary far more from one process to the next than later calls do.
FIRST_CALL_PROCESSES = 21
# A validation of a medium file is the one whose kernel share is the figure asked for.
MEDIUM_BYTES = 1 << 20
LARGER_BYTES = 256 << 10


def texlive_documents(count):
    """tug2005.pdf (a 19-page proceedings paper with many embedded Type 1 fonts) and the largest
    other manuals of the installed TeX Live documentation."""
    if not TEXLIVE_DOCS.is_dir():
        return []
    found = sorted(TEXLIVE_DOCS.rglob("*.pdf"), key=lambda path: path.stat().st_size, reverse=True)
    tug = [path for path in found if path.name == "tug2005.pdf"]
    return tug + [path for path in found if path.name != "tug2005.pdf"][:count]


def font_command(index):
    """A control sequence of letters only (TeX names take no digits) that no plain TeX macro has."""
    letters = ""
    while True:
        letters = chr(ord("a") + index % 26) + letters
        index //= 26
        if index == 0:
            return "\\Font" + letters


def font_heavy_source(fonts):
    """Plain pdfTeX: 19 pages, each setting every character of a share of the fonts and then a
    sentence in all of them, so that every font is embedded with a large subset."""
    names = [font_command(index) for index in range(len(fonts))]
    lines = [r"\pdfcompresslevel=9 \pdfobjcompresslevel=2 \hsize=6.5in \vsize=9in \parindent=0pt"]
    lines += [rf"\font{name}={font}" for name, font in zip(names, fonts)]
    every_character = "".join(rf"\char{code} " for code in range(128))
    pages = 19
    for page in range(pages):
        lines += [rf"{name} {every_character}\par" for name in names[page::pages]]
        lines += [rf"{name} Font-heavy page {page} of the per-document cost benchmark." for name in names]
        lines.append(r"\par\vfill\eject")
    lines.append(r"\end")
    return "\n".join(lines) + "\n"


def font_heavy_document(directory):
    """A pdfTeX document embedding every Type 1 font of TeX Live that has metrics (made once)."""
    path = directory / "pdftex-type1-fonts.pdf"
    if path.exists():
        return path
    if not shutil.which("pdftex") or not shutil.which("kpsewhich") or not TYPE1_FONTS.is_dir():
        return None
    candidates = sorted({font.stem for font in TYPE1_FONTS.rglob("*.pfb")})
    with_metrics = subprocess.run(["kpsewhich"] + [f"{name}.tfm" for name in candidates], capture_output=True,
                                  text=True).stdout.split()
    fonts = sorted({pathlib.Path(found).stem for found in with_metrics})
    with tempfile.TemporaryDirectory() as work:
        source = pathlib.Path(work) / "fonts.tex"
        source.write_text(font_heavy_source(fonts))
        made = subprocess.run(["pdftex", "-interaction=batchmode", "fonts.tex"], cwd=work, capture_output=True)
        if made.returncode != 0 or not (pathlib.Path(work) / "fonts.pdf").exists():
            return None
        shutil.copy(pathlib.Path(work) / "fonts.pdf", path)
    return path


def fixture_documents():
    return sorted(FIXTURES.glob("*.pdf")) if FIXTURES.is_dir() else []


def validate(path, profile):
    try:
        _tessik.validate_pdf(str(path), profile=profile)
        return True
    except _tessik.ValidationError:
        return False


def qpdf_seconds(path):
    start = time.perf_counter()
    subprocess.run(["qpdf", "--check", str(path)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


class Measured:
    def __init__(self, path):
        self.path = path
        self.tessik = []
        self.qpdf = []
        self.user = 0.0
        self.system = 0.0
        self.faults = 0
        self.validations = 0
        self.succeeded = True


def measure(files, rounds, profile, have_qpdf):
    """Whole validations on this (warm) thread interleaved with `qpdf --check` of the same file."""
    measured = [Measured(path) for path in files]
    for one in measured:
        one.succeeded = validate(one.path, profile)
    for _ in range(rounds):
        for one in measured:
            before = resource.getrusage(resource.RUSAGE_THREAD)
            start = time.perf_counter()
            validate(one.path, profile)
            one.tessik.append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_THREAD)
            one.user += after.ru_utime - before.ru_utime
            one.system += after.ru_stime - before.ru_stime
            one.faults += after.ru_minflt - before.ru_minflt
            one.validations += 1
            if have_qpdf:
                one.qpdf.append(qpdf_seconds(one.path))
    return measured


def kernel_share(one):
    cpu = one.user + one.system
    return 100.0 * one.system / cpu if cpu > 0 else 0.0


def print_table(measured, have_qpdf):
    print(f"{'file':<34} {'KB':>7} {'tessik ms':>10} {'qpdf ms':>9} {'ratio':>7} {'kernel %':>9} {'faults':>7}")
    ratios = []
    for one in measured:
        tessik = statistics.median(one.tessik)
        qpdf = statistics.median(one.qpdf) if one.qpdf else 0.0
        ratio = tessik / qpdf if qpdf > 0 else 0.0
        ratios.append(ratio)
        print(f"{one.path.name[:34]:<34} {one.path.stat().st_size / 1024:>7.0f} {tessik * 1e3:>10.2f} "
              f"{qpdf * 1e3 if have_qpdf else float('nan'):>9.2f} {ratio:>6.3f}x {kernel_share(one):>8.1f}% "
              f"{one.faults / max(1, one.validations):>7.0f}{'' if one.succeeded else '  (no report)'}")
    print()
    print_geometric_mean("documents", ratios)
    # Below a few hundred kilobytes qpdf's time is mostly its own start-up.
    print_geometric_mean(f"documents of {LARGER_BYTES >> 10} KB and more",
                         [ratio for one, ratio in zip(measured, ratios) if one.path.stat().st_size >= LARGER_BYTES])


def print_geometric_mean(what, ratios):
    ratios = [ratio for ratio in ratios if ratio > 0]
    if ratios:
        mean = math.exp(sum(math.log(ratio) for ratio in ratios) / len(ratios))
        print(f"geometric mean of the ratios over {len(ratios)} {what}: {mean:.3f}x qpdf")


def medium_file(measured):
    """The document nearest to 1 MB; its kernel share is the one the figures quote."""
    return min(measured, key=lambda one: abs(one.path.stat().st_size - MEDIUM_BYTES))


def kernel_of_medium(measured, profile, runs):
    one = Measured(medium_file(measured).path)
    validate(one.path, profile)
    before = resource.getrusage(resource.RUSAGE_THREAD)
    for _ in range(runs):
        validate(one.path, profile)
    after = resource.getrusage(resource.RUSAGE_THREAD)
    one.user = after.ru_utime - before.ru_utime
    one.system = after.ru_stime - before.ru_stime
    faults = (after.ru_minflt - before.ru_minflt) / runs
    print(f"kernel time of a validation of a medium file ({one.path.name}, {runs} runs on a warm thread): "
          f"{kernel_share(one):.1f}% of its CPU time, {faults:.0f} minor page faults per validation")


def throughput(files, profile, threads, seconds):
    """Validations per second of `threads` threads validating the files over and over, each
    thread warmed by a round of them first."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        warm = [pool.submit(lambda: [validate(path, profile) for path in files]) for _ in range(threads)]
        concurrent.futures.wait(warm)
        deadline = time.perf_counter() + seconds

        def work():
            done = 0
            while time.perf_counter() < deadline:
                for path in files:
                    validate(path, profile)
                done += len(files)
            return done

        start = time.perf_counter()
        counts = [future.result() for future in [pool.submit(work) for _ in range(threads)]]
        return sum(counts) / (time.perf_counter() - start)


def thread_scaling(files, profile, seconds):
    one = throughput(files, profile, 1, seconds)
    many = throughput(files, profile, THREADS, seconds)
    print(f"throughput: 1 thread {one:.1f} validations/s, {THREADS} threads {many:.1f} validations/s: "
          f"{many / one:.2f}x (on {os.cpu_count()} cores)")


FIRST_CALL = r"""
import sys, time
start = time.perf_counter()
import _tessik
imported = time.perf_counter()
cpu = time.thread_time()
_tessik.validate_pdf(sys.argv[1], profile=sys.argv[2])
first, first_cpu = time.perf_counter(), time.thread_time()
_tessik.validate_pdf(sys.argv[1], profile=sys.argv[2])
second, second_cpu = time.perf_counter(), time.thread_time()
print(imported - start, first - imported, second - first, first_cpu - cpu, second_cpu - first_cpu)
"""


def first_call(path, profile, processes):
    """The import, the first validation and the next one in fresh interpreters (medians)."""
    figures = []
    for _ in range(processes):
        out = subprocess.run([sys.executable, "-c", FIRST_CALL, str(path), profile], capture_output=True, text=True,
                             check=True).stdout.split()
        figures.append([float(value) for value in out])
    imported, first, second, first_cpu, second_cpu = (statistics.median(column) * 1e3 for column in zip(*figures))
    print(f"fresh process, {path.name}: import _tessik {imported:.2f} ms, first validation {first:.2f} ms "
          f"({first_cpu:.2f} ms CPU), the next {second:.2f} ms ({second_cpu:.2f} ms CPU)")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--directory", type=pathlib.Path, default=pathlib.Path(tempfile.gettempdir()) / "tessik-cost")
    parser.add_argument("--profile", default="2b")
    parser.add_argument("--seconds", type=float, default=5.0, help="of each throughput measurement")
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    arguments = parser.parse_args()
    arguments.directory.mkdir(parents=True, exist_ok=True)

    font_heavy = font_heavy_document(arguments.directory)
    files = texlive_documents(6) + ([font_heavy] if font_heavy else []) + fixture_documents() + arguments.files
    if not files:
        sys.exit("no documents found")
    have_qpdf = shutil.which("qpdf") is not None
    if not have_qpdf:
        print("qpdf is missing: no ratios (bash scripts/setup --fixture-tools installs it)")

    measured = measure(files, arguments.rounds, arguments.profile, have_qpdf)
    print_table(measured, have_qpdf)
    kernel_of_medium(measured, arguments.profile, 4 * arguments.rounds)
    thread_scaling(files, arguments.profile, arguments.seconds)
    # The smallest document shows the first call's fixed cost, a pdfTeX one with fonts what a
    # typical archived document adds to it.
    small = min(files, key=lambda path: path.stat().st_size)
    first_call(small, arguments.profile, FIRST_CALL_PROCESSES)
    if (FIXTURES / "pdftex_pdfa2b.pdf").exists() and FIXTURES / "pdftex_pdfa2b.pdf" != small:
        first_call(FIXTURES / "pdftex_pdfa2b.pdf", arguments.profile, FIRST_CALL_PROCESSES)
    if font_heavy:
        first_call(files[0], arguments.profile, FIRST_CALL_PROCESSES)


if __name__ == "__main__":
    main()
