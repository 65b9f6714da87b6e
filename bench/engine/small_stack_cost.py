"""What a validation costs a caller whose thread has a small stack, beside an ordinary thread:

    scripts/run bench/engine/small_stack_cost.py [--rounds 41] [--calls 20] [--stack-kib 256] [FILE ...]

A thread started with `threading.stack_size(256 * 1024)` has too little stack for the deepest
input the limits allow, so its validations run on a helper thread with a stack of known size.
Two long-lived threads, one ordinary and one with the small stack, validate the same document in
turns: each round gives each thread `--calls` validations. Printed per document: the median and
the quartiles of one call's wall-clock time on each thread, the process's CPU time and minor page
faults per call (the helper's included), and the difference of the medians. Documents: the small
fixture ghostscript-pdfa2b.pdf and the pdfTeX one, or the FILEs given. Not a timed test: the
figures depend on how busy the machine is.
"""
import argparse
import pathlib
import queue
import resource
import statistics
import threading
import time

import _tessik

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "fixtures" / "real"
DEFAULT_DOCUMENTS = [FIXTURES / "ghostscript-pdfa2b.pdf", FIXTURES / "pdftex_pdfa2b.pdf"]


class Caller:
    """A thread that validates on request and hands back each call's time, with the process's
    CPU time and minor faults over the batch (nothing else runs meanwhile)."""

    def __init__(self, stack_size):
        self.requests = queue.Queue()
        self.results = queue.Queue()
        previous = threading.stack_size(stack_size)
        try:
            self.thread = threading.Thread(target=self.serve, daemon=True)
            self.thread.start()
        finally:
            threading.stack_size(previous)

    def serve(self):
        while (request := self.requests.get()) is not None:
            data, profile, calls = request
            times = []
            usage = resource.getrusage(resource.RUSAGE_SELF)
            cpu = time.process_time()
            for _ in range(calls):
                start = time.perf_counter()
                _tessik.validate_pdf_bytes(data, profile=profile)
                times.append(time.perf_counter() - start)
            cpu = time.process_time() - cpu
            faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - usage.ru_minflt
            self.results.put((times, cpu / calls, faults / calls))

    def run(self, data, profile, calls):
        self.requests.put((data, profile, calls))
        return self.results.get()

    def stop(self):
        self.requests.put(None)
        self.thread.join()


def quartiles(values):
    low, median, high = statistics.quantiles(values, n=4)
    return f"{median * 1e3:6.3f} ms [{low * 1e3:.3f}-{high * 1e3:.3f}]"


def measure(path, profile, callers, rounds, calls):
    data = path.read_bytes()
    for caller in callers.values():
        caller.run(data, profile, calls)  # warm: the helper started, its spare buffers filled
    times = {name: [] for name in callers}
    cpu = {name: [] for name in callers}
    faults = {name: [] for name in callers}
    for _ in range(rounds):
        for name, caller in callers.items():
            batch, batch_cpu, batch_faults = caller.run(data, profile, calls)
            times[name] += batch
            cpu[name].append(batch_cpu)
            faults[name].append(batch_faults)
    print(f"{path.name} ({len(data) / 1024:.1f} KB), {rounds} rounds of {calls} calls:")
    for name in callers:
        print(f"  {name:<18} {quartiles(times[name])}, CPU {statistics.median(cpu[name]) * 1e3:.3f} ms, "
              f"{statistics.median(faults[name]):.1f} minor faults per call")
    difference = statistics.median(times["small stack"]) - statistics.median(times["ordinary stack"])
    print(f"  small stack - ordinary: {difference * 1e3:+.3f} ms per call")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=41)
    parser.add_argument("--calls", type=int, default=20)
    parser.add_argument("--stack-kib", type=int, default=256)
    parser.add_argument("--profile", default="2b")
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    arguments = parser.parse_args()
    callers = {"ordinary stack": Caller(0), "small stack": Caller(arguments.stack_kib * 1024)}
    try:
        for path in arguments.files or DEFAULT_DOCUMENTS:
            measure(path, arguments.profile, callers, arguments.rounds, arguments.calls)
    finally:
        for caller in callers.values():
            caller.stop()


if __name__ == "__main__":
    main()
