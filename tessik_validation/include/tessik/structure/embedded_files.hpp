#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include <tessik/engine/report.hpp>
#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/document_features.hpp>

// Embedded and associated files: the EmbeddedFiles name tree, the file specifications named by
// /AF associations, and every indirect file specification that embeds a file.
namespace tessik::document_features {

// Identifiers of the file specifications that /AF associations name.
using AssociatedFileSpecIds = std::set<PdfObjectId>;

// Walks the EmbeddedFiles name tree from `node` (depth 0 at the name dictionary's value).
// File specifications with /EF go to `failures` when inspect_file_specs is set; direct ones
// without non-empty /F and /UF to `file_specs_missing_or_empty_f_or_uf` when
// inspect_embedded_file_names is set. `ancestors` holds the referenced nodes on the current path
// and `steps` counts every node. Fails with ReferenceDepth and TooManyObjects.
PdfResult<void> inspect_name_tree(const pdf::Document& document, const pdf::Object& node,
                                  const limits::SafetyLimits& limits, bool inspect_file_specs,
                                  bool inspect_embedded_file_names, std::vector<RuleFailure>& failures,
                                  std::vector<RuleFailure>& file_specs_missing_or_empty_f_or_uf,
                                  std::set<PdfObjectId>& ancestors, std::size_t& steps, std::size_t depth);

// Adds to `ids` what one /AF value names: the value's own identifier when it is a reference,
// and every reference element of the array it resolves to. Absent (nullptr) adds nothing.
PdfResult<void> collect_associated_file_spec_ids(const pdf::Document& document, const pdf::Object* value,
                                                 const limits::SafetyLimits& limits, AssociatedFileSpecIds& ids);

// Every indirect object that is an embedded-file specification, in ascending identifier order:
// its /F and /UF, /AFRelationship, association and /EF streams (MIME type, nested validation),
// as the demand asks. Appends to the file lists of the summary; fails with ReferenceDepth,
// ContentDecodeLimit and the safety-limit errors of nested validations.
PdfResult<void> inspect_embedded_file_specifications(const pdf::Document& document,
                                                     const limits::SafetyLimits& limits, FeatureDemand demand,
                                                     const AssociatedFileSpecIds& associated_file_spec_ids,
                                                     DocumentFeatureSummary& summary);

}  // namespace tessik::document_features
