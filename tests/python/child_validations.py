"""Validations run in a child interpreter, with what each call gave read back: a case that ends
the process then fails its test, naming the call it died in, instead of ending the test run."""

import json
import os
import signal
import subprocess
import sys
import tempfile

# Under AddressSanitizer the allocator keeps freed memory in quarantine and adds its own
# shadow and redzones, so a call's peak is the sanitizer's, not the module's: only the
# normal build holds memory budgets.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

FUNCTIONS = ["validate_pdf", "validate_pdf_bytes", "is_pdf_compliant", "is_pdf_compliant_bytes"]

# Reads the cases (a JSON list) from argv[1] and runs each function on each under each of its
# profiles. A line "started" goes out before every call and a line with the call's outcome after
# it: a report (its verdict, failures, and whether its text and JSON forms could be made), an
# answer, or an exception with its class.
CHILD = r"""
import json
import sys

import _tessik

def report_outcome(report):
    written = json.loads(report.to_json())
    return {
        "compliant": report.is_compliant,
        "failures": [[failure.rule_id, failure.message] for failure in report.failures],
        "text_lines": len(str(report).splitlines()),
        "json_failures": len(written["failures"]),
        "json_file": written.get("file"),
    }

def outcome(function, argument, profile, limits):
    try:
        result = function(argument, profile=profile, limits=limits)
    except _tessik.ValidationError as error:
        return {"error": type(error).__name__, "message": str(error)}
    except Exception as error:
        return {"error": type(error).__name__, "message": str(error), "unexpected": True}
    if isinstance(result, bool):
        return {"compliant": result}
    return report_outcome(result)

def status_kib(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return 0

def emit(record):
    print(json.dumps(record), flush=True)

with open(sys.argv[1]) as manifest:
    cases = json.load(manifest)
for case in cases:
    with open(case["path"], "rb") as file:
        data = file.read()
    limits = _tessik.SafetyLimits.unlimited() if case["limits"] == "unlimited" else None
    for profile in case["profiles"]:
        for name in case["functions"]:
            argument = case["path"] if name in ("validate_pdf", "is_pdf_compliant") else data
            call = {"case": case["name"], "function": name, "profile": profile}
            emit(dict(call, started=True))
            # The peak starts again from here: the process's own peak may be its parent's, which it
            # keeps across the start of the interpreter.
            with open("/proc/self/clear_refs", "w") as refs:
                refs.write("5")
            before = status_kib("VmRSS:")
            result = outcome(getattr(_tessik, name), argument, profile, limits)
            grown = max(0, status_kib("VmHWM:") - before)
            emit(dict(call, outcome=result, peak_growth_kib=grown))
"""


class Case:
    """One document and the calls to make on it."""

    def __init__(self, name, document, profiles, functions=FUNCTIONS, limits="default", file_name=None):
        self.name = name
        self.document = document
        self.profiles = list(profiles)
        self.functions = list(functions)
        self.limits = limits
        self.file_name = file_name  # bytes, for the path functions; else one is made up


def signal_name(returncode):
    if returncode >= 0:
        return f"exit status {returncode}"
    try:
        return signal.Signals(-returncode).name
    except ValueError:
        return f"signal {-returncode}"


def run_in_child(cases, timeout=600, environment=None):
    """The outcome of every call, keyed by (case name, function, profile), and None; or what
    was read before the child died or hung, and a text that says where."""
    with tempfile.TemporaryDirectory() as directory:
        manifest = []
        for index, case in enumerate(cases):
            name = os.fsdecode(case.file_name) if case.file_name else f"case-{index}.pdf"
            path = os.path.join(directory, name)
            with open(path, "wb") as file:
                file.write(case.document)
            manifest.append({"name": case.name, "path": path, "profiles": case.profiles,
                             "functions": case.functions, "limits": case.limits})
        manifest_path = os.path.join(directory, "cases.json")
        with open(manifest_path, "w") as file:
            json.dump(manifest, file)
        try:
            child = subprocess.run([sys.executable, "-c", CHILD, manifest_path], capture_output=True, text=True,
                                   timeout=timeout, env=environment)
            stdout, stderr, ended = child.stdout, child.stderr, signal_name(child.returncode)
            failed = child.returncode != 0
        except subprocess.TimeoutExpired as expired:
            stdout = expired.stdout.decode() if isinstance(expired.stdout, bytes) else expired.stdout or ""
            stderr, ended, failed = "", f"no end within {timeout} s", True
    outcomes = {}
    last_started = None
    for line in stdout.splitlines():
        record = json.loads(line)
        key = (record["case"], record["function"], record["profile"])
        if record.get("started"):
            last_started = key
        else:
            outcomes[key] = record
    if not failed:
        return outcomes, None
    where = "before its first call" if last_started is None else "in {1} of case {0!r} under profile {2}".format(
        *last_started)
    return outcomes, f"the child ended ({ended}) {where}:\n{stderr[-3000:]}"
