#pragma once

// Document intake: checks the input size, scans the raw bytes, loads and repairs the document and
// normalises it into the document summary; object resolution, catalog, pages, streams and limits.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/work_ledger.hpp>
#include <tessik/intake/document_summary.hpp>
#include <tessik/intake/page_tree.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/intake/syntax_scan.hpp>

namespace tessik::model {

// One input prepared for validation, owned by the validation and consumed by the pipeline.
struct ValidationPreparation {
    // The loaded object model. It keeps alive the buffer it was loaded from: the input, or the
    // repaired copy when only that one loaded (document.bytes() tells which).
    pdf::Document document;
    // The flattened page list; absent when the reader left the document encrypted.
    std::optional<std::vector<page_tree::PageEntry>> pages;
    PdfDocument normalized;
    // The scan of the input as it came; syntax checks judge these bytes, never the repaired copy.
    syntax::RawScanIndex raw_scan;
};

// The reader call that loading makes. The default is pdf::load_document; tests substitute one
// that records the attempts.
using DocumentLoader = std::function<std::expected<pdf::Document, pdf::Error>(pdf::InputBytes, const pdf::LoadOptions&)>;

// Loads the input, trying a repaired copy and lenient reading in a fixed order; when nothing
// loads, the error is Parse with the strict load of the input's error. A repaired copy that a
// document was loaded from lives as long as that document. What every attempt decodes (object
// streams, cross-reference streams) is charged to the ledger, and the attempts stop once they
// would pass its total: TotalDecodedStreamLimit then, whatever they gave.
PdfResult<pdf::Document> load_document(pdf::InputBytes bytes, work_ledger::WorkLedger& work,
                                       const syntax::RawScanIndex& raw_scan);
PdfResult<pdf::Document> load_document(pdf::InputBytes bytes, work_ledger::WorkLedger& work,
                                       const syntax::RawScanIndex& raw_scan, const DocumentLoader& loader);

}  // namespace tessik::model
