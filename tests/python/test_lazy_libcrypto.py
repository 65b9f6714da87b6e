"""libcrypto is loaded by the first document that needs it, not by the import of the module, and
a process where it cannot be loaded gives the same verdicts, or refuses a document it cannot
decrypt.

Each check runs in a fresh interpreter, since libcrypto stays loaded once it is. The child imports
nothing that loads libcrypto itself (no hashlib, no ssl)."""

import ast
import os
import subprocess
import sys
import tempfile
import unittest

import _tessik
from pdf_samples import PDFA_1B, PDFA_2B, pdf_document, pdf_with_objects, xmp_packet

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "fixtures")
PLAIN = os.path.join(FIXTURES, "real", "libreoffice_pdfa2b.pdf")
ENCRYPTED = os.path.join(FIXTURES, "encrypted", "r6-aes-256.pdf")
DECRYPTED = os.path.join(FIXTURES, "encrypted", "r6-aes-256.decrypted.pdf")
LOCKED = os.path.join(FIXTURES, "encrypted", "r6-aes-256-user-password.pdf")
RC4 = os.path.join(FIXTURES, "encrypted", "r4-rc4-128.pdf")

# Prints whether libcrypto is mapped after the import, after an unencrypted document, after one that
# embeds a file and after an encrypted one, which several threads open at once so that they all
# reach the loader together.
FIRST_USE = r"""
import sys
import threading
import _tessik

def libcrypto_mapped():
    with open("/proc/self/maps") as maps:
        return any("libcrypto" in line for line in maps)

plain, embedding, encrypted = sys.argv[1:]
print("imported", libcrypto_mapped())
print("plain", _tessik.validate_pdf(plain, profile="2b").is_compliant, libcrypto_mapped())
print("embedding", _tessik.validate_pdf(embedding, profile="2b").is_compliant, libcrypto_mapped())

start = threading.Barrier(4)
reports = []
def validate():
    start.wait()
    reports.append(_tessik.validate_pdf(encrypted, profile="2b"))
threads = [threading.Thread(target=validate) for _ in range(4)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
document = reports[0].document
print("encrypted", len({report.to_json() for report in reports}), document.encrypted, document.page_count,
      libcrypto_mapped())
"""

# Prints the outcome of validating each document, as outcome() below has it.
OUTCOMES = r"""
import sys
import _tessik

for path in sys.argv[1:]:
    try:
        report = _tessik.validate_pdf(path, profile="2b")
    except _tessik.ParseError as error:
        print(repr(("ParseError", str(error))))
        continue
    rules = sorted({failure.rule_id for failure in report.failures})
    print(repr((report.is_compliant, report.document.encrypted, report.document.page_count, rules)))
"""


def outcome(path):
    """What a test compares of validating a file: whether it passed, what was read and which rules
    failed; or the parse error's text."""
    try:
        report = _tessik.validate_pdf(path, profile="2b")
    except _tessik.ParseError as error:
        return "ParseError", str(error)
    rules = sorted({failure.rule_id for failure in report.failures})
    return report.is_compliant, report.document.encrypted, report.document.page_count, rules


def run_child(code, arguments, environment=None):
    """The lines a fresh interpreter prints running `code` on the arguments."""
    child = subprocess.run(
        [sys.executable, "-c", code, *arguments], capture_output=True, text=True, env=environment, timeout=120
    )
    if child.returncode != 0:
        raise AssertionError(f"the child interpreter failed:\n{child.stderr}")
    return child.stdout.splitlines()


def embedding_document(embedded):
    """A PDF/A-2b document whose one embedded file holds `embedded`."""
    packet = xmp_packet(*PDFA_2B)
    return pdf_with_objects(
        {
            1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R"
            b" /Names << /EmbeddedFiles << /Names [(inner.pdf) 5 0 R] >> >> >>",
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
            4: f"<< /Type /Metadata /Subtype /XML /Length {len(packet)} >>\nstream\n".encode() + packet + b"\nendstream",
            5: b"<< /Type /Filespec /F (inner.pdf) /UF (inner.pdf) /EF << /F 6 0 R >> >>",
            6: f"<< /Type /EmbeddedFile /Length {len(embedded)} >>\nstream\n".encode() + embedded + b"\nendstream",
        },
        version="1.7",
    )


class LazyLibcryptoTest(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.directory = directory.name

    def written(self, name, data):
        """The path of a file of the test's own directory that holds `data`."""
        path = os.path.join(self.directory, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def test_only_an_encrypted_document_loads_libcrypto(self):
        # Decrypted, the document shows the pages of the reference decryption; one the empty
        # password cannot open shows none.
        pages = _tessik.validate_pdf(DECRYPTED, profile="2b").document.page_count
        self.assertGreater(pages, 0)
        embedding = self.written("embedding.pdf", embedding_document(pdf_document(declaration=PDFA_1B)))
        self.assertEqual(
            run_child(FIRST_USE, [PLAIN, embedding, ENCRYPTED]),
            ["imported False", "plain True False", "embedding True False", f"encrypted 1 True {pages} True"],
        )

    def test_without_libcrypto_no_verdict_changes(self):
        with open(RC4, "rb") as file:
            encrypted = file.read()
        # A file embedded in a document, plain or encrypted; and a document encrypted by a
        # security handler other than the standard one, which needs no libcrypto to be judged.
        other_handler = pdf_document(declaration=PDFA_2B).replace(
            b"/Root 1 0 R", b"/Root 1 0 R /Encrypt << /Filter /OtherHandler /V 1 /R 2 /P -4 >>", 1
        )
        paths = [
            self.written("embedding.pdf", embedding_document(pdf_document(declaration=PDFA_1B))),
            self.written("embedding-encrypted.pdf", embedding_document(encrypted)),
            self.written("other-handler.pdf", other_handler),
        ]
        judged = [outcome(path) for path in paths]
        self.assertEqual(judged[0], (True, False, 1, []))
        self.assertEqual(judged[1], (False, False, 1, ["PDFA2B-EMBEDDED-FILE-PDFA-001"]))
        self.assertEqual(judged[2][:2], (False, True))

        # Preloaded, a library named libcrypto.so.3 is what loading libcrypto then finds (the
        # interpreter's launcher sets the library path itself). Sanitizer runtimes stay first.
        environment = dict(os.environ)
        preload = [os.environ.get("LD_PRELOAD", ""), os.environ["TESSIK_MISSING_LIBCRYPTO"]]
        environment["LD_PRELOAD"] = ":".join(filter(None, preload))
        without = [ast.literal_eval(line) for line in run_child(OUTCOMES, [ENCRYPTED, LOCKED, RC4, *paths], environment)]
        # Whether the empty password opens a document of the standard handler cannot be told
        # without libcrypto's hashes, whatever the revision: such a document is refused, naming the
        # library. Embedded files are remembered by a digest of our own, so they are judged as
        # anywhere else; an encrypted one is refused inside and fails, as its encryption makes it
        # fail with libcrypto.
        refused = (
            "ParseError",
            "PDF parser rejected the input: the document is encrypted and libcrypto.so.3, which decrypting it "
            "needs, cannot be loaded",
        )
        self.assertEqual(without, [refused, refused, refused, *judged])

if __name__ == "__main__":
    unittest.main()
