"""Hostile shapes beside their budget: small files made to cost far more work than their size,
run through the module as it ships, each in a fresh process.

    scripts/run bench/hostile/run_shapes.py [--family NAME] [--shape TEXT] [--scales 1,4]
        [--profiles 1b,2b,ua1] [--calls report,answer] [--timeout 120] [--module DIR]

Each module of this folder named family_*.py defines SHAPES, a list of (name, make): make(scale)
returns the bytes of one file, scale 1 being the size the shape was first met at. Every file runs
under the default limits once per profile and call (the report, and the yes/no answer), and a line
gives what it ended with, its time and its peak memory above what the process held after import.
A run that takes more than a second or 100 MiB is marked, whatever it ended with; a process that
dies or passes --timeout is marked too. --module runs another build of the module (a directory
holding _tessik*.so), for figures before a change. Not a test: times depend on the machine.
"""
import argparse
import importlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
SECONDS_BUDGET = 1.0
MIB_BUDGET = 100.0

CHILD = r"""
import json, sys, time
import _tessik

def status_kib(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return 0

data = open(sys.argv[1], "rb").read()
profile, call = sys.argv[2], sys.argv[3]
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the peak starts again from here
base = status_kib("VmRSS:")
start = time.perf_counter()
try:
    if call == "report":
        report = _tessik.validate_pdf_bytes(data, profile=profile)
        outcome = "compliant" if report.is_compliant else f"report, {len(report.failures)} failures"
    else:
        outcome = "yes" if _tessik.is_pdf_compliant_bytes(data, profile=profile) else "no"
except _tessik.ValidationError as error:
    outcome = f"{type(error).__name__}: {error}"
seconds = time.perf_counter() - start
print(json.dumps({"outcome": outcome, "seconds": seconds,
                  "mib": max(0, status_kib("VmHWM:") - base) / 1024}))
"""


def families(only):
    found = []
    for path in sorted(HERE.glob("family_*.py")):
        name = path.stem[len("family_"):]
        if only and name != only:
            continue
        module = importlib.import_module(path.stem)
        found.append((name, module.SHAPES))
    return found


def run_one(path, profile, call, timeout, module_dir):
    environment = dict(os.environ)
    if module_dir:
        environment["PYTHONPATH"] = module_dir + os.pathsep + environment.get("PYTHONPATH", "")
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, path, profile, call], capture_output=True,
                              timeout=timeout, env=environment)
    except subprocess.TimeoutExpired:
        return {"outcome": f"TIMEOUT after {timeout} s", "seconds": timeout, "mib": 0.0, "failed": True}
    if done.returncode != 0:
        return {"outcome": f"DIED ({done.returncode}): {done.stderr.decode(errors='replace')[-200:]}",
                "seconds": 0.0, "mib": 0.0, "failed": True}
    result = json.loads(done.stdout)
    result["failed"] = result["seconds"] > SECONDS_BUDGET or result["mib"] > MIB_BUDGET
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--family")
    parser.add_argument("--shape", default="")
    parser.add_argument("--scales", default="1,4")
    parser.add_argument("--profiles", default="1b,2b,ua1")
    parser.add_argument("--calls", default="report,answer")
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--module")
    arguments = parser.parse_args()
    sys.path.insert(0, str(HERE))
    scales = [int(scale) for scale in arguments.scales.split(",")]
    over = 0
    runs = 0
    with tempfile.TemporaryDirectory() as directory:
        for family, shapes in families(arguments.family):
            for name, make in shapes:
                if arguments.shape not in name:
                    continue
                for scale in scales:
                    data = make(scale)
                    path = os.path.join(directory, "input.pdf")
                    pathlib.Path(path).write_bytes(data)
                    for profile in arguments.profiles.split(","):
                        for call in arguments.calls.split(","):
                            result = run_one(path, profile, call, arguments.timeout, arguments.module)
                            runs += 1
                            over += result["failed"]
                            mark = "OVER" if result["failed"] else "ok"
                            print(f"{mark:4} {family}/{name} x{scale} ({len(data):,} bytes) {profile} {call}: "
                                  f"{result['seconds']:.3f} s, {result['mib']:.1f} MiB, {result['outcome'][:160]}",
                                  flush=True)
    print(f"{runs} runs, {over} over a second or 100 MiB, dead or timed out")


if __name__ == "__main__":
    main()
