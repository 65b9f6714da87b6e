"""Fuzzes the module as it ships: mutated documents go through _tessik's four validation functions
in worker processes, and a worker that dies (a signal, an abort) or hangs is a finding.

    scripts/run fuzz/module_fuzz.py [--seconds 3600] [--workers 4] [--timeout 30] [--seed N]
                                    [--findings /tmp/module-fuzz]

The engine's fuzz targets (fuzz/README.md) run the engine linked into a test program; only this
driver runs the extension module built for Python, with its own link, its helper threads for
small stacks, and its conversions of reports and errors into Python objects.

Seeds: the whole-validation target's seeds (without their selector byte), the load and structure
seeds, the repository's real, font and encrypted documents, and the XMP packets of the seeds and
fixtures wrapped into documents. Each document is made from one or two of them by up to four
mutations: bytes flipped, inserted, deleted or repeated, a range replaced by a token of
validation.dict or of a list of PDF and XMP tokens, numbers swapped for extreme ones, two
documents spliced, and an XMP packet replaced by a generated one (extension schemas that declare
properties and custom types of every value type, with values those types refuse). A document
whose outcomes (the errors raised and the rules failed) were not seen before joins the corpus,
in the place of an earlier one once it holds 4,000.

Each document goes through the four functions (the path ones read a file of the worker's) under
the profile it declares and two others, with the default limits, small ones, or unlimited limits
under an 8 KiB input cap; a quarter of the documents are validated on a thread with a 256 KiB
stack, whose validations run on its helper thread. Every report is also read whole: its
failures, text and JSON.

Findings land in --findings: crash-HASH (the worker died: a signal or an exit), timeout-HASH
(no answer within --timeout seconds), unexpected-HASH (an exception that is not a ValidationError,
or MemoryError under limits that bound memory), each with HASH.txt saying what happened. A kept
finding goes into tests/fixtures/module-fuzz/ with a name that says what it broke, together with
the mend; tests/python/test_fuzz_findings.py replays it with every test run. The figures
(documents, calls, deaths, time-outs, unexpected errors) are printed every minute and at the end.
Not run by CI.
"""
import argparse
import hashlib
import json
import os
import pathlib
import random
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

from make_font_inspection_seeds import pdf, stream

ROOT = pathlib.Path(__file__).resolve().parents[1]
PROFILES = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"]
SMALL_STACK = 256 << 10
MAX_DOCUMENT = 1 << 20
MAX_CORPUS = 4000

# ---- The worker ---------------------------------------------------------------------------------

WORKER_LIMITS = {
    "small": dict(max_decoded_stream_size=1 << 20, max_total_decoded_content_size=4 << 20, max_form_invocations=200,
                  max_object_count=20000, max_reference_depth=32, max_table_span=64, max_table_grid_rows=64,
                  max_table_grid_columns=64, max_table_grid_cells=4096, max_unicode_cmap_mappings=10000),
}


def limits_object(tessik, name):
    if name == "default":
        return None
    if name == "unlimited":
        limits = tessik.SafetyLimits.unlimited()
        limits.max_input_size = 8192
        return limits
    return tessik.SafetyLimits(**WORKER_LIMITS[name])


def read_report(report, outcome):
    """Reads every part of a report, as a caller may; returns what the outcome keeps of it."""
    failures = report.failures
    for failure in failures:
        failure.rule_id, failure.message, failure.object_id, failure.category, repr(failure)
    str(report), repr(report), report.document, report.rules, report.checks, report.profile
    json.loads(report.to_json())
    outcome.update(failure.rule_id for failure in failures)


def validate_document(tessik, data, path, job):
    """Runs the four functions under each profile of the job; returns the calls made, the
    outcome set and the unexpected exceptions."""
    limits = limits_object(tessik, job["limits"])
    outcome, unexpected, calls = set(), [], 0
    for profile in job["profiles"]:
        for name, argument in (("validate_pdf", path), ("validate_pdf_bytes", data), ("is_pdf_compliant", path),
                               ("is_pdf_compliant_bytes", data)):
            calls += 1
            try:
                result = getattr(tessik, name)(argument, profile=profile, limits=limits)
            except tessik.ValidationError as error:
                outcome.add(type(error).__name__)
                continue
            except MemoryError as error:
                if job["limits"] != "unlimited":
                    unexpected.append(f"{name} {profile}: MemoryError {error}")
                continue
            except Exception as error:  # anything else is a fault of the module
                unexpected.append(f"{name} {profile}: {type(error).__name__}: {error}")
                continue
            if isinstance(result, bool):
                outcome.add(f"answer {result}")
            else:
                read_report(result, outcome)
    return calls, outcome, unexpected


