#pragma once

#include <cstddef>
#include <set>
#include <string_view>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/document_features.hpp>
#include <tessik/structure/embedded_file_checker.hpp>
#include <tessik/work_ledger.hpp>

// The file checks of the document-features inspection: the EmbeddedFiles name tree, the files
// that /AF associations name, and every embedded-file specification of the document with its
// /F, /UF, /AFRelationship, association and embedded streams, whose MIME type is tested and
// which, where the profile asks it, must be PDF/A documents themselves.
//
// An embedded-file specification is an indirect object that is dictionary-based and whose /EF is
// set. A specification written directly inside another object is not one.
namespace tessik::document_features {

// Walks the EmbeddedFiles name tree from `node` (the name dictionary's /EmbeddedFiles value) as
// one object walk charged to `work`. With inspect_file_specs, each value of a /Names array that is
// a /Filespec dictionary carrying /EF gives a finding in `failures`; with
// inspect_embedded_file_names, each such value written directly whose /F or /UF is not a
// non-empty string gives one in `file_specs_missing_or_empty_f_or_uf` (/Filespec dictionaries given by
// reference are left to the walk over all objects). /Names come before /Kids, so findings are in
// depth-first document order; a node (or /Names array) that several nodes share is read once.
// Fails with ReferenceDepth for a node deeper than max_reference_depth or one that is its own
// ancestor, and with TooManyObjects past max_object_count kids.
PdfResult<void> inspect_name_tree(const pdf::Document& document, const pdf::Object& node,
                                  work_ledger::WorkLedger& work, bool inspect_file_specs,
                                  bool inspect_embedded_file_names, std::vector<RuleFailure>& failures,
                                  std::vector<RuleFailure>& file_specs_missing_or_empty_f_or_uf);

// Identifiers of the file specifications that /AF associations name.
using AssociatedFileSpecIds = std::set<PdfObjectId>;

// Adds to `ids` the identifier of an /AF value given by reference and of every reference in the
// array it resolves to; direct elements add nothing and references are not followed. A null
// `value` (no /AF) adds nothing.
PdfResult<void> collect_associated_file_spec_ids(const pdf::Document& document, const pdf::Object* value,
                                                 const limits::SafetyLimits& limits, AssociatedFileSpecIds& ids);

// A type and a subtype of ASCII letters, digits and "+-._", joined by one "/".
bool is_mime_type(std::string_view value);

// Tests every embedded-file specification of the document, in ascending identifier order, as
// `demand` asks (non_empty_file_names, file_names_and_streams, nested_validation,
// associated_files), appending to the file lists of `summary`. `associated_file_spec_ids` holds
// what every /AF names (used with associated_files). An embedded stream that starts with "%PDF-"
// is judged by `embedded_files`, once per stream object; only its first bytes are decoded to
// tell, and a PDF decoded whole is charged to `work`. Fails with ReferenceDepth, with
// ContentDecodeLimit when an embedded PDF decodes past max_decoded_stream_size, with
// TotalDecodedStreamLimit when it passes the total, and with every error of `embedded_files`.
PdfResult<void> inspect_embedded_file_specifications(const pdf::Document& document, work_ledger::WorkLedger& work,
                                                     FeatureDemand demand,
                                                     const AssociatedFileSpecIds& associated_file_spec_ids,
                                                     EmbeddedFileChecker& embedded_files,
                                                     DocumentFeatureSummary& summary);

}  // namespace tessik::document_features
