"""Validates one PDF file and prints its report.

    scripts/run examples/validate.py FILE [--profile 2b] [--json]

Without --profile the document's own PDF/A or PDF/UA declaration chooses the profile. The exit
status is 0 for a compliant document, 1 for one with failures and 2 when it could not be
validated.
"""

import argparse
import sys

import _tessik


def main():
    parser = argparse.ArgumentParser(description="Validate a PDF document against PDF/A or PDF/UA.")
    parser.add_argument("file")
    parser.add_argument("--profile", help="1b, 1a, 2b, 2a, 2u, 3b, 3a, 3u or ua1")
    parser.add_argument("--json", action="store_true", help="print the JSON report")
    arguments = parser.parse_args()
    try:
        report = _tessik.validate_pdf(arguments.file, profile=arguments.profile)
    except (_tessik.ValidationError, OSError, ValueError) as error:
        print(f"{arguments.file}: {error}", file=sys.stderr)
        return 2
    if arguments.json:
        print(report.to_json())
    else:
        sys.stdout.write(str(report))
    return 0 if report.is_compliant else 1


if __name__ == "__main__":
    sys.exit(main())
