"""Writes code_order.txt, the order in which the Python module's link lays out the code that
validations run, from a training run under callgrind:

    scripts/run tessik_python/make_code_order.py

The module is imported and validates each real-document fixture (tests/fixtures/real) under
several profiles and once with is_pdf_compliant(), one callgrind dump per call. The machine code
of every function that ran is listed, as its section's name: what the import runs first, then what
more of the calls run before what fewer run, and functions run by the same calls side by side. The
module carries the C++ runtime and {fmt} inside it (see CMakeLists.txt), so the functions of
theirs that validations run are listed with the engine's: the static runtime, like the engine, has
a section per function, and {fmt} is compiled with the engine. A first validation in a fresh
process then runs code on some hundred pages fewer (each first touch of a page costs it
microseconds). The pages it still touches hold much code of its functions that it does not run
(other branches, error paths), which a layout of whole functions cannot leave out.

The list is only a layout hint: a name that no longer exists is ignored by the link, and a
function missing from it is laid out after the listed ones, so a stale list costs speed, never
correctness. Run it again after large changes to the engine. Needs valgrind.

    scripts/run tessik_python/make_code_order.py --pages FILE [--profile 2b]

counts instead the pages (4 KB) and lines (64 bytes) of the module's code that the import and one
validation of FILE run, to compare a layout with another.
"""
import argparse
import collections
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
FIXTURES = ROOT / "tests" / "fixtures" / "real"
ORDER_FILE = HERE / "code_order.txt"
PROFILES = ["1b", "2b", "2u", "3a", "ua1"]

# The calls after which callgrind writes a dump: the module's start-up step, and the two module
# functions the training calls (their symbols, as the compiler names them).
IMPORT = "_ZN6tessik6python12_GLOBAL__N_111exec_moduleEP7_object"
CALLS = [
    "_ZN6tessik6python12_GLOBAL__N_112validate_pdfEP7_objectPKS3_lS3_",
    "_ZN6tessik6python12_GLOBAL__N_116is_pdf_compliantEP7_objectPKS3_lS3_",
]

TRAINING = r"""
import sys
import _tessik

files, profiles = sys.argv[1].split("\n"), sys.argv[2].split()
for path in files:
    for profile in profiles:
        try:
            _tessik.validate_pdf(path, profile=profile)
        except _tessik.ValidationError:
            pass
for path in files:
    try:
        _tessik.is_pdf_compliant(path)
    except _tessik.ValidationError:
        pass
"""

HEADER = """\
# Sections of the Python module's machine code in the order its link lays them out (see
# CMakeLists.txt beside this file), so that the code a validation runs sits on few pages.
# Written by make_code_order.py from a training run; regenerate with
#   scripts/run tessik_python/make_code_order.py
# A name that no longer exists is ignored; an unlisted function goes after the listed ones.
"""


def run_training(directory):
    files = sorted(str(path) for path in FIXTURES.glob("*.pdf"))
    if not files:
        sys.exit(f"no fixtures in {FIXTURES}")
    command = ["valgrind", "--tool=callgrind", "--trace-children=yes", "--demangle=no", "--compress-strings=no",
               f"--callgrind-out-file={directory}/callgrind.%p", f"--dump-after={IMPORT}"]
    command += [f"--dump-after={call}" for call in CALLS]
    command += [sys.executable, "-c", TRAINING, "\n".join(files), " ".join(PROFILES)]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    calls = len(files) * (len(PROFILES) + 1)
    dumps = training_dumps(directory)
    # The import's dump, one per call, and the one written at exit.
    if len(dumps) != calls + 2:
        sys.exit(f"expected {calls + 2} callgrind dumps of the module, found {len(dumps)}: "
                 "have the module's functions in CALLS been renamed?")
    return dumps


def training_dumps(directory):
    """The dumps of the process that wrote the most of them (the interpreter that ran the
    training, not the launcher that started it), in the order they were written."""
    by_process = collections.defaultdict(list)
    for path in directory.iterdir():
        match = re.fullmatch(r"callgrind\.(\d+)(?:\.(\d+))?", path.name)
        if match:
            # The dump written at exit has no number of its own.
            by_process[match.group(1)].append((int(match.group(2) or 1 << 30), path))
    if not by_process:
        return []
    return [path for _, path in sorted(max(by_process.values(), key=len))]


