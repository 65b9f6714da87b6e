#pragma once

#include <string>

#include <tessik/error.hpp>

namespace tessik::document_features {

// Whether an embedded file is itself a PDF/A document. The document-features inspection finds
// and decodes the embedded files; only the engine can validate a document, so it hands the
// inspection this check, and the check carries whatever the engine needs to keep the nesting of
// embedded files bounded and to answer each file once.
class EmbeddedFileChecker {
public:
    virtual ~EmbeddedFileChecker() = default;

    // False when the document under inspection lies too deep for its embedded files to be
    // checked: such a file is then not verified (never a pass) and is not even decoded.
    virtual bool can_check() const = 0;

    // Whether `bytes`, the decoded content of an embedded file that starts with "%PDF-", form a
    // PDF/A-1b or a PDF/A-2b document. Fails only with a safety-limit error of that validation.
    // The check takes the bytes over while it validates them and gives them back once nothing of
    // that validation holds them; a file it has answered already leaves them where they are. Either
    // way the caller's buffer serves its next decode.
    virtual PdfResult<bool> conforms(std::string& bytes) = 0;

protected:
    EmbeddedFileChecker() = default;
    EmbeddedFileChecker(const EmbeddedFileChecker&) = default;
    EmbeddedFileChecker& operator=(const EmbeddedFileChecker&) = default;
};

}  // namespace tessik::document_features
