// Not written yet: until it lands the configurations give no findings, what a document without
// optional content gives.

#include <tessik/structure/optional_content.hpp>

namespace tessik::document_features {

PdfResult<OptionalContentFindings> inspect_optional_content(const pdf::Document&, const pdf::Dictionary&,
                                                            const limits::SafetyLimits&, FeatureDemand)
{
    return OptionalContentFindings{};
}

}  // namespace tessik::document_features
