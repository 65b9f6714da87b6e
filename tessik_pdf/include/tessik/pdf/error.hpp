#pragma once

#include <string>

namespace tessik::pdf {

// What went wrong inside the reader. Callers branch on the kind (loading retries on
// InvalidIndirectObject, error classification looks for DecodeLimit), never on the text.
enum class ErrorKind : unsigned char {
    Syntax,                 // bytes that do not form the expected PDF syntax
    InvalidIndirectObject,  // no valid "n g obj" at a cross-reference offset (strict loading)
    BrokenXref,             // cross-reference data that cannot be read
    DecodeLimit,            // a decode went past the decompressed-size cap
    DecodeFailure,          // corrupt or unsupported filter data
    Encryption,             // an encrypted document whose key needs libcrypto, which cannot be loaded
    LimitExceeded,          // a structural bound of the reader (nesting, counts)
    UnsupportedFilter,      // a filter the reader never decodes (image codecs): not corrupt, just not decoded here
};

struct Error {
    ErrorKind kind;
    std::string message;

    bool operator==(const Error&) const = default;
};

}  // namespace tessik::pdf
