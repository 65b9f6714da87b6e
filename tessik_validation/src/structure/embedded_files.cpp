// Not written yet: until it lands the file checks find nothing, what a document without
// embedded or associated files gives.

#include <tessik/structure/embedded_files.hpp>

namespace tessik::document_features {

PdfResult<void> inspect_name_tree(const pdf::Document&, const pdf::Object&, const limits::SafetyLimits&, bool, bool,
                                  std::vector<RuleFailure>&, std::vector<RuleFailure>&, std::set<PdfObjectId>&,
                                  std::size_t&, std::size_t)
{
    return {};
}

PdfResult<void> collect_associated_file_spec_ids(const pdf::Document&, const pdf::Object*,
                                                 const limits::SafetyLimits&, AssociatedFileSpecIds&)
{
    return {};
}

PdfResult<void> inspect_embedded_file_specifications(const pdf::Document&, const limits::SafetyLimits&,
                                                     FeatureDemand, const AssociatedFileSpecIds&,
                                                     DocumentFeatureSummary&)
{
    return {};
}

}  // namespace tessik::document_features
