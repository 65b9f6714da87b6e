/*
 * Hands the prepared document, its pages and the work ledger to the content limit check; a
 * preparation without pages succeeds unchecked.
 */
#include <tessik/content/content_limits.hpp>

#include <tessik/content/content_summary.hpp>

namespace tessik::content_limits {

PdfResult<void> check_content_limits(const model::ValidationPreparation& preparation, work_ledger::WorkLedger& work)
{
    if (!preparation.pages) {
        return {};
    }
    return content_support::check_content_limits(preparation.document, *preparation.pages, work);
}

}  // namespace tessik::content_limits
