"""tessik: a fast, safe conformance validator for PDF/A and PDF/UA documents."""
