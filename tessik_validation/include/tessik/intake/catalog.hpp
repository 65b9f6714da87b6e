#pragma once

#include <optional>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>

// The document catalog, found through the trailer's /Root.
namespace tessik::catalog {

struct Catalog {
    pdf::Dictionary dictionary;  // a view into the loaded document
    PdfObjectId object_id;                        // of the trailer's /Root reference
};

// The catalog when /Root is a reference that resolves to a dictionary (not a stream) whose
// /Type, as written, is the name Catalog; absent otherwise. Only ReferenceDepth is an error.
PdfResult<std::optional<Catalog>> resolve_catalog(const pdf::Document& document, const limits::SafetyLimits& limits);

// The identifier of the trailer's /Root when it is a reference; nothing is resolved.
std::optional<PdfObjectId> root_reference_id(const pdf::Document& document);

}  // namespace tessik::catalog