def worker_main():
    import queue
    import threading

    import _tessik
    import tessik._enums  # noqa: F401  (imported here: compiling it takes more stack than a small thread has)

    requests, answers = queue.Queue(), queue.Queue()

    def serve_small_stack():
        while True:
            work = requests.get()
            answers.put(work())

    threading.stack_size(SMALL_STACK)
    threading.Thread(target=serve_small_stack, daemon=True).start()
    threading.stack_size(0)

    path = os.path.join(tempfile.mkdtemp(prefix="module-fuzz-"), "document.pdf")
    source, sink = sys.stdin.buffer, sys.stdout
    while header := source.readline():
        job = json.loads(header)
        data = source.read(job["size"])
        with open(path, "wb") as file:
            file.write(data)

        def work():
            return validate_document(_tessik, data, path, job)

        if job["small_stack"]:
            requests.put(work)
            calls, outcome, unexpected = answers.get()
        else:
            calls, outcome, unexpected = work()
        signature = hashlib.sha1("\n".join(sorted(outcome)).encode()).hexdigest()
        sink.write(json.dumps({"calls": calls, "signature": signature, "unexpected": unexpected}) + "\n")
        sink.flush()


# ---- Documents ----------------------------------------------------------------------------------

def wrapped_packet(packet):
    """A one-page document whose catalog's metadata stream holds the packet."""
    return pdf([
        (1, b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"),
        (4, stream(b"/Type /Metadata /Subtype /XML", packet)),
    ])


def seed_documents():
    seeds = []
    for path in sorted((ROOT / "fuzz" / "seeds" / "validation").iterdir()):
        seeds.append(path.read_bytes()[1:])
    for folder in ("fuzz/seeds/load", "fuzz/seeds/structure", "tests/fixtures/real", "tests/fixtures/fonts",
                   "tests/fixtures/encrypted"):
        seeds += [path.read_bytes() for path in sorted((ROOT / folder).iterdir())
                  if path.is_file() and path.suffix in ("", ".pdf")]
    for folder in ("fuzz/seeds/xmp", "tests/fixtures/xmp"):
        seeds += [wrapped_packet(path.read_bytes()) for path in sorted((ROOT / folder).iterdir())]
    return [seed for seed in seeds if 0 < len(seed) <= MAX_DOCUMENT]


def dictionary_tokens():
    """The values of validation.dict (libFuzzer's format) and tokens of PDF and XMP syntax."""
    tokens = []
    for line in (ROOT / "fuzz" / "validation.dict").read_text().splitlines():
        found = re.search(r'"(.*)"\s*$', line)
        if found and not line.lstrip().startswith("#"):
            tokens.append(found.group(1).encode("latin-1").decode("unicode_escape").encode("latin-1"))
    tokens += [token.encode() for token in (
        " obj ", " endobj ", "stream\n", "\nendstream", " R ", "<<", ">>", "[", "]", "(", ")", "<", ">", "/",
        "%%EOF", "startxref", "xref", "trailer", " 0 ", " -0 ", " 1e308 ", " null ", " true ", "/Type /Page ",
        "/Kids [", "/Parent ", "/Resources << >>", "/Font << /F1 << /Type /Font /Subtype /Type0 >> >>",
        "/ColorSpace /DeviceN ", "[/DeviceN [/A /B /C] /DeviceCMYK 1 0 R]", "/Im#7B:#3E99999#7D",
        "/Name#7B#7D", "/Name#FF", "/Metadata ", "/OutputIntents [", "/EmbeddedFiles ", "/AcroForm << >>",
        "/StructTreeRoot << /K [] >>", "/AA << >>", "/OpenAction << /S /JavaScript >>", "BT /F1 12 Tf (x) Tj ET",
        "q ", " Q ", "BI /W 1 /H 1 ID \x00 EI", "/CS0 cs ", "rdf:li", "<rdf:Bag>", "</rdf:Bag>",
        'rdf:parseType="Resource"', "xml:lang=\"x-default\"", "<?xpacket end=\"w\"?>", "<!DOCTYPE x>", "&amp;",
        "&#0;", "]]>", "<![CDATA[", "a[", "$v", "((((((((", "XPath", "Bag XPath", "\u0130", "\xff\xfe",
    )]
    return tokens


VALUE_TYPES = ["Text", "Integer", "Boolean", "Real", "Date", "URI", "URL", "XPath", "MIMEType", "Locale",
               "GPSCoordinate", "AgentName", "RenditionClass", "ProperName", "Rational", "Lang Alt", "Bag XPath",
               "Seq XPath", "Alt XPath", "Seq Date", "Bag Integer", "Closed Choice of Text", "Open Choice of XPath",
               "Locator", "Bag Locator", "Seq Locator", "Node", "\u0130nteger", ""]
VALUES = ["a[", "/a/b", "//x[@y='1']", "$v", "$p:v + 1", "concat(", "(" * 300 + "1" + ")" * 300,
          "(" * 5000, "1 +", "'", "-", "::", "a::b", "@", "text()", "unknownfn(1)", "", " ", "5", "x", "1e3",
          "True", "2024-01-02T03:04:05Z", "yesterday", "12,34,56N", "application/pdf", "en-US", "\u0662\u0660",
          "\u0130\u015e", "&lt;", "&amp;&amp;", "&#x10FFFF;", "\U0001f600" * 3, "x" * 4096]


def generated_packet(rng):
    """An XMP packet with an extension schema of random properties and custom types, and values
    for them that their types may refuse."""
    properties = [(f"p{index}", rng.choice(VALUE_TYPES)) for index in range(rng.randint(1, 6))]
    types = [(name, [(f"f{index}", rng.choice(VALUE_TYPES)) for index in range(rng.randint(0, 3))])
             for name in ("Locator", "Node") if rng.random() < 0.7]
    item = lambda fields: f'<rdf:li rdf:parseType="Resource">{fields}</rdf:li>'  # noqa: E731
    declared = "".join(item(f"<pdfaProperty:name>{name}</pdfaProperty:name><pdfaProperty:valueType>{value_type}"
                            "</pdfaProperty:valueType><pdfaProperty:category>internal</pdfaProperty:category>"
                            "<pdfaProperty:description>d</pdfaProperty:description>")
                       for name, value_type in properties)
    custom = "".join(item(f"<pdfaType:type>{name}</pdfaType:type><pdfaType:namespaceURI>http://example.com/f/"
                          "</pdfaType:namespaceURI><pdfaType:prefix>f</pdfaType:prefix><pdfaType:description>d"
                          "</pdfaType:description><pdfaType:field><rdf:Seq>"
                          + "".join(item(f"<pdfaField:name>{field}</pdfaField:name><pdfaField:valueType>{kind}"
                                         "</pdfaField:valueType><pdfaField:description>d</pdfaField:description>")
                                    for field, kind in fields) + "</rdf:Seq></pdfaType:field>")
                     for name, fields in types)
    schema = item("<pdfaSchema:schema>S</pdfaSchema:schema><pdfaSchema:namespaceURI>http://example.com/s/"
                  "</pdfaSchema:namespaceURI><pdfaSchema:prefix>s</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>"
                  + declared + "</rdf:Seq></pdfaSchema:property>"
                  + (f"<pdfaSchema:valueType><rdf:Seq>{custom}</rdf:Seq></pdfaSchema:valueType>" if custom else ""))

    def value(depth=0):
        choice = rng.random()
        if choice < 0.5 or depth > 2:
            return rng.choice(VALUES)
        if choice < 0.75:
            kind = rng.choice(["Bag", "Seq", "Alt"])
            return f"<rdf:{kind}>" + "".join(f"<rdf:li>{value(depth + 1)}</rdf:li>"
                                             for _ in range(rng.randint(0, 3))) + f"</rdf:{kind}>"
        fields = "".join(f"<f:f{index}>{value(depth + 1)}</f:f{index}>" for index in range(rng.randint(0, 3)))
        return f'<rdf:Description>{fields}</rdf:Description>'

    values = "".join(f"<s:{name}>{value()}</s:{name}>" for name, _ in properties if rng.random() < 0.9)
    part, conformance = rng.choice([("1", "B"), ("2", "B"), ("2", "A"), ("3", "U")])
    return ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
            '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about=""'
            ' xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"'
            ' xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#" xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#"'
            ' xmlns:pdfaType="http://www.aiim.org/pdfa/ns/type#" xmlns:pdfaField="http://www.aiim.org/pdfa/ns/field#"'
            ' xmlns:s="http://example.com/s/" xmlns:f="http://example.com/f/">'
            f"<pdfaid:part>{part}</pdfaid:part><pdfaid:conformance>{conformance}</pdfaid:conformance>"
            f"<pdfaExtension:schemas><rdf:Bag>{schema}</rdf:Bag></pdfaExtension:schemas>{values}"
            '</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>').encode()


