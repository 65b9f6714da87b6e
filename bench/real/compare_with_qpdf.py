"""Times the full validation of every PDF in a folder beside `qpdf --check` on the same files.

    scripts/run bench/real/compare_with_qpdf.py [FOLDER] [--profile 2b] [--repeat 3]

For each file: the best of the repeats for tessik (one thread, in process) and for qpdf (a
process per run), their ratio, and the peak resident memory of one validation in a fresh process
against the bound 3 x file size + 32 MB. Then a pool of 8 threads validating the files (each one
8 times) against one thread doing the same work.
"""
import argparse
import concurrent.futures
import pathlib
import subprocess
import sys
import time

import _tessik

MB = 1024 * 1024


def best_time(run, repeat: int) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def validate(path: pathlib.Path, profile: str) -> None:
    _tessik.validate_pdf(str(path), profile=profile)


def peak_memory(path: pathlib.Path, profile: str) -> int:
    """Growth of the peak resident memory of a fresh interpreter while it validates the file once.

    The child resets its high-water mark first: after fork it would start from the parent's.
    """
    program = ("import _tessik\n"
               "def status(key):\n"
               "    return next(int(line.split()[1]) for line in open('/proc/self/status') if line.startswith(key))\n"
               "open('/proc/self/clear_refs', 'w').write('5')\n"
               "before = status('VmRSS:')\n"
               f"_tessik.validate_pdf({str(path)!r}, profile={profile!r})\n"
               "print(status('VmHWM:') - before)")
    grown = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True).stdout
    return int(grown) * 1024


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("folder", nargs="?", default="bench-data")
    parser.add_argument("--profile", default="2b")
    parser.add_argument("--repeat", type=int, default=3)
    arguments = parser.parse_args()
    files = sorted(pathlib.Path(arguments.folder).glob("*.pdf"))
    if not files:
        print(f"no PDF in {arguments.folder}: run bench/real/make_large_documents.py first", file=sys.stderr)
        return 2
    print(f"{'file':44} {'MB':>6} {'tessik s':>9} {'qpdf s':>8} {'ratio':>6} {'peak MB':>8} {'bound MB':>9}")
    for path in files:
        size = path.stat().st_size
        ours = best_time(lambda: validate(path, arguments.profile), arguments.repeat)
        theirs = best_time(lambda: subprocess.run(["qpdf", "--check", str(path)], stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL), arguments.repeat)
        peak = peak_memory(path, arguments.profile)
        print(f"{path.name:44} {size / MB:6.1f} {ours:9.3f} {theirs:8.3f} {ours / theirs:6.2f} "
              f"{peak / MB:8.1f} {(3 * size + 32 * MB) / MB:9.1f}")
    work = [path for path in files for _ in range(8)]
    one = best_time(lambda: [validate(path, arguments.profile) for path in work], 1)
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        eight = best_time(lambda: list(pool.map(lambda path: validate(path, arguments.profile), work)), 1)
    print(f"8 threads: {one / eight:.2f} times faster than one ({one:.2f} s against {eight:.2f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
