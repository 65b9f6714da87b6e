// The properties the whole-validation fuzz checks on every compliant document it meets, held here
// over the real documents: a page whose content cannot be read to its end never ends compliant,
// and a page's content cut in two at a token boundary (a /Contents array of two streams) stays
// compliant. Both changes are written as an incremental update, beside a control that writes the
// same content again whole in one stream.
#include <tessik/engine/validation.hpp>

#include "../../../fuzz/validation_fuzz_body.hpp"

#include "real_documents.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tessik::validation {
namespace {

using report::ValidationProfile;

// The pages and cuts tried per document: each choice picks a page and a token boundary.
constexpr std::size_t choices_per_document = 3;

TEST(ContentSplitPropertyTest, RealDocumentsKeepTheirVerdictOnlyWhileTheirContentIsReadWhole)
{
    const std::optional<ValidationProfile> profiles[] = {std::nullopt, ValidationProfile::PdfA2b,
                                                         ValidationProfile::PdfUa1};
    std::size_t unterminated_tried = 0;
    std::size_t split_tried = 0;
    for (const std::string& file : test::real_documents()) {
        const std::string pdf = test::read_fixture("real/" + file);
        for (const auto& profile : profiles) {
            SCOPED_TRACE(file + " " + (profile ? std::string(report::as_str(*profile)) : "declared"));
            const ValidationOptions options{.limits = limits::SafetyLimits::defaults(), .profile = profile};
            if (!fuzz::said_compliant(pdf, options, true)) {
                continue;
            }
            for (std::size_t choice = 0; choice < choices_per_document; ++choice) {
                SCOPED_TRACE(choice);
                if (const auto unterminated = fuzz::with_page_content_unterminated(pdf, options.limits, choice)) {
                    ++unterminated_tried;
                    EXPECT_FALSE(fuzz::said_compliant(*unterminated, options, false));
                }
                if (const auto split = fuzz::with_page_content_split(pdf, options.limits, choice)) {
                    ++split_tried;
                    ASSERT_TRUE(fuzz::said_compliant(split->whole, options, true));
                    EXPECT_TRUE(fuzz::said_compliant(split->split, options, true));
                }
            }
        }
    }
    EXPECT_GE(unterminated_tried, 20u);
    EXPECT_GE(split_tried, 20u);
}

}  // namespace
}  // namespace tessik::validation