PACKET = re.compile(rb"<\?xpacket begin.*?<\?xpacket end[^>]*>", re.S)
NUMBER = re.compile(rb"-?\d+")
INTERESTING_NUMBERS = [b"0", b"-1", b"1", b"255", b"256", b"65535", b"65536", b"2147483647", b"2147483648",
                       b"4294967295", b"4294967296", b"9223372036854775807", b"99999999999999999999", b"-2147483649"]


class Mutator:
    def __init__(self, rng, tokens):
        self.rng = rng
        self.tokens = tokens

    def position(self, data):
        return self.rng.randrange(len(data) + 1)

    def span(self, data):
        start = self.position(data)
        return start, min(len(data), start + self.rng.choice([1, 2, 4, 8, 16, 64, 256, 4096]))

    def flip(self, data, _):
        data = bytearray(data)
        for _ in range(self.rng.randint(1, 8)):
            if data:
                data[self.rng.randrange(len(data))] ^= 1 << self.rng.randrange(8)
        return bytes(data)

    def insert(self, data, _):
        at = self.position(data)
        piece = self.rng.choice(self.tokens) if self.rng.random() < 0.7 else os.urandom(self.rng.randint(1, 16))
        return data[:at] + piece + data[at:]

    def replace(self, data, _):
        start, end = self.span(data)
        return data[:start] + self.rng.choice(self.tokens) + data[end:]

    def delete(self, data, _):
        start, end = self.span(data)
        return data[:start] + data[end:]

    def repeat(self, data, _):
        start, end = self.span(data)
        return data[:end] + data[start:end] * self.rng.randint(1, 64) + data[end:]

    def number(self, data, _):
        found = list(NUMBER.finditer(data[:200000]))
        if not found:
            return data
        match = self.rng.choice(found)
        return data[:match.start()] + self.rng.choice(INTERESTING_NUMBERS) + data[match.end():]

    def splice(self, data, other):
        return data[:self.position(data)] + other[self.rng.randrange(len(other) + 1):]

    def packet(self, data, _):
        packet = generated_packet(self.rng)
        found = PACKET.search(data)
        if found is None or self.rng.random() < 0.3:
            return wrapped_packet(packet)
        return data[:found.start()] + packet + data[found.end():]

    def mutate(self, data, other):
        steps = [self.flip, self.insert, self.replace, self.delete, self.repeat, self.number, self.splice,
                 self.packet]
        for _ in range(self.rng.randint(1, 4)):
            data = self.rng.choice(steps)(data, other)
        return data[:MAX_DOCUMENT]