def functions_of(path, module_name):
    """The functions of the module that ran in the part of the run a dump covers."""
    functions = []
    module_object = False
    with open(path, errors="replace") as dump:
        for line in dump:
            if line.startswith("ob="):
                module_object = line.rstrip("\n").endswith(module_name)
            elif line.startswith("fn=") and module_object:
                name = function_name(line[3:].rstrip("\n"))
                # Code without a symbol is named by its address, which no section is.
                if not name.startswith("0x"):
                    functions.append(name)
    return functions


def code_touched(pdf, profile, module_name):
    """The distinct pages and lines of the module's code that the import and one validation run."""
    with tempfile.TemporaryDirectory() as work:
        directory = pathlib.Path(work)
        command = ["valgrind", "--tool=callgrind", "--trace-children=yes", "--dump-instr=yes", "--compress-pos=no",
                   "--compress-strings=no", f"--callgrind-out-file={directory}/callgrind.%p", sys.executable, "-c",
                   "import sys, _tessik; _tessik.validate_pdf(sys.argv[1], profile=sys.argv[2])", pdf, profile]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        addresses = set()
        for path in training_dumps(directory):
            addresses |= instruction_addresses(path, module_name)
    return len({address >> 12 for address in addresses}), len({address >> 6 for address in addresses})


def instruction_addresses(path, module_name):
    addresses = set()
    module_function = module_object = False
    with open(path, errors="replace") as dump:
        for line in dump:
            if line.startswith("ob="):
                module_object = line.rstrip("\n").endswith(module_name)
            elif line.startswith("fn="):
                module_function = module_object
            elif module_function and line.startswith("0x"):
                addresses.add(int(line.split()[0], 16))
    return addresses


def function_name(name):
    """A function's symbol, without the recursion depth callgrind adds to a recursive call's name."""
    return re.sub(r"'\d+$", "", name)


def section_names(function):
    """The sections the compiler may have put a function's code in: its own, but a static
    initialiser's is among the start-up code, a function's cold part among the unlikely code, and a
    complete-object constructor or destructor is usually an alias of the base-object one, whose
    section is named after that."""
    if function.startswith("_GLOBAL__sub_I_"):
        return [".text.startup." + function]
    if function.endswith(".cold"):
        return [".text.unlikely." + function[: -len(".cold")]]
    base_object = re.sub(r"([CD])1(?=[EIB])", r"\g<1>2", function, count=1)
    return list(dict.fromkeys([".text." + base_object, ".text." + function]))


def order(dumps, module_name):
    """Functions the import runs first, then the others by the number of calls that ran them (most
    first), those run by the same calls together."""
    imported = functions_of(dumps[0], module_name)
    used_by = collections.defaultdict(set)
    for index, dump in enumerate(dumps[1:]):
        for function in functions_of(dump, module_name):
            used_by[function].add(index)
    # By name within each group, so that a new training run changes the list only where the code
    # changed (callgrind writes functions in an order that follows their addresses).
    first = sorted(set(imported))
    rest = sorted(set(used_by) - set(first),
                  key=lambda function: (-len(used_by[function]), sorted(used_by[function]), function))
    return first + rest


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", metavar="FILE", help="count the code pages a first validation of FILE runs")
    parser.add_argument("--profile", default="2b")
    arguments = parser.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is missing")
    import _tessik
    module_name = pathlib.Path(_tessik.__file__).name
    if arguments.pages:
        pages, lines = code_touched(arguments.pages, arguments.profile, module_name)
        print(f"import and first validation of {arguments.pages}: {pages} pages, {lines} lines of the module's code")
        return
    with tempfile.TemporaryDirectory() as work:
        directory = pathlib.Path(work)
        dumps = run_training(directory)
        functions = order(dumps, module_name)
    sections = list(dict.fromkeys(section for function in functions for section in section_names(function)))
    ORDER_FILE.write_text(HEADER + "".join(section + "\n" for section in sections))
    print(f"{ORDER_FILE.relative_to(ROOT)}: {len(sections)} sections")


if __name__ == "__main__":
    main()
