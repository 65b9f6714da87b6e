#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// Facts of a loaded document that the preparation and the normalised document share.
namespace tessik::model {

struct EncryptionStatus {
    // The trailer still holds an /Encrypt entry that is not the direct null object: the reader
    // did not open the document, and its strings and streams stay encrypted.
    bool encrypt_entry_remains = false;
    // The reader decrypted the document while loading it.
    bool decrypted_on_load = false;
};

EncryptionStatus encryption_status(const pdf::Document& document);

// TooManyObjects when the reader's object table holds more than max_object_count objects.
PdfResult<void> enforce_object_limit(const pdf::Document& document, const limits::SafetyLimits& limits);

// For each of the identities (ascending), whether the trailer or any object of the document holds
// a reference to it.
std::vector<bool> referred_objects(const pdf::Document& document, std::span<const pdf::ObjectId> ids);

// The first of the document's unread objects (pdf::Document::unread_objects) that the trailer or
// any object it read refers to; nothing when no reference names one, so that no check meets it.
const pdf::UnreadObject* referred_unread_object(const pdf::Document& document);

// Decodes the first `length` bytes of a stream whose /Filter is the single name ASCIIHexDecode
// from its stored bytes, for profiles that the reader's decoder refused; the digits behind them
// are not read. Nothing when the filter is anything else; an error text when the digits read hold
// a byte that is neither white-space nor a hexadecimal digit, or when the output would exceed
// max_decoded_size bytes.
std::expected<std::optional<std::string>, std::string> decode_ascii_hex_prefix(const pdf::Stream& stream,
                                                                                std::size_t length,
                                                                                std::size_t max_decoded_size);

}  // namespace tessik::model