# ---- The driver ---------------------------------------------------------------------------------

class Worker:
    def __init__(self, log):
        self.log = log
        self.process = subprocess.Popen([sys.executable, __file__, "--worker"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log)
        self.document = None
        self.job = None
        self.deadline = None
        self.started = None

    def send(self, document, job, timeout):
        self.document, self.job = document, dict(job, size=len(document))
        self.started = time.monotonic()
        self.deadline = self.started + timeout
        self.process.stdin.write(json.dumps(self.job).encode() + b"\n" + document)
        self.process.stdin.flush()

    def stop(self):
        self.process.kill()
        self.process.wait()


class Driver:
    def __init__(self, arguments):
        self.arguments = arguments
        self.rng = random.Random(arguments.seed)
        self.corpus = seed_documents()
        self.seeds = len(self.corpus)
        self.mutator = Mutator(self.rng, dictionary_tokens())
        self.findings = pathlib.Path(arguments.findings)
        self.findings.mkdir(parents=True, exist_ok=True)
        self.log = open(self.findings / "workers.log", "ab")
        self.seen = set()
        self.figures = dict(documents=0, calls=0, deaths=0, timeouts=0, unexpected=0)
        self.slowest = 0.0
        self.started = time.monotonic()

    def job(self):
        declared = [None]
        others = self.rng.sample(PROFILES, 2)
        limits = self.rng.choices(["default", "small", "unlimited"], weights=[6, 3, 1])[0]
        return {"profiles": declared + others, "limits": limits, "small_stack": self.rng.random() < 0.25}

    def next_document(self):
        base = self.rng.choice(self.corpus)
        other = self.rng.choice(self.corpus)
        return self.mutator.mutate(base, other)

    def keep(self, kind, worker, details):
        digest = hashlib.sha1(worker.document).hexdigest()[:16]
        (self.findings / f"{kind}-{digest}").write_bytes(worker.document)
        (self.findings / f"{kind}-{digest}.txt").write_text(f"{details}\njob: {json.dumps(worker.job)}\n")
        print(f"[{self.elapsed():7.0f} s] {kind}-{digest}: {details}", flush=True)

    def elapsed(self):
        return time.monotonic() - self.started

    def feed(self, worker):
        worker.send(self.next_document(), self.job(), self.arguments.timeout)

    def answered(self, worker, line):
        answer = json.loads(line)
        self.figures["documents"] += 1
        self.figures["calls"] += answer["calls"]
        self.slowest = max(self.slowest, time.monotonic() - worker.started)
        if answer["unexpected"]:
            self.figures["unexpected"] += 1
            self.keep("unexpected", worker, "; ".join(answer["unexpected"]))
        if answer["signature"] not in self.seen and worker.document:
            self.seen.add(answer["signature"])
            if len(self.corpus) < MAX_CORPUS:
                self.corpus.append(worker.document)
            else:  # a full corpus keeps its seeds and takes the new document for an older one
                self.corpus[self.rng.randrange(self.seeds, MAX_CORPUS)] = worker.document

    def replace(self, workers, index):
        workers[index].stop()
        workers[index] = Worker(self.log)
        self.feed(workers[index])

    def report(self):
        figures = self.figures
        print(f"[{self.elapsed():7.0f} s] documents {figures['documents']}, calls {figures['calls']}, "
              f"deaths {figures['deaths']}, time-outs {figures['timeouts']}, unexpected errors "
              f"{figures['unexpected']}, corpus {len(self.corpus)}, outcome sets {len(self.seen)}, "
              f"slowest document {self.slowest:.2f} s", flush=True)

    def run(self):
        workers = [Worker(self.log) for _ in range(self.arguments.workers)]
        for worker in workers:
            self.feed(worker)
        next_report = time.monotonic() + 60
        end = self.started + self.arguments.seconds
        try:
            while time.monotonic() < end:
                ready, _, _ = select.select([worker.process.stdout for worker in workers], [], [], 1.0)
                for index, worker in enumerate(workers):
                    if worker.process.stdout in ready:
                        line = worker.process.stdout.readline()
                        if line:
                            self.answered(worker, line)
                            self.feed(worker)
                            continue
                        code = worker.process.wait()
                        self.figures["deaths"] += 1
                        ended = f"signal {signal.Signals(-code).name}" if code < 0 else f"exit status {code}"
                        self.keep("crash", worker, f"the worker ended ({ended})")
                        self.replace(workers, index)
                    elif time.monotonic() > worker.deadline:
                        self.figures["timeouts"] += 1
                        self.keep("timeout", worker, f"no answer within {self.arguments.timeout} s")
                        self.replace(workers, index)
                if time.monotonic() >= next_report:
                    self.report()
                    next_report += 60
        finally:
            for worker in workers:
                worker.stop()
        self.report()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=3600)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=30, help="seconds a worker may take over one document")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--findings", default="/tmp/module-fuzz")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.worker:
        worker_main()
        return
    Driver(arguments).run()


if __name__ == "__main__":
    main()
