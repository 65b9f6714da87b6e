"""Peak memory and time of validating long text documents, each in a fresh Python process (the
interpreter and the module included, as a user's program would run it), against the budget of
3 x file size + 32 MB, and how the peak grows per page beyond the file's own bytes.

  scripts/python bench/text/text_memory.py [--plain 1000,4000,16000,64000] [--ghostscript 1000,4000,16000]
                                           [--runs 3] [--directory DIR] [--profile 2b] [--files FILE ...]

Documents: generated pages of 40 lines of words with one font (make_text_documents.py), and a
man page typeset with groff and converted with ps2pdf, repeated to the page counts asked
(skipped when groff or ps2pdf is missing). They are written to --directory (a temporary one by
default) and reused when already there; --files measures further files the same way (such as
large_documents_bench --write-generated writes). Not a timed test: the figures are printed as a
table."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The peak is read from VmHWM, the high-water mark of the process's own memory since it started
# the interpreter: getrusage's ru_maxrss can carry the parent's peak across the exec.
PEAK = "int(next(line.split()[1] for line in open('/proc/self/status') if line.startswith('VmHWM:')))"

CHILD = r"""
import sys, time
import _tessik
path, profile = sys.argv[1], sys.argv[2]
start = time.perf_counter()
report = _tessik.validate_pdf(path, profile=profile)
seconds = time.perf_counter() - start
print(seconds, """ + PEAK + ")\n"

BARE = "import _tessik; print(" + PEAK + ")"


def plain_document(directory, pages):
    path = os.path.join(directory, f"plain-{pages}.pdf")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(HERE, "make_text_documents.py"), "plain", str(pages), path],
                       check=True)
    return path


def ghostscript_document(directory, pages):
    """About `pages` pages: the bash man page typesets to about 83 pages."""
    path = os.path.join(directory, f"gs-text-{pages}.pdf")
    if os.path.exists(path):
        return path
    if not shutil.which("groff") or not shutil.which("ps2pdf") or not os.path.exists("/usr/share/man/man1/bash.1.gz"):
        return None
    ps = os.path.join(directory, f"gs-text-{pages}.ps")
    repeats = max(1, round(pages / 83))
    command = f"for i in $(seq {repeats}); do zcat /usr/share/man/man1/bash.1.gz; done | groff -man -Tps > '{ps}'"
    if subprocess.run(command, shell=True, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    if subprocess.run(["ps2pdf", ps, path], stderr=subprocess.DEVNULL).returncode != 0:
        return None
    os.remove(ps)
    return path


def measure(path, profile, runs):
    """The fastest time and the largest peak (MiB) of `runs` fresh processes."""
    best, peak = float("inf"), 0.0
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", CHILD, path, profile], check=True, capture_output=True,
                             text=True).stdout.split()
        best = min(best, float(out[0]))
        peak = max(peak, int(out[1]) / 1024)
    return best, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plain", default="1000,4000,16000,64000")
    parser.add_argument("--ghostscript", default="1000,4000,16000")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--directory")
    parser.add_argument("--profile", default="2b")
    parser.add_argument("--files", nargs="*", default=[])
    arguments = parser.parse_args()
    directory = arguments.directory or tempfile.mkdtemp(prefix="tessik-text-memory-")
    os.makedirs(directory, exist_ok=True)
    bare = int(subprocess.run([sys.executable, "-c", BARE], check=True, capture_output=True, text=True).stdout) / 1024
    print(f"interpreter with the module imported: {bare:.1f} MiB")
    print(f"{'file':<22} {'pages':>6} {'MiB':>7} {'s':>7} {'us/page':>8} {'peak MiB':>9} {'budget':>7} "
          f"{'KB/page':>8}")
    series = [("plain", int(pages), plain_document) for pages in filter(None, arguments.plain.split(","))]
    series += [("gs", int(pages), ghostscript_document) for pages in filter(None, arguments.ghostscript.split(","))]
    series += [(path, 0, lambda directory, pages, path=path: path) for path in arguments.files]
    previous = {}
    for kind, pages, make in series:
        path = make(directory, pages)
        if path is None:
            print(f"{kind}-{pages}: skipped (groff or ps2pdf missing)")
            continue
        mebibytes = os.path.getsize(path) / (1 << 20)
        seconds, peak = measure(path, arguments.profile, arguments.runs)
        # Growth per page beyond the file's own bytes, from the previous size of the series.
        growth = ""
        if kind in previous and pages > 0:
            last_pages, last_peak, last_size = previous[kind]
            extra = (peak - last_peak) - (mebibytes - last_size)
            growth = f"{extra * 1024 / (pages - last_pages):.2f}"
        previous[kind] = (pages, peak, mebibytes)
        per_page = f"{seconds / pages * 1e6:.0f}" if pages > 0 else "-"
        print(f"{os.path.basename(path)[:22]:<22} {pages if pages > 0 else '-':>6} {mebibytes:>7.1f} {seconds:>7.2f} "
              f"{per_page:>8} {peak:>9.1f} {3 * mebibytes + 32:>7.1f} {growth:>8}", flush=True)


if __name__ == "__main__":
    main()
