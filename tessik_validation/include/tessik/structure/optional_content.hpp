#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <tessik/error.hpp>
#include <tessik/limits.hpp>
#include <tessik/object_id.hpp>
#include <tessik/pdf/document.hpp>
#include <tessik/pdf/object.hpp>
#include <tessik/structure/document_features.hpp>
#include <tessik/intake/object_walk.hpp>
#include <tessik/work_ledger.hpp>

// Checks of the optional-content configurations of the catalog's /OCProperties: the default
// configuration /D and the alternates of /Configs, named in findings by their position (from 0).
namespace tessik::document_features {

// The four finding lists of the optional-content check, in the order they are reported. Each
// names a configuration by its position, and /Configs may name one configuration a million
// times: the lists are compact.
struct OptionalContentFindings {
    FindingList missing_names;    // no non-empty /Name
    FindingList duplicate_names;  // /Name repeats an earlier configuration's
    FindingList invalid_orders;   // /Order leaves out a group of /OCGs
    FindingList as_entries;       // /AS is set
};

// Missing names and /AS entries always; duplicate names and incomplete /Order arrays only when
// `demand` has optional_content_orders. Only ReferenceDepth is an error. Each distinct /Order
// array is read once however many configurations name it; the values read are counted in the
// ledger's order_entries_walked.
PdfResult<OptionalContentFindings> inspect_optional_content(const pdf::Document& document,
                                                            const pdf::Dictionary& catalog,
                                                            work_ledger::WorkLedger& work, FeatureDemand demand);

// The configuration's /Name when it resolves to a string, decoded as a PDF text string, so that
// names in PDFDocEncoding and UTF-16 compare by the characters they stand for; absent for any
// other value and for an empty text (nullptr). A string that many configurations name is
// decoded once (the ledger's memo).
PdfResult<std::shared_ptr<const std::string>> configuration_name(const pdf::Document& document,
                                                                 const pdf::Dictionary& configuration,
                                                                 work_ledger::WorkLedger& work);

// Adds the identifier of every reference among the values of the array `values`, at any depth of
// nested arrays; other objects are ignored and references are not followed. Walked by `walk`, so
// the nesting costs no native stack, has the walk's depth ceiling, and every value read is a step
// of it. Returns the number of values read, those of nested arrays included.
PdfResult<std::size_t> collect_object_references(object_walk::ObjectWalk& walk, const pdf::Object& values,
                                                 std::set<PdfObjectId>& ids);

}  // namespace tessik::document_features
