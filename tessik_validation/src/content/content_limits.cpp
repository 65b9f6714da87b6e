#include <tessik/content/content_limits.hpp>

#include <tessik/content/content_summary.hpp>

namespace tessik::content_limits {

PdfResult<void> check_content_limits(const model::ValidationPreparation& preparation, const limits::SafetyLimits& limits)
{
    if (!preparation.pages) {
        return {};
    }
    return content_support::check_content_limits(preparation.document, *preparation.pages, limits);
}

}  // namespace tessik::content_limits
